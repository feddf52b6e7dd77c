// Public servers: the shipped lists merged with the site's, known relays,
// a recipient's relay, a replacement for a blocked relay.
#include <QTest>

#include "net_test_support.hpp"
#include "public_servers.hpp"

using namespace korvo::app::node;
using korvo::app::net::MuraboxRelay;

namespace {
// The port is fixed at 443, so the tests here tell site relays apart by host alone. Without an
// operator name the merged entry is named after its host.
RelayStatus site(const QString& host, bool healthy, std::optional<QString> op = std::nullopt) {
    RelayStatus s;
    s.relay = MuraboxRelay{host, 443};
    s.healthy = healthy;
    s.operatorName = op;
    return s;
}
// Marks a relay that has a status with a star, so one comparison checks order, duplicates and the
// match with the site's list together.
QStringList hosts(const std::vector<PublicRelay>& l) {
    QStringList out;
    for (const auto& r : l) out << r.relay.host + (r.status ? QStringLiteral("*") : QString());
    return out;
}
}  // namespace

class PublicServersTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before each test and not just once, because the last one drops the settings.
    void init() { loadSettings(); }

    void relaysMerged() {
        const std::vector<PublicRelay> builtIn{{MuraboxRelay{"a.example", 443}, "A", std::nullopt},
                                               {MuraboxRelay{"b.example", 443}, "B", std::nullopt},
                                               {MuraboxRelay{"a.example", 443}, "A again", std::nullopt}};
        // Without a list from the site the built-in one stands alone, and the second a.example is
        // dropped.
        QCOMPARE(hosts(mergePublicRelays(std::nullopt, builtIn)), (QStringList{"a.example", "b.example"}));
        const std::vector<RelayStatus> statuses{site("c.example", true), site("b.example", true),
                                                site("b.example", false), site("d.example", false, QString("Dee"))};
        const auto merged = mergePublicRelays(statuses, builtIn);
        // Built-in relays come first in their own order, then those only the site knows. b.example
        // appears once, with the status attached.
        QCOMPARE(hosts(merged), (QStringList{"a.example", "b.example*", "c.example*", "d.example*"}));
        QVERIFY(merged[1].status->healthy);  // the first status of a relay counts
        QCOMPARE(merged[2].name, QString("c.example"));
        QCOMPARE(merged[3].name, QString("Dee"));
    }

    void nodesMerged() {
        // The explicit :443 is the default port of https, so this is the same node as the site's
        // address without a port. The text that is no address is dropped, which leaves two
        // entries.
        const std::vector<PublicNode> builtIn{{"https://n.example:443", "N", std::nullopt}};
        NodeStatus same, other, nokey;
        same.url = "https://n.example";
        other.url = "https://m.example";
        nokey.url = "not a url";
        const auto merged = mergePublicNodes(std::vector<NodeStatus>{same, other, nokey}, builtIn);
        QCOMPARE(merged.size(), 2u);
        QVERIFY(merged[0].status);
        QCOMPARE(merged[1].name, QString("m.example"));
    }

    void recipientsAndReplacements() {
        // The relay is what follows the last @, with the host in lower case.
        QCOMPARE(recipientRelay("a@b@Relay.Example:8443")->label(), QString("relay.example:8443"));
        QVERIFY(!recipientRelay("no-at-sign"));
        const MuraboxRelay blocked{"x.example", 443};
        std::vector<PublicRelay> offered{{blocked, "X", site("x.example", true)},
                                         {MuraboxRelay{"avoid.example", 443}, "", site("avoid.example", true)},
                                         {MuraboxRelay{"nostatus.example", 443}, "", std::nullopt},
                                         {MuraboxRelay{"healthy.example", 443}, "", site("healthy.example", true)}};
        // The first entry is the blocked relay and the second is on the avoid list despite the
        // different case. Of the other two, the one reported healthy wins over the earlier one
        // without a status.
        QCOMPARE(relayInstead(blocked, offered, {MuraboxRelay{"AVOID.example", 443}})->host,
                 QString("healthy.example"));
        offered.pop_back();
        QCOMPARE(relayInstead(blocked, offered, {MuraboxRelay{"avoid.example", 443}})->host,
                 QString("nostatus.example"));
        offered.pop_back();
        // Both relays left report healthy, but one is blocked and one avoided, so there is no
        // replacement.
        QVERIFY(!relayInstead(blocked, offered, {MuraboxRelay{"avoid.example", 443}}));
        // The text needs the handshake failure itself: a timeout or a fatal alert without its kind
        // does not count.
        QVERIFY(refusedHandshake("Could not connect to the relay: Received fatal alert: handshake_failure"));
        QVERIFY(!refusedHandshake("could not connect to the relay: timed out"));
        QVERIFY(!refusedHandshake("received fatal alert"));
    }

    void knownRelays() {
        const auto builtIn = builtInRelays();
        QVERIFY(builtIn.has_value());
        // The shipped list may be empty, and front() needs an entry.
        if (!builtIn->empty()) {
            MuraboxRelay upper = builtIn->front().relay;
            upper.host = upper.host.toUpper();
            QCOMPARE(isKnownRelay(upper).value_or(false), true);
            MuraboxRelay otherPort = builtIn->front().relay;
            otherPort.port = otherPort.port == 443 ? 8443 : 443;
            const MuraboxRelay extra{"extra.example", 443};
            // A relay passed in the second argument counts as known without being on a list.
            QCOMPARE(isKnownRelay(extra, {extra}).value_or(false), true);
        }
        // The fallback is the opposite of the expected value, so a failed lookup cannot pass for
        // "not known".
        QCOMPARE(isKnownRelay(MuraboxRelay{"never.example", 9}).value_or(true), false);
        // Without settings the answer is an error and not a plain "no".
        korvo::app::settings::resetHostSettings();
        QVERIFY(!isKnownRelay(MuraboxRelay{"x.example", 443}).has_value());
    }
};

QTEST_GUILESS_MAIN(PublicServersTest)
#include "public_servers_test.moc"
