/*
 * Moves, repoints, reuses and deletes the node's chain data, with the node stopped around each
 * change. A move goes through a journal file in the node folder: the journal is written, the data
 * is placed at the target, the new path is recorded, the source is cleaned up, and the journal is
 * removed last. If this is interrupted, settleMove reads the journal before the next start and
 * either completes the move or drops it. Long file work runs on the thread pool, while the
 * coroutines keep the steps in order.
 */
#include "node_maintenance.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "files/owner_files.hpp"

namespace korvo::app::node {
namespace {

QString problemList(const std::vector<MoveProblem>& problems) {
    QStringList names;
    for (auto p : problems) names << moveProblemName(p);
    return names.join(QStringLiteral(", "));
}

DataFolderException fail(DataFolderFailure f, QString message, std::vector<MoveProblem> problems = {}) {
    return DataFolderException{f, std::move(message), std::move(problems)};
}

/// Any entry at all, not following links; an error counts as none.
bool hasFiles(const QString& folder) {
    QDir d(folder);
    return !d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
}

// The paths are captured by value because the job may still run after the calling function has
// returned.
QFuture<NodeMaintenance::Result> finishOnPool(QString source, QString target) {
    return QtConcurrent::run([source, target] { return finishChainDataMove(source, target); });
}
QFuture<NodeMaintenance::Result> abandonOnPool(QString source, QString target) {
    return QtConcurrent::run([source, target] { return abandonChainDataMove(source, target); });
}

// The result given when the cut hook stops a move between two steps; the journal is left as it is,
// for settleMove to pick up.
NodeMaintenance::Result cutHere() {
    return std::unexpected(fail(DataFolderFailure::cancelled, QStringLiteral("cut short")));
}

}  // namespace

// Hooks into the controller so that an interrupted move is settled before the node opens its data.
// The hook's result is dropped, so a failure to settle does not by itself prevent the start.
NodeMaintenance::NodeMaintenance(LocalNodeController& controller, BuiltInNode& node)
    : controller_(controller), node_(node) {
    controller_.beforeStart = [this]() -> QCoro::Task<> {
        auto settling = settleMove();
        co_await std::move(settling);  // a move left unsettled keeps the node on its complete source
    };
}

// The hook captures this object, so it must be cleared before the object goes; the controller has
// to be alive still at this point.
NodeMaintenance::~NodeMaintenance() { controller_.beforeStart = nullptr; }

QString NodeMaintenance::journalPath() const {
    return QDir(node_.folder()).filePath(QStringLiteral("chain-move.json"));
}

// The journal must be on disk before any data moves, since it is the only record of the two
// folders after an interruption. The folder is synced as well, so that the new directory entry
// lasts.
NodeMaintenance::Result NodeMaintenance::writeJournal(const QString& source, const QString& target) const {
    if (auto made = platform::makeOwnerFolder(node_.folder()); !made)
        return std::unexpected(fail(DataFolderFailure::io, made.error()));
    const QJsonObject j{{QStringLiteral("from"), source}, {QStringLiteral("to"), target}};
    if (auto w = platform::writeFileAtomically(journalPath(), QJsonDocument(j).toJson(QJsonDocument::Compact)); !w)
        return std::unexpected(fail(DataFolderFailure::io, w.error()));
    platform::syncFolder(node_.folder());
    return {};
}

std::optional<std::pair<QString, QString>> NodeMaintenance::readJournal() const {
    QFile f(journalPath());
    // A file over 65536 bytes is not read into memory and counts as no journal.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 65536) return std::nullopt;
    // Broken JSON gives an empty object, so it ends in the same none as a missing or empty path.
    const QJsonObject j = QJsonDocument::fromJson(f.readAll()).object();
    const QString from = j.value(QStringLiteral("from")).toString(), to = j.value(QStringLiteral("to")).toString();
    if (from.isEmpty() || to.isEmpty()) return std::nullopt;
    return std::pair{from, to};
}

void NodeMaintenance::removeJournal() const {
    QFile::remove(journalPath());
    platform::syncFolder(node_.folder());
}

// Can be run again after stopping at any point: the journal goes only once everything else has
// succeeded, and a step already done is recognised from the state found.
QCoro::Task<NodeMaintenance::Result> NodeMaintenance::settleMove() {
    const auto journal = readJournal();
    if (!journal) {
        // Unreadable or absent: nothing was moved under it, so nothing to settle.
        QFile::remove(journalPath());
        co_return Result{};
    }
    const auto [source, target] = *journal;
    // The data in place at the target is the dividing line. Past it the move is carried forward;
    // before it the target is given up and the source stays in use.
    if (chainDataInPlace(source, target)) {
        // An interruption after the path was recorded finds it equal to the target already and
        // goes straight to the cleanup. Recording must come before the cleanup, or the settings
        // would name a source that is being removed.
        if (!samePath(chainDataPath(), target)) {
            auto recording = record(target, ChainDataOrigin::moved);
            Result recorded = co_await std::move(recording);
            if (!recorded) co_return recorded;  // the journal stays; the source is still whole
        }
        QFuture<Result> finishing = finishOnPool(source, target);
        Result finished = co_await finishing;
        if (!finished) co_return finished;  // the node uses the target; the remains go next time
    } else {
        QFuture<Result> abandoning = abandonOnPool(source, target);
        Result abandoned = co_await abandoning;
        if (!abandoned) co_return abandoned;
    }
    removeJournal();
    co_return Result{};
}

// Problems are collected in the plan and not returned as an error, so the caller can show them all
// before anything is stopped.
QCoro::Task<MovePlan> NodeMaintenance::planMove(QString folder) const {
    const QString source = chainDataPath();
    const QString target = chainDataIn(folder);
    MovePlan p;
    if (plan) {
        auto task = plan(source, target);
        p = co_await std::move(task);
    } else {
        // Planning measures the whole source tree: off the UI thread.
        QFuture<MovePlan> f = QtConcurrent::run([source, target] { return node::planMove(source, target); });
        p = co_await f;
    }
    // A configuration edited by hand names its own db_root: the move would
    // be refused once the node stopped, so it is refused before the question.
    const NodeFolder files = node_.files();
    // The job works on its own copy of the folder object and so does not touch the node from the
    // pool thread.
    QFuture<bool> edited = QtConcurrent::run([files] { return files.editedByHand(); });
    const bool byHand = co_await edited;
    // Either sign is enough: the file as it is on disk now, or the node's own flag from earlier.
    if (byHand || node_.handEdited()) p.problems.push_back(MoveProblem::configEdited);
    co_return p;
}

// Guards the gap after a stop. It refuses if the node is wanted again, or if the configuration was
// edited by hand, because a new data path could then not be written into it.
QCoro::Task<NodeMaintenance::Result> NodeMaintenance::checkStopped() {
    if (node_.wanted())
        co_return std::unexpected(fail(DataFolderFailure::cancelled, QStringLiteral("the node was started meanwhile")));
    auto prepareTask = node_.prepareFolder();
    auto prepared = co_await std::move(prepareTask);
    if (!prepared) co_return std::unexpected(fail(DataFolderFailure::io, prepared.error()));
    if (*prepared || node_.handEdited())
        co_return std::unexpected(
            fail(DataFolderFailure::userToml, QDir(node_.folder()).filePath(QStringLiteral("mura-server.toml")) +
                                                  QStringLiteral(" was edited by hand; change its db_root there")));
    co_return {};
}

// Frames an action with a stop before and a restart after, the restart only if the node was meant
// to run. The action runs only once the node has halted and checkStopped agrees; its failure is
// returned after the node has been brought back.
QCoro::Task<NodeMaintenance::Result> NodeMaintenance::stopped(std::function<QCoro::Task<Result>()> action) {
    // Must be read before the stop, because afterwards a wanted node is taken by checkStopped as
    // one started in the meantime.
    const bool meant = node_.wanted();
    auto stopTask = controller_.stop();
    auto halted = co_await std::move(stopTask);
    // A node that outlived its kill may still write the data: nothing is touched.
    if (!halted) co_return std::unexpected(fail(DataFolderFailure::locked, halted.error().message));
    auto checkTask = checkStopped();
    Result result = co_await std::move(checkTask);
    if (result) {
        // The closure lives in this coroutine's frame, which keeps the captures its body reads
        // valid across its suspensions.
        auto actionTask = action();
        result = co_await std::move(actionTask);
    }
    if (result) {
        auto measure = controller_.refreshDisk();
        co_await std::move(measure);
        if (meant) {
            auto startTask = controller_.start();
            co_await std::move(startTask);
        }
        co_return result;
    }
    // After a failure the node may have been started again already, for instance when that is why
    // checkStopped refused; a second start is then skipped.
    if (meant && !node_.wanted()) {
        auto startTask = controller_.start();
        co_await std::move(startTask);  // a failed start here is the node's own state to show
    }
    auto measure = controller_.refreshDisk();
    co_await std::move(measure);
    co_return result;
}

// Changes only the saved path and its origin; no data is touched. The origin matters later, as
// deleteChainData refuses folders recorded as pointed.
QCoro::Task<NodeMaintenance::Result> NodeMaintenance::record(QString path, ChainDataOrigin origin) {
    auto task = controller_.setChainDataPath(path, origin);
    auto saved = co_await std::move(task);
    if (!saved) co_return std::unexpected(fail(DataFolderFailure::io, saved.error().message));
    co_return {};
}

// Pointing only records another folder, while moving carries the data there under the journal. The
// work is built as an action first and run by stopped, so nothing is inspected or written while
// the node runs.
QCoro::Task<NodeMaintenance::Result> NodeMaintenance::changeDataFolder(QString folder, FolderChange change,
                                                                       Progress progress) {
    const QString target = chainDataIn(folder);
    std::function<QCoro::Task<Result>()> action;
    if (change == FolderChange::point) {
        action = [this, target]() -> QCoro::Task<Result> {
            const auto info = inspectChainData(target, node_.files().chain(), ChainDataSource::custom);
            // An empty or absent target holds nobody's data, so it skips the check and is recorded
            // as moved, which leaves it open to deletion later. A folder with entries is recorded
            // as pointed and is protected from that.
            const bool entries = hasFiles(target);
            if (info && entries) {
                auto problems = checkPointTarget(*info);
                if (!problems.empty())
                    co_return std::unexpected(fail(DataFolderFailure::problems,
                                                   QStringLiteral("cannot use it: ") + problemList(problems),
                                                   problems));
            }
            auto task = record(target, entries ? ChainDataOrigin::pointed : ChainDataOrigin::moved);
            co_return co_await std::move(task);
        };
    } else {
        action = [this, folder, target, progress]() -> QCoro::Task<Result> {
            // Planned anew after the stop, since the folders or the configuration may have changed
            // since an earlier plan was shown.
            auto planTask = planMove(folder);
            MovePlan p = co_await std::move(planTask);
            if (!p.problems.empty())
                co_return std::unexpected(fail(DataFolderFailure::problems,
                                               QStringLiteral("cannot move: ") + problemList(p.problems), p.problems));
            // From here on an interruption is recoverable. Without a written journal the move does
            // not begin.
            if (auto written = writeJournal(p.source, p.target); !written) co_return written;
            if (cut(MoveStep::journal)) co_return cutHere();
            BuiltInNode* node = &node_;
            // The callback lets the move ask whether the node has been wanted again while it is
            // under way.
            auto moveTask = move(
                p, [node] { return node->wanted(); }, progress);
            Result moved = co_await std::move(moveTask);
            if (!moved) {
                // Nothing is in place at the target: the source stays in use.
                removeJournal();
                co_return moved;
            }
            if (cut(MoveStep::placed)) co_return cutHere();
            // Comes after the data is placed and before the source is cleaned up, so the recorded
            // path names complete data at every step.
            auto task = record(target, ChainDataOrigin::moved);
            Result recorded = co_await std::move(task);
            if (!recorded) co_return recorded;  // the journal stays: the next start settles it
            if (cut(MoveStep::recorded)) co_return cutHere();
            // A failed cleanup does not fail the move, as the target is already in use; the
            // journal is kept so that the cleanup is tried again.
            QFuture<Result> finishing = finishOnPool(p.source, p.target);
            Result finished = co_await finishing;
            if (cut(MoveStep::sourceGone)) co_return cutHere();
            // The node uses the target now; remains that would not go are retried at the next start.
            if (finished) removeJournal();
            co_return Result{};
        };
    }
    auto task = stopped(std::move(action));
    co_return co_await std::move(task);
}

// Uses data found elsewhere without moving it. The check runs inside the action, after the stop,
// but on the details passed in, which are not read again here.
QCoro::Task<NodeMaintenance::Result> NodeMaintenance::reuseChainData(ChainDataInfo found) {
    auto task = stopped([this, found]() -> QCoro::Task<Result> {
        auto problems = checkPointTarget(found);
        if (!problems.empty())
            co_return std::unexpected(
                fail(DataFolderFailure::problems, QStringLiteral("cannot use it: ") + problemList(problems), problems));
        auto rec = record(found.path, ChainDataOrigin::pointed);
        co_return co_await std::move(rec);
    });
    co_return co_await std::move(task);
}

// Returns the count the removal reports. The node is stopped and stays stopped, even if it was
// running before, unlike after a move.
QCoro::Task<std::expected<std::int64_t, DataFolderException>> NodeMaintenance::deleteChainData() {
    auto stopTask = controller_.stop();
    auto halted = co_await std::move(stopTask);
    if (!halted) co_return std::unexpected(fail(DataFolderFailure::locked, halted.error().message));
    auto checkTask = checkStopped();
    auto checked = co_await std::move(checkTask);
    if (!checked) co_return std::unexpected(checked.error());
    // Read only after the stop and the check, so that the path and origin are the ones in force
    // when the data is removed.
    const LocalNodeState st = controller_.state();
    if (st.origin == ChainDataOrigin::pointed)
        co_return std::unexpected(
            fail(DataFolderFailure::foreignFolder,
                 st.chainDataPath +
                     QStringLiteral(" is another node's chain data, used in place; it is never deleted here")));
    // For the node's own data the expected path is derived afresh from the node folder, so the
    // removal gets a second value that does not come from the saved path. For moved data the two
    // are the same.
    const QString expected = st.origin == ChainDataOrigin::own ? chainDataIn(node_.folder()) : st.chainDataPath;
    auto removeTask = remove(st.chainDataPath, expected);
    auto freed = co_await std::move(removeTask);
    if (!freed) co_return freed;
    // Measured again only after a successful removal, so the disk figures shown match what is
    // left.
    auto measure = controller_.refreshDisk();
    co_await std::move(measure);
    co_return freed;
}

}  // namespace korvo::app::node
