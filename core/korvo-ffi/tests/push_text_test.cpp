#include <gtest/gtest.h>

#include "korvo/murabox/client.hpp"

namespace korvo::ffi {
namespace {

namespace client = korvo::murabox::client;

// Push services check these bytes: any change of the label or the layout
// breaks every registration signed before it.
TEST(PushSigningText, FiveLinesUnderThePinnedLabel) {
    auto text = [](const char* action, const char* token, std::uint64_t stamp, const char* key) {
        auto parsed = client::parse_push_action(action);
        EXPECT_TRUE(parsed.has_value());
        auto request = client::check_push_token(*parsed, token, stamp);
        EXPECT_TRUE(request.has_value());
        return client::push_text(*request, key);
    };
    EXPECT_EQ(text("register", "tok:en-1", 1700000000, "KEYTEXT"),
              "mura-push-v1\nregister\nKEYTEXT\ntok:en-1\n1700000000");
    EXPECT_EQ(text("unregister", "t", 0, "K"), "mura-push-v1\nunregister\nK\nt\n0");
}

}  // namespace
}  // namespace korvo::ffi
