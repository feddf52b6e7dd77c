// The node in use and the status the screens show (nodes_list.cpp has the
// node list and the built-in node).
//
// The fallback while the built-in node syncs: the node access decides
// whether the wallet uses a public node until the built-in node is synced,
// and sends each new decision here. Only the newest decision is applied, and
// only once no operation of the facade runs; it moves the open wallet
// between that public node and the built-in node, and only while the
// built-in node is the wallet's chosen node.
#include <QUrl>

#include "facade_nodes.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk::facade {

DeskTask<void> FacadeNodes::applyNodeFallback(std::optional<QString> url, bool on) {
    fallback_ = FallbackChoice{std::move(url), on};
    auto applying = applyFallback(++fallbackCount_);
    co_return co_await applying;
}

DeskTask<void> FacadeNodes::followBuiltInNode() {
    // Without a decision yet the wallet follows the built-in node itself.
    if (!fallback_) fallback_ = FallbackChoice{};
    auto applying = applyFallback(++fallbackCount_);
    co_return co_await applying;
}

DeskTask<void> FacadeNodes::applyFallback(int number) {
    const std::weak_ptr<int> life = life_;
    for (;;) {
        auto idle = c_.whenIdle();
        co_await Gate::wait(idle);
        if (life.expired() || number != fallbackCount_ || !fallback_) co_return DeskResult<void>{};
        auto asking = builtInOn();
        const bool on = co_await asking;
        if (life.expired() || number != fallbackCount_ || !fallback_ || !on) co_return DeskResult<void>{};
        auto making = theNode();
        node::BuiltInNode* n = co_await making;
        if (life.expired() || number != fallbackCount_ || !fallback_ || !n) co_return DeskResult<void>{};
        const FallbackChoice choice = *fallback_;
        const QString target = choice.on && choice.url ? *choice.url : n->url();
        // With no wallet open the decision is saved as the preferred node, so that the next open reads the node
        // it names and not the built-in node while that still syncs.
        const bool sessionOnTarget = !c_.session_ || !c_.openConfig_ || c_.openConfig_->nodeUrl == target;
        if (sessionOnTarget && c_.configOf(std::nullopt).nodeUrl == target) co_return DeskResult<void>{};
        // An operation started meanwhile: wait for it to end, then decide again.
        if (c_.busyCount_ > 0) continue;
        platform::logInfo(QStringLiteral("desk"),
                          choice.on ? QStringLiteral("node fallback on") : QStringLiteral("node fallback off"));
        auto switching = c_.switchTo(target, std::nullopt, true);
        auto switched = co_await switching;
        if (!switched && !life.expired())
            platform::logWarn(QStringLiteral("desk"), QStringLiteral("node fallback: DeskError"));
        co_return DeskResult<void>{};
    }
}

// ---------------------------------------------------------------- the node in use

// The choice is saved as the settings file's first node (`switchTo`).
DeskTask<void> FacadeNodes::useNode(QString url) {
    // A rescan the user started would hold the switch until it ends: it is stopped first.
    if (c_.rescanning_) {
        auto stopping = c_.stopRescan();
        (void)co_await stopping;
    }
    const QUrl given(url.trimmed());
    info(QStringLiteral("node ") + (given.host().isEmpty() ? QStringLiteral("?") : given.host()));
    auto switching = c_.switchTo(url.trimmed(), std::nullopt, true);
    auto switched = co_await switching;
    if (!switched) co_return switched;
    auto asking = builtInOn();
    const bool wasOn = co_await asking;
    // Stored also when it was never chosen: a node the user picked at the
    // built-in node's own address is another program's, not the built-in node.
    auto leaving = setBuiltInOn(false);
    co_await leaving;
    if (wasOn && builtInNode_) {
        auto stopping = builtInNode_->stop();
        co_await stopping;
    }
    co_return DeskResult<void>{};
}

DeskTask<void> FacadeNodes::useNodeForSession(QString url) {
    // While the built-in node is the wallet's node the failover watch moves nothing.
    auto asking = builtInOn();
    if (co_await asking) co_return DeskResult<void>{};
    if (!c_.session_ || net::NetGate::offline() || (c_.openConfig_ && c_.openConfig_->nodeUrl == url.trimmed()))
        co_return DeskResult<void>{};
    const QUrl given(url.trimmed());
    info(QStringLiteral("node failover: ") + (given.host().isEmpty() ? QStringLiteral("?") : given.host()) +
         QStringLiteral(" for this session"));
    auto switching = c_.switchTo(url.trimmed(), std::nullopt, false);
    co_return co_await switching;
}

DeskTask<void> FacadeNodes::syncNow() {
    auto syncing = c_.retrySync();
    co_return co_await syncing;
}

DeskTask<ServiceStatus> FacadeNodes::status() {
    ServiceStatus s;
    // The open wallet's servers; with none open, those the next open would use.
    const core::WalletConfig servers = c_.openConfig_ ? *c_.openConfig_ : c_.configOf(std::nullopt);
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
    s.nodeHealth = c_.session_ ? c_.nodeHealth_ : ServiceHealth::off;
    s.tipHeight = c_.tipHeight_;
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
    c_.tellSync(s);
    s.startNotice = c_.startNotice_;
    co_return s;
}

}  // namespace korvo::app::desk::facade
