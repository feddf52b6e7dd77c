/*
 * Holds the user's fallback answer for the views and saves changes through the node access.
 * answer() and node() each build a whole choice and pass it to set(), which waits for running
 * reads before it replaces the value.
 */
#include "desk_node.hpp"

#include <QUrl>

#include <qcoro/qcorosignal.h>

namespace korvo::app::desk {

QString nodeHost(const QString& address) {
    const QString withScheme = address.contains(QStringLiteral("://")) ? address : QStringLiteral("http://") + address;
    const QUrl u(withScheme);
    if (u.isValid() && !u.host().isEmpty()) return u.host();
    return address;
}

QCoro::Task<void> DeskFallback::load() {
    ++loading_;
    auto task = node_.fallbackChoice();
    value_ = co_await std::move(task);
    // Lowered before loaded is emitted, since set() tests the count again when it wakes. With two
    // reads running, it waits for both.
    --loading_;
    emit valueChanged();
    emit loaded();
}

NodeTask<void> DeskFallback::set(FallbackChoice choice) {
    while (loading_ > 0) co_await qCoro(this, &DeskFallback::loaded);
    value_ = choice;
    emit valueChanged();
    auto task = node_.setFallbackChoice(std::move(choice));
    co_return co_await std::move(task);
}

NodeTask<void> DeskFallback::answer(bool yes) {
    FallbackChoice c;
    c.consent = yes ? node::FallbackConsent::accepted : node::FallbackConsent::declined;
    auto url = value_ ? value_->nodeUrl() : node::defaultFallbackNodeUrl();
    if (!url) co_return std::unexpected(nodeSettingsNotRead(url.error().message));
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

}  // namespace korvo::app::desk
