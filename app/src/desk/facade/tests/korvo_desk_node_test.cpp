// The real node access: the fallback switch's timing, and the decisions it
// hands the wallet from node states and the user's answer.
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "korvo_desk_node.hpp"
#include "node_test_support.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
using korvo::app::node::FallbackAction;
using korvo::app::node::FallbackConsent;
using korvo::app::node::LocalNodePhase;

namespace {

// Runs the fallback switch and the desk node above it on a clock moved by hand, so the minute
// before a public node costs no real time. The first two tests feed decisions straight into the
// switch; the others build a controller over a node that is never started and a store kept in a
// map. What would reach the wallet is collected in a vector by the decision callback, so its size
// shows a missing send as well as a repeated one. This helper fills in the fields a test leaves
// open: no address, and a node that is still syncing.
FallbackDecision decision(FallbackAction a, std::optional<QString> url = std::nullopt,
                          LocalNodePhase phase = LocalNodePhase::syncing) {
    return FallbackDecision{a, std::move(url), phase};
}

}  // namespace

class KorvoDeskNodeTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this once, before the first test function, so the settings are in place before
    // any switch or node is built.
    void initTestCase() { useShippedSettings(); }

    void theSwitchWaitsAMinuteBeforeAPublicNode() {
        auto clock = std::make_shared<ManualDeskClock>();
        // Declared before the switch, whose callback refers to it: locals are destroyed in reverse
        // order, so the vector outlives its user.
        std::vector<FallbackDecision> sent;
        FallbackSwitch s(clock, [&](const FallbackDecision& d) { sent.push_back(d); });
        s.update(decision(FallbackAction::usePublic, QStringLiteral("https://a.example")));
        clock->advance(Millis(59000));
        QVERIFY(sent.empty());
        // A second public decision while waiting replaces the node, not the deadline.
        s.update(decision(FallbackAction::usePublic, QStringLiteral("https://b.example")));
        // 59,000 + 1,000 = 60,000 ms since the first decision. Had the second one restarted the
        // wait, only 1,000 ms would have passed and nothing would have been sent yet.
        clock->advance(Millis(1000));
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].nodeUrl, std::optional<QString>(QStringLiteral("https://b.example")));
        // Another node while the public one is in use goes at once.
        s.update(decision(FallbackAction::usePublic, QStringLiteral("https://c.example")));
        // The clock has not moved since the update, so this entry was sent inside the call itself
        // and not by a timer.
        QCOMPARE(sent.size(), std::size_t(2));
        // Synced: back at once, and only once.
        s.update(decision(FallbackAction::useLocal, std::nullopt, LocalNodePhase::synced));
        s.update(decision(FallbackAction::useLocal, std::nullopt, LocalNodePhase::synced));
        // The vector holds b, c and one local decision; the repeated local one added nothing.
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
        // 30,000 + 120,000 ms is far past the deadline at 60,000 ms. If the local decision had
        // left the timer running, the public node would turn up here as a second entry.
        clock->advance(Millis(120000));
        QCOMPARE(sent.size(), std::size_t(1));
        QCOMPARE(sent[0].action, FallbackAction::useLocal);
        // Asking cancels a pending switch and sends nothing.
        s.update(decision(FallbackAction::usePublic, QStringLiteral("https://a.example")));
        s.update(decision(FallbackAction::ask, QStringLiteral("https://a.example"), LocalNodePhase::starting));
        clock->advance(Millis(120000));
        QCOMPARE(sent.size(), std::size_t(1));
        // The count of sends alone could not tell a cancelled timer from one that fired and did
        // nothing; no timer may be left waiting.
        QCOMPARE(clock->pendingTimers(), std::size_t(0));
    }

    void theRealNodeDecidesFromStatesAndTheAnswer() {
        QTemporaryDir dir;
        korvo::app::node::BuiltInNode node(dir.filePath(QStringLiteral("mura")), korvo::app::node::Chain::mainnet,
                                           dir.filePath(QStringLiteral("node")));
        auto store = std::make_shared<MapStore>();
        korvo::app::node::LocalNodeController controller(
            node, korvo::app::node::NodeSettings(store, korvo::app::node::Chain::mainnet), {}, {});
        // Fixed answers, a size of 0 and an unknown amount of free space, keep the decisions
        // independent of the disk the test runs on.
        controller.sizeOf = [](const QString&) { return std::optional<std::int64_t>(0); };
        controller.freeBytesOf = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return std::nullopt; };
        auto clock = std::make_shared<ManualDeskClock>();
        std::vector<FallbackDecision> sent;
        KorvoDeskNodeParts parts;
        // The desk gets bare pointers to the controller and the node, so both are declared before
        // it and must outlive it.
        parts.controller = &controller;
        parts.node = &node;
        parts.clock = clock;
        parts.decision = [&](const FallbackDecision& d) { sent.push_back(d); };
        KorvoDeskNode desk(parts);
        int states = 0;
        // Connected before follow() runs, or the one state change counted below would be missed.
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
        // The decision is public at once, while the switch still holds it back; lastDecision()
        // therefore runs ahead of what was sent until kDelay has passed.
        QCOMPARE(desk.lastDecision()->action, FallbackAction::usePublic);
        clock->advance(FallbackSwitch::kDelay);
        QCOMPARE(sent.back().nodeUrl, std::optional<QString>(QStringLiteral("https://pub.example")));
        QCOMPARE(QCoro::waitFor(desk.nodeWhileSyncing()),
                 std::optional<QString>(QStringLiteral("https://pub.example")));
        QVERIFY(store->values[QStringLiteral("node.mainnet.fallbackConsent")].contains(QStringLiteral("pub.example")));
        // Compares the whole choice after its way through the store, the empty third field
        // included.
        QCOMPARE(QCoro::waitFor(desk.fallbackChoice()), yes);
    }

    // The owner secret's file chooser starts in the folder of the chain the node serves.
    void theRealNodeTellsTheChainItServes() {
        using korvo::app::node::Chain;
        const std::pair<Chain, const char*> chains[] = {{Chain::mainnet, "mainnet"}, {Chain::zevadev, "zevadev"}};
        // Each chain gets its own folder, store and controller, so the second pass cannot read
        // anything left by the first.
        for (const auto& [chain, name] : chains) {
            QTemporaryDir dir;
            korvo::app::node::BuiltInNode node(dir.filePath(QStringLiteral("mura")), chain,
                                               dir.filePath(QStringLiteral("node")));
            auto store = std::make_shared<MapStore>();
            korvo::app::node::LocalNodeController controller(node, korvo::app::node::NodeSettings(store, chain), {},
                                                             {});
            // No decision callback is set and follow() is not called: chain() has to answer
            // without either.
            KorvoDeskNodeParts parts;
            parts.controller = &controller;
            parts.node = &node;
            parts.clock = std::make_shared<ManualDeskClock>();
            KorvoDeskNode desk(parts);
            QCOMPARE(desk.chain(), QString::fromLatin1(name));
        }
    }
};

// Starts a QCoreApplication without a GUI: the coroutine waits need an event loop, but no display.
QTEST_GUILESS_MAIN(KorvoDeskNodeTest)
#include "korvo_desk_node_test.moc"
