// The desktop's node access: the fallback switch's timing, decisions from
// node states and the user's answer, the read/write race of the answer, and
// the demonstration node's samples.
#include <QTemporaryDir>
#include <QTest>

#include <map>

#include <qcoro/qcorotask.h>

#include "korvo_desk_node.hpp"
#include "mock_desk_node.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"
#include "../../../platform/tests/settings_test_support.hpp"
#include "../../../platform/node/tests/node_test_support.hpp"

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
    void initTestCase() {
        useShippedSettings();
    }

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
        QCOMPARE(QCoro::waitFor(desk.nodeWhileSyncing()), std::optional<QString>(QStringLiteral("https://pub.example")));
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
};

QTEST_GUILESS_MAIN(DeskNodeTest)
#include "desk_node_test.moc"
