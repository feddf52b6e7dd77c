#include "api/push.hpp"

#include <gtest/gtest.h>

namespace korvo::ffi::glue {
namespace {

// Push services check these bytes: any change of the label or the layout
// breaks every registration signed before it.
TEST(PushSigningText, FiveLinesUnderThePinnedLabel) {
    EXPECT_EQ(push_signing_text("register", "KEYTEXT", "tok:en-1", 1700000000),
              "korvo-push-1\nregister\nKEYTEXT\ntok:en-1\n1700000000");
    EXPECT_EQ(push_signing_text("unregister", "K", "t", 0), "korvo-push-1\nunregister\nK\nt\n0");
}

}  // namespace
}  // namespace korvo::ffi::glue
