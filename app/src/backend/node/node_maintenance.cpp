#include "node_maintenance.hpp"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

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

}  // namespace

QCoro::Task<MovePlan> NodeMaintenance::planMove(QString folder) const {
    const QString source = chainDataPath();
    const QString target = chainDataIn(folder);
    if (plan) {
        auto task = plan(source, target);
        co_return co_await std::move(task);
    }
    // Planning measures the whole source tree: off the UI thread.
    QFuture<MovePlan> f = QtConcurrent::run([source, target] { return node::planMove(source, target); });
    co_return co_await f;
}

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

QCoro::Task<NodeMaintenance::Result> NodeMaintenance::stopped(std::function<QCoro::Task<Result>()> action) {
    const bool meant = node_.wanted();
    auto stopTask = controller_.stop();
    co_await std::move(stopTask);
    auto checkTask = checkStopped();
    Result result = co_await std::move(checkTask);
    if (result) {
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
    if (meant && !node_.wanted()) {
        auto startTask = controller_.start();
        co_await std::move(startTask);  // a failed start here is the node's own state to show
    }
    auto measure = controller_.refreshDisk();
    co_await std::move(measure);
    co_return result;
}

QCoro::Task<NodeMaintenance::Result> NodeMaintenance::record(QString path, ChainDataOrigin origin) {
    auto task = controller_.setChainDataPath(path, origin);
    auto saved = co_await std::move(task);
    if (!saved) co_return std::unexpected(fail(DataFolderFailure::io, saved.error().message));
    co_return {};
}

QCoro::Task<NodeMaintenance::Result> NodeMaintenance::changeDataFolder(QString folder, FolderChange change,
                                                                       Progress progress) {
    const QString target = chainDataIn(folder);
    std::function<QCoro::Task<Result>()> action;
    if (change == FolderChange::point) {
        action = [this, target]() -> QCoro::Task<Result> {
            const auto info = inspectChainData(target, node_.files().chain(), ChainDataSource::custom);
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
            auto planTask = planMove(folder);
            MovePlan p = co_await std::move(planTask);
            if (!p.problems.empty())
                co_return std::unexpected(fail(DataFolderFailure::problems,
                                               QStringLiteral("cannot move: ") + problemList(p.problems), p.problems));
            BuiltInNode* node = &node_;
            auto moveTask = move(
                p, [node] { return node->wanted(); }, progress);
            Result moved = co_await std::move(moveTask);
            if (!moved) co_return moved;
            auto task = record(target, ChainDataOrigin::moved);
            co_return co_await std::move(task);
        };
    }
    auto task = stopped(std::move(action));
    co_return co_await std::move(task);
}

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

QCoro::Task<std::expected<std::int64_t, DataFolderException>> NodeMaintenance::deleteChainData() {
    auto stopTask = controller_.stop();
    co_await std::move(stopTask);
    auto checkTask = checkStopped();
    auto checked = co_await std::move(checkTask);
    if (!checked) co_return std::unexpected(checked.error());
    const LocalNodeState st = controller_.state();
    if (st.origin == ChainDataOrigin::pointed)
        co_return std::unexpected(
            fail(DataFolderFailure::foreignFolder,
                 st.chainDataPath +
                     QStringLiteral(" is another node's chain data, used in place; it is never deleted here")));
    const QString expected = st.origin == ChainDataOrigin::own ? chainDataIn(node_.folder()) : st.chainDataPath;
    auto removeTask = remove(st.chainDataPath, expected);
    auto freed = co_await std::move(removeTask);
    if (!freed) co_return freed;
    auto measure = controller_.refreshDisk();
    co_await std::move(measure);
    co_return freed;
}

}  // namespace korvo::app::node
