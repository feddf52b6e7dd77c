/*
 * Sends HTTP requests over a new socket for each hop and checks whether a relay answers as a
 * WebSocket server. httpSendRaw and httpGetStream loop over the hops: requestHead builds the
 * bytes, openAndReadHead gets the route, connects and reads the head, and then either a redirect
 * starts the next hop or the body is read. The steps of a hop share one Wire, which holds the
 * unread bytes, the deadline and whether the stream has ended. httpGet, httpGetBytes and httpPost
 * wrap httpSendRaw. probeWebSocket runs the same steps for an upgrade request, and
 * WebSocketRelayProbe adds the time limits and a second try over Tor.
 */
#include "http_client.hpp"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QSslSocket>

#include <openssl/rand.h>

#include "local_address.hpp"
#include "log/app_log.hpp"
#include "socket_wait.hpp"

namespace korvo::app::net {
namespace {

using wire::protocolError;

/// The kind of a socket failure, without its details.
NetError socketError(const QAbstractSocket& s) {
    // Three TLS failures share one name; anything else, such as a refused connection or an unknown
    // host, counts as a socket failure.
    switch (s.error()) {
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError: return NetError::io(QStringLiteral("HandshakeException"));
        default: return NetError::io(QStringLiteral("SocketException"));
    }
}

// Any scheme other than https and wss counts as plain here, so callers check that the scheme is
// one they accept before they connect.
bool secureScheme(const QUrl& url) {
    const QString s = url.scheme().toLower();
    return s == QLatin1String("https") || s == QLatin1String("wss");
}

/// Reads from one connection into a buffer, within the request's deadline.
struct Wire {
    // Only borrowed: the socket has to outlive the Wire, so callers declare it first.
    QSslSocket& socket;
    // A fixed point in time shared by all waits on this connection; streamBody sets a new one
    // before each wait.
    QDeadlineTimer deadline;
    // Bytes received but not yet used. more() appends, and the readers get the buffer by
    // reference, so what follows the head is still here for the body.
    QByteArray buf;
    // Set once the connection is closed and its last bytes are in `buf`. The readers need it to
    // tell a body ended by the close from one still arriving.
    bool ended{false};

    /// More bytes into `buf`; an ended stream is not an error here.
    QCoro::Task<std::expected<void, NetError>> more() {
        for (;;) {
            // Bytes are looked for before the state, because a closed socket can still hold data
            // that would otherwise be lost.
            if (socket.bytesAvailable() > 0) {
                buf.append(socket.readAll());
                co_return {};
            }
            // A close by the server is a normal end, and UnknownSocketError is what a socket
            // reports when no error was set. Other errors fail the read.
            if (socket.state() != QAbstractSocket::ConnectedState) {
                if (socket.error() != QAbstractSocket::RemoteHostClosedError &&
                    socket.error() != QAbstractSocket::UnknownSocketError)
                    co_return std::unexpected(socketError(socket));
                ended = true;
                co_return {};
            }
            // Checked only when nothing is waiting to be read, so bytes that have already arrived
            // are handed on even after the deadline.
            if (deadline.hasExpired()) co_return std::unexpected(NetError::timedOut());
            // The wait's result is not used: after waking, the loop looks at bytes, state and
            // deadline afresh.
            SocketNews news{socket, deadline};
            co_await news;
        }
    }
};

/// Connects the socket the way the client's route says.
QCoro::Task<std::expected<void, NetError>> open(QSslSocket& socket, const ClientRoute& route, QUrl url,
                                                QDeadlineTimer deadline) {
    const bool secure = secureScheme(url);
    if (route.viaTor) {
        // The connector speaks to the proxy over this socket itself, so Qt must not put a proxy of
        // its own in between.
        socket.setProxy(QNetworkProxy::NoProxy);
        SocksConnector connector = *route.viaTor;
        // The connector gets its own limit or the time left, whichever is shorter: 30 s with 8 s
        // left becomes 8 s. An expired deadline has 0 left, which is raised to 1 ms.
        connector.limit = std::min<std::chrono::milliseconds>(
            connector.limit, std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        auto done = co_await connector.connect(socket, url);
        if (done) co_return {};
        if (done.error().timedOut) co_return std::unexpected(NetError::timedOut());
        co_return std::unexpected(NetError::io(QStringLiteral("SocksError")));
    }
    const auto port = static_cast<quint16>(url.port(secure ? 443 : 80));
    if (secure)
        socket.connectToHostEncrypted(url.host(), port);
    else
        socket.connectToHost(url.host(), port);
    // With TLS the socket is connected before the handshake is done, so a secure connection is
    // ready only once it is encrypted too.
    while (socket.state() != QAbstractSocket::ConnectedState || (secure && !socket.isEncrypted())) {
        // The connect call has already moved the socket on from this state, so finding it here
        // means that the attempt failed.
        if (socket.state() == QAbstractSocket::UnconnectedState) co_return std::unexpected(socketError(socket));
        if (deadline.hasExpired()) co_return std::unexpected(NetError::timedOut());
        SocketNews news{socket, deadline};
        co_await news;
    }
    co_return {};
}

// Builds the complete request, body included, so that it can be written in one go.
QByteArray requestHead(const QByteArray& method, const QUrl& url, const HttpHeaders& headers,
                       const std::optional<QByteArray>& body) {
    // Only path and query go into the request line; the fragment stays with the client. An address
    // without either asks for "/".
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty()) target = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    // QUrl gives an IPv6 host without brackets, but the header needs them to set the address apart
    // from a port: ::1 becomes [::1].
    if (host.contains(':')) host = '[' + host + ']';
    const int defaultPort = secureScheme(url) ? 443 : 80;
    // The port is named only when it is not the scheme's default: 8080 is added, 443 with https is
    // not.
    if (url.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(url.port());

    // Later values replace earlier ones; names compared in lower case.
    std::vector<std::pair<QString, QString>> merged;
    for (const auto& [name, value] : headers) {
        // Dropping the earlier entry and appending the new one means that the last value wins and
        // also takes the later place.
        std::erase_if(merged, [&](const auto& e) { return e.first.compare(name, Qt::CaseInsensitive) == 0; });
        merged.emplace_back(name, value);
    }
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nhost: " + host + "\r\n";
    bool hasConnection = false;
    for (const auto& [name, value] : merged) {
        // Both are written by this function from the address and the body, so a caller's own value
        // is dropped instead of being sent twice.
        if (name.compare(QLatin1String("host"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("content-length"), Qt::CaseInsensitive) == 0)
            continue;
        if (name.compare(QLatin1String("connection"), Qt::CaseInsensitive) == 0) hasConnection = true;
        // A value with a line break would start a header of its own.
        QByteArray v = value.toUtf8();
        v.replace('\r', ' ').replace('\n', ' ');
        out += name.toUtf8() + ": " + v + "\r\n";
    }
    // A socket serves one request only, so the server is asked to close after its answer. The
    // upgrade request brings its own value and keeps it.
    if (!hasConnection) out += "connection: close\r\n";
    // An empty body still sends a length of 0; only a missing body sends no length.
    if (body) out += "content-length: " + QByteArray::number(body->size()) + "\r\n";
    out += "\r\n";
    if (body) out += *body;
    return out;
}

/// Sends the request and reads the answer's head; what follows it stays in `wire.buf`.
QCoro::Task<std::expected<HttpHead, NetError>> sendAndReadHead(Wire& wire, const QByteArray& request) {
    // This only queues the bytes; they go out while the coroutine waits in more().
    wire.socket.write(request);
    for (;;) {
        // Without a result the head is still incomplete and more bytes are needed. Passing `ended`
        // makes the parser decide at the end of the stream; otherwise the loop would go round
        // forever, since more() returns at once on a closed socket.
        auto head = wire::takeHead(wire.buf, wire.ended);
        if (head) co_return *head;
        auto more = co_await wire.more();
        if (!more) co_return std::unexpected(more.error());
    }
}

/// A body read (a struct: an expected of QByteArray itself trips the
/// compiler inside awaited tasks).
struct Body {
    QByteArray bytes;
};

/// The body of an answer, checked against the limit as it grows.
QCoro::Task<std::expected<Body, NetError>> readBody(Wire& wire, const HttpHead& head, const QByteArray& method,
                                                    std::optional<qint64> maxBytes) {
    // An answer to HEAD may state a length though no body follows, so the reader has to know the
    // method.
    wire::BodyReader reader(head, method == "HEAD", maxBytes);
    for (;;) {
        auto read = reader.step(wire.buf, wire.ended);
        if (read) {
            if (!*read) co_return std::unexpected(read->error());
            co_return Body{std::move(**read)};
        }
        auto more = co_await wire.more();
        if (!more) co_return std::unexpected(more.error());
    }
}

/// The body handed on piece by piece; each wait for more may take `stall`.
QCoro::Task<std::expected<HttpStreamEnd, NetError>> streamBody(Wire& wire, const HttpHead& head,
                                                               std::chrono::milliseconds stall,
                                                               const std::function<bool(const QByteArray&)>& chunk) {
    using Kind = wire::BodyStream::Out::Kind;
    wire::BodyStream stream(head);
    for (;;) {
        auto out = stream.step(wire.buf, wire.ended);
        if (out.kind == Kind::complete) co_return HttpStreamEnd::complete;
        if (out.kind == Kind::failed) co_return std::unexpected(out.error);
        if (out.kind == Kind::piece) {
            // Empty pieces are not passed on. A sink that returns false ends the stream as
            // stopped, which is a result and not an error.
            if (!out.piece.isEmpty() && !chunk(out.piece)) co_return HttpStreamEnd::stopped;
            // The buffer may hold further pieces, so it is used up before waiting for more.
            continue;
        }
        // Replaces the connect deadline, and again for every wait, so the limit applies to silence
        // and not to the whole stream: with 30 s, an answer may run for hours as long as something
        // arrives within each 30 s.
        wire.deadline = QDeadlineTimer(stall);
        auto got = co_await wire.more();
        if (!got) co_return std::unexpected(got.error());
    }
}

// Other statuses in the 300s, such as 304, are handed to the caller as ordinary answers.
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// Prepares one hop: the gate decides from the hop's own address.
QCoro::Task<std::expected<ClientRoute, NetError>> prepare(const QUrl& url) {
    const bool loopback = isLoopbackUrl(url);
    // A loopback address does not have to wait for Tor; any other hop is held here before its
    // route is chosen.
    if (!loopback) co_await TorNet::untilConnected();
    ClientRoute route;
    if (auto ok = TorNet::configure(route, isLocalAddressUrl(url.toString()), loopback); !ok)
        co_return std::unexpected(ok.error());
    co_return route;
}

/// One hop up to the answer's head: checks the address, routes and connects
/// the socket, sends the request and reads the head. A failed hop leaves the
/// socket closed.
QCoro::Task<std::expected<HttpHead, NetError>> openAndReadHead(Wire& wire, const QUrl& url, QByteArray request) {
    // Runs for every hop, so a redirect to another scheme or to an address without a host fails
    // here, before anything is connected.
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        co_return std::unexpected(NetError::io(QStringLiteral("ArgumentError")));
    auto route = co_await prepare(url);
    if (!route) co_return std::unexpected(route.error());
    auto opened = co_await open(wire.socket, *route, url, wire.deadline);
    if (!opened) {
        wire.socket.abort();
        co_return std::unexpected(opened.error());
    }
    auto head = co_await sendAndReadHead(wire, request);
    if (!head) wire.socket.abort();
    co_return head;
}

/// Where a redirect answer sends the next hop, unless it cannot be followed.
std::expected<QUrl, NetError> redirectTarget(const HttpHead& head, const QUrl& url, int hop) {
    const auto location = head.field("location");
    // Hops count from 0, so exactly kMaxRedirects redirects are followed and the next one fails,
    // as does an answer that names no target.
    if (!location || hop >= kMaxRedirects) return std::unexpected(NetError::io(QStringLiteral("RedirectException")));
    // A relative target is resolved against the current address: /b received for /a keeps the
    // scheme, host and port.
    return url.resolved(QUrl::fromEncoded(*location));
}

QByteArray randomBytes(int n) {
    QByteArray b(n, '\0');
    // Ends the program when OpenSSL cannot deliver, since the buffer would otherwise go out as
    // predictable bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n) != 1) qFatal("the secure random source failed");
    return b;
}

}  // namespace

// Any status counts as success, a 404 included; errors stand for failures to get an answer. The
// parameters are values because the coroutine can still run after the caller's temporaries are
// gone.
QCoro::Task<std::expected<HttpBytes, NetError>> httpSendRaw(QByteArray method, QUrl uri, HttpHeaders headers,
                                                            std::optional<QByteArray> body,
                                                            std::chrono::milliseconds timeout,
                                                            std::optional<qint64> maxBytes, Redirects redirects) {
    // One deadline covers everything: waiting for Tor, all redirects, connecting and the body.
    const QDeadlineTimer deadline(timeout);
    QUrl url = uri;
    // A redirected POST is not repeated elsewhere; its 3xx answer goes back to the caller as it
    // is.
    const bool follows = (method == "GET" || method == "HEAD") && redirects == Redirects::follow;
    for (int hop = 0;; ++hop) {
        QSslSocket socket;
        // A fresh buffer for each hop keeps leftover bytes of a redirect answer out of the next
        // one.
        Wire wire{socket, deadline, {}, false};
        // Built anew for each hop, because the request line and the host header change with the
        // address.
        QByteArray request = requestHead(method, url, headers, body);
        auto head = co_await openAndReadHead(wire, url, std::move(request));
        if (!head) co_return std::unexpected(head.error());
        if (follows && isRedirect(head->status)) {
            socket.abort();
            auto next = redirectTarget(*head, url, hop);
            if (!next) co_return std::unexpected(next.error());
            url = *next;
            continue;
        }
        auto bytes = co_await readBody(wire, *head, method, maxBytes);
        socket.abort();
        if (!bytes) co_return std::unexpected(bytes.error());
        co_return HttpBytes{head->status, bytes->bytes};
    }
}

QCoro::Task<std::expected<HttpStreamEnd, NetError>> httpGetStream(QUrl uri, HttpHeaders headers,
                                                                  std::chrono::milliseconds connectLimit,
                                                                  std::chrono::milliseconds stall,
                                                                  HttpStreamSink sink) {
    // Covers all hops up to the final head; from then on the stall limit applies.
    const QDeadlineTimer deadline(connectLimit);
    QUrl url = uri;
    for (int hop = 0;; ++hop) {
        QSslSocket socket;
        Wire wire{socket, deadline, {}, false};
        QByteArray request = requestHead("GET", url, headers, std::nullopt);
        auto head = co_await openAndReadHead(wire, url, std::move(request));
        if (!head) co_return std::unexpected(head.error());
        if (isRedirect(head->status)) {
            socket.abort();
            auto next = redirectTarget(*head, url, hop);
            if (!next) co_return std::unexpected(next.error());
            url = *next;
            continue;
        }
        // The sink sees only the final head, not those of redirects, and can refuse the answer
        // before its body is read.
        if (sink.head && !sink.head(*head)) {
            socket.abort();
            co_return HttpStreamEnd::stopped;
        }
        std::function<bool(const QByteArray&)> chunk = sink.chunk;
        // Calling an empty std::function throws, so a missing sink is replaced by one that accepts
        // every piece.
        if (!chunk) chunk = [](const QByteArray&) { return true; };
        auto streaming = streamBody(wire, *head, stall, chunk);
        auto ended = co_await std::move(streaming);
        socket.abort();
        co_return ended;
    }
}

// Bytes that are not valid UTF-8 become replacement characters in the reply, so content that must
// stay exact needs one of the byte variants.
QCoro::Task<std::expected<HttpReply, NetError>> httpGet(QUrl uri, HttpHeaders headers,
                                                        std::chrono::milliseconds timeout,
                                                        std::optional<qint64> maxBytes) {
    QByteArray method = "GET";
    auto raw =
        co_await httpSendRaw(std::move(method), std::move(uri), std::move(headers), std::nullopt, timeout, maxBytes);
    if (!raw) co_return std::unexpected(raw.error());
    co_return HttpReply{raw->status, QString::fromUtf8(raw->bytes)};
}

QCoro::Task<std::expected<HttpBytes, NetError>> httpGetBytes(QUrl uri) {
    QByteArray method = "GET";
    HttpHeaders noHeaders;
    const std::chrono::milliseconds timeout = std::chrono::seconds(10);
    // The body may have at most 262144 bytes, or 256 KiB. The status is not judged here; callers
    // find it in the result.
    co_return co_await httpSendRaw(std::move(method), std::move(uri), std::move(noHeaders), std::nullopt, timeout,
                                   262144);
}

QCoro::Task<std::expected<HttpReply, NetError>> httpPost(QUrl uri, QByteArray body, std::chrono::milliseconds timeout) {
    HttpHeaders headers;
    headers.emplace_back(QStringLiteral("content-type"), QStringLiteral("application/json"));
    QByteArray method = "POST";
    auto raw = co_await httpSendRaw(std::move(method), std::move(uri), std::move(headers), std::move(body), timeout,
                                    std::nullopt);
    if (!raw) co_return std::unexpected(raw.error());
    co_return HttpReply{raw->status, QString::fromUtf8(raw->bytes)};
}

// There are three outcomes: true for a completed upgrade, false for a check that failed, and
// ProbeNotRun when the check could not be made and so says nothing about the relay.
QCoro::Task<std::expected<bool, ProbeNotRun>> probeWebSocket(QUrl uri, std::chrono::milliseconds timeout) {
    const bool loopback = isLoopbackUrl(uri);
    if (!loopback) {
        if (NetGate::offline()) co_return std::unexpected(ProbeNotRun{});
        co_await TorNet::untilConnected();
        // The wait can end without a connection; that is no verdict on the relay, so it must not
        // be reported as false.
        if (TorNet::mode() == TorNetMode::waiting) co_return std::unexpected(ProbeNotRun{});
    }
    const QString scheme = uri.scheme().toLower();
    if ((scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) || uri.host().isEmpty()) co_return false;
    ClientRoute route;
    if (!TorNet::configure(route, false, loopback)) co_return false;

    // The time starts only now, so waiting for Tor does not use up the probe's limit, unlike in
    // httpSendRaw.
    const QDeadlineTimer deadline(timeout);
    QSslSocket socket;
    Wire wire{socket, deadline, {}, false};
    if (!co_await open(socket, route, uri, deadline)) {
        socket.abort();
        co_return false;
    }
    const QByteArray key = randomBytes(16).toBase64();
    const HttpHeaders upgrade{{QStringLiteral("connection"), QStringLiteral("Upgrade")},
                              {QStringLiteral("upgrade"), QStringLiteral("websocket")},
                              {QStringLiteral("sec-websocket-key"), QString::fromLatin1(key)},
                              {QStringLiteral("sec-websocket-version"), QStringLiteral("13")}};
    const QByteArray request = requestHead("GET", uri, upgrade, std::nullopt);
    auto head = co_await sendAndReadHead(wire, request);
    // The WebSocket standard has the server hash the key together with this fixed text. Only a
    // server that handled this very request can return the value, so a replayed or generic answer
    // does not pass.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    // All three must match; an absent header is an empty optional and so never equals the expected
    // value.
    const bool upgraded = head && head->status == 101 && head->field("sec-websocket-accept") == accept &&
                          head->field("upgrade").value_or(QByteArray()).toLower() == "websocket";
    if (upgraded) {
        // A masked close frame with code 1000; the answer is not awaited.
        const QByteArray mask = randomBytes(4);
        // The two bytes announce a final close frame and a masked payload of two bytes. The code
        // 1000 is 0x03E8, sent as 03 and E8, each combined with its byte of the mask.
        QByteArray frame("\x88\x82", 2);
        frame += mask;
        frame += char(0x03 ^ mask[0]);
        frame += char(0xE8 ^ mask[1]);
        socket.write(frame);
        // abort() throws away unsent data, so the frame has to be pushed out first.
        socket.flush();
    }
    socket.abort();
    co_return upgraded;
}

QUrl relayProbeUri(const MuraboxRelay& relay) {
    const QString h = relay.host.toLower();
    bool loopback = h == QLatin1String("localhost") || h == QLatin1String("::1") || h == QLatin1String("[::1]");
    if (!loopback) {
        const auto bytes = literalBytes(h);
        loopback = bytes && bytes->size() == 4 && static_cast<std::uint8_t>(bytes->at(0)) == 127;
    }
    QUrl url;
    // A relay on this machine is asked without TLS, all others with it.
    url.setScheme(loopback ? QStringLiteral("ws") : QStringLiteral("wss"));
    url.setHost(relay.host);
    url.setPort(relay.port);
    return url;
}

WebSocketRelayProbe::WebSocketRelayProbe()
    : WebSocketRelayProbe(probeWebSocket, [] {
          // Each call starts a clock of its own. The lambda shares it by pointer, so copies of the
          // Elapsed read the same clock.
          auto clock = std::make_shared<QElapsedTimer>();
          clock->start();
          return Elapsed([clock] { return std::chrono::milliseconds(clock->elapsed()); });
      }) {}

// Takes the probe and the clock from the caller, so the retry rule can run without a network or
// real waiting.
WebSocketRelayProbe::WebSocketRelayProbe(Probe probe, std::function<Elapsed()> stopwatch)
    : probe_(std::move(probe)), stopwatch_(std::move(stopwatch)) {}

QCoro::Task<std::expected<bool, ProbeNotRun>> WebSocketRelayProbe::reachable(MuraboxRelay relay) const {
    const QUrl uri = uriOf(relay);
    // Read once, so the limit, the retry and the log line agree even if the setting changes during
    // the check.
    const bool overTor = TorNet::torWanted();
    const std::chrono::milliseconds timeout = overTor ? std::chrono::seconds(45) : std::chrono::seconds(6);
    const Elapsed elapsed = stopwatch_();
    auto answer = co_await probe_(uri, timeout);
    if (!answer) co_return answer;
    int tries = 1;
    // Only a quick failure over Tor gets a second try: it must come within half the limit, 22.5 s
    // of 45 s. The second try has the full limit again, and a direct connection is never retried.
    if (!*answer && overTor && elapsed() < timeout / 2) {
        answer = co_await probe_(uri, timeout);
        if (!answer) co_return answer;
        tries = 2;
    }
    // The time logged covers both tries. All values go in through a single arg call, so a percent
    // sign in the host is not taken for a placeholder.
    platform::logInfo(
        QStringLiteral("send"),
        QStringLiteral("relay check %1: %2%3, %4 %5, %6 ms")
            .arg(relay.host, *answer ? QStringLiteral("answers") : QStringLiteral("no answer"),
                 overTor ? QStringLiteral(" over Tor") : QString(), QString::number(tries),
                 tries == 1 ? QStringLiteral("try") : QStringLiteral("tries"), QString::number(elapsed().count())));
    co_return *answer;
}

}  // namespace korvo::app::net
