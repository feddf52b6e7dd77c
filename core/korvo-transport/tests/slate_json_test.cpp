// Reading hostile and malformed slate texts: one mutation at a time, each
// must give the exact error, dotted path and text.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "fixtures.hpp"
#include "korvo/transport/slate_json.hpp"

namespace korvo::transport {
namespace {

using ojson = nlohmann::ordered_json;
using CK = SlateCodecError::Kind;
using PK = FieldProblem::Kind;

// The golden slates are the valid starting texts. The tests below edit them by member name or by
// exact text, so a change to these files can break the edits.
std::string golden(const std::string& name) { return testing::read_data("golden/" + name); }

// One deliberate fault and the error it must give. A row fills either edit or raw. An empty
// expectation is not compared, so it does not mean that an empty value is expected; the kind is
// compared for each row.
struct Mutation {
    const char* name;
    std::function<void(ojson&)> edit;                  // on the parsed document, or
    // Needed for faults that a parsed document cannot hold or would alter when written out, such
    // as a duplicate key, text after the end or an integer past 64 bits.
    std::function<std::string(std::string)> raw = {};  // on the text
    CK kind;
    // The path joins member names with dots and has no list index: a bad commitment in the first
    // input is reported as tx.body.inputs.commit.
    std::string field = {};
    std::optional<PK> problem = {};
    std::string message = {};
    // The text of the inner error. The outer message of a model or validation error is general, so
    // this is what tells the rules apart.
    std::string cause = {};
};

// The digit is valid hex, so the length alone is wrong. 64 digits make 32 bytes, one short of a
// 33-byte commitment, and 1352 digits make 676 bytes, too many for a proof.
std::string repeat_hex(std::size_t digits) { return std::string(digits, 'a'); }

std::vector<Mutation> v2_mutations() {
    using namespace std::string_literals;
    // The replaced amount is 12 characters long, ten digits and two quotes. It is edited as text
    // because the JSON library would read 2^64 as a floating-point number and write it back in
    // another form. The nesting case opens 128 arrays inside the outer object, which makes 129
    // levels.
    return {
        {"missing member",
         [](ojson& j) { j.erase("amount"); },
         {},
         CK::Field,
         "amount",
         PK::Missing,
         "field amount is missing"},
        {"wrong type",
         [](ojson& j) { j["amount"] = true; },
         {},
         CK::Field,
         "amount",
         PK::WrongType,
         "field amount has the wrong type"},
        {"plus sign",
         [](ojson& j) { j["amount"] = "+12"; },
         {},
         CK::Field,
         "amount",
         PK::IntegerOutOfRange,
         "field amount is not an integer in range"},
        {"empty text",
         [](ojson& j) { j["amount"] = ""; },
         {},
         CK::Field,
         "amount",
         PK::IntegerOutOfRange,
         "field amount is not an integer in range"},
        {"negative number", [](ojson& j) { j["amount"] = -5; }, {}, CK::Field, "amount", PK::IntegerOutOfRange},
        {"fraction", [](ojson& j) { j["amount"] = 5.5; }, {}, CK::Field, "amount", PK::IntegerOutOfRange},
        {"two to the 64 as text",
         [](ojson& j) { j["amount"] = "18446744073709551616"; },
         {},
         CK::Field,
         "amount",
         PK::IntegerOutOfRange},
        {"two to the 64 as number",
         {},
         [](std::string t) { return t.replace(t.find("\"2500000000\""), 12, "18446744073709551616"); },
         CK::Field,
         "amount",
         PK::IntegerOutOfRange},
        {"version 70000",
         [](ojson& j) { j["version_info"]["version"] = 70000; },
         {},
         CK::Field,
         "version_info.version",
         PK::IntegerOutOfRange,
         "field version_info.version is not an integer in range"},
        {"version as text",
         [](ojson& j) { j["version_info"]["version"] = "2"; },
         {},
         CK::Field,
         "version_info.version",
         PK::WrongType},
        {"version 4",
         [](ojson& j) { j["version_info"]["version"] = 4; },
         {},
         CK::UnsupportedVersion,
         "",
         {},
         "codec legacy-v2 does not support version 4"},
        {"missing version_info",
         [](ojson& j) { j.erase("version_info"); },
         {},
         CK::Field,
         "version_info",
         PK::Missing,
         "field version_info is missing"},
        {"participant count as text",
         [](ojson& j) { j["num_participants"] = "2"; },
         {},
         CK::Field,
         "num_participants",
         PK::WrongType},
        {"over-long hex",
         [](ojson& j) { j["tx"]["body"]["inputs"][0]["commit"] = testing::commit_hex(10) + "00"; },
         {},
         CK::Field,
         "tx.body.inputs.commit",
         PK::Hex,
         "field tx.body.inputs.commit is not valid hex"},
        {"short hex",
         [](ojson& j) { j["tx"]["body"]["inputs"][0]["commit"] = repeat_hex(64); },
         {},
         CK::Field,
         "tx.body.inputs.commit",
         PK::Hex},
        {"commitment not on the curve",
         [](ojson& j) { j["tx"]["body"]["inputs"][0]["commit"] = "08" + std::string(64, '0'); },
         {},
         CK::Field,
         "tx.body.inputs.commit",
         PK::Crypto,
         "field tx.body.inputs.commit is not a valid curve value"},
        {"key not on the curve",
         [](ojson& j) { j["participant_data"][0]["public_nonce"] = "02" + std::string(64, '0'); },
         {},
         CK::Field,
         "participant_data.public_nonce",
         PK::Crypto},
        {"over-long proof",
         [](ojson& j) { j["tx"]["body"]["outputs"][0]["proof"] = repeat_hex(1352); },
         {},
         CK::Field,
         "tx.body.outputs.proof",
         PK::Hex},
        {"lower-case features",
         [](ojson& j) { j["tx"]["body"]["outputs"][0]["features"] = "plain"; },
         {},
         CK::Field,
         "tx.body.outputs.features",
         PK::UnsupportedValue,
         "field tx.body.outputs.features has an unsupported value"},
        {"slate id in braces",
         [](ojson& j) { j["id"] = "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"; },
         {},
         CK::Field,
         "id",
         PK::SlateId,
         "field id is not a valid slate id"},
        {"slate id without hyphens",
         [](ojson& j) { j["id"] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"; },
         {},
         CK::Field,
         "id",
         PK::SlateId},
        {"over-long message",
         [](ojson& j) { j["participant_data"][0]["message"] = std::string(257, 'm'); },
         {},
         CK::Model,
         "",
         {},
         "wire slate does not form a valid slate",
         "participant message of 257 bytes exceeds 256 bytes"},
        {"message as number",
         [](ojson& j) { j["participant_data"][0]["message"] = 7; },
         {},
         CK::Field,
         "participant_data.message",
         PK::WrongType},
        {"signature without message",
         [](ojson& j) { j["participant_data"][1]["message_sig"] = j["participant_data"][0]["message_sig"]; },
         {},
         CK::Field,
         "participant_data.message_sig",
         PK::Unexpected,
         "field participant_data.message_sig is not expected in this format"},
        {"message without signature",
         [](ojson& j) { j["participant_data"][0]["message_sig"] = nullptr; },
         {},
         CK::Field,
         "participant_data.message_sig",
         PK::Missing},
        {"message_sig key missing",
         [](ojson& j) { j["participant_data"][1].erase("message_sig"); },
         {},
         CK::Field,
         "participant_data.message_sig",
         PK::Missing},
        {"three participants",
         [](ojson& j) { j["participant_data"].push_back(j["participant_data"][1]); },
         {},
         CK::Validation,
         "",
         {},
         "wire slate is inconsistent",
         "slate carries 3 participants but declares 2"},
        {"three participants declared",
         [](ojson& j) {
             // The count is raised together with the list. With the list alone grown, the mismatch
             // between the two would be reported, as in the case before. The repeated id of the
             // copied entry does not show either, since the count is judged first.
             j["num_participants"] = 3;
             j["participant_data"].push_back(j["participant_data"][1]);
         },
         {},
         CK::Validation,
         "",
         {},
         "",
         "slate declares 3 participants, only two-party slates are supported"},
        {"duplicate participant id",
         [](ojson& j) { j["participant_data"][0]["id"] = "1"; },
         {},
         CK::Validation,
         "",
         {},
         "",
         "participant id 1 appears more than once"},
        {"participant id 2",
         [](ojson& j) { j["participant_data"][1]["id"] = "2"; },
         {},
         CK::Validation,
         "",
         {},
         "",
         "participant id 2 is not below the declared count 2"},
        {"two kernels",
         [](ojson& j) { j["tx"]["body"]["kernels"].push_back(j["tx"]["body"]["kernels"][0]); },
         {},
         CK::Validation,
         "",
         {},
         "",
         "slate has 2 kernels, expected exactly one"},
        {"no kernel",
         [](ojson& j) { j["tx"]["body"]["kernels"] = ojson::array(); },
         {},
         CK::Validation,
         "",
         {},
         "",
         "slate has 0 kernels, expected exactly one"},
        {"too many outputs",
         [](ojson& j) {
             // With one input, 1904 outputs and one kernel the weight is 1 + 1904 * 21 + 3 =
             // 39988, which is 12 over the limit. The copies also repeat one commitment, so the
             // expected text shows that the weight is judged before duplicates.
             auto& outs = j["tx"]["body"]["outputs"];
             const auto one = outs[0];
             while (outs.size() < 1904) outs.push_back(one);
         },
         {},
         CK::Model,
         "",
         {},
         "",
         "body weight 39988 exceeds the transaction limit 39976"},
        {"coinbase kernel",
         [](ojson& j) { j["tx"]["body"]["kernels"][0]["features"] = "Coinbase"; },
         {},
         CK::Validation,
         "",
         {},
         "",
         "kernel is a coinbase kernel"},
        {"kernel fee differs",
         [](ojson& j) { j["tx"]["body"]["kernels"][0]["fee"] = "900000"; },
         {},
         CK::Validation,
         "",
         {},
         "",
         "kernel fee differs from the slate fee"},
        {"height-locked kernel without lock",
         [](ojson& j) { j["tx"]["body"]["kernels"][0]["features"] = "HeightLocked"; },
         {},
         CK::Validation,
         "",
         {},
         "",
         "kernel lock height 0 differs from the slate lock height 0"},
        {"half a placeholder",
         [](ojson& j) { j["tx"]["body"]["kernels"][0]["excess_sig"] = testing::fixed_sig(5).hex(); },
         {},
         CK::Validation,
         "",
         {},
         "",
         "kernel excess and signature must be both placeholders or both set"},
        {"unsigned answer",
         [](ojson& j) { j["participant_data"][1]["part_sig"] = nullptr; },
         {},
         CK::Validation,
         "",
         {},
         "",
         "participant data does not match any slate stage"},
        {"fee below minimum",
         [](ojson& j) {
             // The fee stands in the slate and in its kernel. Both must change, or the difference
             // between them would be reported in place of the low fee. 799999 is one below the 8
             // units of 100000 that one input, two outputs and one kernel need.
             j["fee"] = "799999";
             j["tx"]["body"]["kernels"][0]["fee"] = "799999";
         },
         {},
         CK::Validation,
         "",
         {},
         "",
         "fee is below the minimum for the transaction weight"},
        {"duplicate output",
         [](ojson& j) { j["tx"]["body"]["outputs"][1]["commit"] = j["tx"]["body"]["outputs"][0]["commit"]; },
         {},
         CK::Model,
         "",
         {},
         "",
         "output commitment " + testing::commit_hex(11) + " appears more than once"},
        {"input spends output",
         [](ojson& j) { j["tx"]["body"]["outputs"][1]["commit"] = j["tx"]["body"]["inputs"][0]["commit"]; },
         {},
         CK::Model,
         "",
         {},
         "",
         "commitment " + testing::commit_hex(10) + " is both an input and an output"},
        {"coinbase output",
         [](ojson& j) { j["tx"]["body"]["outputs"][1]["features"] = "Coinbase"; },
         {},
         CK::Model,
         "",
         {},
         "",
         "a coinbase output cannot be part of a slate"},
        {"offset equal to the group order",
         [](ojson& j) { j["tx"]["offset"] = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"; },
         {},
         CK::Field,
         "tx.offset",
         PK::Crypto,
         "field tx.offset is not a valid curve value"},
        {"offset above the group order",
         [](ojson& j) { j["tx"]["offset"] = std::string(64, 'f'); },
         {},
         CK::Field,
         "tx.offset",
         PK::Crypto},
        {"fee of 2^64-1",
         [](ojson& j) {
             // The number fits 64 bits by itself, but amount and fee together must fit too, and
             // the amount of the golden slate is not zero.
             j["fee"] = "18446744073709551615";
             j["tx"]["body"]["kernels"][0]["fee"] = "18446744073709551615";
         },
         {},
         CK::Field,
         "fee",
         PK::IntegerOutOfRange,
         "field fee is not an integer in range"},
        {"amount and fee past 64 bits",
         [](ojson& j) {
             // The sum is 18446744073710000000, which is 448385 above the largest 64-bit value.
             // Each number alone is in range, and the error names the fee.
             j["amount"] = "18446744073709000000";
             j["fee"] = "1000000";
             j["tx"]["body"]["kernels"][0]["fee"] = "1000000";
         },
         {},
         CK::Field,
         "fee",
         PK::IntegerOutOfRange},
        {"version 3 member",
         [](ojson& j) { j["ttl_cutoff_height"] = nullptr; },
         {},
         CK::NotRecognised,
         "",
         {},
         "codec legacy-v2 does not recognise the wire slate"},
        {"payment proof object",
         [](ojson& j) { j["payment_proof"] = ojson::object(); },
         {},
         CK::Field,
         "payment_proof",
         PK::Unexpected,
         "field payment_proof is not expected in this format"},
        {"duplicate key",
         {},
         [](std::string t) { return t.replace(t.find("\"fee\":\"800000\","), 0, "\"fee\":\"800000\","); },
         CK::Syntax,
         "",
         {},
         "wire slate is not well formed for codec legacy-v2"},
        {"record of another kind", [](ojson& j) { j["tx"]["body"] = "body"; }, {}, CK::Syntax},
        {"list element not a record", [](ojson& j) { j["tx"]["body"]["inputs"][0] = nullptr; }, {}, CK::Syntax},
        {"array form too long",
         [](ojson& j) {
             // A kernel in array form has five values in a fixed order, so "extra" is one too
             // many. The two "00" values are too short for an excess and a signature, yet the
             // expected kind is a syntax error and not a field error.
             j["tx"]["body"]["kernels"][0] = ojson::array({"Plain", "800000", "0", "00", "00", "extra"});
         },
         {},
         CK::Syntax},
        {"text after the document", {}, [](std::string t) { return t + " {}"; }, CK::Syntax},
        {"nesting past the limit",
         {},
         [](std::string t) { return "{\"deep\":" + std::string(128, '[') + std::string(128, ']') + "," + t.substr(1); },
         CK::Syntax},
    };
}

// Turns the golden text into the faulty one. A text edit gets the input as it is; other edits go
// through parse and dump, which also removes the whitespace between tokens.
std::string mutate(const std::string& text, const Mutation& m) {
    if (m.raw) return m.raw(text);
    // The ordered document type keeps the members in the order they were read, so the edit is the
    // one difference in content. The default type would sort them by name.
    auto j = ojson::parse(text);
    m.edit(j);
    return j.dump();
}

// A failed ASSERT leaves this helper and not the loop that calls it, so one bad row does not hide
// the rows after it.
void expect_error(const Mutation& m, const std::expected<Slate, SlateCodecError>& r) {
    ASSERT_FALSE(r.has_value()) << m.name;
    const auto& e = r.error();
    EXPECT_EQ(e.kind, m.kind) << m.name << ": " << e.message();
    // The general kinds, such as a syntax error, name no field. Their rows leave this empty and
    // skip the comparison.
    if (!m.field.empty()) {
        EXPECT_EQ(e.field, m.field) << m.name;
    }
    if (m.problem) {
        EXPECT_EQ(e.problem.kind, *m.problem) << m.name;
    }
    if (!m.message.empty()) {
        EXPECT_EQ(e.message(), m.message) << m.name;
    }
    if (!m.cause.empty()) {
        // A missing cause is compared as empty text, so it fails with a readable difference.
        EXPECT_EQ(e.cause_message().value_or(""), m.cause) << m.name;
    }
}

// Each row runs against version 2 in full. Rows that expect a field error run again on the version
// 3 slate, where just the reported field is compared.
TEST(SlateJsonMutations, EachSingleMutationGivesItsExactError) {
    const auto base = golden("S2.v2.json");
    // If the untouched text did not decode, the rows below could fail for a reason of its own and
    // prove nothing.
    ASSERT_TRUE(slate_v2::decode(kDefaultFeeBase, SlatePayload::text(base)).has_value());
    for (const auto& m : v2_mutations()) {
        expect_error(m, slate_v2::decode(kDefaultFeeBase, SlatePayload::text(mutate(base, m))));
        // Version 3 reads the same members the same way (after its own shape rule).
        if (m.kind == CK::Field && std::string(m.field).rfind("payment_proof", 0) != 0) {
            auto v3 = ojson::parse(golden("S2.v3.json"));
            // Text edits look for patterns without spaces, such as "fee" directly followed by a
            // colon and its value. The dump gives the compact form they need.
            const auto text = mutate(v3.dump(), m);
            auto r = slate_v3::decode(kDefaultFeeBase, SlatePayload::text(text));
            ASSERT_FALSE(r.has_value()) << m.name;
            EXPECT_EQ(r.error().field, m.field) << m.name;
        }
    }
}

TEST(SlateJsonMutations, DuplicateKeyReportsItsPosition) {
    std::string t = golden("S1.v2.json");
    t.insert(t.find("\"fee\":"), "\"fee\":\"1\",\n");
    auto r = slate_v2::decode(kDefaultFeeBase, SlatePayload::text(t));
    ASSERT_FALSE(r.has_value());
    ASSERT_EQ(r.error().kind, CK::Syntax);
    ASSERT_TRUE(r.error().position.has_value());
    EXPECT_EQ(r.error().position->line, 2u);
}

// The counterpart of a mutation: the edited text is unusual but must be accepted, and check looks
// at what was read from it.
struct Lenient {
    const char* name;
    std::function<void(ojson&)> edit;
    std::function<void(const Slate&)> check;
};

// These forms are part of what the reader accepts, so making it stricter would refuse slates that
// it reads today. Writing does not have to give the same form back.
TEST(SlateJsonLenientReading, AcceptedVariantsReadAsIntended) {
    const std::vector<Lenient> cases = {
        {"amount with leading zeros", [](ojson& j) { j["amount"] = "0012"; },
         [](const Slate& s) { EXPECT_EQ(s.amount, 12u); }},
        {"amount as number", [](ojson& j) { j["amount"] = 77; }, [](const Slate& s) { EXPECT_EQ(s.amount, 77u); }},
        // The fee of the golden slate is 800,000: amount and fee together fill 64 bits.
        {"largest amount beside the fee", [](ojson& j) { j["amount"] = "18446744073708751615"; },
         [](const Slate& s) { EXPECT_EQ(s.amount, UINT64_MAX - 800'000); }},
        {"upper-case slate id", [](ojson& j) { j["id"] = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"; },
         [](const Slate& s) { EXPECT_EQ(s.id[0], 0x0f); }},
        {"undeclared member and codec marker",
         [](ojson& j) {
             // In these nested lists the JSON library reads a list of name and value pairs as an
             // object, so this is {"version":1} and the next line becomes [1,{"a":2}]. Unknown
             // members are skipped, with one exception in version 2: ttl_cutoff_height marks the
             // text as version 3 and makes it refused.
             j["korvo"] = {{"version", 1}};
             j["extra"] = {1, {{"a", 2}}};
         },
         [](const Slate& s) { EXPECT_EQ(s.stage, SlateStage::S2); }},
        {"original version kept", [](ojson& j) { j["version_info"]["orig_version"] = 3; },
         [](const Slate& s) {
             // The decoded slate remembers the version numbers it was read with, because encoding
             // needs the original one again.
             EXPECT_EQ(s.kept_format->versions->orig_version, 3);
             // Written back as version 2 with the original version read.
             auto text = std::get<std::string>(slate_v2::encode(s, 1)->body);
             EXPECT_NE(text.find("{\"version\":2,\"orig_version\":3"), std::string::npos);
         }},
        {"null payment proof", [](ojson& j) { j["payment_proof"] = nullptr; },
         [](const Slate& s) { EXPECT_FALSE(s.payment_proof); }},
        {"record in array form",
         [](ojson& j) {
             auto in = j["tx"]["body"]["inputs"][0];
             // In array form the names are gone and the position alone tells the members apart, so
             // the values must stand in the order the format declares: features before commit, and
             // version before orig_version in the record below.
             j["tx"]["body"]["inputs"][0] = ojson::array({in["features"], in["commit"]});
             auto vi = j["version_info"];
             j["version_info"] = ojson::array({vi["version"], vi["orig_version"], vi["block_header_version"]});
         },
         [](const Slate& s) { EXPECT_EQ(s.inputs.size(), 1u); }},
    };
    for (const auto& c : cases) {
        // Parsed again for each case, so that edits do not add up.
        auto j = ojson::parse(golden("S2.v2.json"));
        c.edit(j);
        auto r = slate_v2::decode(kDefaultFeeBase, SlatePayload::text(j.dump()));
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message() << " " << r.error().field;
        c.check(*r);
    }
}

struct TtlCase {
    // The value is put into the text as written. Built through a JSON document, 2^64 would turn
    // into a floating-point number before the decoder saw it.
    const char* raw;  // the JSON text of the value
    std::optional<std::uint64_t> value;
    // Set when the value must be refused. It has to be a member of its own, since an empty value
    // is also the correct result of reading null.
    std::optional<PK> problem;
};

// Number and decimal text are both accepted over the full 64-bit range, leading zeros included,
// and null means no cutoff. A sign, a fraction or empty text is out of range, while true has the
// wrong type.
TEST(SlateJsonV3, CutoffHeightForms) {
    const std::vector<TtlCase> cases = {
        {"12", 12, {}},
        {"\"12\"", 12, {}},
        {"\"0012\"", 12, {}},
        {"null", std::nullopt, {}},
        {"18446744073709551615", UINT64_MAX, {}},
        {"\"18446744073709551615\"", UINT64_MAX, {}},
        {"\"+12\"", {}, PK::IntegerOutOfRange},
        {"\"\"", {}, PK::IntegerOutOfRange},
        {"\"1.5\"", {}, PK::IntegerOutOfRange},
        {"-1", {}, PK::IntegerOutOfRange},
        {"1.5", {}, PK::IntegerOutOfRange},
        {"18446744073709551616", {}, PK::IntegerOutOfRange},
        {"true", {}, PK::WrongType},
    };
    const auto base = golden("I1.v3.json");
    const std::string key = "\"ttl_cutoff_height\":\"1440\"";
    for (const auto& c : cases) {
        std::string t = base;
        // The pattern must stand in the golden text exactly like this, as a quoted 1440 without
        // spaces. If it were not found, replace would throw and the test would fail.
        t.replace(t.find(key), key.size(), std::string("\"ttl_cutoff_height\":") + c.raw);
        auto r = slate_v3::decode(kDefaultFeeBase, SlatePayload::text(t));
        if (c.problem) {
            ASSERT_FALSE(r.has_value()) << c.raw;
            EXPECT_EQ(r.error().field, "ttl_cutoff_height") << c.raw;
            EXPECT_EQ(r.error().problem.kind, *c.problem) << c.raw;
        } else {
            ASSERT_TRUE(r.has_value()) << c.raw << ": " << r.error().message();
            EXPECT_EQ(r->ttl_cutoff_height, c.value) << c.raw;
        }
    }
}

// The presence of a top-level ttl_cutoff_height tells version 3 from version 2, even when its
// value is null. sniff and decode apply the same rule, so a version 3 text without the member is
// refused before its fields are read.
TEST(SlateJsonV3, ShapeRuleSplitsVersions) {
    auto j = ojson::parse(golden("S2.v3.json"));
    j.erase("ttl_cutoff_height");
    const auto without = SlatePayload::text(j.dump());
    EXPECT_FALSE(slate_v3::sniff(without));
    EXPECT_EQ(slate_v3::decode(kDefaultFeeBase, without).error().message(),
              "codec legacy-v3 does not recognise the wire slate");
    const auto with = SlatePayload::text(golden("S2.v3.json"));
    EXPECT_TRUE(slate_v3::sniff(with));
    EXPECT_FALSE(slate_v2::sniff(with));
    EXPECT_TRUE(slate_v2::sniff(SlatePayload::text(golden("S2.v2.json"))));
    // Space, tab, carriage return and line feed are the whitespace that JSON allows. The no-break
    // space in the next check is not, although it looks like a space.
    EXPECT_TRUE(slate_v3::sniff(SlatePayload::text(" \t\r\n" + golden("S2.v3.json"))));
    EXPECT_FALSE(slate_v3::sniff(SlatePayload::text("\xc2\xa0" + golden("S2.v3.json"))));
    // The members must belong to the outermost object; one level down, inside an array, they do
    // not count.
    EXPECT_FALSE(slate_v3::sniff(SlatePayload::text("[" + golden("S2.v3.json") + "]")));
    std::string twice = golden("S2.v3.json");
    // Position 1 is just behind the opening brace, so the member now appears twice.
    twice.insert(1, "\"ttl_cutoff_height\":null,");
    EXPECT_FALSE(slate_v3::sniff(SlatePayload::text(twice)));
    // sniff can say just no, but decode names the real fault: the shape is that of version 3 and
    // the text is malformed.
    EXPECT_EQ(slate_v3::decode(kDefaultFeeBase, SlatePayload::text(twice)).error().kind, CK::Syntax);
    // A brace, a byte that cannot occur in UTF-8, and a closing brace: sniff has to answer no for
    // bytes that are not text at all.
    EXPECT_FALSE(slate_v3::sniff(SlatePayload::bytes({0x7b, 0xff, 0x7d})));
}

// The filled members choose the expected outcome: a problem means a field error, a cause means an
// error from the slate rules, and neither means that the text must be accepted.
struct ProofCase {
    const char* name;
    std::function<void(ojson&)> edit;
    std::string field;
    std::optional<PK> problem;
    std::string cause = {};
};

TEST(SlateJsonV3, PaymentProofReading) {
    // 128 digits are 64 bytes, the right length with arbitrary content. Accepting them shows that
    // reading checks the form of a proof signature and does not verify it.
    const std::string sig128(128, 'e');
    // Null is treated differently per member: a null sender address has the wrong type, while a
    // null signature is read as not there and fails later, because S2 requires one. Leaving the
    // signature member out altogether is a field error. 126 and 130 digits make 63 and 65 bytes,
    // one byte to either side of the correct length.
    const std::vector<ProofCase> cases = {
        {"empty object", [](ojson& j) { j["payment_proof"] = ojson::object(); }, "payment_proof.sender_address",
         PK::Missing},
        {"signature missing", [](ojson& j) { j["payment_proof"].erase("receiver_signature"); },
         "payment_proof.receiver_signature", PK::Missing},
        {"sender null", [](ojson& j) { j["payment_proof"]["sender_address"] = nullptr; },
         "payment_proof.sender_address", PK::WrongType},
        {"signature 126 digits", [](ojson& j) { j["payment_proof"]["receiver_signature"] = std::string(126, 'e'); },
         "payment_proof.receiver_signature", PK::Hex},
        {"signature 130 digits", [](ojson& j) { j["payment_proof"]["receiver_signature"] = std::string(130, 'e'); },
         "payment_proof.receiver_signature", PK::Hex},
        {"neutral point", [](ojson& j) { j["payment_proof"]["receiver_address"] = "01" + std::string(62, '0'); },
         "payment_proof.receiver_address", PK::ProofAddress},
        {"not a point", [](ojson& j) { j["payment_proof"]["receiver_address"] = "02" + std::string(62, '0'); },
         "payment_proof.receiver_address", PK::ProofAddress},
        {"any 64 bytes as signature",
         [sig128](ojson& j) { j["payment_proof"]["receiver_signature"] = sig128; },
         "",
         {}},
        {"signature removed at S2",
         [](ojson& j) { j["payment_proof"]["receiver_signature"] = nullptr; },
         "",
         {},
         "payment proof signature is missing at stage S2"},
    };
    for (const auto& c : cases) {
        auto j = ojson::parse(golden("S2.v3.json"));
        c.edit(j);
        auto r = slate_v3::decode(kDefaultFeeBase, SlatePayload::text(j.dump()));
        if (c.problem) {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error().field, c.field) << c.name;
            EXPECT_EQ(r.error().problem.kind, *c.problem) << c.name;
        } else if (!c.cause.empty()) {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error().cause_message().value_or(""), c.cause) << c.name;
        } else {
            EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
        }
    }
    // Address causes are told apart.
    auto j = ojson::parse(golden("S2.v3.json"));
    // This is y = 1 in little-endian hex, the neutral point. In the table, it and an address off
    // the curve give the same problem kind, so the address detail is needed to tell them apart.
    j["payment_proof"]["sender_address"] = "01" + std::string(62, '0');
    auto r = slate_v3::decode(kDefaultFeeBase, SlatePayload::text(j.dump()));
    ASSERT_TRUE(r.error().problem.address.has_value());
    EXPECT_EQ(message(*r.error().problem.address), "payment proof address is a small-order ed25519 point");
    // A proof in an invoice slate.
    auto inv = ojson::parse(golden("I2.v3.json"));
    // The proof is taken from an S1 slate, where it has no signature yet, so the flow is the
    // reason for the refusal.
    inv["payment_proof"] = ojson::parse(golden("S1.v3.json"))["payment_proof"];
    auto ri = slate_v3::decode(kDefaultFeeBase, SlatePayload::text(inv.dump()));
    EXPECT_EQ(ri.error().cause_message().value_or(""), "payment proof is not supported in the invoice flow");
}

// The slate holds both a payment proof and a cutoff height. The proof is reported first, so it is
// removed to reach the second refusal. The encoder fails in both cases and does not drop the
// member silently.
TEST(SlateJsonWriter, Version2RefusesVersion3Features) {
    auto s = testing::fixture_slate_v3(SlateStage::S2);
    auto r = slate_v2::encode(s, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "codec legacy-v2 cannot represent a payment proof");
    s.payment_proof.reset();
    EXPECT_EQ(slate_v2::encode(s, 1).error().message(), "codec legacy-v2 cannot represent a ttl cutoff height");
}

TEST(SlateJsonWriter, ControlCharactersAreEscaped) {
    auto s = testing::fixture_slate(SlateStage::S1);
    // The text changes but its signature is not renewed, so the successful decode below also shows
    // that reading a slate does not check message signatures. first_verified_message does that
    // separately.
    s.sender->message->text = std::string("a\x01\x1f\t\b\f\r\\/") + "\xe2\x82\xac";
    const auto text = std::get<std::string>(slate_v2::encode(s, 1)->body);
    EXPECT_NE(text.find(R"("message":"a\u0001\u001f\t\b\f\r\\/€")"), std::string::npos) << text;
    auto back = slate_v2::decode(kDefaultFeeBase, SlatePayload::text(text));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->sender->message->text, s.sender->message->text);
}

TEST(SlateJsonLimits, SizeLimitIsCheckedBeforeParsing) {
    std::string at_limit = golden("S2.v2.json");
    // Spaces after the document are valid JSON, so the text reaches the limit of 8388608 bytes
    // without changing its meaning. A text of exactly that size is still accepted.
    at_limit.resize(kMaxPayloadLen, ' ');
    EXPECT_TRUE(slate_v2::decode(kDefaultFeeBase, SlatePayload::text(at_limit)).has_value());
    EXPECT_TRUE(slate_v2::sniff(SlatePayload::text(at_limit)));
    // One byte over: refused even though the extra byte would break the JSON.
    std::string over = at_limit + "{";
    auto r = slate_v2::decode(kDefaultFeeBase, SlatePayload::text(over));
    ASSERT_FALSE(r.has_value());
    // The message gives the size and the limit, not a syntax error for the stray brace, so the
    // length was judged before the text was parsed.
    EXPECT_EQ(r.error().message(), "wire slate of 8388609 bytes exceeds the limit of 8388608");
    EXPECT_FALSE(slate_v2::sniff(SlatePayload::text(over)));
    EXPECT_EQ(slate_v3::decode(kDefaultFeeBase, SlatePayload::text(over)).error().kind, CK::TooLarge);
}

// The value is the highest resident size since the process started and does not go down when
// memory is freed. Linux reports it in KiB, and the limit in the test below relies on that unit.
long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A short text can announce far more elements than a slate may have. The decoder must refuse it by
// weight without first building a record for each element, and the growth in peak memory shows
// whether it does.
TEST(SlateJsonLimits, TwoMillionInputsAreRefusedByCountWithSmallMemory) {
    auto j = ojson::parse(golden("S2.v2.json"));
    // A marker takes the place of the list. Putting two million elements into the JSON document
    // would raise the peak before the measurement starts and hide what the decoder uses.
    j["tx"]["body"]["inputs"] = "@@";
    std::string text = j.dump();
    std::string inputs = "[";
    inputs.reserve(2'000'000 * 3);
    // Each element is an empty array, three bytes with its comma. The list comes to 6000001 bytes
    // and so stays below the payload limit, which would otherwise refuse the text first.
    for (int i = 0; i < 2'000'000; ++i) inputs += i ? ",[]" : "[]";
    inputs += "]";
    text.replace(text.find("\"@@\""), 4, inputs);
    ASSERT_LE(text.size(), kMaxPayloadLen);
    const auto payload = SlatePayload::text(std::move(text));
    // Read after the payload has been built, so that its memory is not counted as the decoder's.
    const long before = peak_rss_kib();
    auto r = slate_v2::decode(kDefaultFeeBase, payload);
    const long grown = peak_rss_kib() - before;
    ASSERT_FALSE(r.has_value());
    // The weight is 2000000 inputs plus 2 * 21 for the outputs plus 3 for the kernel. An empty
    // array is no valid input, yet the weight is what gets reported, so the count is judged before
    // the elements.
    EXPECT_EQ(r.error().cause_message().value_or(""), "body weight 2000045 exceeds the transaction limit 39976");
    EXPECT_LT(grown, 64 * 1024) << "peak memory grew by " << grown << " KiB";
}

TEST(SlateJsonLimits, BoundaryWeightsAndFees) {
    // 39976 inputs, no outputs, one kernel weigh 39979.
    auto j = ojson::parse(golden("S1.v2.json"));
    auto in = j["tx"]["body"]["inputs"][0];
    auto& ins = j["tx"]["body"]["inputs"];
    while (ins.size() < 39976) ins.push_back(in);
    // Without outputs the weight is 39976 + 3 = 39979. The inputs alone would just reach the
    // limit, and the kernel takes the body past it.
    j["tx"]["body"]["outputs"] = ojson::array();
    auto r = slate_v2::decode(kDefaultFeeBase, SlatePayload::text(j.dump()));
    EXPECT_EQ(r.error().cause_message().value_or(""), "body weight 39979 exceeds the transaction limit 39976");
    // A fee equal to the minimum is accepted; at S1 one output more is counted.
    auto s1 = ojson::parse(golden("S1.v2.json"));
    EXPECT_EQ(slate_v2::decode(kDefaultFeeBase, SlatePayload::text(s1.dump())).value().fee, 800000u);
    // With the extra output counted, the minimum is 8 units: 800000 at the default base, exactly
    // the fee, but 800008 at a base of 100001.
    EXPECT_EQ(slate_v2::decode(100001, SlatePayload::text(s1.dump())).error().cause_message().value_or(""),
              "fee is below the minimum for the transaction weight");
    // No minimum at I1.
    EXPECT_TRUE(slate_v2::decode(UINT64_MAX, SlatePayload::text(golden("I1.v2.json"))).has_value());
    // The same base passes at I1, where no minimum is worked out yet. At I2 the sender has joined
    // and the fee is checked, and more than one unit times the largest 64-bit value does not fit.
    EXPECT_EQ(
        slate_v2::decode(UINT64_MAX, SlatePayload::text(golden("I2.v2.json"))).error().cause_message().value_or(""),
        "minimum fee overflows");
}

TEST(SlateJsonLimits, InvalidUtf8BytesAreSyntaxWithoutPosition) {
    std::string t = golden("S1.v2.json");
    std::vector<std::uint8_t> b(t.begin(), t.end());
    // The byte 0xff cannot occur in UTF-8, so the fault does not depend on what stands in the
    // middle of the golden text.
    b[b.size() / 2] = 0xff;
    auto r = slate_v2::decode(kDefaultFeeBase, SlatePayload::bytes(b));
    ASSERT_EQ(r.error().kind, CK::Syntax);
    // The text is refused as a whole before there is a line to point to, unlike a duplicate key,
    // which is found while parsing. Callers must be ready for a syntax error without a position.
    EXPECT_FALSE(r.error().position.has_value());
}

}  // namespace
}  // namespace korvo::transport
