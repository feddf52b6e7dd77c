#pragma once
// The one view of the built-in node the screens and the fallback rule use:
// its phase, heights against the network's, sync progress by stage with an
// overall fraction, speed and time to finish, chain-data size and free
// disk, peers and failure. Also the single door through which the
// application starts, stops and restarts the node, changes its options and
// chain-data folder, and reads its log.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "built_in_node.hpp"
#include "chain_data.hpp"
#include "node_settings.hpp"

namespace korvo::app::node {

QString localNodePhaseName(LocalNodePhase p);  ///< "stopped", ...

QString syncStageName(SyncStage s);

enum class FallbackAction { useLocal, usePublic, ask };
QString fallbackActionName(FallbackAction a);  ///< "FallbackAction.usePublic"

struct FallbackDecision {
    FallbackAction action{FallbackAction::useLocal};
    std::optional<QString> nodeUrl;
    LocalNodePhase phase{LocalNodePhase::stopped};
    bool operator==(const FallbackDecision&) const = default;
};

SyncStage stageOf(const QString& word);
SyncProgress progressOf(const NodeStatusInfo& status, std::optional<std::int64_t> tip);
/// The largest known height above 0 of `highestHeight` and (the status
/// site's tip when known, else the peers' median); none when none is left.
std::optional<std::int64_t> networkTipOf(std::optional<std::int64_t> directoryTip, std::optional<std::int64_t> peersTip,
                                         std::optional<std::int64_t> highestHeight = std::nullopt);
/// Whether a wallet should use a public node while the built-in one is not ready.
FallbackDecision decideFallback(const LocalNodeState& state, const FallbackChoice& choice);

struct LocalNodeInputs {
    BuiltInNodeState node;
    std::optional<std::int64_t> bytes, startBytes, freeBytes;
    ChainDataOrigin origin{ChainDataOrigin::own};
    QString chainDataPath, folder;
    std::optional<std::int64_t> directoryTip, peersTip;
    std::optional<std::chrono::milliseconds> eta;
    std::optional<double> rate;
    QDateTime now;
    bool restartNeeded{false};
    std::optional<QDateTime> startedAt;
    bool handEdited{false};
};
LocalNodeState deriveLocalNodeState(const LocalNodeInputs& in);

/// Speed and time to finish of one sync stage from the samples of the last 120 s.
class EtaEstimator {
  public:
    using Instant = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kWindow{120};
    static constexpr std::chrono::seconds kMinSpan{20};

    void add(Instant at, SyncStage stage, std::int64_t done, std::optional<std::int64_t> total);
    std::optional<double> ratePerSecond(Instant now) const;
    std::optional<std::chrono::milliseconds> eta(Instant now) const;
    void reset();
    std::size_t samples() const { return samples_.size(); }

  private:
    struct Sample {
        Instant at;
        std::int64_t done;
    };
    std::vector<Sample> samples_;
    std::optional<SyncStage> stage_;
    std::optional<std::int64_t> target_;
};

/// The last lines of a node log: at most the last 256 KiB read, at most 200
/// lines kept, a partial first line dropped; empty when it cannot be read.
QStringList readLogTail(const QString& path);

class LocalNodeController : public QObject {
    Q_OBJECT
  public:
    using TipSource = std::function<QCoro::Task<std::optional<std::int64_t>>()>;
    static constexpr std::chrono::seconds kDiskEvery{300};
    static constexpr std::chrono::seconds kNetworkEvery{60};

    /// `directoryTip` may be empty (no status-site source for the chain).
    LocalNodeController(BuiltInNode& node, NodeSettings settings, TipSource directoryTip, TipSource peersTip,
                        QObject* parent = nullptr);
    ~LocalNodeController() override;

    // Replaceable collaborators.
    std::function<std::optional<std::int64_t>(const QString&)> sizeOf{
        [](const QString& p) -> std::optional<std::int64_t> { return dirSize(p); }};
    std::function<QCoro::Task<std::optional<std::int64_t>>(QString)> freeBytesOf{realFreeBytes};
    std::function<std::chrono::steady_clock::time_point()> steadyNow{[] { return std::chrono::steady_clock::now(); }};
    std::function<QDateTime()> wallNow{[] { return QDateTime::currentDateTimeUtc(); }};

    QCoro::Task<> load();
    /// Runs before every start: settles what an interrupted chain-data move left.
    std::function<QCoro::Task<>()> beforeStart;
    QCoro::Task<std::expected<void, NodeStartException>> start();
    QCoro::Task<std::expected<void, NodeStartException>> stop();
    QCoro::Task<std::expected<void, NodeStartException>> restart();
    QCoro::Task<core::SecretResult<void>> setOptions(NodeTomlOptions options);
    /// None points back at the node's own folder (origin `own`); a path
    /// takes `origin`, `moved` when none is given.
    QCoro::Task<core::SecretResult<void>> setChainDataPath(std::optional<QString> path,
                                                           std::optional<ChainDataOrigin> origin = std::nullopt);
    QCoro::Task<> refreshDisk();
    QString logPath() const;
    QCoro::Task<QStringList> logTail() const;
    void forgetDirectoryTip();
    void dispose();

    const LocalNodeState& state() const { return state_; }
    const NodeSettings& settings() const { return settings_; }
    bool disposed() const { return disposed_; }

  signals:
    void stateChanged(const korvo::app::node::LocalNodeState& state);

  private:
    void onNodeState(const BuiltInNodeState& st);
    void emitState();
    LocalNodeState derive() const;
    QCoro::Task<> askNetwork();
    QCoro::Task<> measure();
    bool nodeActive() const;

    BuiltInNode& node_;
    NodeSettings settings_;
    TipSource directoryTipSource_, peersTipSource_;
    QTimer diskTimer_, networkTimer_;
    EtaEstimator estimator_;
    QMetaObject::Connection subscription_;
    LocalNodeState state_;
    bool disposed_{false}, measuring_{false}, asking_{false};
    std::optional<std::int64_t> bytes_, startBytes_, freeBytes_, directoryTip_, peersTip_;
    ChainDataOrigin origin_{ChainDataOrigin::own};
};

}  // namespace korvo::app::node
