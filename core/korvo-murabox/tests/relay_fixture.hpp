#pragma once
// The relay stand-in for this test binary, started once and shared by its
// tests; each test starts and ends with no fault set.
#include <gtest/gtest.h>

#include "relay_process.hpp"

namespace korvo::murabox::testing {

/// Clears every fault before and after a test.
class RelayTest : public ::testing::Test {
  protected:
    void SetUp() override { relay().fault("clear"); }
    void TearDown() override { relay().fault("clear"); }
};

}  // namespace korvo::murabox::testing
