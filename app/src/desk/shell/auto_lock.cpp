/*
 * Keeps two one-shot timers while active: the lock countdown and a short throttle for pointer
 * input. An event filter on the application feeds key() and poke(), and both end in restart(),
 * which replaces the two timers together. A timer id of 0 means that none is pending.
 */
#include "auto_lock.hpp"

#include <QCoreApplication>
#include <QEvent>

#include "log/app_log.hpp"

namespace korvo::app::desk {

DeskAutoLock::DeskAutoLock(DeskClockPtr clock, std::function<void()> lock, std::function<bool()> scanning,
                           QObject* parent)
    : QObject(parent), clock_(std::move(clock)), lock_(std::move(lock)), scanning_(std::move(scanning)) {}

// The timer callbacks capture this, so they must be cancelled before the object goes.
DeskAutoLock::~DeskAutoLock() {
    stopTimers();
    if (filtering_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void DeskAutoLock::setActive(bool on) {
    if (on == active_) return;
    active_ = on;
    if (auto* app = QCoreApplication::instance()) {
        if (on && !filtering_) app->installEventFilter(this);
        if (!on && filtering_) app->removeEventFilter(this);
        filtering_ = on;
    }
    if (on)
        restart();
    else
        stopTimers();
    emit activeChanged();
}

// Zero and negative periods mean off: -5 is stored as none. While inactive the value is just kept
// for the next activation.
void DeskAutoLock::setPeriod(std::optional<int> minutes) {
    if (minutes && *minutes <= 0) minutes.reset();
    if (minutes == minutes_) return;
    minutes_ = minutes;
    if (active_) restart();
}

void DeskAutoLock::stopTimers() {
    if (lockTimer_) clock_->cancel(std::exchange(lockTimer_, 0));
    if (throttleTimer_) clock_->cancel(std::exchange(throttleTimer_, 0));
}

void DeskAutoLock::restart() {
    stopTimers();
    throttleTimer_ = clock_->callAfter(kThrottle, [this] { throttleTimer_ = 0; });
    // Widened before multiplying: 15 minutes give 900000 ms, but from 35792 minutes on the product
    // would overflow a 32-bit int.
    if (minutes_) lockTimer_ = clock_->callAfter(Millis(qint64(*minutes_) * 60000), [this] { fire(); });
}

void DeskAutoLock::key() {
    if (active_) restart();
}

// A move 400 ms after a restart is ignored, so the lock can come up to a second early, counted
// from the last move.
void DeskAutoLock::poke() {
    if (active_ && throttleTimer_ == 0) restart();
}

void DeskAutoLock::fire() {
    // This timer is spent; clearing its id first keeps a stopTimers() reached through lock_() from
    // cancelling it.
    lockTimer_ = 0;
    if (!active_) return;
    if (scanning_ && scanning_())
        platform::logInfo(QStringLiteral("session"), QStringLiteral("auto-lock stops the scan; its progress is kept"));
    else
        platform::logInfo(QStringLiteral("session"), QStringLiteral("auto-lock"));
    if (lock_) lock_();
}

bool DeskAutoLock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: key(); break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::HoverMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin: poke(); break;
        default: break;
    }
    // The base filter returns false, so watched events still reach their receivers.
    return QObject::eventFilter(watched, event);
}

}  // namespace korvo::app::desk
