// The sidecar on disk: first write, moving aside, writes only on change,
// the serial queue, closing and deleting.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>
#include <thread>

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
