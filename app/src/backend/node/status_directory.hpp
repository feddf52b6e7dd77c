#pragma once
// The maker's status site: the switch that allows reading it, the parsers of
// its per-chain status document (relays ranked, public nodes, the network),
// server icons, and the directory client that caches one document per chain.
#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "http_client.hpp"
#include "net_gate.hpp"
#include "records/node_info_records.hpp"

namespace korvo::app::node {

/// Status documents larger than this are refused while they are read.
inline constexpr qint64 kMaxStatusDocument = 1048576;

struct RelayStatus {
    net::MuraboxRelay relay;
    bool healthy{false};
    bool verified{false};
    std::optional<QString> label, operatorName;
    std::optional<std::int64_t> latencyMs;
    std::optional<ServerIcon> icon;
};

struct NodeStatus {
    QString url;
    std::optional<QString> operatorName;
    std::optional<std::int64_t> height, latencyMs;
    NodeHealthState state{NodeHealthState::unknown};
    std::optional<QString> reason, nodeVersion;
    std::optional<std::int64_t> tipLag, peers;
    std::optional<double> uptime24h;
    std::optional<QString> listing, country;
    std::optional<ServerIcon> icon;
};

/// A document that cannot be read: its format or a field's type.
struct StatusDocError {
    QString message;
    bool operator==(const StatusDocError&) const = default;
};

std::expected<std::vector<RelayStatus>, StatusDocError> parseRelayStatus(const QString& document);
std::expected<std::vector<NodeStatus>, StatusDocError> parseNodeStatus(const QString& document);
std::expected<NetworkStatus, StatusDocError> parseNetworkStatus(const QString& document);
/// An icon whose images are on the status site's own host over https; none otherwise.
std::optional<ServerIcon> parseServerIcon(const nlohmann::json& value, const QString& siteHost);
/// Operator names without control and invisible characters, trimmed; none when empty or over 64 characters.
std::optional<QString> cleanOperator(const QString& name);
std::optional<NodeStatus> nodeStatusFor(const std::vector<NodeStatus>& list, const QString& url);

/// Whether the application may read the status site; every change raises the generation.
class StatusSiteSwitch : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool on READ on WRITE setOn NOTIFY changed)
  public:
    bool on() const { return on_; }
    void setOn(bool on);
    int generation() const { return generation_; }
    /// The one switch of the process.
    static StatusSiteSwitch& instance();
  signals:
    void changed(bool on);

  private:
    bool on_{true};
    int generation_{0};
};

/// The PNG bytes of an icon, or none.
QCoro::Task<std::optional<QByteArray>> fetchServerIcon(QUrl url);

/// Server icons for the server tiles: each is downloaded once per run.
/// Bytes that came back stay; a fetch that gave nothing is tried again by
/// the next reader; readers of one URL while its download runs share it.
class ServerIconCache {
  public:
    using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl)>;
    explicit ServerIconCache(Fetch fetch = fetchServerIcon) : fetch_(std::move(fetch)) {}
    QCoro::Task<std::optional<QByteArray>> icon(QUrl url);
    /// The cache of the process.
    static ServerIconCache& instance();

    struct Pending;

  private:
    Fetch fetch_;
    std::map<QString, QByteArray> kept_;
    std::map<QString, std::shared_ptr<Pending>> running_;
};

class HttpRelayDirectory {
  public:
    using Get =
        std::function<QCoro::Task<std::expected<net::HttpReply, net::NetError>>(QUrl, std::chrono::milliseconds)>;
    HttpRelayDirectory();

    QCoro::Task<std::expected<std::vector<RelayStatus>, QString>> relays(QString chain);
    QCoro::Task<std::expected<std::vector<NodeStatus>, QString>> nodes(QString chain);
    QCoro::Task<std::expected<NetworkStatus, QString>> network(QString chain);

    // Replaceable in tests.
    Get get;
    std::function<std::chrono::steady_clock::time_point()> clock{[] { return std::chrono::steady_clock::now(); }};
    std::chrono::milliseconds retryPause{1000};
    int requests{0};

    struct Pending;

  private:
    /// The chain's document text, shared by every reader within the fresh time.
    QCoro::Task<std::expected<QString, QString>> status(QString chain);
    QCoro::Task<std::expected<QString, QString>> fetch(QString chain);

    std::map<QString, std::pair<std::chrono::steady_clock::time_point, std::shared_ptr<Pending>>> cache_;
    int generation_{0};
};

/// The directory every reader of the process shares, so one document read
/// serves them all within its fresh time.
HttpRelayDirectory& relayDirectory();

}  // namespace korvo::app::node
