// The built-in node supervisor against the real node program on loopback:
// start, status, scripted sync, stop by SIGINT, kill of a node that ignores
// it, a node left by an earlier run, a hung node restarted by the watch; and
// the launch failures against stand-in probes.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "built_in_node.hpp"
#include "net_test_support.hpp"
#include "node_test_support.hpp"

using namespace korvo::app::node;
using namespace std::chrono_literals;

namespace {

// Append mode keeps the existing text and puts the new text at the end. The file is flushed and
// closed when f goes out of scope, so a node started after this call reads the whole of it.
void append(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(text);
}

// Signal 0 delivers nothing; it tells whether the pid exists and may be signalled. A process that
// has ended but has not been reaped by its parent still passes both checks, so after a kill the
// answer can stay true for a moment.
bool pidAlive(qint64 pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

/// A node on a temporary folder with ports of its own, polled quickly, its log kept.
struct Rig {
    // Declared first and so destroyed last: the node is gone before its folder is removed.
    QTemporaryDir dir;
    // Picked once per rig. The api and p2p initialisers below read this pair, so it has to stay
    // declared before them.
    std::pair<int, int> ports{freePortPair()};
    int api{ports.first}, p2p{ports.second};
    std::unique_ptr<BuiltInNode> node;
    // The states signalled so far, in order. They are not cleared when make() replaces the node.
    std::vector<BuiltInNodeState> states;
    QStringList logged;

    explicit Rig(QString program = QString::fromUtf8(KORVO_MURA_PROGRAM)) { make(std::move(program)); }
    // Builds the supervisor and sets its hooks before anything is started. It may be called again
    // to change the program; the folder and the ports stay the same.
    void make(QString program) {
        node = std::make_unique<BuiltInNode>(program, Chain::daridoz, dir.path() + QStringLiteral("/node"));
        // The hook reads api and p2p when it is called, so the node gets the same two numbers the
        // tests compare against.
        node->ports = [this]() -> std::expected<NodePorts, korvo::app::settings::SettingsStateError> {
            return NodePorts{api, p2p};
        };
        node->pollBase = 100ms;
        node->pollMax = 400ms;
        // 1 << 40 bytes is 1 TiB, so the real free space of the machine running the tests cannot
        // fail a start.
        node->freeBytes = [](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return std::int64_t{1} << 40; };
        node->log = [this](const QString& l) { logged << l; };
        // The node is also the context object, so the connection ends with it when make() puts
        // another in its place.
        QObject::connect(node.get(), &BuiltInNode::stateChanged, node.get(),
                         [this](const BuiltInNodeState& s) { states.push_back(s); });
    }
    // A failed check returns from the test early, with the node perhaps still running. Stopping it
    // here keeps the process from outliving its test and the temporary folder.
    ~Rig() {
        if (node && node->attached()) QCoro::waitFor(node->stop());
    }
    /// Writes the configuration and adds the stand-in's test settings: the file is then the user's own.
    void testChain(const QByteArray& lines) {
        // The folder must be prepared first, since that writes the configuration the section is
        // appended to. Call this before start(), so that the node reads the added lines when it
        // comes up.
        QVERIFY(QCoro::waitFor(node->prepareFolder()).has_value());
        append(node->files().tomlPath(), "\n[server.test_chain]\n" + lines);
    }
    // Searches the whole history, so a state the node has since left still counts. Without a
    // phase, a state of the right kind matches whatever its phase is.
    bool saw(NodeStatusKind k, const std::optional<QString>& phase = std::nullopt) const {
        return std::ranges::any_of(states, [&](const auto& s) { return s.kind == k && (!phase || s.phase == phase); });
    }
};

/// A process that never runs; ends when told to.
class FakeProcess : public NodeProcess {
  public:
    // A fixed number the expected log lines can name. Nothing is signalled through it here, since
    // terminate() and kill() are overridden to end the fake directly.
    qint64 pid() const override { return 999999; }
    // The fake obeys at once, so stopping it does not use up the stop grace.
    void terminate() override { end(0); }
    void kill() override { end(-1); }
    // Does not wait for the given time: it answers at once whether end() has already run.
    QCoro::Task<bool> waitExit(std::chrono::milliseconds) override { co_return code_.has_value(); }
    std::optional<int> exitCode() const override { return code_; }
    QStringList recentOutput() const override { return output; }
    void end(int code) {
        // The first end counts. A later terminate() or kill() neither changes the code nor calls
        // onExit a second time.
        if (code_) return;
        // Set before onExit runs, so a handler that asks for exitCode() already finds it.
        code_ = code;
        if (onExit) onExit(code);
    }
    // What recentOutput() returns; a test fills it before calling end().
    QStringList output;

  private:
    std::optional<int> code_;
};

}  // namespace

// Qt Test runs each private slot as a test, and one with a _data twin once per row. QCoro::waitFor
// runs an event loop until its task ends, so the timers, sockets and signals of the node keep
// working while a test waits. Tests against the real program use real time, while those on a
// FakeProcess mostly replace the probes, and some the clock too.
class BuiltInNodeTest : public QObject {
    Q_OBJECT

  private slots:
    // A text counts when it is a plain number from 100 up to the given 5000; otherwise the given
    // value stands. So 250 gives 250, while 99 and 5001 both give 5000.
    void thePollIsShortenedByTheEnvironmentNeverLengthened_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("ms");
        QTest::newRow("absent") << QByteArray() << 5000;
        QTest::newRow("shorter") << QByteArray("250") << 250;
        // The lower bound itself is accepted; the next row is one below it and is not.
        QTest::newRow("the shortest") << QByteArray("100") << 100;
        QTest::newRow("below the shortest") << QByteArray("99") << 5000;
        QTest::newRow("zero") << QByteArray("0") << 5000;
        QTest::newRow("the shipped one") << QByteArray("5000") << 5000;
        QTest::newRow("longer") << QByteArray("5001") << 5000;
        // The sign alone rules this out, since 250 without it is accepted above.
        QTest::newRow("signed") << QByteArray("+250") << 5000;
        QTest::newRow("negative") << QByteArray("-250") << 5000;
        QTest::newRow("with a unit") << QByteArray("250ms") << 5000;
        // A number too large for 64 bits falls back like other unusable text; it is neither
        // wrapped nor cut to a limit.
        QTest::newRow("past 64 bits") << QByteArray("99999999999999999999999") << 5000;
    }
    void thePollIsShortenedByTheEnvironmentNeverLengthened() {
        QFETCH(QByteArray, text);
        QFETCH(int, ms);
        QCOMPARE(int(BuiltInNode::pollBaseFrom(text, 5000ms).count()), ms);
    }

    // Follows one node through its whole life: the scripted phases, the files in its folder, and
    // an ordered stop that removes the pid file.
    void startsReadsStatusFollowsScriptedSyncAndStops() {
        Rig r;
        r.testChain("sync_script = [\"header_sync:2\", \"body_sync:2\", \"no_sync\"]\npeer_connections = 8\n");
        const auto started = QCoro::waitFor(r.node->start());
        QVERIFY(started.has_value());
        // True because testChain() appended to the configuration after prepareFolder() had written
        // it.
        QVERIFY(r.node->handEdited());
        // Preparing the folder in testChain() signals no state, so the first one recorded comes
        // from start().
        QCOMPARE(r.states.front().kind, NodeStatusKind::starting);
        // Waiting for running first means the script has played out, so both syncing phases can
        // then be looked up in the history.
        QVERIFY(waitUntil([&] { return r.node->state().kind == NodeStatusKind::running; }));
        QVERIFY(r.saw(NodeStatusKind::syncing, QStringLiteral("header_sync")));
        QVERIFY(r.saw(NodeStatusKind::syncing, QStringLiteral("body_sync")));
        const auto& s = r.node->state();
        QCOMPARE(s.connections, std::optional<std::int64_t>(8));
        QCOMPARE(s.readyForTxs, std::optional<bool>(true));
        QCOMPARE(s.version, std::optional<QString>(QStringLiteral("0.9.0-standin")));
        QVERIFY(s.status && s.status->syncStatus == QLatin1String("no_sync"));
        // The folder as the node runs in it.
        const QString folder = r.node->folder();
        QCOMPARE(folder, r.dir.path() + QStringLiteral("/node/user"));
        // Copied now because the pid is needed after the stop, when the node is no longer
        // attached.
        const qint64 pid = *r.node->pid();
        // The file holds the decimal pid and a newline, the same form orphanThatWillNotDie writes
        // by hand.
        QCOMPARE(readAll(folder + QStringLiteral("/node.pid")), QString::number(pid) + QLatin1Char('\n'));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/chain_data/mura.lock")));
        // Qt reports the rights of the current user next to those of the owner, so a file of mode
        // 0600 that belongs to us shows both pairs. Any bit for group or others would fail the
        // comparison.
        QCOMPARE(QFileInfo(folder + QStringLiteral("/.api_secret")).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
        // The link in /proc holds the resolved path, so the expected folder is resolved too in
        // case the temporary path goes through a symbolic link.
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid)), QFileInfo(folder).canonicalFilePath());

        QCoro::waitFor(r.node->stop());
        QCOMPARE(r.node->state().kind, NodeStatusKind::stopped);
        QVERIFY(!r.node->attached());
        // With the pid file gone, the next start has no earlier process to look for.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/node.pid")));
        QVERIFY(waitUntil([&] { return !pidAlive(pid); }, 5s));
        // No failed state on the way: a stop ordered here is not an exit.
        QVERIFY(!r.saw(NodeStatusKind::failed));
    }

    // The kill comes from the test and not through stop(), so the supervisor must see it as an
    // exit nobody ordered.
    void nodeThatDiesIsReportedAndStartsAgain() {
        Rig r;
        QVERIFY(QCoro::waitFor(r.node->start()).has_value());
        QVERIFY(waitUntil([&] { return r.node->state().kind == NodeStatusKind::running; }));
        ::kill(static_cast<pid_t>(*r.node->pid()), SIGKILL);
        QVERIFY(waitUntil([&] { return r.node->state().kind == NodeStatusKind::failed; }));
        QCOMPARE(r.node->state().failure, std::optional<NodeFailure>(NodeFailure::exited));
        // Just the beginning is compared: the code reported for a killed process and a last output
        // line may follow.
        QVERIFY(r.node->state().reason->startsWith(QStringLiteral("The built-in node exited with code ")));
        // An unexpected exit does not clear the wish to have the node running.
        QVERIFY(r.node->wanted());
        QCoro::waitFor(r.node->restart());
        QVERIFY(waitUntil([&] { return r.node->state().kind == NodeStatusKind::running; }));
    }

    // Silence is measured on the injected clock, so 181 seconds pass in one step while the polls
    // go on in real time. The first hang must bring a new process, the second one must not.
    void hungNodeIsRestartedOnceThenShownStalled() {
        Rig r;
        auto now = std::chrono::steady_clock::now();
        // Captured by reference, so each later change of now is what the supervisor reads next.
        r.node->clock = [&] { return now; };
        r.node->stopGrace = 500ms;  // a stopped process cannot take SIGINT; it is killed
        // A stopped process takes connections and never answers; the calls to
        // it end at once here rather than after their time limits.
        // A call already on its way when the node hangs would still bring an
        // answer, and its poll would note it at the moved clock: the node
        // hangs only once no call is on its way.
        bool hung = false;
        int onTheirWay = 0;
        r.node->api = [&hung, &onTheirWay](int port, QString method, bool owner,
                                           std::optional<QString> secret) -> QCoro::Task<std::optional<NodeJson>> {
            if (hung) co_return std::nullopt;
            // Raised before the call is awaited and lowered after its answer, so zero means no
            // answer is still due. Everything runs on one event loop, so a plain int is enough.
            ++onTheirWay;
            auto answer = co_await realNodeApi(port, method, owner, secret);
            --onTheirWay;
            co_return answer;
        };
        QVERIFY(QCoro::waitFor(r.node->start()).has_value());
        QVERIFY(waitUntil([&] { return r.node->state().kind == NodeStatusKind::running; }));
        const qint64 first = *r.node->pid();
        // Set before the count is awaited: no new call can start, so the count can only fall to
        // zero.
        hung = true;
        QVERIFY(waitUntil([&] { return onTheirWay == 0; }));
        ::kill(static_cast<pid_t>(first), SIGSTOP);
        now += 181s;
        // The new pid is the sign of the restart. pid() is tested before it is read because it is
        // empty while no process is attached.
        QVERIFY(waitUntil([&] { return r.saw(NodeStatusKind::starting) && r.node->pid() && *r.node->pid() != first; }));
        // Answers must come through again, or the new process could not reach running.
        hung = false;
        QVERIFY(waitUntil([&] {
            return r.node->pid() && *r.node->pid() != first && r.node->state().kind == NodeStatusKind::running;
        }));
        // SIGKILL also ends a process held by SIGSTOP, so the first one must disappear.
        QVERIFY(waitUntil([&] { return !pidAlive(first); }, 10s));
        // A second hang without a start in between keeps the process and shows stalled.
        const qint64 second = *r.node->pid();
        // Same order as in the first hang: close the hook, drain the calls, stop the process, then
        // move the clock.
        hung = true;
        QVERIFY(waitUntil([&] { return onTheirWay == 0; }));
        ::kill(static_cast<pid_t>(second), SIGSTOP);
        now += 181s;
        QVERIFY(waitUntil([&] { return r.node->state().kind == NodeStatusKind::stalled; }));
        // The same pid shows that no second restart took place.
        QCOMPARE(*r.node->pid(), second);
        ::kill(static_cast<pid_t>(second), SIGCONT);
        // The process is continued and its answers let through before the rig goes, so its
        // destructor stops a node that can act on SIGINT again.
        hung = false;
    }

    // The first supervisor stays alive but is not told to stop, so its process plays the part of
    // the orphan: running, holding both ports and named in the pid file.
    void nodeLeftByEarlierRunIsReclaimed() {
        Rig earlier;
        QVERIFY(QCoro::waitFor(earlier.node->start()).has_value());
        const qint64 orphan = *earlier.node->pid();
        // A new run of the application: a new supervisor on the same folder.
        auto next = std::make_unique<BuiltInNode>(QString::fromUtf8(KORVO_MURA_PROGRAM), Chain::daridoz,
                                                  earlier.dir.path() + QStringLiteral("/node"));
        // The same ports on purpose: the start can succeed only if the orphan has given them up by
        // then. The copied hook points into the earlier rig, which is declared first and so
        // outlives next.
        next->ports = earlier.node->ports;
        next->freeBytes = earlier.node->freeBytes;
        QStringList logged;
        next->log = [&](const QString& l) { logged << l; };
        QVERIFY(QCoro::waitFor(next->start()).has_value());
        // The orphan is a child of this test process and may still be listed until it is reaped,
        // hence the second look with a limit.
        QVERIFY(!pidAlive(orphan) || waitUntil([&] { return !pidAlive(orphan); }, 5s));
        QVERIFY(
            logged.contains(QStringLiteral("stopping a built-in node left by an earlier run (pid %1)").arg(orphan)));
        // attached() is checked first, so that pid() holds a value when it is read.
        QVERIFY(next->attached() && *next->pid() != orphan);
        // This supervisor belongs to no rig, so no destructor would stop its process through
        // stop().
        QCoro::waitFor(next->stop());
    }

    void stubbornNodeIsKilledAfterGrace() {
        Rig r;
        r.testChain("ignore_sigint = true\n");
        QVERIFY(QCoro::waitFor(r.node->start()).has_value());
        QVERIFY(waitUntil([&] { return r.node->state().kind == NodeStatusKind::running; }));
        const qint64 pid = *r.node->pid();
        // Pins the default grace. The test waits it out for real, so it takes at least 15 seconds.
        QCOMPARE(r.node->stopGrace, 15000ms);
        QElapsedTimer t;
        t.start();
        QCoro::waitFor(r.node->stop());
        // The lower bound proves that the kill did not come before the grace was over.
        QVERIFY(t.elapsed() >= 15000);
        // Having to kill the node still counts as an ordered stop, not as a failure.
        QCOMPARE(r.node->state().kind, NodeStatusKind::stopped);
        QVERIFY(waitUntil([&] { return !pidAlive(pid); }, 5s));
    }

    // The end of the node process is not enough for a stop to succeed: its ports must be free as
    // well. Here the node exits but leaves another process that holds the api port.
    void stopThatLeavesItsPortsTakenFails() {
        Rig r;
        r.testChain("leave_behind_on_stop = true\n");
        QVERIFY(QCoro::waitFor(r.node->start()).has_value());
        QVERIFY(waitUntil([&] { return r.node->state().kind == NodeStatusKind::running; }));
        const qint64 pid = *r.node->pid();
        // What the stand-in leaves behind is ended however the test ends.
        struct LeftBehind {
            QString log;
            // Declared after the rig and so destroyed before it, while the log that names the
            // process is still in the temporary folder.
            ~LeftBehind() {
                if (const auto p = pid()) ::kill(static_cast<pid_t>(*p), SIGKILL);
            }
            // Reads the log anew on each call; there is no value until the node has written the
            // line.
            std::optional<qint64> pid() const {
                static const QRegularExpression re(QStringLiteral("left process (\\d+) behind"));
                const auto m = re.match(readAll(log));
                return m.hasMatch() ? std::optional<qint64>(m.captured(1).toLongLong()) : std::nullopt;
            }
        } left{r.node->folder() + QStringLiteral("/mura-server.log")};
        r.node->killGrace = 1s;  // how long the ports may take to come free
        const auto stopped = QCoro::waitFor(r.node->stop());
        QVERIFY(!stopped);
        QCOMPARE(stopped.error().failure, NodeFailure::orphanStuck);
        QCOMPARE(stopped.error().port, std::optional<int>(r.api));
        const QString why =
            QStringLiteral("The built-in node (pid %1) exited, but port %2 is still in use").arg(pid).arg(r.api);
        // One text serves both the returned error and the reason of the state checked below.
        QCOMPARE(stopped.error().message, why);
        QCOMPARE(r.node->state().kind, NodeStatusKind::failed);
        QCOMPARE(r.node->state().failure, std::optional(NodeFailure::orphanStuck));
        QCOMPARE(r.node->state().reason, std::optional(why));
        // The node itself has ended; what holds the port is the process it left behind.
        QVERIFY(!pidAlive(pid));
        const auto leftover = left.pid();
        QVERIFY(leftover && pidAlive(*leftover));
        // A start over the leftover cannot take its ports.
        const auto blocked = QCoro::waitFor(r.node->start());
        QVERIFY(!blocked);
        // Now portInUse and not orphanStuck: to a new start the leftover is just another holder of
        // the port.
        QCOMPARE(blocked.error().failure, NodeFailure::portInUse);
        // With the leftover gone and the switch off the node starts and stops as usual.
        ::kill(static_cast<pid_t>(*leftover), SIGTERM);
        QVERIFY(waitUntil([&] { return !pidAlive(*leftover); }, 5s));
        // The value is changed in place. A second testChain() would append the same table again,
        // which TOML does not allow.
        QString toml = readAll(r.node->files().tomlPath());
        toml.replace(QStringLiteral("leave_behind_on_stop = true"), QStringLiteral("leave_behind_on_stop = false"));
        QFile f(r.node->files().tomlPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(toml.toUtf8());
        // Closed before the start, so the node reads the complete file.
        f.close();
        QVERIFY(QCoro::waitFor(r.node->start()).has_value());
        QVERIFY(waitUntil([&] { return r.node->state().kind == NodeStatusKind::running; }));
        QVERIFY(QCoro::waitFor(r.node->stop()).has_value());
        QCOMPARE(r.node->state().kind, NodeStatusKind::stopped);
    }

    // Each look at a port during the stop moves the injected clock by 500 ms against a grace of 5
    // s. In the second case the 3 + 2 answers of "taken" cost 2.5 s, so the stop still succeeds;
    // with -1 the port stays taken until the grace runs out.
    void stopWaitsForThePortsToComeFree() {
        struct Case {
            const char* name;
            int apiTakenFor, p2pTakenFor;  // asks that still find the port taken; -1: always
            std::optional<int> held;       // 1: api, 2: p2p
        };
        const Case cases[] = {
            {"free at once", 0, 0, std::nullopt},
            {"freed within the grace", 3, 2, std::nullopt},
            {"api never freed", -1, 0, 1},
            {"p2p never freed", 0, -1, 2},
        };
        for (const Case& c : cases) {
            // The program just has to exist: startProcess is replaced below, so it is not run.
            Rig r(QStringLiteral("/bin/true"));
            auto now = std::chrono::steady_clock::now();
            r.node->clock = [&] { return now; };
            // The real pause between two looks; keeping it at 1 ms makes the case quick, while the
            // grace is counted on the injected clock.
            r.node->waitStep = 1ms;
            r.node->killGrace = 5s;
            bool stopping = false;
            std::map<int, int> asked;
            r.node->portInUse = [&](int port) -> QCoro::Task<bool> {
                // During the start both ports look free and no time passes, otherwise the launch
                // would be refused and there would be nothing to stop.
                if (!stopping) co_return false;
                now += 500ms;  // every look costs half a second of the injected clock
                const int takenFor = port == r.api ? c.apiTakenFor : c.p2pTakenFor;
                // Holds the number of earlier asks for this port. With takenFor 3 the asks
                // numbered 0, 1 and 2 find it taken and the fourth finds it free.
                const int before = asked[port]++;
                co_return takenFor < 0 || before < takenFor;
            };
            auto fake = std::make_shared<FakeProcess>();
            r.node->startProcess = [fake](const QString&, const QStringList&,
                                          const QString&) -> std::expected<std::shared_ptr<NodeProcess>, QString> {
                return fake;
            };
            QVERIFY2(QCoro::waitFor(r.node->start()).has_value(), c.name);
            // Switched after the start, so the counts and the clock cover the stop alone.
            stopping = true;
            const auto stopped = QCoro::waitFor(r.node->stop());
            QCOMPARE(stopped.has_value(), !c.held.has_value());
            if (!c.held) {
                QCOMPARE(r.node->state().kind, NodeStatusKind::stopped);
                continue;
            }
            const int port = *c.held == 1 ? r.api : r.p2p;
            QCOMPARE(stopped.error().failure, NodeFailure::orphanStuck);
            QCOMPARE(stopped.error().port, std::optional<int>(port));
            QCOMPARE(r.node->state().kind, NodeStatusKind::failed);
            // The log has the same message as the error, but begins in lower case; 999999 is the
            // pid of FakeProcess.
            QVERIFY2(
                r.logged.contains(
                    QStringLiteral("the built-in node (pid 999999) exited, but port %1 is still in use").arg(port)),
                c.name);
        }
    }

    // Each case spoils one condition of a launch and expects its failure in both the result and
    // the state. Cases without a failure must end attached to the fake process.
    void launchFailures() {
        // The least free space that still allows a start: exactly this much passes, 1024 bytes
        // less is diskLow.
        const std::int64_t min = 5368709120;
        struct Case {
            const char* name;
            bool program;
            int busyPort;  // 0: none, 1: api, 2: p2p
            // No value stands for a size that could not be read. The launch then goes on, and a
            // log line says the check is off.
            std::optional<std::int64_t> free;
            bool rootIsFile;
            std::optional<NodeFailure> failure;
            // Left empty for a failure whose wording is not compared, as for the folder that
            // cannot be made.
            QString reason;  // "%api", "%p2p" replaced
        };
        const Case cases[] = {
            {"missing program", false, 0, min, false, NodeFailure::binaryMissing,
             "The built-in node is missing: %prog"},
            {"api port taken", true, 1, min, false, NodeFailure::portInUse, "Port %api in use"},
            {"p2p port taken", true, 2, min, false, NodeFailure::portInUse, "Port %p2p in use"},
            {"disk low", true, 0, min - 1024, false, NodeFailure::diskLow,
             "Not enough free disk space: 5.0 GB free, 5.0 GB needed"},
            {"disk exactly enough", true, 0, min, false, std::nullopt, {}},
            {"disk unknown", true, 0, std::nullopt, false, std::nullopt, {}},
            {"folder cannot be made", true, 0, min, true, NodeFailure::prepareFailed, {}},
        };
        for (const Case& c : cases) {
            Rig r(c.program ? QStringLiteral("/bin/true") : QStringLiteral("/nonexistent/bin/mura"));
            if (c.rootIsFile) {
                // Opening for writing creates a plain file where the node's root folder should be,
                // so no folder can be made below it.
                QFile f(r.dir.path() + QStringLiteral("/node"));
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
            // -1 matches no port the supervisor asks about.
            const int busy = c.busyPort == 1 ? r.api : c.busyPort == 2 ? r.p2p : -1;
            r.node->portInUse = [busy](int port) -> QCoro::Task<bool> { co_return port == busy; };
            const auto free = c.free;
            r.node->freeBytes = [free](QString) -> QCoro::Task<std::optional<std::int64_t>> { co_return free; };
            auto fake = std::make_shared<FakeProcess>();
            r.node->startProcess = [fake](const QString&, const QStringList&,
                                          const QString&) -> std::expected<std::shared_ptr<NodeProcess>, QString> {
                return fake;
            };
            const auto result = QCoro::waitFor(r.node->start());
            QCOMPARE(result.has_value(), !c.failure.has_value());
            QCOMPARE(r.node->state().failure, c.failure);
            if (c.failure) {
                QCOMPARE(r.node->state().kind, NodeStatusKind::failed);
                QCOMPARE(result.error().failure, *c.failure);
                if (!c.reason.isEmpty()) {
                    QString reason = c.reason;
                    // The ports and the program path are known only once the rig exists, so the
                    // table carries placeholders.
                    reason.replace(QStringLiteral("%api"), QString::number(r.api))
                        .replace(QStringLiteral("%p2p"), QString::number(r.p2p))
                        .replace(QStringLiteral("%prog"), r.node->program());
                    QCOMPARE(*r.node->state().reason, reason);
                }
                if (c.busyPort) QCOMPARE(result.error().port, std::optional<int>(busy));
            } else {
                QVERIFY(r.node->attached());
                // Compared in both directions: the line must be there when the size is unknown and
                // must be absent when it is known.
                QCOMPARE(r.logged.contains(QStringLiteral("free disk space of %1 is unknown; the low-disk check is off")
                                               .arg(r.node->folder())),
                         !c.free.has_value());
                QCoro::waitFor(r.node->stop());
            }
        }
    }

    // The last output line follows the code after a colon. Without output the colon goes too, so
    // the text ends at the code.
    void exitReasonCarriesCodeAndLastLine() {
        for (const bool printed : {true, false}) {
            Rig r(QStringLiteral("/bin/true"));
            r.node->portInUse = [](int) -> QCoro::Task<bool> { co_return false; };
            auto fake = std::make_shared<FakeProcess>();
            if (printed) fake->output = {QStringLiteral("x")};
            r.node->startProcess = [fake](const QString&, const QStringList&,
                                          const QString&) -> std::expected<std::shared_ptr<NodeProcess>, QString> {
                return fake;
            };
            QVERIFY(QCoro::waitFor(r.node->start()).has_value());
            // Calls onExit directly, so the new state can be read on the next line without
            // waiting.
            fake->end(1);
            QCOMPARE(*r.node->state().reason, printed ? QStringLiteral("The built-in node exited with code 1: x")
                                                      : QStringLiteral("The built-in node exited with code 1"));
            QVERIFY(r.node->wanted() && !r.node->attached());
        }
    }

    // The stop arrives while the launch is suspended in its port check. The launch must notice
    // that it is no longer wanted and drop the answer of the check.
    void stopDuringLaunchEndsWithoutFailure() {
        Rig r(QStringLiteral("/bin/true"));
        bool probed = false;
        r.node->portInUse = [&](int) -> QCoro::Task<bool> {
            probed = true;
            co_await QCoro::sleepFor(200ms);
            co_return true;  // would fail the launch, were it still wanted
        };
        // The task is kept and not awaited, so the launch is under way while the test goes on to
        // order the stop.
        auto starting = r.node->start();
        // Makes sure the launch has reached the port check before the stop is ordered.
        QVERIFY(waitUntil([&] { return probed; }));
        QCoro::waitFor(r.node->stop());
        // The start returns a value although the check said the port was taken: being called off
        // is not a launch failure.
        QVERIFY(QCoro::waitFor(starting).has_value());
        QCOMPARE(r.node->state().kind, NodeStatusKind::stopped);
        QVERIFY(!r.saw(NodeStatusKind::failed));
    }

    // A stale pid file may name a process that has nothing to do with the node. None of these
    // cases may lead to a signal, and the start must go ahead all the same.
    void pidFilesThatNameNoNodeOfOurs() {
        struct Case {
            const char* text;
            std::optional<QString> exe;
            QStringList cmd;
        };
        // A command line that does pass as the node's. The cases with a bad pid text use it so
        // that the text alone rules them out.
        const QStringList ours{QStringLiteral("mura"), QStringLiteral("server"), QStringLiteral("--config_file"),
                               QStringLiteral("%toml"), QStringLiteral("run")};
        const Case cases[] = {
            {"0", QStringLiteral("/x/bin/mura"), ours},
            {"-5", QStringLiteral("/x/bin/mura"), ours},
            {"abc", QStringLiteral("/x/bin/mura"), ours},
            {"4242", QStringLiteral("/usr/bin/other"), ours},
            {"4242",
             QStringLiteral("/x/bin/mura"),
             {QStringLiteral("mura"), QStringLiteral("server"), QStringLiteral("run")}},
            {"4242",
             QStringLiteral("/x/bin/mura"),
             {QStringLiteral("mura"), QStringLiteral("--config_file"), QStringLiteral("%toml")}},
        };
        for (const Case& c : cases) {
            Rig r(QStringLiteral("/bin/true"));
            r.node->portInUse = [](int) -> QCoro::Task<bool> { co_return false; };
            r.node->startProcess = [](const QString&, const QStringList&,
                                      const QString&) -> std::expected<std::shared_ptr<NodeProcess>, QString> {
                return std::make_shared<FakeProcess>();
            };
            std::vector<std::pair<qint64, int>> signalled;
            // Every pid counts as alive, so a case cannot pass merely because its process is
            // missing.
            r.node->inspector.isAlive = [](qint64) { return true; };
            r.node->inspector.executable = [&](qint64) { return c.exe; };
            QStringList cmd = c.cmd;
            // The configuration path differs for each temporary folder, so it is filled in once
            // the rig exists.
            cmd.replaceInStrings(QStringLiteral("%toml"), r.node->files().tomlPath());
            r.node->inspector.commandLine = [cmd](qint64) { return std::optional<QStringList>(cmd); };
            r.node->inspector.signal = [&](qint64 p, int s) { signalled.emplace_back(p, s); };
            // Nothing has prepared the folder yet, and the pid file has to be there before the
            // start looks for it.
            QDir().mkpath(r.node->folder());
            QFile f(r.node->files().pidPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(c.text);
            f.close();
            QVERIFY(QCoro::waitFor(r.node->start()).has_value());
            QVERIFY2(signalled.empty(), c.text);
            QCoro::waitFor(r.node->stop());
        }
    }

    // The opposite of the cases above: pid, executable and command line all match, so the process
    // is taken for the node's own. It survives both signals, and the start must give up.
    void orphanThatWillNotDie() {
        Rig r(QStringLiteral("/x/bin/mura"));
        QDir().mkpath(r.dir.path() + QStringLiteral("/x/bin"));
        // The program is to lie inside the temporary folder, whose path is known only after the
        // rig is built, so the node is made a second time.
        r.make(r.dir.path() + QStringLiteral("/x/bin/mura"));
        QFile prog(r.node->program());
        QVERIFY(prog.open(QIODevice::WriteOnly));
        // An empty file is enough: the start fails at the orphan before the program would be
        // launched.
        prog.close();
        auto now = std::chrono::steady_clock::now();
        r.node->clock = [&] { return now; };
        r.node->waitStep = 1ms;
        // The answer stays true, so each wait ends by its time limit, which the injected clock
        // reaches after a few looks.
        r.node->inspector.isAlive = [&](qint64) {
            now += 1s;  // every look costs a second of the injected clock
            return true;
        };
        r.node->inspector.executable = [&](qint64) { return std::optional<QString>(r.node->program()); };
        const QString toml = r.node->files().tomlPath();
        r.node->inspector.commandLine = [toml](qint64) {
            return std::optional<QStringList>({QStringLiteral("mura"), QStringLiteral("server"),
                                               QStringLiteral("--config_file"), toml, QStringLiteral("run")});
        };
        std::vector<int> sent;
        r.node->inspector.signal = [&](qint64, int s) { sent.push_back(s); };
        QDir().mkpath(r.node->folder());
        QFile f(r.node->files().pidPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("4242\n");
        f.close();
        const auto result = QCoro::waitFor(r.node->start());
        QVERIFY(!result);
        QCOMPARE(result.error().failure, NodeFailure::orphanStuck);
        QCOMPARE(result.error().message,
                 QStringLiteral("A built-in node left by an earlier run (pid 4242) will not stop"));
        // One SIGINT and then one SIGKILL, in that order; the signals are recorded here and not
        // sent to any process.
        QCOMPARE(sent, (std::vector<int>{SIGINT, SIGKILL}));
    }

    // The port check against each way a port can be held, on loopback. A
    // listener that never accepts and whose queue is full lets a connection
    // neither in nor refuse it: the port is still taken.
    void portInUseTellsEveryHolder_data() {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("taken");
        QTest::newRow("nothing") << QStringLiteral("nothing") << false;
        QTest::newRow("a listener that accepts") << QStringLiteral("accepting") << true;
        QTest::newRow("a full listener that never accepts") << QStringLiteral("full backlog") << true;
        // A connection to such a port is refused as if it were free, yet nobody else can bind it,
        // so trying to connect would not be enough to tell.
        QTest::newRow("bound without listening") << QStringLiteral("bound") << true;
        // No branch below handles this holder, so the port stays 0 and is expected to be reported
        // as taken.
        QTest::newRow("port 0") << QStringLiteral("port 0") << true;
    }
    void portInUseTellsEveryHolder() {
        QFETCH(QString, holder);
        QFETCH(bool, taken);
        std::vector<int> fds;
        // Closes the sockets however the test ends, including the early return of a failed check.
        auto closeAll = qScopeGuard([&] {
            for (int fd : fds) ::close(fd);
        });
        // Port 0 in this address lets the system choose a free port at bind.
        auto loopback = [](int port) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return a;
        };
        // Creates the socket and puts it on the list to be closed; binding or connecting it is
        // left to the caller.
        auto boundSocket = [&](int flags) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
            fds.push_back(fd);
            return fd;
        };
        // Declared outside the branches so that it is still listening when the port is checked at
        // the end.
        QTcpServer accepting;
        int port = 0;
        if (holder == QLatin1String("nothing")) {
            port = freePortPair().first;
        } else if (holder == QLatin1String("accepting")) {
            QVERIFY(accepting.listen(QHostAddress::LocalHost, 0));
            port = accepting.serverPort();
        } else if (holder == QLatin1String("full backlog") || holder == QLatin1String("bound")) {
            const int server = boundSocket(0);
            auto any = loopback(0);
            QCOMPARE(::bind(server, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
            socklen_t len = sizeof any;
            // Reads back the port the system chose, since the bind asked for port 0.
            QCOMPARE(::getsockname(server, reinterpret_cast<sockaddr*>(&any), &len), 0);
            port = ntohs(any.sin_port);
            if (holder == QLatin1String("full backlog")) {
                QCOMPARE(::listen(server, 0), 0);
                // One connection fills a queue of none; the next waits at it.
                const auto to = loopback(port);
                const int first = boundSocket(0);
                // Succeeds though nobody accepts: the system completes the connection and leaves
                // it in the queue.
                QCOMPARE(::connect(first, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
                // Non-blocking, as a connect that waits at a full queue would hold up the test.
                const int second = boundSocket(SOCK_NONBLOCK);
                QCOMPARE(::connect(second, reinterpret_cast<const sockaddr*>(&to), sizeof to), -1);
                // Still in progress means neither let in nor refused, the state this row is about.
                QCOMPARE(errno, EINPROGRESS);
            }
        }
        QCOMPARE(QCoro::waitFor(realPortInUse(port)), taken);
    }

    // The wallet's node questions: while the node starts they wait until it
    // says it listens (no sooner: a connection then finds it), and while
    // another program holds its port (its start failed on it, or it is not
    // started) they go to an address that reaches nobody, as long as the
    // built-in node is the chosen one.
    void theWalletAsksTheBuiltInNodeOnceItListensAndNeverAnotherProgramOnItsPort() {
        {
            // The inner scope ends this rig, and with it the running node, before the second half
            // begins.
            Rig r;
            r.node->pollBase = 30000ms;  // the wait ends by the node's own line, not by a poll
            // Not awaited, so the address is asked for while the node is still starting.
            auto starting = r.node->start();
            const QString url = r.node->url();
            const QString asked = QCoro::waitFor(builtInNodeAddress(*r.node, url, true, 20s));
            QCOMPARE(asked, url);
            QVERIFY(r.node->answering());
            // A plain connection shows that the address was not handed out before something
            // listened there.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(r.api));
            QVERIFY2(probe.waitForConnected(3000), qPrintable(probe.errorString()));
            QVERIFY(QCoro::waitFor(std::move(starting)).has_value());
        }
        Rig r;
        QTcpServer holder;
        // Takes the api port before the start, so the launch must fail on it.
        QVERIFY(holder.listen(QHostAddress::LocalHost, static_cast<quint16>(r.api)));
        const auto started = QCoro::waitFor(r.node->start());
        QVERIFY(!started);
        QCOMPARE(started.error().failure, NodeFailure::portInUse);
        QVERIFY(r.node->portHeldByAnother());
        const QString url = r.node->url();
        // The third argument says that the built-in node is the chosen one; with false the address
        // comes back unchanged, as checked below.
        QCOMPARE(QCoro::waitFor(builtInNodeAddress(*r.node, url, true, 20s)), unreachableNodeAddress());
        // Another node chosen at the same address, or another address: asked as it is.
        QCOMPARE(QCoro::waitFor(builtInNodeAddress(*r.node, url, false, 20s)), url);
        const QString other = QStringLiteral("http://127.0.0.1:%1").arg(r.p2p);
        QCOMPARE(QCoro::waitFor(builtInNodeAddress(*r.node, other, true, 20s)), other);
        // The failure forgotten once it no longer concerns the chosen node.
        r.node->forgetFailure();
        QCOMPARE(r.node->state().kind, NodeStatusKind::off);
        QVERIFY(!r.node->portHeldByAnother());
        // Not started (as before the start-up's own start): what listens there is still not the node.
        QCOMPARE(QCoro::waitFor(builtInNodeAddress(*r.node, url, true, 20s)), unreachableNodeAddress());
        holder.close();
        // With the holder gone the address is given as it is, even though the node has not been
        // started.
        QCOMPARE(QCoro::waitFor(builtInNodeAddress(*r.node, url, true, 20s)), url);
    }

    // Whatever listens on the built-in node's port is read as the node
    // client reads a reply: one nested 50,000 objects deep is no answer, and
    // one within the limit still is.
    void aReplyOnTheNodesPortIsReadWithinTheJsonLimit() {
        QByteArray body;
        // The handler holds body by reference, so one peer can serve a different reply to each
        // call below.
        HttpPeer peer([&body](const QByteArray&) {
            return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        });
        const auto nested = [](int levels) {
            // nested(2) gives {"a":{"a":1}}: one opening and one closing brace per level around
            // the number.
            return QByteArray("{\"a\":").repeated(levels) + "1" + QByteArray(levels, '}');
        };
        // The reply is well formed and carries a result, so its depth is the one reason to refuse
        // it.
        body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"Ok\":" + nested(50'000) + "}}";
        QVERIFY(!QCoro::waitFor(realNodeApi(peer.port(), QStringLiteral("get_status"), false, std::nullopt)));
        body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"Ok\":{\"height\":5,\"x\":" + nested(10) + "}}}";
        const auto answer = QCoro::waitFor(realNodeApi(peer.port(), QStringLiteral("get_tip"), false, std::nullopt));
        QVERIFY(answer);
        // height is read directly from value, so value is what stood under Ok, without the
        // envelope around it.
        QCOMPARE(answer->value.at("height").get<int>(), 5);
    }

    // Before any poll has run, the delay is the base and not the maximum.
    void pollDelays() {
        Rig r(QStringLiteral("/bin/true"));
        r.node->pollBase = 5000ms;
        r.node->pollMax = 30000ms;
        QCOMPARE(r.node->nextPollDelay(), 5000ms);
    }

    // With no node to stop, it must return at once rather than sit out a grace period.
    void stopAllWithNothingStarted() {
        QElapsedTimer t;
        t.start();
        QCoro::waitFor(BuiltInNode::stopAll());
        QVERIFY(t.elapsed() < 1000);
    }

    // The text lists the fields in a fixed order and writes null for each one without a value.
    void stateTexts() {
        BuiltInNodeState s;
        s.kind = NodeStatusKind::failed;
        s.failure = NodeFailure::diskLow;
        s.reason = QStringLiteral("r");
        QCOMPARE(s.text(),
                 QStringLiteral("BuiltInNodeState(NodeStatusKind.failed, height: null, highest: null, phase: null, "
                                "failure: NodeFailure.diskLow, reason: r, connections: null, diskUnknown: false, "
                                "readyForTxs: null, status: null, version: null)"));
        // 1024 bytes below the minimum is too little, yet both amounts round to 5.0 at one
        // decimal, so the text shows the same figure twice.
        QCOMPARE(lowDiskText(5368709120 - 1024, 5368709120),
                 QStringLiteral("Not enough free disk space: 5.0 GB free, 5.0 GB needed"));
    }
};

// Runs the tests on a core application without a GUI, which provides the event loop that the
// timers, sockets and coroutines need.
QTEST_GUILESS_MAIN(BuiltInNodeTest)
#include "built_in_node_test.moc"
