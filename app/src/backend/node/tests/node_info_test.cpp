// What the node views learn about an address: the status site's monitor for
// listed public nodes, the node itself otherwise, the head verdict, latency
// samples per route, and version comparison.
#include <QTest>

#include <map>

#include <qcoro/qcorotask.h>

#include "node_info.hpp"
#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::node;
using korvo::app::net::NodeClass;
using json = nlohmann::json;

namespace {

/// One scripted node: the foreign API's answers by method; `down` refuses everything.
struct ScriptedNode {
    std::int64_t height{100};
    // None makes ready_for_txs answer null instead of an object, while false is a plain "not
    // ready".
    std::optional<bool> ready{true};
    QString version{QStringLiteral("5.3.2")};
    std::optional<QDateTime> tipTime;
    std::int64_t pool{3};
    bool down{false};
    // Counts answered requests only: a refused one returns before its method is read.
    std::map<QString, int> calls;

    // The lambda reads the fields at call time through `this`, so a test can change the height
    // between two looks and the next answer shows it. The node has to outlive every client built
    // on it.
    NodeApiClient::Transport transport() {
        return [this](QUrl, QString body, NodeApiClient::Headers,
                      std::chrono::milliseconds) -> QCoro::Task<NodeResult<NodeApiClient::Reply>> {
            if (down) co_return std::unexpected(NodeRpcException{NodeRpcError::unreachable, QStringLiteral("down")});
            const QString method = QString::fromStdString(json::parse(body.toStdString()).value("method", ""));
            ++calls[method];
            json ok;
            if (method == QLatin1String("get_tip"))
                ok = {{"height", height}, {"last_block_pushed", "ab"}};
            else if (method == QLatin1String("get_version"))
                ok = {{"node_version", version.toStdString()}};
            else if (method == QLatin1String("ready_for_txs"))
                ok = ready ? json{{"ready_for_txs", *ready}} : json();
            else if (method == QLatin1String("get_pool_size"))
                ok = pool;
            else if (method == QLatin1String("get_header"))
                ok = tipTime ? json{{"timestamp", tipTime->toString(Qt::ISODate).toStdString()}} : json::object();
            // Wraps the answer the way the foreign API does: a pool of 3 goes out as
            // {"result":{"Ok":3}}. A method not listed above gets a null Ok.
            co_return NodeApiClient::Reply{QString::fromStdString(json{{"result", {{"Ok", ok}}}}.dump()), 200};
        };
    }
};

// Everything a service under test gets from outside. The services keep pointers into the fixture,
// so it must outlive them and stay where it is; changing a field changes what an existing service
// sees next.
struct Fixture {
    ScriptedNode node;
    std::optional<std::vector<NodeStatus>> listed;  ///< none: the site is unreachable
    std::optional<NetworkStatus> network;
    NodeClass cls{NodeClass::publicNode};
    // A fixed clock, so tip ages come out exact however long the test runs.
    QDateTime now{QDateTime::fromString(QStringLiteral("2026-12-17T12:00:00Z"), Qt::ISODate)};

    // Each call gives a service with no memory of earlier looks; tests that need a past (latency
    // samples, an earlier height) keep using the same one.
    NodeInfoService make() {
        NodeInfoService s(
            [this](QString) -> QCoro::Task<std::expected<std::vector<NodeStatus>, QString>> {
                // An empty list and no list are different cases: empty means the site answered and
                // does not know the node.
                if (!listed) co_return std::unexpected(QStringLiteral("unreachable"));
                co_return std::vector<NodeStatus>(*listed);  // a copy: the fixture keeps its list
            },
            [this](QString) -> QCoro::Task<std::expected<NetworkStatus, QString>> {
                if (!network) co_return std::unexpected(QStringLiteral("unreachable"));
                co_return NetworkStatus(*network);
            });
        s.client = [this](const QString& url, std::chrono::milliseconds limit) {
            return NodeApiClient(url, {}, limit, node.transport());
        };
        s.classOf = [this](const QString&, bool) {
            return std::expected<NodeClass, korvo::app::settings::SettingsStateError>(cls);
        };
        s.now = [this] { return now; };
        s.torWanted = [] { return false; };
        return s;
    }
};

// Blocks until the look is finished. Passing no network is a case of its own, used for the node
// that does not answer.
NodeInfo info(NodeInfoService& s, const char* url, std::optional<QString> network = QStringLiteral("mainnet")) {
    return QCoro::waitFor(s.info(QString::fromLatin1(url), network));
}

// The released 5.4.0 is newer than both the scripted node's 5.3.2 and the listed 5.3.0, so an
// update shows whichever of them is read.
NetworkStatus networkAt(std::int64_t tip) {
    NetworkStatus n;
    n.tipHeight = tip;
    n.releasedNodeVersion = QStringLiteral("5.4.0");
    return n;
}

}  // namespace

class NodeInfoTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { useShippedSettings(); }

    void listedPublicNodeComesFromTheMonitor() {
        Fixture f;
        NodeStatus entry;
        entry.url = QStringLiteral("https://pub.example");
        // Differs from the scripted node's own height of 100, so the lag tells which source was
        // read: 100 - 90 = 10 from the monitor, 0 from the node.
        entry.height = 90;
        entry.state = NodeHealthState::healthy;
        entry.latencyMs = 250;
        entry.nodeVersion = QStringLiteral("5.3.0");
        f.listed = std::vector<NodeStatus>{entry};
        f.network = networkAt(100);
        auto s = f.make();
        auto i = info(s, "https://pub.example");
        QCOMPARE(i.source, NodeInfoSource::directory);
        QCOMPARE(i.behind, std::optional<std::int64_t>(10));
        QVERIFY(!i.latencyFromSite);  // the node answered, so this computer's latency
        QVERIFY(i.latencyMs.has_value());
        QCOMPARE(i.updateAvailable(), std::optional<bool>(true));
        // The scripted node would answer both questions; they stay empty because a public node is
        // not asked.
        QVERIFY(!i.poolSize && !i.head);
        // The listing comes from the site, so a node that stops answering keeps its directory
        // source.
        f.node.down = true;
        i = info(s, "https://pub.example");
        QCOMPARE(i.source, NodeInfoSource::directory);
        // The earlier sample of this computer still stands; with none, the site's figure.
        NodeInfoService fresh = f.make();
        i = info(fresh, "https://pub.example");
        QCOMPARE(i.latencyMs, std::optional<std::int64_t>(250));
        QVERIFY(i.latencyFromSite);
    }

    void unlistedSecureNodeIsSomeonesOwnServer() {
        Fixture f;
        // The site answers but does not list the node. That alone turns the fixture's publicNode
        // into ownServer, which is then read directly.
        f.listed = std::vector<NodeStatus>{};
        f.network = networkAt(100);
        auto s = f.make();
        auto i = info(s, "https://mine.example");
        QCOMPARE(i.nodeClass, NodeClass::ownServer);
        QCOMPARE(i.poolSize, std::optional<std::int64_t>(3));
        QCOMPARE(i.head, std::optional<NodeHead>(NodeHead::synced));
        QCOMPARE(i.tipReference, std::optional<TipReference>(TipReference::statusSite));
        // With the site unreachable it stays public: no pool size, no head.
        f.listed.reset();
        i = info(s, "https://mine.example");
        QCOMPARE(i.nodeClass, NodeClass::publicNode);
        QVERIFY(!i.poolSize && !i.head && !i.tipReference);
        // Still 1 after two looks: the first asked for the pool size, the second, taken as public,
        // did not.
        QCOMPARE(f.node.calls["get_pool_size"], 1);
    }

    void headAndHealthOfANodeReadDirectly() {
        struct Row {
            const char* name;
            std::int64_t height;
            std::optional<std::int64_t> network;
            std::optional<int> tipAgeMinutes;
            NodeHealthState state;
            NodeHead head;
        };
        // The rows sit on both sides of each limit. With a network tip of 100, height 89 is 11
        // behind and degraded, height 90 is 10 behind and still healthy. Without a network tip the
        // age of the node's own tip decides, 31 minutes against 29.
        const Row rows[] = {
            {"tip 0", 0, 100, std::nullopt, NodeHealthState::degraded, NodeHead::syncing},
            {"11 behind", 89, 100, std::nullopt, NodeHealthState::degraded, NodeHead::behind},
            {"10 behind", 90, 100, std::nullopt, NodeHealthState::healthy, NodeHead::synced},
            {"old tip, no network", 90, std::nullopt, 31, NodeHealthState::degraded, NodeHead::behind},
            {"fresh tip, no network", 90, std::nullopt, 29, NodeHealthState::healthy, NodeHead::synced},
        };
        for (const auto& r : rows) {
            // A new fixture and service per row, since a height remembered from the row before
            // could turn "behind" into "syncing".
            Fixture f;
            f.cls = NodeClass::homeNetwork;
            f.node.height = r.height;
            if (r.network) f.network = networkAt(*r.network);
            // For 31 minutes this is 1860 seconds before noon, a tip stamped 11:29:00.
            if (r.tipAgeMinutes) f.node.tipTime = f.now.addSecs(-60 * *r.tipAgeMinutes);
            auto s = f.make();
            auto i = info(s, "http://127.0.0.1:3413");
            QVERIFY2(i.state == r.state, r.name);
            QVERIFY2(i.head == r.head, r.name);
        }
    }

    // The verdict depends on the previous look through the same service, so the order of these
    // calls matters.
    void aCatchingUpNodeIsSyncingAndAStuckOneBehind() {
        Fixture f;
        f.cls = NodeClass::homeNetwork;
        f.network = networkAt(200);
        f.node.height = 100;
        auto s = f.make();
        // 100 blocks behind with no earlier height to compare: behind.
        QCOMPARE(info(s, "http://127.0.0.1:3413").head, std::optional<NodeHead>(NodeHead::behind));
        f.node.height = 150;
        // Still 50 behind, but the height rose from 100 to 150 since the last look, so it is
        // syncing; the next look finds 150 again and says behind.
        QCOMPARE(info(s, "http://127.0.0.1:3413").head, std::optional<NodeHead>(NodeHead::syncing));
        QCOMPARE(info(s, "http://127.0.0.1:3413").head, std::optional<NodeHead>(NodeHead::behind));
        f.network = networkAt(90);  // ahead of the network: negative lag read directly
        QCOMPARE(info(s, "http://127.0.0.1:3413").behind, std::optional<std::int64_t>(-60));
        // A node that says it is not ready is syncing even though it is 60 blocks ahead of the
        // network.
        f.node.ready = false;
        QCOMPARE(info(s, "http://127.0.0.1:3413").head, std::optional<NodeHead>(NodeHead::syncing));
    }

    void aNodeThatDoesNotAnswer() {
        Fixture f;
        f.cls = NodeClass::vpn;
        f.node.down = true;
        auto s = f.make();
        auto i = info(s, "http://127.0.0.1:3414", std::nullopt);
        QCOMPARE(i.source, NodeInfoSource::none);
        QCOMPARE(i.state, NodeHealthState::down);
        QCOMPARE(i.head, std::optional<NodeHead>(NodeHead::down));
    }

    void versions() {
        struct Row {
            const char* a;
            const char* b;
            std::optional<int> result;
        };
        // Missing parts count as zero, parts compare as numbers (10 above 9), and leading blanks
        // are skipped. A numeric suffix ranks higher, while "-rc1" changes nothing. A capital V or
        // a word gives no result, and a number too long for an integer still compares as larger.
        const Row rows[] = {
            {"v4.1", "4.1.0", 0},          {"4.10", "4.9", 1},
            {"4.1.1-2", "4.1.1", 1},       {"4.1.1-rc1", "4.1.1", 0},
            {"V4.1", "4.1", std::nullopt}, {"beta", "4.1", std::nullopt},
            {"  4.0", "4.0.1", -1},        {"99999999999999999999999", "1", 1},
        };
        for (const auto& r : rows)
            QVERIFY2(compareVersions(QString::fromLatin1(r.a), QString::fromLatin1(r.b)) == r.result, r.a);
    }
};

QTEST_GUILESS_MAIN(NodeInfoTest)
#include "node_info_test.moc"
