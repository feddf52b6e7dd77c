// The shared address book over real files in a temporary folder: the file
// form, saving, replacing and deleting, the listing order, a newer file,
// an unreadable or oversized file, one store per path, failed writes and
// the cleaning of names and notes.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <qcoro/qcorotask.h>

#include "contact_fields_fixture.hpp"
#include "log/app_log.hpp"
#include "qt_print.hpp"
#include "session/contact_store.hpp"
#include "session/wallet_service.hpp"

using namespace korvo::app::core;
using korvo::app::platform::AppLog;
using korvo::app::platform::MemoryLogSink;

namespace {

// Lets a plain test body finish a coroutine: waitFor runs an event loop until the task is done and
// hands back its result. It takes the task as an rvalue, so a task kept in a variable has to be
// moved in.
template <class T>
T wait(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

// A file that cannot be opened gives empty bytes, the same as an empty file, so tests that care
// whether a file is there ask QFileInfo::exists instead.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Does not create the parent folder, so the folder must exist first. A failed ASSERT here leaves
// only this helper; the calling test records the failure and runs on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

using korvo::app::core::testing::contact;

// Keeps the order of the list it is given, so the same helper checks both the sorted list() and
// the stored contacts().
QStringList namesOf(const std::vector<ContactFields>& list) {
    QStringList names;
    for (const auto& c : list) names << c.name;
    return names;
}

/// A fresh folder and its store; every test has its own path.
class ContactStoreTest : public ::testing::Test {
  protected:
    // The data folder is only named here, not created. A test that opens the store straight away
    // therefore also covers opening with no folder and no file.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("data"));
        file = folder + QStringLiteral("/contacts.json");
    }
    // Uses EXPECT because gtest's ASSERT macros work only in functions returning void. A failed
    // opening gives null, which is why the tests assert the pointer before using it.
    ContactStore* openStore() {
        auto opened = wait(ContactStore::open(folder));
        EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message.toStdString());
        return opened ? opened->get() : nullptr;
    }
    // Has to run before openStore() for the store to read these bytes, and creates the folder that
    // writeAll needs.
    void seedFile(const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(folder));
        writeAll(file, bytes);
    }
    // Returns bare file names without the folder, so a caller that reads a copy puts the folder in
    // front again.
    QStringList corruptCopies() const {
        return QDir(folder).entryList({QStringLiteral("contacts.json.corrupt-*")}, QDir::Files);
    }

    // QTemporaryDir deletes its folder with everything in it when the fixture is destroyed, so no
    // test cleans up after itself.
    QTemporaryDir dir;
    QString folder;
    QString file;
};

TEST_F(ContactStoreTest, FirstSaveCreatesAnOwnerOnlyFileInTheFileOrder) {
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->list().empty());
    EXPECT_EQ(store->path(), QFileInfo(file).absoluteFilePath());
    // A temporary file left behind by an interrupted run, readable by all.
    ASSERT_TRUE(QDir().mkpath(folder));
    // The stale file starts as 0644 and the finished book must be 0600, so neither its looser
    // permissions nor its text may carry over into the book.
    writeAll(file + QStringLiteral(".tmp"), "left over");
    ASSERT_EQ(::chmod(QFile::encodeName(file + QStringLiteral(".tmp")).constData(), 0644), 0);

    // An empty id asks for a new contact. The other fields show the trimming: " mb1 " is stored as
    // "mb1", and an http of two spaces becomes absent rather than an empty text.
    auto saved = wait(store->save(contact(QString(), QStringLiteral("  Ana "), QStringLiteral(" mb1 "),
                                          QStringLiteral("  "), std::nullopt, QStringLiteral("hi"))));
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(saved->id).hasMatch())
        << saved->id.toStdString();
    EXPECT_EQ(saved->name, QStringLiteral("Ana"));
    EXPECT_EQ(saved->murabox, QStringLiteral("mb1"));
    EXPECT_EQ(saved->http, std::nullopt);

    // Compared byte by byte, which pins the key order and the lack of spaces. The absent http and
    // tor leave no key at all, not a null.
    const QByteArray expected = "{\"version\":1,\"contacts\":[{\"id\":\"" + saved->id.toLatin1() +
                                "\",\"name\":\"Ana\",\"murabox\":\"mb1\",\"note\":\"hi\"}]}";
    EXPECT_EQ(readAll(file), expected);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The mask drops the file type bits from st_mode but keeps the setuid, setgid and sticky bits,
    // so the check fails on any permission beyond the owner's read and write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".tmp")));
}

// An id that is set means replace. The first of two contacts is renamed and must stay at index 0,
// then the calls that must leave the file alone are tried: an identical save, an unknown delete,
// an unknown id and a blank name.
TEST_F(ContactStoreTest, ReplaceKeepsThePlaceAndUnknownIdsAreRefused) {
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    auto a = wait(store->save(contact({}, QStringLiteral("Ana"))));
    auto b = wait(store->save(contact({}, QStringLiteral("Ana"))));  // same name, another contact
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id, b->id);

    // The space before the id shows that ids are trimmed before the lookup; otherwise this save
    // would be refused like the unknown id further down. The save also adds an http address.
    auto renamed =
        wait(store->save(contact(QStringLiteral(" ") + a->id, QStringLiteral("Zed"), {}, QStringLiteral("http://x"))));
    ASSERT_TRUE(renamed.has_value());
    ASSERT_EQ(store->contacts().size(), 2u);
    EXPECT_EQ(store->contacts()[0], contact(a->id, QStringLiteral("Zed"), {}, QStringLiteral("http://x")));
    EXPECT_EQ(store->contacts()[1].id, b->id);

    // Unchanged saves and unknown deletes write nothing.
    const QByteArray before = readAll(file);
    // With the file deleted, any write would bring it back, so its absence after the two calls
    // proves that neither wrote. Comparing contents could not show this, as a rewrite might
    // produce the same bytes. The file is put back afterwards for the remaining checks.
    QFile::remove(file);
    ASSERT_TRUE(wait(store->save(*renamed)).has_value());
    auto none = wait(store->remove(QStringLiteral("nobody")));
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(*none);
    EXPECT_FALSE(QFileInfo::exists(file));
    writeAll(file, before);

    // A save with an id the book does not hold is an error, not an insert under that id; only an
    // empty id creates a contact.
    auto unknown = wait(store->save(contact(QStringLiteral("feed"), QStringLiteral("X"))));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(),
              (WalletError{WalletErrorKind::invalidArgument, QStringLiteral("no contact with id feed")}));
    auto blank = wait(store->save(contact({}, QStringLiteral("  "))));
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error(),
              (WalletError{WalletErrorKind::invalidArgument, QStringLiteral("the contact needs a name")}));
    EXPECT_EQ(readAll(file), before);

    auto removed = wait(store->remove(a->id));
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(*removed);
    ASSERT_EQ(store->contacts().size(), 1u);
    EXPECT_EQ(store->contacts()[0].id, b->id);
    EXPECT_FALSE(readAll(file).contains(a->id.toLatin1()));
}

TEST_F(ContactStoreTest, DeleteRemovesEveryContactWithTheIdAndReadSkipsUnusableEntries) {
    // Six entries, three of them usable. The blank id, the numeric name and the bare text are
    // skipped, while both contacts with id "d" and the one with a numeric http stay. Version 0 and
    // the unknown keys do not make the file unreadable.
    seedFile(R"({"version":0,"extra":true,"contacts":[
        {"id":"d","name":"One","note":"  "},
        {"id":" ","name":"no id"},
        {"id":"e","name":7},
        "text",
        {"id":"d","name":"Two","tor":" x.onion ","more":1},
        {"id":"f","name":"Keep","http":5}]})");
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    ASSERT_EQ(store->contacts().size(), 3u);
    // The note of two spaces in the file reads as absent, so this contact equals one made without
    // a note.
    EXPECT_EQ(store->contacts()[0], contact(QStringLiteral("d"), QStringLiteral("One")));
    // Reading, unlike saving, does not trim an address that has visible text.
    EXPECT_EQ(store->contacts()[1].tor, QStringLiteral(" x.onion "));  // kept as written
    EXPECT_EQ(store->contacts()[2].http, std::nullopt);

    ASSERT_TRUE(wait(store->remove(QStringLiteral("d"))).has_value());
    // Both "d" entries are gone after one remove. The write also normalises the file: version 0
    // becomes 1, and the unknown "extra" key and the unusable http value are not carried over.
    EXPECT_EQ(readAll(file), QByteArray(R"({"version":1,"contacts":[{"id":"f","name":"Keep"}]})"));
}

// The two symbols tell code unit order from code point order. U+1F600 is the larger code point,
// but its first unit D83D is below FF01, so it sorts before the fullwidth mark. Lower-casing is
// what puts "Zed" after "b", since a capital Z would come before it.
TEST_F(ContactStoreTest, ListOrdersByLowerCasedNameInUtf16CodeUnits) {
    const QString fullwidthBang = QString(QChar(0xFF01));       // one unit, U+FF01
    const QString grinning = QString::fromUcs4(U"\U0001F600");  // two units, D83D DE00
    seedFile(QStringLiteral(R"({"version":1,"contacts":[
        {"id":"1","name":"b"},{"id":"2","name":"%1"},{"id":"3","name":"Zed"},
        {"id":"4","name":"A"},{"id":"5","name":"%2"},{"id":"6","name":"a2"}]})")
                 .arg(fullwidthBang, grinning)
                 .toUtf8());
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    EXPECT_EQ(namesOf(store->list()), (QStringList{QStringLiteral("A"), QStringLiteral("a2"), QStringLiteral("b"),
                                                   QStringLiteral("Zed"), grinning, fullwidthBang}));
    // The stored order is the file's.
    EXPECT_EQ(store->contacts()[0].name, QStringLiteral("b"));
}

// A file of a later version can still be shown, but a rewrite could lose what this version does
// not know. Both kinds of change must therefore fail with the same error and leave the bytes and
// the loaded list untouched.
TEST_F(ContactStoreTest, NewerVersionIsListedButReadOnly) {
    const QByteArray bytes = R"({"version":2,"contacts":[{"id":"a","name":"Ana"}]})";
    seedFile(bytes);
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->readOnly());
    EXPECT_EQ(namesOf(store->list()), QStringList{QStringLiteral("Ana")});
    const WalletError refused{WalletErrorKind::io,
                              store->path() + QStringLiteral(" was written by a newer version of the app; update the "
                                                             "app to change contacts")};
    auto saved = wait(store->save(contact({}, QStringLiteral("Bo"))));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), refused);
    auto removed = wait(store->remove(QStringLiteral("a")));
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), refused);
    EXPECT_EQ(readAll(file), bytes);
    EXPECT_EQ(store->contacts().size(), 1u);
}

// Each case must end the same way: an empty, writable store, the original bytes kept in one copy
// with a time stamp in its name, and a warning in the log.
TEST_F(ContactStoreTest, UnreadableFilesAreMovedAsideAndTheStoreStartsEmpty) {
    // An array 50,000 levels deep inside the contacts: refused before any
    // tree is built of it (the library's trees recurse).
    const QByteArray deep = "{\"version\":1,\"contacts\":[" + QByteArray(50'000, '[') + QByteArray(50'000, ']') + "]}";
    // The version has to be a JSON integer, so "1" and 1.0 both count as unreadable. The NUL is
    // appended as a separate QByteArray because one built from a C string would stop at it; a
    // valid book followed by more bytes must not pass as the book alone.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"nested 50,000 deep", deep},
        {"top level array", R"([{"version":1,"contacts":[]}])"},
        {"version as text", R"({"version":"1","contacts":[]})"},
        {"version as 1.0", R"({"version":1.0,"contacts":[]})"},
        {"no contacts", R"({"version":1})"},
        {"contacts not an array", R"({"version":1,"contacts":{}})"},
        {"invalid UTF-8", QByteArray("{\"version\":1,\"contacts\":[{\"id\":\"a\",\"name\":\"\xff\"}]}")},
        {"not JSON", "{\"version\":1,"},
        {"empty file", ""},
        {"bytes after a NUL",
         QByteArray(R"({"version":1,"contacts":[]})") + QByteArray(1, '\0') + R"({"id":"x","name":"Eve"})"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // A folder per case is needed because a path has one store: a second opening of the same
        // path would return the store already made instead of reading the new bytes.
        QTemporaryDir own;
        folder = own.path();
        file = folder + QStringLiteral("/contacts.json");
        writeAll(file, bytes);
        // Reset before the opening so that the records checked below come from this case and not
        // from an earlier one.
        AppLog::reset();
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        ContactStore* store = openStore();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->list().empty());
        EXPECT_FALSE(store->readOnly());

        const QStringList copies = corruptCopies();
        ASSERT_EQ(copies.size(), 1);
        // The name ends in the time of the move in milliseconds since the epoch. Taking the text
        // after the last dash and bounding it by the clock before and after the opening checks it
        // without a fixed value.
        const qint64 stamp = copies[0].section(QLatin1Char('-'), -1).toLongLong();
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
        // The copy holds the exact original bytes, so nothing the user had is lost by starting
        // empty.
        EXPECT_EQ(readAll(folder + QLatin1Char('/') + copies[0]), bytes);
        const auto& log = dynamic_cast<MemoryLogSink&>(AppLog::sink());
        ASSERT_FALSE(log.records().empty());
        EXPECT_EQ(log.records().back().message, QStringLiteral("contacts.json is unreadable; moved aside"));
        EXPECT_EQ(log.records().back().level, korvo::app::platform::LogLevel::warn);
        EXPECT_TRUE(log.records().back().target.endsWith(QStringLiteral("contacts")));

        // Writable: the next save makes a fresh file and leaves the copy alone.
        ASSERT_TRUE(wait(store->save(contact({}, QStringLiteral("New")))).has_value());
        EXPECT_TRUE(readAll(file).startsWith("{\"version\":1,"));
        // The same list of names as before the save: the new file neither replaced the copy nor
        // caused another one.
        EXPECT_EQ(corruptCopies(), copies);
    }
}

TEST_F(ContactStoreTest, OnePathHasOneStoreAlsoWhileOpening) {
    seedFile(R"({"version":1,"contacts":[{"id":"a","name":"Ana"}]})");
    // Both openings start before either has read the file.
    auto first = ContactStore::open(folder);
    // Another spelling of the same folder: data/../data/. leads back to data, so stores must be
    // matched by the resolved path and not by the text passed in.
    auto second = ContactStore::open(folder + QStringLiteral("/../data/."));
    auto a = wait(std::move(first));
    auto b = wait(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get(), b->get());
    // A later opening, after both have finished, gets the same store too, so sharing is not
    // limited to openings that overlap.
    EXPECT_EQ(a->get(), openStore());
    EXPECT_EQ((*a)->contacts().size(), 1u);
}

// Failing to read is treated differently from reading bad content: the opening fails with an io
// error instead of starting empty. Both callers get that error, and it must not be remembered for
// the path.
TEST_F(ContactStoreTest, AFailedOpeningReachesEveryWaiterAndIsTriedAgain) {
    // A folder where the file should be cannot be read.
    ASSERT_TRUE(QDir().mkpath(file));
    auto first = ContactStore::open(folder);
    auto second = ContactStore::open(folder);
    auto a = wait(std::move(first));
    auto b = wait(std::move(second));
    ASSERT_FALSE(a.has_value());
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(a.error().kind, WalletErrorKind::io);
    EXPECT_TRUE(a.error().message.startsWith(QStringLiteral("reading ") + QFileInfo(file).absoluteFilePath() +
                                             QStringLiteral(": ")))
        << a.error().message.toStdString();
    EXPECT_EQ(b.error(), a.error());
    // Nothing was read, so there is nothing to judge as corrupt and nothing is moved aside.
    EXPECT_TRUE(corruptCopies().isEmpty());

    ASSERT_TRUE(QDir(file).removeRecursively());
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->list().empty());
}

// The list in memory may change only once the file is written. If it changed first, the failed
// save would leave "Bo" visible in the app but missing after a restart.
TEST_F(ContactStoreTest, AFailedWriteLeavesListAndFileAsTheyWere) {
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    auto a = wait(store->save(contact({}, QStringLiteral("Ana"))));
    ASSERT_TRUE(a.has_value());
    const QByteArray before = readAll(file);
    // A copy of the list, not a reference, so that it still holds the earlier state when compared
    // after the failed save.
    const auto listed = store->contacts();

    // A folder in the temporary file's place: the write cannot start.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".tmp")));
    auto failed = wait(store->save(contact({}, QStringLiteral("Bo"))));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, WalletErrorKind::io);
    EXPECT_TRUE(failed.error().message.startsWith(QStringLiteral("writing ") + store->path() + QStringLiteral(": ")))
        << failed.error().message.toStdString();
    EXPECT_EQ(store->contacts(), listed);
    EXPECT_EQ(readAll(file), before);

    // The queue goes on once the obstacle is gone.
    ASSERT_TRUE(QDir(file + QStringLiteral(".tmp")).removeRecursively());
    ASSERT_TRUE(wait(store->save(contact({}, QStringLiteral("Bo")))).has_value());
    EXPECT_EQ(store->contacts().size(), 2u);
}

TEST_F(ContactStoreTest, ChangesRunInCallOrderAndAFailureDoesNotStopTheQueue) {
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    // All four changes are started before any is waited for, so they stand in the queue together.
    // The second must fail, as no contact has the id "missing".
    auto one = store->save(contact({}, QStringLiteral("One")));
    auto bad = store->save(contact(QStringLiteral("missing"), QStringLiteral("Bad")));
    auto two = store->save(contact({}, QStringLiteral("Two")));
    std::function<ContactResult<int>(std::vector<ContactFields>&)> count = [](std::vector<ContactFields>& l) {
        return ContactResult<int>(static_cast<int>(l.size()));
    };
    // Its function runs after the three saves, so it sees a list of 2: "One" and "Two" are in, and
    // the failed change added nothing.
    auto seen = store->update<int>(count);
    EXPECT_TRUE(store->list().empty());  // nothing completed yet
    auto o = wait(std::move(one));
    auto b = wait(std::move(bad));
    auto t = wait(std::move(two));
    auto n = wait(std::move(seen));
    ASSERT_TRUE(o && t && n);
    EXPECT_FALSE(b.has_value());
    EXPECT_EQ(*n, 2);
    EXPECT_EQ(namesOf(store->contacts()), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    // The order is checked in the file as well as in the list, since the stored order is the order
    // in which the changes ran.
    const QByteArray written = readAll(file);
    EXPECT_LT(written.indexOf("One"), written.indexOf("Two"));
}

TEST_F(ContactStoreTest, AChangePastTheBooksLimitIsRefusedBeforeTheFileIsTouched) {
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    ASSERT_TRUE(wait(store->save(contact({}, QStringLiteral("Ana")))).has_value());
    const QByteArray before = readAll(file);
    const auto listed = store->contacts();

    // One save, and one change of many contacts (an import), each past the
    // limit: the book would not open again, so nothing of either is written.
    const QString huge(kContactBookMaxBytes, QLatin1Char('h'));
    auto saved = wait(store->save(contact({}, QStringLiteral("Bo"), {}, QStringLiteral("https://") + huge)));
    // Each contact is small enough to look harmless, but together the addresses come to 20 times
    // 1,048,576 characters, about 21 million bytes. The limit must hold for the whole book after
    // the change, not for single contacts.
    std::function<ContactResult<int>(std::vector<ContactFields>&)> many = [](std::vector<ContactFields>& l) {
        for (int i = 0; i < 20; ++i)
            l.push_back(contact(QString::number(i), QStringLiteral("C"), {}, QString(1024 * 1024, QLatin1Char('x'))));
        return ContactResult<int>(20);
    };
    auto imported = wait(store->update<int>(many));
    for (const auto* refused : {&saved.error(), &imported.error()}) {
        EXPECT_EQ(refused->kind, WalletErrorKind::invalidArgument);
        EXPECT_TRUE(contactBookFull(*refused)) << refused->message.toStdString();
    }
    ASSERT_FALSE(saved.has_value());
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(store->contacts(), listed);
    EXPECT_EQ(readAll(file), before);
    // No temporary file either, so the size is checked before writing starts and not found out
    // halfway.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".tmp")));
    // The queue goes on with a change that fits.
    ASSERT_TRUE(wait(store->save(contact({}, QStringLiteral("Bo")))).has_value());
    EXPECT_EQ(store->contacts().size(), 2u);
}

// The change function must not run on the calling thread, where a slow write would hold up the
// event loop. Whatever such a function captures is therefore used from another thread.
TEST_F(ContactStoreTest, AChangeRunsOffTheCallersThread) {
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    QThread* ran = nullptr;
    // The captured pointer is written on the other thread and read only after wait() has returned,
    // so the two accesses do not overlap. It is compared and not dereferenced.
    std::function<ContactResult<int>(std::vector<ContactFields>&)> add = [&ran](std::vector<ContactFields>& l) {
        ran = QThread::currentThread();
        l.push_back(contact(QStringLiteral("a1"), QStringLiteral("Ana")));
        return ContactResult<int>(1);
    };
    ASSERT_TRUE(wait(store->update<int>(add)).has_value());
    ASSERT_NE(ran, nullptr);
    EXPECT_NE(ran, QThread::currentThread());
    EXPECT_EQ(namesOf(store->contacts()), QStringList{QStringLiteral("Ana")});
    EXPECT_TRUE(readAll(file).contains("\"Ana\""));
}

// Needs no store: it checks the value type alone. Absent fields leave no key in the JSON but
// appear as null in the debug text, and JSON that is not an object reads back as no contact.
TEST(ContactFieldsTest, JsonFormCopiesAndDebugText) {
    const ContactFields c =
        contact(QStringLiteral("i"), QStringLiteral("N"), {}, QStringLiteral("h"), {}, QStringLiteral("n"));
    EXPECT_EQ(c.toJson().dump(), R"({"id":"i","name":"N","http":"h","note":"n"})");
    EXPECT_EQ(ContactFields::fromJson(c.toJson()), c);
    EXPECT_EQ(ContactFields::fromJson(korvo::app::history::Json::array()), std::nullopt);
    EXPECT_EQ(c.debugText(), QStringLiteral("ContactFields(i, N, murabox: null, http: h, tor: null, note: n)"));
    // Only the fields set in the changes are replaced: id goes from "i" to "j" and tor from absent
    // to "t", while name, http and note are copied from the original.
    ContactFields::Changes changes;
    changes.id = QStringLiteral("j");
    changes.tor = QStringLiteral("t");
    const ContactFields d = c.copyWith(changes);
    EXPECT_EQ(d, contact(QStringLiteral("j"), QStringLiteral("N"), {}, QStringLiteral("h"), QStringLiteral("t"),
                         QStringLiteral("n")));
}

// The history works with its own record and error types. Saves, updates and removals through its
// book must land in the same store, and the store's errors must come back as history errors.
TEST_F(ContactStoreTest, TheHistorysBookSeesTheStore) {
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    korvo::app::history::ContactBook& book = store->book();
    korvo::app::history::ContactRec rec;
    rec.name = QStringLiteral("Ana");
    auto saved = wait(book.save(rec));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(store->contacts()[0].id, saved->id);
    auto unknown =
        wait(book.save(korvo::app::history::ContactRec{QStringLiteral("zz"), QStringLiteral("X"), {}, {}, {}, {}}));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), korvo::app::history::HistoryError::invalid(QStringLiteral("no contact with id zz")));
    // Unlike the store's own update, this function returns a plain int, so it has no way to refuse
    // the change.
    std::function<int(std::vector<korvo::app::history::ContactRec>&)> add = [](auto& l) {
        l.push_back({QStringLiteral("b"), QStringLiteral("Bo"), {}, {}, {}, {}});
        return 1;
    };
    auto added = wait(book.update(add));
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(namesOf(store->list()), (QStringList{QStringLiteral("Ana"), QStringLiteral("Bo")}));
    ASSERT_EQ(book.list().size(), 2u);
    auto removed = wait(book.remove(QStringLiteral("b")));
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(*removed);
    EXPECT_EQ(store->contacts().size(), 1u);
}

// The service is given a coroutine that supplies the root folder. The book it opens must be the
// very store that a direct opening of that folder returns, or two stores would write the same file
// without knowing of each other.
TEST_F(ContactStoreTest, TheWalletServiceOpensTheBookOfTheRegistryRoot) {
    KorvoWalletService service(nullptr, [this]() -> QCoro::Task<QString> { co_return QString(folder); });
    ContactStore* shared = wait(service.sharedContacts());
    ASSERT_TRUE(shared);
    ContactStore* direct = openStore();
    ASSERT_TRUE(direct);
    EXPECT_EQ(shared->path(), direct->path());
    EXPECT_EQ(shared, direct);

    // A book that cannot be read: no shared book, and a warning.
    QTemporaryDir other;
    const QString broken = other.path();
    // A folder named contacts.json makes the read fail, as in the test of the failed opening.
    ASSERT_TRUE(QDir().mkpath(broken + QStringLiteral("/contacts.json")));
    AppLog::reset();
    KorvoWalletService failing(nullptr, [broken]() -> QCoro::Task<QString> { co_return QString(broken); });
    // The failure arrives as a null pointer with no error value, so a caller has to check for
    // null; the kind of error is told only in the log.
    EXPECT_EQ(wait(failing.sharedContacts()), nullptr);
    const auto& log = dynamic_cast<MemoryLogSink&>(AppLog::sink());
    ASSERT_FALSE(log.records().empty());
    EXPECT_EQ(log.records().back().message, QStringLiteral("the shared address book could not be opened (io)"));
    EXPECT_TRUE(log.records().back().target.endsWith(QStringLiteral("contacts")));
}

// With a shared book passed in, contacts go there and the wallet's own data keeps none, while
// favourites stay with the wallet's history. Deleting a contact must clear both places.
TEST_F(ContactStoreTest, AWalletHistoryKeepsItsContactsInTheSharedBook) {
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    QTemporaryDir walletDir;
    auto opened = korvo::app::history::WalletHistory::open(walletDir.path(), &store->book());
    ASSERT_TRUE(opened.has_value());
    auto& history = **opened;
    korvo::app::history::ContactRec rec;
    rec.name = QStringLiteral(" Ana ");
    auto saved = wait(history.saveContact(rec));
    ASSERT_TRUE(saved.has_value());
    ASSERT_TRUE(wait(history.setFavourite(saved->id, true)).has_value());
    EXPECT_EQ(namesOf(store->contacts()), QStringList{QStringLiteral("Ana")});
    // Empty here while history.contacts() has one entry: the history lists from the shared book,
    // and a second copy in its own data could drift apart from it.
    EXPECT_TRUE(history.meta().contacts.empty());
    ASSERT_EQ(history.contacts().size(), 1u);

    ASSERT_TRUE(wait(history.deleteContact(saved->id)).has_value());
    EXPECT_TRUE(store->contacts().empty());
    EXPECT_TRUE(history.favourites().empty());
    // Removing the last contact leaves a valid book with an empty array; the file itself stays.
    EXPECT_EQ(readAll(file), QByteArray(R"({"version":1,"contacts":[]})"));
    history.close();
}

// Names and notes are cleaned by different rules. A name ends up on one line, so \r\n becomes a
// single space, while a note keeps its line breaks but at most one blank line in a row: the four
// breaks between "one" and "two" shrink to two.
TEST_F(ContactStoreTest, SaveCleansNameAndNoteOfInvisibleAndDirectionCharacters) {
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    struct Case {
        const char* what;
        QString name;
        std::optional<QString> note;
        QString savedName;
        std::optional<QString> savedNote;
    };
    const std::vector<Case> cases{
        {"direction overrides and zero-width characters", QStringLiteral("\u202EAnn\u200B \u2066Lee\u2069"),
         QStringLiteral("pay\u202D me\uFEFF"), QStringLiteral("Ann Lee"), QStringLiteral("pay me")},
        {"a name of several lines becomes one", QStringLiteral("Ann\nLee\r\nJr"), std::nullopt,
         QStringLiteral("Ann Lee Jr"), std::nullopt},
        {"a note keeps its lines, one blank line at most", QStringLiteral("Bo"),
         QStringLiteral("one\r\n\n\n\ntwo\u200F"), QStringLiteral("Bo"), QStringLiteral("one\n\ntwo")},
        {"a note of invisible characters only is absent", QStringLiteral("Cy"), QStringLiteral("\u200B\u202E "),
         QStringLiteral("Cy"), std::nullopt},
    };
    for (const Case& c : cases) {
        // The address with spaces around it is the same in every case, to show that cleaning the
        // name and note does not disturb the trimming of the other fields.
        const auto saved = wait(store->save(contact({}, c.name, QStringLiteral(" a@b "), {}, {}, c.note)));
        ASSERT_TRUE(saved.has_value()) << c.what;
        EXPECT_EQ(saved->name, c.savedName) << c.what;
        EXPECT_EQ(saved->note, c.savedNote) << c.what;
        EXPECT_EQ(saved->murabox, QStringLiteral("a@b")) << c.what;
        // The returned contact must equal the stored one, so a caller can show the result of the
        // save without reading the list again.
        EXPECT_EQ(store->contacts().back(), *saved) << c.what;
    }
    // The name is cleaned before it is checked for being empty. Only a space is left of it here,
    // so it is refused like a blank name and the book keeps its four contacts.
    const auto blank = wait(store->save(contact({}, QStringLiteral("\u202E\u200B\u2066 "))));
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error().message, QStringLiteral("the contact needs a name"));
    EXPECT_EQ(store->contacts().size(), cases.size());
}

TEST_F(ContactStoreTest, AnOversizedBookIsLeftUnreadAndItsOpeningFails) {
    seedFile(R"({"version":1,"contacts":[{"id":"a1","name":"Ann"}]})");
    // Growing the file adds zero bytes after the text, one byte past the limit. An oversized file
    // is a failed read and not a corrupt book, so it must stay in place at its full size.
    ASSERT_TRUE(QFile::resize(file, kContactBookMaxBytes + 1));
    const auto refused = wait(ContactStore::open(folder));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, WalletErrorKind::io);
    EXPECT_TRUE(refused.error().message.startsWith(QStringLiteral("reading ") + file))
        << refused.error().message.toStdString();
    EXPECT_EQ(QFileInfo(file).size(), kContactBookMaxBytes + 1);
    EXPECT_TRUE(corruptCopies().isEmpty());

    // The failed opening is forgotten: once the file is a book again it opens.
    ASSERT_TRUE(QFile::resize(file, 51));
    ContactStore* store = openStore();
    ASSERT_TRUE(store);
    ASSERT_EQ(store->contacts().size(), 1u);
    EXPECT_EQ(store->contacts()[0].name, QStringLiteral("Ann"));
}

}  // namespace
