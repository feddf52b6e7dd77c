/*
 * Takes the window back to the unlock page, either because a lock was asked for or because the
 * controller reports a closed wallet. A requested lock is a race between the controller's answer
 * and a timer, and the coroutine resumes on whichever comes first. Both roads close the overlays
 * before the history is reset.
 */
#include "shell_lock.hpp"

#include <coroutine>
#include <memory>

#include "log/app_log.hpp"

namespace korvo::app::desk {
namespace {

/// Whichever of the lock's end and the limit comes first.
struct LockRace {
    bool settled{false};
    std::optional<DeskResult<void>> result;  ///< none when the limit came first
    std::coroutine_handle<> waiter;
    // The first call wins. If the limit passes at 30 s and the lock ends at 34 s, the second call
    // finds `settled` set and its result is dropped. The waiter is taken out before it is resumed,
    // because resuming runs the rest of the coroutine inside this call.
    void settle(std::optional<DeskResult<void>> r) {
        if (settled) return;
        settled = true;
        result = std::move(r);
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

/// Holds a plain pointer: the caller keeps the race alive, and no owning
/// temporary sits inside the awaited expression.
struct LockRaceAwaiter {
    LockRace* race;
    // A lock that answers at once has settled the race before the wait begins; suspending then
    // would leave nobody to resume the coroutine.
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
    void await_resume() const noexcept {}
};

}  // namespace

DeskShellLock::DeskShellLock(DeskController* controller, DeskNav* nav, DeskClockPtr clock, QObject* parent)
    : QObject(parent), controller_(controller), nav_(nav), clock_(std::move(clock)) {
    if (controller_) connect(controller_->closed(), &DeskClosed::valueChanged, this, &DeskShellLock::showClosed);
}

void DeskShellLock::showClosed() {
    QPointer<DeskClosed> closed = controller_ ? controller_->closed() : nullptr;
    // An empty value means there is nothing to tell, which also covers the change made by the
    // clearing below.
    if (!closed || !closed->value()) return;
    const QString why = *closed->value();
    emit closeOverlays();
    if (nav_) nav_->reset(DeskRoute::unlock, why);
    // Cleared after this listener has returned, not inside it.
    QMetaObject::invokeMethod(
        this,
        [closed] {
            if (closed) closed->set(std::nullopt);
        },
        Qt::QueuedConnection);
}

void DeskShellLock::setLocking(bool on) {
    if (on == locking_) return;
    locking_ = on;
    emit lockingChanged();
}

// `then` is taken by value so that it stays in the coroutine's frame across the wait.
QCoro::Task<LockOutcome> DeskShellLock::lockWallet(QVariant then) {
    if (locking_ || !controller_) co_return LockOutcome::alreadyLocking;
    setLocking(true);
    if (controller_->api().wallets.busy()) emit notice(QStringLiteral("deskShellLocksAfterSend"));

    auto race = std::make_shared<LockRace>();
    // Both callbacks share ownership of the race, so the one that comes late still finds it alive.
    const int timer = clock_->callAfter(kLockLimit, [race] { race->settle(std::nullopt); });
    controller_->lock().then([race](DeskResult<void> r) { race->settle(std::move(r)); });
    LockRaceAwaiter settled{race.get()};
    co_await settled;
    clock_->cancel(timer);

    const bool timedOut = !race->result.has_value();
    // A lock that ran into the limit still moves to the unlock page; only a reported error keeps
    // the window where it is.
    if (timedOut) {
        platform::logWarn(QStringLiteral("session"),
                          QStringLiteral("lock still busy after %1 s; the unlock page shows").arg(kLockLimit.count()));
    } else if (!race->result->has_value()) {
        // Cleared before the message goes out, so whoever hears of the failure can already ask for
        // a new lock.
        setLocking(false);
        emit failed(race->result->error().text(texts_ ? *texts_ : AppLocalizations::english()));
        co_return LockOutcome::failed;
    }
    setLocking(false);
    emit closeOverlays();
    if (nav_) nav_->reset(DeskRoute::unlock, then);
    co_return timedOut ? LockOutcome::timedOut : LockOutcome::locked;
}

void DeskShellLock::lock(const QVariant& then) {
    lockWallet(then).then([](LockOutcome) {});
}

}  // namespace korvo::app::desk
