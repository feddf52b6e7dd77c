// The open wallet's node failover over the desktop controller, with three
// node programs on loopback: the wallet's node dies, the wallet is moved to
// the first healthy node of the list after the configured time, and returns
// to its own node after two healthy checks; a user's pick ends a fail-over,
// and the holds leave the wallet where it is.
#include <QElapsedTimer>
#include <QMap>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "desk_controller.hpp"
#include "desk_failover.hpp"
#include "fake_capabilities.hpp"
#include "log/app_log.hpp"
#include "mock_desk_wallet.hpp"
#include "node_test_support.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;

namespace {

/// One node program on loopback with a folder of its own; `start` returns
/// once its API answers a probe.
struct StandIn : NodeStandIn {
    StandIn() : NodeStandIn(QString::fromUtf8(KORVO_MURA_PROGRAM)) {}
    bool start() {
        const auto failed = NodeStandIn::start();
        if (!failed.isEmpty()) {
            qWarning("%s", qPrintable(failed));
            return false;
        }
        return waitUntil([&] { return QCoro::waitFor(DeskFailoverWatch::probeNode(url(), 1s)); });
    }
};

/// Where a stopped node's name leads while it is down: its port is free and
/// another program may take it, but no test can listen on this one.
const QString kNowhere = QStringLiteral("http://127.0.0.1:1");

/// The demonstration wallet on a node list the test sets; the health of the
/// node in use is what a check of it finds, as the real wallet's status says.
class FailoverNodes : public fakes::ForwardingNodes {
  public:
    using ForwardingNodes::ForwardingNodes;
    /// Public names, as in a user's list, to the loopback address that answers for each.
    QMap<QString, QString> where;
    std::map<QString, ServiceHealth> listed;
    QString inUse;
    QStringList switches;
    bool refuse{false};

    DeskTask<void> useNodeForSession(QString url) override {
        if (refuse) co_return std::unexpected(toldAs("the session did not reopen"));
        switches << url;
        inUse = url;
        co_return co_await ForwardingNodes::useNodeForSession(url);
    }
    DeskTask<void> useNode(QString url) override {
        inUse = url;
        co_return co_await ForwardingNodes::useNode(url);
    }
    DeskTask<std::vector<NodeServer>> nodes() override {
        std::vector<NodeServer> out;
        for (const auto& [url, health] : listed) {
            NodeServer n;
            n.url = url;
            n.name = url;
            n.health = health;
            out.push_back(n);
        }
        co_return out;
    }
    DeskTask<ServiceStatus> status() override {
        auto base = co_await ForwardingNodes::status();
        if (!base) co_return base;
        ServiceStatus s = *base;
        s.node = NodeServer{};
        s.node.url = inUse;
        const QString at = where.value(inUse);
        auto probing = DeskFailoverWatch::probeNode(at, 2s);
        const bool answers = co_await std::move(probing);
        s.nodeHealth = answers ? ServiceHealth::ok : ServiceHealth::down;
        co_return s;
    }
};

struct Rig {
    std::shared_ptr<FailoverNodes> wallet;
    std::shared_ptr<DeskProviders> providers{std::make_shared<DeskProviders>()};
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<DeskFailoverWatch> watch;
    QStringList switched;

    explicit Rig(const QString& own) {
        auto demo = MockDeskWallet::port(MockDeskWallet::over(systemDeskClock(), Millis(0), *settings::hostSettings()));
        wallet = std::make_shared<FailoverNodes>(demo->nodes);
        wallet->inUse = own;
        providers->api = fakes::portWith(demo, &fakes::Overrides::nodes, wallet);
        controller = std::make_unique<DeskController>(providers);
    }
    void watchWith(DeskFailoverTimes times) {
        auto w = wallet;
        watch = std::make_unique<DeskFailoverWatch>(controller.get(), times,
                                                    [w](QString url, std::chrono::milliseconds limit) {
                                                        return DeskFailoverWatch::probeNode(w->where.value(url), limit);
                                                    });
        QObject::connect(watch.get(), &DeskFailoverWatch::switched, watch.get(),
                         [this](const QString& h) { switched << h; });
    }
    /// The status poll of a running wallet.
    bool refresh() { return QCoro::waitFor(controller->refresh()).has_value(); }
    QString nodeInUse() const { return controller->state().status ? controller->state().status->node.url : QString(); }
    bool refreshUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = 30s) {
        return waitUntil(
            [&] {
                refresh();
                return cond();
            },
            limit);
    }
};

const QString kA = QStringLiteral("https://a.example");
const QString kB = QStringLiteral("https://b.example");
const QString kC = QStringLiteral("https://c.example");

}  // namespace

class DeskFailoverTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { useShippedSettings(); }

    void theTimesComeFromTheSettings() {
        const auto t = DeskFailoverTimes::fromSettings();
        QVERIFY(t.has_value());
        QCOMPARE(t->after, 60000ms);
        QCOMPARE(t->probe, 30000ms);
        QCOMPARE(t->ownAsk, 3600000ms);
    }

    void aDeadNodeIsLeftForTheFirstHealthyOneAndTheWalletComesBack() {
        StandIn a, b, c;
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(c.start());
        Rig r(kA);
        r.wallet->where = {{kA, a.url()}, {kB, b.url()}, {kC, c.url()}};
        // The list's health: b still being tested, c answering.
        r.wallet->listed = {{kA, ServiceHealth::ok}, {kB, ServiceHealth::checking}, {kC, ServiceHealth::ok}};
        QVERIFY(r.refresh());
        r.watchWith(DeskFailoverTimes{1500ms, 2s, 300ms});
        // a is the user's own node: the way back is for it.
        r.watch->prefsOf = [](const QString& url) {
            DeskOwnNodePrefs p;
            p.mine = url == kA;
            return p;
        };

        a.kill();
        r.wallet->where[kA] = kNowhere;
        QElapsedTimer t;
        t.start();
        QVERIFY(r.refresh());
        QCOMPARE(r.controller->state().status->nodeHealth, ServiceHealth::down);
        QVERIFY(r.refreshUntil([&] { return r.nodeInUse() == kC; }));
        // Not before the configured time (a coarse timer may fire up to 5 % early).
        QVERIFY2(t.elapsed() >= 1425, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(r.wallet->switches, QStringList{kC});
        QCOMPARE(r.watch->failover()->from, kA);
        QCOMPARE(r.watch->failover()->to, kC);
        QCOMPARE(r.switched, QStringList{QStringLiteral("c.example")});

        // The own node answers again (on the port it got this time): back after
        // two healthy checks in a row. A session that will not reopen there
        // keeps the fail-over and says why, as a warning.
        QVERIFY(a.start());
        r.wallet->where[kA] = a.url();
        platform::AppLog::reset();
        r.wallet->refuse = true;
        QCoro::waitFor(r.watch->tryBack());
        QCOMPARE(r.nodeInUse(), kC);
        QVERIFY(r.watch->failover());
        bool told = false;
        if (auto* memory = dynamic_cast<platform::MemoryLogSink*>(&platform::AppLog::sink()))
            for (const auto& rec : memory->records())
                told = told || (rec.level == platform::LogLevel::warn && rec.target == QLatin1String("app.desk") &&
                                rec.message.startsWith(QLatin1String("node failover: back refused: ")));
        QVERIFY(told);
        r.wallet->refuse = false;
        QVERIFY(r.refreshUntil([&] { return r.nodeInUse() == kA; }));
        QVERIFY(!r.watch->failover());
        QCOMPARE(r.wallet->switches, (QStringList{kC, kA}));
    }

    void aNodeThatComesBackInTimeIsKeptAndAUserPickEndsTheFailover() {
        StandIn a, c;
        QVERIFY(a.start());
        QVERIFY(c.start());
        Rig r(kA);
        r.wallet->where = {{kA, a.url()}, {kC, c.url()}};
        r.wallet->listed = {{kA, ServiceHealth::ok}, {kC, ServiceHealth::ok}};
        QVERIFY(r.refresh());
        r.watchWith(DeskFailoverTimes{2s, 2s, 1h});

        // Down for a moment only: the move is dropped.
        r.wallet->where[kA] = kNowhere;
        QVERIFY(r.refresh());
        QVERIFY(r.watch->watch().down());
        r.wallet->where[kA] = a.url();
        QVERIFY(r.refresh());
        QVERIFY(!r.watch->watch().down());
        QTest::qWait(2500);
        QVERIFY(r.wallet->switches.isEmpty());

        // Down for good: moved, then the user picks a node and the fail-over ends.
        a.kill();
        r.wallet->where[kA] = kNowhere;
        QVERIFY(r.refreshUntil([&] { return r.nodeInUse() == kC; }));
        QVERIFY(r.watch->failover().has_value());
        QVERIFY(QCoro::waitFor(r.controller->useNode(kA)).has_value());
        QVERIFY(!r.watch->failover().has_value());
        QCOMPARE(r.watch->watch().nodeInUse(), kA);
    }

    // A public node moved away from is not the user's own: the wallet stays
    // on the node that answers (the saved choice is taken again at the next start).
    void noWayBackToAPublicNode() {
        StandIn a, c;
        QVERIFY(a.start());
        QVERIFY(c.start());
        Rig r(kA);
        r.wallet->where = {{kA, a.url()}, {kC, c.url()}};
        r.wallet->listed = {{kA, ServiceHealth::ok}, {kC, ServiceHealth::ok}};
        QVERIFY(r.refresh());
        r.watchWith(DeskFailoverTimes{200ms, 2s, 1h});
        r.wallet->where[kA] = kNowhere;
        QVERIFY(r.refreshUntil([&] { return r.nodeInUse() == kC; }));
        r.wallet->where[kA] = a.url();
        QCoro::waitFor(r.watch->tryBack());
        QCoro::waitFor(r.watch->tryBack());
        QVERIFY(r.refresh());
        QCOMPARE(r.nodeInUse(), kC);
        QCOMPARE(r.wallet->switches, QStringList{kC});
    }

    void heldOrRefusedMovesLeaveTheWalletWhereItIs() {
        StandIn c;
        QVERIFY(c.start());
        struct Case {
            const char* name;
            QString own;
            bool refuse;
        };
        // The node on this computer (the built-in node among them) is never left;
        // a session that will not reopen on the candidate keeps the wallet where it is.
        const Case cases[] = {
            {"node on this computer", QStringLiteral("http://127.0.0.1:7413"), false},
            {"switch refused", kA, true},
        };
        for (const Case& k : cases) {
            Rig r(k.own);
            r.wallet->where = {{k.own, kNowhere}, {kC, c.url()}};
            r.wallet->listed = {{kC, ServiceHealth::ok}};
            r.wallet->refuse = k.refuse;
            QVERIFY(r.refresh());
            r.watchWith(DeskFailoverTimes{200ms, 2s, 1h});
            QTest::qWait(1200);
            QVERIFY(r.refresh());
            QVERIFY2(r.wallet->switches.isEmpty(), k.name);
            QVERIFY2(r.nodeInUse() == k.own, k.name);
            QVERIFY2(!r.watch->failover(), k.name);
        }
    }
};

QTEST_GUILESS_MAIN(DeskFailoverTest)
#include "desk_failover_test.moc"
