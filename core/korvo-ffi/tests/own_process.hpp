#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvo::ffi::tests {

/// Runs a case whose effects last for the rest of its process (the core's
/// shutdown ends the bridge for good) in a process of its own, which exits
/// with the case's verdict: the program's other cases run after it.
template <typename F>
void in_own_process(F&& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace korvo::ffi::tests
