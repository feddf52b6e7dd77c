/*
 * Runs delayed callbacks either from Qt timers or from a table that moves only by hand. A sleeping
 * coroutine is just such a callback, so it follows whichever clock it was given. In both clocks an
 * entry leaves its table before its callback runs, which lets the callback set or cancel timers
 * freely.
 */
#include "desk_clock.hpp"

#include <QElapsedTimer>
#include <QTimer>

namespace korvo::app::desk {
namespace {

struct SleepAwaiter {
    DeskClock& clock;
    Millis delay;
    // Even a zero delay suspends and goes through a timer.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        clock.callAfter(delay, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

QElapsedTimer& processTimer() {
    // Starts at the first call and is shared by every system clock, so only differences between
    // readings mean something.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

}  // namespace

QCoro::Task<void> DeskClock::sleep(Millis delay) {
    SleepAwaiter sleeping{*this, delay};
    co_await sleeping;
}

SystemDeskClock::SystemDeskClock() : context_(std::make_unique<QObject>()) {}
// Deleting the context deletes its child timers, so callbacks still waiting never run.
SystemDeskClock::~SystemDeskClock() = default;

qint64 SystemDeskClock::elapsedMs() const { return processTimer().elapsed(); }

int SystemDeskClock::callAfter(Millis delay, std::function<void()> callback) {
    const int id = next_++;
    auto* timer = new QTimer(context_.get());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id, timer, cb = std::move(callback)] {
        timers_.erase(id);
        // The timer is still emitting its signal here, so its deletion waits for the event loop.
        timer->deleteLater();
        cb();
    });
    timers_[id] = timer;
    // QTimer takes an int: a longer delay is cut to 2147483647 ms, about 24.8 days.
    timer->start(static_cast<int>(std::min<Millis::rep>(delay.count(), INT32_MAX)));
    return id;
}

void SystemDeskClock::cancel(int id) {
    auto it = timers_.find(id);
    // An id that has fired or is unknown is ignored.
    if (it == timers_.end()) return;
    it->second->deleteLater();
    static_cast<QTimer*>(it->second)->stop();
    timers_.erase(it);
}

int ManualDeskClock::callAfter(Millis delay, std::function<void()> callback) {
    const int id = next_++;
    // A zero or negative delay is due at once, yet still waits for the next advance.
    pending_[id] = Pending{elapsed_ + std::max<qint64>(0, delay.count()), std::move(callback)};
    return id;
}

void ManualDeskClock::advance(Millis by) {
    const qint64 target = elapsed_ + std::max<qint64>(0, by.count());
    // The table is searched afresh after each callback. With timers due at 10 and 30, advancing 50
    // from 0 fires both; if the second sets one of 15, that fires at 45 in the same call.
    for (;;) {
        auto next = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->second.due <= target && (next == pending_.end() || it->second.due < next->second.due)) next = it;
        if (next == pending_.end()) break;
        // The callback sees its own deadline as the current time, not the target.
        elapsed_ = std::max(elapsed_, next->second.due);
        auto cb = std::move(next->second.callback);
        pending_.erase(next);
        cb();
    }
    elapsed_ = target;
}

DeskClockPtr systemDeskClock() {
    static DeskClockPtr clock = std::make_shared<SystemDeskClock>();
    return clock;
}

}  // namespace korvo::app::desk
