// The desktop's node access: the fallback switch's timing, decisions from
// node states and the user's answer, the read/write race of the answer, and
// the demonstration node's samples.
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include <qcoro/qcorotask.h>

#include "korvo_desk_node.hpp"
#include "mock_desk_node.hpp"
#include "node_test_support.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
using korvo::app::node::FallbackAction;
using korvo::app::node::FallbackConsent;
using korvo::app::node::LocalNodePhase;

namespace {

FallbackDecision decision(FallbackAction a, std::optional<QString> url = std::nullopt,
                          LocalNodePhase phase = LocalNodePhase::syncing) {
    return FallbackDecision{a, std::move(url), phase};
}

}  // namespace

class DeskNodeTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { useShippedSettings(); }

    void theSwitchWaitsAMinuteBeforeAPublicNode() {
        auto clock = std::make_shared<ManualDeskClock>();
        std::vector<FallbackDecision> sent;
        FallbackSwitch s(clock, [&](const FallbackDecision& d) { sent.push_back(d); });
        s.update(decision(FallbackAction::usePublic, QStringLiteral("https://a.example")));
        clock->advance(Millis(59000));
        QVERIFY(sent.empty());
        // A second public decision while waiting replaces the node, not the deadline.
        s.update(decision(FallbackAction::usePublic, QStringLiteral("https://b.example")));
        clock->advance(Millis(1000));
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].nodeUrl, std::optional<QString>(QStringLiteral("https://b.example")));
        // Another node while the public one is in use goes at once.
        s.update(decision(FallbackAction::usePublic, QStringLiteral("https://c.example")));
        QCOMPARE(sent.size(), std::size_t(2));
        // Synced: back at once, and only once.
        s.update(decision(FallbackAction::useLocal, std::nullopt, LocalNodePhase::synced));
        s.update(decision(FallbackAction::useLocal, std::nullopt, LocalNodePhase::synced));
        QCOMPARE(sent.size(), std::size_t(3));
        QCOMPARE(sent.back().action, FallbackAction::useLocal);
    }

    void syncedWithinTheMinuteSendsNoPublicNode() {
        auto clock = std::make_shared<ManualDeskClock>();
        std::vector<FallbackDecision> sent;
        FallbackSwitch s(clock, [&](const FallbackDecision& d) { sent.push_back(d); });
        s.update(decision(FallbackAction::usePublic, QStringLiteral("https://a.example")));
        clock->advance(Millis(30000));
        s.update(decision(FallbackAction::useLocal, std::nullopt, LocalNodePhase::synced));
        clock->advance(Millis(120000));
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].action, FallbackAction::useLocal);
        // Asking cancels a pending switch and sends nothing.
        s.update(decision(FallbackAction::usePublic, QStringLiteral("https://a.example")));
        s.update(decision(FallbackAction::ask, QStringLiteral("https://a.example"), LocalNodePhase::starting));
        clock->advance(Millis(120000));
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(clock->pendingTimers(), std::size_t(0));
    }

    void theRealNodeDecidesFromStatesAndTheAnswer() {
        QTemporaryDir dir;
        korvo::app::node::BuiltInNode node(dir.filePath(QStringLiteral("mura")), korvo::app::node::Chain::mainnet,
                                           dir.filePath(QStringLiteral("node")));
        auto store = std::make_shared<MapStore>();
        korvo::app::node::LocalNodeController controller(
            node, korvo::app::node::NodeSettings(store, korvo::app::node::Chain::mainnet), {}, {});
        controller.sizeOf = [](const QString&) { return std::optional<std::int64_t>(0); };
        controller.freeBytesOf = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return std::nullopt; };
        auto clock = std::make_shared<ManualDeskClock>();
        std::vector<FallbackDecision> sent;
        KorvoDeskNodeParts parts;
        parts.controller = &controller;
        parts.node = &node;
        parts.clock = clock;
        parts.decision = [&](const FallbackDecision& d) { sent.push_back(d); };
        KorvoDeskNode desk(parts);
        int states = 0;
        connect(&desk, &DeskNodeApi::stateChanged, this, [&] { ++states; });
        QCoro::waitFor(desk.follow());
        QCOMPARE(states, 1);
        // Stopped and never asked: the local node, sent at once.
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].action, FallbackAction::useLocal);
        QVERIFY(!QCoro::waitFor(desk.nodeWhileSyncing()));

        // Accepted while stopped: public after the minute, and the stored JSON names the node.
        korvo::app::node::FallbackChoice yes{FallbackConsent::accepted, QStringLiteral("https://pub.example"),
                                             std::nullopt};
        QVERIFY(QCoro::waitFor(desk.setFallbackChoice(yes)));
        QCOMPARE(desk.lastDecision()->action, FallbackAction::usePublic);
        clock->advance(FallbackSwitch::kDelay);
        QCOMPARE(sent.back().nodeUrl, std::optional<QString>(QStringLiteral("https://pub.example")));
        QCOMPARE(QCoro::waitFor(desk.nodeWhileSyncing()),
                 std::optional<QString>(QStringLiteral("https://pub.example")));
        QVERIFY(store->values[QStringLiteral("node.mainnet.fallbackConsent")].contains(QStringLiteral("pub.example")));
        QCOMPARE(QCoro::waitFor(desk.fallbackChoice()), yes);
    }

    void theViewsAnswerKeepsTheNodeAndTakesTheTime() {
        MockDeskNode mock;
        auto clock = std::make_shared<ManualDeskClock>();
        DeskFallback f(mock, clock);
        QCoro::waitFor(f.load());
        QVERIFY(QCoro::waitFor(f.node(QStringLiteral("https://mine.example"))));
        QCOMPARE(f.value()->consent, FallbackConsent::unasked);
        QVERIFY(QCoro::waitFor(f.answer(true)));
        QCOMPARE(f.value()->consent, FallbackConsent::accepted);
        QCOMPARE(f.value()->storedNodeUrl, std::optional<QString>(QStringLiteral("https://mine.example")));
        QCOMPARE(f.value()->at, std::optional<QDateTime>(clock->now().toUTC()));
        QCOMPARE(mock.actions().back(), QStringLiteral("fallback accepted https://mine.example"));
    }

    void demonstrationNode() {
        MockDeskNode mock(3414);
        QCOMPARE(mock.snapshot().banned.size(), std::size_t(1));
        QCOMPARE(mock.snapshot().banned[0].banReason, QStringLiteral("BadBlock"));
        QVERIFY(QCoro::waitFor(mock.unban(mock.snapshot().banned[0].addr)));
        QVERIFY(mock.snapshot().banned.empty());
        QCOMPARE(mock.snapshot().connected.size(), std::size_t(14));
        // Peer options while stopped: no restart asked for.
        QVERIFY(QCoro::waitFor(mock.setPeerOptions(PeerOptionsChange{QStringList{QStringLiteral("a:1")}, {}, {}})));
        QVERIFY(!mock.state()->restartNeeded);
        QVERIFY(QCoro::waitFor(mock.start()));
        QVERIFY(QCoro::waitFor(mock.setPeerOptions(PeerOptionsChange{{}, std::optional<int>(8), {}})));
        QVERIFY(mock.state()->restartNeeded);
        QCOMPARE(QCoro::waitFor(mock.options()).preferredPeers, QStringList{QStringLiteral("a:1")});
        // Deleting twice: the second frees nothing.
        QCOMPARE(*QCoro::waitFor(mock.deleteChainData()), std::int64_t(5'200'000'000));
        QCOMPARE(*QCoro::waitFor(mock.deleteChainData()), std::int64_t(0));
        auto h = mock.peerHistory();
        QCOMPARE(h.size(), std::size_t(24));
        QCOMPARE(h[7].inbound, 6);
        QCOMPARE(h[7].outbound, 6);
        QCOMPARE(mockLocalNode(LocalNodePhase::synced).height, std::optional<std::int64_t>(kMockTip));
        QVERIFY(!mockLocalNode(LocalNodePhase::error).peers);
        QCOMPARE(nodeHost(QStringLiteral("node.example:3413")), QStringLiteral("node.example"));
        QCOMPARE(nodeHost(QStringLiteral("::")), QStringLiteral("::"));
    }

    void demonstrationNodeInformationVariants() {
        using korvo::app::node::NodeHead;
        using korvo::app::node::NodeHealthState;
        using korvo::app::node::NodeInfoSource;
        // A public node as the status site lists it, and as it answers itself.
        const auto listed = mockNodeInfo(QStringLiteral("https://pub.example"), MockPublicNode{3});
        QCOMPARE(listed.height, std::optional<std::int64_t>(kMockTip - 3));
        QCOMPARE(listed.behind, std::optional<std::int64_t>(3));
        QCOMPARE(listed.operatorName, std::optional<QString>(QStringLiteral("Mura Razo")));
        QVERIFY(listed.network && listed.network->nodesTotal == 6 && listed.network->forked == false);
        QVERIFY(!listed.readyForTxs);
        MockPublicNode direct;
        direct.source = NodeInfoSource::limited;
        const auto itself = mockNodeInfo(QStringLiteral("https://pub.example"), direct);
        QCOMPARE(itself.readyForTxs, std::optional<bool>(true));
        QVERIFY(itself.tipTime && !itself.network && !itself.operatorName && !itself.behind);
        MockPublicNode down;
        down.state = NodeHealthState::down;
        const auto gone = mockNodeInfo(QStringLiteral("https://pub.example"), down);
        QVERIFY(!gone.height && !gone.version && !gone.latencyMs);
        // The status site still knows the tip.
        QCOMPARE(gone.networkHeight, std::optional<std::int64_t>(kMockTip));

        // A node of the user's own, by how far its head is.
        struct Row {
            NodeHead head;
            NodeHealthState state;
            std::optional<bool> ready;
        };
        for (const Row& r : {Row{NodeHead::synced, NodeHealthState::healthy, true},
                             Row{NodeHead::behind, NodeHealthState::degraded, true},
                             Row{NodeHead::syncing, NodeHealthState::degraded, false}}) {
            const auto own = mockOwnNodeInfo(QStringLiteral("http://192.168.1.20:3413"), 5, r.head);
            QCOMPARE(own.state, r.state);
            QCOMPARE(own.readyForTxs, r.ready);
            QCOMPARE(own.height, std::optional<std::int64_t>(kMockTip - 5));
            QCOMPARE(own.source, NodeInfoSource::limited);
            QCOMPARE(own.poolSize, std::optional<std::int64_t>(3));
        }
        const auto off = mockOwnNodeInfo(QStringLiteral("http://192.168.1.20:3413"), 0, NodeHead::down);
        QCOMPARE(off.source, NodeInfoSource::none);
        QCOMPARE(off.state, NodeHealthState::down);
        QVERIFY(!off.height && !off.version && !off.latencyMs && !off.readyForTxs && !off.tipTime && !off.poolSize);

        // The node's own answer picks the variant by the address's class.
        MockDeskNode mock(3414);
        QCOMPARE(QCoro::waitFor(mock.nodeInfo(QStringLiteral("https://pub.example"), false)).source,
                 NodeInfoSource::directory);
        const auto mine = QCoro::waitFor(mock.nodeInfo(QStringLiteral("https://pub.example"), true));
        QCOMPARE(mine.source, NodeInfoSource::limited);
        QCOMPARE(mine.nodeClass, korvo::app::net::NodeClass::ownServer);
        QCOMPARE(QCoro::waitFor(mock.nodeInfo(QStringLiteral("http://127.0.0.1:3413"), false)).nodeClass,
                 korvo::app::net::NodeClass::thisComputer);
    }
};

QTEST_GUILESS_MAIN(DeskNodeTest)
#include "desk_node_test.moc"
