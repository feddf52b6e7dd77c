// Codec objects, the marker, inspection by version, policies, codec lists and
// the transport registry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "fixtures.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/transport/slate_json.hpp"

namespace korvo::transport {
namespace {

using ojson = nlohmann::ordered_json;
using CK = SlateCodecError::Kind;

std::string golden(const std::string& name) { return testing::read_data("golden/" + name); }
// std::get throws when the body holds bytes instead of text, which fails the test that asked for
// it.
std::string text_of(const SlatePayload& p) { return std::get<std::string>(p.body); }

// Checks the marker's exact bytes at the end of the encoded text, with and without a reply key,
// and that a marked text still reads.
TEST(CodecMarker, MarkerIsTheLastMemberAndIsSkippedOnReading) {
    const auto s = testing::fixture_slate(SlateStage::S1);
    const auto marked = text_of(*LegacyV2Codec().encode(s, 1));
    EXPECT_TRUE(marked.ends_with(R"(,"korvo":{"version":1}})"));
    // The marker with its leading comma and the document's closing brace is 23 characters: 9 for
    // the member name and punctuation, 13 for the object and 1 for the brace. Cutting them and
    // putting the brace back must give the bare codec's text.
    EXPECT_EQ(marked.substr(0, marked.size() - 23) + "}", text_of(*BareV2Codec().encode(s, 1)));

    ReplyKey ones{};
    ones.fill(1);
    const auto v3 = text_of(*LegacyV3Codec(kDefaultFeeBase, ones).encode(s, 1));
    std::string digits;
    // Each key byte of 1 is written as the two digits 01, so the 32-byte key becomes 64 digits.
    for (int i = 0; i < 32; ++i) digits += "01";
    EXPECT_TRUE(v3.ends_with(R"(,"korvo":{"version":1,"reply":")" + digits + "\"}}"));
    EXPECT_TRUE(text_of(*LegacyV3Codec().encode(s, 1)).ends_with(R"("payment_proof":null,"korvo":{"version":1}})"));

    // Read back by inspection and by the version-2 reader with the same content.
    auto a = slate_v2::decode(kDefaultFeeBase, SlatePayload::text(marked));
    auto b = inspect_by_version(default_codecs(), SlatePayload::text(marked));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
}

// Both payloads must come back equal to what went in. The first is text closed by a bracket; the
// second does end in a brace, but is passed as bytes and holds 0xff, which no UTF-8 text contains.
TEST(CodecMarker, TextNotEndingInBraceIsLeftAlone) {
    const auto p = SlatePayload::text("[1]");
    EXPECT_EQ(add_codec_marker(p, std::nullopt), p);
    const auto bad = SlatePayload::bytes({0x7b, 0xff, 0x7d});
    EXPECT_EQ(add_codec_marker(bad, std::nullopt), bad);
}

// One input and the error it must give. An empty message means that only the kind is compared.
struct InspectCase {
    const char* name;
    std::string text;
    CK kind;
    std::string message;
};

// Each case changes only how the version is declared in an otherwise complete version-2 slate, or
// is no readable slate object at all. The expected errors separate three outcomes: no codec
// recognises the text, a version field is missing or mistyped, or the version is well formed but
// not supported.
TEST(Inspection, ByDeclaredVersion) {
    const auto v2 = ojson::parse(golden("S2.v2.json"));
    // Replaces the whole version_info member and leaves the others as the golden text has them.
    auto with_info = [&](ojson info) {
        auto j = v2;
        j["version_info"] = std::move(info);
        return j.dump();
    };
    // Drops version_info and, unless extra is null, adds a top-level version. extra is parsed as
    // JSON, so "1" becomes a number and not a text.
    auto without_info = [&](const char* extra) {
        auto j = v2;
        j.erase("version_info");
        if (extra) j["version"] = ojson::parse(extra);
        return j.dump();
    };
    // Top-level versions 1 and 7 both give the message for version 1, so the number found there
    // does not reach the error. 65538 is 65536 + 2: cut to 16 bits it would pass for version 2,
    // and the message shows that the full number is kept. 2.0 is refused although it equals 2,
    // because it is written with a fraction.
    const std::vector<InspectCase> cases = {
        {"array", "[1,2]", CK::UnknownFormat, "no accepted codec recognises the wire slate"},
        {"number", "12", CK::UnknownFormat, ""},
        {"null", "null", CK::UnknownFormat, ""},
        {"malformed", "{\"a\":", CK::UnknownFormat, ""},
        {"trailing text", golden("S2.v2.json") + "x", CK::UnknownFormat, ""},
        {"top-level version 1", without_info("1"), CK::UnsupportedVersion,
         "codec legacy-v3 does not support version 1"},
        {"top-level version 7", without_info("7"), CK::UnsupportedVersion,
         "codec legacy-v3 does not support version 1"},
        {"no version at all", without_info(nullptr), CK::Field, "field version_info is missing"},
        {"version_info a text", with_info("2"), CK::Field, "field version_info.version is missing"},
        {"version_info without version", with_info(ojson::object()), CK::Field,
         "field version_info.version is missing"},
        {"version as text", with_info({{"version", "2"}}), CK::Field, "field version_info.version has the wrong type"},
        {"version negative", with_info({{"version", -2}}), CK::Field, "field version_info.version has the wrong type"},
        {"version minus zero",
         [&] {
             // A JSON integer in the library has no minus zero, so the sign is put into the dumped
             // text. The 7 is only a mark to search for.
             auto t = with_info({{"version", 7}});
             return t.replace(t.find(":7"), 2, ":-0");
         }(),
         CK::Field, "field version_info.version has the wrong type"},
        {"version fraction", with_info({{"version", 2.0}}), CK::Field, "field version_info.version has the wrong type"},
        {"version 4", with_info({{"version", 4}}), CK::UnsupportedVersion,
         "codec legacy-v3 does not support version 4"},
        {"version 65538", with_info({{"version", 65538}}), CK::UnsupportedVersion,
         "codec legacy-v3 does not support version 65538"},
    };
    for (const auto& c : cases) {
        auto r = inspect_by_version(default_codecs(), SlatePayload::text(c.text));
        // Stops the test here if the text was read, since error() may not be called on a result
        // that holds a value.
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message();
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message(), c.message) << c.name;
        }
    }
    EXPECT_EQ(inspect_by_version(default_codecs(), SlatePayload::bytes({0x7b, 0xff, 0x7d})).error().kind,
              CK::UnknownFormat);
}

// A text whose shape and declared version disagree reads the same way on
// every path: the shape's reader refuses it, nothing is rewritten or dropped.
TEST(Inspection, ShapeAndDeclaredVersionMustAgreeOnEveryPath) {
    struct Case {
        const char* what;
        const char* golden;
        // Applied to the parsed golden text before it is dumped again, so a case differs from a
        // valid slate only by this edit.
        std::function<void(ojson&)> edit;
        std::string error;
    };
    // The expected message names the codec that matches the shape together with the version that
    // was declared. A version-3 shape declaring 2 is therefore refused by legacy-v3, and a
    // version-2 shape declaring 3 by legacy-v2.
    const std::vector<Case> cases = {
        {"version-3 shape declaring 2, with a ttl", "S1.v3.json",
         [](ojson& j) {
             // The ttl is given a real value here, so reading the slate as version 2 would lose
             // information; the next case covers the same mismatch with null members.
             j["version_info"]["version"] = 2;
             j["ttl_cutoff_height"] = "1500";
         },
         "codec legacy-v3 does not support version 2"},
        {"version-3 shape declaring 2, members null", "S2.v3.json", [](ojson& j) { j["version_info"]["version"] = 2; },
         "codec legacy-v3 does not support version 2"},
        {"version-2 shape declaring 3", "S2.v2.json", [](ojson& j) { j["version_info"]["version"] = 3; },
         "codec legacy-v2 does not support version 3"},
    };
    using Path = std::function<std::expected<Slate, SlateCodecError>(const SlatePayload&)>;
    // Wraps the different entry points in one signature, so that the three cases run through all
    // five of them, 15 reads in total.
    const std::vector<std::pair<const char*, Path>> paths = {
        {"inspection by version", [](const SlatePayload& p) { return inspect_by_version(default_codecs(), p); }},
        {"inspection by sniffing", [](const SlatePayload& p) { return inspect_by_sniffing(default_codecs(), p); }},
        {"slate-file policy", [](const SlatePayload& p) { return FilePolicy().inspect(default_codecs(), p); }},
        {"relay policy", [](const SlatePayload& p) { return RelayPolicy().inspect(default_codecs(), p); }},
        {"selected codec", [](const SlatePayload& p) { return default_codecs().decode_detected(p); }},
    };
    for (const auto& c : cases) {
        auto j = ojson::parse(golden(c.golden));
        c.edit(j);
        const auto payload = SlatePayload::text(j.dump());
        for (const auto& [name, read] : paths) {
            auto r = read(payload);
            ASSERT_FALSE(r.has_value()) << c.what << " via " << name << " was read";
            EXPECT_EQ(r.error().kind, CK::UnsupportedVersion) << c.what << " via " << name;
            EXPECT_EQ(r.error().message(), c.error) << c.what << " via " << name;
        }
    }
    // The agreeing texts still read on every path.
    for (const char* name : {"S1.v3.json", "S2.v2.json"}) {
        // Guards against a reader that passes the cases above by refusing everything.
        const auto payload = SlatePayload::text(golden(name));
        for (const auto& [path, read] : paths) EXPECT_TRUE(read(payload).has_value()) << name << " via " << path;
    }
}

// With only the bare version-2 codec in the list, a valid version-3 text is as unknown as a
// malformed one, while a version-2 text still reads.
TEST(Inspection, MissingCodecIsUnknownFormat) {
    SlateCodecList only_v2;
    only_v2.register_codec(std::make_shared<BareV2Codec>());
    EXPECT_EQ(inspect_by_version(only_v2, SlatePayload::text(golden("S1.v3.json"))).error().kind, CK::UnknownFormat);
    EXPECT_TRUE(inspect_by_version(only_v2, SlatePayload::text(golden("S1.v2.json"))).has_value());
}

TEST(Inspection, SizeLimitComesFirst) {
    // One byte over the limit of 8388608, which is 8 * 1024 * 1024. The text is all spaces and so
    // not JSON either; getting the size message shows that the length is checked before the
    // content.
    std::string big(kMaxPayloadLen + 1, ' ');
    for (auto* f : {&inspect_by_version, &inspect_by_sniffing}) {
        auto r = (*f)(default_codecs(), SlatePayload::text(big));
        EXPECT_EQ(r.error().message(), "wire slate of 8388609 bytes exceeds the limit of 8388608");
    }
    // Selecting a codec applies the size limit itself, without going through inspection. The next
    // check uses a valid text, so there the list is what makes the selection fail.
    EXPECT_EQ(default_codecs().select_codec(SlatePayload::text(big)).error().kind, CK::TooLarge);
    EXPECT_EQ(new_codec_list().select_codec(SlatePayload::text(golden("S1.v2.json"))).error().kind, CK::UnknownFormat);
}

// Registering a name that is already taken returns that name and changes nothing: the list keeps
// its size and find_id still gives the first object. Lookup is case-sensitive.
TEST(CodecList, RegistrationAndLookup) {
    auto list = default_codecs();
    ASSERT_EQ(list.codecs().size(), 2u);
    EXPECT_EQ(list.codecs()[0]->name(), "legacy-v3");
    auto first = list.find_id("legacy-v2");
    EXPECT_EQ(list.register_codec(std::make_shared<LegacyV2Codec>()), std::optional<std::string>("legacy-v2"));
    EXPECT_EQ(list.codecs().size(), 2u);
    EXPECT_EQ(list.find_id("legacy-v2"), first);
    EXPECT_EQ(list.find_id("LEGACY-V2"), nullptr);
    // Detection picks version 3 for a text with the cutoff member, version 2 otherwise.
    EXPECT_EQ(list.select_codec(SlatePayload::text(golden("S1.v3.json"))).value()->name(), "legacy-v3");
    EXPECT_EQ(list.select_codec(SlatePayload::text(golden("S1.v2.json"))).value()->name(), "legacy-v2");
}

// The checks share one slate and change its kept format step by step, so their order matters. The
// 9 passed throughout is the caller's block header version, which shows up in a result only when
// the slate has no kept numbers to use.
TEST(Policies, FormatsOfFilesAndRelay) {
    const auto codecs = default_codecs();
    const FilePolicy file;
    const RelayPolicy relay;
    auto s = testing::fixture_slate(SlateStage::S1);
    EXPECT_EQ(file.send_format(s, 9), (FormatChoice{VersionInfo{3, 3, 9}, "legacy-v3"}));
    s.kept_format = KeptFormat{"legacy-v2", VersionInfo{2, 2, 4}};
    // From the kept 2, 2, 4 a file takes only the block header version and declares 3, 3, 4; the
    // relay answers with all three numbers and the kept codec.
    EXPECT_EQ(file.answer_format(s, 9), (FormatChoice{VersionInfo{3, 3, 4}, "legacy-v3"}));
    EXPECT_EQ(relay.answer_format(s, 9), (FormatChoice{VersionInfo{2, 2, 4}, "legacy-v2"}));
    // A kept codec named "default" gives legacy-v2 without version numbers, even though the slate
    // has some. The same choice is made for a relay send with no kept format.
    s.kept_format = KeptFormat{"default", VersionInfo{2, 2, 4}};
    EXPECT_EQ(relay.answer_format(s, 9), (FormatChoice{std::nullopt, "legacy-v2"}));
    s.kept_format.reset();
    EXPECT_EQ(relay.send_format(s, 9), (FormatChoice{std::nullopt, "legacy-v2"}));
    EXPECT_EQ(relay_reply_codec(std::string_view("legacy-v3")), "legacy-v3");
    // An unknown codec name and no name at all both fall back to legacy-v2.
    EXPECT_EQ(relay_reply_codec(std::string_view("unknown")), "legacy-v2");
    EXPECT_EQ(relay_reply_codec(std::nullopt), "legacy-v2");

    // A file is always version 3 with versions 3 and 3; the caller's slate keeps its format.
    s.kept_format = KeptFormat{"legacy-v2", VersionInfo{2, 2, 4}};
    // The header version in the output is the kept 4, not the 9 passed here.
    const auto out = text_of(*file.encode_send(codecs, s, 9));
    EXPECT_TRUE(out.starts_with(R"({"version_info":{"version":3,"orig_version":3,"block_header_version":4})"));
    EXPECT_EQ(s.kept_format->codec, "legacy-v2");

    // The relay answers a version-3 slate in version 3 with its kept numbers.
    auto read = inspect_by_version(codecs, SlatePayload::text(golden("S1.v3.json")));
    ASSERT_TRUE(read.has_value());
    // Builds the answer from a slate that was read from text, so its kept format is the one
    // recorded by the reader and not one set by the test.
    auto answered = slate_model::receive(
        *read, testing::entry(3, 4, 0x21),
        {Output{OutputFeatures::Plain, testing::point_commit(12), testing::fixed_proof(0x12)}}, ProofSignature{});
    ASSERT_TRUE(answered.has_value()) << answered.error().message();
    const auto answer = text_of(*relay.encode_answer(codecs, *answered, 9));
    EXPECT_TRUE(answer.starts_with(R"({"version_info":{"version":3,"orig_version":3,"block_header_version":7})"));
    // Version 2 for the relay cannot carry the proof.
    auto refused = relay.encode_send(codecs, *answered, 9);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "slate cannot be encoded in the chosen format");
    // The outer error only says that encoding failed; the codec's own reason is found in its
    // cause.
    EXPECT_EQ(refused.error().cause->message(), "codec legacy-v2 cannot represent a payment proof");
    // A slate without kept format is answered in version 2.
    auto plain = testing::fixture_slate(SlateStage::S2);
    EXPECT_TRUE(text_of(*relay.encode_answer(codecs, plain, 9)).starts_with(R"({"version_info":{"version":2,)"));
    // A codec that is not in the list.
    auto none = encode_reply(new_codec_list(), FormatChoice{std::nullopt, "legacy-v3"}, plain, 9);
    EXPECT_EQ(none.error().message(), "codec legacy-v3 chosen by the format policy is not registered");
}

// The codec that recognised a text is recorded in kept_format, which is what a later relay answer
// goes by. An empty array is matched by no codec.
TEST(Policies, RelayInspectionPrefersVersion3) {
    const RelayPolicy relay;
    auto r3 = relay.inspect(default_codecs(), SlatePayload::text(golden("S2.v3.marked.json")));
    ASSERT_TRUE(r3.has_value());
    EXPECT_EQ(r3->kept_format->codec, "legacy-v3");
    auto r2 = relay.inspect(default_codecs(), SlatePayload::text(golden("S2.v2.marked.json")));
    ASSERT_TRUE(r2.has_value());
    EXPECT_EQ(r2->kept_format->codec, "legacy-v2");
    EXPECT_EQ(relay.inspect(default_codecs(), SlatePayload::text("[]")).error().kind, CK::UnknownFormat);
}

// A transport with nothing but a name, enough for the registry. name() returns a view into n_, so
// it is valid only while the object lives.
struct NamedTransport : Transport {
    explicit NamedTransport(std::string n) : n_(std::move(n)) {}
    std::string_view name() const override { return n_; }
    std::string n_;
};

// Registration returns nothing on success and the name when it is taken. The refused transport is
// not added: the count stays at 2 and "file" still finds the first object. Names are compared with
// case.
TEST(Registry, NamesAreUnique) {
    TransportRegistry reg;
    auto file = std::make_shared<FileTransport>();
    EXPECT_FALSE(reg.register_transport(file).has_value());
    EXPECT_FALSE(reg.register_transport(std::make_shared<NamedTransport>("murabox")).has_value());
    EXPECT_EQ(reg.register_transport(std::make_shared<NamedTransport>("file")), std::optional<std::string>("file"));
    EXPECT_EQ(reg.transports().size(), 2u);
    EXPECT_EQ(reg.find_by_name("file"), file);
    EXPECT_EQ(reg.find_by_name("File"), nullptr);
}

// One error object is reused with its kind changed between checks. For a Backend failure the
// source text is left out of message() and is reached through cause_message().
TEST(TransportErrors, Texts) {
    TransportError e;
    e.transport = "murabox";
    e.kind = TransportError::Kind::UnsupportedLocation;
    EXPECT_EQ(e.message(), "transport murabox does not handle this kind of location");
    e.kind = TransportError::Kind::UnknownAcknowledgement;
    EXPECT_EQ(e.message(), "transport murabox has no unacknowledged envelope with this token");
    e.kind = TransportError::Kind::Backend;
    e.source = "socket closed";
    EXPECT_EQ(e.message(), "transport murabox failed");
    EXPECT_EQ(e.cause_message(), std::optional<std::string>("socket closed"));
}

}  // namespace
}  // namespace korvo::transport
