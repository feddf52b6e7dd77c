// The demonstration's nodes: the canned node list, checks, the node in use and the
// status the screens show.
#include "demo_nodes.hpp"

#include <QUrl>

#include <algorithm>

#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

// Answers node requests from the ledger's list without contacting any node; run_.wait() stands in
// for the delay. The node in use is kept as a URL, not as a pointer into the list, so it may name
// a node the list lacks. The use methods write that URL and status() looks it up again on each
// call, together with the relay and the run's switches.
DeskTask<std::vector<NodeServer>> DemoNodes::nodes() { co_return std::vector<NodeServer>(run_.ledger.nodes); }
DeskTask<void> DemoNodes::addNode(NodeServer node) {
    node.own = true;
    run_.ledger.nodes.push_back(node);
    co_return DeskResult<void>();
}
DeskTask<NodeServer> DemoNodes::checkNode(QString url) {
    co_await run_.wait(3);
    // The list is searched first, so a listed node keeps its own health even when its URL contains
    // "bad".
    for (const auto& n : run_.ledger.nodes)
        if (n.url == url) co_return NodeServer(n);
    NodeServer n;
    n.url = url;
    if (url.contains(QLatin1String("bad"))) {
        n.name = url;
        n.health = ServiceHealth::down;
        co_return n;
    }
    const QString host = QUrl(url).host();
    // QUrl finds no host in text without a scheme, such as a bare host name; the whole text is
    // then the name.
    n.name = host.isEmpty() ? url : host;
    n.health = ServiceHealth::ok;
    n.latencyMs = 48;
    // The same height as the tip in status(), so a checked node appears level with the chain.
    n.height = 2'914'414;
    n.version = QStringLiteral("3.6.0");
    n.own = true;
    co_return n;
}
DeskTask<void> DemoNodes::useNode(QString url) {
    co_await run_.wait(1);
    // Trimmed because status() finds the node by an exact match of the URL.
    run_.ledger.nodeInUse = url.trimmed();
    // The step useNodeForSession() leaves out: only this choice raises the session's revision.
    ++run_.sessionRevision;
    co_return DeskResult<void>();
}
DeskTask<void> DemoNodes::useNodeForSession(QString url) {
    co_await run_.wait(1);
    run_.ledger.nodeInUse = url.trimmed();
    co_return DeskResult<void>();
}
QString DemoNodes::builtInNodeUrl() const {
    // Asks for the settings at each call, so followBuiltInNode() can pick up a changed port; the
    // run's own copy serves when they can't be had.
    auto loaded = settings::hostSettings();
    return QStringLiteral("http://127.0.0.1:%1").arg((loaded ? *loaded : run_.host).localNodeApiPort());
}
DeskTask<void> DemoNodes::useBuiltInNode(bool) {
    co_await run_.wait(1);
    run_.ledger.nodeInUse = builtInNodeUrl();
    co_return DeskResult<void>();
}
DeskTask<void> DemoNodes::followBuiltInNode() {
    co_await run_.wait(1);
    // A remote node in use stays; only the built-in node's port is followed.
    if (run_.ledger.nodeInUse.startsWith(QLatin1String("http://127.0.0.1:"))) run_.ledger.nodeInUse = builtInNodeUrl();
    co_return DeskResult<void>();
}
DeskTask<void> DemoNodes::syncNow() {
    co_await run_.wait(3);
    co_return DeskResult<void>();
}

DeskTask<ServiceStatus> DemoNodes::status() {
    ServiceStatus s;
    auto node = std::find_if(run_.ledger.nodes.begin(), run_.ledger.nodes.end(),
                             [&](const NodeServer& n) { return n.url == run_.ledger.nodeInUse; });
    if (node != run_.ledger.nodes.end()) {
        s.node = *node;
    } else if (!run_.ledger.nodeInUse.isEmpty()) {
        // A node in use that the list lacks (the built-in node, an own node
        // given at setup) is still the node in use: never report another.
        s.node.url = run_.ledger.nodeInUse;
        s.node.health = ServiceHealth::ok;
    } else if (!run_.ledger.nodes.empty()) {
        // With no node in use the first listed one is shown; with an empty list too, the default
        // entry stays.
        s.node = run_.ledger.nodes.front();
    }
    s.nodeHealth = s.node.health;
    s.tipHeight = 2'914'414;
    auto relay = std::find_if(run_.ledger.relays.begin(), run_.ledger.relays.end(),
                              [&](const MuraboxServer& m) { return m.host == run_.ledger.relayDomain; });
    if (relay != run_.ledger.relays.end()) {
        s.relay = *relay;
    } else {
        s.relay.host = run_.ledger.relayDomain;
        s.relay.port = 443;
        s.relay.health = ServiceHealth::checking;
    }
    // A switched-off listener reads as off here, while s.relay keeps the relay's own health.
    s.relayHealth = run_.relayOn ? s.relay.health : ServiceHealth::off;
    s.httpHealth = run_.httpOn ? ServiceHealth::ok : ServiceHealth::off;
    s.torHealth = run_.settings.tor ? ServiceHealth::ok : ServiceHealth::off;
    s.torConnected = run_.settings.tor;
    s.torFound = true;
    s.lastSync = ago(0, 0, 1);
    co_return s;
}

}  // namespace korvo::app::desk
