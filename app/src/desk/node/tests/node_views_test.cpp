// How nodes show: the local node's views by phase, other nodes' views by
// their information, and the shared texts, in English (and German grouping).
#include <QTest>

#include "l10n/locale_format.h"
#include "node_views.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
using korvo::app::node::LocalNodePhase;
using korvo::app::node::LocalNodeState;
using korvo::app::node::NodeInfo;
using namespace std::chrono_literals;

namespace {

const AppLocalizations& en() { return AppLocalizations::english(); }

// A complete state of a running, synced node. Tests copy it and change one field, so the texts in
// localNodeByPhase depend on these exact values: 3764975 becomes "3,764,975" and 2h + 14min
// becomes "running 2 h 14 min".
LocalNodeState synced() {
    LocalNodeState s;
    s.phase = LocalNodePhase::synced;
    s.height = 3764975;
    s.peers = 14;
    s.version = QStringLiteral("4.1.1");
    s.uptime = 2h + 14min;
    return s;
}

// Builds a healthy public node that is the given number of blocks behind a network height of 1000,
// so height and distance agree: publicInfo(11) has height 989. The latest version is newer than
// the running one, which is what brings "4.1.1 is out" into the second line.
NodeInfo publicInfo(std::int64_t behind) {
    NodeInfo i;
    i.url = QStringLiteral("https://node.pub.example");
    i.source = korvo::app::node::NodeInfoSource::directory;
    i.state = korvo::app::node::NodeHealthState::healthy;
    i.height = 1000 - behind;
    i.networkHeight = 1000;
    i.behind = behind;
    i.latencyMs = 24;
    i.version = QStringLiteral("4.1.0");
    i.latestVersion = QStringLiteral("4.1.1");
    i.nodeClass = korvo::app::net::NodeClass::publicNode;
    return i;
}

}  // namespace

class NodeViewsTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the first test. The settings are shared by the whole run, which is enough
    // here because no test in this class replaces them.
    void initTestCase() { useShippedSettings(); }

    void localNodeByPhase() {
        auto v = localNodeView(en(), synced());
        QCOMPARE(v.title, QStringLiteral("Synced"));
        QCOMPARE(v.lines, (QStringList{QStringLiteral("Local node · 3,764,975 · at tip"),
                                       QStringLiteral("14 peers · v4.1.1 · running 2 h 14 min")}));
        // A synced phase with neither height, peers, version nor uptime. The view must still have
        // two lines, so code that indexes lines[1] works without a size check.
        LocalNodeState bare;
        bare.phase = LocalNodePhase::synced;
        v = localNodeView(en(), bare);
        QCOMPARE(v.lines.size(), 2);
        QCOMPARE(v.lines[1], QString());  // the second line stays, empty
        // A fallback on this computer is no fallback host.
        for (const char* url : {"http://127.0.0.1:3413", "http://localhost:3413"})
            QCOMPARE(localNodeView(en(), synced(), QString::fromLatin1(url)).name, QStringLiteral("Local node"));
        // A third argument naming another host means that host is in use for now, so it gives the
        // view its name and the last line tells of the coming switch. The name drops the leading
        // "node." while the line keeps the full host.
        v = localNodeView(en(), synced(), QStringLiteral("https://node.pub.example"));
        QCOMPARE(v.name, QStringLiteral("pub.example"));
        QCOMPARE(v.lines.back(), QStringLiteral("Still using node.pub.example; the local node takes over shortly."));
        // No state at all is not an error: it reads as "Checking".
        QCOMPARE(localNodeView(en(), std::nullopt).title, QStringLiteral("Checking"));
    }

    void syncingMarkers() {
        LocalNodeState s;
        s.phase = LocalNodePhase::syncing;
        korvo::app::node::SyncProgress p;
        p.stage = korvo::app::node::SyncStage::headers;
        // The percentage comes from this fraction and not from done and total, which would give
        // about 39%. Rounding 0.999 would show 100%, so the expected "99%" also proves that an
        // unfinished stage never reads as complete.
        p.stageFraction = 0.999;
        p.done = 1480200;
        p.total = 3764975;
        s.progress = p;
        s.peers = 1;
        auto v = localNodeView(en(), s);
        QCOMPARE(v.marker, std::optional<QString>(QStringLiteral("99%")));
        QCOMPARE(v.lines, (QStringList{QStringLiteral("Local node · 99%"),
                                       QStringLiteral("Headers · 1,480,200 of 3,764,975 · 1 peer"),
                                       QStringLiteral("Nothing can be sent until it is synced.")}));
        // Without progress there is no percentage to show, so the marker is absent rather than
        // "0%".
        s.progress.reset();
        v = localNodeView(en(), s);
        QVERIFY(!v.marker);
        // The percentage is held within 0 and 99: a negative fraction reads as 0%, and even a full
        // 1.0 stays at 99%.
        QCOMPARE(nodePercent(-0.2), QStringLiteral("0%"));
        QCOMPARE(nodePercent(1.0), QStringLiteral("99%"));
    }

    void waitingForPeersIsNotSyncing() {
        // A node that runs with no peer cannot sync: the view says so instead of "Syncing".
        struct Case {
            const char* name;
            std::optional<korvo::app::node::SyncStage> stage;
            std::optional<std::int64_t> peers;
            bool waiting;
        };
        // Each row is a syncing node. Either the waitingForPeers stage or a peer count of zero is
        // enough to wait, and the zero outweighs a stage of synced. An unknown peer count is not
        // zero, so the last row does not wait.
        const Case cases[] = {
            {"awaiting peers, none counted", korvo::app::node::SyncStage::waitingForPeers, std::nullopt, true},
            {"no stage, no peers", std::nullopt, 0, true},
            {"ready but no peers", korvo::app::node::SyncStage::synced, 0, true},
            {"headers with a peer", korvo::app::node::SyncStage::headers, 1, false},
            {"no stage, peers unknown", std::nullopt, std::nullopt, false},
        };
        for (const auto& c : cases) {
            LocalNodeState s;
            s.phase = LocalNodePhase::syncing;
            s.height = 1481;
            s.peers = c.peers;
            if (c.stage) {
                korvo::app::node::SyncProgress p;
                p.stage = *c.stage;
                s.progress = p;
            }
            // The case name is passed as the message, so a failing row of the loop can be told
            // from the others.
            QVERIFY2(waitingForPeers(s) == c.waiting, c.name);
            const auto v = localNodeView(en(), s);
            // The title must agree with waitingForPeers in both directions, so the rows that do
            // not wait also prove that the title is not used too widely.
            QVERIFY2((v.title == QStringLiteral("Waiting for peers")) == c.waiting, c.name);
            if (!c.waiting) continue;
            QCOMPARE(v.marker, std::optional<QString>(QStringLiteral("no peers")));
            QCOMPARE(v.lines, (QStringList{QStringLiteral("Local node · 1,481"),
                                           QStringLiteral("No other node is connected yet; it syncs once one is."),
                                           QStringLiteral("Nothing can be sent until it is synced.")}));
        }
        // Only a running node waits: a synced or stopped one with no peers counted reads as before.
        LocalNodeState s = synced();
        s.peers = 0;
        QVERIFY(!waitingForPeers(s));
        s.phase = LocalNodePhase::stopped;
        QVERIFY(!waitingForPeers(s));
    }

    void failures() {
        LocalNodeState s;
        s.phase = LocalNodePhase::error;
        // For an exited process the line is put in the app's own words, and the code -11 is taken
        // out of the reason text, the one place in this state that holds it. Rewording the reason
        // can therefore lose the code.
        s.failure = korvo::app::node::NodeFailure::exited;
        s.reason = QStringLiteral("the process ended with code -11");
        QCOMPARE(failureLine(en(), s), QStringLiteral("the node program stopped (exit code -11)"));
        // Other failures show the reason as it stands, and only when it is missing does a general
        // sentence for the failure take its place.
        s.failure = korvo::app::node::NodeFailure::spawnFailed;
        QCOMPARE(failureLine(en(), s), QStringLiteral("the process ended with code -11"));
        s.reason.reset();
        QCOMPARE(failureLine(en(), s), QStringLiteral("the node did not start"));
        // The phase is still error and a failure is still set, yet the stalled flag decides the
        // title.
        s.stalled = true;
        QCOMPARE(localNodeView(en(), s).title, QStringLiteral("Stalled"));
        // The port in the sentence comes from the exception, so a port set by the user is named
        // correctly. The reason "x" is not shown.
        korvo::app::node::NodeStartException e{korvo::app::node::NodeFailure::portInUse, QStringLiteral("x"), 3999};
        QCOMPARE(startFailureLine(en(), e), QStringLiteral("port 3999 is used by another program"));
    }

    void otherNodes() {
        // Being behind starts at 11 blocks. The next case, with 10, still reads as "Synced" and
        // "at tip", so a node a few blocks late raises no alarm.
        auto v = remoteNodeView(en(), QStringLiteral("https://node.pub.example"), publicInfo(11), ServiceHealth::ok);
        QCOMPARE(v.title, QStringLiteral("Behind"));
        QCOMPARE(v.marker, std::optional<QString>(QStringLiteral("11 behind")));
        v = remoteNodeView(en(), QStringLiteral("https://node.pub.example"), publicInfo(10), ServiceHealth::ok);
        QCOMPARE(v.title, QStringLiteral("Synced"));
        QCOMPARE(v.lines, (QStringList{QStringLiteral("node.pub.example · 990 · at tip"),
                                       QStringLiteral("24 ms · v4.1.0 · 4.1.1 is out")}));
        QCOMPARE(v.name, QStringLiteral("pub.example"));
        // Tor on and the latency measured directly for a remote node: not shown.
        v = remoteNodeView(en(), QStringLiteral("https://node.pub.example"), publicInfo(0), ServiceHealth::ok,
                           std::nullopt, false, true);
        QCOMPARE(v.lines.back(), QStringLiteral("v4.1.0 · 4.1.1 is out"));
        // A service that is down overrides the healthy state in the information: the first line
        // gives the time since when in place of the height, although a height is known.
        v = remoteNodeView(en(), QStringLiteral("https://node.pub.example"), publicInfo(0), ServiceHealth::down,
                           QDateTime(QDate(2026, 10, 22), QTime(9, 5)));
        QCOMPARE(v.lines.front(), QStringLiteral("node.pub.example · since 09:05"));
        // A service health of ok is not enough for "Synced": without information about the node
        // the view can only say "Checking".
        QCOMPARE(remoteNodeView(en(), QStringLiteral("https://x.example"), std::nullopt, ServiceHealth::ok).title,
                 QStringLiteral("Checking"));
    }

    void sharedTexts() {
        // Durations show at most two units and leave out a zero one: 60 minutes is "1 h", and 25 h
        // 5 min drops the minutes once days appear.
        QCOMPARE(nodeDuration(en(), 59min), QStringLiteral("59 min"));
        QCOMPARE(nodeDuration(en(), 60min), QStringLiteral("1 h"));
        QCOMPARE(nodeDuration(en(), 61min), QStringLiteral("1 h 1 min"));
        QCOMPARE(nodeDuration(en(), 25h + 5min), QStringLiteral("1 d 1 h"));
        // The unit is chosen from the exact byte count before rounding, so one byte short of a
        // gigabyte reads "1000 MB" and not "1.0 GB".
        QCOMPARE(bytesText(999'999'999, en()), QStringLiteral("1000 MB"));
        // Some data never reads as none.
        QCOMPARE(bytesText(0, en()), QStringLiteral("0 MB"));
        // 300 bytes would round to 0 KB, so the smallest amount shown is 1 KB. Above that normal
        // rounding applies, and 2,400 gives 2 KB.
        QCOMPARE(bytesText(300, en()), QStringLiteral("1 KB"));
        QCOMPARE(bytesText(2'400, en()), QStringLiteral("2 KB"));
        // The change from KB to MB comes at half a megabyte: 499,999 bytes are 500 KB, and one
        // byte more rounds up to 1 MB.
        QCOMPARE(bytesText(499'999, en()), QStringLiteral("500 KB"));
        QCOMPARE(bytesText(500'000, en()), QStringLiteral("1 MB"));
        QCOMPARE(bytesText(1'000'000'000, en()), QStringLiteral("1.0 GB"));
        // The units and numbers in the window's language.
        auto ru = AppLocalizations::lookup(QStringLiteral("ru"));
        QVERIFY(ru);
        QCOMPARE(bytesText(5'400'000'000, **ru), QStringLiteral("5,4 ГБ"));
        QCOMPARE(bytesText(740'000'000, **ru), QStringLiteral("740 МБ"));
        QCOMPARE(bytesText(12'000, **ru), QStringLiteral("12 КБ"));
        // The two helpers take different units: localGigabytes gets a count of gigabytes,
        // localBytesPerSecond plain bytes, so 2,000,000 gives 2 MB/s.
        QCOMPARE(korvo::l10n::localGigabytes(**ru, 5), QStringLiteral("5 ГБ"));
        QCOMPARE(korvo::l10n::localBytesPerSecond(**ru, 2'000'000), QStringLiteral("2 МБ/с"));
        // The scheme is cut off but the port stays, and so do the brackets that keep an IPv6
        // address apart from its port.
        QCOMPARE(ownAddress(QStringLiteral("http://[fe80::1]:3413")), QStringLiteral("[fe80::1]:3413"));
        QCOMPARE(ownAddress(QStringLiteral("192.168.1.5")), QStringLiteral("192.168.1.5"));
        // A first label equal to the title is dropped, whatever its case, so the title is not
        // repeated below itself. "node.example" stays whole, where dropping the label would leave
        // just "example".
        QCOMPARE(railHost(QStringLiteral("Node"), QStringLiteral("node.example")), QStringLiteral("node.example"));
        QCOMPARE(railHost(QStringLiteral("Murabox"), QStringLiteral("MURABOX.relay.example")),
                 QStringLiteral("relay.example"));
        QCOMPARE(stripStep(korvo::app::node::SyncStage::chainStateKernels), std::optional<int>(1));
        // Not every stage has a step, so callers must handle an empty result.
        QVERIFY(!stripStep(korvo::app::node::SyncStage::compacting));
        korvo::app::node::SyncProgress k;
        k.stage = korvo::app::node::SyncStage::chainStateKernels;
        k.done = 1'240'000;
        k.total = 3'000'000;
        // Both counts are shown in millions with one decimal, so 1,240,000 of 3,000,000 becomes
        // "1.2 of 3.0 million".
        QCOMPARE(*stageLine(en(), k), QStringLiteral("Checking kernels · 1.2 of 3.0 million"));
        QVERIFY(isThisComputerNode(QStringLiteral("0.0.0.0:3413")));
        QVERIFY(!isThisComputerNode(QStringLiteral("http://127.0.0.2:3413")));
    }
};

QTEST_GUILESS_MAIN(NodeViewsTest)
#include "node_views_test.moc"
