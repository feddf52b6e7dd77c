/*
 * Opens a tunnel through a SOCKS5 proxy on an asynchronous socket and, where needed, starts TLS
 * inside it. SocksConnector::connect chooses between an onion service and a Tor exit, then hands
 * over to socksConnect or socksConnectTls; both run the same handshake, which reads each reply
 * through `take`. One deadline is made at the start of either function and passed down, so the
 * steps share a single time budget. The handshake only reports a failure, and the function that
 * called it aborts the socket.
 */
#include "socks_client.hpp"

#include <QDeadlineTimer>

#include <openssl/rand.h>

#include "settings/settings_globals.hpp"
#include "socket_wait.hpp"

namespace korvo::app::net {
namespace {

SocksError fail(const char* text) { return SocksError{QString::fromLatin1(text), std::nullopt, false}; }
SocksError timedOut() { return SocksError{QStringLiteral("timed out"), std::nullopt, true}; }

/// The socket's own failure while bytes are awaited.
SocksError socketFailure(const QAbstractSocket& s) {
    // UnknownSocketError is what a socket reports before any error is recorded, so a connection
    // that ended without a recorded cause reads as closed by the proxy.
    if (s.error() == QAbstractSocket::RemoteHostClosedError || s.error() == QAbstractSocket::UnknownSocketError)
        return fail("proxy closed the connection");
    return SocksError{s.errorString(), std::nullopt, false};
}

/// Bytes taken from the socket (a struct: an expected of QByteArray itself
/// trips the compiler inside awaited tasks).
struct Taken {
    QByteArray bytes;
    char at(qsizetype i) const { return bytes.at(i); }
};

/// Exactly `n` bytes of the socket; what follows them stays in its buffer.
QCoro::Task<std::expected<Taken, SocksError>> take(QAbstractSocket& s, qint64 n, QDeadlineTimer deadline) {
    // The byte count is tested before the state, so a reply that arrived just before the
    // connection closed is still used.
    while (s.bytesAvailable() < n) {
        if (s.state() != QAbstractSocket::ConnectedState) co_return std::unexpected(socketFailure(s));
        if (deadline.hasExpired()) co_return std::unexpected(timedOut());
        SocketNews news{s, deadline};
        co_await news;
    }
    // Reading more than `n` would take bytes that belong to the next reply or, after the last one,
    // to the target's own stream.
    co_return Taken{s.read(n)};
}

QCoro::Task<std::expected<void, SocksError>> handshake(QSslSocket& s, SocksProxy proxy, QString host, int port,
                                                       QDeadlineTimer deadline) {
    const QByteArray name = host.toUtf8();
    // The name's length travels in a single byte, so the limit counts UTF-8 bytes and not
    // characters.
    if (name.isEmpty() || name.size() > 255) co_return std::unexpected(fail("bad host name"));
    if (port < 1 || port > 65535) co_return std::unexpected(fail("bad port"));

    // The address is fixed and proxy.host is not consulted, in line with SocksProxy's equality,
    // which compares the port alone.
    s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(proxy.port));
    while (s.state() != QAbstractSocket::ConnectedState) {
        // connectToHost leaves the unconnected state when it starts, so seeing that state here
        // means the attempt has failed.
        if (s.state() == QAbstractSocket::UnconnectedState)
            co_return std::unexpected(SocksError{s.errorString(), {}, false});
        if (deadline.hasExpired()) co_return std::unexpected(timedOut());
        SocketNews news{s, deadline};
        co_await news;
    }

    // Version 5 with one method offered, number 2 for user name and password. A proxy that picks
    // anything else ends the handshake, so a stream never goes on without credentials.
    s.write(QByteArray("\x05\x01\x02", 3));
    auto method = co_await take(s, 2, deadline);
    if (!method) co_return std::unexpected(method.error());
    if (method->at(0) != 0x05 || method->at(1) != 0x02)
        co_return std::unexpected(fail("proxy refused username/password"));

    const QByteArray user = socksRandomCredential().toLatin1();
    const QByteArray password = socksRandomCredential().toLatin1();
    QByteArray auth;
    // Each credential has 12 characters, so its length fits the one-byte field and the message is
    // 1 + 1 + 12 + 1 + 12 = 27 bytes.
    auth.append(char(0x01)).append(char(user.size())).append(user).append(char(password.size())).append(password);
    s.write(auth);
    auto authReply = co_await take(s, 2, deadline);
    if (!authReply) co_return std::unexpected(authReply.error());
    if (authReply->at(1) != 0x00) co_return std::unexpected(fail("proxy refused the credentials"));

    // The explicit length is needed because the third byte is zero and would otherwise end the
    // literal.
    QByteArray request("\x05\x01\x00\x03", 4);
    request.append(char(name.size())).append(name);
    // The port goes high byte first: 443 is sent as 0x01 and 0xBB.
    request.append(char((port >> 8) & 0xFF)).append(char(port & 0xFF));
    s.write(request);
    auto head = co_await take(s, 4, deadline);
    if (!head) co_return std::unexpected(head.error());
    if (head->at(0) != 0x05) co_return std::unexpected(fail("not a SOCKS5 proxy"));
    // Converted through unsigned char because char may be signed, and a code of 240 would then
    // come out as -16.
    const int code = static_cast<unsigned char>(head->at(1));
    if (code != 0) co_return std::unexpected(SocksError{socksReplyText(code), code, false});
    // What remains is the bound address and two bytes of port. For a name, its length byte is read
    // first, so a name of 9 bytes leaves 9 + 2 = 11.
    qint64 rest = 0;
    switch (head->at(3)) {
        case 0x01: rest = 4 + 2; break;
        case 0x04: rest = 16 + 2; break;
        case 0x03: {
            auto len = co_await take(s, 1, deadline);
            if (!len) co_return std::unexpected(len.error());
            rest = static_cast<unsigned char>(len->at(0)) + 2;
            break;
        }
        default: co_return std::unexpected(fail("bad reply"));
    }
    // The bound address is not used, but it has to be consumed, or the caller would read it as the
    // start of the target's answer.
    auto bound = co_await take(s, rest, deadline);
    if (!bound) co_return std::unexpected(bound.error());
    co_return {};
}

}  // namespace

QString SocksProxy::text() const { return QStringLiteral("SocksProxy(%1:%2)").arg(host).arg(port); }

QString socksReplyText(int code) {
    switch (code) {
        case 1: return QStringLiteral("general failure");
        case 2: return QStringLiteral("not allowed");
        case 3: return QStringLiteral("network unreachable");
        case 4: return QStringLiteral("host unreachable");
        case 5: return QStringLiteral("connection refused");
        case 6: return QStringLiteral("TTL expired");
        case 7: return QStringLiteral("command not supported");
        case 8: return QStringLiteral("address type not supported");
        default: return QStringLiteral("reply ") + QString::number(code);
    }
}

QString socksRandomCredential() {
    unsigned char bytes[6];
    // Without random bytes the process ends, since a repeated credential would break the
    // separation between streams.
    if (RAND_bytes(bytes, sizeof bytes) != 1) qFatal("the secure random source failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

QCoro::Task<std::expected<void, SocksError>> socksConnect(QSslSocket& socket, SocksProxy proxy, QString host, int port,
                                                          std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    auto done = co_await handshake(socket, std::move(proxy), std::move(host), port, deadline);
    if (!done) socket.abort();
    co_return done;
}

QCoro::Task<std::expected<void, SocksError>> socksConnectTls(QSslSocket& socket, SocksProxy proxy, QString host,
                                                             int port, QString serverName,
                                                             std::chrono::milliseconds limit) {
    // Covers the tunnel and TLS together: if the handshake takes 40 of 60 seconds, 20 are left for
    // TLS.
    const QDeadlineTimer deadline(limit);
    auto done = co_await handshake(socket, std::move(proxy), std::move(host), port, deadline);
    if (!done) {
        socket.abort();
        co_return done;
    }
    // TLS over the tunnel; the proxy's address means nothing here, the
    // certificate must name the server.
    socket.setPeerVerifyName(serverName);
    socket.startClientEncryption();
    while (!socket.isEncrypted()) {
        if (socket.state() != QAbstractSocket::ConnectedState) {
            // The text is copied before abort, so it describes the failure that ended TLS.
            const SocksError e{socket.errorString(), std::nullopt, false};
            socket.abort();
            co_return std::unexpected(e);
        }
        if (deadline.hasExpired()) {
            socket.abort();
            co_return std::unexpected(timedOut());
        }
        SocketNews news{socket, deadline};
        co_await news;
    }
    co_return {};
}

std::optional<OnionRecord> torBuiltInOnion(const QString& host, int port) {
    const auto settings = settings::hostSettings();
    if (!settings) return std::nullopt;
    const QString wanted = host.toLower();
    for (const settings::OnionRoute& r : settings->config().torOnions()) {
        // The port has to match as well, so a host listed for 443 has no route for 80. The first
        // matching entry wins.
        if (r.host.toLower() == wanted && r.port == port)
            return OnionRecord{r.onion, static_cast<int>(r.onionPort), r.tls};
    }
    return std::nullopt;
}

bool isOnionOnlyHost(const QString& host) {
    const auto settings = settings::hostSettings();
    if (!settings) return false;
    const QString h = host.toLower();
    for (const QString& domain : settings->config().texts(QStringLiteral("tor.onion_only_domains"))) {
        const QString d = domain.toLower();
        // An empty entry would otherwise match every host name that ends in a dot.
        if (d.isEmpty()) continue;
        // The added dot keeps the match on whole labels: a.example.org lies under example.org,
        // badexample.org does not.
        if (h == d || h.endsWith(QLatin1Char('.') + d)) return true;
    }
    return false;
}

QCoro::Task<std::expected<void, SocksError>> SocksConnector::connect(QSslSocket& socket, QUrl target) const {
    const QString scheme = target.scheme().toLower();
    const bool secure = scheme == QLatin1String("https") || scheme == QLatin1String("wss");
    const int port = target.port(secure ? 443 : 80);
    const QString host = target.host();
    // An installed onionOf_ replaces the configured lookup entirely; when it returns none, the
    // configured routes are not tried in its place.
    const std::optional<OnionRecord> route = onionOf_ ? onionOf_(host, port) : torBuiltInOnion(host, port);
    if (!route) {
        // Tested before the exit route is taken, so a host meant to be reached only as an onion
        // service fails here and is not contacted through an exit.
        if (isOnionOnlyHost(host)) co_return std::unexpected(fail("no onion for this onion-only server"));
        if (!secure) co_return std::unexpected(fail("plain http through a Tor exit is not allowed"));
        co_return co_await socksConnectTls(socket, proxy_, host, port, host, limit);
    }
    // The tunnel goes to the onion name, but the certificate is checked against the clear-net host
    // the request was made for.
    if (route->tls) co_return co_await socksConnectTls(socket, proxy_, route->onion, route->onionPort, host, limit);
    // A plain onion service for an https request only where the shipped
    // configuration says so: the onion address itself authenticates it.
    if (secure && torBuiltInOnion(host, port) != route)
        co_return std::unexpected(fail("no TLS onion for an https request"));
    // Reached by plain http with an onion route, or by https whose route equals the configured one
    // in onion name, port and TLS flag.
    co_return co_await socksConnect(socket, proxy_, route->onion, route->onionPort, limit);
}

}  // namespace korvo::app::net
