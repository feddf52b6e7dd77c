/*
 * Runs the closing of the wallet and then of the built-in nodes, each under its own time limit, so
 * that a stuck or failing step cannot hold up the exit. Each step races its action against a timer
 * through a shared Race; the first to settle it resumes the step, which logs a timeout or failure
 * and returns normally.
 */
#include "close_down.hpp"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

#include "log/app_log.hpp"

namespace korvo::app::desk {
namespace {

const QString kTag = QStringLiteral("desk");

enum class Outcome { finished, failed, timedOut };

/// The first of the action's end and the limit; whichever comes second finds it settled.
struct Race {
    bool settled{false};
    Outcome outcome{Outcome::finished};
    QString failure;
    std::coroutine_handle<> waiter;

    void settle(Outcome o, QString why = QString()) {
        if (settled) return;
        settled = true;
        outcome = o;
        failure = std::move(why);
        // The handle is cleared before resuming, so it is used once. It is empty when the race is
        // settled before anyone waits; await_ready then skips the suspension.
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

// A plain pointer, awaited as a named local: g++ 12 destroys an owning
// temporary inside an awaited expression twice.
struct RaceAwaiter {
    Race* race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
    void await_resume() const noexcept {}
};

// Takes the action by value, so the coroutine owns its copy and can go on running after the step
// has timed out. Exceptions become error results, which lets the race settle at once and not wait
// for the limit.
QCoro::Task<std::expected<void, QString>> guarded(CloseAction action) {
    // A failure thrown while starting the action counts like one it reports.
    std::optional<QCoro::Task<std::expected<void, QString>>> task;
    try {
        task.emplace(action());
    } catch (const std::exception& e) {
        co_return std::unexpected(QString::fromUtf8(e.what()));
    } catch (...) {
        co_return std::unexpected(QStringLiteral("unknown failure"));
    }
    std::expected<void, QString> result;
    try {
        result = co_await std::move(*task);
    } catch (const std::exception& e) {
        result = std::unexpected(QString::fromUtf8(e.what()));
    } catch (...) {
        result = std::unexpected(QStringLiteral("unknown failure"));
    }
    co_return result;
}

}  // namespace

QCoro::Task<void> runCloseStep(DeskClock& clock, QString step, std::chrono::seconds limit, const CloseAction& action) {
    // Shared by the timer, the action's continuation and this frame: an action that ends after the
    // limit still finds a live Race and changes nothing.
    auto race = std::make_shared<Race>();
    const int timer = clock.callAfter(limit, [race] { race->settle(Outcome::timedOut); });
    guarded(action).then([race](std::expected<void, QString> r) {
        if (r)
            race->settle(Outcome::finished);
        else
            race->settle(Outcome::failed, r.error());
    });
    // The plain pointer is good because the local race keeps the object alive across the await.
    RaceAwaiter settled{race.get()};
    co_await settled;
    clock.cancel(timer);
    switch (race->outcome) {
        case Outcome::finished: break;
        case Outcome::timedOut:
            platform::logWarn(
                kTag, QStringLiteral("closing: %1 still busy after %2 s; closing anyway").arg(step).arg(limit.count()));
            break;
        case Outcome::failed:
            platform::logWarn(kTag, QStringLiteral("closing: %1 failed (%2); closing anyway").arg(step, race->failure));
            break;
    }
}

QCoro::Task<void> deskCloseDown(DeskClockPtr clock, CloseAction closeWallet, CloseAction stopAllBuiltInNodes) {
    const qint64 started = clock->elapsedMs();
    platform::logInfo(kTag, QStringLiteral("closing"));
    const QString walletStep = QStringLiteral("wallet");
    // The nodes are stopped only after the wallet step is over, but also when that step failed or
    // ran out of time.
    co_await runCloseStep(*clock, walletStep, kCloseWalletLimit, closeWallet);
    const QString nodesStep = QStringLiteral("local node");
    co_await runCloseStep(*clock, nodesStep, kCloseNodesLimit, stopAllBuiltInNodes);
    platform::logInfo(kTag, QStringLiteral("closed after %1 ms").arg(clock->elapsedMs() - started));
}

}  // namespace korvo::app::desk
