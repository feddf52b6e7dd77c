#pragma once
// The application's own SOCKS5 client for the core's Tor port: user name and
// password with fresh random credentials on every connection (so each stream
// gets its own circuit), host names always sent as names, and TLS on the
// tunnel wherever a request leaves through a Tor exit.
#include <QByteArray>
#include <QSslSocket>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net_errors.hpp"

namespace korvo::app::net {

/// The SOCKS endpoint of the core's Tor client, always on 127.0.0.1.
struct SocksProxy {
    QString host{QStringLiteral("127.0.0.1")};
    int port{0};
    bool operator==(const SocksProxy& o) const { return port == o.port; }
    /// "SocksProxy(127.0.0.1:9050)"
    QString text() const;
};

/// Where a clear-net host and port are reached as an onion service.
struct OnionRecord {
    QString onion;
    int onionPort{0};
    bool tls{false};
    bool operator==(const OnionRecord&) const = default;
};

/// Host and port to the onion service that stands for them, or none.
using OnionOf = std::function<std::optional<OnionRecord>(const QString& host, int port)>;

/// The handshake's limit (and the TLS set-up's) unless a test asks otherwise.
inline constexpr std::chrono::milliseconds kSocksLimit{60000};

/// "general failure", ... , "reply 240" for codes outside the standard table.
QString socksReplyText(int code);
/// 12 lower-case hexadecimal digits from the secure random source.
QString socksRandomCredential();

/// Connects `socket` to the proxy and opens a tunnel to host and port; the
/// socket is then a plain byte stream to the target, and any bytes the proxy
/// sent right after its reply are the first the caller reads. On failure the
/// socket is aborted.
QCoro::Task<std::expected<void, SocksError>> socksConnect(QSslSocket& socket, SocksProxy proxy, QString host, int port,
                                                          std::chrono::milliseconds limit = kSocksLimit);
/// As socksConnect, then TLS on the tunnel, checked against `serverName`
/// with the system's trusted roots.
QCoro::Task<std::expected<void, SocksError>> socksConnectTls(QSslSocket& socket, SocksProxy proxy, QString host,
                                                             int port, QString serverName,
                                                             std::chrono::milliseconds limit = kSocksLimit);

/// The configured route of a clear-net host and port; none while the settings are not loaded.
std::optional<OnionRecord> torBuiltInOnion(const QString& host, int port);
/// Whether the host is, or lies under, one of the configured onion-only domains.
bool isOnionOnlyHost(const QString& host);

/// Makes the connection of one request through Tor: to the target's onion
/// service when there is one, else through an exit and only with TLS.
class SocksConnector {
  public:
    SocksConnector(SocksProxy proxy, OnionOf onionOf) : proxy_(std::move(proxy)), onionOf_(std::move(onionOf)) {}
    /// Readies `socket` for a request to `target` (its scheme, host and port;
    /// "https" and "wss" are secure).
    QCoro::Task<std::expected<void, SocksError>> connect(QSslSocket& socket, QUrl target) const;
    const SocksProxy& proxy() const { return proxy_; }

    std::chrono::milliseconds limit{kSocksLimit};

  private:
    SocksProxy proxy_;
    OnionOf onionOf_;
};

}  // namespace korvo::app::net

namespace korvo::app::net {
inline SocksConnector socksConnectionFactory(SocksProxy proxy, OnionOf onionOf) {
    return SocksConnector(std::move(proxy), std::move(onionOf));
}
}  // namespace korvo::app::net
