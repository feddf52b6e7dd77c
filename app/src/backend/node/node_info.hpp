#pragma once
// What is known about a node address the user has chosen or might choose:
// read from the status site's monitor for listed public nodes, else asked of
// the node itself with a few cheap calls, with this computer's latency and,
// for nodes that are not public, a verdict on its head.
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "local_address.hpp"
#include "node_api.hpp"
#include "records/node_info_records.hpp"
#include "status_directory.hpp"

namespace korvo::app::node {

/// −1, 0 or 1 comparing dotted version numbers ("v4.1" equals "4.1.0");
/// none when either has no leading digits. A piece too long for 64 bits
/// counts as the largest number.
std::optional<int> compareVersions(const QString& a, const QString& b);

class NodeInfoService {
  public:
    using NodeList = std::function<QCoro::Task<std::expected<std::vector<NodeStatus>, QString>>(QString network)>;
    using Network = std::function<QCoro::Task<std::expected<NetworkStatus, QString>>(QString network)>;
    using ClientFactory = std::function<NodeApiClient(const QString& url, std::chrono::milliseconds limit)>;

    /// `network` may be empty (no network status).
    NodeInfoService(NodeList nodes, Network network);
    /// Both from one status-site reader.
    static NodeInfoService over(std::shared_ptr<HttpRelayDirectory> directory);

    // Replaceable collaborators.
    ClientFactory client{
        [](const QString& url, std::chrono::milliseconds limit) { return NodeApiClient(url, {}, limit); }};
    std::function<bool()> torWanted{[] { return net::TorNet::torWanted(); }};
    std::function<QDateTime()> now{[] { return QDateTime::currentDateTimeUtc(); }};
    std::function<std::expected<net::NodeClass, settings::SettingsStateError>(const QString&, bool)> classOf{
        [](const QString& url, bool mine) { return net::nodeClassOf(url, mine); }};
    std::chrono::milliseconds waitDirect{6000};
    std::chrono::milliseconds waitTor{30000};

    /// Never fails: an unreachable site or node becomes part of the answer.
    QCoro::Task<NodeInfo> info(QString url, std::optional<QString> network, bool mine = false);
    /// The median of the last three latency samples on the address's current route.
    std::optional<std::int64_t> measuredLatency(const QString& url) const;

  private:
    std::chrono::milliseconds wait() const { return torWanted() ? waitTor : waitDirect; }
    bool torFor(const QString& url) const;
    void noteLatency(const QString& url, std::int64_t ms);
    QCoro::Task<std::optional<std::int64_t>> measure(QString url);
    NodeInfo fromMonitor(const QString& url, const NodeStatus& entry, const std::optional<NetworkStatus>& net,
                         std::optional<std::int64_t> measured) const;
    QCoro::Task<NodeInfo> limited(QString url, std::optional<NetworkStatus> net, net::NodeClass cls);

    NodeList nodes_;
    Network network_;
    std::map<QString, std::int64_t> lastHeights_;
    std::map<std::pair<QString, bool>, std::vector<std::int64_t>> latency_;
    std::optional<QDateTime> directoryTime_;
};

}  // namespace korvo::app::node
