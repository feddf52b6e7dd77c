#pragma once
// Nodes on the user's own computer or under the user's control: whether a
// node answers on the local API address (and whether it is our built-in
// one), what running the built-in node here would take, the peers of a
// node with a short history of their counts, and two peer figures.
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "built_in_node.hpp"
#include "chain_data.hpp"
#include "node_api.hpp"

namespace korvo::app::node {

/// The chain-data size to expect on mainnet when no folder was found.
inline constexpr std::int64_t kMainnetChainEstimate = 5368709120;

/// Never fails. `url` defaults to the configured local API address.
/// `transport` replaces the network in tests.
QCoro::Task<LocalNodeProbe> detectLocalNode(const BuiltInNode* ours, std::optional<QString> url,
                                            NodeApiClient::Transport transport = {});
QCoro::Task<LocalNodeFacts> localNodeFacts(
    Chain chain, QString folder, std::vector<ChainDataInfo> candidates,
    std::function<QCoro::Task<std::optional<std::int64_t>>(QString)> freeBytes = realFreeBytes);

std::optional<std::int64_t> maxPeerHeight(const std::vector<ConnectedPeer>& peers);
/// The upper middle height for an even count.
std::optional<std::int64_t> medianPeerHeight(const std::vector<ConnectedPeer>& peers);

class PeerService {
  public:
    static constexpr std::size_t kHistory = 240;
    static constexpr std::chrono::seconds kSampleEvery{29};

    explicit PeerService(NodeApiClient client) : client_(std::move(client)) {}
    std::function<QDateTime()> now{[] { return QDateTime::currentDateTime(); }};
    /// When set, the node is asked only while it gives true (the built-in
    /// node's own program answers at the address); else every call fails as
    /// unreachable without a request.
    std::function<bool()> askable;

    /// Fails with the node client's error and changes nothing then.
    QCoro::Task<NodeResult<PeerSnapshot>> refresh();
    /// The median height of the node's connected peers (the network height
    /// the local node controller takes); none when no peer is connected.
    QCoro::Task<NodeResult<std::optional<std::int64_t>>> medianHeight() const;
    std::vector<PeerCountSample> history() const { return history_; }
    QCoro::Task<NodeResult<void>> ban(QString addr);
    QCoro::Task<NodeResult<void>> unban(QString addr);

  private:
    NodeApiClient client_;
    std::map<QString, QDateTime> firstSeen_;
    std::map<QString, int> misses_;
    std::vector<PeerCountSample> history_;
};

/// The connections a node reports on its owner API, none on any failure.
/// The owner API answers only with the node's secret where it has one
/// (the built-in node's), so a caller that holds it passes it.
QCoro::Task<std::optional<std::int64_t>> nodePeerCount(QString url, NodeApiClient::Secret secret = {},
                                                       NodeApiClient::Transport transport = {});

}  // namespace korvo::app::node
