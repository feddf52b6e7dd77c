#pragma once
// What is known about a node address, as the node layer hands it up: the
// status site's health and network figures, a server's icon, and the
// answer about one node (from the status site's monitor or from the node
// itself). Plain values; their member functions are defined by the node
// layer (backend/node).
#include <QDateTime>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

#include "local_address.hpp"

namespace korvo::app::node {

enum class NodeHealthState { healthy, degraded, down, unknown };

struct ServerIcon {
    QString hash;
    QMap<int, QString> urls;  ///< pixel size to image URL, ascending; never empty
    QString forPixels(double pixels) const;
    bool operator==(const ServerIcon& o) const { return hash == o.hash; }
};

struct NetworkStatus {
    std::optional<std::int64_t> tipHeight, tipAgeS;
    std::optional<QString> releasedNodeVersion;
    std::optional<std::int64_t> nodesHealthy, nodesTotal, muraboxHealthy, muraboxTotal;
    std::optional<bool> forked;
};

enum class NodeInfoSource { none, limited, directory };
enum class NodeHead { syncing, behind, synced, down };
enum class TipReference { statusSite, publicNodes };

struct NodeInfo {
    QString url;
    NodeInfoSource source{NodeInfoSource::none};
    QDateTime checkedAt;
    NodeHealthState state{NodeHealthState::unknown};
    std::optional<std::int64_t> height, networkHeight, behind;
    std::optional<QString> version, latestVersion;
    std::optional<std::int64_t> latencyMs;
    bool latencyFromSite{false};
    bool viaTor{false};
    std::optional<QDateTime> directoryCheckedAt;
    std::optional<double> uptime24h;
    std::optional<std::int64_t> peers;
    std::optional<QString> operatorName, listing;
    std::optional<bool> readyForTxs;
    std::optional<QDateTime> tipTime;
    std::optional<NetworkStatus> network;
    net::NodeClass nodeClass{net::NodeClass::publicNode};
    std::optional<std::int64_t> poolSize;
    std::optional<NodeHead> head;
    std::optional<TipReference> tipReference;
    std::optional<std::int64_t> tipNodeCount;

    /// Whether a newer node version is out; none when the two cannot be compared.
    std::optional<bool> updateAvailable() const;
};

}  // namespace korvo::app::node
