// Failover decisions: the reasons to hold, candidate order and exclusions,
// the Tor test, the narrow this-computer test, and the server keys.
#include <QTest>

#include "net_test_support.hpp"
#include "node_failover.hpp"
#include "server_list.hpp"

using namespace korvo::app::node;

// These types are columns in holds_data, and the data table stores its cells by meta type.
Q_DECLARE_METATYPE(NetworkMode)
Q_DECLARE_METATYPE(TorState)
Q_DECLARE_METATYPE(std::optional<FailoverHold>)

class NodeFailoverTest : public QObject {
    Q_OBJECT

  private slots:
    // The rows fix the order of the checks: switched off, offline, local node, then Tor. Where
    // several reasons apply, the earliest one is the answer.
    void holds_data() {
        QTest::addColumn<NetworkMode>("mode");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<TorState>("tor");
        QTest::addColumn<std::optional<FailoverHold>>("hold");
        using H = std::optional<FailoverHold>;
        const QString pub = QStringLiteral("https://node.example");
        // Three reasons apply at once: failover is disabled, the mode is offline and the node is
        // local. "off" must win.
        QTest::newRow("off beats offline and local")
            << NetworkMode::offline << "http://127.0.0.1:3413" << false << TorState::off << H(FailoverHold::off);
        QTest::newRow("offline beats local")
            << NetworkMode::offline << "http://localhost:3413" << true << TorState::off << H(FailoverHold::offline);
        QTest::newRow("127 block is local")
            << NetworkMode::standard << "http://127.8.9.10:1" << true << TorState::off << H(FailoverHold::localNode);
        // An empty H() means no hold, so failover may go ahead from a node on the local network.
        QTest::newRow("lan is not local here")
            << NetworkMode::standard << "http://192.168.1.2:3413" << true << TorState::off << H();
        QTest::newRow("standard, tor off") << NetworkMode::standard << pub << true << TorState::off << H();
        // In standard mode Tor matters once it has been turned on: off does not hold, while
        // starting and failed do.
        QTest::newRow("standard, tor starting")
            << NetworkMode::standard << pub << true << TorState::starting << H(FailoverHold::waitingForTor);
        QTest::newRow("standard, tor failed")
            << NetworkMode::standard << pub << true << TorState::failed << H(FailoverHold::waitingForTor);
        // The same Tor state that is fine in standard mode holds here, because this mode has no
        // other route.
        QTest::newRow("tor only, tor off")
            << NetworkMode::torOnly << pub << true << TorState::off << H(FailoverHold::waitingForTor);
        QTest::newRow("tor only, tor on") << NetworkMode::torOnly << pub << true << TorState::on << H();
    }
    void holds() {
        QFETCH(NetworkMode, mode);
        QFETCH(QString, url);
        QFETCH(bool, enabled);
        QFETCH(TorState, tor);
        QFETCH(std::optional<FailoverHold>, hold);
        QCOMPARE(failoverHold(mode, url, enabled, tor), hold);
    }

    void candidates() {
        // Servers are compared by host and port, not by text. CHOSEN.example:443 is the chosen
        // node, current.example/ the current one, and b.example:443/x repeats b.example, since 443
        // is the default port for https.
        const QStringList urls{QStringLiteral("https://CHOSEN.example:443"), QStringLiteral("https://a.example"),
                               QStringLiteral("https://b.example"),          QStringLiteral("https://current.example/"),
                               QStringLiteral("https://b.example:443/x"),    QStringLiteral("http://127.0.0.1:3413"),
                               QStringLiteral("https://down.example"),       QStringLiteral("https://c.example")};
        const auto health = [](const QString& u) {
            if (u.contains(QLatin1String("down"))) return FailoverHealth::down;
            // a.example comes before b and c in the list but must end up after them, which shows
            // that health outranks list order.
            if (u.contains(QLatin1String("a.example"))) return FailoverHealth::unknown;
            return FailoverHealth::healthy;
        };
        // The last argument says that no address goes over Tor. In standard mode this must not
        // remove a candidate.
        const auto got =
            failoverCandidates(QStringLiteral("https://chosen.example"), QStringLiteral("https://current.example"),
                               urls, health, NetworkMode::standard, [](const QString&) { return false; });
        // Healthy first in list order, then unknown; the chosen and current nodes, a repeat, a local node and a down
        // one are left out.
        QCOMPARE(got, (std::vector<QString>{QStringLiteral("https://b.example"), QStringLiteral("https://c.example"),
                                            QStringLiteral("https://a.example")}));
        // Tor only: with node requests over Tor, no candidate is dropped for it.
        const auto tor = failoverCandidates(
            QStringLiteral("https://chosen.example"), QStringLiteral("https://current.example"), urls, health,
            NetworkMode::torOnly,
            [](const QString& u) { return failoverOverTor(u, [](const QString&, int) { return false; }); });
        // The list from standard mode is the measure: the Tor test has removed nothing and the
        // order is the same.
        QCOMPARE(tor, got);
        // The only other node is down: nothing to try.
        QVERIFY(failoverCandidates(QStringLiteral("https://x.example"), QStringLiteral("https://x.example"),
                                   {QStringLiteral("https://down.example")}, health, NetworkMode::standard,
                                   [](const QString&) { return true; })
                    .empty());
    }

    void keys() {
        // A key is the host in lower case plus the port, without scheme or path.
        QCOMPARE(nodeKey(QStringLiteral("https://Node.Example:443/")),
                 std::optional<QString>(QStringLiteral("node.example:443")));
        QCOMPARE(nodeKey(QStringLiteral("https://node.example")), nodeKey(QStringLiteral("https://node.example:443")));
        // Without a port the scheme decides: 80 for http, 443 for https. The same host therefore
        // has different keys under the two schemes.
        QCOMPARE(nodeKey(QStringLiteral("http://node.example")),
                 std::optional<QString>(QStringLiteral("node.example:80")));
        // An address without a scheme has no key, and no port is guessed for it.
        QCOMPARE(nodeKey(QStringLiteral("node.example:3413")), std::nullopt);
        // Relays are given as a bare host here, and a missing port counts as 443.
        QVERIFY(sameServer(ServerKind::relay, QStringLiteral("Relay.Example"), QStringLiteral("relay.example:443")));
    }

    void delaySetting() {
        // Clears settings loaded earlier in the process, so the first half really runs without
        // any.
        korvo::app::settings::resetHostSettings();
        // Asking too early is an error and does not quietly give a default delay.
        QVERIFY(!nodeFailoverAfter().has_value());
        QCOMPARE(nodeFailoverAfter().error().message,
                 QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)"));
        loadSettings();
        QVERIFY(nodeFailoverAfter().has_value());
        // A delay of zero is ruled out.
        QVERIFY(nodeFailoverAfter()->count() >= 1);
    }
};

// Runs the tests without a display.
QTEST_GUILESS_MAIN(NodeFailoverTest)
#include "node_failover_test.moc"
