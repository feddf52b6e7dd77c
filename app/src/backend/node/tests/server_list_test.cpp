// Server lists: keys, the list value, typed servers, the panel's search and
// initials, and the settings values.
#include <QTest>

#include "net_test_support.hpp"
#include "server_list.hpp"

using namespace korvo::app::node;
using korvo::app::settings::SettingsMap;

namespace {
// Flattens the list stored under one key into plain strings, so a test can compare it with a
// QStringList. A key the map does not hold gives an empty list. Both the list and its items are
// dereferenced without a check, so the key must name a list of texts.
QStringList textsOf(const SettingsMap& m, const QString& key) {
    QStringList out;
    for (const auto& [k, v] : m)
        if (k == key)
            for (const auto& item : *v.list()) out << *item.text();
    return out;
}
}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once for each row.
class ServerListTest : public QObject {
    Q_OBJECT

  private slots:
    // A key is the lower-case host with its port written out. The scheme supplies a port left out:
    // 443 for https, 80 for http. Without a scheme a node address has no key at all.
    void keys() {
        QCOMPARE(nodeKey("https://Node.Example:443/"), std::optional<QString>("node.example:443"));
        QCOMPARE(nodeKey("https://node.example"), nodeKey("https://node.example:443"));
        QCOMPARE(nodeKey("http://node.example"), std::optional<QString>("node.example:80"));
        QCOMPARE(nodeKey("node.example:3413"), std::nullopt);
        QVERIFY(
            !sameServer(ServerKind::node, "node.example:3413", "Node.example:3413"));  // no key: the texts themselves
        // A relay needs no scheme to get a key: the bare name is put in lower case and takes port
        // 443, so both spellings name one server.
        QVERIFY(sameServer(ServerKind::relay, "Relay.Example", "relay.example:443"));
    }

    void listValue() {
        const ServerList l{{"https://a.example", "https://b.example"}, {}, {}};
        QVERIFY(l.add(ServerKind::node, "https://A.example:443") == l);  // the very same list
        // An index past the end is no error: 99 in a list of two puts the new server last.
        QCOMPARE(l.add(ServerKind::node, "https://c.example", 99).servers.last(), QString("https://c.example"));
        // Removing a server that is not listed gives no index and an equal list, so the caller can
        // tell that nothing happened.
        const auto [none, same] = l.remove(ServerKind::node, "https://z.example");
        QVERIFY(!none && same == l);
        const auto [at, without] = l.remove(ServerKind::node, "https://a.example:443");
        QCOMPARE(at, std::optional<int>(0));
        QVERIFY(without.removed.contains("a.example:443"));
        // Adding the server again at the index that remove returned gives a list equal to the
        // first one, so the two calls work as a removal and its undo.
        QVERIFY(without.add(ServerKind::node, "https://a.example", *at) == l);
        // No index is given here. The last argument marks the server as the user's own, and the
        // mark is kept as a key with its port, not as the typed address.
        QVERIFY(l.add(ServerKind::node, "https://d.example", std::nullopt, true).own.contains("d.example:443"));
        // The same keys written in another order must hash alike; otherwise two equal lists could
        // land in different hash buckets.
        QCOMPARE(qHash(ServerList{{"x"}, {"k1", "k2"}, {}}), qHash(ServerList{{"x"}, {"k2", "k1"}, {}}));
    }

    void typedNodes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("url");  // empty: refused
        QTest::newRow("bare host") << "node.example"
                                   << "https://node.example";
        // One label without a dot is refused alone but accepted with a port, as the next row
        // shows: "mynode" fails, "mynode:3413" becomes an https address.
        QTest::newRow("single label") << "mynode"
                                      << "";
        QTest::newRow("single label with port") << "mynode:3413"
                                                << "https://mynode:3413";
        QTest::newRow("default port dropped") << "HTTPS://Node.Example:443/"
                                              << "https://node.example";
        // A scheme the user typed is respected, even plain http for a host that is not local.
        QTest::newRow("http kept") << "http://node.example:3413"
                                   << "http://node.example:3413";
        // Only a bare trailing slash is tolerated, as in the default port row. A path, a query or
        // user info refuses the whole text instead of being cut off.
        QTest::newRow("path") << "https://node.example/api"
                              << "";
        QTest::newRow("query") << "https://node.example/?a=1"
                               << "";
        QTest::newRow("user info") << "https://me@node.example"
                                   << "";
        QTest::newRow("space") << "node .example"
                               << "";
        QTest::newRow("ftp") << "ftp://node.example"
                             << "";
        // A node of this computer or the local network serves plain http.
        QTest::newRow("this computer, no scheme") << " 127.0.0.1:7413 "
                                                  << "http://127.0.0.1:7413";
        QTest::newRow("home network, no scheme") << "192.168.1.20:3413"
                                                 << "http://192.168.1.20:3413";
        QTest::newRow("local name, no scheme") << "box.lan:3413"
                                               << "http://box.lan:3413";
        QTest::newRow("localhost, no scheme") << "localhost:3413"
                                              << "http://localhost:3413";
        QTest::newRow("just outside the shared range") << "100.63.0.1:3413"
                                                       << "https://100.63.0.1:3413";
    }
    void typedNodes() {
        QFETCH(QString, typed);
        QFETCH(QString, url);
        // A refusal becomes an empty string here, which is how the table writes it.
        QCOMPARE(typedNodeUrl(typed).value_or(QString()), url);
    }

    // A relay's label is its host without scheme, slash or port 443; another port stays. An empty
    // label stands for a refused text.
    void typedRelays_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("label");
        QTest::newRow("bare") << "relay.example"
                              << "relay.example";
        QTest::newRow("wss and slash") << "WSS://relay.example/"
                                       << "relay.example";
        QTest::newRow("https and 443") << "https://relay.example:443"
                                       << "relay.example";
        QTest::newRow("port kept") << "relay.example:8443"
                                   << "relay.example:8443";
        // A leading dot or a double dot leaves an empty label in the host name, and both are
        // refused.
        QTest::newRow("leading dot") << ".relay.example"
                                     << "";
        QTest::newRow("double dot") << "relay..example"
                                    << "";
        QTest::newRow("single label") << "relay"
                                      << "";
        QTest::newRow("single label with port") << "relay:9000"
                                                << "relay:9000";
        QTest::newRow("path") << "relay.example/x"
                              << "";
    }
    void typedRelays() {
        QFETCH(QString, typed);
        QFETCH(QString, label);
        QCOMPARE(typedRelayLabel(typed).value_or(QString()), label);
    }

    void panel() {
        // The query is trimmed and loses its scheme, its trailing slashes and its upper case
        // before it is compared with the host.
        QVERIFY(serverMatches("  https://Node.Example// ", "node.example", std::nullopt));
        QVERIFY(serverMatches("tessel", "x.example", QString("Tessel Nodes")));
        QVERIFY(!serverMatches("https://tessel", "x.example", QString("Tessel")));  // the operator sees the whole query
        // A capital inside the word starts the second initial, so "MuraNodes" gives MN. A word
        // without one gives its first two letters: "tessel" becomes TE.
        QCOMPARE(serverInitials(QString("MuraNodes"), "https://x.example"), QString("MN"));
        QCOMPARE(serverInitials(QString("tessel"), ""), QString("TE"));
        // Without an operator the host supplies the letters. The labels "node" and "www" are
        // passed over and the port is ignored, which leaves "alpha" and so AL.
        QCOMPARE(serverInitials(std::nullopt, "https://node.www.alpha.example:443"), QString("AL"));
        // A blank operator counts as none, and this host has no usable label either, so a question
        // mark stands in.
        QCOMPARE(serverInitials(QString("  "), "https://node.murabox"), QString("?"));
    }

    void aServerWithoutIconBorrowsOneOfTheSameOperator() {
        auto icon = [](const char* hash) {
            ServerIcon i;
            i.hash = QString::fromLatin1(hash);
            i.urls.insert(32, QStringLiteral("https://status.example/%1.png").arg(i.hash));
            return i;
        };
        // The order of the rows matters: "tessel" stands before "late" and both belong to the same
        // operator, so the lookup below shows that the first one lends.
        const std::vector<ServerIconRow> rows{
            {std::nullopt, QString("Tessel Nodes")},  // no icon to lend
            {icon("other"), QString("Alpha")},
            {icon("tessel"), QString("tessel-nodes!")},  // same operator once punctuation and case go
            {icon("late"), QString("Tessel Nodes")},
        };
        // Its own icon wins.
        QCOMPARE(serverIconFor(icon("own"), QString("Tessel Nodes"), rows)->hash, QString("own"));
        // The first row of the operator that has an icon lends it.
        QCOMPARE(serverIconFor(std::nullopt, QString("TESSEL nodes"), rows)->hash, QString("tessel"));
        // No operator, or one whose key is empty, borrows nothing, not even from rows without an operator.
        const std::vector<ServerIconRow> anonymous{{icon("anon"), std::nullopt}};
        QVERIFY(!serverIconFor(std::nullopt, std::nullopt, anonymous));
        QVERIFY(!serverIconFor(std::nullopt, QString("--"), anonymous));
        QVERIFY(!serverIconFor(std::nullopt, QString("Beta"), rows));
        // Letters outside ASCII are dropped, not turned into their base letters: "Ünïty Nodes 2"
        // loses Ü, ï and the spaces. Digits stay.
        QCOMPARE(serverOperatorKey(QString("Ünïty Nodes 2")), QString("ntynodes2"));
    }

    void settingsValues() {
        // The settings must be loaded first, since the next line dereferences the result without
        // checking it.
        loadSettings();
        const auto s = *korvo::app::settings::hostSettings();
        const auto shipped = shippedServers(ServerKind::node);
        QVERIFY(shipped.has_value());
        const ServerList nodes = serverListOf(s, ServerKind::node);
        QCOMPARE(nodes.servers, *shipped);
        QVERIFY(nodes.own.isEmpty());  // everything shipped
        QCOMPARE(withFirst(ServerKind::node, {"https://a.example", "https://b.example", "https://B.example:443"},
                           "https://b.example"),
                 (QStringList{"https://b.example", "https://a.example"}));
        // Relays are written as labels: port 443 goes, 8443 stays, and an entry that is no valid
        // host is left out without failing the rest.
        const auto relays = serverListValues(ServerKind::relay,
                                             ServerList{{"relay.example:443", "bad host!", "r.example:8443"}, {}, {}});
        QCOMPARE(textsOf(relays, "murabox.servers"), (QStringList{"relay.example", "r.example:8443"}));
        // A blank text asks for no change, so only the node list is written, with the new node at
        // its front. With nothing else given, the blank text yields an empty map.
        const auto use = useServerValues(s, "  ", QString("https://mine.example"));
        QCOMPARE(use.size(), 1u);
        QCOMPARE(textsOf(use, "node.servers").front(), QString("https://mine.example"));
        QVERIFY(useServerValues(s, " ").empty());
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(ServerListTest)
#include "server_list_test.moc"
