/*
 * Turns the decisions about the node into sends to the wallet: update() passes one on at once,
 * holds it in pending_ behind a single timer, or drops it, and deliver() records what was sent so
 * that repeats are not sent again.
 */
#include "fallback_switch.hpp"

namespace korvo::app::desk {

QString fallbackDecisionText(const FallbackDecision& d) {
    return QStringLiteral("FallbackDecision(") + node::fallbackActionName(d.action) + QStringLiteral(", ") +
           d.nodeUrl.value_or(QStringLiteral("null")) + QStringLiteral(", ") + node::localNodePhaseName(d.phase) +
           QLatin1Char(')');
}

void FallbackSwitch::deliver(const FallbackDecision& d) {
    lastSent_ = d;
    send_(d);
}

void FallbackSwitch::cancel() {
    if (timer_) clock_->cancel(timer_);
    timer_ = 0;
    pending_.reset();
}

void FallbackSwitch::update(const FallbackDecision& d) {
    using node::FallbackAction;
    switch (d.action) {
        case FallbackAction::useLocal:
            cancel();
            if (!lastSent_ || lastSent_->action != FallbackAction::useLocal) deliver(d);
            return;
        case FallbackAction::usePublic:
            if (lastSent_ && lastSent_->action == FallbackAction::usePublic) {
                cancel();
                if (lastSent_->nodeUrl != d.nodeUrl) deliver(d);
                return;
            }
            // A newer decision replaces the held one but leaves the timer running: a url that
            // changes 50 seconds in still goes out at 60, with the latest url.
            pending_ = d;
            if (!timer_)
                timer_ = clock_->callAfter(kDelay, [this] {
                    timer_ = 0;
                    auto p = std::move(pending_);
                    pending_.reset();
                    if (p) deliver(*p);
                });
            return;
        case FallbackAction::ask: cancel(); return;
    }
}

}  // namespace korvo::app::desk
