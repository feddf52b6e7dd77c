// The reader of outside JSON: what it refuses and where it says it stopped
// (line, column, dotted path), its limits, and the cursor over what it took.
#include <gtest/gtest.h>

#include <string>

#include "korvo/crypto/json_reader.hpp"
#include "korvo/crypto/utf8.hpp"

using namespace korvo::crypto;
using json::Cursor;
using json::ErrorKind;

namespace {

constexpr json::Limits kRoomy{1 << 20, 16};

std::string outcome(std::string_view text, json::Limits limits = kRoomy) {
    auto r = json::validate(text, limits);
    return r ? "ok" : r.error().message();
}

// Walks the same value with two cursors, into every container, and
// requires them to agree at every step.
void walk_alike(Cursor a, Cursor b) {
    ASSERT_EQ(a.pos(), b.pos());
    ASSERT_EQ(a.end(), b.end());
    ASSERT_EQ(a.raw(), b.raw());
    const auto kind = a.kind();
    if (kind != Cursor::Kind::Object && kind != Cursor::Kind::Array) return;
    ASSERT_EQ(a.count(), b.count());
    const bool any = a.open();
    ASSERT_EQ(b.open(), any);
    if (!any) return;
    std::string ka, kb;
    bool more = true;
    while (more) {
        if (kind == Cursor::Kind::Object) {
            a.key(ka);
            b.key(kb);
            ASSERT_EQ(ka, kb);
        }
        walk_alike(a, b);
        a.skip();
        b.skip();
        ASSERT_EQ(a.pos(), b.pos());
        more = a.more();
        ASSERT_EQ(b.more(), more);
    }
    ASSERT_EQ(a.pos(), b.pos());
}

}  // namespace

// A cursor given the long values the validation noted passes them at once,
// and stands where walking them would have brought it, line and column too.
TEST(JsonReader, LongValuesArePassedWhereWalkingThemEnds) {
    std::string proofs;
    for (int i = 0; i < 40; ++i)
        proofs += (i ? ",\n  \"" : "\"") + std::string(200, static_cast<char>('a' + i % 6)) + "\"";
    const std::string text = "{\"id\":1,\n\"result\":{\"Ok\":{\"outputs\":[" + proofs +
                             "],\n\"short\":[1,{\"x\":\"y\"}]}},\"error\":null}\n";
    json::LongValues notes;
    ASSERT_TRUE(json::validate(text, kRoomy, &notes));
    // The list of strings and the three objects around it; the short list is left out.
    ASSERT_EQ(notes.entries.size(), 4u);
    for (std::size_t i = 1; i < notes.entries.size(); ++i) EXPECT_LT(notes.entries[i - 1].open, notes.entries[i].open);
    EXPECT_EQ(notes.entries.front().open, 0u);
    EXPECT_EQ(notes.entries.front().after, text.size() - 1);
    walk_alike(Cursor(text, &notes), Cursor(text));
    // A refused text leaves no notes behind, even from a text read before.
    EXPECT_FALSE(json::validate(text.substr(0, text.size() - 3), kRoomy, &notes));
    EXPECT_TRUE(notes.entries.empty());
}

TEST(JsonReader, RefusalsSayWhereReadingStopped) {
    struct Case {
        std::string text;
        std::string expect;
    };
    const Case cases[] = {
        {R"({"a":[1,2,{"b":"x"}],"c":null,"d":-0.5e+3,"e":true})", "ok"},
        {" \t\r\n[] \n", "ok"},
        {"", "unexpected end at line 1 column 0"},
        {"{", "unexpected end at line 1 column 1"},
        {"[1,]", "syntax error at line 1 column 4 in [1]"},
        {R"({"a":1,})", "syntax error at line 1 column 8"},
        {R"({"a" 1})", "syntax error at line 1 column 6 in a"},
        {R"({"a":{"b":[0,1,tru]}})", "syntax error at line 1 column 19 in a.b[2]"},
        {"{\"a\":\n  {\"b\": x}}", "syntax error at line 2 column 9 in a.b"},
        {R"({"a":01})", "syntax error at line 1 column 7 in a"},
        {R"({"a":1.})", "syntax error at line 1 column 8 in a"},
        {R"({"a":1e})", "syntax error at line 1 column 8 in a"},
        {"[\"\x01\"]", "syntax error at line 1 column 3 in [0]"},
        {"[\"a\nb\"]", "syntax error at line 2 column 0 in [0]"},
        {R"(["\q"])", "syntax error at line 1 column 4 in [0]"},
        {R"(["\udc00"])", "syntax error at line 1 column 8 in [0]"},
        {R"(["\ud800x"])", "syntax error at line 1 column 9 in [0]"},
        {"[\"\xc3(\"]", "syntax error at line 1 column 4 in [0]"},
        {"[\"\xe0\x80\x80\"]", "syntax error at line 1 column 5 in [0]"},
        {"[\"\xed\xa0\x80\"]", "syntax error at line 1 column 5 in [0]"},
        {"[\"\xc3", "unexpected end at line 1 column 3 in [0]"},
        {"\xff", "syntax error at line 1 column 1"},
        {"[1] x", "syntax error at line 1 column 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expect) << c.text;
}

// Long runs of plain text are read several bytes at a time: a byte that
// ends the run is found, and reported at its own column, wherever it stands
// in the run and whatever stands beside it.
TEST(JsonReader, ARunOfTextStopsAtEveryByteThatEndsIt) {
    struct Stop {
        char byte;
        std::size_t past;  // columns past the byte where reading stops
        const char* what;
    };
    const Stop stops[] = {
        {'\x01', 0, "a control character"},        {'\x1f', 0, "a control character"},
        {'\x7f', 0, "a plain character"},          {'"', 1, "a quote ending the string early"},
        {'\\', 1, "a backslash before a letter"},  {'\x80', 0, "a lone continuation byte"},
        {'\xff', 0, "a byte no UTF-8 text holds"},
    };
    for (const auto& stop : stops) {
        for (std::size_t at = 0; at < 20; ++at) {
            std::string text = "[\"" + std::string(24, 'a') + "\"]";
            text[2 + at] = stop.byte;
            const std::string expect =
                stop.byte == '\x7f' ? "ok"
                                    : "syntax error at line 1 column " + std::to_string(3 + at + stop.past) + " in [0]";
            EXPECT_EQ(outcome(text), expect) << stop.what << " at " << at;
        }
    }
}

TEST(JsonReader, SizeIsCheckedBeforeAnythingIsRead) {
    auto r = json::validate("[1, not json", {8, 4});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(r.error().message(), "text of 12 bytes is larger than 8 bytes");
    EXPECT_EQ(outcome("[1,2,3]", {7, 4}), "ok");
}

TEST(JsonReader, NestingStopsAtTheLimit) {
    const auto nest = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_EQ(outcome(nest(4), {64, 4}), "ok");
    auto deep = json::validate(nest(5), {64, 4});
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().kind, ErrorKind::TooDeep);
    EXPECT_EQ(deep.error().at, (json::Pos{1, 5}));
    EXPECT_EQ(deep.error().path, "[0][0][0][0]");
}

TEST(JsonReader, CursorWalksWhatWasValidated) {
    const std::string text =
        "{\"name\":\"caf\\u00e9 \\ud83d\\ude00\\n\",\n \"n\":[18446744073709551615,-5,1.5],\"t\":true,\"z\":null}";
    ASSERT_TRUE(json::validate(text, kRoomy));
    Cursor c(text);
    ASSERT_EQ(c.kind(), Cursor::Kind::Object);
    EXPECT_EQ(c.count(), 4u);
    std::string key, value;
    ASSERT_TRUE(c.open());
    c.key(key);
    EXPECT_EQ(key, "name");
    c.string(value);
    EXPECT_EQ(value, "caf\xc3\xa9 \xf0\x9f\x98\x80\n");
    ASSERT_TRUE(c.more());
    c.key(key);
    EXPECT_EQ(c.pos(), (json::Pos{2, 5}));
    EXPECT_EQ(c.raw(), "[18446744073709551615,-5,1.5]");
    EXPECT_EQ(c.count(), 3u);
    ASSERT_TRUE(c.open());
    bool integer = false;
    EXPECT_EQ(json::as_u64(c.number(integer)), 18446744073709551615u);
    EXPECT_TRUE(integer);
    ASSERT_TRUE(c.more());
    const auto minus = c.number(integer);
    EXPECT_EQ(json::as_i64(minus), -5);
    EXPECT_FALSE(json::as_u64(minus));
    ASSERT_TRUE(c.more());
    EXPECT_EQ(c.number(integer), "1.5");
    EXPECT_FALSE(integer);
    EXPECT_FALSE(c.more());
    ASSERT_TRUE(c.more());
    c.key(key);
    EXPECT_TRUE(c.boolean());
    ASSERT_TRUE(c.more());
    c.key(key);
    EXPECT_EQ(c.kind(), Cursor::Kind::Null);
    c.null();
    EXPECT_FALSE(c.more());
    EXPECT_EQ(json::as_u64("-0"), 0u);
    EXPECT_FALSE(json::as_u64("18446744073709551616"));
}

TEST(JsonReader, MembersOfAnObject) {
    const std::string text =
        R"({"a":"x\ty","n":{"b":[1]},"a":"last","u":18446744073709551615,"i":-7,"f":1.0,"e":1e2,"z":-0,"s":"5"})";
    ASSERT_TRUE(json::validate(text, kRoomy));
    Cursor c(text);
    auto m = json::Members::of(c, {"a", "n", "u", "i", "f", "e", "z", "s", "b", "missing"});
    ASSERT_TRUE(m);
    EXPECT_EQ(c.pos(), Cursor(text).end());  // the cursor stands after the object
    EXPECT_EQ(m->count("a"), 2u);
    EXPECT_TRUE(m->repeated());
    EXPECT_EQ(json::text_value(*m->find("a")), "last");  // as a tree keeps it
    EXPECT_FALSE(m->find("b"));                          // members of an inner object are not the outer one's
    EXPECT_FALSE(m->find("missing"));
    EXPECT_FALSE(m->find("x"));  // not asked for
    EXPECT_EQ(m->count("x"), 0u);
    auto inner = *m->find("n");
    auto n = json::Members::of(inner, {"b"});
    ASSERT_TRUE(n);
    EXPECT_FALSE(n->repeated());
    EXPECT_EQ(n->find("b")->raw(), "[1]");

    // Typed reads: each refuses what is not exactly its kind.
    EXPECT_EQ(json::unsigned_value(*m->find("u")), 18446744073709551615u);
    EXPECT_FALSE(json::signed_value(*m->find("u")));
    EXPECT_EQ(json::signed_value(*m->find("i")), -7);
    EXPECT_FALSE(json::unsigned_value(*m->find("i")));
    EXPECT_EQ(json::unsigned_value(*m->find("z")), 0u);
    for (const char* k : {"f", "e", "s", "n"}) {
        EXPECT_FALSE(json::unsigned_value(*m->find(k))) << k;
        EXPECT_FALSE(json::signed_value(*m->find(k))) << k;
    }
    EXPECT_FALSE(json::text_value(*m->find("u")));
    EXPECT_EQ(json::text_value(*m->find("s")), "5");

    // Escaped names are compared decoded.
    const std::string escaped = R"({"\u0074ype":"Ok"})";
    Cursor e(escaped);
    EXPECT_EQ(json::text_value(*json::Members::of(e, {"type"})->find("type")), "Ok");

    Cursor list("[{}]");
    EXPECT_FALSE(json::Members::of(list, {"a"}));
    EXPECT_EQ(list.kind(), Cursor::Kind::Array);  // not moved
}

TEST(JsonReader, KeysUniqueAtEveryDepth) {
    const struct {
        const char* text;
        bool unique;
    } cases[] = {
        {R"({"a":1,"b":{"a":2},"c":[{"a":3},{"a":4}]})", true},  // the same name in different objects
        {R"([1,"a",null,[],{}])", true},
        {R"("a")", true},
        {R"({"a":1,"a":1})", false},
        {R"({"x":{"y":[0,{"b":1,"c":2,"b":3}]}})", false},  // deep inside a list
        {R"({"a":1,"a":2})", false},                        // the same name escaped
        {R"({"a":{"b":1},"b":2})", true},
    };
    for (const auto& t : cases) {
        ASSERT_TRUE(json::validate(t.text, kRoomy)) << t.text;
        Cursor c(t.text);
        EXPECT_EQ(json::keys_unique(c), t.unique) << t.text;
        if (t.unique) {
            EXPECT_EQ(c.pos(), Cursor(t.text).end()) << t.text;
        }
    }
}

TEST(Utf8, WellFormedTextOnly) {
    for (const char* good : {"", "plain", "caf\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"})
        EXPECT_TRUE(valid_utf8(good)) << good;
    for (const char* bad : {"\x80", "\xc0\xaf", "\xc3", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "\xf5\x80\x80\x80", "a\xc3(b"})
        EXPECT_FALSE(valid_utf8(bad)) << bad;
}
