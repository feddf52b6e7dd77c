#pragma once
// What a test program does once its tests have run, while the Qt
// application object still lives (see qt_gtest_main.cpp).
#include <functional>

namespace app_test {

/// Runs `step` after the last test, before the application object goes,
/// later registrations first. A program over the real core registers the
/// core's shutdown here: a core thread still finishing work when the
/// program ends must not post into the application's ports as their
/// statics are destroyed.
void atTestsEnd(std::function<void()> step);

}  // namespace app_test
