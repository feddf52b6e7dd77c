#pragma once
// Every change of where the built-in node keeps its chain data, for one
// chain's controller: the node is stopped first, nothing may have started
// it again, its configuration must not be hand-edited, then the folder
// operation runs, the new folder and its origin are recorded, the disk is
// measured again, and the node starts again when it was meant to run.
//
// A move keeps a journal ("chain-move.json" in the node folder, written
// atomically) from before the first file is touched until the source is
// gone. The order is: the data is put in place at the target (a rename, or
// a copy verified before it is renamed into place), the node is pointed at
// it, then the source is deleted. Before every start an interrupted move is
// settled from the journal and the disk: data in place at the target is
// taken into use and the source's remains go; otherwise the copy goes and
// the node stays on the source, which was never touched. Either way the
// node starts from one complete folder.
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "chain_data.hpp"
#include "local_node_controller.hpp"

namespace korvo::app::node {

/// The steps of a move, each one a point a crash may cut it at.
enum class MoveStep { journal, placed, recorded, sourceGone };

class NodeMaintenance {
  public:
    using Result = std::expected<void, DataFolderException>;

    NodeMaintenance(LocalNodeController& controller, BuiltInNode& node);
    ~NodeMaintenance();
    NodeMaintenance(const NodeMaintenance&) = delete;
    NodeMaintenance& operator=(const NodeMaintenance&) = delete;

    /// The move journal's file.
    QString journalPath() const;
    /// Settles an interrupted move; nothing without a journal.
    QCoro::Task<Result> settleMove();

    static QString chainDataIn(const QString& folder) { return node::chainDataIn(folder); }
    QString chainDataPath() const { return controller_.state().chainDataPath; }

    /// The move from the current chain data to the chain-data folder in `folder`.
    QCoro::Task<MovePlan> planMove(QString folder) const;
    QCoro::Task<Result> changeDataFolder(QString folder, FolderChange change, Progress progress = {});
    QCoro::Task<Result> reuseChainData(ChainDataInfo found);
    /// Bytes freed; the node is not started again.
    QCoro::Task<std::expected<std::int64_t, DataFolderException>> deleteChainData();

    // Replaceable in tests: the folder operations run off the UI thread by default.
    std::function<QCoro::Task<MovePlan>(QString source, QString target)> plan;
    std::function<QCoro::Task<Result>(MovePlan, std::function<bool()>, Progress)> move{placeChainDataAsync};
    /// Tests: true ends the move right after that step, as a crash there would.
    std::function<bool(MoveStep)> cutAfter;
    std::function<QCoro::Task<std::expected<std::int64_t, DataFolderException>>(QString, QString)> remove{
        deleteChainDataAsync};

  private:
    /// Stop check: the node stayed stopped and its configuration is the application's.
    QCoro::Task<Result> checkStopped();
    QCoro::Task<Result> stopped(std::function<QCoro::Task<Result>()> action);
    QCoro::Task<Result> record(QString path, ChainDataOrigin origin);
    Result writeJournal(const QString& source, const QString& target) const;
    std::optional<std::pair<QString, QString>> readJournal() const;
    void removeJournal() const;
    bool cut(MoveStep step) const { return cutAfter && cutAfter(step); }

    LocalNodeController& controller_;
    BuiltInNode& node_;
};

}  // namespace korvo::app::node
