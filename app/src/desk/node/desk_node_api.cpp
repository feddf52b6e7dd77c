/*
 * Passes fallback decisions on to a sender and keeps the user's fallback answer. FallbackSwitch
 * sends a move to the local node at once but holds a first move to a public node for kDelay, so a
 * short outage causes no switch. lastSent_ is what the sender last got, and pending_ is what the
 * timer will send.
 */
#include "desk_node_api.hpp"

#include <QUrl>

namespace korvo::app::desk {

QString fallbackDecisionText(const FallbackDecision& d) {
    return QStringLiteral("FallbackDecision(") + node::fallbackActionName(d.action) + QStringLiteral(", ") +
           d.nodeUrl.value_or(QStringLiteral("null")) + QStringLiteral(", ") + node::localNodePhaseName(d.phase) +
           QLatin1Char(')');
}

QString nodeHost(const QString& address) {
    const QString withScheme = address.contains(QStringLiteral("://")) ? address : QStringLiteral("http://") + address;
    const QUrl u(withScheme);
    if (u.isValid() && !u.host().isEmpty()) return u.host();
    return address;
}

void FallbackSwitch::deliver(const FallbackDecision& d) {
    // Recorded before sending, so an update() made from within send_ already compares with this
    // decision.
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
                // Already on a public node, so there is nothing to delay: another address is sent
                // at once and the same one is not repeated.
                if (lastSent_->nodeUrl != d.nodeUrl) deliver(d);
                return;
            }
            // A newer decision replaces the waiting one without restarting the timer, so the delay
            // runs from the first usePublic and the latest address is sent.
            pending_ = d;
            if (!timer_)
                timer_ = clock_->callAfter(kDelay, [this] {
                    timer_ = 0;
                    auto p = std::move(pending_);
                    pending_.reset();
                    if (p) deliver(*p);
                });
            return;
        // Drops a waiting move but leaves lastSent_ alone, so the node in use stays, and a later
        // useLocal after useLocal sends nothing.
        case FallbackAction::ask: cancel(); return;
    }
}

QCoro::Task<void> DeskFallback::load() {
    auto task = node_.fallbackChoice();
    value_ = co_await std::move(task);
    emit valueChanged();
}

NodeTask<void> DeskFallback::set(FallbackChoice choice) {
    value_ = choice;
    emit valueChanged();
    auto task = node_.setFallbackChoice(std::move(choice));
    co_return co_await std::move(task);
}

NodeTask<void> DeskFallback::answer(bool yes) {
    FallbackChoice c;
    c.consent = yes ? node::FallbackConsent::accepted : node::FallbackConsent::declined;
    auto url = value_ ? value_->nodeUrl() : node::defaultFallbackNodeUrl();
    // An address that cannot be read ends the answer here, before value_ or the stored choice is
    // touched.
    if (!url) co_return std::unexpected(DeskNodeError{url.error().message});
    c.storedNodeUrl = *url;
    c.at = clock_->now().toUTC();
    auto task = set(std::move(c));
    co_return co_await std::move(task);
}

NodeTask<void> DeskFallback::node(QString address) {
    FallbackChoice c;
    if (value_) {
        c.consent = value_->consent;
        c.at = value_->at;
    }
    c.storedNodeUrl = std::move(address);
    auto task = set(std::move(c));
    co_return co_await std::move(task);
}

DeskNodeError deskNodeErrorOf(const OwnerFailure& failure) {
    return DeskNodeError{failure.text(), failure.unavailable};
}

}  // namespace korvo::app::desk
