// The sidecar on disk: first write, moving aside, writes only on change,
// the serial queue, closing and deleting; edits of single entries through
// the journal beside it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include <qcoro/qcorotask.h>

#include "history/meta_store.hpp"
#include "log/app_log.hpp"

using namespace korvo::app::history;

namespace {

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using Result = std::expected<int, MetaStoreError>;

Result addNote(MetaStore& s, const char* key, const char* text) {
    return QCoro::waitFor(s.update<int>([&](Meta& m) -> Result {
        m.notes[key] = text;
        return 1;
    }));
}

/// An edit of single entries: `key`'s note set (or removed, with none) and
/// `key`'s manual entry labelled `label` when one is given.
Result editNote(MetaStore& s, const QString& key, std::optional<QString> note,
                std::optional<QString> label = std::nullopt) {
    std::function<int(const Meta&)> nothing = [](const Meta&) { return 0; };
    std::function<Result(const Meta&, const int&, MetaEdits&)> change = [&](const Meta&, const int&,
                                                                            MetaEdits& edits) -> Result {
        edits.notes[key] = note;
        if (label) {
            ManualRec rec;
            rec.label = label;
            edits.manual[key] = rec;
        }
        return 1;
    };
    return QCoro::waitFor(s.edit<int, int>(nothing, change));
}

QString journalOf(const QString& folder) { return MetaStore::journalOf(MetaStore::fileOf(folder)); }

QStringList journalCopies(const QString& folder) {
    return QDir(folder).entryList({"qvk_meta.journal.corrupt-*"}, QDir::Files);
}

/// A sidecar as an older version may have left it.
const char* const kOlderFile =
    "{\n"
    "  \"records\": [],\n"
    "  \"issued_invoices\": {\"i1\": {\"state\": \"waiting\"}, \"i2\": {\"state\": \"paid\"}, "
    "\"i1\": {\"state\": \"expired\"}},\n"
    "  \"contacts\": [{\"id\": \"c\", \"name\": \"Ann\", \"address\": \"http://ann.example\"}],\n"
    "  \"notes\": {\"l:2\": \"two\", \"l:10\": \"ten\"},\n"
    "  \"version\": 1\n"
    "}\n";

QStringList asideCopies(const QString& folder) {
    return QDir(folder).entryList({"qvk_meta.json.corrupt-*"}, QDir::Files);
}

}  // namespace

class MetaStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void firstChangeCreatesTheFile() {
        QTemporaryDir dir;
        auto s = MetaStore::open(dir.path());
        QVERIFY(s.has_value());
        QVERIFY(!QFile::exists((*s)->path()));
        QVERIFY(addNote(**s, "l:1", "rent").has_value());
        QCOMPARE(bytesOf((*s)->path()).left(24), QByteArray("{\"version\":1,\"notes\":{\"l"));
        QVERIFY(!QFile::exists(dir.filePath("qvk_meta.tmp")));
        auto again = MetaStore::open(dir.path());
        QCOMPARE((*again)->meta().notes.at("l:1"), QString("rent"));
    }

    void unreadableFilesAreMovedAside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong shape") << QByteArray("[]") << "wrong shape: archive is not an object";
        QTest::newRow("not json") << QByteArray("{") << "not JSON";
        QTest::newRow("not utf-8") << QByteArray("{\"notes\":{\"a\":\"\xff\"}}") << "not JSON at byte";
        QTest::newRow("number too large") << QByteArray("{\"version\":1e999}") << "not JSON at byte 15";
        // Refused before a tree is built, the 65th level named.
        QTest::newRow("an array 50,000 deep")
            << QByteArray(50'000, '[') + QByteArray(50'000, ']') << "nested deeper than 64 levels at byte 64";
        QTest::newRow("a note 50,000 deep") << "{\"notes\":{\"a\":" + QByteArray(50'000, '[') + "}}"
                                            << "nested deeper than 64 levels at byte 76";
    }
    void unreadableFilesAreMovedAside() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        put(MetaStore::fileOf(dir.path()), bytes);
        auto s = MetaStore::open(dir.path());
        const auto& log = dynamic_cast<korvo::app::platform::MemoryLogSink&>(korvo::app::platform::AppLog::sink());
        QVERIFY(log.records().back().message.startsWith("qvk_meta.json is unreadable (" + reason));
        QVERIFY(log.records().back().message.endsWith("); moved aside"));
        QVERIFY(s.has_value());
        QVERIFY((*s)->meta() == Meta{});
        const QStringList aside = asideCopies(dir.path());
        QCOMPARE(aside.size(), 1);
        QCOMPARE(bytesOf(dir.filePath(aside[0])), bytes);
        QVERIFY(!QFile::exists(MetaStore::fileOf(dir.path())));
    }

    // Changes asked for one after another without waiting are made in call
    // order, each over every earlier one (a failed one changes nothing and
    // stops none), whether with a step or without; each is on disk by the
    // time it is reported done.
    void changesKeepCallOrderAndAreOnDiskWhenReported() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        constexpr int kChanges = 40;
        std::vector<QCoro::Task<void>> watching;
        std::vector<int> seen(kChanges, -1);
        QStringList problems;
        int reported = 0;
        for (int i = 0; i < kChanges; ++i) {
            const QString mine = QString::number(i);
            auto append = [i, mine](Meta& m) -> Result {
                if (i == 7) {
                    m.notes["seq"] = "lost";
                    return std::unexpected(MetaStoreError{"refused"});
                }
                const QString before = m.notes["seq"];
                m.notes["seq"] = before.isEmpty() ? mine : before + "," + mine;
                return static_cast<int>(before.isEmpty() ? 0 : before.count(',') + 1);
            };
            QCoro::Task<Result> task = [&]() -> QCoro::Task<Result> {
                if (i % 2) return s->update<int>(std::function<Result(Meta&)>(append));
                std::function<QString(const Meta&)> step = [](const Meta& m) {
                    const auto it = m.notes.find("seq");
                    return it == m.notes.end() ? QString() : it->second;
                };
                std::function<Result(Meta&, const QString&)> check = [append, &problems, i](Meta& m,
                                                                                            const QString& stepSaw) {
                    if (stepSaw != m.notes["seq"]) problems << QString("step %1 saw an older document").arg(i);
                    return append(m);
                };
                return s->update<int, QString>(std::move(step), std::move(check));
            }();
            const QString path = s->path();
            watching.push_back(std::move(task).then([&, i, mine, path](const Result& r) {
                ++reported;
                if (i == 7) {
                    if (r.has_value()) problems << "the refused change was reported stored";
                    return;
                }
                seen[static_cast<std::size_t>(i)] = r.value_or(-1);
                const QByteArray onDisk = bytesOf(path);
                const auto doc = Json::parse(onDisk.constData(), onDisk.constData() + onDisk.size());
                const QString seq = QString::fromStdString(doc["notes"]["seq"].get<std::string>());
                if (!seq.endsWith(mine) || (i > 0 && !seq.endsWith("," + mine)))
                    problems << QString("change %1 reported before it was on disk: %2").arg(i).arg(seq);
            }));
        }
        QTRY_COMPARE_WITH_TIMEOUT(reported, kChanges, 60000);
        QCOMPARE(problems, QStringList());
        for (int i = 0; i < kChanges; ++i) {
            if (i != 7) QCOMPARE(seen[static_cast<std::size_t>(i)], i < 7 ? i : i - 1);
        }
        QStringList all;
        for (int i = 0; i < kChanges; ++i) {
            if (i != 7) all << QString::number(i);
        }
        QCOMPARE(s->meta().notes.at("seq"), all.join(','));
        auto again = *MetaStore::open(dir.path());
        QCOMPARE(again->meta().notes.at("seq"), all.join(','));
    }

    // A write that cannot end leaves the file as it was, the document and
    // its revision too; a temporary file left by a write cut short (the
    // program ended between writing it and putting it in place) is not read
    // and is replaced by the next write.
    void anInterruptedWriteLeavesThePreviousFile() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        QVERIFY(addNote(*s, "a", "kept").has_value());
        const QByteArray before = bytesOf(s->path());
        const auto revision = s->revision();
        const QString tmp = MetaStore::tmpOf(s->path());
        QVERIFY(QDir(dir.path()).mkdir(QFileInfo(tmp).fileName()));  // the temporary file cannot be made
        const auto failed = addNote(*s, "b", "lost");
        QVERIFY(!failed.has_value());
        QVERIFY(failed.error().message.startsWith("writing " + s->path() + ": "));
        QCOMPARE(bytesOf(s->path()), before);
        QVERIFY(!s->meta().notes.contains("b"));
        QCOMPARE(s->revision(), revision);
        auto infinite = QCoro::waitFor(s->update<int>([](Meta& m) -> Result {
            m.records.push_back(Record{});
            m.records.back().messages = Json(std::numeric_limits<double>::infinity());
            return 1;
        }));
        QCOMPARE(infinite.error().message, "writing " + s->path() + ": a number without a JSON form");
        QCOMPARE(bytesOf(s->path()), before);
        QVERIFY(QDir(tmp).removeRecursively());
        put(tmp, "{\"version\":1,\"notes\":{\"a\":\"half");  // a write cut short
        auto reopened = *MetaStore::open(dir.path());
        QCOMPARE(reopened->meta().notes.at("a"), QString("kept"));
        QVERIFY(asideCopies(dir.path()).isEmpty());
        QVERIFY(addNote(*reopened, "b", "now").has_value());
        QVERIFY(!QFile::exists(tmp));
        QCOMPARE((*MetaStore::open(dir.path()))->meta().notes.at("b"), QString("now"));
    }

    // A wallet deleted while a change of its sidecar is under way (its step
    // held on the worker until the deletion is done): the change is refused
    // and the file does not come back.
    void aDeletionDuringAChangeLeavesNoFile() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        QVERIFY(addNote(*s, "a", "b").has_value());
        std::atomic<bool> stepStarted{false};
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::function<int(const Meta&)> held = [&stepStarted, released](const Meta&) {
            stepStarted = true;
            released.wait();
            return 0;
        };
        std::function<Result(Meta&, const int&)> write = [](Meta& m, const int&) -> Result {
            m.notes["c"] = "d";
            return 1;
        };
        auto running = s->update<int, int>(held, write);
        QTRY_VERIFY_WITH_TIMEOUT(stepStarted.load(), 60000);
        QVERIFY(MetaStore::deleteFiles(dir.path()).has_value());
        release.set_value();
        const auto refused = QCoro::waitFor(std::move(running));
        QVERIFY(!refused.has_value());
        QCOMPARE(refused.error().message, QString("the wallet is closed or was deleted"));
        QVERIFY(!QFile::exists(s->path()));
        QVERIFY(!QFile::exists(MetaStore::tmpOf(s->path())));
    }

    // A file as an older version may have left it: indented, keys in another
    // order, a contact with one address slot, an object's key twice (the
    // later value counts). It reads as it did, and what a change writes the
    // plain library reads back to the same entries.
    void readsAnOlderFileAndWritesWhatItReads() {
        QTemporaryDir dir;
        put(MetaStore::fileOf(dir.path()), kOlderFile);
        auto s = *MetaStore::open(dir.path());
        QCOMPARE(s->meta().issuedInvoices.at("i1").state, QString("expired"));
        QCOMPARE(s->meta().contacts.at(0).http, std::optional<QString>("http://ann.example"));
        QVERIFY(addNote(*s, "l:3", "three").has_value());
        const QByteArray written = bytesOf(s->path());
        const Json plain = Json::parse(written.constData(), written.constData() + written.size());
        QCOMPARE(plain.dump(), written.toStdString());
        const Meta read = *metaFromJson(plain);
        QVERIFY(read == s->meta());
        QCOMPARE(read.notes.size(), std::size_t{3});
        QCOMPARE(read.issuedInvoices.size(), std::size_t{2});
    }

    void anEqualDocumentWritesNothing() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        QVERIFY(addNote(*s, "a", "b").has_value());
        QFile::remove(s->path());  // a write would bring it back
        QVERIFY(addNote(*s, "a", "b").has_value());
        QVERIFY(!QFile::exists(s->path()));
    }

    // A reader on another thread keeps the document it took while changes go
    // on; the revision moves only when the document really changed, and a
    // store opened again on the same file never starts at another's revision.
    void aSnapshotStandsAndTheRevisionMovesOnlyOnRealChanges() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        const auto before = s->snapshot();
        const auto opened = s->revision();
        QVERIFY(addNote(*s, "a", "b").has_value());
        const auto changed = s->revision();
        QVERIFY(changed != opened);
        QVERIFY(before->notes.empty());
        QCOMPARE(s->snapshot()->notes.at("a"), QString("b"));
        QVERIFY(addNote(*s, "a", "b").has_value());
        QCOMPARE(s->revision(), changed);
        auto failing = QCoro::waitFor(s->update<int>([](Meta& m) -> Result {
            m.notes["x"] = "lost";
            return std::unexpected(MetaStoreError{"no"});
        }));
        QVERIFY(!failing.has_value());
        QCOMPARE(s->revision(), changed);
        s->close();
        auto again = *MetaStore::open(dir.path());
        QVERIFY(again->revision() != changed && again->revision() != opened);
    }

    void aFailedChangeDoesNotStopTheNext() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        auto failing = s->update<int>([](Meta& m) -> Result {
            m.notes["x"] = "lost";
            return std::unexpected(MetaStoreError{"no"});
        });
        int seen = -1;
        auto next = s->update<int>([&](Meta& m) -> Result {
            seen = static_cast<int>(m.notes.size());
            return 0;
        });
        QCOMPARE(QCoro::waitFor(std::move(failing)).error().message, QString("no"));
        QVERIFY(QCoro::waitFor(std::move(next)).has_value());
        QCOMPARE(seen, 0);
        QVERIFY(s->meta().notes.empty());
    }

    void aStepBeforeAChangeRunsOnAWorkerInTheChangesTurn() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        // The first change is still in its step when the second is asked for:
        // the second's step must see what the first wrote.
        std::function<int(const Meta&)> nothing = [](const Meta&) { return 0; };
        std::function<Result(Meta&, const int&)> writeFirst = [](Meta& m, const int&) -> Result {
            m.notes["a"] = "first";
            return 1;
        };
        auto first = s->update<int, int>(nothing, writeFirst);
        std::thread::id stepOn;
        std::function<QString(const Meta&)> readA = [&stepOn](const Meta& m) {
            stepOn = std::this_thread::get_id();
            const auto it = m.notes.find("a");
            return it == m.notes.end() ? QString() : it->second;
        };
        std::function<Result(Meta&, const QString&)> writeB = [](Meta& m, const QString& seen) -> Result {
            m.notes["b"] = seen + "+";
            return 2;
        };
        auto second = s->update<int, QString>(readA, writeB);
        QCOMPARE(QCoro::waitFor(std::move(first)).value(), 1);
        QCOMPARE(QCoro::waitFor(std::move(second)).value(), 2);
        QCOMPARE(s->meta().notes.at("b"), QString("first+"));
        QVERIFY(stepOn != std::thread::id());
        QVERIFY(stepOn != std::this_thread::get_id());
        // A store closed while the step runs changes nothing. The step holds
        // until the store is closed: a step let run free could end, and its
        // change be written, before the close was ever reached.
        const QByteArray written = bytesOf(s->path());
        std::atomic<bool> stepStarted{false};
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::function<QString(const Meta&)> heldRead = [&, released](const Meta& m) {
            stepStarted = true;
            released.wait();
            return readA(m);
        };
        auto third = s->update<int, QString>(heldRead, writeB);
        QTRY_VERIFY_WITH_TIMEOUT(stepStarted.load(), 60000);
        s->close();
        release.set_value();
        QCOMPARE(QCoro::waitFor(std::move(third)).error().message, QString("the wallet is closed or was deleted"));
        QCOMPARE(s->meta().notes.at("b"), QString("first+"));
        QCOMPARE(bytesOf(s->path()), written);
    }

    // An edit of single entries leaves the document file as it is and lands
    // in the journal; a restart finds it, a removal too; an edit that changes
    // nothing writes nothing. The next whole write folds the journal in.
    void anEditGoesToTheJournalAndSurvivesARestart() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        QVERIFY(addNote(*s, "base", "kept").has_value());
        const QByteArray document = bytesOf(s->path());
        const auto revision = s->revision();
        QVERIFY(editNote(*s, "l:1", "rent", "flat").has_value());
        QVERIFY(editNote(*s, "l:2", "gone").has_value());
        QVERIFY(editNote(*s, "l:2", std::nullopt).has_value());
        QCOMPARE(bytesOf(s->path()), document);
        QVERIFY(s->revision() != revision);
        QCOMPARE(s->meta().notes.at("l:1"), QString("rent"));
        const QByteArray journal = bytesOf(journalOf(dir.path()));
        QCOMPARE(journal.count('\n'), 4);  // its first line and three changes
        QVERIFY(editNote(*s, "l:1", "rent", "flat").has_value());
        QCOMPARE(bytesOf(journalOf(dir.path())), journal);
        s->close();

        auto again = *MetaStore::open(dir.path());
        QCOMPARE(again->meta().notes.at("l:1"), QString("rent"));
        QCOMPARE(again->meta().manual.at("l:1").label, std::optional<QString>("flat"));
        QVERIFY(!again->meta().notes.contains("l:2"));
        QCOMPARE(again->meta().notes.at("base"), QString("kept"));
        QVERIFY(addNote(*again, "other", "x").has_value());
        QVERIFY(!QFile::exists(journalOf(dir.path())));
        const auto folded = *MetaStore::open(dir.path());
        QCOMPARE(folded->meta(), again->meta());
        QVERIFY(journalCopies(dir.path()).isEmpty() && asideCopies(dir.path()).isEmpty());
    }

    // A whole change that gives back exactly the document file's text still
    // writes when the journal had changed it since: equal to the file is not
    // equal to what is on disk.
    void aWholeChangeBackToTheFilesTextStillWrites() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        QVERIFY(addNote(*s, "a", "first").has_value());
        QVERIFY(editNote(*s, "a", "edited").has_value());
        QVERIFY(addNote(*s, "a", "first").has_value());
        QVERIFY(!QFile::exists(journalOf(dir.path())));
        QCOMPARE((*MetaStore::open(dir.path()))->meta().notes.at("a"), QString("first"));
    }

    // A reader on another thread keeps the document it took while an edit
    // goes on beside it.
    void aSnapshotStandsAcrossAnEdit() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        QVERIFY(editNote(*s, "a", "one").has_value());
        const auto held = s->snapshot();
        QVERIFY(editNote(*s, "a", "two").has_value());
        QCOMPARE(held->notes.at("a"), QString("one"));
        QCOMPARE(s->meta().notes.at("a"), QString("two"));
    }

    // A journal cut short by a crash or damaged in its last line: the lines
    // before the damage count, the whole file is kept aside, the damage is
    // cut off, and the next edit follows the good lines.
    void aDamagedJournalTailIsCutOff_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("kept");
        QTest::newRow("last line cut short") << QByteArray("{\"set\":{\"notes\":{\"c\":\"th") << 2;
        QTest::newRow("last line not JSON") << QByteArray("\x01\x02garbage\n") << 2;
        QTest::newRow("last line of the wrong shape") << QByteArray("{\"set\":{\"records\":[]}}\n") << 2;
        QTest::newRow("a value of the wrong shape")
            << QByteArray("{\"set\":{\"manual\":{\"c\":{\"label\":7}}}}\n") << 2;
        QTest::newRow("last line 50,000 deep")
            << "{\"set\":{\"notes\":" + QByteArray(50'000, '[') + QByteArray(50'000, ']') + "}}\n"
            << 2;
        QTest::newRow("first line cut short") << QByteArray() << 0;
    }
    void aDamagedJournalTailIsCutOff() {
        QFETCH(QByteArray, tail);
        QFETCH(int, kept);
        QTemporaryDir dir;
        {
            auto s = *MetaStore::open(dir.path());
            QVERIFY(addNote(*s, "doc", "kept").has_value());
            QVERIFY(editNote(*s, "a", "one").has_value());
            QVERIFY(editNote(*s, "b", "two").has_value());
        }
        const QString journal = journalOf(dir.path());
        QByteArray whole = bytesOf(journal);
        if (kept == 0) whole = whole.left(whole.indexOf('\n') - 3);  // the first write was cut short
        const qsizetype good = kept == 0 ? 0 : whole.size();
        whole += tail;
        put(journal, whole);
        auto s = *MetaStore::open(dir.path());
        QCOMPARE(s->meta().notes.at("doc"), QString("kept"));
        QCOMPARE(s->meta().notes.contains("a"), kept > 0);
        QCOMPARE(s->meta().notes.contains("b"), kept > 0);
        QVERIFY(!s->meta().notes.contains("c"));
        QCOMPARE(bytesOf(journal).size(), good);
        const QStringList copies = journalCopies(dir.path());
        QCOMPARE(copies.size(), 1);
        QCOMPARE(bytesOf(dir.filePath(copies.front())), whole);
        QVERIFY(editNote(*s, "d", "four").has_value());
        s->close();
        auto again = *MetaStore::open(dir.path());
        QCOMPARE(again->meta().notes.at("d"), QString("four"));
        QCOMPARE(again->meta().notes.contains("b"), kept > 0);
        QCOMPARE(journalCopies(dir.path()).size(), 1);
    }

    // A journal that names another document (left by a crash after the
    // document took its changes in, or beside a document replaced by hand)
    // is not read and is moved aside; so is one beside an unreadable
    // document. A newer version's journal is left alone and changes are refused.
    void aJournalOfAnotherDocumentIsNotRead() {
        QTemporaryDir dir;
        {
            auto s = *MetaStore::open(dir.path());
            QVERIFY(editNote(*s, "a", "journal").has_value());  // names "no document"
            QVERIFY(addNote(*s, "a", "document").has_value());
        }
        const QString journal = journalOf(dir.path());
        const QByteArray document = bytesOf(MetaStore::fileOf(dir.path()));
        put(journal, QByteArray("{\"journal\":1,\"document\":\"\"}\n{\"set\":{\"notes\":{\"a\":\"stale\"}}}\n"));
        auto s = *MetaStore::open(dir.path());
        QCOMPARE(s->meta().notes.at("a"), QString("document"));
        QVERIFY(!QFile::exists(journal));
        QCOMPARE(journalCopies(dir.path()).size(), 1);
        s->close();

        QTemporaryDir broken;
        {
            auto b = *MetaStore::open(broken.path());
            QVERIFY(editNote(*b, "a", "one").has_value());
        }
        put(MetaStore::fileOf(broken.path()), "{");
        auto b = *MetaStore::open(broken.path());
        QVERIFY(b->meta().notes.empty());
        QCOMPARE(asideCopies(broken.path()).size(), 1);
        QCOMPARE(journalCopies(broken.path()).size(), 1);

        QTemporaryDir newer;
        const QByteArray future("{\"journal\":2,\"whatever\":true}\n{\"later\":1}\n");
        put(journalOf(newer.path()), future);
        auto n = *MetaStore::open(newer.path());
        QVERIFY(editNote(*n, "a", "b")
                    .error()
                    .message.endsWith(" was written by a newer version of the app; update "
                                      "the app to change notes, contacts or history"));
        QCOMPARE(bytesOf(journalOf(newer.path())), future);
        QVERIFY(journalCopies(newer.path()).isEmpty());
    }

    // A journal that grows past the document's size (and past its floor) is
    // folded: the edit that would pass the bound writes the whole document
    // and the journal goes.
    void aJournalPastItsBoundIsFolded() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        QVERIFY(addNote(*s, "doc", "small").has_value());
        const QString big(20 * 1024, QLatin1Char('n'));
        int edits = 0;
        while (QFile::exists(journalOf(dir.path())) || edits == 0) {
            QVERIFY(editNote(*s, QString("k%1").arg(edits), big).has_value());
            ++edits;
            QVERIFY(edits < 10);
        }
        QCOMPARE(edits, 4);  // three fit under 64 KiB, the fourth folds
        const QByteArray document = bytesOf(s->path());
        QVERIFY(document.contains("\"k3\""));
        QVERIFY(editNote(*s, "after", "x").has_value());
        QCOMPARE(bytesOf(s->path()), document);
        s->close();
        auto again = *MetaStore::open(dir.path());
        QCOMPARE(again->meta().notes.size(), std::size_t{6});
        QCOMPARE(again->meta().notes.at("after"), QString("x"));
    }

    // A journal removed or cut by another hand between two edits is not
    // written after: the next edit writes the whole document, which keeps
    // what the journal held.
    void aJournalChangedUnderTheStoreIsNotAppendedTo_data() {
        QTest::addColumn<bool>("removed");
        QTest::newRow("removed") << true;
        QTest::newRow("cut") << false;
    }
    void aJournalChangedUnderTheStoreIsNotAppendedTo() {
        QFETCH(bool, removed);
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        QVERIFY(addNote(*s, "doc", "kept").has_value());
        QVERIFY(editNote(*s, "a", "one").has_value());
        QVERIFY(editNote(*s, "b", "two").has_value());
        const QString journal = journalOf(dir.path());
        if (removed)
            QVERIFY(QFile::remove(journal));
        else
            QVERIFY(QFile::resize(journal, bytesOf(journal).size() - 5));
        QVERIFY(editNote(*s, "c", "three").has_value());
        QVERIFY(!QFile::exists(journal));
        s->close();
        const auto again = *MetaStore::open(dir.path());
        QCOMPARE(again->meta().notes.size(), std::size_t{4});
        QCOMPARE(again->meta().notes.at("a"), QString("one"));
        QCOMPARE(again->meta().notes.at("c"), QString("three"));
    }

    // An edit whose journal cannot be written fails and leaves document,
    // revision and files as they were.
    void anEditThatCannotBeWrittenChangesNothing() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        QVERIFY(addNote(*s, "a", "kept").has_value());
        const auto revision = s->revision();
        QVERIFY(QDir(dir.path()).mkdir("qvk_meta.journal"));
        const auto failed = editNote(*s, "a", "lost");
        QVERIFY(!failed.has_value());
        QVERIFY(failed.error().message.startsWith("writing " + journalOf(dir.path()) + ": "));
        QCOMPARE(s->meta().notes.at("a"), QString("kept"));
        QCOMPARE(s->revision(), revision);
    }

    // A sidecar as an older version left it, with no journal: it reads as it
    // did, an edit leaves its bytes alone, and the two read back together.
    void anOldFileWithoutAJournalTakesEdits() {
        QTemporaryDir dir;
        put(MetaStore::fileOf(dir.path()), kOlderFile);
        auto s = *MetaStore::open(dir.path());
        QVERIFY(editNote(*s, "l:2", "two, edited", "rent").has_value());
        QCOMPARE(bytesOf(MetaStore::fileOf(dir.path())), QByteArray(kOlderFile));
        s->close();
        auto again = *MetaStore::open(dir.path());
        QCOMPARE(again->meta().notes.at("l:2"), QString("two, edited"));
        QCOMPARE(again->meta().notes.at("l:10"), QString("ten"));
        QCOMPARE(again->meta().manual.at("l:2").label, std::optional<QString>("rent"));
        QCOMPARE(again->meta().issuedInvoices.at("i1").state, QString("expired"));
    }

    void refusals() {
        QTemporaryDir dir;
        put(MetaStore::fileOf(dir.path()), "{\"version\":2}");
        auto newer = *MetaStore::open(dir.path());
        QVERIFY(
            addNote(*newer, "a", "b")
                .error()
                .message.endsWith(
                    " was written by a newer version of the app; update the app to change notes, contacts or history"));
        QTemporaryDir other;
        auto s = *MetaStore::open(other.path());
        s->close();
        const auto closed = addNote(*s, "a", "b");
        QVERIFY(!closed.has_value());
        QCOMPARE(closed.error().message, QString("the wallet is closed or was deleted"));
        QVERIFY(!QFile::exists(s->path()));
    }

    void deleteFilesLeavesOtherFilesAlone() {
        QTemporaryDir dir;
        auto s = *MetaStore::open(dir.path());
        QVERIFY(addNote(*s, "a", "b").has_value());
        put(dir.filePath("qvk_meta.tmp"), "x");
        put(dir.filePath("qvk_meta.json.corrupt-1"), "x");
        put(dir.filePath("qvk_meta.json.corrupt-2"), "x");
        put(dir.filePath("qvk_meta.journal"), "x");
        put(dir.filePath("qvk_meta.journal.corrupt-3"), "x");
        put(dir.filePath("wallet.sqlite3"), "keep");
        QVERIFY(MetaStore::deleteFiles(dir.path()).has_value());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"wallet.sqlite3"});
        QVERIFY(s->closed());
        QCOMPARE(addNote(*s, "c", "d").error().message, QString("the wallet is closed or was deleted"));
        QVERIFY(!QFile::exists(s->path()));  // never written again after deletion
        QVERIFY(MetaStore::deleteFiles(dir.filePath("gone")).has_value());
    }
};

QTEST_GUILESS_MAIN(MetaStoreTest)
#include "meta_store_test.moc"
