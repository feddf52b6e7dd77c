// The built-in node panel's dialogs over the port's fake node: the order and
// marks of candidate node rows, the ports dialog (Save only for a change,
// taken ports told in the field with nothing written, the kept ports of a
// running node never asked, the default written as 0, a running node
// restarted), the fallback picker's rows, and the change of the data folder
// (chooser, plan, problems, the move question, the move with its progress).
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <set>

#include "desk_controller.hpp"
#include "fake_capabilities.hpp"
#include "fake_node.hpp"
#include "local_node_panel.hpp"
#include "node_dialogs.hpp"
#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
namespace node = korvo::app::node;
using korvo::design::RowState;

// Lets a vector of nodes travel as one column of a QTest data table; QFETCH takes it out again by
// this type. The macro has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(std::vector<NodeServer>)

namespace {

const AppLocalizations& en() { return AppLocalizations::english(); }

// Builds a node from the facts a row is judged by. Latency and version stay unset unless given,
// which the list treats as unknown and not as zero.
NodeServer server(const char* url, ServiceHealth health, std::optional<std::int64_t> height,
                  std::optional<int> latency = std::nullopt, std::optional<QString> version = std::nullopt) {
    NodeServer n;
    n.url = QString::fromUtf8(url);
    n.health = health;
    n.height = height;
    n.latencyMs = latency;
    n.version = std::move(version);
    return n;
}

/// Ports others hold, restarts counted, a plan per folder, a move the test lets finish.
/// The wallet's node calls: where the wallet reads, and what the dialog asked of it.
class FollowingNodes : public fakes::FakeNodes {
  public:
    // The address the wallet reads. useNode moves it and status reports it, so a controller that
    // asks for the status after a change sees the new address.
    QString at;
    QStringList calls;
    DeskTask<ServiceStatus> status() override {
        ServiceStatus s;
        s.node.url = at;
        co_return s;
    }
    DeskTask<void> useNode(QString url) override {
        // Not recorded in calls, so a test can put the wallet on a node first and still find there
        // just what the dialog asked for.
        at = url;
        co_return DeskResult<void>{};
    }
    DeskTask<void> useBuiltInNode(bool) override {
        // Records the request but leaves the address alone: the tests look at which call was made,
        // not at where the wallet ends up.
        calls << QStringLiteral("use");
        co_return DeskResult<void>{};
    }
    DeskTask<void> followBuiltInNode() override {
        calls << QStringLiteral("follow");
        co_return DeskResult<void>{};
    }
};

// A built-in node under the test's control. Out of the box its calls succeed at once; held ports,
// refusals and the gate make them answer otherwise or wait. It needs Q_OBJECT for the released
// signal that its waiting calls listen to.
class DialogNode : public fakes::FakeDeskNode {
    Q_OBJECT
  public:
    std::set<int> held;
    // The ports asked about, in order, so a test can tell a port that was found free from one that
    // was not checked.
    QList<int> asked;
    int restarts{0};
    node::MovePlan plan;
    // While set, planning and moving stop halfway until released() is emitted, which lets a test
    // look at the state in between or act on it.
    bool gated{false};
    std::optional<QString> moveRefusal;
    QStringList calls;

    QCoro::Task<bool> portInUse(int port) override {
        asked << port;
        co_return held.contains(port);
    }
    std::optional<QString> restartRefusal;
    NodeTask<void> restart() override {
        // Counted before the refusal is looked at, so a failed restart still shows as one attempt.
        ++restarts;
        if (restartRefusal) co_return std::unexpected(DeskNodeError{*restartRefusal});
        co_return {};
    }
    QCoro::Task<node::MovePlan> planMove(QString folder) override {
        calls << QStringLiteral("plan ") + folder;
        // The call is already recorded when it waits here. The signal is not remembered:
        // released() must be emitted after the call has reached this point, or the call keeps
        // waiting.
        if (gated) co_await qCoro(this, &DialogNode::released);
        co_return plan;
    }
    NodeTask<void> changeDataFolder(QString folder, node::FolderChange change, node::Progress progress) override {
        calls << (change == node::FolderChange::move ? QStringLiteral("move ") : QStringLiteral("point ")) + folder;
        // Reported before the gate, so a gated move stands still with 1000 of 4000 bytes told. The
        // progress function may be empty and is tested first.
        if (progress) progress(1'000, 4'000);
        if (gated) co_await qCoro(this, &DialogNode::released);
        // The refusal comes after progress and gate, as a failure partway through would, and
        // applies to moving and to pointing alike.
        if (moveRefusal) co_return std::unexpected(DeskNodeError{*moveRefusal});
        co_return {};
    }
  signals:
    void released();
};

// Reads the raw stored number, without the default that the typed getters such as
// localNodeApiPort() fill in. A port written as 0 therefore differs from -1, which stands for no
// settings, no value or a value that is not an integer.
int storedPort(const char* key) {
    const auto hs = korvo::app::settings::hostSettings();
    if (!hs) return -1;
    const auto v = hs->value(QString::fromUtf8(key));
    return v && v->integer() ? int(*v->integer()) : -1;
}

LocalNodeState stoppedWith(std::int64_t bytes) {
    LocalNodeState s;
    s.phase = node::LocalNodePhase::stopped;
    s.bytes = bytes;
    s.chainDataPath = QStringLiteral("/data/node/chain_data");
    return s;
}

}  // namespace

class NodeDialogsTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test function and each row of its data. Several tests store ports, and
    // without the reset the next one would not start from 7413 and 7414.
    void init() { useShippedSettings(); }

    void rowsAreMarkedAndOrderedByTheirFacts_data() {
        QTest::addColumn<std::vector<NodeServer>>("nodes");
        QTest::addColumn<QStringList>("order");
        // The row states travel as plain integers, and in the next column -1 stands for a row that
        // has no distance, so that it cannot be mistaken for 0, which means at the top.
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<QList<qlonglong>>("behind");
        QTest::addRow("empty") << std::vector<NodeServer>{} << QStringList{} << QList<int>{} << QList<qlonglong>{};
        // Heights of down nodes do not count: 90 against 100 would be ten behind, but neither row
        // gets a distance.
        QTest::addRow("all down: risk, nothing behind")
            << std::vector<NodeServer>{server("https://a", ServiceHealth::down, 100),
                                       server("https://b", ServiceHealth::down, 90)}
            << QStringList{"https://a", "https://b"} << QList<int>{int(RowState::risk), int(RowState::risk)}
            << QList<qlonglong>{-1, -1};
        // The highest height in the list is the reference: 100 - 90 = 10 marks the lower node as
        // warn and puts it after the top one, against the order given.
        QTest::addRow("ten behind is warn")
            << std::vector<NodeServer>{server("https://low", ServiceHealth::ok, 90),
                                       server("https://top", ServiceHealth::ok, 100)}
            << QStringList{"https://top", "https://low"} << QList<int>{int(RowState::ok), int(RowState::warn)}
            << QList<qlonglong>{0, 10};
        // Slowness alone does not mark a row. The slow node at height 100 is ok with distance 0;
        // the one without a height cannot be placed and becomes warn.
        QTest::addRow("slow without height is warn, slow at the top ok")
            << std::vector<NodeServer>{server("https://slow", ServiceHealth::slow, std::nullopt),
                                       server("https://slowtop", ServiceHealth::slow, 100)}
            << QStringList{"https://slowtop", "https://slow"} << QList<int>{int(RowState::ok), int(RowState::warn)}
            << QList<qlonglong>{0, -1};
        // A node still being checked has the state off and goes below one known to be down, though
        // it was given first.
        QTest::addRow("checked last, after risk")
            << std::vector<NodeServer>{server("https://wait", ServiceHealth::checking, std::nullopt),
                                       server("https://gone", ServiceHealth::down, std::nullopt)}
            << QStringList{"https://gone", "https://wait"} << QList<int>{int(RowState::risk), int(RowState::off)}
            << QList<qlonglong>{-1, -1};
        // With state and height equal, latency decides: 20, 20, 80, then the unknown one. The two
        // at 20 ms keep the order they were given in, so the sort has to be stable. The states are
        // written here as bare numbers, which ties this row to the values of the enum.
        QTest::addRow("latency within a state, unknown last, then as given")
            << std::vector<NodeServer>{server("https://none", ServiceHealth::ok, 100),
                                       server("https://slow", ServiceHealth::ok, 100, 80),
                                       server("https://fast", ServiceHealth::ok, 100, 20),
                                       server("https://fast2", ServiceHealth::ok, 100, 20)}
            << QStringList{"https://fast", "https://fast2", "https://slow", "https://none"} << QList<int>{0, 0, 0, 0}
            << QList<qlonglong>{0, 0, 0, 0};
    }
    void rowsAreMarkedAndOrderedByTheirFacts() {
        QFETCH(std::vector<NodeServer>, nodes);
        QFETCH(QStringList, order);
        QFETCH(QList<int>, states);
        QFETCH(QList<qlonglong>, behind);
        const auto rows = serverRows(nodes);
        QStringList gotOrder;
        QList<int> gotStates;
        QList<qlonglong> gotBehind;
        for (const auto& r : rows) {
            gotOrder << r.address;
            gotStates << int(r.state);
            gotBehind << (r.behind ? qlonglong(*r.behind) : -1);
        }
        QCOMPARE(gotOrder, order);
        QCOMPARE(gotStates, states);
        QCOMPARE(gotBehind, behind);
    }

    void theNewestVersionOfTheListIsTheReleasedOne() {
        // All three share health and height, so version and latency set the order. The old node
        // has the best latency, 5 ms, yet comes last, because being outdated makes it warn and
        // state goes before latency. The leading v of "v4.1.1" does not make it differ from
        // "4.1.1".
        const auto rows = serverRows({server("https://old", ServiceHealth::ok, 100, 5, QStringLiteral("4.1.0")),
                                      server("https://new", ServiceHealth::ok, 100, 9, QStringLiteral("v4.1.1")),
                                      server("https://short", ServiceHealth::ok, 100, 12, QStringLiteral("4.1.1"))});
        QCOMPARE(rows.at(0).address, QStringLiteral("https://new"));
        QVERIFY(!rows.at(0).outdated);
        QCOMPARE(rows.at(1).address, QStringLiteral("https://short"));
        QCOMPARE(rows.at(2).address, QStringLiteral("https://old"));
        QVERIFY(rows.at(2).outdated);
        QCOMPARE(int(rows.at(2).state), int(RowState::warn));
        // A version given from outside wins; 4.1 and 4.1.0 are the same release.
        QVERIFY(
            !serverRows({server("https://a", ServiceHealth::ok, 1, 1, QStringLiteral("4.1"))}, QStringLiteral("4.1.0"))
                 .at(0)
                 .outdated);
    }

    void theSpaceProblemNamesWhatIsKnown() {
        node::MovePlan plan;
        // Free space is left unset at first, which the text has to call unknown rather than print
        // as 0. Sizes are decimal: 6'000'000'000 bytes read as 6.0 GB.
        plan.needed = 6'000'000'000;
        QCOMPARE(moveProblemText(en(), node::MoveProblem::notEnoughSpace, plan),
                 QStringLiteral("Not enough space: 6.0 GB needed, unknown free."));
        plan.free = 2'500'000'000;
        QCOMPARE(moveProblemText(en(), node::MoveProblem::notEnoughSpace, plan),
                 QStringLiteral("Not enough space: 6.0 GB needed, 2.5 GB free."));
    }

    void saveNeedsAChangeAndTwoDifferentPorts() {
        DialogNode n;
        NodePortsDialogModel m;
        m.setNode(&n);
        m.setTexts(&en());
        // The argument tells whether the node is running. The fields start from the stored ports,
        // here the defaults 7413 and 7414, and these are what a change is measured against.
        m.open(false);
        QCOMPARE(m.ports()->apiText(), QStringLiteral("7413"));
        QVERIFY(!m.canSave());
        // This is a change, but it makes both ports 7413, so the error under the field blocks
        // saving.
        m.ports()->setP2pText(QStringLiteral("7413"));
        QVERIFY(!m.canSave());
        QCOMPARE(m.ports()->p2pError(), QStringLiteral("The two ports must differ."));
        // Back at the starting value: the fields are valid again, yet nothing differs from what is
        // stored, so there is still nothing to save.
        m.ports()->setP2pText(QStringLiteral("7414"));
        QVERIFY(!m.canSave());
        m.ports()->setApiText(QStringLiteral("9000"));
        QVERIFY(m.canSave());
    }

    void aTakenPortIsToldAndNothingIsWritten() {
        DialogNode n;
        // 9001 is held as well, so the search for a free port has to pass over it: from 9000 it
        // goes to 9002.
        n.held = {9000, 9001};
        NodePortsDialogModel m;
        m.setNode(&n);
        m.setTexts(&en());
        QSignalSpy finished(&m, &NodePortsDialogModel::finished);
        QSignalSpy toasts(&m, &NodePortsDialogModel::toast);
        m.open(false);
        m.ports()->setApiText(QStringLiteral("9000"));
        // Whether a port is taken is not known while typing; the node is asked during the save, so
        // the button is open here and the save itself turns the port down.
        QVERIFY(m.canSave());
        // waitFor runs the event loop until the coroutine has ended, so the checks below see the
        // finished save.
        QCoro::waitFor(m.saveNow());
        QCOMPARE(m.ports()->apiError(), QStringLiteral("Port 9000 is used by another program. 9002 is free."));
        QVERIFY(!m.saving());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(toasts.count(), 0);
        QCOMPARE(n.restarts, 0);
        // The getter still gives the default, so the refusal came before anything was stored.
        QCOMPARE(korvo::app::settings::hostSettings()->localNodeApiPort(), 7413);
        // Another port in the field takes the message away.
        m.ports()->setApiText(QStringLiteral("9100"));
        QCOMPARE(m.ports()->apiError(), QString());
    }

    // Both ports held by another program (another installation's node): the
    // two free ports offered differ, so taking both offers can be saved.
    void twoTakenPortsAreOfferedTwoDifferentFreePorts() {
        DialogNode n;
        // The API port goes from 9000 past the held 9001 to 9002. The P2P port starts from 9001,
        // must leave out 9002 because it has just been offered, passes the held 9003 and gets
        // 9004.
        n.held = {9000, 9001, 9003};
        NodePortsDialogModel m;
        m.setNode(&n);
        m.setTexts(&en());
        QSignalSpy finished(&m, &NodePortsDialogModel::finished);
        m.open(false);
        m.ports()->setApiText(QStringLiteral("9000"));
        m.ports()->setP2pText(QStringLiteral("9001"));
        QCoro::waitFor(m.saveNow());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(m.ports()->apiError(), QStringLiteral("Port 9000 is used by another program. 9002 is free."));
        QCOMPARE(m.ports()->p2pError(), QStringLiteral("Port 9001 is used by another program. 9004 is free."));
        m.ports()->useApiSuggestion();
        m.ports()->useP2pSuggestion();
        QCOMPARE(m.ports()->apiText(), QStringLiteral("9002"));
        QCOMPARE(m.ports()->p2pText(), QStringLiteral("9004"));
        QCOMPARE(m.ports()->p2pError(), QString());
        // Taking over the offers replaced both texts and cleared the error. The second save asks
        // again, finds 9002 and 9004 free and goes through.
        QVERIFY(m.canSave());
        QCoro::waitFor(m.saveNow());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(storedPort("local_node.api_port"), 9002);
        QCOMPARE(storedPort("local_node.p2p_port"), 9004);
    }

    void aRunningNodeKeepsItsPortsUnaskedAndRestartsOnTheNewOnes() {
        DialogNode n;
        // The running node holds its own ports: they would read as taken.
        n.held = {7413, 7414};
        NodePortsDialogModel m;
        m.setNode(&n);
        m.setTexts(&en());
        QSignalSpy finished(&m, &NodePortsDialogModel::finished);
        QSignalSpy toasts(&m, &NodePortsDialogModel::toast);
        // Opened as running: the API port stays at 7413, which the node itself holds, and has to
        // be left out of the check or the save would be refused.
        m.open(true);
        m.ports()->setP2pText(QStringLiteral("9414"));
        QCoro::waitFor(m.saveNow());
        // One question for two ports: the changed one was checked, the kept one was not.
        QCOMPARE(n.asked, QList<int>{9414});
        QCOMPARE(finished.count(), 1);
        QCOMPARE(n.restarts, 1);
        // The default API port is written as 0, the other as itself.
        QCOMPARE(storedPort("local_node.api_port"), 0);
        QCOMPARE(storedPort("local_node.p2p_port"), 9414);
        QCOMPARE(korvo::app::settings::hostSettings()->localNodeP2pPort(), 9414);
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("ok"));
        QCOMPARE(toasts.at(0).at(1).toString(), QStringLiteral("Ports saved"));
        QCOMPARE(toasts.at(0).at(2).toString(), QStringLiteral("The node is restarting."));
    }

    // A restart that fails after the ports were written is no success: the
    // dialog stays open with "Ports not saved" and the reason.
    void aFailedRestartIsToldAsPortsNotSaved() {
        DialogNode n;
        // The port itself is free, so the save gets past the check and writes; the failure comes
        // from the restart that follows.
        n.restartRefusal = QStringLiteral("the node did not come up");
        NodePortsDialogModel m;
        m.setNode(&n);
        m.setTexts(&en());
        QSignalSpy finished(&m, &NodePortsDialogModel::finished);
        QSignalSpy toasts(&m, &NodePortsDialogModel::toast);
        m.open(true);
        m.ports()->setP2pText(QStringLiteral("9514"));
        QCoro::waitFor(m.saveNow());
        QCOMPARE(n.restarts, 1);
        // No finished signal and saving switched off again: the dialog can be used for another
        // try.
        QCOMPARE(finished.count(), 0);
        QVERIFY(!m.saving());
        QCOMPARE(toasts.count(), 1);
        QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("risk"));
        QCOMPARE(toasts.at(0).at(1).toString(), QStringLiteral("Ports not saved"));
        // The exact reason is left open here; what counts is that the toast gives one.
        QVERIFY(!toasts.at(0).at(2).toString().isEmpty());
        // The new port stays written.
        QCOMPARE(storedPort("local_node.p2p_port"), 9514);
    }

    // A wallet reading the built-in node at the address it had follows it to
    // the new ports and keeps it as its chosen node (another program may take
    // the old port); a wallet on another node only follows a restarted node's
    // fallback decision, and a stopped node the wallet does not read moves nothing.
    void theWalletReadingTheBuiltInNodeFollowsItToItsNewPorts_data() {
        QTest::addColumn<QString>("reading");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QStringList>("calls");
        // The address of the built-in node before the change, built from the default API port
        // 7413. Whether the wallet counts as reading this node is decided against that old
        // address, not the new port.
        const QString own = QStringLiteral("http://127.0.0.1:7413");
        const QString other = QStringLiteral("https://node.example");
        QTest::newRow("at its address, running") << own << true << QStringList{"use"};
        QTest::newRow("at its address, stopped") << own << false << QStringList{"use"};
        QTest::newRow("another node, running") << other << true << QStringList{"follow"};
        // The wallet reads elsewhere and nothing was restarted, so there is neither an address to
        // follow nor a fallback decision to take up.
        QTest::newRow("another node, stopped") << other << false << QStringList{};
        // The same computer is not enough: on port 3413 it is a different node, and the wallet
        // must stay with it.
        QTest::newRow("another node on this computer")
            << QStringLiteral("http://127.0.0.1:3413") << false << QStringList{};
    }
    void theWalletReadingTheBuiltInNodeFollowsItToItsNewPorts() {
        QFETCH(QString, reading);
        QFETCH(bool, running);
        // Held by the test as well as by the fake port, so the recorded calls can be read after
        // the save.
        auto nodes = std::make_shared<FollowingNodes>();
        fakes::Overrides own;
        own.nodes = &fakes::kept(own, nodes);
        auto providers = std::make_shared<DeskProviders>();
        providers->api = fakes::fakePort(std::move(own));
        DeskController controller(providers);
        // Sets the starting point through the controller, so that its state, and not just the
        // fake, holds the address being read. The next check makes sure of it, since the rows
        // differ in little else.
        QVERIFY(QCoro::waitFor(controller.useNode(reading)));
        QCOMPARE(controller.state().status->node.url, reading);
        DialogNode n;
        NodePortsDialogModel m;
        m.setNode(&n);
        m.setTexts(&en());
        m.setController(&controller);
        QSignalSpy finished(&m, &NodePortsDialogModel::finished);
        m.open(running);
        // Changing the API port is what moves the node's address, here from 7413 to 9413; the P2P
        // port plays no part in that address.
        m.ports()->setApiText(QStringLiteral("9413"));
        QCoro::waitFor(m.saveNow());
        QCOMPARE(finished.count(), 1);
        // QTEST compares with the column of the current row. The finished signal came first, so an
        // empty list means that the save went through and asked the wallet for nothing.
        QTEST(nodes->calls, "calls");
        QCOMPARE(n.restarts, running ? 1 : 0);
    }

    void aStoppedNodeIsOnlyWrittenNotRestarted() {
        DialogNode n;
        NodePortsDialogModel m;
        m.setNode(&n);
        m.setTexts(&en());
        QSignalSpy toasts(&m, &NodePortsDialogModel::toast);
        m.open(false);
        m.ports()->setApiText(QStringLiteral("9413"));
        QCoro::waitFor(m.saveNow());
        // With the node stopped, the unchanged 7414 is asked about too: nothing of its own holds
        // it, so a hit would be another program.
        QCOMPARE(n.asked, (QList<int>{9413, 7414}));
        QCOMPARE(n.restarts, 0);
        QCOMPARE(storedPort("local_node.api_port"), 9413);
        // The third argument is the detail line; it speaks of a restart just for a running node
        // and is empty here.
        QCOMPARE(toasts.at(0).at(2).toString(), QString());
        // Opening again starts from the stored ports, with no change to save.
        m.open(false);
        QCOMPARE(m.ports()->apiText(), QStringLiteral("9413"));
        QVERIFY(!m.canSave());
    }

    void thePickerListsThePublicHttpsNodesAndMarksTheCurrentOne() {
        FallbackPickerModel m;
        m.setTexts(&en());
        // The own node and the plain http one are the fastest in the list, at 3 and 4 ms. If
        // either were let through it would come first, and the checks on order and count would
        // show it.
        NodeServer own = server("https://mine.example", ServiceHealth::ok, 100, 3);
        own.own = true;
        m.setNodes({server("http://plain.example", ServiceHealth::ok, 100, 4), own,
                    server("https://b.example", ServiceHealth::ok, 100, 30),
                    server("https://a.example", ServiceHealth::down, std::nullopt)});
        m.setCurrent(QStringLiteral("https://b.example"));
        const QVariantList rows = m.rows();
        // Two of four are left. The answering node goes before the down one although it was given
        // first anyway; the down one stays in the list, with words in place of a latency.
        QCOMPARE(rows.size(), 2);
        const auto first = rows.at(0).toMap(), second = rows.at(1).toMap();
        QCOMPARE(first.value("address").toString(), QStringLiteral("https://b.example"));
        QVERIFY(first.value("selected").toBool());
        QCOMPARE(first.value("latency").toString(), QStringLiteral("30 ms"));
        QCOMPARE(first.value("label").toString(), QStringLiteral("Use b.example"));
        QCOMPARE(second.value("latency").toString(), QStringLiteral("no answer"));
        QCOMPARE(second.value("label").toString(), QStringLiteral("Use a.example, not answering"));
        QVERIFY(!second.value("selected").toBool());
        QSignalSpy picked(&m, &FallbackPickerModel::picked);
        // A node that is not among the rows cannot be picked, even by its address: no signal is
        // sent. The down node below can be picked.
        m.pick(QStringLiteral("https://mine.example"));
        QCOMPARE(picked.count(), 0);
        m.pick(QStringLiteral("https://a.example"));
        QCOMPARE(picked.count(), 1);
        m.setNodes({});
        QVERIFY(m.rows().isEmpty());
    }

    // Walks through the stages: "choose" asks for a folder, then the plan leads to "problems" or
    // to "confirm", and an empty stage means that no flow is open. Cancelling the chooser and
    // answering the question both end there.
    void theFolderFlowEndsWithAChoiceOrWithNothing() {
        DialogNode n;
        ChangeFolderModel m;
        m.setNode(&n);
        m.setTexts(&en());
        QSignalSpy decided(&m, &ChangeFolderModel::decided);
        // No folder: the flow ends and nothing is asked.
        m.begin(std::nullopt);
        QCOMPARE(m.stage(), QStringLiteral("choose"));
        QCoro::waitFor(m.chosenNow(QString()));
        QCOMPARE(m.stage(), QString());
        // An empty folder is the chooser's way of saying nothing was chosen; it must end the flow
        // before a plan is requested from the node.
        QVERIFY(n.calls.isEmpty());
        // Problems are listed in the plan's order; another folder can be chosen.
        n.plan.problems = {node::MoveProblem::targetNotEmpty, node::MoveProblem::targetNotWritable};
        // The size the panel measured, 3'400'000'000 bytes, is kept for the whole flow and is
        // still there after the first folder was turned down.
        m.begin(std::int64_t(3'400'000'000));
        QCoro::waitFor(m.chosenNow(QStringLiteral("/mnt/full")));
        QCOMPARE(m.stage(), QStringLiteral("problems"));
        QCOMPARE(m.problems(), (QStringList{"The folder is not empty.", "It cannot be written to."}));
        m.chooseAnother();
        QCOMPARE(m.stage(), QStringLiteral("choose"));
        // A good folder: the question names the measured size, even when the plan needs nothing.
        n.plan = {};
        QCoro::waitFor(m.chosenNow(QStringLiteral("/mnt/big")));
        QCOMPARE(m.stage(), QStringLiteral("confirm"));
        QCOMPARE(m.moveTitle(), QStringLiteral("Move 3.4 GB to /mnt/big?"));
        // Answering no to the move does not give up the folder: the decision is sent with the
        // change `point`, which uses the folder without moving the data.
        m.decide(false);
        QCOMPARE(decided.count(), 1);
        QCOMPARE(decided.at(0).at(0).toString(), QStringLiteral("/mnt/big"));
        QCOMPARE(decided.at(0).at(1).value<node::FolderChange>(), node::FolderChange::point);
        QCOMPARE(m.stage(), QString());
    }

    void theMoveQuestionNamesWhatThePlanCounted_data() {
        // What the panel measured is optional; what the plan counted is set in every row, and the
        // title names it each time, whether the measure is absent, 0 or merely different, as with
        // 3.4 GB against 3.6 GB.
        QTest::addColumn<std::optional<std::int64_t>>("measured");
        QTest::addColumn<std::int64_t>("counted");
        QTest::addColumn<QString>("title");
        // The panel never measured (or measured nothing): the plan's count is asked about.
        QTest::addRow("not measured") << std::optional<std::int64_t>() << std::int64_t(2'000'000)
                                      << QStringLiteral("Move 2 MB to /mnt/big?");
        QTest::addRow("measured as none")
            << std::optional<std::int64_t>(0) << std::int64_t(40'000) << QStringLiteral("Move 40 KB to /mnt/big?");
        // A measure older than the plan gives way to it.
        QTest::addRow("measured before") << std::optional<std::int64_t>(3'400'000'000) << std::int64_t(3'600'000'000)
                                         << QStringLiteral("Move 3.6 GB to /mnt/big?");
    }
    void theMoveQuestionNamesWhatThePlanCounted() {
        QFETCH(std::optional<std::int64_t>, measured);
        QFETCH(std::int64_t, counted);
        QFETCH(QString, title);
        DialogNode n;
        n.plan.size = counted;
        ChangeFolderModel m;
        m.setNode(&n);
        m.setTexts(&en());
        m.begin(measured);
        QCoro::waitFor(m.chosenNow(QStringLiteral("/mnt/big")));
        QCOMPARE(m.stage(), QStringLiteral("confirm"));
        QCOMPARE(m.moveTitle(), title);
    }

    void aHandEditedConfigurationIsRefusedBeforeTheQuestion() {
        DialogNode n;
        node::LocalNodeState st;
        st.phase = node::LocalNodePhase::synced;
        // The phase the node shows decides how the lock is read: it is synced, so sourceLocked
        // counts as the node's own and drops out of the list.
        n.shown = st;
        n.plan.size = 2'000'000;
        // Two problems go in and one comes out. The edited configuration is enough to stop at
        // "problems", so the question about moving is not reached.
        n.plan.problems = {node::MoveProblem::sourceLocked, node::MoveProblem::configEdited};
        ChangeFolderModel m;
        m.setNode(&n);
        m.setTexts(&en());
        QSignalSpy decided(&m, &ChangeFolderModel::decided);
        m.begin(std::nullopt);
        QCoro::waitFor(m.chosenNow(QStringLiteral("/mnt/big")));
        QCOMPARE(m.stage(), QStringLiteral("problems"));
        QCOMPARE(m.problems(), QStringList{en().deskSetLndProbConfigEdited()});
        m.decide(true);  // no question was asked: nothing to answer
        QCOMPARE(decided.count(), 0);
    }

    // The plan is made while the built-in node may still run on the source: its
    // own lock is no reason to refuse, the move stops it and checks again.
    void theRunningNodesOwnLockDoesNotStopTheMove_data() {
        QTest::addColumn<int>("phase");
        QTest::addColumn<QList<int>>("problems");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QStringList>("listed");
        using P = node::LocalNodePhase;
        using M = node::MoveProblem;
        const QString locked = QStringLiteral("Another program holds it.");
        const QString notEmpty = QStringLiteral("The folder is not empty.");
        // A running node, synced or still syncing, explains its own lock, and the flow goes on to
        // the question with no problem listed.
        QTest::addRow("synced, only its lock")
            << int(P::synced) << QList<int>{int(M::sourceLocked)} << "confirm" << QStringList{};
        QTest::addRow("syncing, only its lock")
            << int(P::syncing) << QList<int>{int(M::sourceLocked)} << "confirm" << QStringList{};
        // Just the lock is dropped; the full folder still stops the flow and is the one problem
        // shown.
        QTest::addRow("running, its lock and a full folder")
            << int(P::synced) << QList<int>{int(M::targetNotEmpty), int(M::sourceLocked)} << "problems"
            << QStringList{notEmpty};
        // A stopped node holds nothing, so the same lock must belong to another program and is
        // listed.
        QTest::addRow("stopped: another program's lock")
            << int(P::stopped) << QList<int>{int(M::sourceLocked)} << "problems" << QStringList{locked};
        // A node in the error phase does not count as running either, so its lock is not excused.
        QTest::addRow("failed: another program's lock")
            << int(P::error) << QList<int>{int(M::sourceLocked)} << "problems" << QStringList{locked};
    }
    void theRunningNodesOwnLockDoesNotStopTheMove() {
        QFETCH(int, phase);
        QFETCH(QList<int>, problems);
        QFETCH(QString, stage);
        QFETCH(QStringList, listed);
        DialogNode n;
        node::LocalNodeState st;
        st.phase = node::LocalNodePhase(phase);
        n.shown = st;
        // Pushed in the order of the row, because the list shown to the user follows the plan's
        // order.
        for (int p : problems) n.plan.problems.push_back(node::MoveProblem(p));
        ChangeFolderModel m;
        m.setNode(&n);
        m.setTexts(&en());
        m.begin(std::nullopt);
        QCoro::waitFor(m.chosenNow(QStringLiteral("/mnt/big")));
        QCOMPARE(m.stage(), stage);
        QCOMPARE(m.problems(), listed);
    }

    void aPlanAfterTheFlowWasClosedIsDropped() {
        DialogNode n;
        n.gated = true;
        ChangeFolderModel m;
        m.setNode(&n);
        m.begin(std::nullopt);
        // The coroutine runs at once up to the gate, so the stage is "planning" when this returns.
        // The task is kept so that it can be finished after the flow was cancelled.
        auto planning = m.chosenNow(QStringLiteral("/mnt/x"));
        QCOMPARE(m.stage(), QStringLiteral("planning"));
        m.cancel();
        // Lets the plan arrive late. It has no problems and would lead to "confirm", so a stage
        // that is still empty shows that the result was thrown away.
        emit n.released();
        QCoro::waitFor(std::move(planning));
        QCOMPARE(m.stage(), QString());
    }

    void theMoveShowsItsProgressAndOneRunsAtATime() {
        DialogNode n;
        n.gated = true;
        n.show(stoppedWith(4'000));
        LocalNodePanelModel p;
        p.setNode(&n);
        QSignalSpy notes(&p, &LocalNodePanelModel::notify);
        // Goes straight to the change, without the question. The task stops at the gate, after the
        // node has reported its progress, and stays open through the checks below.
        auto moving = p.changeFolderTo(QStringLiteral("/mnt/big"), node::FolderChange::move);
        QVERIFY(p.folderChanging());
        // The progress arrives as a queued call, as it does from the copying thread.
        QTRY_COMPARE(p.moveProgress(), (std::optional<std::pair<std::int64_t, std::int64_t>>{{1'000, 4'000}}));
        QVERIFY(p.view().showProgress);
        // A second change and the flow's start do nothing meanwhile.
        QCoro::waitFor(p.changeFolderTo(QStringLiteral("/mnt/other"), node::FolderChange::point));
        p.changeFolder();
        QCOMPARE(p.changeFolderModel()->stage(), QString());
        QCOMPARE(n.calls, QStringList{"move /mnt/big"});
        emit n.released();
        QCoro::waitFor(std::move(moving));
        QVERIFY(!p.folderChanging());
        // One note for the move that ran. The change turned away in between left none.
        QCOMPARE(notes.count(), 1);
        QCOMPARE(notes.at(0).at(1).toString(), QStringLiteral("Chain data moved"));
        QCOMPARE(notes.at(0).at(2).toString(), QStringLiteral("/mnt/big"));
    }

    void aRefusedMoveIsToldAndTheRowIsFreeAgain() {
        DialogNode n;
        // The refusal starts with an internal name. It is set here so that the test can see that
        // this text does not reach the user.
        n.moveRefusal = QStringLiteral("targetNotEmpty: /mnt/x");
        n.show(stoppedWith(4'000));
        LocalNodePanelModel p;
        p.setNode(&n);
        QSignalSpy notes(&p, &LocalNodePanelModel::notify);
        QCoro::waitFor(p.changeFolderTo(QStringLiteral("/mnt/x"), node::FolderChange::point));
        // The mark that a change is running has to be cleared on failure too, or changeFolder()
        // below would do nothing.
        QVERIFY(!p.folderChanging());
        // The arguments of the note are tone, title and detail, in this order.
        QCOMPARE(notes.at(0).at(0).toString(), QStringLiteral("risk"));
        QCOMPARE(notes.at(0).at(1).toString(), QStringLiteral("The folder did not change"));
        // The node's own name for the failure stays in the log.
        QCOMPARE(notes.at(0).at(2).toString(), QStringLiteral("Something went wrong"));
        // The flow can run again and its answer reaches the node.
        p.changeFolder();
        QCOMPARE(p.changeFolderModel()->stage(), QStringLiteral("choose"));
    }

    void theRowsTellThePortsTheFallbackAndTheFolder() {
        DialogNode n;
        // Gives the panel the figures for its folder line: 2'000'000'000 bytes used. No free space
        // is told, so the line has to say that it is unknown.
        n.show(stoppedWith(2'000'000'000));
        LocalNodePanelModel p;
        p.setNode(&n);
        QCOMPARE(p.portsText(), QStringLiteral("API 7413 · P2P 7414"));
        QCOMPARE(p.dataFolder(), QStringLiteral("/data/node/chain_data"));
        QCOMPARE(p.dataFolderLine(), QStringLiteral("2.0 GB used · free space unknown"));
        // The shipped settings name only the built-in node: none stands in for it.
        QTRY_VERIFY(!p.hasFallback());
        // With a public node after it, that node is the one shown without a choice.
        using namespace korvo::app::settings;
        const QString fallback = QStringLiteral("https://pub.example");
        // Makes a changed copy of the settings, which may fail and is therefore checked. It takes
        // effect with setHostSettings() and not before.
        auto listed = hostSettings()->withValues(
            {{"node.servers", SettingsValue{SettingsList{SettingsValue{"http://127.0.0.1:7413"},
                                                         SettingsValue{"https://pub.example"}}}}});
        QVERIFY(listed);
        setHostSettings(*listed);
        // A second panel starts with the new settings in place; the test does not ask the first
        // one to notice the change.
        LocalNodePanelModel again;
        again.setNode(&n);
        // The fallback is not expected to be there right after setNode(), so this retries while
        // the event loop runs.
        QTRY_VERIFY(again.hasFallback());
        QCOMPARE(again.fallbackText(), QStringLiteral("Use %1 until the local node is synced").arg(nodeHost(fallback)));
        // Showing a node as the fallback is not consent: until the user accepts it, this stays
        // false.
        QVERIFY(!again.fallbackAccepted());
    }
};

QTEST_GUILESS_MAIN(NodeDialogsTest)
#include "node_dialogs_test.moc"
