#pragma once
// The records of the built-in node and the node clients that travel up to
// the desktop: a node call's failure, the node's state and sync progress,
// its peers, the chain-data folders and their moves, the configuration
// options, and the answer about a public node while the built-in node
// syncs. Plain values; their few member functions are defined by the node
// layer (backend/node) beside the code that makes them.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "net_gate.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::node {

using net::Chain;

// --- A node call ------------------------------------------------------------

enum class NodeRpcError { invalidArgument, unreachable, timeout, unauthorized, methodNotFound, nodeError, badResponse };

/// A failed node call (an error value, never thrown).
struct NodeRpcException {
    NodeRpcError kind{NodeRpcError::badResponse};
    QString message;
    /// "NodeRpcException(badResponse: reply is not JSON)"
    QString text() const;
    bool operator==(const NodeRpcException&) const = default;
};

enum class PeerDirection { inbound, outbound, unknown };
enum class PeerFlag { healthy, banned, defunct, unknown };

struct ConnectedPeer {
    QString addr;
    PeerDirection direction{PeerDirection::unknown};
    QString userAgent;
    std::int64_t height{0};
    bool operator==(const ConnectedPeer&) const = default;
};

struct StoredPeer {
    QString addr;
    PeerFlag flag{PeerFlag::unknown};
    QString banReason{QStringLiteral("None")};
    std::optional<QDateTime> lastBanned;
    bool operator==(const StoredPeer&) const = default;
};

// --- Chain data -------------------------------------------------------------

enum class FolderLock { free, locked, unknown };
enum class ChainDataSource { earlierWallet, cli, gui, custom };
enum class ChainDataOrigin { own, moved, pointed };

struct ChainDataInfo {
    QString path;
    ChainDataSource source{ChainDataSource::custom};
    Chain chain{Chain::mainnet};
    std::int64_t bytes{0};
    std::int64_t headers{0};
    std::int64_t txhashset{0};
    std::optional<QDateTime> modified;
    FolderLock lock{FolderLock::unknown};
    bool usable{false};
    bool operator==(const ChainDataInfo&) const = default;
};

enum class MoveProblem {
    targetInsideSource,
    sourceInsideTarget,
    targetNotEmpty,
    notEnoughSpace,
    sourceMissing,
    sourceLocked,
    targetNotWritable,
    layoutIncomplete,
    targetForeign,
    /// The node's configuration was edited by hand: its db_root is changed there.
    configEdited
};

struct MovePlan {
    QString source;
    QString target;
    std::int64_t needed{0};
    /// Bytes of chain data at the source (what a move carries).
    std::int64_t size{0};
    std::optional<std::int64_t> free;
    bool sameVolume{false};
    std::vector<MoveProblem> problems;
    bool operator==(const MovePlan&) const = default;
};

using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

/// A new chain-data folder: the data moved there, or the node pointed at it.
enum class FolderChange { move, point };

/// The user's choices that go into the configuration.
struct NodeTomlOptions {
    std::optional<QString> chainDataPath;  ///< none or blank: folder/chain_data
    QStringList preferredPeers;
    std::optional<int> maxInbound;  ///< none or negative: the node's default
    std::optional<int> maxOutbound;
    NodeTomlOptions copyWith(std::optional<QString> path) const;
    bool operator==(const NodeTomlOptions&) const = default;
    QString text() const;
};

// --- The built-in node's state ----------------------------------------------

/// prepareFailed: the node's folder or configuration could not be written.
enum class NodeFailure {
    binaryMissing,
    portInUse,
    diskLow,
    spawnFailed,
    orphanStuck,
    exited,
    restartFailed,
    prepareFailed
};

enum class LocalNodePhase { stopped, starting, syncing, synced, error };

enum class SyncStage {
    waitingForPeers,
    headers,
    chainStateDownload,
    chainStateKernels,
    chainStateRangeProofs,
    chainStateProcessing,
    blocks,
    synced,
    compacting,
    shuttingDown,
    unknown,
};

struct SyncProgress {
    SyncStage stage{SyncStage::unknown};
    std::optional<double> stageFraction;
    std::optional<double> overall;
    std::optional<std::int64_t> done;
    std::optional<std::int64_t> total;
    bool operator==(const SyncProgress&) const = default;
    QString text() const;
};

struct LocalNodeState {
    LocalNodePhase phase{LocalNodePhase::stopped};
    std::optional<SyncProgress> progress;
    std::optional<std::chrono::milliseconds> eta;
    std::optional<double> rate;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> networkHeight;
    std::optional<std::int64_t> behind;
    std::optional<bool> ready;
    std::optional<QString> version;
    std::optional<QDateTime> startedAt;
    std::optional<std::chrono::milliseconds> uptime;
    QString folder;
    QString chainDataPath;
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> startBytes;
    std::optional<std::int64_t> freeBytes;
    std::optional<std::int64_t> peers;
    std::optional<NodeFailure> failure;
    std::optional<QString> reason;
    bool stalled{false};
    bool restartNeeded{false};
    bool handEdited{false};
    ChainDataOrigin origin{ChainDataOrigin::own};
    QDateTime computedAt;
    bool operator==(const LocalNodeState&) const = default;
    QString text() const;
};

enum class FallbackConsent { unasked, accepted, declined };

struct FallbackChoice {
    FallbackConsent consent{FallbackConsent::unasked};
    std::optional<QString> storedNodeUrl;
    std::optional<QDateTime> at;

    /// The stored node, else the settings file's fallback node.
    std::expected<QString, settings::SettingsStateError> nodeUrl() const;
    /// "consent", "nodeUrl" (the effective one) and "at" when set.
    std::expected<nlohmann::json, settings::SettingsStateError> toJson() const;
    /// The stored choice, or `unasked` unless the value is an object with a
    /// known consent and an https node URL with a host.
    static FallbackChoice fromJson(const nlohmann::json& value);
    /// Compares consent, the effective node URL and the time.
    bool operator==(const FallbackChoice& other) const;
};

// --- Nodes on this computer and their peers ---------------------------------

struct LocalNodeProbe {
    QString url;
    bool reachable{false};
    std::optional<QString> version;
    std::optional<std::int64_t> height;
    std::optional<bool> readyForTxs;
    bool ours{false};
    bool operator==(const LocalNodeProbe&) const = default;
};

struct LocalNodeFacts {
    std::int64_t expectedBytes{0};
    bool measured{false};
    std::optional<std::int64_t> freeBytes;
    bool operator==(const LocalNodeFacts&) const = default;
};

struct PeerView {
    ConnectedPeer peer;
    QDateTime since;
    bool operator==(const PeerView&) const = default;
};

struct PeerCountSample {
    QDateTime at;
    int inbound{0}, outbound{0};
    bool operator==(const PeerCountSample&) const = default;
};

struct PeerSnapshot {
    std::vector<PeerView> connected;
    std::vector<StoredPeer> banned;
    int inbound() const;
    int outbound() const;
    std::optional<std::int64_t> maxHeight() const;
};

}  // namespace korvo::app::node
