// The node area's fallback answer over the demonstration node, and the
// demonstration node's samples and owner secret.
#include <QTest>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <utility>

#include "desk_node.hpp"
#include "fake_node.hpp"
#include "mock_desk_node.hpp"
#include "node_test_support.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
using korvo::app::node::FallbackConsent;
using korvo::app::node::LocalNodePhase;

namespace {

/// A node whose reading of the stored answer waits until the test lets it
/// end, and then gives what was stored when the read began.
class SlowReadNode : public fakes::FakeDeskNode {
  public:
    // The awaiter borrows the node by plain pointer, so the node must outlive a suspended read. It
    // parks one handle only: a second read that suspends before the release would overwrite the
    // first, and that first one would then not be resumed.
    struct Gate {
        SlowReadNode* node;
        // After the release a read passes straight through without suspending; nothing closes the
        // gate again.
        bool await_ready() const noexcept { return node->released_; }
        void await_suspend(std::coroutine_handle<> h) noexcept { node->waiter_ = h; }
        void await_resume() const noexcept {}
    };
    QCoro::Task<FallbackChoice> fallbackChoice() override {
        // The copy is taken before the wait, so a choice stored while the read is suspended does
        // not show in what this read returns. Copying after the gate would hand back the new value
        // and the race would no longer be tested.
        const FallbackChoice seen = choice;
        Gate gate{this};
        co_await gate;
        co_return seen;
    }
    void release() {
        // The flag goes up before the waiter resumes, so a read that the resumed code starts does
        // not suspend again.
        released_ = true;
        // The exchange empties the member before resuming, so a second release finds no handle and
        // cannot resume a coroutine that has already run on. With nobody waiting, the release only
        // opens the gate.
        if (auto h = std::exchange(waiter_, {})) h.resume();
    }

  private:
    bool released_{false};
    // Null until a read suspends. The handle only points at the coroutine frame; this class never
    // destroys it.
    std::coroutine_handle<> waiter_;
};

}  // namespace

class DeskNodeTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { useShippedSettings(); }

    void theViewsAnswerKeepsTheNodeAndTakesTheTime() {
        MockDeskNode mock;
        // The clock is shared with the view under test, so the stamp it puts on the answer can be
        // compared exactly further down.
        auto clock = std::make_shared<ManualDeskClock>();
        DeskFallback f(mock, clock);
        QCoro::waitFor(f.load());
        // The address is set before any answer is given: the consent must still be unasked
        // afterwards, and the answer that follows must keep this address.
        QVERIFY(QCoro::waitFor(f.node(QStringLiteral("https://mine.example"))));
        QCOMPARE(f.value()->consent, FallbackConsent::unasked);
        QVERIFY(QCoro::waitFor(f.answer(true)));
        QCOMPARE(f.value()->consent, FallbackConsent::accepted);
        QCOMPARE(f.value()->storedNodeUrl, std::optional<QString>(QStringLiteral("https://mine.example")));
        QCOMPARE(f.value()->at, std::optional<QDateTime>(clock->now().toUTC()));
        // The last recorded action carries both the answer and the address, which shows that they
        // reached the node and not just the view's own value.
        QCOMPARE(mock.actions().back(), QStringLiteral("fallback accepted https://mine.example"));
    }

    void anAnswerGivenWhileTheStoredOneIsReadIsKept() {
        SlowReadNode node;
        node.choice.consent = FallbackConsent::declined;
        node.choice.storedNodeUrl = QStringLiteral("https://stored.example");
        auto clock = std::make_shared<ManualDeskClock>();
        DeskFallback f(node, clock);
        // A QCoro task starts running when it is called, so this load goes as far as the gate and
        // stops there, already holding the declined choice.
        auto loading = f.load();
        FallbackChoice yes;
        yes.consent = FallbackConsent::accepted;
        yes.storedNodeUrl = QStringLiteral("https://chosen.example");
        // The new answer is given while the stored one is still being read. When the read ends it
        // brings declined and stored.example, which must not replace accepted and chosen.example.
        auto setting = f.set(yes);
        // The gate has to open before the waits: nothing else in the test opens it, so waiting for
        // the load first would not return.
        node.release();
        QCoro::waitFor(std::move(loading));
        QVERIFY(QCoro::waitFor(std::move(setting)));
        QCOMPARE(f.value()->consent, FallbackConsent::accepted);
        QCOMPARE(f.value()->storedNodeUrl, std::optional<QString>(QStringLiteral("https://chosen.example")));
        // The node's stored choice is checked as well as the view's value, since a view that was
        // right over a node that kept the old answer would lose the choice at the next load.
        QCOMPARE(node.choice.consent, FallbackConsent::accepted);
    }

    void demonstrationNode() {
        MockDeskNode mock(3414);
        // One node goes through all the steps below, so their order counts. A failed QCOMPARE
        // leaves the test method, which means the size check also guards the index 0 used next.
        QCOMPARE(mock.snapshot().banned.size(), std::size_t(1));
        QCOMPARE(mock.snapshot().banned[0].banReason, QStringLiteral("BadBlock"));
        QVERIFY(QCoro::waitFor(mock.unban(mock.snapshot().banned[0].addr)));
        QVERIFY(mock.snapshot().banned.empty());
        QCOMPARE(mock.snapshot().connected.size(), std::size_t(14));
        // Peer options while stopped: no restart asked for.
        QVERIFY(QCoro::waitFor(mock.setPeerOptions(PeerOptionsChange{QStringList{QStringLiteral("a:1")}, {}, {}})));
        // The same call asks for a restart further down, once the node runs; a stopped node takes
        // up its options at the next start.
        QVERIFY(!mock.state()->restartNeeded);
        QVERIFY(QCoro::waitFor(mock.start()));
        // Only the second field is given. The empty ones mean no change, as the peer a:1 set while
        // the node was stopped is still in the options afterwards.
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
        // In the error phase the peer count is absent, not zero.
        QVERIFY(!mockLocalNode(LocalNodePhase::error).peers);
        QCOMPARE(nodeHost(QStringLiteral("node.example:3413")), QStringLiteral("node.example"));
        // An address made of colons has no port to cut off and comes back whole; a cut at the last
        // colon would leave a single colon.
        QCOMPARE(nodeHost(QStringLiteral("::")), QStringLiteral("::"));
    }

    void demonstrationNodeInformationVariants() {
        using korvo::app::node::NodeHead;
        using korvo::app::node::NodeHealthState;
        using korvo::app::node::NodeInfoSource;
        // A public node as the status site lists it, and as it answers itself.
        const auto listed = mockNodeInfo(QStringLiteral("https://pub.example"), MockPublicNode{3});
        // The node is made 3 blocks behind, so its height is the tip less 3 and the distance is
        // told separately as 3.
        QCOMPARE(listed.height, std::optional<std::int64_t>(kMockTip - 3));
        QCOMPARE(listed.behind, std::optional<std::int64_t>(3));
        QCOMPARE(listed.operatorName, std::optional<QString>(QStringLiteral("Mura Razo")));
        QVERIFY(listed.network && listed.network->nodesTotal == 6 && listed.network->forked == false);
        // The test is for an empty optional: a listing says nothing about readiness. An optional
        // holding false would fail here, as it has a value.
        QVERIFY(!listed.readyForTxs);
        MockPublicNode direct;
        // The source alone decides which fields are filled. The node's own answer has readiness
        // and a tip time, but no network figures, no operator and no distance to the tip.
        direct.source = NodeInfoSource::limited;
        const auto itself = mockNodeInfo(QStringLiteral("https://pub.example"), direct);
        QCOMPARE(itself.readyForTxs, std::optional<bool>(true));
        QVERIFY(itself.tipTime && !itself.network && !itself.operatorName && !itself.behind);
        MockPublicNode down;
        down.state = NodeHealthState::down;
        const auto gone = mockNodeInfo(QStringLiteral("https://pub.example"), down);
        // What a node that is down cannot tell is left empty, so that a view does not show a
        // height or a latency of 0.
        QVERIFY(!gone.height && !gone.version && !gone.latencyMs);
        // The status site still knows the tip.
        QCOMPARE(gone.networkHeight, std::optional<std::int64_t>(kMockTip));

        // A node of the user's own, by how far its head is.
        struct Row {
            NodeHead head;
            NodeHealthState state;
            std::optional<bool> ready;
        };
        // All three rows are 5 blocks from the tip, the synced one too: the state follows the head
        // given, not the distance. Behind and syncing are both degraded, and only readiness tells
        // them apart.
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
        // With the head down the source is none, and each field checked below is empty even though
        // a distance of 0 is passed.
        const auto off = mockOwnNodeInfo(QStringLiteral("http://192.168.1.20:3413"), 0, NodeHead::down);
        QCOMPARE(off.source, NodeInfoSource::none);
        QCOMPARE(off.state, NodeHealthState::down);
        QVERIFY(!off.height && !off.version && !off.latencyMs && !off.readyForTxs && !off.tipTime && !off.poolSize);

        // The node's own answer picks the variant by the address's class.
        MockDeskNode mock(3414);
        // The flag says whether the address is the user's own. With false this address is answered
        // from the directory; with true, just below, the same address gives the node's limited
        // answer and the class ownServer.
        QCOMPARE(QCoro::waitFor(mock.nodeInfo(QStringLiteral("https://pub.example"), false)).source,
                 NodeInfoSource::directory);
        const auto mine = QCoro::waitFor(mock.nodeInfo(QStringLiteral("https://pub.example"), true));
        QCOMPARE(mine.source, NodeInfoSource::limited);
        QCOMPARE(mine.nodeClass, korvo::app::net::NodeClass::ownServer);
        // A loopback address is classed as this computer even though the flag is false.
        QCOMPARE(QCoro::waitFor(mock.nodeInfo(QStringLiteral("http://127.0.0.1:3413"), false)).nodeClass,
                 korvo::app::net::NodeClass::thisComputer);
    }

    void theDemonstrationNodeTakesItsOneSecret() {
        MockDeskNode demo;
        const QString address = QStringLiteral("https://node.home.example:3413");
        auto before = QCoro::waitFor(demo.ownerStatus(address, std::nullopt));
        // Without a secret the status is an error whose owner part gives the reason, so a view can
        // tell "not set" from a node that does not answer.
        QVERIFY(!before);
        QVERIFY(before.error().owner);
        QCOMPARE(before.error().owner->reason, OwnerOff::notSet);
        // A refused secret is a normal result of the call, not an error, which is why the result
        // can be dereferenced. Nothing is stored for the address, as the next check shows.
        QCOMPARE(*QCoro::waitFor(demo.addOwnerSecret(address, QStringLiteral("nope"))), OwnerCheck::refused);
        QVERIFY(!QCoro::waitFor(demo.hasOwnerSecret(address)));
        // The space in front and the line end behind are dropped before the check, so a secret
        // pasted with them is still taken.
        QCOMPARE(*QCoro::waitFor(demo.addOwnerSecret(address, QStringLiteral(" fake-apikey\n"))), OwnerCheck::ok);
        QVERIFY(QCoro::waitFor(demo.hasOwnerSecret(address)));
        auto status = QCoro::waitFor(demo.ownerStatus(address, std::nullopt));
        QVERIFY(status);
        QCOMPARE(status->peers, 14);
        QVERIFY(status->synced());
        QVERIFY(QCoro::waitFor(demo.ownPeers(address)));
        QVERIFY(QCoro::waitFor(demo.removeOwnerSecret(address)));
        QVERIFY(!QCoro::waitFor(demo.ownerStatus(address, std::nullopt)));
        // The refused secret is recorded like the accepted one, which makes two adds and one
        // remove. The entries name the address and not the secret.
        QCOMPARE(demo.actions().filter(QStringLiteral("owner ")),
                 (QStringList{"owner add " + address, "owner add " + address, "owner remove " + address}));
    }
};

// The main made here has a core application but no GUI, which gives QCoro::waitFor its event loop.
// The moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_GUILESS_MAIN(DeskNodeTest)
#include "desk_node_test.moc"
