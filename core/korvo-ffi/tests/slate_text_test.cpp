// The animated-QR slate calls, by their bodies.
#include <gtest/gtest.h>

#include "api/bodies.hpp"

namespace korvo::ffi {
namespace {

namespace b = korvo::bridge;
namespace c = korvo::bridge::calls;
using glue::Body;

// Builds a JSON object of exactly len bytes. The opening takes 7 bytes and the closing 2, so
// json_slate(200) fills in 191 letters. len must be at least 9, because the subtraction is
// unsigned and would wrap below that.
std::string json_slate(std::size_t len) {
    std::string s = "{\"id\":\"";
    s += std::string(len - s.size() - 2, 'a');
    return s + "\"}";
}

TEST(UrSlateCalls, PartSizesAndTextLimits) {
    struct Row {
        std::size_t text_len;
        b::u32 part_size;
        std::optional<bridge::WalletErrorKind> fails;
    };
    // The rows sit on both sides of each limit: part sizes 16 to 1024 pass, 15 and 1025 do not,
    // and 65536 bytes of text pass where 65537 do not.
    const Row rows[] = {
        {200, 16, std::nullopt},
        {200, 1024, std::nullopt},
        {200, 15, bridge::WalletErrorKind::invalidArgument},
        {200, 1025, bridge::WalletErrorKind::invalidArgument},
        {65536, 1024, std::nullopt},
        {65537, 1024, bridge::WalletErrorKind::urCodeTooLarge},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.text_len << " bytes, parts of " << row.part_size);
        const auto text = json_slate(row.text_len);
        auto parts = Body<c::encode_ur_slate>::run(text, row.part_size);
        ASSERT_EQ(parts.has_value(), !row.fails) << (parts ? "" : parts.error().message);
        if (!parts) {
            EXPECT_EQ(parts.error().kind, *row.fails);
            continue;
        }
        auto back = Body<c::decode_ur_slate>::run(*parts);
        ASSERT_TRUE(back.has_value()) << back.error();
        EXPECT_TRUE(back->complete);
        EXPECT_EQ(back->slate, text);
    }
    EXPECT_EQ(Body<c::encode_ur_slate>::run("", 100).error().kind, bridge::WalletErrorKind::invalidSlate);
}

TEST(UrSlateCalls, DecodingEdges) {
    // An empty list is a success with zero counts, not an error.
    auto none = Body<c::decode_ur_slate>::run({});
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->complete);
    EXPECT_EQ(none->received, 0u);
    EXPECT_EQ(none->expected, 0u);
    EXPECT_FALSE(none->slate);

    auto one = Body<c::encode_ur_slate>::run(json_slate(100), 1024);
    ASSERT_TRUE(one.has_value());
    // The indexing below relies on this slate fitting in a single code.
    ASSERT_EQ(one->size(), 1u);
    // The same code given twice counts once towards received.
    auto twice = Body<c::decode_ur_slate>::run({(*one)[0], (*one)[0]});
    ASSERT_TRUE(twice.has_value()) << twice.error();
    EXPECT_EQ(twice->received, 1u);
    EXPECT_EQ(twice->expected, 1u);
    auto other = Body<c::encode_ur_slate>::run(json_slate(120), 1024);
    EXPECT_EQ(Body<c::decode_ur_slate>::run({(*one)[0], (*other)[0]}).error().kind,
              bridge::WalletErrorKind::mixedUrCodes);
    EXPECT_EQ(Body<c::decode_ur_slate>::run({"not a code"}).error().kind, bridge::WalletErrorKind::notUrCode);
    // None of these strings is a code either, yet the size error is the one reported, so the limit
    // is applied before the content is judged.
    EXPECT_EQ(Body<c::decode_ur_slate>::run(std::vector<std::string>(1024, std::string(2400, 'a'))).error().kind,
              bridge::WalletErrorKind::urCodeTooLarge);
}

}  // namespace
}  // namespace korvo::ffi
