// The demonstration's nodes: the canned node list, checks, the node in use and the
// status the screens show.
#include <QUrl>

#include <algorithm>

#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

DeskTask<std::vector<NodeServer>> MockDeskWallet::nodes() { co_return std::vector<NodeServer>(ledger_.nodes); }
DeskTask<void> MockDeskWallet::addNode(NodeServer node) {
    // Marked as the user's own whatever the caller passed. Lookups by URL take the first match, so
    // an entry added under a URL already listed stays hidden behind the earlier one.
    node.own = true;
    ledger_.nodes.push_back(node);
    co_return DeskResult<void>();
}
DeskTask<NodeServer> MockDeskWallet::checkNode(QString url) {
    co_await wait(3);
    // A listed node answers with its ledger entry, and the URL must match exactly. This comes
    // before the "bad" test, which therefore applies to unlisted URLs only.
    for (const auto& n : ledger_.nodes)
        if (n.url == url) co_return NodeServer(n);
    NodeServer n;
    n.url = url;
    // An unreachable node is a successful check whose health is down, not an error.
    if (url.contains(QLatin1String("bad"))) {
        n.name = url;
        n.health = ServiceHealth::down;
        co_return n;
    }
    const QString host = QUrl(url).host();
    // Text without a scheme, such as plain "mynode", parses with no host, and the text itself then
    // serves as the name.
    n.name = host.isEmpty() ? url : host;
    n.health = ServiceHealth::ok;
    n.latencyMs = 48;
    // The same height as the tip in status(), so a newly checked node does not appear to lag
    // behind.
    n.height = 2'914'414;
    n.version = QStringLiteral("3.6.0");
    n.own = true;
    co_return n;
}
DeskTask<void> MockDeskWallet::useNode(QString url) {
    co_await wait(1);
    // Trimmed because status() compares this text exactly with the listed URLs; a stray space
    // would make a listed node look unlisted.
    ledger_.nodeInUse = url.trimmed();
    // Of the node switches here, only this one advances sessionRevision_; the session, built-in
    // and follow variants leave it as it is.
    ++sessionRevision_;
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::useNodeForSession(QString url) {
    co_await wait(1);
    ledger_.nodeInUse = url.trimmed();
    co_return DeskResult<void>();
}
QString MockDeskWallet::builtInNodeUrl() const {
    // The settings are read anew on each call, so a port changed since the wallet was built is
    // picked up. If they are not loaded, the settings given at construction serve instead.
    auto loaded = settings::hostSettings();
    return QStringLiteral("http://127.0.0.1:%1").arg((loaded ? *loaded : host_).localNodeApiPort());
}
DeskTask<void> MockDeskWallet::useBuiltInNode(bool) {
    co_await wait(1);
    ledger_.nodeInUse = builtInNodeUrl();
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::followBuiltInNode() {
    co_await wait(1);
    // A remote node in use stays; only the built-in node's port is followed.
    if (ledger_.nodeInUse.startsWith(QLatin1String("http://127.0.0.1:"))) ledger_.nodeInUse = builtInNodeUrl();
    co_return DeskResult<void>();
}
DeskTask<void> MockDeskWallet::syncNow() {
    co_await wait(3);
    co_return DeskResult<void>();
}

DeskTask<ServiceStatus> MockDeskWallet::status() {
    ServiceStatus s;
    auto node = std::find_if(ledger_.nodes.begin(), ledger_.nodes.end(),
                             [&](const NodeServer& n) { return n.url == ledger_.nodeInUse; });
    if (node != ledger_.nodes.end()) {
        s.node = *node;
    } else if (!ledger_.nodeInUse.isEmpty()) {
        // A node in use that the list lacks (the built-in node, an own node
        // given at setup) is still the node in use: never report another.
        s.node.url = ledger_.nodeInUse;
        s.node.health = ServiceHealth::ok;
    } else if (!ledger_.nodes.empty()) {
        // Reached only when no node is in use; with an empty list as well, the node stays at its
        // defaults.
        s.node = ledger_.nodes.front();
    }
    s.nodeHealth = s.node.health;
    s.tipHeight = 2'914'414;
    auto relay = std::find_if(ledger_.relays.begin(), ledger_.relays.end(),
                              [&](const MuraboxServer& m) { return m.host == ledger_.relayDomain; });
    if (relay != ledger_.relays.end()) {
        s.relay = *relay;
    } else {
        // A relay that the list lacks is still reported under its own domain, with its health as
        // checking.
        s.relay.host = ledger_.relayDomain;
        s.relay.port = 443;
        s.relay.health = ServiceHealth::checking;
    }
    // Switching the relay off overrides the reported health only; s.relay keeps the health of the
    // server itself.
    s.relayHealth = relayOn_ ? s.relay.health : ServiceHealth::off;
    s.httpHealth = httpOn_ ? ServiceHealth::ok : ServiceHealth::off;
    s.torHealth = settings_.tor ? ServiceHealth::ok : ServiceHealth::off;
    s.torConnected = settings_.tor;
    s.torFound = true;
    s.lastSync = ago(0, 0, 1);
    co_return s;
}

// Contacts

}  // namespace korvo::app::desk
