/*
 * Wires a page's model to its controller and navigation, calls ready() once both are there, and
 * supplies the wallet steps that pages share. The two setters may run in either order, because
 * each calls maybeReady(), which acts the first time both pointers are set. The coroutines list
 * wallets, find a newly added one, mark its setup as pending or switch the node, and check after a
 * wait whether the object they would touch still exists.
 */
#include "onb_model.hpp"

#include "l10n/app_localizations.h"
#include "onb_parts.hpp"

namespace korvo::app::desk::onboarding {

void OnbModel::setController(DeskController* c) {
    if (controller_ == c) return;
    controller_ = c;
    emit wired();
    maybeReady();
}

void OnbModel::setNav(DeskNav* n) {
    if (nav_ == n) return;
    nav_ = n;
    emit wired();
    maybeReady();
}

void OnbModel::setTexts(AppLocalizations* t) {
    if (texts_ == t) return;
    texts_ = t;
    emit wired();
}

void OnbModel::maybeReady() {
    if (ready_ || !controller_ || !nav_) return;
    // Set before the call is queued, so a further setter cannot queue ready() twice. Replacing the
    // controller later emits wired() but does not run ready() again.
    ready_ = true;
    // After the page has set all its properties (its argument among them).
    QMetaObject::invokeMethod(
        this, [this] { ready(); }, Qt::QueuedConnection);
}

std::shared_ptr<OnbServices> OnbModel::services() const {
    if (services_) return services_;
    if (!controller_) return nullptr;
    const DeskWalletApiPtr& port = controller_->port();
    // Shares ownership of the whole port while pointing at its onboarding member, so whoever holds
    // the services keeps the port alive.
    return port ? std::shared_ptr<OnbServices>(port, &port->onboarding) : nullptr;
}

DeskTask<void> moveToBuiltInNode(DeskController& controller, OnbServices& services) {
    // The controller is watched across the wait, but services is a plain reference that the caller
    // must keep alive until useBuiltInNode() has finished.
    QPointer<DeskController> alive = &controller;
    auto readying = services.useBuiltInNode();
    auto move = co_await std::move(readying);
    if (!move) co_return std::unexpected(move.error());
    if (!alive)
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletLocked));
    // An address means a node to switch to; without one the wallet's own switch does the work.
    if (move->address) {
        auto switching = alive->useNode(*move->address);
        co_return co_await std::move(switching);
    }
    auto switching = alive->useBuiltInNode();
    co_return co_await std::move(switching);
}

QString OnbModel::nextWalletName() const {
    if (listed_) return defaultWalletName(texts(), *listed_);
    if (controller_ && controller_->state().wallets) return defaultWalletName(texts(), *controller_->state().wallets);
    return defaultWalletName(texts(), {});
}

QCoro::Task<std::vector<WalletEntry>> OnbModel::listWallets() {
    QPointer<OnbModel> self(this);
    DeskApiPointer api(this->api());
    if (!api) co_return std::vector<WalletEntry>{};
    auto list = co_await api->wallets.wallets();
    if (!list) co_return std::vector<WalletEntry>{};
    // Only a successful read replaces the remembered list, so names still come from the last good
    // one after a failure.
    if (self) self->listed_ = *list;
    co_return *list;
}

DeskTask<std::vector<WalletEntry>> OnbModel::listWalletsOrFail() {
    QPointer<OnbModel> self(this);
    DeskApiPointer api(this->api());
    if (!api) co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletLocked));
    auto list = co_await api->wallets.wallets();
    if (list && self) self->listed_ = *list;
    co_return list;
}

QCoro::Task<void> OnbModel::readNames() {
    QPointer<OnbModel> self(this);
    auto listing = listWallets();
    co_await std::move(listing);
    if (self) self->namesRead();
}

QCoro::Task<QVariantMap> addedWallet(DeskApiPointer api, QSet<QString> before, std::optional<QString> notice) {
    // Overwritten by each wallet not in before: with a known and a, b, c listed, the result is c.
    std::optional<QString> id;
    if (api) {
        auto list = co_await api->wallets.wallets();
        if (list)
            for (const auto& w : *list)
                if (!before.contains(w.id)) id = w.id;
    }
    co_return unlockAddedArg(id, notice);
}

QCoro::Task<void> markSetupPending(std::shared_ptr<OnbServices> services, QVariantMap added, bool restored) {
    const QString id = added.value(QStringLiteral("walletId")).toString();
    if (id.isEmpty() || !services) co_return;
    auto marked = co_await services->setSetupPending(id, true);
    // The restored mark is written only once the pending mark has been stored.
    if (!marked) co_return;
    if (restored) co_await services->setSetupRestored(id);
}

}  // namespace korvo::app::desk::onboarding
