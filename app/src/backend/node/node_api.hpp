#pragma once
// The application's client of a Mura node's JSON-RPC 2.0 APIs: the owner
// API ("/v2/owner", Basic authorization with the node's API secret) and the
// foreign API ("/v2/foreign"), with the older REST paths where a node lacks
// a method. Every failure, a hostile answer's included, is a NodeRpcException
// value; nothing is thrown.
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "http_client.hpp"
#include "records/node_records.hpp"

namespace korvo::app::node {

QString nodeRpcErrorName(NodeRpcError e);

template <class T>
using NodeResult = std::expected<T, NodeRpcException>;

/// A JSON answer carried through asynchronous steps (a box keeps the
/// library's any-value conversions away from the task machinery).
struct NodeJson {
    nlohmann::json value;
};

struct NodeTipInfo {
    std::int64_t height{0};
    std::optional<QString> lastBlockPushed;
    bool operator==(const NodeTipInfo&) const = default;
};

struct NodeSyncInfo {
    std::optional<std::int64_t> currentHeight, highestHeight, downloadedSize, totalSize, kernels, kernelsTotal, rproofs,
        rproofsTotal;
    bool operator==(const NodeSyncInfo&) const = default;
};

struct NodeStatusInfo {
    std::int64_t protocolVersion{0};
    QString userAgent;
    std::int64_t connections{0};
    NodeTipInfo tip;
    QString syncStatus;
    std::optional<NodeSyncInfo> syncInfo;
    /// The version that ends the user agent ("MW/Mura 5.3.2" gives "5.3.2").
    std::optional<QString> version() const;
    bool operator==(const NodeStatusInfo&) const = default;
};

struct NodeVersionInfo {
    QString nodeVersion;
    bool operator==(const NodeVersionInfo&) const = default;
};

/// The reply parsers, shared with the built-in node's watch.
NodeResult<NodeStatusInfo> parseStatus(const nlohmann::json& v);
NodeResult<NodeTipInfo> parseTip(const nlohmann::json& v);
NodeResult<NodeVersionInfo> parseVersion(const nlohmann::json& v);
NodeResult<bool> parseReadyForTxs(const nlohmann::json& v);
NodeResult<std::vector<ConnectedPeer>> parseConnectedPeers(const nlohmann::json& v);
NodeResult<std::vector<StoredPeer>> parseStoredPeers(const nlohmann::json& v);
std::optional<QDateTime> parseHeaderTime(const nlohmann::json& v);

/// Replies larger than this are refused while they are read: 8 MiB, the
/// wallet core's own node client's bound, holds a stored-peer list of some
/// 45,000 peers (the largest answer a node gives; a status is under 1 KiB).
inline constexpr qint64 kMaxNodeReply = 8388608;

/// A node's reply as JSON: refused when larger than kMaxNodeReply, nested
/// deeper than the application's JSON limit, or not JSON.
NodeResult<nlohmann::json> readReplyJson(const QString& body);
/// The same, read on the thread pool: a large reply never holds up the
/// thread that asked (the window's).
QCoro::Task<NodeResult<NodeJson>> readReplyJsonAside(QString body);
/// A JSON-RPC reply's outcome: its result's "Ok" value, or the failure it
/// tells (its "Err", its error's code and message) for `method`.
NodeResult<nlohmann::json> rpcOutcome(const nlohmann::json& reply, const QString& method);

/// Whether a peer address is ip:port or [ipv6]:port (no zone, port 1 to 65535).
bool isBannablePeer(const QString& text);

class NodeApiClient {
  public:
    struct Reply {
        QString body;
        int status{0};
    };
    using Headers = net::HttpHeaders;
    using Transport =
        std::function<QCoro::Task<NodeResult<Reply>>(QUrl, QString body, Headers, std::chrono::milliseconds)>;
    using Secret = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit NodeApiClient(QString url, Secret secret = {}, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                           Transport transport = {});

    const QString& url() const { return url_; }

    QCoro::Task<NodeResult<NodeStatusInfo>> status() const;
    QCoro::Task<NodeResult<NodeTipInfo>> tip() const;
    QCoro::Task<NodeResult<NodeVersionInfo>> version() const;
    /// None when the node lacks the method.
    QCoro::Task<NodeResult<std::optional<bool>>> readyForTxs() const;
    QCoro::Task<NodeResult<std::int64_t>> poolSize() const;
    QCoro::Task<NodeResult<std::optional<QDateTime>>> headerTime(std::int64_t height) const;
    QCoro::Task<NodeResult<std::vector<ConnectedPeer>>> connectedPeers() const;
    QCoro::Task<NodeResult<std::vector<StoredPeer>>> peers() const;
    QCoro::Task<NodeResult<void>> banPeer(QString addr) const;
    QCoro::Task<NodeResult<void>> unbanPeer(QString addr) const;

    /// The request address for a path; a plain-http node of the local network
    /// goes through `relayUrl`.
    NodeResult<QUrl> endpoint(const QString& path) const;

    /// Maps a LAN node's address to its loopback relay; none when it cannot.
    static inline std::function<std::optional<QUrl>(const QString&)> relayUrl;

    /// One request over the application's HTTP client: no redirects, the
    /// network gate's rules, the reply capped while it is read.
    static QCoro::Task<NodeResult<Reply>> ioTransport(QUrl url, QString body, Headers headers,
                                                      std::chrono::milliseconds timeout);

  private:
    QCoro::Task<NodeResult<NodeJson>> rpc(QString api, QString method, nlohmann::json params) const;
    QCoro::Task<NodeResult<NodeJson>> send(QUrl url, QString body, bool withSecret) const;
    QCoro::Task<NodeResult<NodeJson>> legacyGet(QString path, bool withSecret) const;

    QString url_;
    Secret secret_;
    std::chrono::milliseconds timeout_;
    Transport transport_;
};

}  // namespace korvo::app::node
