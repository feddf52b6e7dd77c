// The node and relay in use: a node chosen for good or for the session, a switch of
// node and relay written to the settings file, and the status the screens show.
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

// ---------------------------------------------------------------- nodes and status

// The node list, its checks and added nodes are in korvo_desk_wallet_nodes.cpp.

// The choice is saved as the settings file's first node (`switchTo`).
DeskTask<void> KorvoDeskWallet::useNode(QString url) {
    const QUrl given(url.trimmed());
    info(QStringLiteral("node ") + (given.host().isEmpty() ? QStringLiteral("?") : given.host()));
    auto switching = switchTo(url.trimmed(), std::nullopt);
    auto switched = co_await switching;
    if (!switched) co_return switched;
    auto asking = builtInOn();
    if (co_await asking) {
        auto leaving = setBuiltInOn(false);
        co_await leaving;
        if (builtInNode_) {
            auto stopping = builtInNode_->stop();
            co_await stopping;
        }
    }
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::useNodeForSession(QString url) {
    // While the built-in node is the wallet's node the failover watch moves nothing.
    auto asking = builtInOn();
    if (co_await asking) co_return DeskResult<void>{};
    if (!session_ || net::NetGate::offline() || (openConfig_ && openConfig_->nodeUrl == url.trimmed()))
        co_return DeskResult<void>{};
    const QUrl given(url.trimmed());
    info(QStringLiteral("node failover: ") + (given.host().isEmpty() ? QStringLiteral("?") : given.host()) +
         QStringLiteral(" for this session"));
    auto switching = switchTo(url.trimmed(), std::nullopt, false);
    co_return co_await switching;
}

namespace {

/// Writes a switch's node and relay as the first entries of the settings
/// file's lists; a server not given keeps its place.
DeskTask<void> saveServers(std::optional<QString> nodeUrl, std::optional<net::MuraboxRelay> relay) {
    const auto s = settings::hostSettings();
    if (!s) co_return std::unexpected(DeskError::of(s.error().message));
    const QString label = relay ? relay->label() : QString();
    settings::SettingsMap values = node::useServerValues(*s, label, nodeUrl);
    if (values.empty()) co_return DeskResult<void>{};
    auto writing = settings::writeHostSettings(std::move(values));
    auto written = co_await writing;
    if (!written)
        co_return std::unexpected(DeskError::of(std::visit([](const auto& e) { return e.message; }, written.error())));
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
    stopInvoices(false);
    auto restartListeners = [this, relayWasOn, httpWasOn, torWasOn] {
        usePairing();
        startInvoices();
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
        applyOnions(session_);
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
    const QString why = deskErrorText(opened.error());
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
        applyOnions(session_);
        ++revision_;
        routeMurabox(session_);
        startSync();
        restartListeners();
        changed();
        co_return fail<void>(QStringLiteral("Not changed: ") + why);
    }
    warn(QStringLiteral("reopen on the old server failed: ") + reopened.error().text());
    const QString closedWhy = deskErrorText(reopened.error());
    auto locking = lock();
    (void)co_await locking;
    co_return fail<void>(QStringLiteral("Wallet closed: ") + closedWhy + QStringLiteral(". Unlock again."),
                         DeskErrorKind::locked);
}

DeskTask<ServiceStatus> KorvoDeskWallet::status() {
    ServiceStatus s;
    // The open wallet's servers; with none open, those the next open would use.
    const core::WalletConfig servers = openConfig_ ? *openConfig_ : configOf(std::nullopt);
    const QString nodeUrl = servers.nodeUrl.value_or(QString());
    const auto listed = listedNodes();
    const auto known =
        std::find_if(listed.begin(), listed.end(), [&](const NodeServer& n) { return n.url == nodeUrl; });
    if (known != listed.end()) {
        s.node = *known;
    } else {
        const QString host = QUrl(nodeUrl).host();
        s.node.url = nodeUrl;
        s.node.name = host.isEmpty() ? nodeUrl : host;
        s.node.health = ServiceHealth::ok;
    }
    s.nodeHealth = session_ ? nodeHealth_ : ServiceHealth::off;
    s.tipHeight = tipHeight_;
    // The relay entry is the listed one of the same host, whatever its port; the status
    // reads the list as it is kept and never waits for the status site.
    const auto listedRelays = receiving_.keptRelays();
    const QString relayHost = servers.muraboxDomain.toLower();
    std::optional<MuraboxServer> relay;
    for (const auto& r : listedRelays)
        if (r.host.toLower() == relayHost) {
            relay = r;
            break;
        }
    if (!relay) {
        relay = MuraboxServer{};
        relay->host = servers.muraboxDomain;
        relay->port = static_cast<int>(servers.muraboxPort);
        relay->health = ServiceHealth::ok;
    }
    s.relay = *relay;
    receiving_.tellStatus(s);
    s.syncing = (syncRun_ && !syncRun_->isOpen()) || rescanning_;
    s.syncProgress = syncProgress_;
    s.restoreScan = restoreView();
    s.lastSync = syncedAt_;
    if (syncError_) s.nodeProblem = syncError_->message;
    s.startNotice = startNotice_;
    co_return s;
}

}  // namespace korvo::app::desk::facade
