// The built-in node's user choices in the secret store, and the controller's
// view of the node: phases, sync progress by stage, network height, time to
// finish, the fallback rule, the log tail, and the controller's own steps
// over a node that is not running.
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <map>

#include <qcoro/qcorotask.h>

#include "local_node_controller.hpp"
#include "node_test_support.hpp"
#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::node;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// Blocks the test until the coroutine has ended and hands back its result. QCoro::waitFor spins a
// local event loop while the task is suspended, so timers and queued signals still run during the
// wait. The task is moved in because a QCoro task cannot be copied.
template <typename T>
T run(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

/// The shipped settings, with `nodes` as their node list when given (the
/// shipped list names only the built-in node's address).
void loadShippedSettings(std::optional<QStringList> nodes = std::nullopt) {
    using namespace korvo::app::settings;
    // The settings text is parsed against the app configuration, so that one has to load first.
    // qFatal ends the whole run: with no settings in place, later results would say nothing about
    // the node code.
    auto config = AppConfig::fromText(shippedAsset("app-config.toml"));
    if (!config) qFatal("app-config.toml does not load");
    QString text = shippedAsset("settings.default.toml");
    if (nodes) {
        // The list is found by its exact text, line breaks and indent included. QString::replace
        // does nothing, and reports nothing, when there is no match, so the contains check is what
        // keeps a test from running on the wrong nodes.
        const QString shipped = QStringLiteral("servers = [\n  \"http://127.0.0.1:7413\",\n]");
        if (!text.contains(shipped)) qFatal("the shipped node list moved");
        QStringList quoted;
        // Each address becomes a quoted TOML string, so {a, b} ends up as servers = ["a","b"].
        // Nothing is escaped, so an address passed in must hold no quote or backslash. An empty
        // list differs from nullopt: it writes an empty server list.
        for (const QString& n : *nodes) quoted << QLatin1Char('"') + n + QLatin1Char('"');
        text.replace(shipped, QStringLiteral("servers = [") + quoted.join(QLatin1Char(',')) + QLatin1Char(']'));
    }
    auto host = HostSettings::fromText(text, *config);
    if (!host) qFatal("settings.toml does not load");
    // Replaces the settings for the whole process. A test that loads its own nodes has to call
    // this function again without an argument at its end, or the tests after it see its list.
    setHostSettings(*host);
}

// Sets just these four fields; the others keep what NodeStatusInfo gives them. The word is the
// node's own sync text, such as "body_sync", and not a SyncStage, so tests built on it also go
// through the mapping from word to stage.
NodeStatusInfo status(const char* word, NodeSyncInfo sync = {}, std::int64_t tip = 0, std::int64_t connections = 8) {
    NodeStatusInfo s;
    s.syncStatus = QString::fromLatin1(word);
    s.syncInfo = sync;
    s.tip.height = tip;
    s.connections = connections;
    return s;
}

// Facts about a node whose program runs. A nullopt means "not known", which the rules treat
// differently from 0: no known peer count is not the same as no peers. The node's status is left
// alone, so a test that needs a sync word adds it to the result.
LocalNodeInputs running(std::optional<bool> ready, std::optional<std::int64_t> height,
                        std::optional<std::int64_t> peers, std::optional<std::int64_t> network) {
    LocalNodeInputs in;
    in.node.kind = NodeStatusKind::running;
    in.node.readyForTxs = ready;
    in.node.height = height;
    in.node.connections = peers;
    in.directoryTip = network;
    // A fixed clock: uptime is counted from startedAt up to this moment, so a test can expect an
    // exact number of milliseconds.
    in.now = QDateTime::fromMSecsSinceEpoch(1800000000000LL, Qt::UTC);
    return in;
}

}  // namespace

class LocalNodeControllerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { loadShippedSettings(); }

    // The test and the settings share one map, so the test can plant raw text behind the setters
    // and look at what they wrote. The steps build on each other and their order matters: several
    // of them rely on an entry left by the one before.
    void storedChoicesReadBackAndFallBackToDefaults() {
        auto store = std::make_shared<MapStore>();
        NodeSettings s(store, Chain::mainnet);
        // The chain's name is part of the key, so the same choice made for two chains is kept
        // apart.
        QCOMPARE(s.key(QStringLiteral("startWithApp")), QStringLiteral("node.mainnet.startWithApp"));
        // Nothing stored.
        NodeTomlOptions o = run(s.toOptions());
        QVERIFY(!o.chainDataPath && o.preferredPeers.isEmpty() && !o.maxInbound && !o.maxOutbound);
        // Absent counts as yes: the node starts with the app until a false has been stored.
        QVERIFY(run(s.startWithApp()));
        QCOMPARE(run(s.chainDataOrigin()), ChainDataOrigin::own);
        QCOMPARE(run(s.fallbackChoice()).consent, FallbackConsent::unasked);

        // Counts: blanks trimmed, negatives and words absent, a negative write deletes.
        struct Row {
            const char* stored;
            std::optional<int> read;
        };
        // Zero is a real limit and has to come back as 0, distinct from absent; a reader that
        // tested the number for truth instead of presence would lose it. "-3" is not clamped to 0
        // either, since that would turn a bad entry into a limit of no peers.
        for (auto [stored, read] : {Row{" 12 ", 12}, Row{"-3", std::nullopt}, Row{"x", std::nullopt}, Row{"0", 0}}) {
            store->values[s.key(QStringLiteral("maxInbound"))] = QString::fromLatin1(stored);
            QCOMPARE(run(s.maxInbound()), read);
        }
        // The last row above left "0" under this key, so there is an entry here for the negative
        // write to remove.
        QVERIFY(run(s.setMaxInbound(-1)));
        QVERIFY(!store->values.contains(s.key(QStringLiteral("maxInbound"))));

        // Peers: blanks dropped, an empty list deletes, foreign JSON shapes read as empty or filtered.
        QVERIFY(run(s.setPreferredPeers({QStringLiteral(" "), QStringLiteral(" a ")})));
        // Peers are stored as one compact JSON array: the blank entry is gone and " a " has been
        // trimmed before writing.
        QCOMPARE(store->values[s.key(QStringLiteral("preferredPeers"))], QStringLiteral("[\"a\"]"));
        QVERIFY(run(s.setPreferredPeers({QStringLiteral("  ")})));
        QVERIFY(!store->values.contains(s.key(QStringLiteral("preferredPeers"))));
        store->values[s.key(QStringLiteral("preferredPeers"))] = QStringLiteral("{\"a\":1}");
        QVERIFY(run(s.preferredPeers()).isEmpty());
        // One bad element does not void the list: the number is skipped and the string after it is
        // kept.
        store->values[s.key(QStringLiteral("preferredPeers"))] = QStringLiteral("[3, \"b\"]");
        QCOMPARE(run(s.preferredPeers()), QStringList{QStringLiteral("b")});

        QVERIFY(run(s.setStartWithApp(false)));
        QVERIFY(!run(s.startWithApp()));
        QVERIFY(run(s.setChainDataPath(QStringLiteral("  /data/chain  "))));
        QCOMPARE(run(s.chainDataPath()), std::optional<QString>(QStringLiteral("/data/chain")));
        // A path of blanks counts as no path. It must not come back as an empty string, which
        // would read as a chosen folder.
        QVERIFY(run(s.setChainDataPath(QStringLiteral("   "))));
        QVERIFY(!run(s.chainDataPath()));

        // A keyring that cannot be read gives the defaults; a write failure reaches the caller.
        store->failing = true;
        // A false was written to this key earlier in the test, so a true here can come only from
        // the default and not from the map.
        QVERIFY(run(s.startWithApp()));
        QVERIFY(!run(s.setStartWithApp(true)));
    }

    // Reading a choice back gives no error: a value that does not hold up becomes "unasked".
    // Damaged text therefore cannot pass for the user's consent.
    void fallbackChoiceJson() {
        FallbackChoice accepted{FallbackConsent::accepted, QStringLiteral("https://node.example:3413"),
                                QDateTime::fromString(QStringLiteral("2026-12-17T10:00:00.000Z"), Qt::ISODateWithMs)};
        auto j = accepted.toJson();
        QVERIFY(j.has_value());
        QCOMPARE(FallbackChoice::fromJson(*j), accepted);
        struct Row {
            json value;
            FallbackConsent consent;
        };
        // A plain http address, an unknown consent word, an https address with no host and a value
        // that is no object each cost the whole choice, even a "declined". An unreadable time does
        // not: the last row keeps its consent.
        const Row rows[] = {
            {json{{"consent", "accepted"}, {"nodeUrl", "http://node.example"}}, FallbackConsent::unasked},
            {json{{"consent", "maybe"}, {"nodeUrl", "https://node.example"}}, FallbackConsent::unasked},
            {json{{"consent", "declined"}, {"nodeUrl", "https://"}}, FallbackConsent::unasked},
            {json::array(), FallbackConsent::unasked},
            {json{{"consent", "declined"}, {"nodeUrl", "https://node.example"}, {"at", "garbage"}},
             FallbackConsent::declined},
        };
        for (const auto& r : rows) QCOMPARE(FallbackChoice::fromJson(r.value).consent, r.consent);
        // Two choices with no stored URL compare through the same default node.
        QCOMPARE(FallbackChoice{}, (FallbackChoice{FallbackConsent::unasked, std::nullopt, std::nullopt}));
        // The shipped settings name only the built-in node: no node stands in for it.
        QCOMPARE(FallbackChoice{}.nodeUrl().value(), QString());
    }

    void phaseOfARunningNode() {
        struct Row {
            std::optional<bool> ready;
            std::optional<std::int64_t> height, peers, network;
            LocalNodePhase phase;
        };
        // Being behind is the network height minus the node's: 11 - 1 = 10 still passes as synced,
        // 12 - 1 = 11 does not. A known count of 0 peers holds the node at syncing even at height
        // 5 of 5, while an unknown count does not. Height 0 is syncing whatever the peers, and a
        // node that says it is not ready stays syncing at 100 of 100.
        const Row rows[] = {
            {true, 1, std::nullopt, 11, LocalNodePhase::synced},   // behind 10
            {true, 1, std::nullopt, 12, LocalNodePhase::syncing},  // behind 11
            {true, 5, 0, 5, LocalNodePhase::syncing},
            {true, 0, 3, std::nullopt, LocalNodePhase::syncing},
            {false, 100, 8, 100, LocalNodePhase::syncing},
        };
        for (const auto& r : rows)
            QCOMPARE(deriveLocalNodeState(running(r.ready, r.height, r.peers, r.network)).phase, r.phase);

        // Readiness unknown but the node says "no_sync": ready.
        auto in = running(std::nullopt, 7, 2, 7);
        in.node.status = status("no_sync", {}, 7);
        QCOMPARE(deriveLocalNodeState(in).phase, LocalNodePhase::synced);
    }

    // The inputs carry a start time and an estimate for all three kinds. The point is which of
    // them deriveLocalNodeState lets through.
    void stalledFailedAndStoppedNodes() {
        auto in = running(true, 5, 2, 5);
        in.startedAt = in.now.addSecs(-60);
        in.eta = 5s;
        in.node.kind = NodeStatusKind::stalled;
        auto s = deriveLocalNodeState(in);
        // A stalled node shows as an error, yet keeps its start time and an uptime of 60 s, or
        // 60000 ms. The 5 s estimate that was passed in is dropped.
        QCOMPARE(s.phase, LocalNodePhase::error);
        QVERIFY(s.stalled && s.startedAt && s.uptime == std::chrono::milliseconds(60000));
        QVERIFY(!s.eta);
        // The inputs still hold startedAt from above, so the derived state has to leave it out
        // itself once the node has failed or stopped.
        for (auto kind : {NodeStatusKind::failed, NodeStatusKind::stopped}) {
            in.node.kind = kind;
            s = deriveLocalNodeState(in);
            QVERIFY(!s.startedAt && !s.uptime && !s.stalled);
        }
    }

    void networkHeight() {
        QCOMPARE(networkTipOf(std::nullopt, std::nullopt), std::optional<std::int64_t>{});
        QCOMPARE(networkTipOf(std::nullopt, 0), std::optional<std::int64_t>{});  // a median of 0 is unknown
        QCOMPARE(networkTipOf(std::nullopt, 90), std::optional<std::int64_t>(90));
        QCOMPARE(networkTipOf(80, 90), std::optional<std::int64_t>(80));  // the status site wins over the peers
        QCOMPARE(networkTipOf(80, 90, 85), std::optional<std::int64_t>(85));
        // With no height from outside, the node's own 5 is not taken for the network's. "Behind"
        // then stays absent; a 0 would claim that the node has caught up.
        auto in = running(true, 5, 2, std::nullopt);
        auto s = deriveLocalNodeState(in);
        QVERIFY(!s.networkHeight && !s.behind);
    }

    // Each stage finds its total in its own place, so the same counters, 50 of 100, give a
    // different result under each sync word.
    void progressByStage() {
        NodeSyncInfo half;
        half.currentHeight = 50;
        half.highestHeight = 100;
        auto blocks = progressOf(status("body_sync", half), std::nullopt);
        // The block stage takes its total from the node's highestHeight, so it needs no network
        // height. Half of this stage counts as 0.9 of the whole sync, because the earlier stages
        // are already done.
        QCOMPARE(blocks.total, std::optional<std::int64_t>(100));
        QVERIFY(qFuzzyCompare(*blocks.overall, 0.9));
        auto headersNoTip = progressOf(status("header_sync", half), std::nullopt);
        // Although highestHeight is 100, the header stage does not use it as the total: without a
        // network height there is neither a total nor an overall share.
        QVERIFY(!headersNoTip.total && !headersNoTip.overall);
        auto headers = progressOf(status("header_sync", half), 200);
        QCOMPARE(headers.total, std::optional<std::int64_t>(200));
        // Headers make up the first 0.3 of the sync. 50 of 200 is a quarter of the stage, so the
        // overall share is 0.3 * 0.25 = 0.075.
        QVERIFY(qFuzzyCompare(*headers.overall, 0.3 * 0.25));
        auto processing = progressOf(status("syncing", half), 200);
        QVERIFY(!processing.overall);
        NodeSyncInfo dl;
        dl.downloadedSize = 300;
        dl.totalSize = 0;
        QVERIFY(!progressOf(status("txhashset_download", dl), 1).stageFraction);  // a total below 1 gives none
        // A node that has finished sends no sync counters, so the height reached is read from its
        // tip.
        auto done = progressOf(status("no_sync", {}, 1234), std::nullopt);
        QCOMPARE(done.done, std::optional<std::int64_t>(1234));
        QCOMPARE(*done.overall, 1.0);
        QCOMPARE(stageOf(QStringLiteral("txhashset_rangeproofs_validation")), SyncStage::chainStateRangeProofs);
        // The word has to match exactly; one trailing space is enough to make the stage unknown.
        QCOMPARE(stageOf(QStringLiteral("body_sync ")), SyncStage::unknown);
    }

    // Time is passed in with each call, so minutes of sync are played through without waiting. One
    // estimator serves the whole test, and each step starts from the samples left by the last.
    void timeToFinish() {
        EtaEstimator e;
        const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
        e.add(t0, SyncStage::blocks, 0, 1000);
        e.add(t0 + 19s, SyncStage::blocks, 190, 1000);
        QVERIFY(!e.ratePerSecond(t0 + 19s));  // 19 s of samples: no rate yet
        e.add(t0 + 20s, SyncStage::blocks, 200, 1000);
        // 200 blocks in 20 s make 10 per second. The 800 still to go then take 80 s, which is the
        // estimate on the next line.
        QCOMPARE(*e.ratePerSecond(t0 + 20s), 10.0);
        QCOMPARE(e.eta(t0 + 20s), std::optional<std::chrono::milliseconds>(80000ms));
        QVERIFY(!e.ratePerSecond(t0 + 141s));           // more than 120 s with no new sample
        e.add(t0 + 21s, SyncStage::blocks, 150, 1000);  // went back: starts over
        // Starting over drops the old samples but keeps the new one, so the count is 1 and not 0.
        QCOMPARE(e.samples(), std::size_t(1));
        e.add(t0 + 22s, SyncStage::chainStateKernels, 160, 1000);  // a new stage: starts over
        QCOMPARE(e.samples(), std::size_t(1));
        for (int i = 1; i <= 200; ++i)
            e.add(t0 + 22s + std::chrono::seconds(i), SyncStage::chainStateKernels, 160 + i, 1000);
        // One sample a second over 120 s makes 121 with both ends counted; the bound leaves room
        // for one more at the edge of the window.
        QVERIFY(e.samples() <= 122);  // only the last 120 s are kept
    }

    void fallbackRule() {
        const QString publicNode = QStringLiteral("https://pub-b.example");
        // A public node has to be in the list, or there would be nothing to offer and no row could
        // end in a question.
        loadShippedSettings(QStringList{QStringLiteral("http://127.0.0.1:7413"), publicNode});
        LocalNodeState st;
        FallbackChoice accepted{FallbackConsent::accepted, QStringLiteral("https://pub.example"), std::nullopt};
        FallbackChoice declined{FallbackConsent::declined, std::nullopt, std::nullopt};
        FallbackChoice unasked;
        struct Row {
            LocalNodePhase phase;
            const FallbackChoice* choice;
            FallbackAction action;
        };
        // Consent takes effect while the node is syncing or in error, and no longer once it is
        // synced. The question comes up while the node is starting, but not when it is stopped or
        // in error. A refusal keeps the wallet on the local node.
        const Row rows[] = {
            {LocalNodePhase::synced, &accepted, FallbackAction::useLocal},
            {LocalNodePhase::syncing, &accepted, FallbackAction::usePublic},
            {LocalNodePhase::error, &accepted, FallbackAction::usePublic},
            {LocalNodePhase::syncing, &declined, FallbackAction::useLocal},
            {LocalNodePhase::starting, &unasked, FallbackAction::ask},
            {LocalNodePhase::stopped, &unasked, FallbackAction::useLocal},
            {LocalNodePhase::error, &unasked, FallbackAction::useLocal},
        };
        for (const auto& r : rows) {
            st.phase = r.phase;
            auto d = decideFallback(st, *r.choice);
            QCOMPARE(d.action, r.action);
            QCOMPARE(d.phase, r.phase);
        }
        st.phase = LocalNodePhase::syncing;
        // The stored answer names its own node, and that one is used although the settings do not
        // list it. With no stored address, the next line expects the public node from the
        // settings.
        QCOMPARE(decideFallback(st, accepted).nodeUrl, std::optional<QString>(QStringLiteral("https://pub.example")));
        QCOMPARE(decideFallback(st, unasked).nodeUrl, std::optional<QString>(publicNode));
        loadShippedSettings();
    }

    void theBuiltInNodeNeverStandsInForItself() {
        // Once chosen, the built-in node is the settings' first node: the
        // node offered to stand in while it syncs is another one, or none.
        const QString own = QStringLiteral("http://127.0.0.1:7413");
        const QString a = QStringLiteral("https://a.example"), b = QStringLiteral("https://b.example");
        const QString otherPort = QStringLiteral("http://127.0.0.1:7420");
        const struct {
            const char* what;
            QStringList nodes;
            std::optional<QString> stored;
            QString fallback;
        } rows[] = {
            {"only the built-in node", {own}, std::nullopt, QString()},
            {"the built-in node, then a public one", {own, a}, std::nullopt, a},
            {"a public node, then the built-in one", {a, own}, std::nullopt, a},
            {"localhost at its port", {QStringLiteral("http://localhost:7413/"), a}, std::nullopt, a},
            {"two public nodes", {a, b}, std::nullopt, b},
            {"another program's node on another port", {a, otherPort}, std::nullopt, otherPort},
            {"an answer stored for the built-in node's own address", {own, a}, own, a},
            {"an answer stored for a public node", {own, a}, b, b},
        };
        LocalNodeState syncing;
        syncing.phase = LocalNodePhase::syncing;
        for (const auto& r : rows) {
            loadShippedSettings(r.nodes);
            // The same stored address goes in under both answers, so each row checks the question
            // and the switch against one expected node.
            FallbackChoice unasked{FallbackConsent::unasked, r.stored, std::nullopt};
            FallbackChoice accepted{FallbackConsent::accepted, r.stored, std::nullopt};
            QVERIFY2(unasked.nodeUrl().value() == r.fallback, r.what);
            const auto asked = decideFallback(syncing, unasked);
            const auto used = decideFallback(syncing, accepted);
            if (r.fallback.isEmpty()) {
                // Nothing to offer: no question, and the wallet stays on the built-in node.
                QVERIFY2(asked.action == FallbackAction::useLocal, r.what);
                QVERIFY2(used.action == FallbackAction::useLocal, r.what);
            } else {
                // An absent nodeUrl is unequal to any string, so the comparison also proves that
                // an address came with the action.
                QVERIFY2(asked.action == FallbackAction::ask && asked.nodeUrl == r.fallback, r.what);
                QVERIFY2(used.action == FallbackAction::usePublic && used.nodeUrl == r.fallback, r.what);
            }
        }
        loadShippedSettings();
    }

    void logTail() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mura-server.log"));
        auto write = [&](const QByteArray& bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        write("first\r\nsecond\n");
        // Both line endings are stripped, and the newline that ends the file does not add an empty
        // last line.
        QCOMPARE(readLogTail(path), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        // At 33 bytes a line this makes about 9000 lines, far above the 200 that are returned. The
        // marker at the very start must not turn up in the tail, and "last" has no newline, so an
        // unfinished line at the end has to be kept.
        QByteArray big;
        big += "partial-line-start";
        while (big.size() < 300000) big += "0123456789abcdef0123456789abcdef\n";
        big += "last";
        write(big);
        QStringList tail = readLogTail(path);
        QCOMPARE(tail.size(), 200);
        QCOMPARE(tail.back(), QStringLiteral("last"));
        QVERIFY(!tail.front().startsWith(QStringLiteral("partial")));
        // A log that does not exist yet reads as no lines, with no error for the caller to handle.
        QVERIFY(readLogTail(dir.filePath(QStringLiteral("absent.log"))).isEmpty());
    }

    void controllerOverAStoppedNode() {
        QTemporaryDir dir;
        // The program path points at nothing and the node is not started, so it stays stopped
        // throughout. The controller writes its options into this very object, which is declared
        // first and so outlives it.
        BuiltInNode node(dir.filePath(QStringLiteral("no-program")), Chain::daridoz,
                         dir.filePath(QStringLiteral("node")));
        auto store = std::make_shared<MapStore>();
        NodeSettings settings(store, Chain::daridoz);
        QVERIFY(run(settings.setMaxOutbound(9)));
        int directoryAsks = 0;
        // The first callback counts how often it is asked. It is a coroutine lambda, so its
        // captures live in the lambda object and not in the coroutine frame: the controller has to
        // keep that object while a question is running.
        LocalNodeController c(
            node, settings,
            [&]() -> QCoro::Task<std::optional<std::int64_t>> {
                ++directoryAsks;
                co_return 500;
            },
            []() -> QCoro::Task<std::optional<std::int64_t>> { co_return 400; });
        // Fixed sizes take the place of the real disk. They have to be set before load(), which
        // starts the measuring.
        c.sizeOf = [](const QString&) { return std::optional<std::int64_t>(1000); };
        c.freeBytesOf = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return 7777; };
        QList<LocalNodeState> seen;
        connect(&c, &LocalNodeController::stateChanged, this, [&](const LocalNodeState& s) { seen << s; });
        run(c.load());
        QCOMPARE(node.options.maxOutbound, std::optional<int>(9));
        // The size can arrive after load() has returned, so the test waits for it before it
        // compares anything.
        QVERIFY(waitUntil([&] { return c.state().bytes.has_value(); }));
        QCOMPARE(c.state().bytes, std::optional<std::int64_t>(1000));
        QCOMPARE(c.state().startBytes, std::optional<std::int64_t>(1000));
        QCOMPARE(c.state().freeBytes, std::optional<std::int64_t>(7777));
        QCOMPARE(c.state().phase, LocalNodePhase::stopped);
        QCOMPARE(directoryAsks, 0);  // a node that is not active asks no one
        QVERIFY(!seen.isEmpty());

        // Pointing back at the own folder stores origin own and clears the path.
        QVERIFY(run(c.setChainDataPath(QStringLiteral("/elsewhere/chain"), ChainDataOrigin::pointed)));
        QCOMPARE(c.state().origin, ChainDataOrigin::pointed);
        QCOMPARE(node.options.chainDataPath, std::optional<QString>(QStringLiteral("/elsewhere/chain")));
        QVERIFY(run(c.setChainDataPath(std::nullopt)));
        QCOMPARE(run(settings.chainDataOrigin()), ChainDataOrigin::own);
        QVERIFY(!node.options.chainDataPath);
        QVERIFY(!run(settings.chainDataPath()));

        QCOMPARE(c.logPath(), QDir(node.folder()).filePath(QStringLiteral("mura-server.log")));
        c.dispose();
        // Counted after dispose(), so a state sent while disposing would not disturb the
        // comparison. The refresh that follows still runs to its end; only its signal is held
        // back.
        const auto count = seen.size();
        run(c.refreshDisk());
        QCOMPARE(seen.size(), count);  // a disposed controller emits nothing
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop that waiting on
// coroutines needs, with no display. The moc include after it is required because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(LocalNodeControllerTest)
#include "local_node_controller_test.moc"
