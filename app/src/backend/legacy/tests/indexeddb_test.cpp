/*
 * Checks that records are read from an IndexedDB folder on disk and that single serialized values
 * are decoded or refused with an exact message. The folder tests run readIdbStores over fixtures
 * and look at three things together: whether the database was found, which stores came back, and
 * which problems were listed. The value tests skip the disk and feed hand-built bytes to
 * decodeIdbValue. Both sides turn decoded values into JSON through toJson, so that nested and even
 * self-referring values can be compared with plain text.
 */
#include "legacy/indexeddb.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace korvo::app::legacy {
namespace {

using testing::fixture;
using testing::fixtureJson;

// A decoded value as JSON; a list or map met again inside itself is
// "<cycle>".
nlohmann::json toJson(const IdbValue& v, std::vector<const void*>& open) {
    if (v.isNone()) return nullptr;
    if (const auto* b = v.boolean()) return *b;
    if (const auto* i = v.integer()) return *i;
    if (const auto* d = v.number()) return *d;
    if (const auto* t = v.text()) return *t;
    // Past the scalar checks the value is treated as a list or a map, and its address serves as
    // its identity. Comparing contents instead would not end on a value that contains itself.
    const void* self = v.list() ? static_cast<const void*>(v.list()) : static_cast<const void*>(v.map());
    if (std::find(open.begin(), open.end(), self) != open.end()) return "<cycle>";
    open.push_back(self);
    nlohmann::json out;
    if (const auto* l = v.list()) {
        out = nlohmann::json::array();
        for (const auto& item : l->items) out.push_back(toJson(item, open));
    } else {
        out = nlohmann::json::object();
        for (const auto& [k, item] : v.map()->entries) out[k] = toJson(item, open);
    }
    // Only containers on the current path stay in the list. Without this pop, an array referred to
    // twice side by side would be shown as a cycle the second time.
    open.pop_back();
    return out;
}

nlohmann::json toJson(const IdbValue& v) {
    std::vector<const void*> open;
    return toJson(v, open);
}

// "Missing" is asked for but must not appear in the result, while "Empty" must appear even if it
// holds no records.
const std::set<std::string> kWanted{"User", "Addressbook", "Empty", "Missing"};

TEST(IndexedDb, ReadsTheStoresTheWriterFilledInKeyOrder) {
    const auto want = fixtureJson("idb");
    const auto read = readIdbStores(fixture("idb"), kWanted);
    EXPECT_TRUE(read.found);
    EXPECT_EQ(read.problems, want["problems"].get<std::vector<std::string>>());
    std::set<std::string> names;
    for (const auto& [name, records] : read.stores) names.insert(name);
    // Only wanted stores the database has; the second origin's database of the
    // same name is not the one read.
    EXPECT_EQ(names, (std::set<std::string>{"User", "Addressbook", "Empty"}));
    for (const auto& [name, records] : read.stores) {
        SCOPED_TRACE(name);
        nlohmann::json got = nlohmann::json::array();
        for (const auto& r : records) got.push_back({{"key", toJson(r.key)}, {"value", toJson(r.value)}});
        EXPECT_EQ(got, want["stores"][name]) << got.dump(1);
    }
}

TEST(IndexedDb, ADatabaseNamedOtherwiseIsNotFound) {
    const auto read = readIdbStores(fixture("idb-other-name"), kWanted);
    // A database that is not there is reported through found alone, not as a problem.
    EXPECT_FALSE(read.found);
    EXPECT_TRUE(read.stores.empty());
    EXPECT_TRUE(read.problems.empty());
}

TEST(IndexedDb, UndecodableRecordsAreLeftOutAndCounted) {
    const auto read = readIdbStores(fixture("idb-bad-records"), {"User"});
    EXPECT_TRUE(read.found);
    // Seven records fail here: the first five are reported one by one and the other two are summed
    // up in a single line, which keeps a badly damaged store from flooding the list.
    std::vector<std::string> problems(
        5, "indexeddb: a record in User could not be decoded (an unsupported value tag 0x52)");
    problems.push_back("indexeddb: 2 more records could not be decoded");
    EXPECT_EQ(read.problems, problems);
    // Text keys in the order of their encoded bytes: the shorter first.
    std::vector<std::string> order;
    for (const auto& r : read.stores.at("User")) order.push_back(*r.key.text() + "=" + *r.value.text());
    EXPECT_EQ(order, (std::vector<std::string>{"a=one", "ab=three", "bb=two"}));
}

TEST(IndexedDb, ADamagedFolderKeepsItsLevelDbProblemsFirst) {
    // The test deletes a file, so it works on a copy and leaves the shared fixture intact for the
    // other tests.
    const auto folder = testing::copyOf("idb", "idb-no-current");
    std::filesystem::remove(folder / "CURRENT");
    const auto read = readIdbStores(folder, kWanted);
    EXPECT_TRUE(read.found);
    // Stops the test before problems[0] is read from a list that may be empty.
    ASSERT_GE(read.problems.size(), 2U);
    EXPECT_EQ(read.problems[0], "leveldb: no CURRENT file");
    EXPECT_EQ(read.stores.at("User").size(), 2U);
}

// Appending byte by byte keeps embedded zeros, at which a string built from a plain literal would
// end.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// The browser's header and the serializer's header before a value.
std::string wrapped(const std::string& value) { return bytes({0xFF, 0x14, 0xFF, 0x0F}) + value; }

// Each row sets either json or error and leaves the other null; a non-null error means that
// decoding must fail.
struct ValueCase {
    const char* what;
    std::string input;
    const char* json;  // the decoded value as JSON, or nullptr
    const char* error;
};

TEST(IndexedDb, SerializedValues) {
    std::string deep;
    // Each pair opens an array of length one and none is closed, so the depth limit has to trigger
    // before the input runs out.
    for (int i = 0; i < 40; ++i) deep += bytes({'A', 1});
    std::string wide = "o";
    // Every property has the same name, so the finished object would hold one entry. The limit
    // therefore has to count values as they are read: 60,000 names and 60,000 numbers.
    for (int i = 0; i < 60'000; ++i) wide += bytes({'"', 1, 'k', 'I', 2});
    wide += "{";
    // Integers are zigzag varints, so 6 reads as 3 and 3 as -2. Lengths are plain varints: 0x81
    // 0x80 0x40 is 1 + 64 * 16384 = 1,048,577. In the reference rows the outer container takes
    // number 0, so the string object inside the array is number 1. The closing count of a map
    // covers keys and values, hence 2 for one entry.
    const ValueCase cases[] = {
        {"an object holding an array that refers to the object",
         wrapped(bytes({'o', '"', 4, 's', 'e', 'l', 'f', 'A', 1, '^', 0, '$', 0, 1, '{', 1})),
         R"({"self":["<cycle>"]})", nullptr},
        {"a sparse array of length 3 with only property 1", wrapped(bytes({'a', 3, 'I', 2, '"', 1, 'v', '@', 1, 3})),
         R"([null,"v",null])", nullptr},
        {"a string object stands at its own place in the object table",
         wrapped(bytes({'A', 2, 's', '"', 2, 'h', 'i', '^', 1, '$', 0, 2})), R"(["hi","hi"])", nullptr},
        {"a map with a number key", wrapped(bytes({';', 'I', 6, '"', 1, 'x', ':', 2})), R"({"3":"x"})", nullptr},
        {"a set", wrapped(bytes({'\'', 'T', 'F', '0', ',', 3})), "[true,false,null]", nullptr},
        {"padding before a two-byte string", wrapped(bytes({0, 0, 'c', 4, 0x42, 0x01, 0x3A, 0x26})),
         "\"\xC5\x82\xE2\x98\xBA\"", nullptr},
        {"a UTF-8 string with a malformed byte", wrapped(bytes({'S', 3, 'a', 0xFF, 'b'})),
         "\"a\xEF\xBF\xBD"
         "b\"",
         nullptr},
        {"a negative integer and a big integer skipped", wrapped(bytes({'A', 2, 'I', 3, 'Z', 4, 1, 2, '$', 0, 2})),
         "[-2,null]", nullptr},
        {"a number property name", wrapped(bytes({'o', 'N', 0, 0, 0, 0, 0, 0, 0x08, 0x40, 'T', '{', 1})),
         R"({"3":true})", nullptr},
        {"a browser header with its trailer",
         bytes({0xFF, 0x15, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x0F, 'T'}), "true", nullptr},
        {"a regular expression", wrapped(bytes({'o', '"', 1, 'r', 'R', '"', 1, 'x', 0, '{', 1})), nullptr,
         "an unsupported value tag 0x52"},
        {"an object reference beyond the table", wrapped(bytes({'A', 1, '^', 5, '$', 0, 1})), nullptr,
         "a bad object reference"},
        {"a property name that is a map", wrapped(bytes({'o', 'o', '{', 0, 'T', '{', 1})), nullptr,
         "a bad property name"},
        {"an odd two-byte string", wrapped(bytes({'c', 3, 1, 2, 3})), nullptr, "a bad two-byte string"},
        {"a string beyond the limit", wrapped(bytes({'"', 0x81, 0x80, 0x40})), nullptr, "a string too long"},
        {"a string cut off", wrapped(bytes({'"', 5, 'a'})), nullptr, "cut off"},
        {"a value kept in a blob file", bytes({0xFF, 0x11, 0x01, 0}), nullptr,
         "the value is kept in a separate blob file"},
        {"a compressed value that is not Snappy", bytes({0xFF, 0x11, 0x02}), nullptr, "snappy: bad length"},
        {"arrays nested 40 deep", wrapped(deep), nullptr, "a value nested too deep"},
        {"an object of 120,000 values", wrapped(wide), nullptr, "a value too large"},
        {"a bad varint", wrapped(bytes({'I', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})),
         nullptr, "a bad varint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = decodeIdbValue(c.input);
        if (c.error) {
            // The message is built only when the assertion fails, which is when got does hold a
            // value to print.
            ASSERT_FALSE(got) << toJson(got->value).dump();
            EXPECT_EQ(got.error(), c.error);
        } else {
            ASSERT_TRUE(got) << got.error();
            // Comparing parsed JSON makes spacing and the order of keys irrelevant.
            EXPECT_EQ(toJson(got->value), nlohmann::json::parse(c.json));
        }
    }
}

TEST(IndexedDb, ASparseArrayCannotMakeMorePlacesThanTheValueLimit) {
    // Three nested sparse arrays of the largest length would make 300,000
    // places from a dozen bytes.
    const std::string input =
        wrapped(bytes({'a', 0x80, 0x80, 0x40, 'I', 0, 'a', 0x80, 0x80, 0x40, '@', 0, 0, '@', 1, 0}));
    // The refusal has to come from the lengths the input claims, since it carries far too few
    // bytes to reach the limit with real values.
    const auto got = decodeIdbValue(input);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "a value too large");
}

}  // namespace
}  // namespace korvo::app::legacy
