// What the card of a remote node says: facts from the status site and from
// the node alone, a down node and its switch offer, latency under Tor, the
// network line, and how ages read.
#include <QTest>

#include "node_card.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
namespace node = korvo::app::node;

namespace {

const AppLocalizations& en() { return AppLocalizations::english(); }
// A fixed clock handed to the cards as the current time, so ages and clock times come out the same
// on any day the test runs.
const QDateTime kNow(QDate(2026, 10, 22), QTime(14, 2));
const QString kSite = QStringLiteral("status.murarazo.example");

// Describes a healthy node that stands `behind` blocks under a network height of 1000: listed(0)
// is at height 1000, listed(12) at 988. Height, network height and distance agree here; a test
// that changes one by hand must keep the others in step.
node::NodeInfo listed(std::int64_t behind) {
    node::NodeInfo i;
    i.url = QStringLiteral("https://node.pub.example");
    i.source = node::NodeInfoSource::directory;
    i.state = node::NodeHealthState::healthy;
    // One minute before kNow. The same moment turns up in the source line of a listed node and in
    // the peers note of a down one.
    i.checkedAt = kNow.addSecs(-60);
    i.height = 1000 - behind;
    i.networkHeight = 1000;
    i.behind = behind;
    i.latencyMs = 24;
    i.version = QStringLiteral("4.1.1");
    i.latestVersion = QStringLiteral("4.1.1");
    // A share of one, not a percentage: 0.9987 is 99.87 percent, which the card rounds to "99.9%".
    i.uptime24h = 0.9987;
    i.peers = 63;
    i.operatorName = QStringLiteral("Mura Razo");
    i.listing = QStringLiteral("official");
    return i;
}

// Health is passed apart from the state inside the info, so a test about a down node sets both.
// The defaults describe a reachable node without Tor and without another node to switch to.
NodeCardView card(const std::optional<node::NodeInfo>& info, bool torOn = false,
                  std::optional<SwitchTarget> target = std::nullopt, ServiceHealth health = ServiceHealth::ok) {
    return nodeCardView(en(), QStringLiteral("https://node.pub.example"), health, torOn, info, target, kNow, kSite);
}

// Returns a reference into the view, or to a static empty fact when the label is missing, so a
// missing label fails a comparison instead of crashing. An expected empty note would match that
// empty fact too, so check the value first. A temporary view is fine within one QCOMPARE, since it
// lives until the whole expression ends.
const NodeCardFact& fact(const NodeCardView& v, const QString& label) {
    static const NodeCardFact none{QStringLiteral("none"), {}, {}, std::nullopt};
    for (const auto& f : v.facts)
        if (f.label == label) return f;
    return none;
}

}  // namespace

class NodeCardTest : public QObject {
    Q_OBJECT

  private slots:
    // Once for the whole class is enough, because no test in it writes a setting.
    void initTestCase() { useShippedSettings(); }

    void withoutInfoEveryFactIsADash() {
        const auto v = nodeCardView(en(), QStringLiteral("https://node.pub.example"), ServiceHealth::checking, false,
                                    std::nullopt, std::nullopt, kNow, kSite);
        QCOMPARE(v.tone, NodeTone::off);
        QCOMPARE(v.facts.size(), std::size_t(6));
        for (const auto& f : v.facts) QCOMPARE(f.value, QStringLiteral("–"));
        QCOMPARE(fact(v, "Uptime").note, "last 24 h");
        QCOMPARE(v.networkLine, "–");
        QVERIFY(v.sourceLine.isEmpty());
        // The expected label takes the status word from the view itself, so this pins the shape of
        // the label and the bare host, not the word chosen for an unchecked node.
        QCOMPARE(v.label, "Node " + v.statusWord + ": node.pub.example");
    }

    void listedNodeFacts() {
        auto v = card(listed(0));
        QCOMPARE(fact(v, "Height").value, "1,000");
        QCOMPARE(fact(v, "Height").note, "at tip");
        QCOMPARE(fact(v, "Height").tone, std::optional(NodeTone::ok));
        QCOMPARE(fact(v, "Version").note, "latest");
        QCOMPARE(fact(v, "Uptime").value, "99.9%");
        QCOMPARE(fact(v, "Peers").value, "63");
        QCOMPARE(fact(v, "Operator").note, "listed as official");
        QCOMPARE(fact(v, "Latency").value, "24 ms");
        QCOMPARE(fact(v, "Latency").note, "from this computer");
        QCOMPARE(v.sourceLine, "status.murarazo.example, checked " + hhmm(kNow.addSecs(-60)) +
                                   " · latency measured from this computer");
        // Height 988 against 1000: the distance turns the note into a count and the tone from ok
        // to warn.
        v = card(listed(12));
        QCOMPARE(fact(v, "Height").note, "12 behind");
        QCOMPARE(fact(v, "Height").tone, std::optional(NodeTone::warn));
        // The node itself still runs 4.1.1; a later latest version alone changes the note from
        // "latest" to the release that is out.
        auto newer = listed(0);
        newer.latestVersion = QStringLiteral("4.2.0");
        QCOMPARE(fact(card(newer), "Version").note, "4.2.0 is out");
    }

    void downNodeOffersTheSwitchOnlyWithATarget() {
        auto info = listed(0);
        // The info is otherwise that of a healthy node at height 1000, so the dash for the height
        // below shows that the down state overrides a known number.
        info.state = node::NodeHealthState::down;
        auto v =
            card(info, false, SwitchTarget{QStringLiteral("b.example.org"), QStringLiteral("https://b.example.org")},
                 ServiceHealth::down);
        QVERIFY(v.down);
        QCOMPARE(fact(v, "Height").value, "–");
        QCOMPARE(fact(v, "Height").note, "no answer");
        QCOMPARE(fact(v, "Height").tone, std::optional(NodeTone::risk));
        // The version outlives the loss of contact, and the peers note carries the time of the
        // check, as both are last known facts.
        QCOMPARE(fact(v, "Version").value, "4.1.1");
        QCOMPARE(fact(v, "Peers").note, "at " + hhmm(info.checkedAt));
        QCOMPARE(v.switchText, "Switch to b.example.org, the healthiest other node?");
        // The offer needs both conditions: here the node is down but there is no target, and next
        // there is a target but the node is healthy.
        QVERIFY(card(info, false, std::nullopt, ServiceHealth::down).switchText.isEmpty());
        QVERIFY(card(listed(0), false, SwitchTarget{QStringLiteral("b"), QStringLiteral("https://b")})
                    .switchText.isEmpty());
    }

    void nodeAloneTellsReadiness_data() {
        // Readiness has three values, so the column is a QVariant: an invalid one means the node
        // told nothing, which differs from false.
        QTest::addColumn<QVariant>("ready");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("note");
        // With readiness unknown, the version picks the reason: 4.0.9 lies below 4.1.0 and is
        // named as too old, while 4.1.0 itself, the boundary, counts as a node that gave no
        // answer.
        QTest::newRow("unknown, old node") << QVariant() << "4.0.9"
                                           << "Unknown"
                                           << "node before 4.1.0";
        QTest::newRow("unknown, 4.1.0") << QVariant() << "4.1.0"
                                        << "Unknown"
                                        << "no answer";
        QTest::newRow("unknown, no version") << QVariant() << ""
                                             << "Unknown"
                                             << "no answer";
        QTest::newRow("not yet") << QVariant(false) << "4.1.1"
                                 << "Not yet"
                                 << "";
        QTest::newRow("yes") << QVariant(true) << "4.1.1"
                             << "Yes"
                             << "";
    }
    void nodeAloneTellsReadiness() {
        QFETCH(QVariant, ready);
        QFETCH(QString, version);
        QFETCH(QString, value);
        QFETCH(QString, note);
        node::NodeInfo i;
        i.url = QStringLiteral("http://192.168.1.4:3413");
        i.source = node::NodeInfoSource::limited;
        i.state = node::NodeHealthState::healthy;
        i.height = 3764975;
        i.tipTime = kNow.addSecs(-120);
        // Both optional fields are set just when the row has something to set, so the unknown rows
        // reach the card as absent values, not as an empty version or false.
        if (!version.isEmpty()) i.version = version;
        if (ready.isValid()) i.readyForTxs = ready.toBool();
        const auto v = nodeCardView(en(), i.url, ServiceHealth::checking, false, i, std::nullopt, kNow, kSite);
        QVERIFY(v.limited);
        // Four facts in place of the six a card has without info, as the limited source changes
        // the set of rows.
        QCOMPARE(v.facts.size(), std::size_t(4));
        QCOMPARE(fact(v, "Height").note, "last block 2 min ago");
        QCOMPARE(fact(v, "Accepts transactions").value, value);
        QCOMPARE(fact(v, "Accepts transactions").note, note);
        // A plain "Not yet" is the one case with a tone; both "Yes" and the unknown rows carry
        // none.
        QCOMPARE(fact(v, "Accepts transactions").tone,
                 ready.isValid() && !ready.toBool() ? std::optional(NodeTone::warn) : std::nullopt);
        QCOMPARE(v.networkLine, "status.murarazo.example is not reachable; the facts come from the node only.");
        // With no status site configured there is no site to name.
        QCOMPARE(
            nodeCardView(en(), i.url, ServiceHealth::checking, false, i, std::nullopt, kNow, QString()).networkLine,
            "–");
    }

    void torHidesALatencyMeasuredDirectly() {
        // The latency of 24 ms is present but was not marked as measured through Tor, so with Tor
        // on it gives way to a dash and loses its note.
        auto v = card(listed(0), true);
        QCOMPARE(fact(v, "Latency").value, "–");
        QCOMPARE(fact(v, "Latency").note, QString());
        auto overTor = listed(0);
        overTor.viaTor = true;
        v = card(overTor, true);
        QCOMPARE(fact(v, "Latency").value, "24 ms");
        QCOMPARE(fact(v, "Latency").note, "over Tor");
    }

    void networkLineTellsAgreement() {
        node::NetworkStatus s;
        s.tipHeight = 3764975;
        s.nodesHealthy = 1;
        s.nodesTotal = 4;
        s.muraboxHealthy = 3;
        s.muraboxTotal = 3;
        s.tipAgeS = 59;
        QCOMPARE(networkLine(en(), s).first,
                 "Nodes agree on 3,764,975 · 1 of 4 node up · 3 of 3 Murabox servers up · last block 59 s ago");
        // The counts and the tip height stay as they were, so the changed opening and the flag in
        // the second half of the pair come from the fork alone.
        s.forked = true;
        const auto [line, disagree] = networkLine(en(), s);
        QVERIFY(disagree);
        QVERIFY(line.startsWith("Nodes disagree on the tip"));
        QVERIFY(!line.contains("Nodes agree on"));
        QCOMPARE(networkLine(en(), node::NetworkStatus{}).first, "–");
    }

    void ages_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // The rows sit at the edges of the units. Minutes run to 89; 90 minutes is 5400 s, which
        // gives 1 h because the half hour is dropped. Hours run to 47, and 48 h becomes 2 d.
        QTest::newRow("59 s") << qint64(59) << "59 s ago";
        QTest::newRow("89 min") << qint64(89 * 60) << "89 min ago";
        QTest::newRow("90 min") << qint64(90 * 60) << "1 h ago";
        QTest::newRow("47 h") << qint64(47 * 3600) << "47 h ago";
        QTest::newRow("48 h") << qint64(48 * 3600) << "2 d ago";
    }
    void ages() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(ageText(en(), seconds), text);
    }
};

// Runs the tests on a QCoreApplication, without a display. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(NodeCardTest)
#include "node_card_test.moc"
