#include "lan_relay.hpp"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "lan_consent.hpp"
#include "local_address.hpp"
#include "local_resolve.hpp"

namespace korvo::app::net {
namespace {

constexpr qsizetype kHeadLimit = 65536;
constexpr qint64 kPipeHigh = 1 << 20;
constexpr int kConnectMs = 15000;

/// Headers that belong to one connection, never forwarded. The framing
/// header "transfer-encoding" is the exception: bodies stream through
/// unchanged, so their framing travels with them.
bool hopByHop(const QByteArray& lowerName) {
    static const std::set<QByteArray> names{
        "connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "proxy-connection", "te", "trailer",
        "upgrade",    "host"};
    return names.contains(lowerName);
}

struct Head {
    QByteArray first;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};

/// A request or response head (without its blank line); none when malformed.
std::optional<Head> parseHead(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty()) return std::nullopt;
    Head h;
    h.first = lines.front().trimmed();
    if (h.first.isEmpty()) return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return std::nullopt;
        const QByteArray name = line.left(colon).trimmed();
        if (name.isEmpty() || name.contains(' ') || name.contains('\t')) return std::nullopt;
        h.headers.emplace_back(name, line.mid(colon + 1).trimmed());
    }
    return h;
}

QByteArray forwardedHeaders(const Head& h) {
    QByteArray out;
    for (const auto& [name, value] : h.headers) {
        if (hopByHop(name.toLower())) continue;
        out += name + ": " + value + "\r\n";
    }
    return out;
}

bool sameToken(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

/// Moves what `from` holds to `to` while `to` has room in its buffer.
void pump(QTcpSocket* from, QTcpSocket* to) {
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < kPipeHigh) to->write(from->read(65536));
}

/// One caller's connection: its request goes to the node with a new head,
/// the node's answer comes back with a new head, and the rest streams.
class Exchange : public QObject {
  public:
    Exchange(QTcpSocket* client, QByteArray token, QString host, quint16 port)
        : client_(client), token_(std::move(token)), host_(std::move(host)), port_(port) {
        client_->setParent(this);
        client_->setReadBufferSize(kPipeHigh);
        connect(client_, &QTcpSocket::readyRead, this, [this] { onClientData(); });
        connect(client_, &QTcpSocket::disconnected, this, [this] { finish(); });
        connect(client_, &QTcpSocket::bytesWritten, this, [this] {
            if (node_ && responding_) pump(node_, client_);
            closeWhenDrained();
        });
        onClientData();
    }

  private:
    void onClientData() {
        if (node_) {
            if (node_->state() == QAbstractSocket::ConnectedState) pump(client_, node_);
            return;
        }
        buffer_ += client_->readAll();
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer_.size() > kHeadLimit) drop();
            return;
        }
        auto head = parseHead(buffer_.left(end));
        QByteArray body = buffer_.mid(end + 4);
        buffer_.clear();
        if (!head) return drop();
        const QList<QByteArray> parts = head->first.split(' ');
        if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) return drop();
        const QByteArray target = parts[1];
        const qsizetype q = target.indexOf('?');
        const QByteArray path = q < 0 ? target : target.left(q);
        const QByteArray prefix = "/" + token_;
        const bool exact = sameToken(path, prefix);
        const bool under =
            path.size() > prefix.size() && sameToken(path.left(prefix.size()), prefix) && path[prefix.size()] == '/';
        if (!exact && !under) return refuse();
        QByteArray rest = path.mid(prefix.size());
        if (rest.isEmpty()) rest = "/";
        if (q >= 0) rest += target.mid(q);
        const QString hostText = host_.contains(QLatin1Char(':')) ? QLatin1Char('[') + host_ + QLatin1Char(']') : host_;
        pending_ = parts[0] + ' ' + rest + " HTTP/1.1\r\nHost: " + hostText.toUtf8() + ':' + QByteArray::number(port_) +
                   "\r\n" + forwardedHeaders(*head) + "Connection: close\r\n\r\n" + body;
        openNode();
    }

    void openNode() {
        node_ = new QTcpSocket(this);
        node_->setReadBufferSize(kPipeHigh);
        connect(node_, &QTcpSocket::connected, this, [this] {
            connectTimer_.stop();
            node_->write(pending_);
            pending_.clear();
            pump(client_, node_);
        });
        connect(node_, &QTcpSocket::readyRead, this, [this] { onNodeData(); });
        connect(node_, &QTcpSocket::bytesWritten, this, [this] {
            if (!responding_) pump(client_, node_);
        });
        connect(node_, &QTcpSocket::disconnected, this, [this] {
            if (!responding_) return drop();
            nodeDone_ = true;
            pump(node_, client_);
            closeWhenDrained();
        });
        connect(node_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::RemoteHostClosedError && responding_) return;
            if (!responding_) drop();
        });
        connectTimer_.setSingleShot(true);
        connect(&connectTimer_, &QTimer::timeout, this, [this] { drop(); });
        connectTimer_.start(kConnectMs);
        node_->connectToHost(host_, port_);
    }

    void onNodeData() {
        if (responding_) return pump(node_, client_);
        answer_ += node_->readAll();
        const qsizetype end = answer_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (answer_.size() > kHeadLimit) drop();
            return;
        }
        auto head = parseHead(answer_.left(end));
        if (!head || !head->first.startsWith("HTTP/1.")) return drop();
        QByteArray rest = answer_.mid(end + 4);
        answer_.clear();
        responding_ = true;
        client_->write(head->first + "\r\n" + forwardedHeaders(*head) + "Connection: close\r\n\r\n" + rest);
        pump(node_, client_);
    }

    void closeWhenDrained() {
        if (nodeDone_ && node_ && node_->bytesAvailable() == 0 && client_->bytesToWrite() == 0)
            client_->disconnectFromHost();
    }

    /// Answers 403 with an empty body.
    void refuse() {
        client_->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        client_->disconnectFromHost();
    }

    /// Drops the caller's connection without writing anything.
    void drop() {
        if (dropped_) return;
        dropped_ = true;
        connectTimer_.stop();
        if (node_) node_->abort();
        client_->abort();
        deleteLater();
    }

    void finish() {
        if (node_) node_->abort();
        deleteLater();
    }

    QTcpSocket* client_;
    QPointer<QTcpSocket> node_;
    QByteArray token_;
    QString host_;
    quint16 port_;
    QByteArray buffer_, pending_, answer_;
    QTimer connectTimer_;
    bool responding_{false}, nodeDone_{false}, dropped_{false};
};

struct Relay {
    QTcpServer server;
    QByteArray token;
    QString host;
    quint16 port{0};
};

std::map<QString, std::unique_ptr<Relay>>& relays() {
    static std::map<QString, std::unique_ptr<Relay>> all;
    return all;
}

QByteArray newToken() {
    QByteArray raw(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::expected<Relay*, QString> relayFor(const QString& host, quint16 port) {
    const QString key = host + QLatin1Char('|') + QString::number(port);
    auto& all = relays();
    if (auto it = all.find(key); it != all.end()) return it->second.get();
    auto relay = std::make_unique<Relay>();
    relay->token = newToken();
    relay->host = host;
    relay->port = port;
    if (!relay->server.listen(QHostAddress::LocalHost, 0))
        return std::unexpected(QStringLiteral("cannot start the local node relay: ") + relay->server.errorString());
    Relay* r = relay.get();
    QObject::connect(&r->server, &QTcpServer::newConnection, &r->server, [r] {
        while (QTcpSocket* s = r->server.nextPendingConnection()) new Exchange(s, r->token, r->host, r->port);
    });
    all.emplace(key, std::move(relay));
    return r;
}

QUrl relayedUrl(const QUrl& original, const Relay& relay) {
    QUrl out = original;
    out.setHost(QStringLiteral("127.0.0.1"));
    out.setPort(relay.server.serverPort());
    QString path = original.path();
    if (path.endsWith(QLatin1Char('/'))) path.chop(1);
    out.setPath(QLatin1Char('/') + QString::fromLatin1(relay.token) + path);
    return out;
}

/// The host to relay to for a URL whose host is a literal; none when the
/// URL is used unchanged, `needsLookup` set for a local network name.
std::optional<QString> relayHost(const QUrl& u, const QString& text, bool& needsLookup) {
    needsLookup = false;
    if (u.scheme() != QLatin1String("http") || u.host().isEmpty()) return std::nullopt;
    QString host = u.host(QUrl::FullyDecoded);
    switch (hostKind(host)) {
        case HostKind::local:
            if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || isLoopbackIp(host))
                return std::nullopt;
            return host;
        case HostKind::publicAddress:
            // A shared-space address only with the user's own consent, or
            // used during the first run (recorded then).
            if (isCgnatIp(host) && plainHttpAgreedOrEarlier(text)) return host;
            return std::nullopt;
        case HostKind::onion: return std::nullopt;
        case HostKind::name: needsLookup = isLocalNetworkName(host); return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::optional<QUrl>, QString> lanRelayUrlNow(const QString& url) {
    const QString text = url.trimmed();
    const QUrl u(text, QUrl::StrictMode);
    if (!u.isValid()) return std::optional<QUrl>{};
    bool lookup = false;
    auto host = relayHost(u, text, lookup);
    if (!host) return std::optional<QUrl>{};
    auto relay = relayFor(*host, static_cast<quint16>(u.port(80)));
    if (!relay) return std::unexpected(relay.error());
    return std::optional<QUrl>{relayedUrl(u, **relay)};
}

QCoro::Task<std::expected<QString, QString>> lanNodeUrl(QString url) {
    const QString text = url.trimmed();
    const QUrl u(text, QUrl::StrictMode);
    if (!u.isValid()) co_return url;
    bool lookup = false;
    auto host = relayHost(u, text, lookup);
    if (!host && lookup) {
        auto resolving = resolveLocal(u.host(QUrl::FullyDecoded), lanNodeLookup);
        auto resolved = co_await std::move(resolving);
        if (!resolved) co_return url;
        QString h = *resolved;
        if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
        host = h;
    }
    if (!host) co_return url;
    auto relay = relayFor(*host, static_cast<quint16>(u.port(80)));
    if (!relay) co_return std::unexpected(relay.error());
    co_return relayedUrl(u, **relay).toString();
}

std::expected<QUrl, QString> lanRelayTo(const QString& host, quint16 port) {
    auto relay = relayFor(host, port);
    if (!relay) return std::unexpected(relay.error());
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(QStringLiteral("127.0.0.1"));
    base.setPort((*relay)->server.serverPort());
    base.setPath(QLatin1Char('/') + QString::fromLatin1((*relay)->token));
    return base;
}

void resetLanRelays() { relays().clear(); }

}  // namespace korvo::app::net
