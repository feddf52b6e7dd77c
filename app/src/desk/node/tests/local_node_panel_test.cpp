// The built-in node's panel: what each phase and failure tells the user and
// offers to do, the status tab's progress block, tiles and footer, the
// bounded sample series, and the run buttons over the port's fake node (one
// action at a time, nothing but Stop while offline, no Start without the
// node program, a failed start told as a toast).
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include "fake_node.hpp"
#include "local_node_panel.hpp"

using namespace korvo::app::desk;
namespace node = korvo::app::node;
using node::LocalNodePhase;
using node::NodeFailure;
using node::SyncStage;

// QTest::addColumn and QFETCH pass their values through Qt's meta-type system, which these
// declarations make the two types known to. They have to stand at global scope, outside the
// namespaces.
Q_DECLARE_METATYPE(std::optional<NodeAct>)
Q_DECLARE_METATYPE(korvo::app::node::LocalNodeState)

namespace {

const AppLocalizations& en() { return AppLocalizations::english(); }

// Only the phase is set; the other fields keep their defaults, so each test names just the fields
// its result depends on.
LocalNodeState stateOf(LocalNodePhase phase) {
    LocalNodeState s;
    s.phase = phase;
    return s;
}

// The overall progress is a fraction from 0 to 1, not a percentage, and it may be unknown.
node::SyncProgress progressOf(SyncStage stage, std::optional<double> overall) {
    node::SyncProgress p;
    p.stage = stage;
    p.overall = overall;
    return p;
}

/// A node whose start, stop and restart wait until the test lets them end.
class GatedNode : public fakes::FakeDeskNode {
    Q_OBJECT
  public:
    // These are read after the wait, so a refusal may be set until the signal is emitted. An empty
    // one lets the action succeed.
    std::optional<DeskNodeError> startRefusal, stopRefusal, restartRefusal;
    QStringList calls;
    NodeTask<void> start() override {
        // The call is noted before the wait, so a test can see which action reached the node while
        // it is still running.
        calls << QStringLiteral("start");
        // The wait sees only an emission that comes after it began. A test must therefore call the
        // action first and emit released afterwards; the other way round the action would hang.
        co_await qCoro(this, &GatedNode::released);
        // A refused start returns before the state is changed, so the panel goes on showing the
        // old phase.
        if (startRefusal) co_return std::unexpected(DeskNodeError{*startRefusal});
        // Publishing the new state is what moves the panel from stopped to running; a returned
        // success alone carries no phase.
        show(stateOf(LocalNodePhase::starting));
        co_return {};
    }
    NodeTask<void> stop() override {
        calls << QStringLiteral("stop");
        co_await qCoro(this, &GatedNode::released);
        if (stopRefusal) co_return std::unexpected(DeskNodeError{*stopRefusal});
        show(stateOf(LocalNodePhase::stopped));
        co_return {};
    }
    NodeTask<void> restart() override {
        calls << QStringLiteral("restart");
        co_await qCoro(this, &GatedNode::released);
        if (restartRefusal) co_return std::unexpected(DeskNodeError{*restartRefusal});
        // A restart that succeeds publishes no new state here, unlike start and stop.
        co_return {};
    }
  signals:
    // One signal serves all three actions, so an emission lets every waiting one go on. The tests
    // therefore keep one action waiting at a time.
    void released();
};

}  // namespace

class LocalNodePanelTest : public QObject {
    Q_OBJECT
  private slots:
    void rowTextOfEachState() {
        struct Case {
            // Empty stands for a node without any state yet, which reads the same as one that was
            // never set up.
            std::optional<LocalNodeState> state;
            const char* text;
        };
        LocalNodeState stoppedWithData = stateOf(LocalNodePhase::stopped);
        // For a stopped node the size of the chain data decides the text: 1 byte is enough for
        // "Stopped", while 0 bytes or an unknown size means "Not set up".
        stoppedWithData.bytes = 1;
        LocalNodeState stoppedEmpty = stateOf(LocalNodePhase::stopped);
        stoppedEmpty.bytes = 0;
        LocalNodeState syncingPct = stateOf(LocalNodePhase::syncing);
        // A fraction of 0.421 is shown as 42%. Without progress the word stands alone, with no
        // percentage.
        syncingPct.progress = progressOf(SyncStage::blocks, 0.421);
        LocalNodeState stalled = stateOf(LocalNodePhase::error);
        // The stalled mark is looked at before the general error text, so the row says "Stalled"
        // and not "Failed".
        stalled.stalled = true;
        const Case cases[] = {
            {std::nullopt, "Not set up"},
            {stoppedWithData, "Stopped"},
            {stoppedEmpty, "Not set up"},
            {stateOf(LocalNodePhase::stopped), "Not set up"},
            {stateOf(LocalNodePhase::starting), "Starting"},
            {syncingPct, "Syncing 42%"},
            {stateOf(LocalNodePhase::syncing), "Syncing"},
            {stateOf(LocalNodePhase::synced), "Synced"},
            {stalled, "Stalled"},
            {stateOf(LocalNodePhase::error), "Failed"},
        };
        for (const Case& c : cases) QCOMPARE(localNodeRowText(en(), c.state), QString::fromUtf8(c.text));
        // A stopped node with its chain data: Polish takes the method's "Off" word, German its own "Stopped".
        const auto pl = AppLocalizations::lookup(QStringLiteral("pl"));
        const auto de = AppLocalizations::lookup(QStringLiteral("de"));
        // Both lookups can fail, so they are checked before the double dereference below.
        QVERIFY(pl && de);
        QCOMPARE(localNodeRowText(**pl, stoppedWithData), (*pl)->deskKitMethodOff());
        QCOMPARE(localNodeRowText(**de, stoppedWithData), (*de)->deskNodeStopped());
        QCOMPARE(localNodeRowText(**pl, stoppedEmpty), (*pl)->deskSetNodeRowNotSetUp());
    }

    void wordsOfEachPhase_data() {
        QTest::addColumn<LocalNodeState>("state");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("line");
        // An empty title stands for "no notice expected"; the action column is then not looked at.
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<NodeAct>>("action");
        const std::optional<NodeAct> none;
        QTest::newRow("stopped, fallback accepted")
            << stateOf(LocalNodePhase::stopped) << true << "the wallet uses pub.example meanwhile"
            << "" << none;
        QTest::newRow("stopped") << stateOf(LocalNodePhase::stopped) << false << "nothing can be sent until it runs"
                                 << "" << none;
        QTest::newRow("starting") << stateOf(LocalNodePhase::starting) << false << "waiting for peers"
                                  << "" << none;
        LocalNodeState headers = stateOf(LocalNodePhase::syncing);
        // The line names the stage of the progress. As the fallback is accepted, there is no
        // notice either: the wallet has another node to use meanwhile.
        headers.progress = progressOf(SyncStage::headers, 0.1);
        QTest::newRow("syncing, accepted") << headers << true << "headers · using pub.example meanwhile"
                                           << "" << none;
        // Without the fallback the wallet cannot send while the node syncs, so a notice appears
        // and offers to use it. With no stage known, the line falls back to the plain word.
        QTest::newRow("syncing without progress")
            << stateOf(LocalNodePhase::syncing) << false << "syncing"
            << "Nothing can be sent or received until the local node is synced." << std::optional(NodeAct::fallback);
        LocalNodeState synced = stateOf(LocalNodePhase::synced);
        QTest::newRow("synced, height unknown") << synced << false << "at tip"
                                                << "" << none;
        // Rows take a copy of the state, so setting the height here does not alter the row above,
        // which tests the unknown height. The number is grouped in threes: 1234567 becomes
        // 1,234,567.
        synced.height = 1234567;
        QTest::newRow("synced") << synced << false << "1,234,567 · at tip"
                                << "" << none;
        LocalNodeState stalled = stateOf(LocalNodePhase::error);
        stalled.stalled = true;
        // Both are set, to show which one wins: the user is offered a restart and not the log that
        // a taken port would offer.
        stalled.failure = NodeFailure::portInUse;
        QTest::newRow("stalled wins over the failure")
            << stalled << false << "no progress for 5 min; restarted once already"
            << "The node makes no progress." << std::optional(NodeAct::restart);
        LocalNodeState failed = stateOf(LocalNodePhase::error);
        // In the failure rows the expected line comes from failureLine itself, so they check that
        // the status passes that line on, not its wording. The titles and actions are spelled out.
        failed.failure = NodeFailure::portInUse;
        QTest::newRow("port in use names the API port")
            << failed << false << failureLine(en(), failed) << "Port 3413 is used by another program."
            << std::optional(NodeAct::log);
        // The same variable is changed for each of the following rows; what the row before it
        // stored stays as it was.
        failed.failure = NodeFailure::diskLow;
        QTest::newRow("disk low") << failed << false << failureLine(en(), failed)
                                  << "Less than 2 GB free on this volume." << std::optional(NodeAct::folder);
        // A missing program cannot be helped by the log or the folder, so the notice carries no
        // action.
        failed.failure = NodeFailure::binaryMissing;
        QTest::newRow("program missing: no action") << failed << false << failureLine(en(), failed)
                                                    << "The node program is missing from this installation." << none;
        failed.failure = NodeFailure::spawnFailed;
        QTest::newRow("any other failure") << failed << false << failureLine(en(), failed)
                                           << "The node stopped by itself." << std::optional(NodeAct::log);
        // An error without a recorded cause gets the same title and action as a cause that has no
        // words of its own.
        failed.failure.reset();
        QTest::newRow("no failure recorded") << failed << false << failureLine(en(), failed)
                                             << "The node stopped by itself." << std::optional(NodeAct::log);
    }
    void wordsOfEachPhase() {
        QFETCH(LocalNodeState, state);
        QFETCH(bool, accepted);
        QFETCH(QString, line);
        QFETCH(QString, title);
        QFETCH(std::optional<NodeAct>, action);
        // The port given here is the one that the title for a taken port names.
        const StatusWords w = statusWords(en(), state, accepted, QStringLiteral("pub.example"), 3413);
        QCOMPARE(w.line, line);
        QCOMPARE(w.notice.has_value(), !title.isEmpty());
        // Needed before the lines below, which read the notice through the optional. Rows without
        // a notice end here.
        if (!w.notice) return;
        QCOMPARE(w.notice->title, title);
        QCOMPARE(w.notice->action, action);
        // Each notice is marked as a risk except the one that offers the fallback: waiting for a
        // sync is no fault.
        QCOMPARE(w.notice->risk, action != NodeAct::fallback);
    }

    // With no other node to stand in, the syncing notice stays but offers
    // nothing to use (no "Use  meanwhile" with an empty name).
    void withNoOtherNodeTheSyncingNoticeOffersNothing() {
        const StatusWords w = statusWords(en(), stateOf(LocalNodePhase::syncing), false, QString(), 3413);
        QVERIFY(w.notice.has_value());
        // The action is empty, so no button is drawn, but the notice itself must stay: sending is
        // still not possible.
        QCOMPARE(w.notice->action, std::optional<NodeAct>());
        QCOMPARE(w.notice->title, en().deskSetLnodeNothingUntilSynced());
    }

    void syncWithoutProgressShowsConnectingAndTheTimeSinceStart() {
        LocalStatusInput in;
        in.state = stateOf(LocalNodePhase::syncing);
        // The view takes the present time as input instead of reading a clock, so the elapsed time
        // in the text is exact.
        in.now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
        in.state.startedAt = in.now.addSecs(-89);
        LocalStatusView v = localStatusView(en(), in);
        QVERIFY(v.showProgress);
        // A missing bar value with the progress block shown means that the amount is unknown; it
        // is not the same as a bar at 0.
        QVERIFY(!v.bar);
        QCOMPARE(v.progressLeft, QStringLiteral("Connecting to peers"));
        QCOMPARE(v.progressRight, QStringLiteral("started 89 s ago"));
        QVERIFY(v.showStrip);
        // No step is reached yet, and the strip's label has words of its own for that.
        QVERIFY(!v.step);
        QCOMPARE(stripLabel(en(), v.step), QStringLiteral("Sync steps: none started"));
        // The edge between the two forms: 89 seconds are still told in seconds, while 90 go
        // through the general duration text.
        in.state.startedAt = in.now.addSecs(-90);
        v = localStatusView(en(), in);
        QVERIFY(v.progressRight.startsWith(QStringLiteral("started ")));
        QVERIFY2(!v.progressRight.contains(QStringLiteral(" s ago")), qPrintable(v.progressRight));
        QCOMPARE(v.progressRight, en().deskSetLnodeStartedAgo(nodeDuration(en(), std::chrono::seconds(90))));
    }

    void syncTileAndBarAtTheEnds() {
        LocalStatusInput in;
        in.state = stateOf(LocalNodePhase::syncing);
        // Complete by its own count, but the phase is still syncing. The bar may be full, yet both
        // texts stop at 99%, so that 100% is not shown before the node is synced.
        in.state.progress = progressOf(SyncStage::blocks, 1.0);
        LocalStatusView v = localStatusView(en(), in);
        QCOMPARE(*v.bar, 1.0);
        QCOMPARE(v.tiles.at(1).value, QStringLiteral("99%"));
        QCOMPARE(v.progressRight, QStringLiteral("99%"));
        // The step counts from 0 and the label from 1: index 2 is step 3 of 4.
        QCOMPARE(v.step, std::optional(2));
        QCOMPARE(stripLabel(en(), v.step), QStringLiteral("Sync step 3 of 4: Blocks"));
        // A fresh state without progress: the phase alone is enough for 100%, and the progress
        // block goes away.
        in.state = stateOf(LocalNodePhase::synced);
        v = localStatusView(en(), in);
        QCOMPARE(v.tiles.at(1).value, QStringLiteral("100%"));
        QVERIFY(!v.showProgress);
        // Once there is a progress figure it wins over the phase, so a synced node at 0.5 shows
        // 50% and not 100%.
        in.state.progress = progressOf(SyncStage::synced, 0.5);
        QCOMPARE(localStatusView(en(), in).tiles.at(1).value, QStringLiteral("50%"));
    }

    void downloadTileOnlyWhileTheChainStateDownloads() {
        LocalStatusInput in;
        in.state = stateOf(LocalNodePhase::syncing);
        in.state.progress = progressOf(SyncStage::chainStateDownload, 0.3);
        in.state.progress->done = 2048;
        // The rate is a fraction of bytes per second and is shown as the whole number 1024.
        in.state.rate = 1024.4;
        in.state.bytes = 5000;
        // The size at the start of the session is the base for the growth told further down: 5000
        // less 1000 gives 4000 bytes.
        in.state.startBytes = 1000;
        LocalStatusView v = localStatusView(en(), in);
        QCOMPARE(v.tiles.at(2).title, QStringLiteral("Download"));
        QCOMPARE(v.tiles.at(2).value, bytesText(1024, en()) + QStringLiteral("/s"));
        QCOMPARE(v.tiles.at(2).note, en().deskSetLnodeSoFar(bytesText(2048, en())));
        // Only the stage changes. The rate is still set, but the third tile goes back to the chain
        // data on disk, so it is the stage that picks the tile.
        in.state.progress = progressOf(SyncStage::blocks, 0.6);
        v = localStatusView(en(), in);
        QCOMPARE(v.tiles.at(2).title, QStringLiteral("Chain data on disk"));
        QCOMPARE(v.tiles.at(2).note, en().deskSetLnodeThisSession(bytesText(4000, en())));
        // With the size equal to that at the start nothing has grown, and the note is left empty
        // instead of telling 0 bytes.
        in.state.startBytes = 5000;
        QCOMPARE(localStatusView(en(), in).tiles.at(2).note, QString());
    }

    void stoppedNodeHasNoTilesNoRestartNoticeAndTellsWhenItStopped() {
        LocalStatusInput in;
        in.state = stateOf(LocalNodePhase::stopped);
        // The mark is set on a stopped node, where a notice would be pointless because the next
        // start takes the options anyway. The same mark shows its notice below, once the phase is
        // synced.
        in.state.restartNeeded = true;
        in.state.version = QStringLiteral("5.3.1");
        // While the node is stopped, the time of the state is told as the time it stopped. The 7
        // peers set next are left out of that footer and appear only when it runs.
        in.state.computedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5));
        in.state.peers = 7;
        const LocalStatusView v = localStatusView(en(), in);
        QVERIFY(!v.restartNotice);
        QVERIFY(v.tiles.empty());
        QCOMPARE(v.footer, QStringLiteral("Version 5.3.1 · stopped ") + hhmm(in.state.computedAt));
        in.state.phase = LocalNodePhase::synced;
        QVERIFY(localStatusView(en(), in).restartNotice);
        QVERIFY(localStatusView(en(), in).footer.endsWith(QStringLiteral("7 peers")));
    }

    void folderMoveWithoutATotalRunsTheBarIndeterminate() {
        LocalStatusInput in;
        in.state = stateOf(LocalNodePhase::stopped);
        // The pair is bytes done and bytes in total. A total of 0 gives no bar value, so there is
        // no division by zero; 250 of 1000 gives 0.25. The move shows the progress block even
        // though the node is stopped.
        in.move = std::pair<std::int64_t, std::int64_t>{0, 0};
        LocalStatusView v = localStatusView(en(), in);
        QVERIFY(v.showProgress);
        QVERIFY(!v.bar);
        QCOMPARE(v.progressLeft, en().deskSetLnodeMoving(bytesText(0, en()), bytesText(0, en())));
        in.move = std::pair<std::int64_t, std::int64_t>{250, 1000};
        QCOMPARE(*localStatusView(en(), in).bar, 0.25);
    }

    void seriesKeepTheNewest120() {
        NodeSamples samples;
        LocalNodeState s = stateOf(LocalNodePhase::syncing);
        // 121 samples with the values 0 to 120, one more than the series holds: the oldest, 0,
        // falls out, which leaves 1 in front and 120 at the back.
        for (int i = 0; i < 121; ++i) {
            s.bytes = i;
            samples.take(s);
        }
        QCOMPARE(samples.disk.size(), std::size_t(120));
        QCOMPARE(samples.disk.front(), 1.0);
        QCOMPARE(samples.disk.back(), 120.0);
        // The state has neither progress nor rate. An unknown value adds no point to its series,
        // rather than a 0 that would draw a false drop.
        QVERIFY(samples.sync.empty());
        QVERIFY(samples.rate.empty());
    }

    void noStateShowsNoButtons() {
        fakes::FakeDeskNode node;
        LocalNodePanelModel panel;
        // The node has no state to show, which differs from a stopped one: a stopped node would
        // offer Start, this one offers nothing.
        panel.setNode(&node);
        QVERIFY(!panel.hasState());
        QVERIFY(!panel.offerStart());
        QVERIFY(!panel.running());
        QVERIFY(panel.tiles().isEmpty());
    }

    void missingProgramOffersNoStart() {
        fakes::FakeDeskNode node;
        LocalNodeState s = stateOf(LocalNodePhase::error);
        s.failure = NodeFailure::binaryMissing;
        // Set directly, before the panel is attached, so the panel finds this state when it takes
        // the node.
        node.shown = s;
        LocalNodePanelModel panel;
        panel.setNode(&node);
        // The failure decides and not the phase: the state below is also an error, but with a
        // program to run it does offer Start.
        QVERIFY(!panel.offerStart());
        QCOMPARE(panel.notice().value(QStringLiteral("action")).toString(), QString());
        s.failure = NodeFailure::exited;
        // A later state must go through show, which tells the attached panel; setting the field
        // alone would not.
        node.show(s);
        QVERIFY(panel.offerStart());
        QCOMPARE(panel.notice().value(QStringLiteral("actionLabel")).toString(), QStringLiteral("View node log"));
    }

    void oneActionAtATimeAndTheStateFollows() {
        GatedNode node;
        node.shown = stateOf(LocalNodePhase::stopped);
        LocalNodePanelModel panel;
        panel.setNode(&node);
        panel.start();
        // The action is marked busy within the call itself, before the node answers, so a quick
        // second press already finds it.
        QCOMPARE(panel.busyAction(), QStringLiteral("start"));
        panel.start();
        // Neither press is queued. The node sees one start only, and no stop follows when that
        // start ends.
        panel.stop();
        QCOMPARE(node.calls, QStringList{QStringLiteral("start")});
        emit node.released();
        // The coroutine may go on only when the event loop runs, so the check is repeated until
        // the action is no longer busy.
        QTRY_COMPARE(panel.busyAction(), QString());
        // The node is only starting at this point; that already counts as running, and Stop is
        // available.
        QVERIFY(panel.running());
        panel.stop();
        QCOMPARE(panel.busyAction(), QStringLiteral("stop"));
        emit node.released();
        QTRY_COMPARE(panel.busyAction(), QString());
        QVERIFY(!panel.running());
        QCOMPARE(node.calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    }

    void offlineOnlyStops() {
        GatedNode node;
        node.shown = stateOf(LocalNodePhase::synced);
        LocalNodePanelModel panel;
        panel.setNode(&node);
        // Offline bars the actions that would bring the node up. Restart is dropped without
        // reaching the node, while stop goes through.
        panel.setOffline(true);
        panel.restart();
        QVERIFY(node.calls.isEmpty());
        panel.stop();
        QCOMPARE(node.calls, QStringList{QStringLiteral("stop")});
        emit node.released();
        QTRY_COMPARE(panel.busyAction(), QString());
        // Start is dropped too, although the node is stopped now and nothing else is busy.
        panel.start();
        QCOMPARE(node.calls, QStringList{QStringLiteral("stop")});
    }

    void aFailedActionIsToldAndEndsBusy_data() {
        QTest::addColumn<QString>("action");
        // The phase and the failure travel as plain numbers, since these columns are declared as
        // int; the test casts them back.
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("failure");  // -1: a failure of no known kind
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("why");
        const int port = int(node::NodeFailure::portInUse), stuck = int(node::NodeFailure::orphanStuck);
        QTest::addRow("start") << QStringLiteral("start") << int(LocalNodePhase::stopped) << port
                               << QStringLiteral("The node did not start")
                               << QStringLiteral("port 3414 is used by another program");
        QTest::addRow("stop") << QStringLiteral("stop") << int(LocalNodePhase::synced) << stuck
                              << QStringLiteral("The node did not stop")
                              << QStringLiteral("the node program does not stop");
        QTest::addRow("restart") << QStringLiteral("restart") << int(LocalNodePhase::synced) << port
                                 << QStringLiteral("The node did not restart")
                                 << QStringLiteral("port 3414 is used by another program");
        // Without a known failure the toast uses general words and does not show the English log
        // message.
        QTest::addRow("restart, no known kind")
            << QStringLiteral("restart") << int(LocalNodePhase::synced) << -1
            << QStringLiteral("The node did not restart") << QStringLiteral("Something went wrong");
    }
    void aFailedActionIsToldAndEndsBusy() {
        QFETCH(QString, action);
        QFETCH(int, phase);
        QFETCH(int, failure);
        QFETCH(QString, title);
        QFETCH(QString, why);
        GatedNode node;
        node.shown = stateOf(LocalNodePhase(phase));
        // The English message is for the log; the toast tells the failure in the window's words.
        DeskNodeError refusal{QStringLiteral("Port 3414 in use")};
        // For -1 the field stays empty; casting it would make a failure value that does not exist.
        if (failure >= 0) refusal.failure = node::NodeFailure(failure);
        // The toast takes its port from the error, which is why the rows expect 3414.
        refusal.port = 3414;
        // The same refusal is set for all three actions, so the row picks the action and not the
        // outcome.
        node.startRefusal = node.stopRefusal = node.restartRefusal = refusal;
        LocalNodePanelModel panel;
        panel.setNode(&node);
        QSignalSpy toasts(&panel, &LocalNodePanelModel::notify);
        if (action == QLatin1String("start")) panel.start();
        if (action == QLatin1String("stop")) panel.stop();
        if (action == QLatin1String("restart")) panel.restart();
        // This also shows that the action is already waiting; a signal emitted before that would
        // be missed.
        QCOMPARE(node.calls, QStringList{action});
        emit node.released();
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("risk"));
        QCOMPARE(toasts.at(0).at(1).toString(), title);
        QCOMPARE(toasts.at(0).at(2).toString(), why);
        // By the time the toast is told the action must have ended, so this is checked at once and
        // not retried.
        QCOMPARE(panel.busyAction(), QString());
        // The node's own state stays the truth: a stop that failed leaves it running.
        QCOMPARE(panel.running(), LocalNodePhase(phase) != LocalNodePhase::stopped);
    }

    void panelGoneWhileAnActionRunsIsLeftAlone() {
        GatedNode node;
        node.shown = stateOf(LocalNodePhase::stopped);
        // Refused, so that the ending action would have something to tell on the panel, which is
        // gone by then.
        node.startRefusal = QStringLiteral("no");
        auto* panel = new LocalNodePanelModel;
        panel->setNode(&node);
        panel->start();
        // Deleted while the start is still suspended. The node lives on, and the rest of the
        // action must not touch the panel's memory when it resumes.
        delete panel;
        emit node.released();
        // Gives a resumption that waits in the event loop its chance to run before the test ends.
        QCoreApplication::processEvents();
        QCOMPARE(node.calls, QStringList{QStringLiteral("start")});
    }

    void autostartIsStoredThenReadBack() {
        class AutostartNode : public fakes::FakeDeskNode {
          public:
            bool stored{false};
            bool refuse{false};
            // Counts the reads, which is how the test tells a value read back from one the panel
            // merely assumed.
            int reads{0};
            QCoro::Task<bool> startWithApp() override {
                ++reads;
                co_return stored;
            }
            NodeTask<void> setStartWithApp(bool on) override {
                // The refusal comes before the assignment, so the stored value does not change.
                if (refuse) co_return notFaked<void>();
                stored = on;
                co_return {};
            }
        } node;
        node.shown = stateOf(LocalNodePhase::stopped);
        LocalNodePanelModel panel;
        panel.setNode(&node);
        // Attaching the node reads the setting once.
        QCOMPARE(node.reads, 1);
        QVERIFY(!panel.autostart());
        panel.setAutostart(true);
        QTRY_VERIFY(panel.autostart());
        // The second read follows the write: the switch shows what the node has stored, not what
        // was asked for.
        QCOMPARE(node.reads, 2);
        node.refuse = true;
        QSignalSpy toasts(&panel, &LocalNodePanelModel::notify);
        panel.setAutostart(false);
        QTRY_COMPARE(toasts.size(), 1);
        // The write was refused, so the switch stays on, matching what is still stored.
        QVERIFY(panel.autostart());
    }

    // The while-syncing switch names the node it would use; with none to
    // use (the built-in node is the only node set) it names no empty host.
    void theWhileSyncingSwitchNamesItsNodeOrAPublicOne() {
        auto de = AppLocalizations::lookup(QStringLiteral("de"));
        QVERIFY(de);
        fakes::FakeDeskNode node;
        node.shown = stateOf(LocalNodePhase::syncing);
        LocalNodePanelModel panel;
        // The panel gets a bare pointer to the texts, so they must outlive it. Here they do,
        // because they are declared first and thus destroyed last.
        panel.setTexts(de->get());
        panel.setNode(&node);
        QTRY_VERIFY(!panel.hasFallback());
        QCOMPARE(panel.fallbackSwitchLabel(),
                 QStringLiteral("Während der Synchronisierung einen öffentlichen Node nutzen"));
        // Null means no texts of its own: the panel goes back to English.
        panel.setTexts(nullptr);
        QCOMPARE(panel.fallbackSwitchLabel(), QStringLiteral("Use a public node while syncing"));

        node.choice.storedNodeUrl = QStringLiteral("https://fallback.example:3413");
        // A new panel is made because the choice was changed after the first one had been
        // attached.
        LocalNodePanelModel named;
        named.setTexts(de->get());
        named.setNode(&node);
        QTRY_VERIFY(named.hasFallback());
        // The label names the host only: scheme and port of the stored address are left out.
        QCOMPARE(named.fallbackSwitchLabel(), QStringLiteral("fallback.example während der Synchronisierung nutzen"));
    }

    void samplesFollowTheTimerAndTheFirstFrame() {
        fakes::FakeDeskNode node;
        LocalNodeState s = stateOf(LocalNodePhase::syncing);
        s.progress = progressOf(SyncStage::headers, 0.2);
        s.bytes = 10;
        node.shown = s;
        LocalNodePanelModel panel;
        panel.setNode(&node);
        // The first point comes from attaching the node, before any sample is asked for, so the
        // tiles have something to draw at once.
        QTRY_COMPARE(panel.samples().sync.size(), std::size_t(1));
        // Called by hand in place of the timer. The state has not changed, yet a point is added:
        // the series follows time, not changes.
        panel.sample();
        QCOMPARE(panel.samples().disk, (std::vector<double>{10, 10}));
        // The tiles are handed over as variants. The second one holds the sync series, the same
        // fractions from 0 to 1 that the samples keep.
        const auto values = panel.tiles().at(1).toMap().value(QStringLiteral("values")).value<QList<qreal>>();
        QCOMPARE(values, (QList<qreal>{0.2, 0.2}));
    }
};

QTEST_GUILESS_MAIN(LocalNodePanelTest)
#include "local_node_panel_test.moc"
