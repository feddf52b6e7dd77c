// The sidecar's JSON form: defaults, key order, numbers at their limits,
// refusals by place, contacts' address slots and the record merge.
#include <gtest/gtest.h>

#include "history/meta.hpp"
#include "history/meta_journal.hpp"

// GoogleTest finds this by argument-dependent lookup, so it stands in the global namespace beside
// QString, ahead of the test namespace. With it, a failed comparison prints readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

using namespace korvo::app::history;

namespace {
// Json::parse throws on bad text, so callers pass well-formed JSON and leave refusals to the step
// that reads the tree.
Json parse(const char* text) { return Json::parse(text); }
// The result is dereferenced unchecked, so the tree must hold finite numbers; a test for the
// failing case calls encodeJson itself.
QString encoded(const Json& j) { return QString::fromStdString(*encodeJson(j)); }
// An accepted document gives an empty string. Since the expected messages in the table below are
// not empty, wrongly accepting a document fails the comparison there too.
QString refusal(const char* text) {
    auto m = metaFromJson(parse(text));
    return m ? QString() : m.error().message;
}
// The object is left open on purpose: a caller appends more fields, each starting with a comma,
// and then the closing brace. On its own this is not valid JSON.
const char* kRecord =
    R"({"kind":"Sent","status":"Confirmed","confirmed":true,"created_at_unix":5,"amount_credited":0,"amount_debited":7)";
// Closes the record, the array and the document. With ,"fee":1.5 as the extra text, the record
// ends in "amount_debited":7,"fee":1.5}]}.
QString recordWith(const char* extra) { return QString("{\"records\":[") + kRecord + extra + "}]}"; }
}  // namespace

TEST(MetaFormat, EmptyDocument) {
    auto m = metaFromJson(parse("{}"));
    EXPECT_TRUE(m.has_value());
    // Version falls back to 1 when the key is absent. The seven keys below are written even when
    // empty, while sections such as favourites and paid_invoices are left out, so the text stays
    // this short.
    EXPECT_EQ(m->version, 1u);
    EXPECT_EQ(
        encoded(toJson(*m)),
        QString(
            R"({"version":1,"notes":{},"contacts":[],"annotations":{},"records":[],"block_times":{},"kernel_heights":{}})"));
}

TEST(MetaFormat, RefusesByPlace) {
    // Each text pairs with the exact message expected, which names the place at fault. 4294967296
    // is 2^32, one more than 32 unsigned bits hold. The whole real 1000.0 is refused for
    // created_at_unix, although fee accepts the same value in the next test; 1.5 is refused for
    // fee because of its fraction.
    const std::pair<QString, QString> cases[] = {
        {"[]", "archive is not an object"},              // not an object
        {R"({"version":4294967296})", "version"},        // version too big
        {R"({"block_times":{"-5":1}})", "block_times"},  // negative block time key
        {recordWith(R"(,"fee":1.5)"), "fee"},            // u64 fraction
        {recordWith(R"(,"fee":-1)"), "fee"},             // u64 negative
        {QString(
             R"({"records":[{"kind":"Sent","status":"Confirmed","confirmed":true,"created_at_unix":1000.0,"amount_credited":0,"amount_debited":7}]})"),
         "created_at_unix"},                                                        // int written as real
        {R"({"records":[{"status":"x"}]})", "kind"},                                // kind missing
        {R"({"records":[1]})", "record is not an object"},                          // record not object
        {R"({"issued_invoices":{"s":{"state":"lost"}}})", "issued invoice state"},  // issued state
        {R"({"paid_invoices":{"s":{}}})", "paid invoice status"},                   // paid status
        {R"({"manual":{"k":{"declined":{"label":1}}}})", "manual declined"},        // manual declined
        {R"({"contacts":[{"name":"n"}]})", "contact id"},                           // contact id
        {R"({"favourites":[1]})", "favourite"},                                     // favourite
        {R"({"ended_pairings":{"p":1}})", "ended pairing"},                         // ended pairing
        {recordWith(R"(,"slate_messages":[{"text":"t"}])"), "slate message role"},  // slate message role
        {recordWith(R"(,"output_commits":[1])"), "output commit"},                  // output commit
    };
    // The temporary byte array from toUtf8 lives until the end of the full expression, so the
    // pointer stays valid while refusal parses it. The text is streamed as well, to show which row
    // failed.
    for (const auto& [text, message] : cases)
        EXPECT_EQ(refusal(text.toUtf8().constData()), message) << text.toStdString();
}

TEST(MetaFormat, NumbersAtTheirLimits) {
    // 18446744073709551615 is 2^64 - 1. It must come back digit for digit, which a trip through a
    // double would not give.
    auto big = metaFromJson(Json::parse(recordWith(R"(,"fee":18446744073709551615)").toStdString()));
    EXPECT_TRUE(big.has_value());
    EXPECT_EQ(*big->records[0].fee, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(encoded(toJson(*big)).contains("\"fee\":18446744073709551615"));
    // One higher is 2^64, which no longer fits an unsigned 64-bit integer, so the parser holds it
    // as a double. Reading the fee then clamps it to the maximum instead of refusing it or
    // wrapping to 0.
    auto over = metaFromJson(Json::parse(recordWith(R"(,"fee":18446744073709551616)").toStdString()));
    EXPECT_EQ(*over->records[0].fee, std::numeric_limits<std::uint64_t>::max());
    // A real without a fraction is taken as the integer it equals, so 1000.0 gives a fee of 1000.
    auto real = metaFromJson(Json::parse(recordWith(R"(,"fee":1000.0)").toStdString()));
    EXPECT_EQ(*real->records[0].fee, 1000u);
    // Inputs default to 0 and are written back.
    EXPECT_TRUE(encoded(toJson(*real)).contains("\"num_inputs\":0"));
    // A higher version that fits is kept as read, neither refused nor set back to 1.
    auto v2 = metaFromJson(parse(R"({"version":2})"));
    EXPECT_EQ(v2->version, 2u);
}

TEST(MetaFormat, BlockTimesByHeight) {
    // The keys are out of order on purpose. They must be written by numeric height, 9 before 10
    // before 12, where plain string order would put "9" last.
    auto m = metaFromJson(parse(R"({"block_times":{"10":100,"9":90,"12":0}})"));
    EXPECT_TRUE(m.has_value());
    EXPECT_TRUE(encoded(toJson(*m)).contains(R"("block_times":{"9":90,"10":100,"12":0})"));
    EXPECT_EQ(m->blockTime(9), std::optional<std::int64_t>(90));
    // A stored time of 0 counts as unknown when looked up, just like the absent height 11, yet the
    // entry itself is still written back.
    EXPECT_EQ(m->blockTime(12), std::nullopt);
    EXPECT_EQ(m->blockTime(11), std::nullopt);
}

TEST(MetaFormat, ContactAddressSlots) {
    // An onion host name of this form has 56 characters before the suffix, so the test address has
    // the shape by which the reader can tell its slot.
    const QString onion = QString("a").repeated(56) + ".onion";
    // The address is set in the tor slot alone. It is written under the plain "address" key with
    // no key of its own, so reading must choose the slot from the text.
    ContactRec lone{"1", "N", std::nullopt, std::nullopt, onion, std::nullopt};
    const Json j = toJson(lone);
    EXPECT_EQ(encoded(j), "{\"id\":\"1\",\"name\":\"N\",\"address\":\"" + onion + "\"}");
    EXPECT_EQ(contactFromJson(j)->tor, std::optional<QString>(onion));
    // With two slots filled, "address" repeats the murabox value and both slots also get their own
    // keys. Reading must fold the repeated address back into one slot for the records to compare
    // equal.
    ContactRec two{"2", "M", QString("es1abc@relay.example"), QString("http://h.example"), std::nullopt, std::nullopt};
    EXPECT_EQ(
        encoded(toJson(two)),
        QString(
            R"({"id":"2","name":"M","address":"es1abc@relay.example","murabox":"es1abc@relay.example","http":"http://h.example"})"));
    EXPECT_EQ(*contactFromJson(toJson(two)), two);
    // An HTTP address written without a scheme comes back as a relay address.
    auto bare = contactFromJson(parse(R"({"id":"3","name":"x","address":"h.example:3415"})"));
    EXPECT_EQ(bare->murabox, std::optional<QString>("h.example:3415"));
}

TEST(MetaFormat, RoundTrip) {
    // The keys stand in the order the writer uses, so comparing the whole text checks order as
    // well as values. It also fills the optional sections that an empty document leaves out.
    const char* text =
        R"({"version":1,"notes":{"a":"n"},"contacts":[],"annotations":{"s":{"finalized":true,"kernel_excess":"08"}},"records":[{"slate_id":"s","kind":"Sent","status":"Confirmed","confirmed":true,"created_at_unix":5,"amount_credited":0,"amount_debited":7,"num_inputs":1,"num_outputs":2,"output_commits":["c1"],"messages":{"x":[1,2.5]},"user_fields":["label"],"slate_messages":[{"role":"sender","text":"hi"}]}],"block_times":{},"kernel_heights":{"08":3},"cache_node":"n","paid_invoices":{"p":{"status":"posted"}},"issued_invoices":{"i":{"state":"paid"}},"manual":{"k":{"label":"L","declined":{"label":"h"}}},"favourites":["f"],"seeded_contacts":["tessel"],"ended_pairings":{"p1":"c1"}})";
    auto m = metaFromJson(parse(text));
    ASSERT_TRUE(m.has_value()) << (m ? std::string() : m.error().message.toStdString());
    EXPECT_EQ(encoded(toJson(*m)), QString(text));
    EXPECT_TRUE(copyOf(*m) == *m);
}

TEST(MetaFormat, MergeFrom) {
    // Supplies the brace kRecord lacks. The std::string conversion is needed because two char
    // pointers cannot be added.
    auto rec = [](const char* extra) { return *recordFromJson(Json::parse(std::string(kRecord) + extra + "}")); };
    Record a = rec(R"(,"exported_at_unix":10)");
    Record later = rec(R"(,"exported_at_unix":20)");
    // A false result does not mean the record is untouched: exportedAtUnix still moves from 10 to
    // 20, as the next line checks.
    EXPECT_TRUE(!a.mergeFrom(later));  // only a later export time: no change
    EXPECT_EQ(a.exportedAtUnix, std::optional<std::int64_t>(20));
    // This record has no export time, fee or output commits, but it is confirmed. The other has a
    // later export time, yet its pending status and debit of 9 must not replace Confirmed and 7;
    // it only fills the gaps, giving fee 3 and commit x.
    Record settled = rec("");
    Record pendingNewer = *recordFromJson(Json::parse(
        R"({"kind":"Sent","status":"AwaitingConfirmation","confirmed":false,"created_at_unix":5,"amount_credited":0,"amount_debited":9,"exported_at_unix":99,"fee":3,"output_commits":["x"]})"));
    EXPECT_TRUE(settled.mergeFrom(pendingNewer));
    EXPECT_EQ(settled.status, QString("Confirmed"));
    EXPECT_EQ(settled.amountDebited, 7u);
    EXPECT_EQ(settled.fee, std::optional<std::uint64_t>(3));
    EXPECT_EQ(settled.outputCommits, std::vector<QString>{"x"});
    // The two still differ in status and debited amount, 7 against 9, so neither may decide
    // whether they are the same transaction.
    EXPECT_TRUE(settled.sameTx(pendingNewer));
    // The list names label and method, and transport is cleared along with label. The note is not
    // listed, so it survives; the list itself and the edit time go too.
    Record withUser =
        rec(R"(,"label":"L","transport":"http","user_fields":["label","method"],"user_edited_at_unix":4,"note":"n")");
    const Record bare = withUser.withoutUserFields();
    EXPECT_TRUE(!bare.label && !bare.transport && bare.userFields.empty() && !bare.userEditedAtUnix);
    EXPECT_EQ(bare.note, std::optional<QString>("n"));
}

TEST(MetaFormat, NonFiniteNumbersHaveNoJsonForm) {
    Json j = Json::object();
    // JSON has no infinity, and the library's own dump would write null in its place. encodeJson
    // must report failure so that the value is not lost silently.
    j["x"] = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(!encodeJson(j).has_value());
}

namespace {

/// A document with something of every kind, and text that needs escaping.
Meta everyKind() {
    Meta m;
    m.notes["plain"] = "rent";
    m.notes[QString("k\"ey\\") + QChar(0x01)] =
        QString("tab\tline\nquote\" back\\ del") + QChar(0x7f) + " bell" + QChar(0x07) + " \b\f\r";
    // These characters take two, four and three bytes in UTF-8. The four-byte one is a surrogate
    // pair inside QString, so the text writer must join both halves.
    m.notes["unicode"] = QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac");
    m.notes["mixed"] = QString::fromUtf8("a\xc3\xa9\"b");
    m.notes["empty"] = QString();
    m.manual["k"] = ManualRec{QString("L"), std::nullopt, QString("http"), std::int64_t{-4}, {{"label", "h"}}};
    m.contacts.push_back(ContactRec{"1", "N", QString("es1abc@relay.example"), QString("http://h.example"),
                                    std::nullopt, QString("note")});
    m.contacts.push_back(ContactRec{"2", "M", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    Annotation a;
    a.finalized = true;
    a.postRefused = true;
    // The extremes of both 64-bit types show up a writer that goes through a double or the wrong
    // signedness.
    a.finalizedHeight = std::numeric_limits<std::uint64_t>::max();
    a.finalizedAtUnix = std::numeric_limits<std::int64_t>::min();
    m.annotations["s"] = a;
    Record r;
    r.slateId = "s";
    r.kind = "Sent";
    r.status = "Confirmed";
    r.confirmed = true;
    r.createdAtUnix = -5;
    r.amountDebited = std::numeric_limits<std::uint64_t>::max();
    // This is 2^63, one past the largest signed 64-bit value; treated as signed it would turn
    // negative.
    r.fee = 9'223'372'036'854'775'808u;
    r.numInputs = std::numeric_limits<std::uint32_t>::max();
    r.outputCommits = {"c1", "c2"};
    // Free-form JSON kept as a tree. Key z stands before a, so sorting would show, and -0.0 and
    // 1e300 test that reals are printed as the library prints them.
    r.messages = Json::parse(R"({"z":[1,2.5,-0.0,1e300,null,true],"a":{"y":"\u0001","b":{}}})");
    r.paymentProof = Json::parse(R"([{"sig":"ab"},[],"x"])");
    r.userFields = {"label"};
    r.slateMessages = {SlateMessageRec{"sender", "hi"}};
    m.records.push_back(r);
    // A record with its fields left at their defaults, so both writers must agree on which of them
    // to leave out.
    m.records.push_back(Record{});
    m.blockTimes["10"] = 100;
    m.blockTimes["9"] = -1;
    m.kernelHeights["08"] = std::numeric_limits<std::uint64_t>::max();
    m.blockTimeMisses["0x10"] = 3;
    m.cacheNode = "node";
    m.paidInvoices["p"] = PaidInvoiceRec{"posted", QString("08")};
    m.issuedInvoices["i"] = IssuedInvoiceRec{"paid"};
    m.favourites = {"f", "g"};
    m.seededContacts = {"tessel"};
    m.endedPairings = {{"p1", "c1"}, {"p2", "c7"}};
    return m;
}

}  // namespace

// The sidecar is written straight into text: that text must be byte for
// byte the library's dump of the tree (which older versions wrote and read),
// and read back as the same document.
TEST(MetaText, WrittenTextIsTheTreesDump) {
    const Meta m = everyKind();
    const auto text = encodeMeta(m);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, *encodeJson(toJson(m)));
    const Json read = Json::parse(*text);
    // Parsing and dumping again must change nothing, which also shows that no key was written
    // twice.
    EXPECT_EQ(read.dump(), *text);
    auto back = metaFromJson(read);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(*back == m);
    EXPECT_EQ(*encodeMeta(Meta{}), *encodeJson(toJson(Meta{})));
    // An unpaired surrogate is written as the toolkit converts it, in a key
    // as in a value.
    Meta odd;
    odd.notes[QString(QChar(0xd800)) + "k"] = QString("v") + QChar(0xdc00);
    EXPECT_EQ(*encodeMeta(odd), *encodeJson(toJson(odd)));
    Meta infinite;
    infinite.records.push_back(Record{});
    // The bad number sits inside a record's free-form tree, so the error has to travel up through
    // the writer to the caller.
    infinite.records[0].messages = Json(std::numeric_limits<double>::infinity());
    EXPECT_EQ(encodeMeta(infinite).error(), QString("a number without a JSON form"));
}

// Read text keeps key order and reads as the library's own reader does,
// repeated keys included, in small objects and in large (indexed) ones;
// bad text fails at the byte the library names.
TEST(MetaText, ReadsAsTheLibraryDoes) {
    std::string large = "{";
    // Keys run from k39 down to k0 with values 0 to 39, so neither sorting nor lookup order can
    // pass for the given order. The tail then repeats k3, first given as 36, and k39, and nests a
    // small object with its own repeated key.
    for (int i = 0; i < 40; ++i) large += "\"k" + std::to_string(39 - i) + "\":" + std::to_string(i) + ",";
    large += R"("k3":"again","k39":{"n":[1,{"k0":1,"k0":2}]},"last":null})";
    // Thousands of keys, every seventh given again later, some three times.
    std::string many = "{";
    for (int i = 0; i < 3'000; ++i) many += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    for (int i = 0; i < 3'000; i += 7) many += "\"m" + std::to_string(i) + "\":{\"again\":" + std::to_string(i) + "},";
    // Multiples of 49 are also multiples of 7, so these keys appear for the third time: m49 is
    // first 49, then an object, then "thrice".
    for (int i = 0; i < 3'000; i += 49) many += "\"m" + std::to_string(i) + "\":\"thrice\",";
    many += "\"end\":true}";
    const std::string valid[] = {
        R"({"b":1,"a":2,"b":3})",
        large,
        many,
        R"([{"z":1,"y":[{"x":{}}]},[],"s\u00e9\ud83d\ude00\n"])",
        R"({"n":[-0,1e5,18446744073709551615,-9223372036854775808,0.5,true,false,null]})",
        "  \"just text\" ",
        "12",
    };
    for (const std::string& text : valid) {
        auto mine = parseJson(text);
        ASSERT_TRUE(mine.has_value()) << text;
        // Comparing dumps checks key order as well as values. For the first text, b keeps its
        // first place but takes its last value: {"b":3,"a":2}.
        EXPECT_EQ(mine->dump(), Json::parse(text).dump()) << text;
    }
    const std::string invalid[] = {"{", "", "[1,]", R"({"a":1} x)", "{\"a\":\"\xff\"}", R"({"a":nul})"};
    for (const std::string& text : invalid) {
        QString expected;
        try {
            [[maybe_unused]] const Json read = Json::parse(text);
        } catch (const nlohmann::json::parse_error& e) {
            // The library counts bytes from 1 and uses 0 for no position, while parseJson counts
            // from 0, hence the subtraction and the message without a place.
            expected = e.byte > 0 ? "not JSON at byte " + QString::number(e.byte - 1) : QString("not JSON");
        }
        auto mine = parseJson(text);
        ASSERT_TRUE(!mine.has_value()) << text;
        EXPECT_EQ(mine.error(), expected) << text;
    }
    // A number past what a double holds is refused like any bad text, at its
    // last byte.
    EXPECT_EQ(parseJson(R"({"version":1e999})").error(), QString("not JSON at byte 15"));
    // The library's reader ends the text at a NUL; this one refuses it wherever it stands.
    using namespace std::string_literals;
    // The s suffix keeps the length of each literal; built from a plain char pointer, the strings
    // would end at the NUL. It stands at byte 7 in the first two and at byte 9 in the third, after
    // two spaces.
    for (const std::string& text : {"{\"a\":1}\0"s, "{\"a\":1}\0{\"b\":2}"s, "{\"a\":1}  \0 "s}) {
        const auto mine = parseJson(text);
        ASSERT_FALSE(mine.has_value()) << text;
        EXPECT_EQ(mine.error(), QString("a NUL byte at byte %1").arg(text.find('\0'))) << text;
    }
}

// The journal's lines are read one by one, each refused past the nesting
// limit before a tree is built: the first line leaves the journal unread, a
// later one ends what counts.
TEST(MetaJournal, LinesNestedPastTheLimitAreRefused) {
    const QString digest = documentDigest("{}", true);
    const std::string header = journalHeader(digest);
    // Fifty thousand levels are enough to endanger the stack of a recursive reader, so the limit
    // has to act during the scan.
    const std::string deep = std::string(50'000, '[') + std::string(50'000, ']');
    MetaEdits one;
    one.notes["a"] = QString("one");
    const std::string good = *journalLine(one);
    struct Case {
        const char* what;
        std::string bytes;
        JournalRead::State state;
        std::size_t edits;
        const char* reason;
    };
    // In the second case two braces are already open when the brackets start at byte 16. Sixty-two
    // brackets reach level 64 at byte 77, so byte 78 is the first too deep. In the third, braces
    // start at byte 0 and the 65th is byte 64. The good line after a bad one is not counted.
    const std::vector<Case> cases{
        {"first line", R"({"journal":1,"document":)" + deep + "}\n" + good, JournalRead::State::foreign, 0,
         "its first line is unreadable"},
        {"a change", header + good + R"({"set":{"notes":)" + deep + "}}\n" + good, JournalRead::State::damagedTail, 1,
         "line 3 is unreadable (nested deeper than 64 levels at byte 78)"},
        {"a change never closed", header + std::string(50'000, '{') + "\n", JournalRead::State::damagedTail, 0,
         "line 2 is unreadable (nested deeper than 64 levels at byte 64)"},
    };
    for (const Case& c : cases) {
        const JournalRead read = readJournal(c.bytes, digest);
        EXPECT_EQ(read.state, c.state) << c.what;
        EXPECT_EQ(read.edits.size(), c.edits) << c.what;
        EXPECT_EQ(read.reason, QString(c.reason)) << c.what;
    }
}

// A line with a NUL in it (a write cut short and padded, or a line ending
// in one) is no good edit: what counts ends before it, as at any bad line.
TEST(MetaJournal, LinesHoldingANulEndWhatCounts) {
    const QString digest = documentDigest("{}", true);
    const std::string header = journalHeader(digest);
    MetaEdits one;
    one.notes["a"] = QString("one");
    const std::string good = *journalLine(one);
    // journalLine ends its text with a newline; removing it lets the cases put a NUL inside the
    // line, before a newline of their own.
    const std::string cut = good.substr(0, good.size() - 1);
    // Built by count, because a string made from the literal "\0" would be empty.
    const std::string nul(1, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        JournalRead::State state;
        std::size_t edits;
        std::size_t goodBytes;
        QString reason;
    };
    const QString line3 = QStringLiteral("line 3 is unreadable (a NUL byte at byte %1)");
    const std::vector<Case> cases{
        {"a line ending in a NUL", header + good + cut + nul + "\n" + good, JournalRead::State::damagedTail, 1,
         header.size() + good.size(), line3.arg(cut.size())},
        {"a line with a change after a NUL", header + good + cut + nul + cut + "\n", JournalRead::State::damagedTail, 1,
         header.size() + good.size(), line3.arg(cut.size())},
        {"a line of NULs", header + good + std::string(40, '\0') + "\n", JournalRead::State::damagedTail, 1,
         header.size() + good.size(), line3.arg(0)},
        {"a first line ending in a NUL", header.substr(0, header.size() - 1) + nul + "\n" + good,
         JournalRead::State::foreign, 0, 0, QStringLiteral("its first line is unreadable")},
    };
    for (const Case& c : cases) {
        const JournalRead read = readJournal(c.bytes, digest);
        EXPECT_EQ(read.state, c.state) << c.what;
        EXPECT_EQ(read.edits.size(), c.edits) << c.what;
        EXPECT_EQ(read.goodBytes, c.goodBytes) << c.what;
        EXPECT_EQ(read.reason, c.reason) << c.what;
    }
}
