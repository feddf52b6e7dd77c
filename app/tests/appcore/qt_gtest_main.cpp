// GoogleTest with a Qt application object, so queued invocations and
// coroutines run on this (the UI) thread's event loop.
#include "qt_gtest_main.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::function<void()>>& endSteps() {
    static std::vector<std::function<void()>> steps;
    return steps;
}

}  // namespace

void app_test::atTestsEnd(std::function<void()> step) { endSteps().push_back(std::move(step)); }

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    auto& steps = endSteps();
    while (!steps.empty()) {
        auto step = std::move(steps.back());
        steps.pop_back();
        step();
    }
    return result;
}
