/*
 * Runs the toasts on a single timer slot: `show` queues, `next` puts the front toast up and starts
 * its time, and `hide` takes it down and, if others wait, starts the gap that leads back to
 * `next`.
 */
#include "toast_queue.hpp"

namespace korvo::app::desk {

DeskToasts::DeskToasts(DeskClockPtr clock, QObject* parent)
    : QObject(parent), clock_(clock ? std::move(clock) : systemDeskClock()) {}

// The timer callbacks capture `this`, so none may stay pending.
DeskToasts::~DeskToasts() { stopTimer(); }

void DeskToasts::show(const QString& text, int tone) { show(text, tone, Action{}); }

void DeskToasts::show(const QString& text, int tone, Action action) {
    if (action.label.isEmpty() || !action.run) action = Action{};
    queue_.push_back(Toast{text, tone, std::move(action)});
    // Shown or in the gap after one: it waits its turn.
    if (shown_ || timer_) {
        emit changed();
        return;
    }
    next();
}

void DeskToasts::showAction(const QString& text, int tone, const QString& label, const QString& key) {
    show(text, tone, Action{label, [this, key] { emit acted(key); }});
}

void DeskToasts::next() {
    stopTimer();
    if (queue_.empty()) return;
    current_ = std::move(queue_.front());
    queue_.pop_front();
    shown_ = true;
    const Millis time = current_.action.run ? kShownWithActionFor : kShownFor;
    timer_ = clock_->callAfter(time, [this] {
        // Already fired, so `hide` has nothing to cancel.
        timer_ = 0;
        hide();
    });
    emit changed();
}

void DeskToasts::hide() {
    stopTimer();
    shown_ = false;
    if (!queue_.empty()) {
        timer_ = clock_->callAfter(kGap, [this] {
            timer_ = 0;
            next();
        });
    }
    emit changed();
}

void DeskToasts::act() {
    if (!shown_) return;
    // Copied first: a `show` during `hide` or the action itself can replace `current_`.
    const std::function<void()> run = current_.action.run;
    hide();
    if (run) run();
}

void DeskToasts::dismiss() {
    // In the gap, `hide` would restart the 200 ms and delay the next toast.
    if (shown_) hide();
}

void DeskToasts::stopTimer() {
    if (timer_) clock_->cancel(timer_);
    timer_ = 0;
}

}  // namespace korvo::app::desk
