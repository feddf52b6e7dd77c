// Every stage's fixture slate written as version 2 and version 3, bare and
// with the codec marker, must equal the checked-in texts byte for byte and
// read back to the same slate. Set KORVO_UPDATE_GOLDEN=1 to rewrite the texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "fixtures.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/transport/slate_json.hpp"

namespace korvo::transport {
namespace {

using testing::fixture_slate;
using testing::fixture_slate_v3;

// The header version handed to every first encode. It comes back in the VersionInfo that decoding
// keeps, and the tests compare it there.
constexpr std::uint16_t kHeader = 7;

// Works only on payloads that hold text; std::get throws for a payload made of bytes, and the test
// then fails.
std::string golden_text_of(const SlatePayload& p) { return std::get<std::string>(p.body); }

void check_golden(const std::string& name, const std::string& text) {
    if (std::getenv("KORVO_UPDATE_GOLDEN")) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // comparison below can then read the new text, which means an update run also checks that
        // the file was really written.
        std::ofstream(testing::data_path("golden/" + name), std::ios::binary) << text;
    }
    EXPECT_EQ(text, testing::read_data("golden/" + name)) << name;
}

// Holds the bytes 0 to 31. The key has to be the same on every run, because the marked version 3
// text is compared with a stored file.
ReplyKey reply_key() {
    ReplyKey k{};
    for (std::size_t i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(i);
    return k;
}

// Has no state of its own; the parameter is the stage, and each test builds its slate from that.
class GoldenStage : public ::testing::TestWithParam<SlateStage> {};

TEST_P(GoldenStage, Version2TextsAreExactAndReadBack) {
    const auto stage = GetParam();
    const std::string st(stage_text(stage));
    const Slate slate = fixture_slate(stage);
    // Checks the fixture itself first, so that a broken fixture is not mistaken for a codec error.
    ASSERT_TRUE(slate_checks::validate_slate(slate).has_value());

    auto bare = BareV2Codec().encode(slate, kHeader);
    ASSERT_TRUE(bare.has_value());
    check_golden(st + ".v2.json", golden_text_of(*bare));
    auto marked = LegacyV2Codec().encode(slate, kHeader);
    ASSERT_TRUE(marked.has_value());
    check_golden(st + ".v2.marked.json", golden_text_of(*marked));

    Slate expected = slate;
    // Decoding adds a note of the format the slate came in, which the fixture lacks. Bare and
    // marked texts must give the same note, so the marker leaves no trace in the slate.
    expected.kept_format = KeptFormat{"legacy-v2", VersionInfo{2, 3, kHeader}};
    for (const auto& payload : {*bare, *marked}) {
        auto read = slate_v2::decode(kDefaultFeeBase, payload);
        ASSERT_TRUE(read.has_value()) << read.error().message() << " " << read.error().cause_message().value_or("");
        EXPECT_EQ(*read, expected);
        // Writing what was read gives the same text again.
        EXPECT_EQ(golden_text_of(*slate_v2::encode(*read, 99)), golden_text_of(*bare));
    }
}

TEST_P(GoldenStage, Version3TextsAreExactAndReadBack) {
    const auto stage = GetParam();
    const std::string st(stage_text(stage));
    const Slate slate = fixture_slate_v3(stage);
    ASSERT_TRUE(slate_checks::validate_slate(slate).has_value());

    const auto bare = BareV3Codec().encode(slate, kHeader);
    ASSERT_TRUE(bare.has_value());
    check_golden(st + ".v3.json", golden_text_of(*bare));
    // Unlike the version 2 codec, this one is built with a fee base and a reply key.
    const auto marked = LegacyV3Codec(kDefaultFeeBase, reply_key()).encode(slate, kHeader);
    ASSERT_TRUE(marked.has_value());
    check_golden(st + ".v3.marked.json", golden_text_of(*marked));

    Slate expected = slate;
    expected.kept_format = KeptFormat{"legacy-v3", VersionInfo{3, 3, kHeader}};
    for (const auto& payload : {*bare, *marked}) {
        auto read = slate_v3::decode(kDefaultFeeBase, payload);
        ASSERT_TRUE(read.has_value()) << read.error().message() << " " << read.error().cause_message().value_or("");
        EXPECT_EQ(*read, expected);
        // The slate remembers header version 7, so the 99 passed here must not show: the result
        // has to equal the text first written with 7. The marker is not written again either, as
        // the comparison is with the bare text.
        EXPECT_EQ(golden_text_of(slate_v3::encode(*read, 99)), golden_text_of(*bare));
        // Inspection by declared version and detection by the default list agree.
        EXPECT_EQ(inspect_by_version(default_codecs(), payload).value(), expected);
        // Here the codec list gets no hint about the version and has to recognise the payload by
        // its content.
        EXPECT_EQ(default_codecs().decode_detected(payload).value(), expected);
    }
}

// The stage's text becomes the end of the test name, so a failure names the stage instead of an
// index.
INSTANTIATE_TEST_SUITE_P(AllStages, GoldenStage, ::testing::ValuesIn(testing::kAllStages),
                         [](const auto& info) { return std::string(stage_text(info.param)); });

TEST(Golden, TextsFromBytesPayloadReadTheSame) {
    const std::string text = testing::read_data("golden/S2.v3.json");
    // The same characters are passed as bytes instead of a string, the form in which a file read
    // delivers them. The decoder has to accept both.
    auto read = slate_v3::decode(kDefaultFeeBase, SlatePayload::bytes({text.begin(), text.end()}));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->stage, SlateStage::S2);
}

}  // namespace
}  // namespace korvo::transport
