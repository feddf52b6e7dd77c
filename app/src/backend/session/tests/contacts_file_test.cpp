// The contacts export file: what is written, what a read refuses and keeps,
// the import plan's counts, and applying a plan to a real book.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include "contact_fields_fixture.hpp"
#include "qt_print.hpp"
#include "session/contacts_file.hpp"
#include "text/json_nesting.hpp"

using namespace korvo::app::core;
using korvo::app::history::AddressChecks;
using korvo::app::history::Json;
using P = ContactsFileProblem;

namespace {

// Runs the Qt event loop until the task has finished and hands back its result, so that a plain
// test body can call the store's coroutines. The task is taken by rvalue, so a call such as
// `wait(store.save(...))` keeps the temporaries in its argument alive until the result is there.
template <class T>
T wait(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

using korvo::app::core::testing::contact;

// Relay addresses of this chain start "main-", those of the other chain "test-".
const AddressChecks kChecks{
    [](const QString& a) { return a.startsWith(QStringLiteral("main-")); },
    [](const QString& a) { return a.endsWith(QStringLiteral(".onion")); },
    [](const QString& a) { return a.startsWith(QStringLiteral("https://")); },
};
// Kept apart from kChecks because a refused relay address has two outcomes in a plan: "test-x"
// counts under otherNetworkRows, while "MAIN-BOB-old", which fits neither chain, counts under
// leftOut.
bool otherChain(const QString& a) { return a.startsWith(QStringLiteral("test-")); }

// dump() throws on a string that is not valid UTF-8, so a case with broken bytes has to spell out
// its QByteArray by hand instead of going through here.
QByteArray fileOf(const Json& doc) { return QByteArray::fromStdString(doc.dump()); }

// In a braced Json, a list of pairs that each begin with a string becomes an object and other
// lists become arrays. So {{"name", "A"}} is one row, and one more pair of braces around it makes
// the contacts array. The document names no network, which a plan takes as mainnet.
Json exportDoc(Json contacts) {
    return Json{{"format", "mura-cash-contacts"}, {"version", 1}, {"contacts", std::move(contacts)}};
}

// Sends the document through its bytes and the real reader before planning, so a row meets the
// reader's trimming and limits first. Errors of the read and of the plan come back through the
// same type; a caller tells them apart by the problem alone.
std::expected<ContactsImportPlan, ContactsFileError> plan(const Json& doc, const std::vector<ContactFields>& book,
                                                          const QString& network = QStringLiteral("mainnet")) {
    auto file = readContactsFile(fileOf(doc));
    if (!file) return std::unexpected(file.error());
    return planContactsFile(*file, book, kChecks, network, otherChain);
}

TEST(ContactsFileWrite, WritesTheExportableContactsInOrderAndReadsBack) {
    // The arguments of contact() are id, name, murabox, http, tor and note. The second entry has
    // only blanks for a name and must not reach the file.
    const std::vector<ContactFields> book{
        contact("1", "Bob", QStringLiteral("main-bob"), {}, QStringLiteral("bob.onion"), QStringLiteral("a\nnote")),
        contact("2", "   "),
        contact("3", "Ann", {}, QStringLiteral("https://ann.example")),
    };
    const QDateTime at(QDate(2025, 3, 7), QTime(14, 5, 9), Qt::UTC);
    // The whole text is compared, which fixes the order of the keys, the indent of two and the
    // missing newline at the end. Ids are not written, absent fields are omitted rather than
    // written as null, and a mainnet export has no "network" key.
    const QByteArray text = encodeContactsFile(book, QStringLiteral("mainnet"), at);
    EXPECT_EQ(text, QByteArray(R"({
  "format": "mura-cash-contacts",
  "version": 1,
  "exported": "2025-03-07T14:05:09Z",
  "contacts": [
    {
      "name": "Bob",
      "murabox": "main-bob",
      "tor": "bob.onion",
      "note": "a\nnote"
    },
    {
      "name": "Ann",
      "http": "https://ann.example"
    }
  ]
})"));
    // The network is named in the file when it is not mainnet, as a reader would otherwise take
    // the export for a mainnet one.
    const Json other = Json::parse(encodeContactsFile(book, QStringLiteral("testnet"), at).toStdString());
    EXPECT_EQ(other["network"], "testnet");

    const auto read = readContactsFile(text);
    ASSERT_TRUE(read.has_value());
    // The text has no "network" key: the reader fills in mainnet because the file carries the
    // export format. A book file, which has no format, gets no network at all.
    EXPECT_EQ(read->network, QStringLiteral("mainnet"));
    ASSERT_EQ(read->rows.size(), 2u);
    EXPECT_EQ(read->rows[0].name, QStringLiteral("Bob"));
    EXPECT_EQ(read->rows[0].note, QStringLiteral("a\nnote"));
    EXPECT_EQ(read->rows[1].http, QStringLiteral("https://ann.example"));
    EXPECT_TRUE(read->nameOnly.empty());
}

// What the export writes, the import reads: 20,000 contacts (a file of
// 1.5 MB) come back whole, and their plan into the book they came from finds
// every one of them there.
TEST(ContactsFileWrite, ALargeExportReadsBackAndPlansIntoItsBook) {
    std::vector<ContactFields> book;
    for (int i = 0; i < 20'000; ++i)
        book.push_back(contact(QString::number(i), QStringLiteral("Contact %1").arg(i),
                               QStringLiteral("main-%1@relay.example").arg(i),
                               QStringLiteral("https://pay%1.example").arg(i), {}, QStringLiteral("note %1").arg(i)));
    const QByteArray text = encodeContactsFile(book, QStringLiteral("mainnet"), QDateTime::fromSecsSinceEpoch(0));
    EXPECT_GT(text.size(), 1'500'000);
    const auto read = readContactsFile(text);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->rows.size(), book.size());
    EXPECT_EQ(read->rows.back().murabox, book.back().murabox);
    // Planned against the book it came from, each row finds its contact and brings nothing new.
    // The same rows against an empty book, further down, must all be additions.
    const auto same = planContactsFile(*read, book, kChecks, QStringLiteral("mainnet"), otherChain);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->same(), 20'000);
    EXPECT_FALSE(same->hasChanges());
    const auto fresh = planContactsFile(*read, {}, kChecks, QStringLiteral("mainnet"), otherChain);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->added(), 20'000);
}

TEST(ContactsFileWrite, FileNameCarriesTheLocalDate) {
    // Without a time spec the QDateTime is in local time. One minute before midnight in a zone
    // behind UTC, such as UTC-5, the UTC date is already 8 March, but the name must keep the 7th.
    const QDateTime at(QDate(2025, 3, 7), QTime(23, 59, 0));
    EXPECT_EQ(contactsExportFileName(at), QStringLiteral("mura-cash-contacts-2025-03-07.json"));
}

TEST(ContactsFileRead, RefusesWithTheProblemOfTheFirstFailedCheck) {
    const Json good = Json{{"name", "Ann"}};
    // A case without a problem is one that must read.
    struct Case {
        const char* what;
        QByteArray bytes;
        std::optional<P> problem;
    };
    // The format key decides how a bad version is judged. With the known format, 2 is newer and
    // 1.5 is damaged; without a format, a missing or text version means the file is not a contacts
    // file, while the integer 1 makes it a book file that reads. One bad row refuses the whole
    // file. The NUL is added as QByteArray(1, '\0') because a QByteArray made from a plain literal
    // ends at its first NUL.
    const std::vector<Case> cases{
        {"not JSON", "{\"format\":", P::notFile},
        {"bytes that are not UTF-8", QByteArray("{\"contacts\":[{\"name\":\"A\xff\"}],\"version\":1}"), P::notFile},
        {"top level not an object", fileOf(Json::array({good})), P::notFile},
        {"another format", fileOf(Json{{"format", "other"}, {"version", 1}, {"contacts", {good}}}), P::notFile},
        {"book without version", fileOf(Json{{"contacts", {good}}}), P::notFile},
        {"book with text version", fileOf(Json{{"version", "1"}, {"contacts", {good}}}), P::notFile},
        {"book file", fileOf(Json{{"version", 1}, {"contacts", {{{"id", "x"}, {"name", "Ann"}}}}}), std::nullopt},
        {"newer version", fileOf(Json{{"format", "mura-cash-contacts"}, {"version", 2}, {"contacts", {good}}}),
         P::newer},
        {"version not an integer", fileOf(Json{{"format", "mura-cash-contacts"}, {"version", 1.5}}), P::damaged},
        {"contacts not an array", fileOf(Json{{"format", "mura-cash-contacts"}, {"version", 1}, {"contacts", 3}}),
         P::damaged},
        {"no contacts", fileOf(exportDoc(Json::array())), P::empty},
        {"an element not an object", fileOf(exportDoc({good, 7})), P::damaged},
        {"a name not a text", fileOf(exportDoc({good, {{"name", 7}}})), P::damaged},
        {"one blank name among good ones", fileOf(exportDoc({good, {{"name", " \t"}}, good})), P::damaged},
        // The JSON reader stops at a NUL: what follows one is never read.
        {"a NUL after the document", fileOf(exportDoc({good})) + QByteArray(1, '\0'), P::damaged},
        {"a second document after a NUL",
         fileOf(exportDoc({good})) + QByteArray(1, '\0') + fileOf(exportDoc({{{"name", "Eve"}}})), P::damaged},
        {"a NUL in the blanks",
         QByteArray(R"({"format":"mura-cash-contacts", )") + QByteArray(1, '\0') +
             R"("version":1,"contacts":[{"name":"Ann"}]})",
         P::damaged},
    };
    for (const Case& c : cases) {
        const auto read = readContactsFile(c.bytes);
        if (c.problem) {
            // This has to be an ASSERT: calling error() on a result that holds a value is
            // undefined.
            ASSERT_FALSE(read.has_value()) << c.what;
            EXPECT_EQ(read.error().problem, *c.problem) << c.what;
        } else {
            EXPECT_TRUE(read.has_value()) << c.what;
        }
    }
}

TEST(ContactsFileRead, IsBoundedInSizeBeforeParsing) {
    QByteArray bytes = fileOf(exportDoc({{{"name", "Ann"}}}));
    // Blanks after the document are valid JSON, so they bring the file to exactly the limit
    // without changing its content. The limit itself still reads; one more blank is refused, and
    // as notFile rather than damaged.
    bytes.append(QByteArray(kContactsFileMaxBytes - bytes.size(), ' '));
    EXPECT_TRUE(readContactsFile(bytes).has_value());
    bytes.append(' ');
    const auto refused = readContactsFile(bytes);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().problem, P::notFile);
    EXPECT_EQ(refused.error().text(), QStringLiteral("That file is not a contacts file."));
}

// A file of `rows` contacts of one letter each, written as an export writes them.
QByteArray rowsFile(qint64 rows) {
    QByteArray bytes = R"({"format": "mura-cash-contacts", "version": 1, "contacts": [)";
    bytes.reserve(bytes.size() + rows * 16);
    for (qint64 i = 0; i < rows; ++i) bytes.append(i == 0 ? "\n  {\"name\": \"a\"}" : ",\n  {\"name\": \"a\"}");
    return bytes + "\n]}";
}

TEST(ContactsFileRead, IsBoundedInContactsByWhatABookCanHold) {
    // No book within its size holds more contacts: such a file is refused
    // before a tree of it is built, far below the size bound.
    const QByteArray most = rowsFile(kContactBookMaxContacts);
    // Keeps the two bounds apart: if this file already reached the size limit, the refusal below
    // could come from its bytes and would say nothing about the number of contacts.
    ASSERT_LT(most.size(), kContactsFileMaxBytes);
    const auto read = readContactsFile(most);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(qint64(read->rows.size()), kContactBookMaxContacts);
    const auto refused = readContactsFile(rowsFile(kContactBookMaxContacts + 1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().problem, P::notFile);
    // Commas and brackets inside texts are no entries.
    Json tricky = exportDoc({{{"name", std::string(200, ',')}, {"note", "[{,},]"}}});
    EXPECT_TRUE(readContactsFile(fileOf(tricky)).has_value());
}

// An export whose one contact carries a member nested `levels` deep (in
// arrays); the file itself opens three levels around it.
QByteArray withNesting(std::size_t levels, const char* open = "[", const char* close = "]") {
    QByteArray inner;
    for (std::size_t i = 0; i < levels; ++i) inner.append(open);
    for (std::size_t i = 0; i < levels; ++i) inner.append(close);
    return R"({"format":"mura-cash-contacts","version":1,"contacts":[{"name":"Ann","x":)" + inner + "}]}";
}

TEST(ContactsFileRead, RefusesFilesNestedDeeperThanTheLimitAsDamaged) {
    constexpr std::size_t limit = korvo::app::text::kJsonNestingLimit;
    // The member sits at the top level next to a good contact, and its objects are never closed.
    QByteArray deepObject = "{\"format\":\"mura-cash-contacts\",\"version\":1,\"contacts\":[{\"name\":\"Ann\"}],\"x\":";
    for (int i = 0; i < 50'000; ++i) deepObject.append("{\"a\":");
    struct Case {
        const char* what;
        QByteArray bytes;
        bool reads;
    };
    // The nesting is judged before anything else about the content: a short unfinished text or a
    // small top-level array is notFile elsewhere, yet the deep ones here must be damaged. The
    // limit is inclusive: limit - 3 plus the three outer levels is exactly the limit and reads,
    // limit - 2 is one too many.
    const std::vector<Case> cases{
        {"a 50,000-deep array alone", QByteArray(50'000, '[') + QByteArray(50'000, ']'), false},
        {"a 50,000-deep array never closed", QByteArray(50'000, '['), false},
        {"an object 50,000 deep inside an export", deepObject, false},
        {"a member that reaches the limit", withNesting(limit - 3), true},
        {"a member one past it", withNesting(limit - 2), false},
        {"objects one past it", withNesting(limit - 2, "{\"a\":", "}"), false},
        // Brackets inside texts and an escaped quote before them open nothing.
        {"brackets in a note",
         R"({"format":"mura-cash-contacts","version":1,"contacts":[{"name":"A\"[{","note":")" + QByteArray(5'000, '[') +
             R"("}]})",
         true},
    };
    for (const Case& c : cases) {
        const auto read = readContactsFile(c.bytes);
        if (c.reads) {
            EXPECT_TRUE(read.has_value()) << c.what;
            continue;
        }
        ASSERT_FALSE(read.has_value()) << c.what;
        EXPECT_EQ(read.error().problem, P::damaged) << c.what;
        EXPECT_EQ(read.error().text(), QStringLiteral("The file could not be read. It may be damaged.")) << c.what;
    }
}

TEST(ContactsFileRead, KeepsTrimmedFieldsWithinTheirLimitsAndMarksNameOnlyRows) {
    const std::string longName(300, 'n');
    // A version without a format makes this a book file. Lengths sit on both sides of the limits:
    // http has 513 characters, and the notes have 8001 and 8000.
    const Json doc{{"version", 1},
                   {"contacts",
                    {{{"name", longName},
                      {"murabox", " main-a "},
                      {"http", std::string(513, 'h')},
                      {"note", std::string(8001, 'x')}},
                     {{"name", " Bee "}, {"tor", 5}, {"note", std::string(8000, 'y')}},
                     {{"name", "Cy"}, {"note", "  "}}}}};
    const auto read = readContactsFile(fileOf(doc));
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->network.has_value());  // a book file says nothing of its network
    ASSERT_EQ(read->rows.size(), 3u);
    // A name that is too long is cut, here from 300 to 256 characters, whereas an address or note
    // over its limit is dropped whole.
    EXPECT_EQ(read->rows[0].name, QString(256, QLatin1Char('n')));
    EXPECT_EQ(read->rows[0].murabox, QStringLiteral("main-a"));
    EXPECT_FALSE(read->rows[0].http.has_value());
    EXPECT_FALSE(read->rows[0].note.has_value());
    // The reader trims addresses but leaves the blanks around a name; they go later, when a
    // contact is added.
    EXPECT_EQ(read->rows[1].name, QStringLiteral(" Bee "));
    // A tor value that is not a text costs only that field, unlike a name that is not a text,
    // which refuses the file.
    EXPECT_FALSE(read->rows[1].tor.has_value());
    EXPECT_EQ(read->rows[1].note->size(), 8000);
    EXPECT_FALSE(read->rows[2].note.has_value());
    // "tor": 5 is a key all the same: only the third row is name-only.
    EXPECT_EQ(read->nameOnly, std::vector<std::size_t>{2});
}

TEST(ContactsFilePlan, CountsNewChangedAndSameRows) {
    const std::vector<ContactFields> book{
        contact("b1", "Bob", QStringLiteral("main-bob")),
        contact("c1", "Cy", QStringLiteral("main-cy"), {}, {}, QStringLiteral("kept")),
    };
    // Rows with an address are matched by address, ignoring case and outer blanks, and across
    // kinds: "MAIN-CY " under tor finds Cy by his relay address. Name-only rows are matched by
    // name, ignoring case. The ten rows split into 1 changed, 2 added, 4 same, 1 of the other
    // network, 1 left out and 1 skipped.
    const Json doc = exportDoc({
        {{"name", "Bob again"}, {"murabox", "main-bob"}, {"http", "https://bob.example"}},  // completes Bob
        {{"name", "Cy"}, {"murabox", "main-cy"}, {"note", "other"}},                        // nothing new
        {{"name", "Dee"}, {"murabox", "main-dee"}},                                         // new
        {{"name", "Old"}, {"murabox", "MAIN-BOB-old"}, {"tor", "nope"}},                    // left out
        {{"name", "Known"}, {"tor", "MAIN-CY "}},                                           // already saved
        {{"name", "Test"}, {"murabox", "test-x"}},                                          // other network
        {{"name", "Alice"}},
        {{"name", "alice"}},
        {{"name", "bob"}},
        {{"name", "\u202E\u200B "}},  // blank once cleaned: skipped
    });
    const auto p = plan(doc, book);
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->changed(), 1);
    // An update carries the id and name of the stored contact, not the file's "Bob again"; the
    // file supplies just the missing HTTP address.
    EXPECT_EQ(p->merge.updates[0].id, QStringLiteral("b1"));
    EXPECT_EQ(p->merge.updates[0].name, QStringLiteral("Bob"));
    EXPECT_EQ(p->merge.updates[0].http, QStringLiteral("https://bob.example"));
    ASSERT_EQ(p->added(), 2);
    EXPECT_EQ(p->merge.adds[0].name, QStringLiteral("Dee"));
    EXPECT_EQ(p->merge.adds[1].name, QStringLiteral("Alice"));
    // An addition has no id in the plan; it gets one when the import is applied.
    EXPECT_TRUE(p->merge.adds[1].id.isEmpty());
    EXPECT_EQ(p->same(), 4);  // Cy, Known, alice, bob
    // One less than same(): "alice" repeats the Alice that this very file adds, so she is a
    // duplicate but not yet in the book.
    EXPECT_EQ(p->alreadySaved, 3);
    // One row of the other chain is counted and passed over; the file is refused for it only when
    // no row is usable, as in the network test below.
    EXPECT_EQ(p->otherNetworkRows, 1);
    EXPECT_EQ(p->leftOut, 1);
    EXPECT_TRUE(p->hasChanges());
}

TEST(ContactsFilePlan, CleansDisplayTextsOfNewContacts) {
    const Json doc = exportDoc({
        {{"name", "Ev\u202Eil\u200B"}, {"murabox", "main-e"}, {"note", "pay\u2066 me\u2069\nsoon\u00AD"}},
        {{"name", "Na\u202Dme\nTwo"}, {"note", "n\u200Fote"}},
    });
    const auto p = plan(doc, {});
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->added(), 2);
    EXPECT_EQ(p->merge.adds[0].name, QStringLiteral("Evil"));
    EXPECT_EQ(p->merge.adds[0].note, QStringLiteral("pay me\nsoon"));
    EXPECT_EQ(p->merge.adds[1].name, QStringLiteral("Name Two"));
    EXPECT_EQ(p->merge.adds[1].note, QStringLiteral("note"));
}

TEST(ContactsFilePlan, RefusesFilesOfAnotherNetwork) {
    Json named = exportDoc({{{"name", "A"}, {"murabox", "main-a"}}});
    // The address still starts with "main-" and kChecks stays the same for both networks, so it is
    // this key alone that decides the first two cases.
    named["network"] = "testnet";
    // With neither format nor network there is nothing to compare, so the file is accepted on both
    // networks as long as its rows are usable.
    const Json bookFile{{"version", 1}, {"contacts", {{{"name", "A"}, {"murabox", "main-a"}}}}};
    // The file itself counts as mainnet and passes that comparison; it is refused because both of
    // its rows belong to the other chain.
    const Json onlyOther = exportDoc({{{"name", "A"}, {"murabox", "test-a"}}, {{"name", "B"}, {"murabox", "test-b"}}});
    struct Case {
        const char* what;
        Json doc;
        QString network;
        bool refused;
    };
    const std::vector<Case> cases{
        {"file of another network", named, QStringLiteral("mainnet"), true},
        {"file of the same network", named, QStringLiteral("testnet"), false},
        {"file without format or network, on mainnet", bookFile, QStringLiteral("mainnet"), false},
        {"file without format or network, on testnet", bookFile, QStringLiteral("testnet"), false},
        {"export without network on testnet", exportDoc({{{"name", "A"}}}), QStringLiteral("testnet"), true},
        {"only rows of the other chain", onlyOther, QStringLiteral("mainnet"), true},
    };
    for (const Case& c : cases) {
        const auto p = plan(c.doc, {}, c.network);
        EXPECT_EQ(!p.has_value(), c.refused) << c.what;
        if (!p) {
            EXPECT_EQ(p.error().problem, P::otherNetwork) << c.what;
        }
    }
}

TEST(ContactsFileImport, FillsOnlyWhatTheStoredContactLacksAndAddsTheNewOnes) {
    // Declared before the store, so it is destroyed after it and the directory outlives the open
    // book.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto opened = wait(ContactStore::open(dir.path()));
    ASSERT_TRUE(opened.has_value());
    ContactStore& store = **opened;
    // Saving with an empty id creates a contact, and the returned copy carries the id that the
    // later edit needs to reach the same entry.
    const auto bob = wait(store.save(contact({}, "Bob", QStringLiteral("main-bob"))));
    ASSERT_TRUE(bob.has_value());

    // Robert's relay address is Bob's, so the row becomes a change to Bob, offering an HTTP
    // address and a note that he lacks at this moment.
    const auto p =
        plan(exportDoc(
                 {{{"name", "Robert"}, {"murabox", "main-bob"}, {"http", "https://bob.example"}, {"note", "from file"}},
                  {{"name", "Dee"}, {"murabox", "main-dee"}}}),
             store.contacts());
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->changed(), 1);
    ASSERT_EQ(p->added(), 1);

    // Between the plan and its confirmation Bob gains a note and an HTTP
    // address of his own: the import must not replace them.
    ContactFields edited = *bob;
    edited.http = QStringLiteral("https://own.example");
    edited.note = QStringLiteral("mine");
    ASSERT_TRUE(wait(store.save(edited)).has_value());

    // The plan is out of date by now, so what to fill is decided against the book as it stands.
    // Both offered fields have been taken meanwhile, which leaves Bob untouched and uncounted: the
    // result is 1, for Dee.
    const auto done = wait(applyContactsImport(store, *p));
    ASSERT_TRUE(done.has_value()) << done.error().message.toStdString();
    EXPECT_EQ(*done, 1);
    ASSERT_EQ(store.contacts().size(), 2u);
    // Compares the whole contact, so a changed name or id would fail here as well as a replaced
    // address or note.
    EXPECT_EQ(store.contacts()[0], edited);
    EXPECT_EQ(store.contacts()[1].name, QStringLiteral("Dee"));
    EXPECT_EQ(store.contacts()[1].id.size(), 32);
}

TEST(ContactsFileImport, OneChangeIndexesTheBookAndCleansTheNewContacts) {
    using korvo::app::history::ContactRec;
    // The fields of a ContactRec run id, name, murabox, http, tor, note. Bob lacks an HTTP address
    // and a note; Dee has a note of her own.
    std::vector<ContactRec> book{{QStringLiteral("b1"), QStringLiteral("Bob"), QStringLiteral("main-bob"), {}, {}, {}},
                                 {QStringLiteral("d1"), QStringLiteral("Dee"), {}, {}, {}, QStringLiteral("own")}};
    // Fills find their contact by id. For b1 the name and relay address are already set and stay,
    // while the trimmed HTTP address and the note go in. An id that is no longer in the book is
    // passed over, not added again.
    const std::vector<ContactRec> fills{
        {QStringLiteral("b1"),
         QStringLiteral("Robert"),
         QStringLiteral("main-other"),
         QStringLiteral(" https://b "),
         {},
         QStringLiteral("from file")},
        {QStringLiteral("d1"), QStringLiteral("Dee"), {}, {}, {}, QStringLiteral("theirs")},  // brings nothing new
        {QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("main-gone"), {}, {}, {}},
    };
    // The name is cleaned to "Eve Smith" and the address trimmed on the way in. The second entry
    // is blank once trimmed and is skipped despite its address.
    const std::vector<ContactRec> adds{{{}, QStringLiteral(" Eve\nSmith "), QStringLiteral(" main-eve "), {}, {}, {}},
                                       {{}, QStringLiteral("   "), QStringLiteral("main-nobody"), {}, {}, {}}};
    int ids = 0;
    // Changes the book in place and asks the callback for the id of a new contact. The result
    // counts contacts really changed or added: Bob and Eve make 2, while Dee, the missing id and
    // the blank name add nothing.
    const int done = importIntoContacts(book, adds, fills, [&ids] { return QStringLiteral("new%1").arg(++ids); });
    EXPECT_EQ(done, 2);
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book[0], (ContactRec{QStringLiteral("b1"),
                                   QStringLiteral("Bob"),
                                   QStringLiteral("main-bob"),
                                   QStringLiteral("https://b"),
                                   {},
                                   QStringLiteral("from file")}));
    EXPECT_EQ(book[1].note, QStringLiteral("own"));
    EXPECT_EQ(
        book[2],
        (ContactRec{QStringLiteral("new1"), QStringLiteral("Eve Smith"), QStringLiteral("main-eve"), {}, {}, {}}));
}

TEST(ContactsFileImport, ProblemTexts) {
    const std::vector<std::pair<P, const char*>> texts{
        {P::notFile, "That file is not a contacts file."},
        {P::damaged, "The file could not be read. It may be damaged."},
        {P::newer, "This file was made by a newer Mura Razo. Update to import it."},
        {P::empty, "The file holds no contacts."},
        {P::otherNetwork, "These contacts are for another network. None can be used here."},
    };
    // Each problem maps to one exact sentence, so a change of wording has to be made in this table
    // too.
    for (const auto& [problem, text] : texts) EXPECT_EQ(ContactsFileError{problem}.text(), QString::fromUtf8(text));
}

}  // namespace
