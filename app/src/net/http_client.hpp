#pragma once
// The application's own small HTTP client: every request passes the network
// gate, at every redirect again, travels through Tor where the routing says
// so, is bounded in time and, where the caller asks, in size, and uses a
// connection of its own that is closed when the request ends.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "http_wire.hpp"
#include "net_errors.hpp"
#include "net_gate.hpp"

namespace korvo::app::net {

struct HttpReply {
    int status{0};
    QString body;  ///< UTF-8, malformed sequences replaced
};

struct HttpBytes {
    int status{0};
    QByteArray bytes;
};

/// Extra request headers; a later value replaces an earlier one of the same name.
using HttpHeaders = std::vector<std::pair<QString, QString>>;

inline constexpr int kMaxRedirects = 5;

QCoro::Task<std::expected<HttpReply, NetError>> httpGet(QUrl uri, HttpHeaders headers = {},
                                                        std::chrono::milliseconds timeout = std::chrono::seconds(15),
                                                        std::optional<qint64> maxBytes = std::nullopt);
/// GET with a 10 s limit and a 262144-byte body limit.
QCoro::Task<std::expected<HttpBytes, NetError>> httpGetBytes(QUrl uri);
/// POST of a JSON body ("content-type": "application/json"), no size limit.
QCoro::Task<std::expected<HttpReply, NetError>> httpPost(QUrl uri, QByteArray body, std::chrono::milliseconds timeout);

/// Whether a GET follows redirects. Callers that send a credential refuse
/// them, so the credential never travels to another address.
enum class Redirects { follow, refuse };

/// The one place a request is made. GET requests follow up to five
/// redirects, each hop prepared by the gate as a new request, unless the
/// caller refuses them; other methods give the redirect answer back.
QCoro::Task<std::expected<HttpBytes, NetError>> httpSendRaw(QByteArray method, QUrl uri, HttpHeaders headers,
                                                            std::optional<QByteArray> body,
                                                            std::chrono::milliseconds timeout,
                                                            std::optional<qint64> maxBytes,
                                                            Redirects redirects = Redirects::follow);

/// Where a streamed GET hands its answer.
struct HttpStreamSink {
    /// The answer's head; false: the body is not wanted and the connection is closed.
    std::function<bool(const HttpHead&)> head;
    /// Each piece of the body in order; false: no more is read.
    std::function<bool(const QByteArray&)> chunk;
};

/// How a streamed answer ended without a failure.
enum class HttpStreamEnd {
    complete,  ///< the whole body was handed on
    stopped,   ///< the sink declined the head or a piece
};

/// A GET whose body is handed on piece by piece as it arrives, never held
/// whole. `connectLimit` bounds the way to the answer's head (redirects
/// included, followed as by `httpSendRaw`), `stall` every wait for the next
/// piece of the body. A body that ends before its announced length fails
/// ("HttpException"), as does one that breaks off ("SocketException") or
/// stalls (a time-out).
QCoro::Task<std::expected<HttpStreamEnd, NetError>> httpGetStream(QUrl uri, HttpHeaders headers,
                                                                  std::chrono::milliseconds connectLimit,
                                                                  std::chrono::milliseconds stall, HttpStreamSink sink);

/// A relay probe that may not run: traffic waits for Tor or the application is offline.
struct ProbeNotRun {
    QString text() const { return QStringLiteral("ProbeNotRun: Tor is not connected"); }
    bool operator==(const ProbeNotRun&) const = default;
};

/// Whether a WebSocket opening handshake with the URI completes in time.
QCoro::Task<std::expected<bool, ProbeNotRun>> probeWebSocket(QUrl uri, std::chrono::milliseconds timeout);

/// "ws" for a loopback host ("localhost", "::1", 127.x.y.z), else "wss".
QUrl relayProbeUri(const MuraboxRelay& relay);

class RelayProbe {
  public:
    virtual ~RelayProbe() = default;
    virtual QCoro::Task<std::expected<bool, ProbeNotRun>> reachable(MuraboxRelay relay) const = 0;
};

/// Probes a relay's WebSocket at most twice (a second time only over Tor,
/// when the first failed early) and logs one line.
class WebSocketRelayProbe : public RelayProbe {
  public:
    using Probe = std::function<QCoro::Task<std::expected<bool, ProbeNotRun>>(QUrl, std::chrono::milliseconds)>;
    using Elapsed = std::function<std::chrono::milliseconds()>;

    WebSocketRelayProbe();
    /// Tests drive the probe and the stopwatch.
    WebSocketRelayProbe(Probe probe, std::function<Elapsed()> stopwatch);

    QCoro::Task<std::expected<bool, ProbeNotRun>> reachable(MuraboxRelay relay) const override;

    std::function<QUrl(const MuraboxRelay&)> uriOf{relayProbeUri};

  private:
    Probe probe_;
    std::function<Elapsed()> stopwatch_;
};

}  // namespace korvo::app::net
