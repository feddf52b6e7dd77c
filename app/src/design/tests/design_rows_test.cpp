// Status items, labels and cells of the server rows, against English texts.
#include <QtTest>

#include "rows.hpp"

using namespace korvo::design;

namespace {
// Fixed texts that the tests compare against, so a changed wording here must also change in the
// expected values below. The texts hold no state, and one instance serves the whole test class.
struct English : RowTexts {
    QString inUse() const override { return "In use"; }
    // The locale is named outright, so 1234 gives "1,234 behind" whatever locale the test machine
    // uses.
    QString behind(long long n) const override { return QLocale(QLocale::English).toString(n) + " behind"; }
    QString atTip() const override { return "at tip"; }
    QString slow() const override { return "Slow"; }
    QString notResponding() const override { return "Not responding"; }
    QString localNotReachable() const override { return "Not reachable from this computer"; }
    QString checking() const override { return "Checking…"; }
    QString healthUnknown() const override { return "Health unknown"; }
    QString latency(int ms) const override { return QLocale(QLocale::English).toString(ms) + " ms"; }
    QString useHost(const QString& h) const override { return "Use " + h; }
    QString isDefault() const override { return "Default"; }
    QString own() const override { return "Added by you"; }
    QString noAnswer() const override { return "no answer"; }
    QString useOperator(const QString& h, const QString& n) const override { return "Use " + h + ", " + n; }
    QString useOperatorDown(const QString& h, const QString& n) const override {
        return "Use " + h + ", " + n + ", not answering";
    }
    QString useDown(const QString& h) const override { return "Use " + h + ", not answering"; }
};

// An empty optional stands for a server whose health is not known. The address is public, so the
// local wording appears only in tests that set another address.
PanelServer server(std::optional<Health> h) {
    PanelServer s;
    s.address = "https://node.example";
    s.host = "node.example";
    s.health = h;
    return s;
}

// Drops tone and the other item fields, so the table in statusItems_data checks wording and order
// alone; toneOfItems compares whole items.
QStringList texts(const std::vector<StatusItem>& items) {
    QStringList out;
    for (const auto& i : items) out << i.text;
    return out;
}
}  // namespace

// QTest runs the private slots as tests and calls a slot once per row of the slot with the same
// name plus _data. The column names there must match the names and types given to QFETCH.
class DesignRowsTest : public QObject {
    Q_OBJECT
    English en;
  private slots:
    void statusItems_data();
    void statusItems();
    void toneOfItems();
    void labelHoldsDefaultAndOwn();
    void localAddresses_data();
    void localAddresses();
    void candidateCells();
    void nodeCardHelpers();
};

// Enums and optional values travel as plain ints, with -1 for an empty optional; statusItems turns
// them back. The expected list is in display order: state, latency, version.
void DesignRowsTest::statusItems_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("health");  // -1 unknown
    QTest::addColumn<bool>("checking");
    QTest::addColumn<int>("behind");  // -1 unknown
    QTest::addColumn<bool>("outdated");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("expected");
    const int node = int(ServerKind::node), relay = int(ServerKind::relay);
    const QString pub = "https://node.example";
    // Down shows only the red word: no behind count, no version, no latency.
    QTest::newRow("down node") << node << int(Health::down) << false << 3 << false << pub
                               << QStringList{"Not responding"};
    // The private address changes the wording for a node. The relay row below has an address on
    // the same network and still expects the general wording.
    QTest::newRow("down local node") << node << int(Health::down) << false << -1 << false << "http://192.168.1.20:3413"
                                     << QStringList{"Not reachable from this computer"};
    QTest::newRow("down relay on lan") << relay << int(Health::down) << false << -1 << false << "192.168.1.20"
                                       << QStringList{"Not responding"};
    QTest::newRow("at tip") << node << int(Health::healthy) << false << 0 << false << pub
                            << QStringList{"at tip", "42 ms", "4.1.2"};
    QTest::newRow("behind 3") << node << int(Health::degraded) << false << 3 << false << pub
                              << QStringList{"3 behind", "42 ms", "4.1.2"};
    QTest::newRow("behind 1234 grouped") << node << int(Health::degraded) << false << 1234 << false << pub
                                         << QStringList{"1,234 behind", "42 ms", "4.1.2"};
    // A known block count wins over "Slow", even a count of 0. Being outdated alters no text here,
    // only the tone of the version.
    QTest::newRow("degraded outdated at tip")
        << node << int(Health::degraded) << false << 0 << true << pub << QStringList{"at tip", "42 ms", "4.1.2"};
    QTest::newRow("degraded no count") << node << int(Health::degraded) << false << -1 << false << pub
                                       << QStringList{"Slow", "42 ms", "4.1.2"};
    // The relay is given a version too, yet none is expected: relay rows leave it out.
    QTest::newRow("degraded relay") << relay << int(Health::degraded) << false << -1 << false << pub
                                    << QStringList{"Slow", "42 ms"};
    // Health is unknown here as in the next row; the checking flag alone turns "Health unknown"
    // into "Checking…".
    QTest::newRow("checking") << node << -1 << true << -1 << false << pub << QStringList{"Checking…", "42 ms", "4.1.2"};
    QTest::newRow("unknown") << node << -1 << false << -1 << false << pub
                             << QStringList{"Health unknown", "42 ms", "4.1.2"};
}

void DesignRowsTest::statusItems() {
    QFETCH(int, kind);
    QFETCH(int, health);
    QFETCH(bool, checking);
    QFETCH(int, behind);
    QFETCH(bool, outdated);
    QFETCH(QString, address);
    QFETCH(QStringList, expected);
    PanelServer s = server(health < 0 ? std::nullopt : std::optional<Health>(Health(health)));
    s.address = address;
    s.checking = checking;
    // The optional stays empty for -1, which differs from 0: empty means no count, 0 means "at
    // tip".
    if (behind >= 0) s.blocksBehind = behind;
    s.outdated = outdated;
    // An empty optional also compares unequal to down, so the checking and unknown rows get 42 ms
    // as well.
    if (s.health != Health::down) s.latencyMs = 42;
    // Set on every row, including down and relay, so that its absence from their expected lists
    // proves it was left out on purpose.
    s.version = "4.1.2";
    QCOMPARE(texts(serverStatusItems(s, ServerKind(kind), false, en)), expected);
}

// Passing true as the third argument puts "In use" in front. The outdated version takes the warn
// tone while the label stays dim.
void DesignRowsTest::toneOfItems() {
    PanelServer s = server(Health::degraded);
    s.blocksBehind = 2;
    s.version = "4.0.9";
    s.outdated = true;
    s.label = "Friends";
    const auto items = serverStatusItems(s, ServerKind::node, true, en);
    const std::vector<StatusItem> expected{{"In use", TextTone::main, true},
                                           {"2 behind", TextTone::warn, false},
                                           {"Friends", TextTone::dim, false},
                                           {"4.0.9", TextTone::warn, false}};
    // Compares order, text, tone and flag at once. QVERIFY reports only that the lists differ, not
    // which item.
    QVERIFY(items == expected);
    // The detail colour turns faint when the server is down.
    PanelServer d = server(Health::down);
    d.label = "Friends";
    // The label is the last item here because a down server shows no latency or version after it.
    QCOMPARE(serverStatusItems(d, ServerKind::relay, false, en).back().tone, TextTone::faint);
}

// The spoken label starts with the host, then adds the default mark, the own mark, "In use" and
// the status, in that order.
void DesignRowsTest::labelHoldsDefaultAndOwn() {
    PanelServer s = server(Health::healthy);
    s.isDefault = true;
    s.blocksBehind = 0;
    QCOMPARE(serverRowLabel(s, ServerKind::node, true, true, en),
             QString("Use node.example, Default, Added by you, In use, at tip"));
    s.isDefault = false;
    // blocksBehind is still 0, but a relay label says nothing about the tip, so only the host
    // remains.
    QCOMPARE(serverRowLabel(s, ServerKind::relay, false, false, en), QString("Use node.example"));
}

// Rows sit at range edges where a wrong mask would show. Some addresses have no scheme or carry a
// port, so both forms must be parsed.
void DesignRowsTest::localAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("local");
    QTest::newRow("localhost") << "http://localhost:3413" << true;
    QTest::newRow("loopback") << "127.0.0.1:3413" << true;
    QTest::newRow("ipv6 loopback") << "http://[::1]:3413" << true;
    QTest::newRow("10/8") << "http://10.1.2.3" << true;
    QTest::newRow("172.16/12") << "http://172.31.255.1" << true;
    QTest::newRow("172.32 is public") << "http://172.32.0.1" << false;
    QTest::newRow("192.168") << "192.168.0.9" << true;
    QTest::newRow("link local") << "http://169.254.10.10" << true;
    QTest::newRow("cgnat") << "http://100.64.0.1" << true;
    QTest::newRow("cgnat end") << "http://100.127.255.255" << true;
    QTest::newRow("after cgnat") << "http://100.128.0.1" << false;
    QTest::newRow(".local") << "http://mura.local:3413" << true;
    QTest::newRow(".lan") << "https://node.lan" << true;
    QTest::newRow("public") << "https://node.example" << false;
    QTest::newRow("unique local v6") << "http://[fd00::5]:3413" << true;
    QTest::newRow("empty") << "" << false;
}

void DesignRowsTest::localAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, local);
    // A node that does not answer: on this computer or the local network it
    // is "not reachable", elsewhere "not responding".
    PanelServer s = server(Health::down);
    s.address = address;
    const QStringList t = texts(serverStatusItems(s, ServerKind::node, false, en));
    // Checked together with the opposite text, so exactly one of the two wordings may appear. The
    // server must be a node, since a relay does not get the local wording.
    QCOMPARE(t.contains(en.localNotReachable()), local);
    QCOMPARE(t.contains(en.notResponding()), !local);
}

// One server is changed step by step, so later checks rely on values set earlier; moving a block
// changes what it tests.
void DesignRowsTest::candidateCells() {
    CandidateServer s;
    s.host = "node.example";
    s.name = "Example";
    s.state = RowState::risk;
    s.blocksBehind = 5;
    s.latencyMs = 80;
    s.version = "4.0.9";
    s.outdated = true;
    // The full name is needed: inside the class, the slot candidateCells hides the free function
    // of the same name.
    CandidateCells c = korvo::design::candidateCells(s, en);
    // Down: "no answer" in red, behind and version faint even when behind and outdated.
    QCOMPARE(c.latency, (Cell{"no answer", TextTone::risk}));
    QCOMPARE(c.behind, (Cell{"5 behind", TextTone::faint}));
    QCOMPARE(c.version, (Cell{"v4.0.9", TextTone::faint}));
    QCOMPARE(c.label, QString("Use node.example, Example, not answering"));
    // Only the state changes, so the same count and version go from faint to warn, and the 80 ms
    // that "no answer" had replaced comes back.
    s.state = RowState::warn;
    c = korvo::design::candidateCells(s, en);
    QCOMPARE(c.behind, (Cell{"5 behind", TextTone::warn}));
    QCOMPARE(c.version, (Cell{"v4.0.9", TextTone::warn}));
    QCOMPARE(c.latency, (Cell{"80 ms", TextTone::faint}));
    QCOMPARE(c.label, QString("Use node.example, Example"));
    s.name.clear();
    s.blocksBehind = 0;
    s.latencyMs = 1234;
    // outdated is still true, but an empty version gives a faint dash and not a warning.
    s.version.clear();
    c = korvo::design::candidateCells(s, en);
    // The state is still warn; a count of 0 is dim regardless.
    QCOMPARE(c.behind, (Cell{"at tip", TextTone::dim}));
    QCOMPARE(c.latency.text, QString("1,234 ms"));
    QCOMPARE(c.version, (Cell{"–", TextTone::faint}));
    QCOMPARE(c.label, QString("Use node.example"));
    // Without a count the cell shows a dash, not "at tip". With the name cleared earlier, the
    // label takes the form for a down server without a name.
    s.blocksBehind.reset();
    s.state = RowState::risk;
    c = korvo::design::candidateCells(s, en);
    QCOMPARE(c.behind, (Cell{"–", TextTone::faint}));
    QCOMPARE(c.label, QString("Use node.example, not answering"));
}

void DesignRowsTest::nodeCardHelpers() {
    // The input is a fraction: 0.9987 is 99.87 percent, rounded to one decimal as 99.9. Whole
    // values keep their ".0".
    QCOMPARE(uptimeText(0.9987), QString("99.9%"));
    QCOMPARE(uptimeText(1.0), QString("100.0%"));
    QCOMPARE(uptimeText(0.0), QString("0.0%"));
    QVERIFY(versionBefore("4.0.9", "4.1.0"));
    // The order is strict: equal versions are not before each other.
    QVERIFY(!versionBefore("4.1.0", "4.1.0"));
    QVERIFY(!versionBefore("4.10.0", "4.9.3"));  // numbers, not text
    // A version that runs out of parts first comes before the longer one. In the next check the
    // first part, 5 against 4, already decides.
    QVERIFY(versionBefore("4.1", "4.1.1"));
    QVERIFY(!versionBefore("5", "4.1.0"));
}

// Runs on a core application without a GUI, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(DesignRowsTest)
#include "design_rows_test.moc"
