// The close-down under a clock driven by hand: a step over its limit and a
// failing step are logged and left behind, and the close-down always ends.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "close_down.hpp"
#include "log/app_log.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;

namespace {

using StepResult = std::expected<void, QString>;

QStringList lines() { return static_cast<platform::MemoryLogSink&>(platform::AppLog::sink()).lines(); }

// Searches for part of a line, so texts must be distinct enough not to match another message.
bool logged(const QString& text) {
    for (const QString& l : lines())
        if (l.contains(text)) return true;
    return false;
}

/// An action that finishes after `takes` on the clock, with `result`.
CloseAction after(ManualDeskClock& clock, Millis takes, StepResult result, bool* ran = nullptr) {
    // The running coroutine reads its captures from the lambda object, so the action and the clock
    // must both outlive the task.
    return [&clock, takes, result, ran]() -> QCoro::Task<StepResult> {
        // Set before the wait, so it tells that the step has started, not that it has finished.
        if (ran) *ran = true;
        co_await clock.sleep(takes);
        co_return result;
    };
}

class CloseDown : public ::testing::Test {
  protected:
    void SetUp() override { platform::AppLog::reset(); }
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
};

}  // namespace

TEST_F(CloseDown, ASlowWalletAndAFailingNodeStepAreLoggedAndPassed) {
    bool nodeRan = false;
    bool done = false;
    auto task =
        deskCloseDown(clock, after(*clock, 50s, {}),
                      after(*clock, 3s, std::unexpected(QStringLiteral("node process did not stop")), &nodeRan));
    task.then([&] { done = true; });
    // One millisecond short of the wallet's 40 s limit, the node step must not have begun.
    clock->advance(39'999ms);
    EXPECT_FALSE(nodeRan);
    clock->advance(1ms);
    EXPECT_TRUE(nodeRan);
    EXPECT_TRUE(logged("closing: wallet still busy after 40 s; closing anyway"));
    EXPECT_FALSE(done);
    // The node step began at 40 s and fails after its 3 s, which makes the total of 43000 ms.
    clock->advance(3s);
    EXPECT_TRUE(done);
    EXPECT_TRUE(logged("closing: local node failed (node process did not stop); closing anyway"));
    EXPECT_TRUE(logged("closed after 43000 ms"));
    EXPECT_TRUE(lines().first().contains("closing"));
    // The wallet's action was left running; its late end changes nothing.
    clock->advance(20s);
    // The clock stands at 63 s, past the wallet's own end at 50 s, so no timer may be left.
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(CloseDown, StepsWithinTheirLimitsLogNoWarning) {
    bool done = false;
    deskCloseDown(clock, after(*clock, 2s, {}), after(*clock, 1s, {})).then([&] { done = true; });
    clock->advance(3s);
    EXPECT_TRUE(done);
    // The colon matters: the warnings begin with "closing:", while the plain opening line may
    // contain "closing".
    EXPECT_FALSE(logged("closing:"));
    EXPECT_TRUE(logged("closed after 3000 ms"));
}

TEST_F(CloseDown, LimitsAndThrownFailures) {
    struct Case {
        const char* name;
        // A factory, because each case gets its own clock and the step has to sleep on that one.
        std::function<CloseAction(ManualDeskClock&)> nodeStep;
        const char* warning;
        qint64 total;
    } cases[] = {
        {"node over its limit", [](ManualDeskClock& c) { return after(c, 100s, {}); },
         "closing: local node still busy after 25 s; closing anyway", 25000},
        {"node throws while starting",
         [](ManualDeskClock&) -> CloseAction {
             // With no co_await or co_return this lambda is no coroutine, so it throws at the call
             // itself, before any task exists.
             return []() -> QCoro::Task<StepResult> { throw std::runtime_error("no process table"); };
         },
         "closing: local node failed (no process table); closing anyway", 0},
    };
    for (const auto& c : cases) {
        // Clears the lines of the case before, which could otherwise satisfy the checks.
        platform::AppLog::reset();
        auto clk = std::make_shared<ManualDeskClock>();
        bool done = false;
        deskCloseDown(clk, after(*clk, 0ms, {}), c.nodeStep(*clk)).then([&] { done = true; });
        // A single jump of 100 s must still report 25000 ms for the first case, the moment its
        // limit ran out.
        clk->advance(100s);
        EXPECT_TRUE(done) << c.name;
        EXPECT_TRUE(logged(c.warning)) << c.name;
        EXPECT_TRUE(logged(QStringLiteral("closed after %1 ms").arg(c.total))) << c.name;
    }
}
