// Where the wallet's marker lands on slates that travel by relay: the first
// slate (version 2) carries it, so the peer learns it may answer and send
// notices; a version-3 answer goes out as the plain document.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "korvo/transport/codecs.hpp"
#include "korvo/wallet/payments.hpp"

namespace korvo::wallet {
namespace {

namespace tp = transport;
constexpr std::string_view kMarker = R"(,"korvo":{"version":1}})";

std::string text_of(const tp::SlatePayload& p) { return std::get<std::string>(p.body); }

TEST(RelayCodecs, SendCarriesTheMarkerAndAVersionThreeAnswerDoesNot) {
    const auto codecs = payments::transport_codecs("murabox");
    const auto& policy = payments::policy_for("murabox");

    auto sent = policy.encode_send(codecs, tp::testing::fixture_slate(tp::SlateStage::S1), 2);
    ASSERT_TRUE(sent) << sent.error().message();
    const auto s1 = text_of(*sent);
    EXPECT_TRUE(s1.ends_with(kMarker)) << s1.substr(s1.size() - 40);
    EXPECT_EQ(s1.find("\"korvo\""), s1.size() - kMarker.size() + 1) << "the marker is the last member, once";
    auto back = policy.inspect(codecs, *sent);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->kept_format->codec, tp::kCodecV2);

    // An S2 answering a slate that came as version 3.
    auto s2 = tp::testing::fixture_slate_v3(tp::SlateStage::S2);
    s2.kept_format = tp::KeptFormat{std::string(tp::kCodecV3), tp::VersionInfo{3, 3, 2}};
    auto answer = policy.encode_answer(codecs, s2, 2);
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(text_of(*answer).find("\"korvo\""), std::string::npos);
    auto read = policy.inspect(codecs, *answer);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->kept_format->codec, tp::kCodecV3);

    // An answer to a version-2 slate is version 2 and so carries the marker too.
    auto s2v2 = tp::testing::fixture_slate(tp::SlateStage::S2);
    s2v2.kept_format = tp::KeptFormat{std::string(tp::kCodecV2), tp::VersionInfo{2, 2, 2}};
    auto answer2 = policy.encode_answer(codecs, s2v2, 2);
    ASSERT_TRUE(answer2) << answer2.error().message();
    EXPECT_TRUE(text_of(*answer2).ends_with(kMarker));
}

}  // namespace
}  // namespace korvo::wallet
