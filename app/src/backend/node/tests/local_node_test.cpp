// Nodes under the user's control: detection on the local API address, the
// facts of running the built-in node here, the peer service's since-times,
// order and count history, the peer heights, and the peer count call.
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

#include <qcoro/qcorotask.h>

#include "local_node.hpp"
#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::node;
using json = nlohmann::json;

namespace {

/// Answers JSON-RPC by method from a table; a method missing from it is "not found".
struct RpcNode {
    // Read anew at each call, so a test changes the node's answers between two calls by writing to
    // the table.
    std::map<QString, json> ok;
    bool down{false};
    // Each request is noted before the down check, so refused calls count as well. Tests use the
    // size to prove that nothing was asked.
    std::vector<QUrl> urls;
    // The returned callable holds a pointer to this object, so the RpcNode must outlive each
    // client that was given it. The tests declare it first for that reason.
    NodeApiClient::Transport transport() {
        return [this](QUrl url, QString body, NodeApiClient::Headers,
                      std::chrono::milliseconds) -> QCoro::Task<NodeResult<NodeApiClient::Reply>> {
            urls.push_back(url);
            if (down) co_return std::unexpected(NodeRpcException{NodeRpcError::unreachable, QStringLiteral("refused")});
            const QString method = QString::fromStdString(json::parse(body.toStdString()).value("method", ""));
            json reply;
            if (auto it = ok.find(method); it != ok.end())
                reply = {{"result", {{"Ok", it->second}}}};
            else
                reply = {{"error", {{"code", -32601}, {"message", "Method not found"}}}};
            // An unknown method is still an HTTP 200: the refusal sits in the JSON-RPC error
            // member, so the client has to look into the body. A success is wrapped twice, in
            // "result" and then in "Ok".
            co_return NodeApiClient::Reply{QString::fromStdString(reply.dump()), 200};
        };
    }
};

ConnectedPeer peer(const char* addr, PeerDirection d, std::int64_t height) {
    ConnectedPeer p;
    p.addr = QString::fromLatin1(addr);
    p.direction = d;
    p.height = height;
    return p;
}

// A direction other than inbound is written as "Outbound", PeerDirection::unknown included.
json peersJson(const std::vector<ConnectedPeer>& peers) {
    json a = json::array();
    for (const auto& p : peers)
        a.push_back({{"addr", p.addr.toStdString()},
                     {"direction", p.direction == PeerDirection::inbound ? "Inbound" : "Outbound"},
                     {"height", p.height}});
    return a;
}

}  // namespace

class LocalNodeTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { useShippedSettings(); }

    void detection() {
        RpcNode n;
        n.ok["get_tip"] = {{"height", 42}};
        n.ok["get_version"] = {{"node_version", "5.3.2"}};
        // No built-in node is passed, so there is nothing the answering node could be matched
        // with: it is reachable but not ours.
        auto probe = QCoro::waitFor(detectLocalNode(nullptr, QStringLiteral("http://127.0.0.1:3413"), n.transport()));
        QVERIFY(probe.reachable);
        QCOMPARE(probe.height, std::optional<std::int64_t>(42));
        QCOMPARE(probe.version, std::optional<QString>(QStringLiteral("5.3.2")));
        QVERIFY(!probe.readyForTxs);  // the node lacks the call
        QVERIFY(!probe.ours);

        n.down = true;
        probe = QCoro::waitFor(detectLocalNode(nullptr, std::nullopt, n.transport()));
        QVERIFY(!probe.reachable && !probe.height && !probe.version);
        auto ports = NodePorts::of();
        // The address asked is reported even when nobody answers. With none given, it is the
        // default API port on this machine.
        QCOMPARE(probe.url, QStringLiteral("http://127.0.0.1:%1").arg(ports->api));

        // A built-in node that is not running is never ours, whoever answers on its port.
        QTemporaryDir dir;
        BuiltInNode stopped(dir.filePath(QStringLiteral("mura")), Chain::mainnet, dir.filePath(QStringLiteral("node")));
        n.down = false;
        probe = QCoro::waitFor(detectLocalNode(&stopped, stopped.url(), n.transport()));
        QVERIFY(probe.reachable && !probe.ours);
    }

    void facts() {
        auto free = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return 123; };
        ChainDataInfo usable;
        usable.chain = Chain::mainnet;
        usable.usable = true;
        usable.bytes = 3'000'000'000;
        // The candidate from the other chain (9 GB) and the unusable one (8 GB) are both larger
        // than the good one (3 GB). Picking by size without checking chain and usability would
        // show up as a wrong number.
        ChainDataInfo other = usable;
        other.chain = Chain::zevadev;
        other.bytes = 9'000'000'000;
        ChainDataInfo broken = usable;
        broken.usable = false;
        broken.bytes = 8'000'000'000;
        struct Row {
            Chain chain;
            std::vector<ChainDataInfo> candidates;
            std::int64_t expected;
            bool measured;
        };
        // With nothing to measure, mainnet falls back on a fixed estimate and zevadev has none, so
        // it gives 0. In both cases "measured" is false, which tells a guess from a real size.
        const Row rows[] = {
            {Chain::mainnet, {}, kMainnetChainEstimate, false},
            {Chain::zevadev, {}, 0, false},
            {Chain::mainnet, {usable, other, broken}, 3'000'000'000, true},
        };
        for (const auto& r : rows) {
            // The node's folder need not exist yet: free space is still reported for it.
            auto f = QCoro::waitFor(localNodeFacts(r.chain, QStringLiteral("/nonexistent/node"), r.candidates, free));
            QCOMPARE(f.expectedBytes, r.expected);
            QCOMPARE(f.measured, r.measured);
            QCOMPARE(f.freeBytes, std::optional<std::int64_t>(123));
        }
    }

    void peerSinceTimesOrderAndBans() {
        RpcNode n;
        QDateTime t = QDateTime::fromString(QStringLiteral("2026-12-17T10:00:00"), Qt::ISODate);
        PeerService s(
            NodeApiClient(QStringLiteral("http://127.0.0.1:3413"), {}, std::chrono::seconds(5), n.transport()));
        // The clock reads t by reference, so moving t on moves the service's time as well.
        s.now = [&] { return t; };
        auto a = peer("10.0.0.1:3414", PeerDirection::inbound, 200);
        auto b = peer("10.0.0.3:3414", PeerDirection::outbound, 100);
        auto c = peer("10.0.0.2:3414", PeerDirection::outbound, 100);
        // The reply's order is not the expected one. a comes last although it has the lowest
        // address; b and c agree in direction and height, so the address decides and .2 goes
        // before .3.
        n.ok["get_connected_peers"] = peersJson({a, b, c});
        // The latest ban comes first, a ban without a time goes last, and the healthy peer is left
        // out.
        n.ok["get_peers"] = json::array({
            {{"addr", "1.1.1.1:3414"}, {"flags", "Banned"}},
            {{"addr", "2.2.2.2:3414"}, {"flags", "Banned"}, {"last_banned", 1700000000}},
            {{"addr", "3.3.3.3:3414"}, {"flags", "Healthy"}},
            {{"addr", "4.4.4.4:3414"}, {"flags", "Banned"}, {"last_banned", 1800000000}},
        });
        auto snap = QCoro::waitFor(s.refresh());
        QVERIFY(snap.has_value());
        QStringList order;
        for (const auto& v : snap->connected) order << v.peer.addr;
        QCOMPARE(order, (QStringList{QStringLiteral("10.0.0.2:3414"), QStringLiteral("10.0.0.3:3414"),
                                     QStringLiteral("10.0.0.1:3414")}));
        QStringList banned;
        for (const auto& p : snap->banned) banned << p.addr;
        QCOMPARE(banned, (QStringList{QStringLiteral("4.4.4.4:3414"), QStringLiteral("2.2.2.2:3414"),
                                      QStringLiteral("1.1.1.1:3414")}));
        QCOMPARE(snap->inbound(), 1);
        QCOMPARE(snap->outbound(), 2);
        QCOMPARE(snap->maxHeight(), std::optional<std::int64_t>(200));

        // a drops out once and keeps its time; b drops out twice and gets a new one.
        const QDateTime first = t;
        t = t.addSecs(10);
        n.ok["get_connected_peers"] = peersJson({c});
        QVERIFY(QCoro::waitFor(s.refresh()));
        t = t.addSecs(10);
        n.ok["get_connected_peers"] = peersJson({a, c});
        QVERIFY(QCoro::waitFor(s.refresh()));
        t = t.addSecs(10);
        n.ok["get_connected_peers"] = peersJson({a, b, c});
        // At 10 s both a and b are missing, at 20 s only b, and at 30 s all are back. One missed
        // refresh is forgiven, so a keeps its first time; b missed two and counts as newly
        // connected.
        snap = QCoro::waitFor(s.refresh());
        std::map<QString, QDateTime> since;
        for (const auto& v : snap->connected) since[v.peer.addr] = v.since;
        QCOMPARE(since[a.addr], first);
        QCOMPARE(since[b.addr], t);
        // Refreshes 10 s apart: one sample for the first, one more 30 s later.
        QCOMPARE(s.history().size(), std::size_t(2));

        // A failed refresh changes nothing.
        n.down = true;
        // 60 s is well past the spacing of the samples, so a successful refresh would have added a
        // third one. The count staying at 2 shows that the failure left the history alone.
        t = t.addSecs(60);
        QVERIFY(!QCoro::waitFor(s.refresh()));
        QCOMPARE(s.history().size(), std::size_t(2));
    }

    // The network height the controller measures against: the connected
    // peers' median, one question only; a peer far ahead does not move it.
    void thePeersMedianHeightAsksTheConnectedPeersOnly() {
        RpcNode n;
        auto p = [](const char* addr, std::int64_t h) { return peer(addr, PeerDirection::outbound, h); };
        n.ok["get_connected_peers"] =
            peersJson({p("10.0.0.1:3414", 100), p("10.0.0.2:3414", 90000), p("10.0.0.3:3414", 102)});
        PeerService s(
            NodeApiClient(QStringLiteral("http://127.0.0.1:3413"), {}, std::chrono::seconds(5), n.transport()));
        auto median = QCoro::waitFor(s.medianHeight());
        QVERIFY(median.has_value());
        // Sorted, the heights are 100, 102 and 90000, and the middle one is 102. An average would
        // be above 30000, so a single peer could make the node look far behind.
        QCOMPARE(*median, std::optional<std::int64_t>(102));
        QCOMPARE(n.urls.size(), std::size_t(1));
        n.ok["get_connected_peers"] = json::array();
        median = QCoro::waitFor(s.medianHeight());
        // Two levels: the call succeeded, but there is no height in it. Having no peers is not a
        // failure.
        QVERIFY(median.has_value() && !median->has_value());
        // Not the node's own program at its address: nothing is asked.
        s.askable = [] { return false; };
        QVERIFY(!QCoro::waitFor(s.medianHeight()));
        // Still the two requests from before: the refusal came without asking the node.
        QCOMPARE(n.urls.size(), std::size_t(2));
        n.down = true;
        // With no askable function set there is no gate, as in the first calls of this test, so
        // this call meets the node that is down.
        s.askable = nullptr;
        QVERIFY(!QCoro::waitFor(s.medianHeight()));
    }

    void historyKeeps240Samples() {
        RpcNode n;
        n.ok["get_connected_peers"] = json::array();
        n.ok["get_peers"] = json::array();
        QDateTime t = QDateTime::fromString(QStringLiteral("2026-12-17T10:00:00"), Qt::ISODate);
        PeerService s(
            NodeApiClient(QStringLiteral("http://127.0.0.1:3413"), {}, std::chrono::seconds(5), n.transport()));
        s.now = [&] { return t; };
        // 360 samples 30 s apart, of which the newest 240 stay, or two hours. The first 120 are
        // dropped, which is one hour, so the oldest one kept is from 11:00. A gap of exactly 30 s
        // is enough for a new sample.
        for (int i = 0; i < 360; ++i) {  // every 30 s for three hours
            QVERIFY(QCoro::waitFor(s.refresh()));
            t = t.addSecs(30);
        }
        auto h = s.history();
        QCOMPARE(h.size(), std::size_t(240));
        QCOMPARE(h.front().at, QDateTime::fromString(QStringLiteral("2026-12-17T11:00:00"), Qt::ISODate));
    }

    void peerHeights() {
        auto p = [](std::int64_t h) { return peer("x", PeerDirection::unknown, h); };
        // With an even count the upper of the two middle heights is taken: 10, 20, 30, 40 gives 30
        // and not 25, so the result is a height that some peer really reported.
        QCOMPARE(medianPeerHeight({p(10), p(30), p(20), p(40)}), std::optional<std::int64_t>(30));
        QCOMPARE(medianPeerHeight({p(5)}), std::optional<std::int64_t>(5));
        QVERIFY(!medianPeerHeight({}));
        QVERIFY(!maxPeerHeight({}));
    }

    void peerCount() {
        RpcNode n;
        n.ok["get_status"] = {{"protocol_version", 1},
                              {"user_agent", "MW/Mura 5.3.2"},
                              {"connections", 7},
                              {"tip", {{"height", 1}}},
                              {"sync_status", "no_sync"}};
        // The path of the base address is kept and its trailing slash is not doubled: /api/
        // becomes /api/v2/owner, and an address with no path gives /v2/owner.
        QCOMPARE(QCoro::waitFor(nodePeerCount(QStringLiteral("http://127.0.0.1:3413/api/"), {}, n.transport())),
                 std::optional<std::int64_t>(7));
        QCOMPARE(n.urls.back().path(), QStringLiteral("/api/v2/owner"));
        QVERIFY(QCoro::waitFor(nodePeerCount(QStringLiteral("http://127.0.0.1:3413"), {}, n.transport())));
        QCOMPARE(n.urls.back().path(), QStringLiteral("/v2/owner"));
        n.down = true;
        QVERIFY(!QCoro::waitFor(nodePeerCount(QStringLiteral("http://127.0.0.1:3413"), {}, n.transport())));
        // A text that is no address ends like a node that does not answer, with no count. The
        // caller cannot tell the two apart.
        QVERIFY(!QCoro::waitFor(nodePeerCount(QStringLiteral("not a url"), {}, n.transport())));
    }
};

QTEST_GUILESS_MAIN(LocalNodeTest)
#include "local_node_test.moc"
