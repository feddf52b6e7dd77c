// The server list panel: how node and relay records become rows (health,
// blocks behind, the newest version, the default relay), what a row says,
// and removing a server with its undo, written through the user's list.
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "files/data_folder.hpp"
#include "lan_consent.hpp"
#include "lan_relay.hpp"
#include "node_dialogs.hpp"
#include "server_panel.hpp"
#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
namespace design = korvo::design;
namespace settings = korvo::app::settings;

namespace {

NodeServer nodeAt(const char* url, ServiceHealth h, std::optional<std::int64_t> height, const char* version) {
    NodeServer n;
    n.url = QString::fromLatin1(url);
    n.health = h;
    n.height = height;
    n.latencyMs = 40;
    n.version = QString::fromLatin1(version);
    return n;
}

QVariantMap rowOf(const ServerListPanelModel& m, const QString& host) {
    for (const QVariant& v : m.rowsList())
        if (v.toMap().value("host").toString() == host) return v.toMap();
    return {};
}

QStringList texts(const QVariantMap& row) {
    QStringList out;
    for (const QVariant& i : row.value("items").toList()) out << i.toMap().value("text").toString();
    return out;
}

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

class ServerPanelTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { useShippedSettings(); }

    void nodeRowsReadHealthAgainstTheBestNode() {
        const auto rows = nodePanelRows({nodeAt("https://a.example.org", ServiceHealth::ok, 100, "4.1.1"),
                                         nodeAt("https://b.example.org/", ServiceHealth::ok, 97, "4.1.1"),
                                         nodeAt("https://c.example.org", ServiceHealth::ok, 100, "4.1.0"),
                                         nodeAt("https://d.example.org", ServiceHealth::down, 120, "4.1.1"),
                                         nodeAt("https://e.example.org", ServiceHealth::checking, std::nullopt, "")});
        QCOMPARE(rows.size(), std::size_t(5));
        QCOMPARE(rows[0].server.health, std::optional(design::Health::healthy));
        QCOMPARE(rows[0].server.blocksBehind, std::optional<long long>(0));
        QCOMPARE(rows[1].server.host, "b.example.org");
        QCOMPARE(rows[1].server.blocksBehind, std::optional<long long>(3));  // a down node sets no tip
        QCOMPARE(rows[1].server.health, std::optional(design::Health::degraded));
        QVERIFY(rows[2].server.outdated);  // older than the newest node of the list
        QCOMPARE(rows[2].server.health, std::optional(design::Health::degraded));
        QCOMPARE(rows[3].server.health, std::optional(design::Health::down));
        QVERIFY(!rows[3].server.blocksBehind);
        QVERIFY(!rows[3].server.latencyMs);
        QVERIFY(!rows[4].server.health);
        QVERIFY(rows[4].server.checking);
    }

    // A slow node is marked by the rule of every node list (the fall-back
    // picker's too): only when it is behind, of unknown height, or outdated.
    void aSlowNodeIsMarkedAsEveryNodeListMarksIt() {
        const std::vector<NodeServer> nodes{nodeAt("https://a.example.org", ServiceHealth::ok, 100, "4.1.1"),
                                            nodeAt("https://b.example.org", ServiceHealth::slow, 100, "4.1.1"),
                                            nodeAt("https://c.example.org", ServiceHealth::slow, std::nullopt, "4.1.1"),
                                            nodeAt("https://d.example.org", ServiceHealth::slow, 98, "4.1.1"),
                                            nodeAt("https://e.example.org", ServiceHealth::slow, 100, "4.1.0")};
        const auto rows = nodePanelRows(nodes);
        QCOMPARE(rows[1].server.health, std::optional(design::Health::healthy));
        QCOMPARE(rows[2].server.health, std::optional(design::Health::degraded));
        QCOMPARE(rows[3].server.health, std::optional(design::Health::degraded));
        QCOMPARE(rows[4].server.health, std::optional(design::Health::degraded));
        // The picker's rows of the same list say the same of each node.
        for (const ServerInfo& info : serverRows(nodes)) {
            const auto at =
                std::ranges::find_if(rows, [&](const PanelEntry& e) { return e.server.address == info.address; });
            QVERIFY(at != rows.end());
            const bool marked = info.state != design::RowState::ok;
            QCOMPARE(at->server.health != std::optional(design::Health::healthy), marked);
        }
    }

    // The version released last, as the node in use tells it, marks a row
    // older even when every node of the list runs it; the row shows the
    // address without a lower-case web scheme and the slashes at its end,
    // and nothing else of it changes.
    void nodeRowsTakeTheReleasedVersionAndShowTheAddressAsListed() {
        const std::vector<NodeServer> nodes{nodeAt("https://10.0.0.7:3413/", ServiceHealth::ok, 100, "4.1.0"),
                                            nodeAt("HTTPS://b.example.org", ServiceHealth::ok, 100, "4.1.0"),
                                            nodeAt("http://box.lan/v2//", ServiceHealth::ok, 100, "4.1.0")};
        const auto rows = nodePanelRows(nodes, QStringLiteral("4.2.0"));
        const QStringList hosts{"10.0.0.7:3413", "HTTPS://b.example.org", "box.lan/v2"};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QVERIFY(rows[i].server.outdated);
            QCOMPARE(rows[i].server.health, std::optional(design::Health::degraded));
            QCOMPARE(rows[i].server.host, hosts[qsizetype(i)]);
        }
        QVERIFY(!nodePanelRows(nodes).front().server.outdated);
    }

    void relayRowsMarkTheShippedDefault() {
        MuraboxServer shipped, other;
        shipped.host = QStringLiteral("murabox.murarazo.example");
        shipped.health = ServiceHealth::slow;
        other.host = QStringLiteral("murabox.murarazo.example");
        other.port = 8443;
        const auto rows = relayPanelRows({shipped, other}, QStringLiteral("murabox.murarazo.example"));
        QVERIFY(rows[0].server.isDefault);
        QCOMPARE(rows[0].server.health, std::optional(design::Health::degraded));
        QVERIFY(!rows[1].server.isDefault);
        QCOMPARE(rows[1].server.address, "murabox.murarazo.example:8443");
    }

    void rowsSayWhatTheServerDoes() {
        ServerListPanelModel m(ServerKind::node, nullptr);
        m.setChoosing(false);
        m.setEntries(nodePanelRows({nodeAt("https://a.example.org", ServiceHealth::ok, 1000, "4.1.1"),
                                    nodeAt("https://b.example.org", ServiceHealth::ok, 988, "4.1.1"),
                                    nodeAt("http://192.168.1.9:3413", ServiceHealth::down, std::nullopt, ""),
                                    nodeAt("https://A.example.org/", ServiceHealth::down, std::nullopt, "")}));
        QCOMPARE(m.shown(), QString());  // nothing current: the button shows the panel's empty text
        m.setValue(QStringLiteral("https://a.example.org"));
        // The same server given twice is one row, as first given.
        QCOMPARE(m.rowsList().size(), 3);
        QCOMPARE(m.shown(), "a.example.org");
        QCOMPARE(m.badgeTone(), "ok");
        m.setValue(QStringLiteral("https://b.example.org"));
        QCOMPARE(m.badgeTone(), "warn");  // behind the best node
        m.setValue(QStringLiteral("https://unlisted.example.org/"));
        QCOMPARE(m.shown(), "unlisted.example.org");
        QCOMPARE(m.badgeTone(), "neutral");
        m.setValue(QStringLiteral("https://a.example.org"));
        const QVariantMap inUse = rowOf(m, "a.example.org");
        QCOMPARE(texts(inUse), (QStringList{"In use", "at tip", "40 ms", "4.1.1"}));
        QCOMPARE(inUse.value("removeTip").toString(), "In use. Switch first.");
        QCOMPARE(texts(rowOf(m, "b.example.org")).value(0), "12 behind");
        QCOMPARE(rowOf(m, "b.example.org").value("removeTip").toString(), "Remove b.example.org");
        // A node on the home network that does not answer is not reachable from here.
        QCOMPARE(texts(rowOf(m, "192.168.1.9:3413")), (QStringList{"Not reachable from this computer"}));
        QCOMPARE(rowOf(m, "192.168.1.9:3413").value("label").toString(),
                 "Use 192.168.1.9:3413, Not reachable from this computer");
        // The filter narrows the rows; text that is no listed server offers the add row.
        m.setFilter(QStringLiteral("b.example.org"));
        QCOMPARE(m.rowsList().size(), 1);
        QVERIFY(!m.offerAdd());
        m.setFilter(QStringLiteral("new.example.org"));
        QVERIFY(m.rowsList().isEmpty());
        QVERIFY(m.offerAdd());
    }

    // A plain-http node in the shared address range: asked first; "Use this
    // node" keeps the answer, so the node's check (and every request after
    // it) goes through the loopback relay; Cancel keeps nothing.
    void usingAPlainHttpNodeKeepsTheAnswerBeforeItIsChecked() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lan_nodes.json"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"plainHttp":[]})");
        }
        korvo::app::platform::lanNodesFile = [file] { return file; };
        const auto restore = qScopeGuard([] {
            korvo::app::platform::lanNodesFile = nullptr;
            korvo::app::net::resetPlainHttpConsents();
        });
        korvo::app::net::resetPlainHttpConsents();
        const QString node = QStringLiteral("http://100.64.0.9:3413");
        ServerListPanelModel m(ServerKind::node, nullptr);
        m.setChoosing(false);
        QStringList checked;
        bool relayed = false;
        m.setTest([&](QString url) -> QCoro::Task<std::expected<std::optional<QString>, DeskNodeError>> {
            checked << url;
            const auto r = korvo::app::net::lanRelayUrlNow(url);
            relayed = r && r->has_value();
            co_return std::optional<QString>{};
        });
        m.setFilter(node);
        m.submit();
        QCOMPARE(m.plainHttpHost(), QStringLiteral("100.64.0.9:3413"));
        m.answerPlainHttp(false);
        settle();
        QVERIFY(checked.isEmpty());
        QVERIFY(korvo::app::net::plainHttpConsents().isEmpty());
        m.submit();
        m.answerPlainHttp(true);
        settle();
        QCOMPARE(checked, QStringList{node});
        QVERIFY(relayed);
        QCOMPARE(korvo::app::net::plainHttpConsents(), QStringList{QStringLiteral("100.64.0.9:3413")});
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(R"({"plainHttp":["100.64.0.9:3413"]})"));
    }

    // The add row is offered exactly for what Add takes: a relay typed with
    // a scheme it refuses is offered nothing (Enter then tells why).
    void theAddOfferAgreesWithWhatAddTakes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("offered");
        const int relay = int(ServerKind::relay), node = int(ServerKind::node);
        QTest::newRow("relay over http") << relay << "http://127.0.0.1:24107" << false;
        QTest::newRow("relay host and port") << relay << "127.0.0.1:24107" << true;
        QTest::newRow("relay over wss") << relay << "wss://murabox.example" << true;
        QTest::newRow("relay, a word") << relay << "murabox" << false;
        QTest::newRow("node without scheme") << node << "127.0.0.1:7413" << true;
        QTest::newRow("node over ftp") << node << "ftp://node.example" << false;
    }
    void theAddOfferAgreesWithWhatAddTakes() {
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(bool, offered);
        ServerListPanelModel m(ServerKind(kind), nullptr);
        m.setChoosing(false);
        m.setFilter(typed);
        QCOMPARE(m.offerAdd(), offered);
        m.submit();
        QCOMPARE(m.fieldError().isEmpty(), offered);
    }

    void removeRefusesTheServerInUseAndUndoPutsItBack() {
        auto made = settings::HostSettingsNotifier::create();
        QVERIFY(made.has_value());
        auto n = std::shared_ptr<settings::HostSettingsNotifier>(std::move(*made));
        DeskServerListController list(ServerKind::relay, n);
        QVERIFY(QCoro::waitFor(list.add(QStringLiteral("second.example.org"), std::nullopt, true)));
        ServerListPanelModel m(ServerKind::relay, nullptr);
        m.setChoosing(false);
        m.setList(&list);
        MuraboxServer a, b;
        a.host = QStringLiteral("murabox.murarazo.example");
        b.host = QStringLiteral("second.example.org");
        m.setEntries(relayPanelRows({a, b}, a.host));
        m.setValue(a.host);
        QCOMPARE(rowOf(m, "second.example.org").value("badge").toString(), "Added by you");
        QSignalSpy notices(&m, &ServerListPanelModel::notice);

        m.remove(a.host);
        settle();
        QCOMPARE(notices.takeFirst().at(0).toString(), "In use. Switch first.");
        QCOMPARE(list.value()->servers.size(), 2);

        m.remove(b.host);
        settle();
        const auto removed = notices.takeFirst();
        QCOMPARE(removed.at(0).toString(), "Removed second.example.org.");
        QVERIFY(removed.at(1).toBool());
        QCOMPARE(list.value()->servers, (QStringList{"murabox.murarazo.example"}));
        QVERIFY(rowOf(m, "second.example.org").isEmpty());

        m.undo();
        settle();
        QCOMPARE(notices.takeFirst().at(0).toString(), "Added second.example.org.");
        QCOMPARE(list.value()->servers, (QStringList{"murabox.murarazo.example", "second.example.org"}));
        QVERIFY(!rowOf(m, "second.example.org").isEmpty());
    }
};

QTEST_GUILESS_MAIN(ServerPanelTest)
#include "server_panel_test.moc"
