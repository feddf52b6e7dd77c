// The switch of node and relay: the open wallet reopened on the new servers
// (back on the old ones when they do not open), the choice written to the
// settings file. The choice itself and the status are in nodes_choice.cpp.
#include <QUrl>

#include <utility>

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "net_gate.hpp"
#include "node/server_list.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"

namespace korvo::app::desk::facade {

namespace {

/// Writes a switch's node and relay as the first entries of the settings
/// file's lists; a server not given keeps its place.
DeskTask<void> saveServers(std::optional<QString> nodeUrl, std::optional<net::MuraboxRelay> relay) {
    const auto s = settings::hostSettings();
    if (!s) co_return std::unexpected(settingsNotRead(s.error().message));
    const QString label = relay ? relay->label() : QString();
    settings::SettingsMap values = node::useServerValues(*s, label, nodeUrl);
    if (values.empty()) co_return DeskResult<void>{};
    auto writing = settings::writeHostSettings(std::move(values));
    auto written = co_await writing;
    if (!written)
        co_return std::unexpected(
            settingsNotSaved(std::visit([](const auto& e) { return e.message; }, written.error())));
    co_return DeskResult<void>{};
}

}  // namespace

DeskTask<void> KorvoDeskWallet::switchTo(std::optional<QString> nodeUrl, std::optional<net::MuraboxRelay> relay,
                                         bool save) {
    // With no wallet open the choice is only saved: the next open reads it.
    if (!session_ || !openConfig_ || openPassword_.empty()) {
        if (!save) co_return DeskResult<void>{};
        auto saving = saveServers(nodeUrl, relay);
        co_return co_await saving;
    }
    // One switch at a time; operations that start meanwhile wait for it.
    while (switching_ && !switching_->isOpen()) {
        auto running = switching_;
        co_await Gate::wait(running);
    }
    auto gate = std::make_shared<Gate>();
    switching_ = gate;
    struct Done {
        std::shared_ptr<Gate> g;
        ~Done() { g->open(); }
    } done{gate};
    while (busyCount_ > 0) {
        auto idle = whenIdle();
        co_await Gate::wait(idle);
    }
    if (!session_ || !openConfig_) co_return DeskResult<void>{};
    const int lockCount = lockCount_;
    const core::WalletConfig old = *openConfig_;
    core::WalletConfig next = old;
    if (nodeUrl) next.nodeUrl = nodeUrl->isEmpty() ? std::nullopt : nodeUrl;
    if (relay) {
        next.muraboxDomain = relay->host;
        next.muraboxPort = relay->port;
    }
    const QString password = core::keptText(openPassword_);
    // The listeners belong to the session: they stop with it and start again on the reopened one.
    const bool relayWasOn = receiving_.relayListening();
    const bool httpWasOn = receiving_.httpListening();
    const bool torWasOn = settings_.tor && receiving_.torRunning();
    receiving_.stopRelayListener();
    receiving_.stopHttpListener();
    if (torWasOn) receiving_.stopTor();
    // The invoice work and the pairing service belong to the session too; the caches stay.
    invoicesPart_.stopInvoices(false);
    auto restartListeners = [this, relayWasOn, httpWasOn, torWasOn] {
        invoicesPart_.usePairing();
        invoicesPart_.startInvoices();
        if (torWasOn) {
            receiving_.resetTorRestarts();
            receiving_.startTor();
        }
        if (httpWasOn) {
            auto starting = receiving_.setHttpListening(true);
            (void)starting;
        }
        if (relayWasOn) {
            auto starting = receiving_.setMuraboxListening(true);
            (void)starting;
        }
    };
    auto closing = std::move(session_);
    session_.reset();
    closing->dispose();
    auto opening = in_.service.wallets->open(next, password);
    auto opened = co_await opening;
    if (lockCount != lockCount_) {
        if (opened) (*opened)->dispose();
        co_return DeskResult<void>{};
    }
    if (opened) {
        session_ = *opened;
        takeSessionHistory();
        seeds_.applyOnions(session_);
        ++revision_;
        routeMurabox(session_);
        openConfig_ = next;
        nodeHealth_ = ServiceHealth::checking;
        startSync();
        restartListeners();
        changed();
        if (!save) co_return DeskResult<void>{};
        auto saving = saveServers(nodeUrl, relay);
        co_return co_await saving;
    }
    const core::AppError why = opened.error();
    warn(QStringLiteral("reopen on the new server failed: ") + opened.error().text());
    auto back = in_.service.wallets->open(old, password);
    auto reopened = co_await back;
    if (lockCount != lockCount_) {
        if (reopened) (*reopened)->dispose();
        co_return DeskResult<void>{};
    }
    if (reopened) {
        session_ = *reopened;
        takeSessionHistory();
        seeds_.applyOnions(session_);
        ++revision_;
        routeMurabox(session_);
        startSync();
        restartListeners();
        changed();
        co_return std::unexpected(
            DeskError::l10n([why](const ::AppLocalizations& c) { return c.deskErrNotChanged(deskErrorText(why, c)); }));
    }
    warn(QStringLiteral("reopen on the old server failed: ") + reopened.error().text());
    const core::AppError closedBy = reopened.error();
    auto locking = lock();
    (void)co_await locking;
    co_return std::unexpected(DeskError::l10n(DeskErrorKind::locked, [closedBy](const ::AppLocalizations& c) {
        return c.deskErrWalletClosed(deskErrorText(closedBy, c));
    }));
}

}  // namespace korvo::app::desk::facade
