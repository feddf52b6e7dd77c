// The failover watch with three nodes on loopback: the chosen node dies,
// the wallet moves to the first healthy candidate after the configured
// time, and goes back to its own node after two healthy checks.
#include <QElapsedTimer>
#include <QMap>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "failover_watch.hpp"
#include "node_api.hpp"
#include "node_test_support.hpp"

using namespace korvo::app::node;
using namespace std::chrono_literals;

namespace {

/// One node program on loopback with a folder of its own.
struct StandIn : NodeStandIn {
    StandIn() : NodeStandIn(QString::fromUtf8(KORVO_MURA_PROGRAM)) {}
};

}  // namespace

class FailoverWatchTest : public QObject {
    Q_OBJECT

  private slots:
    void movesAwayFromADeadNodeAndBack() {
        StandIn a, b, c;
        for (auto* node : {&a, &b, &c}) {
            const auto failed = node->start();
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        // The nodes go by public names, as in a user's list; the probe reaches
        // each on its loopback port (a node on this computer is never left).
        QMap<QString, QString> where{
            {"https://a.example", a.url()}, {"https://b.example", b.url()}, {"https://c.example", c.url()}};
        const auto probe = [&](QString url) -> QCoro::Task<bool> {
            const NodeApiClient client(where.value(url), {}, 2s);
            const auto tip = co_await client.tip();
            co_return tip.has_value();
        };
        QStringList used;
        NodeFailoverWatch watch("https://a.example", probe, [&](QString url) -> QCoro::Task<bool> {
            used << url;
            co_return true;
        });
        watch.nodes = [&] { return where.keys(); };
        // The node list's health: b still being tested, c answering.
        watch.health = [&](const QString& u) {
            return u == "https://c.example" ? FailoverHealth::healthy : FailoverHealth::unknown;
        };
        // Long enough that a busy machine's late wake-up below never passes it.
        watch.after = 3s;
        watch.checkEvery = 300ms;

        a.kill();
        // Its port is free now and another program may take it: while it is
        // down the name leads to a port no test can listen on.
        where["https://a.example"] = QStringLiteral("http://127.0.0.1:1");
        QElapsedTimer t;
        t.start();
        watch.reportDown();
        QTest::qWait(500);
        if (t.elapsed() < 2850)  // the configured time has not passed (unless this thread was held that long)
            QCOMPARE(watch.nodeInUse(), QString("https://a.example"));
        QTRY_COMPARE_WITH_TIMEOUT(watch.nodeInUse(), QString("https://c.example"), 20000);
        QVERIFY(t.elapsed() >= 2850);  // a coarse timer may fire up to 5 % early
        QCOMPARE(watch.failover()->from, QString("https://a.example"));
        QCOMPARE(used, QStringList{"https://c.example"});

        // The chosen node answers again (on the port it got this time): back
        // after two healthy checks in a row.
        const auto failed = a.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        where["https://a.example"] = a.url();
        QTRY_COMPARE_WITH_TIMEOUT(watch.nodeInUse(), QString("https://a.example"), 20000);
        QVERIFY(!watch.failedOver());
        QCOMPARE(used, (QStringList{"https://c.example", "https://a.example"}));
    }

    // An own node that answers but syncs: left only when the user allowed
    // it, the move recorded as one while it syncs; back once it is synced
    // (two checks in a row), or at once when the leave is withdrawn. A
    // node that is not the user's own is never asked.
    void aSyncingOwnNodeIsLeftWhenAllowedAndComeBackToOnceSynced() {
        const QString own = QStringLiteral("https://own.example");
        const QString other = QStringLiteral("https://other.example");
        QStringList used, asked, logged;
        std::optional<NodeHead> head = NodeHead::syncing;
        bool allowed = false;
        NodeFailoverWatch watch(
            own, [](QString) -> QCoro::Task<bool> { co_return true; },
            [&](QString url) -> QCoro::Task<bool> {
                used << url;
                co_return true;
            });
        watch.nodes = [&] { return QStringList{other}; };
        watch.health = [&](const QString& u) { return u == other ? FailoverHealth::healthy : FailoverHealth::unknown; };
        watch.whileSyncing = [&](const QString& u) { return u == own && allowed; };
        watch.report = [&](QString url) -> QCoro::Task<std::expected<std::optional<NodeHead>, QString>> {
            asked << url;
            co_return head;
        };
        watch.log = [&](const QString& l) { logged << l; };

        QCoro::waitFor(watch.checkReturn());
        QCOMPARE(asked, QStringList{own});
        QVERIFY2(used.isEmpty(), "the user did not allow another node meanwhile");
        allowed = true;
        QCoro::waitFor(watch.checkReturn());
        QCOMPARE(used, QStringList{other});
        QVERIFY(watch.failover().has_value());
        QVERIFY(watch.failover()->syncing);
        QCOMPARE(watch.failover()->from, own);
        QCOMPARE(watch.nodeInUse(), other);
        QVERIFY(logged.contains("node failover: moved to another node while the own node syncs"));

        // Still syncing: it stays moved; synced twice in a row: back.
        QCoro::waitFor(watch.checkReturn());
        head = NodeHead::synced;
        QCoro::waitFor(watch.checkReturn());
        QCOMPARE(watch.nodeInUse(), other);
        QCoro::waitFor(watch.checkReturn());
        QCOMPARE(watch.nodeInUse(), own);
        QVERIFY(!watch.failedOver());
        QCOMPARE(asked, (QStringList{own, own, own, own, own}));

        // Moved again while it syncs, then the user says to wait for it: back at once.
        head = NodeHead::syncing;
        QCoro::waitFor(watch.checkReturn());
        QVERIFY(watch.failover() && watch.failover()->syncing);
        allowed = false;
        QCoro::waitFor(watch.checkReturn());
        QCOMPARE(watch.nodeInUse(), own);
        QCOMPARE(used, (QStringList{other, own, other, own}));

        // A node that is not the user's own: neither left while it syncs nor asked.
        watch.own = [](const QString&) { return false; };
        allowed = true;
        asked.clear();
        QCoro::waitFor(watch.checkReturn());
        QVERIFY(asked.isEmpty());
        QCOMPARE(watch.nodeInUse(), own);
    }

    void heldMovesAndTheNodeOnThisComputer() {
        QStringList logged;
        int probes = 0;
        NodeFailoverWatch watch(
            QStringLiteral("https://chosen.example"),
            [&](QString) -> QCoro::Task<bool> {
                ++probes;
                co_return true;
            },
            [](QString) -> QCoro::Task<bool> { co_return true; });
        watch.log = [&](const QString& l) { logged << l; };
        watch.nodes = [] { return QStringList{"https://other.example"}; };
        watch.mode = [] { return NetworkMode::offline; };
        QCoro::waitFor(watch.tryMove());
        QCOMPARE(watch.nodeInUse(), QStringLiteral("https://chosen.example"));
        QCOMPARE(logged, QStringList{"node failover held: offline"});
        watch.mode = [] { return NetworkMode::standard; };
        watch.enabled = [] { return false; };
        QCoro::waitFor(watch.tryMove());
        QCOMPARE(logged.size(), 1);  // switched off: no line
        QCOMPARE(probes, 0);
        watch.enabled = [] { return true; };
        watch.choose(QStringLiteral("http://127.0.0.1:3413"));
        QCoro::waitFor(watch.tryMove());
        QCOMPARE(logged.last(), QStringLiteral("node failover held: localNode"));
        QCOMPARE(probes, 0);
        // The built-in node chosen: held whatever its address and the switch say.
        watch.choose(QStringLiteral("https://chosen.example"));
        watch.enabled = [] { return false; };
        watch.builtin = [] { return true; };
        logged.clear();
        QCoro::waitFor(watch.tryMove());
        QCOMPARE(logged, QStringList{"node failover held: localNode"});
        QCOMPARE(probes, 0);
    }
};

QTEST_GUILESS_MAIN(FailoverWatchTest)
#include "failover_watch_test.moc"
