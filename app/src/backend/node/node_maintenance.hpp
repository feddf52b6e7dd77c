#pragma once
// Every change of where the built-in node keeps its chain data, for one
// chain's controller: the node is stopped first, nothing may have started
// it again, its configuration must not be hand-edited, then the folder
// operation runs, the new folder and its origin are recorded, the disk is
// measured again, and the node starts again when it was meant to run.
#include <QString>

#include <expected>
#include <functional>

#include <qcoro/qcorotask.h>

#include "chain_data.hpp"
#include "local_node_controller.hpp"

namespace korvo::app::node {

class NodeMaintenance {
  public:
    using Result = std::expected<void, DataFolderException>;

    NodeMaintenance(LocalNodeController& controller, BuiltInNode& node) : controller_(controller), node_(node) {}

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
    std::function<QCoro::Task<Result>(MovePlan, std::function<bool()>, Progress)> move{moveChainDataAsync};
    std::function<QCoro::Task<std::expected<std::int64_t, DataFolderException>>(QString, QString)> remove{
        deleteChainDataAsync};

  private:
    /// Stop check: the node stayed stopped and its configuration is the application's.
    QCoro::Task<Result> checkStopped();
    QCoro::Task<Result> stopped(std::function<QCoro::Task<Result>()> action);
    QCoro::Task<Result> record(QString path, ChainDataOrigin origin);

    LocalNodeController& controller_;
    BuiltInNode& node_;
};

}  // namespace korvo::app::node
