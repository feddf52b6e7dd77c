/*
 * Runs a node program as a child process and reports its condition as a BuiltInNodeState. start()
 * queues an operation through track(), and launchSteps() then prepares the folder, ends a process
 * left by an earlier run, checks ports and disk, and starts the program. From then on a
 * single-shot timer drives poll(), which turns the program's answers into a state; stalled()
 * relaunches the program once if answers stay missing or bad. start() and stop() raise
 * generation_, and a launch gives up after an await once current() no longer accepts its number.
 */
#include "built_in_node.hpp"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <sys/types.h>
#include <unistd.h>

#include "files/owner_files.hpp"
#include "process/shortened_wait.hpp"
#include "server_list.hpp"

namespace korvo::app::node {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

QString opt(const std::optional<std::int64_t>& v) { return v ? QString::number(*v) : QStringLiteral("null"); }
QString opt(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
QString opt(const std::optional<bool>& v) {
    return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null");
}

// Blocking file work runs on the pool; awaiting the future resumes on the
// caller's thread. The work is wrapped here, outside the coroutines, so no
// coroutine frame holds a capturing lambda.
QFuture<bool> isFileOnPool(QString path) {
    // isFile() is false for a folder as well as for a missing path, so both end a launch as
    // binaryMissing.
    return QtConcurrent::run([path] { return QFileInfo(path).isFile(); });
}

// Takes copies, so the pool works with the options and ports as they were at the call even if the
// owner changes them meanwhile.
QFuture<std::expected<PreparedFolder, QString>> prepareOnPool(NodeFolder f, NodeTomlOptions o, NodePorts p) {
    return QtConcurrent::run([f, o, p] { return f.prepare(o, p); });
}

QFuture<bool> writeOnPool(QString path, QByteArray bytes) {
    return QtConcurrent::run([path, bytes] { return platform::writeFileAtomically(path, bytes).has_value(); });
}

// Null means the file could not be opened; an empty file gives an empty string. At most 4096 bytes
// are read, and the trim drops the newline that launchSteps() writes after the pid.
QFuture<std::optional<QString>> readTrimmedOnPool(QString path) {
    return QtConcurrent::run([path]() -> std::optional<QString> {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return QString::fromUtf8(f.read(4096)).trimmed();
    });
}

QFuture<std::optional<QString>> secretOnPool(NodeFolder f) {
    return QtConcurrent::run([f] { return f.readSecret(); });
}

// Handles both kinds of slash, and the " (deleted)" suffix (10 characters) that Linux adds to the
// executable link of a process whose file was removed or replaced: "/opt/k/node (deleted)" gives
// "node". Without a slash lastIndexOf is -1, so mid(0) keeps the whole text.
QString baseName(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.endsWith(QLatin1String(" (deleted)"))) path.chop(10);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// canonicalFilePath() is empty for a path that does not exist. Falling back to the path itself
// keeps two different missing files from comparing equal as empty strings in isOurs().
QString resolved(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
}

// Nodes made by of(), keyed by root folder and chain, so that one folder is not run by two objects
// from there. The destructor removes its own entry.
std::map<std::pair<QString, Chain>, BuiltInNode*>& registry() {
    static std::map<std::pair<QString, Chain>, BuiltInNode*> nodes;
    return nodes;
}

// Nodes on which start() has launched at least once, whether or not of() made them; stopAll() goes
// through these. A stopped node stays in the set until it is destroyed.
std::set<BuiltInNode*>& liveNodes() {
    static std::set<BuiltInNode*> nodes;
    return nodes;
}

BuiltInNodeState plain(NodeStatusKind k) {
    BuiltInNodeState s;
    s.kind = k;
    return s;
}

BuiltInNodeState failed(NodeFailure f, QString reason) {
    BuiltInNodeState s;
    s.kind = NodeStatusKind::failed;
    s.failure = f;
    s.reason = std::move(reason);
    return s;
}

}  // namespace

// The names are indexed by the enumerator's value, so they must keep the order of the enum; an
// enumerator added at its end without a name here would read past the array.
QString nodeStatusKindName(NodeStatusKind k) {
    static const char* names[] = {"off", "starting", "syncing", "running", "stalled", "stopped", "failed"};
    return QStringLiteral("NodeStatusKind.") + QLatin1String(names[static_cast<int>(k)]);
}

// Bound to the order of NodeFailure in the same way as the names of the status kinds.
QString nodeFailureName(NodeFailure f) {
    static const char* names[] = {"binaryMissing", "portInUse", "diskLow",       "spawnFailed",
                                  "orphanStuck",   "exited",    "restartFailed", "prepareFailed"};
    return QStringLiteral("NodeFailure.") + QLatin1String(names[static_cast<int>(f)]);
}

QString BuiltInNodeState::text() const {
    // One arg() call fills the places in a single pass, so a reason or phase that itself contains
    // "%1" is printed unchanged. Chained calls would substitute into it.
    return QStringLiteral(
               "BuiltInNodeState(%1, height: %2, highest: %3, phase: %4, failure: %5, reason: %6, connections: %7, "
               "diskUnknown: %8, readyForTxs: %9, status: %10, version: %11)")
        .arg(nodeStatusKindName(kind), opt(height), opt(highest), opt(phase),
             failure ? nodeFailureName(*failure) : QStringLiteral("null"), opt(reason), opt(connections),
             diskUnknown ? QStringLiteral("true") : QStringLiteral("false"), opt(readyForTxs),
             status ? status->syncStatus : QStringLiteral("null"), opt(version));
}

// Counts in units of 2^30 bytes with one decimal: 1610612736 bytes are shown as "1.5 GB".
QString lowDiskText(std::int64_t freeBytes, std::int64_t neededBytes) {
    const auto gb = [](std::int64_t b) { return QString::number(static_cast<double>(b) / 1073741824.0, 'f', 1); };
    return QStringLiteral("Not enough free disk space: %1 GB free, %2 GB needed").arg(gb(freeBytes), gb(neededBytes));
}

// The result and the flag are set before the signal, because waiters resumed by done() read the
// result and later callers of wait() look only at the flag.
void NodeOperation::finish(std::expected<void, NodeStartException> r) {
    result = std::move(r);
    finished = true;
    emit done();
}

// Taking the pointer by value keeps the operation alive across the await, even after busy_ or
// restarting_ has let go of it. The flag is checked first because done() is emitted once: waiting
// for it after the finish would never end.
QCoro::Task<std::expected<void, NodeStartException>> NodeOperation::wait(std::shared_ptr<NodeOperation> op) {
    NodeOperation* const running = op.get();
    if (!op->finished) co_await qCoro(running, &NodeOperation::done);
    co_return std::expected<void, NodeStartException>(op->result);
}

// startProcess and api start out as the real functions and can be replaced by the owner before
// use. folder_ is built from root_ and chain_, so the class must declare those two before it.
BuiltInNode::BuiltInNode(QString program, Chain chain, QString root, QObject* parent)
    : QObject(parent),
      startProcess(startRealProcess),
      api(realNodeApi),
      program_(std::move(program)),
      chain_(chain),
      root_(std::move(root)),
      folder_(root_, chain_, [this](const QString& line) { say(line); }) {
    // Single shot: the next delay begins only when the poll before it has ended, so a slow answer
    // cannot pile up timer polls. The coroutine lambda gets the object as a parameter, which is
    // copied into its frame; a capture would be gone once the temporary lambda is destroyed.
    pollTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        [](BuiltInNode* self) -> QCoro::Task<> {
            co_await self->poll();
            self->schedule();
        }(this);
    });
}

// Both sets hold plain pointers, so the node must leave them here or stopAll() and of() would
// reach a destroyed object.
BuiltInNode::~BuiltInNode() {
    liveNodes().erase(this);
    for (auto it = registry().begin(); it != registry().end();)
        it = it->second == this ? registry().erase(it) : std::next(it);
}

std::chrono::milliseconds BuiltInNode::pollBaseFrom(const QByteArray& text, std::chrono::milliseconds shipped) {
    return platform::shortenedWait(text, shipped, std::chrono::milliseconds{100});
}

// Creates the node at the first request and returns the same one afterwards. The program path is
// not part of the key: a later call with the same root and chain but another program gets the node
// with the first program.
BuiltInNode& BuiltInNode::of(const BuiltInNodeLocation& location, Chain chain) {
    auto& r = registry();
    const auto key = std::pair{location.root, chain};
    auto it = r.find(key);
    if (it == r.end()) {
        it = r.emplace(key, new BuiltInNode(location.program, chain, location.root)).first;
        it->second->pollBase = pollBaseFrom(qgetenv(kPollVariable), it->second->pollBase);
    }
    return *it->second;
}

// Starts the stops side by side, so the total wait is about that of the slowest node and not the
// sum. The loop runs over a copy of the set, which may change while the stops run.
QCoro::Task<> BuiltInNode::stopAll() {
    std::vector<QCoro::Task<std::expected<void, NodeStartException>>> stops;
    for (BuiltInNode* n : std::set<BuiltInNode*>(liveNodes())) {
        // Counted as a stop request, so a restart() that is between its stop and its start does
        // not bring the node back.
        ++n->stopCount_;
        stops.push_back(n->stopInner());  // tasks run at once; they are awaited below
    }
    for (auto& t : stops) co_await t;
}

void BuiltInNode::say(const QString& line) const {
    if (log) {
        log(line);
        return;
    }
    std::fprintf(stderr, "[node] %s\n", line.toUtf8().constData());
}

// The port of the last prepared configuration wins over the one from ports(), since a
// configuration edited by hand may name another. If neither is known the address carries port 0.
QString BuiltInNode::url() const {
    const int port = apiPort_ ? *apiPort_ : (ports() ? ports()->api : 0);
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// A configuration edited by hand that names its own database folder decides; otherwise the folder
// follows from the options.
QString BuiltInNode::chainDataPath() const {
    if (handEdited_ && tomlDbRoot_) return *tomlDbRoot_;
    return folder_.dbRoot(options);
}

// Compares the options with the copy taken at launch. With a configuration edited by hand it stays
// false, whatever the options are.
bool BuiltInNode::restartNeeded() const {
    return process_ && wanted_ && !handEdited_ && appliedOptions_ && !(options == *appliedOptions_);
}

std::optional<qint64> BuiltInNode::pid() const {
    if (!process_) return std::nullopt;
    return process_->pid();
}

QStringList BuiltInNode::recentOutput() const { return process_ ? process_->recentOutput() : QStringList(); }

// An equal state is dropped without signals, so repeated polls with the same reading stay silent.
// The second signal wakes untilAnswering(), since answering() depends on the kind.
void BuiltInNode::set(BuiltInNodeState s) {
    if (s == state_) return;
    state_ = std::move(s);
    emit stateChanged(state_);
    emit answeringMayHaveChanged();
}

// listening_ covers the time between the program's "listening on" line and the first poll result,
// when the kind is still starting. While a stop is under way the answer is false, whatever the
// kind.
bool BuiltInNode::answering() const {
    if (!process_ || stopping_) return false;
    const auto k = state_.kind;
    return listening_ || k == NodeStatusKind::syncing || k == NodeStatusKind::running || k == NodeStatusKind::stalled;
}

// Waits in a loop because the signal only says that the answer may have changed. The deadline is
// fixed once, so repeated wake-ups do not lengthen the wait: with a limit of 10 s and a wake-up
// after 4 s, the next wait lasts at most 6 s.
QCoro::Task<bool> BuiltInNode::untilAnswering(std::chrono::milliseconds limit) {
    using std::chrono::steady_clock;
    const auto deadline = steady_clock::now() + limit;
    for (;;) {
        if (answering()) co_return true;
        // A start under way: launching, or launched and not yet heard from.
        const bool starting = wanted_ && (busy_ || (process_ && state_.kind == NodeStatusKind::starting));
        // With no start under way nothing is expected to make the node answer, so the call does
        // not sit out the limit.
        if (!starting) co_return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) co_return false;
        co_await qCoro(this, &BuiltInNode::answeringMayHaveChanged, left);
    }
}

bool BuiltInNode::portHeldByAnother() const {
    return state_.kind == NodeStatusKind::failed && state_.failure == NodeFailure::portInUse;
}

// Turns a failed state back to off, but leaves it alone while a process exists or an operation is
// running, as that operation will set the state itself.
void BuiltInNode::forgetFailure() {
    if (state_.kind != NodeStatusKind::failed || process_ || busy_) return;
    wanted_ = false;
    set(plain(NodeStatusKind::off));
}

// The .invalid domain is reserved and does not resolve, so a wallet given this address reaches no
// server, instead of a foreign program on the node's port.
QString unreachableNodeAddress() {
    // The address the wallet service gives a wallet that has no node set.
    return QStringLiteral("https://node.unset.invalid");
}

// Decides which address a wallet may use. The given url comes back unchanged if it was not chosen,
// is not this node's address, or the node already answers. Otherwise a wanted node gets up to the
// limit to answer, and the unreachable address is returned if its port belongs to another program.
QCoro::Task<QString> builtInNodeAddress(BuiltInNode& node, QString url, bool chosen, std::chrono::milliseconds limit) {
    if (!chosen || !sameServer(ServerKind::node, url, node.url()) || node.answering()) co_return url;
    if (node.wanted()) {
        auto waiting = node.untilAnswering(limit);
        co_await std::move(waiting);
    }
    if (node.portHeldByAnother()) co_return unreachableNodeAddress();
    // No process of the node's own is behind the address (it is not started
    // yet, or was stopped): whatever holds the port is another program.
    if (!node.attached()) {
        const int port = QUrl(node.url()).port();
        auto checking = node.portInUse(port);
        if (co_await std::move(checking)) co_return unreachableNodeAddress();
    }
    co_return url;
}

// Prepares the folder without launching and stores the ports and the database folder found there,
// so url() and chainDataPath() already reflect a configuration edited by hand. On failure the
// stored values stay as they were.
QCoro::Task<std::expected<bool, QString>> BuiltInNode::prepareFolder() {
    const auto p = ports();
    if (!p) co_return std::unexpected(p.error().message);
    auto r = co_await prepareOnPool(folder_, options, *p);
    if (!r) co_return std::unexpected(r.error());
    handEdited_ = r->handEdited;
    apiPort_ = r->apiPort;
    p2pPort_ = r->p2pPort;
    tomlDbRoot_ = r->tomlDbRoot;
    co_return bool(handEdited_);
}

QCoro::Task<std::expected<void, NodeStartException>> BuiltInNode::start() {
    // A second start() during a launch joins it and gets the same result. If a stop has cleared
    // wanted_ in the meantime, the call goes on and queues a new launch behind the old operation.
    if (busy_ && wanted_) {
        auto r = co_await NodeOperation::wait(busy_);
        co_return r;
    }
    if (process_ && wanted_) co_return std::expected<void, NodeStartException>{};
    liveNodes().insert(this);
    wanted_ = true;
    // A new number outdates launches still in flight. Clearing stallRestarted_ gives this start
    // its own single automatic restart.
    const int g = ++generation_;
    stallRestarted_ = false;
    auto op = track(g, false);
    auto r = co_await NodeOperation::wait(op);
    co_return r;
}

// busy_ must point to the new operation before runTracked() is called: that coroutine runs at once
// and could finish before returning, and it clears busy_ only if it finds its own operation there.
std::shared_ptr<NodeOperation> BuiltInNode::track(int g, bool stallRestart) {
    auto op = std::make_shared<NodeOperation>();
    auto previous = busy_;
    busy_ = op;
    runTracked(op, previous, g, stallRestart);
    return op;
}

QCoro::Task<> BuiltInNode::runTracked(std::shared_ptr<NodeOperation> op, std::shared_ptr<NodeOperation> previous, int g,
                                      bool stallRestart) {
    // Waiting for the operation before it keeps launches in a line, so two of them never prepare
    // the folder or start a process at the same time.
    if (previous) co_await NodeOperation::wait(previous);
    std::expected<void, NodeStartException> r;
    if (stallRestart) {
        co_await stopProcess();
        if (current(g)) {
            r = co_await launch(g);
            // launch() has already set its own failure; this replaces it in the shown state with
            // restartFailed, while the result handed to waiters keeps the original cause.
            if (!r)
                set(failed(NodeFailure::restartFailed,
                           QStringLiteral("Restarting the built-in node failed: ") + r.error().message));
        }
    } else {
        r = co_await launch(g);
    }
    // Only the newest operation clears busy_; an older one would otherwise hide the one queued
    // behind it. Clearing comes before finish(), so waiters resumed by it do not see this
    // operation as still running.
    if (busy_ == op) busy_.reset();
    op->finish(r);
}

// Turns the outcome of the steps into a state. A launch overtaken by a stop or a newer start
// returns success and leaves the state alone, because the call that overtook it reports its own
// outcome.
QCoro::Task<std::expected<void, NodeStartException>> BuiltInNode::launch(int g) {
    set(plain(NodeStatusKind::starting));
    auto r = co_await launchSteps(g);
    if (r) co_return std::expected<void, NodeStartException>{};
    if (std::holds_alternative<Cancelled>(r.error())) co_return std::expected<void, NodeStartException>{};
    const auto& e = std::get<NodeStartException>(r.error());
    if (current(g)) {
        set(failed(e.failure, e.message));
        co_return std::unexpected(e);
    }
    co_return std::expected<void, NodeStartException>{};
}

// The order matters: preparing yields the ports to check, and a process left by an earlier run
// must be gone before the port check, or its ports would count as taken. After an await the number
// g is checked again, since a stop or a new start may have come in.
QCoro::Task<std::expected<void, BuiltInNode::LaunchError>> BuiltInNode::launchSteps(int g) {
    using R = std::expected<void, LaunchError>;
    const auto failWith = [](NodeFailure f, QString m, std::optional<int> port = std::nullopt) {
        return R(std::unexpected(LaunchError(NodeStartException{f, std::move(m), port})));
    };
    const auto cancelled = [] { return R(std::unexpected(LaunchError(Cancelled{}))); };

    const bool exists = co_await isFileOnPool(program_);
    if (!current(g)) co_return cancelled();
    if (!exists)
        co_return failWith(NodeFailure::binaryMissing, QStringLiteral("The built-in node is missing: ") + program_);

    // Copied once, so the prepared configuration and appliedOptions_ agree even if options changes
    // during the awaits; restartNeeded() then notices the change.
    const NodeTomlOptions used = options;
    const auto p = ports();
    if (!p)
        co_return failWith(NodeFailure::prepareFailed,
                           QStringLiteral("The built-in node could not be prepared: ") + p.error().message);
    auto prepared = co_await prepareOnPool(folder_, used, *p);
    if (!current(g)) co_return cancelled();
    // A folder or file that cannot be written ends the start in a failed state with its reason.
    if (!prepared)
        co_return failWith(NodeFailure::prepareFailed,
                           QStringLiteral("The built-in node could not be prepared: ") + prepared.error());
    handEdited_ = prepared->handEdited;
    apiPort_ = prepared->apiPort;
    p2pPort_ = prepared->p2pPort;
    tomlDbRoot_ = prepared->tomlDbRoot;

    auto reclaimed = co_await reclaimOrphan(g);
    if (!reclaimed) co_return reclaimed;

    for (const int port : {*apiPort_, *p2pPort_}) {
        const bool taken = co_await portInUse(port);
        if (!current(g)) co_return cancelled();
        if (taken) co_return failWith(NodeFailure::portInUse, QStringLiteral("Port %1 in use").arg(port), port);
    }

    const QString dataFolder = folder_.folder();
    const auto free = co_await freeBytes(dataFolder);
    if (!current(g)) co_return cancelled();
    // Unknown free space does not block the start: the check applies only when a number was
    // obtained.
    noteDisk(free);
    if (free && *free < minFreeBytes) co_return failWith(NodeFailure::diskLow, lowDiskText(*free, minFreeBytes));

    QStringList args;
    if (chain_ == Chain::zevadev) args << QStringLiteral("--zevadev");
    if (chain_ == Chain::daridoz) args << QStringLiteral("--usernet");
    // isOurs() recognises a leftover process by these words and the configuration path, so a
    // change to the arguments must be carried over there.
    args << QStringLiteral("server") << QStringLiteral("--config_file") << folder_.tomlPath() << QStringLiteral("run");
    auto started = startProcess(program_, args, folder_.folder());
    if (!started)
        co_return failWith(NodeFailure::spawnFailed,
                           QStringLiteral("The built-in node did not start: ") + started.error());
    std::shared_ptr<NodeProcess> proc = *started;
    // The new process is not in process_ yet, so neither stopInner() nor a poll knows it; an
    // outdated launch must end it here or it would run on unwatched.
    if (!current(g)) {
        co_await terminate(proc);
        co_return cancelled();
    }

    // Resets what belonged to the process before. lastAnswerAt_ begins at the launch, so a program
    // that never answers is also found stalled after stallAfter, and the secret and version are
    // learnt again.
    stopping_ = false;
    process_ = proc;
    listening_ = false;
    appliedOptions_ = used;
    failedPolls_ = 0;
    restartWantedSince_.reset();
    startedAt_ = lastAnswerAt_ = lastDiskCheckAt_ = clock();
    version_.reset();
    cachedSecret_.reset();

    // The pid file lets reclaimOrphan() find this process in a later run if the application ends
    // without stopping it.
    const QString pidPath = folder_.pidPath();
    const QByteArray pidLine = QByteArray::number(proc->pid()) + '\n';
    co_await writeOnPool(pidPath, pidLine);  // a failure here is ignored

    // The callbacks are stored in the process itself; a shared pointer in them would make it own
    // itself and it would never be freed.
    std::weak_ptr<NodeProcess> weak = proc;
    proc->onExit = [this, weak](int code) {
        if (auto p = weak.lock()) onExit(p, code);
    };
    // The node says when it listens: it is asked from then on, its status at once.
    proc->onLine = [this, weak](const QString& line) {
        auto p = weak.lock();
        if (!p || p != process_ || stopping_ || listening_ || !line.contains(QLatin1String(" listening on "))) return;
        listening_ = true;
        emit answeringMayHaveChanged();
        auto polling = poll();
        (void)polling;
    };
    // The process may have exited while the pid file was being written, before onExit was set;
    // that exit is handled here. schedule() then starts no timer, because process_ is empty.
    if (proc->exitCode()) onExit(proc, *proc->exitCode());
    schedule();
    co_return R{};
}

// Ends the process named in the pid file if it is alive and recognised as this node's. A missing
// file means nothing to do. When the process will not stop, or the launch is outdated, the file
// stays for the next attempt; otherwise it is removed, also when its text is no number.
QCoro::Task<std::expected<void, BuiltInNode::LaunchError>> BuiltInNode::reclaimOrphan(int g) {
    using R = std::expected<void, LaunchError>;
    const QString pidPath = folder_.pidPath();
    const auto text = co_await readTrimmedOnPool(pidPath);
    if (!text) co_return R{};
    if (!current(g)) co_return R(std::unexpected(LaunchError(Cancelled{})));
    bool ok = false;
    const qint64 pid = text->toLongLong(&ok);
    const bool mine = process_ && process_->pid() == pid;
    // Zero and negative pids address process groups under POSIX, so only positive ones are taken.
    // isOurs() is needed because the system may have given the number to an unrelated process.
    if (ok && pid > 0 && !mine && inspector.isAlive(pid) && isOurs(pid)) {
        say(QStringLiteral("stopping a built-in node left by an earlier run (pid %1)").arg(pid));
        inspector.signal(pid, SIGINT);
        bool gone = co_await waitGone(pid, stopGrace);
        if (!current(g)) co_return R(std::unexpected(LaunchError(Cancelled{})));
        // Asked again before the kill: during the grace period the old process may have ended and
        // its pid been reused.
        if (!gone && isOurs(pid)) {
            inspector.signal(pid, SIGKILL);
            gone = co_await waitGone(pid, killGrace);
            if (!current(g)) co_return R(std::unexpected(LaunchError(Cancelled{})));
            if (!gone)
                co_return R(std::unexpected(LaunchError(NodeStartException{
                    NodeFailure::orphanStuck,
                    QStringLiteral("A built-in node left by an earlier run (pid %1) will not stop").arg(pid),
                    std::nullopt})));
        }
    }
    QFile::remove(pidPath);
    co_return R{};
}

// Checks the process before the clock, so one that ends just at the deadline still counts as gone,
// and a limit of zero gives exactly one check.
QCoro::Task<bool> BuiltInNode::waitGone(qint64 pid, std::chrono::milliseconds limit) {
    const auto deadline = clock() + limit;
    while (inspector.isAlive(pid)) {
        if (clock() >= deadline) co_return false;
        co_await QCoro::sleepFor(waitStep);
    }
    co_return true;
}

// Needs both a matching program and a matching command line. The base name alone may match after
// the application was moved, but it is weak, so the command must also name this node's own
// configuration file. If either cannot be read the answer is false and no signal is sent.
bool BuiltInNode::isOurs(qint64 pid) const {
    const auto exe = inspector.executable(pid);
    if (!exe) return false;
    const bool sameProgram =
        *exe == program_ || resolved(*exe) == resolved(program_) || baseName(*exe) == baseName(program_);
    if (!sameProgram) return false;
    const auto cmd = inspector.commandLine(pid);
    if (!cmd) return false;
    // Arguments are split at white space again, so the words are found even if the command line
    // arrives as one string. For the same reason the configuration path is accepted with and
    // without quotes.
    QSet<QString> words;
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString& a : *cmd)
        for (const QString& w : a.split(space, Qt::SkipEmptyParts)) words.insert(w);
    if (!words.contains(QStringLiteral("server")) || !words.contains(QStringLiteral("run"))) return false;
    const QString joined = cmd->join(QLatin1Char(' '));
    const QString toml = folder_.tomlPath();
    return joined.contains(QStringLiteral("--config_file ") + toml) ||
           joined.contains(QStringLiteral("--config_file \"") + toml + QLatin1Char('"'));
}

// Called at launch and at the repeated disk checks; the flag goes into the reported states, while
// the log line is written only the first time.
void BuiltInNode::noteDisk(const std::optional<std::int64_t>& free) {
    diskUnknown_ = !free.has_value();
    if (diskUnknown_ && !diskUnknownLogged_) {
        diskUnknownLogged_ = true;
        say(QStringLiteral("free disk space of %1 is unknown; the low-disk check is off").arg(folder_.folder()));
    }
}

void BuiltInNode::deletePidFile() { QFile::remove(folder_.pidPath()); }

// Handles an exit nobody asked for. Exits during stopProcess() are ignored, as that function
// cleans up itself, and so are those of a process already replaced. The last output line is added
// to the reason, as in "exited with code 1: " followed by that line.
void BuiltInNode::onExit(const std::shared_ptr<NodeProcess>& p, int code) {
    if (p != process_ || stopping_) return;
    process_.reset();
    listening_ = false;
    pollTimer_.stop();
    deletePidFile();
    QString reason = QStringLiteral("The built-in node exited with code %1").arg(code);
    const QStringList out = p->recentOutput();
    if (!out.isEmpty()) reason += QStringLiteral(": ") + out.last();
    set(failed(NodeFailure::exited, reason));
}

QCoro::Task<std::expected<void, NodeStartException>> BuiltInNode::stop() {
    // Counted here and not in stopInner(), which restart() also uses: restart() must notice stops
    // by others but not its own.
    ++stopCount_;
    auto stopping = stopInner();
    co_return co_await std::move(stopping);
}

QCoro::Task<std::expected<void, NodeStartException>> BuiltInNode::stopInner() {
    // wanted_ and generation_ change before the first await, so a launch in flight gives up at its
    // next check. Only after that operation has ended is it settled whether there is a process to
    // stop.
    wanted_ = false;
    const int g = ++generation_;
    pollTimer_.stop();
    if (busy_) co_await NodeOperation::wait(busy_);
    if (!process_) {
        // Without a process only the active kinds become stopped; a failed state keeps its reason
        // and off stays off.
        const auto k = state_.kind;
        if (k == NodeStatusKind::starting || k == NodeStatusKind::syncing || k == NodeStatusKind::running ||
            k == NodeStatusKind::stalled)
            set(plain(NodeStatusKind::stopped));
        co_return std::expected<void, NodeStartException>{};
    }
    // Read now because stopProcess() empties process_.
    const qint64 pid = process_->pid();
    auto stopping = stopProcess();
    const bool gone = co_await std::move(stopping);
    std::optional<int> held;
    if (gone) {
        // The process is gone, yet something it left behind (a child it
        // started) may still serve on its ports: then the node has not
        // stopped, and a start over it could only fail.
        auto freeing = heldPort(killGrace);
        held = co_await std::move(freeing);
    }
    std::expected<void, NodeStartException> r;
    if (!gone)
        r = std::unexpected(NodeStartException{
            NodeFailure::orphanStuck, QStringLiteral("The built-in node (pid %1) did not exit after a kill").arg(pid),
            std::nullopt});
    else if (held)
        r = std::unexpected(NodeStartException{
            NodeFailure::orphanStuck,
            QStringLiteral("The built-in node (pid %1) exited, but port %2 is still in use").arg(pid).arg(*held),
            held});
    if (held) say(QStringLiteral("the built-in node (pid %1) exited, but port %2 is still in use").arg(pid).arg(*held));
    // A start that came in meanwhile owns the state now.
    if (g == generation_) set(r ? plain(NodeStatusKind::stopped) : failed(r.error().failure, r.error().message));
    co_return r;
}

// Returns the first port still in use, or null. Both ports share one deadline, but each is asked
// at least once: if the first uses up the time, the second gets a single look. The ports are
// copied because a new launch may change the members during the waits.
QCoro::Task<std::optional<int>> BuiltInNode::heldPort(std::chrono::milliseconds limit) {
    const auto deadline = clock() + limit;
    const std::array<std::optional<int>, 2> launched{apiPort_, p2pPort_};
    for (const std::optional<int>& port : launched) {
        if (!port) continue;
        for (;;) {
            auto asking = portInUse(*port);
            if (!co_await std::move(asking)) break;
            if (clock() >= deadline) co_return port;
            co_await QCoro::sleepFor(waitStep);
        }
    }
    co_return std::nullopt;
}

// Takes the process out of process_ before waiting, so polls and onExit() treat it as gone
// already. True also means there was nothing to stop. If the process survives the kill, its pid
// file stays, so that reclaimOrphan() can try again at the next launch.
QCoro::Task<bool> BuiltInNode::stopProcess() {
    pollTimer_.stop();
    if (!process_) co_return true;
    stopping_ = true;
    auto p = std::move(process_);
    process_.reset();
    listening_ = false;
    const bool gone = co_await terminate(p);
    if (gone)
        deletePidFile();
    else
        say(QStringLiteral("the built-in node (pid %1) did not exit after a kill").arg(p->pid()));
    stopping_ = false;
    co_return gone;
}

// Asks first and kills only after stopGrace, so the call can take up to stopGrace plus killGrace.
// The shared pointer taken by value keeps the process object alive during both waits.
QCoro::Task<bool> BuiltInNode::terminate(std::shared_ptr<NodeProcess> p) {
    p->terminate();
    auto first = p->waitExit(stopGrace);
    bool gone = co_await first;
    if (!gone) {
        p->kill();
        auto second = p->waitExit(killGrace);
        gone = co_await second;
    }
    co_return gone;
}

QCoro::Task<std::expected<void, NodeStartException>> BuiltInNode::restart() {
    // Calls made during a restart join it and share its result, so the node is not stopped twice.
    if (restarting_) {
        auto waiting = NodeOperation::wait(restarting_);
        co_return co_await std::move(waiting);
    }
    auto op = std::make_shared<NodeOperation>();
    // Kept apart from busy_: stopInner() waits for busy_ and would here wait for its own caller
    // without end.
    restarting_ = op;
    // If stop() or stopAll() comes in during the wait, the count differs afterwards, say 4 instead
    // of 3, and the node stays stopped.
    const int count = stopCount_;
    auto stopping = stopInner();
    std::expected<void, NodeStartException> r = co_await std::move(stopping);
    // A node that outlived its kill is not started over it.
    if (r && count == stopCount_) r = co_await start();
    if (restarting_ == op) restarting_.reset();
    op->finish(r);
    co_return r;
}

// The watch.

struct BuiltInNode::Reading {
    std::int64_t height{0};
    std::optional<std::int64_t> highest;
    std::optional<QString> syncStatus;
    std::optional<std::int64_t> connections;
    std::optional<std::int64_t> syncHeight;
    std::optional<bool> readyForTxs;
    std::optional<NodeStatusInfo> status;

    // Tells whether one reading looks stuck; poll() acts only once this has held for stallAfter.
    // Absent values never match, since an empty optional is not equal to 0. The listed download
    // and validation phases are exempt, and awaiting_peers excuses missing connections and a
    // highest height of 0. A body_sync with all three heights equal, such as 500, has nothing left
    // to fetch yet does not end.
    bool wantsRestart() const {
        if (!syncStatus) return false;
        static const QStringList busy{QStringLiteral("txhashset_download"), QStringLiteral("syncing"),
                                      QStringLiteral("txhashset_rangeproofs_validation"),
                                      QStringLiteral("txhashset_kernels_validation")};
        if (busy.contains(*syncStatus)) return false;
        const bool awaiting = *syncStatus == QLatin1String("awaiting_peers");
        if (connections == 0 && !awaiting) return true;
        if (*syncStatus == QLatin1String("no_sync") && height == 0) return true;
        if (highest == 0 && !awaiting) return true;
        if (*syncStatus == QLatin1String("body_sync") && syncHeight && height == *syncHeight && highest == height)
            return true;
        return false;
    }
};

// Doubles the delay with each failed poll, up to 64 times the base, and never beyond pollMax. With
// a base of 5 s, three failures give 5 * 8 = 40 s if pollMax allows it. The cap on the shift also
// keeps the factor from overflowing.
std::chrono::milliseconds BuiltInNode::nextPollDelay() const {
    const auto d = pollBase * (1LL << std::min(failedPolls_, 6));
    return std::min<std::chrono::milliseconds>(d, pollMax);
}

// Replaces a running delay with a fresh one, and leaves the timer off if there is no process to
// ask.
void BuiltInNode::schedule() {
    pollTimer_.stop();
    if (process_ && !stopping_) pollTimer_.start(nextPollDelay());
}

namespace {
// Fractions are cut towards zero, 12.9 to 12; anything that is no number, also the string "12",
// gives null.
std::optional<std::int64_t> intOf(const json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_float()) return static_cast<std::int64_t>(v->get<double>());
    return v->get<std::int64_t>();
}
// Null for a missing key or a value that is no object. The pointer leads into o and is valid only
// as long as o is.
const json* at(const json& o, const char* k) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(k);
    return it == o.end() ? nullptr : &*it;
}
// An absent answer and one the parser refuses both become null, so read() need not tell them
// apart.
template <class T>
std::optional<T> parsed(const std::optional<NodeJson>& answer, NodeResult<T> (*parser)(const json&)) {
    if (!answer) return std::nullopt;
    auto r = parser(answer->value);
    if (!r) return std::nullopt;
    return *r;
}
}  // namespace

// Gathers one reading from several calls. Needs apiPort_, which a launch sets before process_.
// Null, which poll() counts as a failure, is returned only if get_status, get_tip and a usable
// ready_for_txs are all missing.
QCoro::Task<std::optional<BuiltInNode::Reading>> BuiltInNode::read() {
    const int port = *apiPort_;
    const QString readyMethod = QStringLiteral("ready_for_txs");
    const auto readyAnswer = co_await api(port, readyMethod, false, std::nullopt);
    const std::optional<bool> ready = parsed<bool>(readyAnswer, parseReadyForTxs);
    // A secret that could not be read is tried again at the next poll; until then get_status is
    // skipped and get_tip stands in for it.
    if (!cachedSecret_) {
        cachedSecret_ = co_await secretOnPool(folder_);
    }
    std::optional<NodeJson> statusAnswer;
    const QString statusMethod = QStringLiteral("get_status");
    if (cachedSecret_) statusAnswer = co_await api(port, statusMethod, true, cachedSecret_);
    Reading r;
    if (statusAnswer) {
        const json& status = statusAnswer->value;
        const json* tip = at(status, "tip");
        const json* info = at(status, "sync_info");
        if (tip && !tip->is_object()) tip = nullptr;
        if (info && !info->is_object()) info = nullptr;
        const auto tipHeight = tip ? intOf(at(*tip, "height")) : std::nullopt;
        const auto current = info ? intOf(at(*info, "current_height")) : std::nullopt;
        // Prefers the height of the tip, then the sync height, then 0.
        r.height = tipHeight ? *tipHeight : current.value_or(0);
        r.highest = info ? intOf(at(*info, "highest_height")) : std::nullopt;
        if (const json* s = at(status, "sync_status"); s && s->is_string())
            r.syncStatus = QString::fromStdString(s->get<std::string>());
        r.connections = intOf(at(status, "connections"));
        r.syncHeight = current;
        r.readyForTxs = ready;
        r.status = parsed<NodeStatusInfo>(statusAnswer, parseStatus);
    } else {
        const QString tipMethod = QStringLiteral("get_tip");
        const auto tip = co_await api(port, tipMethod, false, std::nullopt);
        if (!tip && !ready) co_return std::nullopt;
        r.height = tip ? intOf(at(tip->value, "height")).value_or(0) : 0;
        r.readyForTxs = ready;
    }
    // Asked until it is known, then kept until the next launch. If get_version gives nothing
    // usable, the version in the status is taken.
    if (!version_) {
        const QString versionMethod = QStringLiteral("get_version");
        const auto v = co_await api(port, versionMethod, false, std::nullopt);
        if (const auto info = parsed<NodeVersionInfo>(v, parseVersion))
            version_ = info->nodeVersion;
        else if (r.status)
            version_ = r.status->version();
    }
    co_return r;
}

QCoro::Task<> BuiltInNode::poll() {
    // The timer, the "listening on" line and outside callers can all get here; polling_ lets one
    // poll run at a time and the others return at once.
    if (!process_ || stopping_ || polling_) co_return;
    polling_ = true;
    const auto p = process_;
    // After an await the process may have been stopped or replaced; the reading would then
    // describe the old one and is dropped.
    const auto still = [&] { return process_ == p && !stopping_; };
    const auto end = [&] { polling_ = false; };

    if (!lastDiskCheckAt_ || clock() - *lastDiskCheckAt_ >= diskEvery) {
        // Noted before the await, so the interval counts from the start of the check.
        lastDiskCheckAt_ = clock();
        const QString dataFolder = folder_.folder();
        const auto free = co_await freeBytes(dataFolder);
        noteDisk(free);
        if (!still()) co_return end();
        if (free && *free < minFreeBytes) {
            co_await stopProcess();
            set(failed(NodeFailure::diskLow, lowDiskText(*free, minFreeBytes)));
            co_return end();
        }
    }
    const auto reading = co_await read();
    if (!still()) co_return end();
    if (!reading) {
        ++failedPolls_;
        if (clock() - *lastAnswerAt_ >= stallAfter) {
            // Cleared before stalled(), which waits for a whole relaunch: the new process asks for
            // a poll as soon as it listens, and that poll would otherwise be refused.
            polling_ = false;
            co_await stalled();
        }
        co_return end();
    }
    failedPolls_ = 0;
    lastAnswerAt_ = clock();
    if (reading->wantsRestart()) {
        // The condition must hold from poll to poll for stallAfter; one good reading in between
        // clears the time and the count starts over.
        if (!restartWantedSince_) restartWantedSince_ = clock();
        if (clock() - *restartWantedSince_ >= stallAfter) {
            polling_ = false;
            co_await stalled();
            co_return end();
        }
    } else {
        restartWantedSince_.reset();
    }
    // The node's own answer to ready_for_txs decides. Only without it does the phase no_sync count
    // as ready, and with neither the state is syncing.
    const bool ready = reading->readyForTxs ? *reading->readyForTxs : reading->syncStatus == QStringLiteral("no_sync");
    BuiltInNodeState s;
    s.kind = ready ? NodeStatusKind::running : NodeStatusKind::syncing;
    s.height = reading->height;
    s.connections = reading->connections;
    if (!ready) {
        s.highest = reading->highest;
        s.phase = reading->syncStatus;
    }
    s.diskUnknown = diskUnknown_;
    s.readyForTxs = reading->readyForTxs;
    s.status = reading->status;
    s.version = version_;
    set(std::move(s));
    end();
}

// The first stall after a start() relaunches the program. A later one only shows the stalled
// state: the process keeps running and being polled, so a good reading can still bring it back to
// running.
QCoro::Task<> BuiltInNode::stalled() {
    if (stallRestarted_) {
        BuiltInNodeState s = plain(NodeStatusKind::stalled);
        s.height = state_.height;
        s.diskUnknown = diskUnknown_;
        s.version = version_;
        set(std::move(s));
        co_return;
    }
    stallRestarted_ = true;
    // Uses the present generation, so the relaunch belongs to the same start, and a stop that
    // comes in meanwhile outdates it like any other launch.
    auto op = track(generation_, true);
    co_await NodeOperation::wait(op);
}

}  // namespace korvo::app::node
