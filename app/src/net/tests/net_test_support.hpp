#pragma once
// Loopback peers for the network tests: a scripted SOCKS5 proxy and a small
// HTTP server that answers each request with what the test scripted.
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"

#include "settings_test_support.hpp"

/// Loads the shipped settings with the configuration's onion lines replaced.
inline void loadSettings(const QString& onionOnly = QStringLiteral("[]"),
                         const QString& onions = QStringLiteral("[]")) {
    using namespace korvo::app::settings;
    QString text = shippedAsset("app-config.toml");
    text.replace(QStringLiteral("onion_only_domains = []"), QStringLiteral("onion_only_domains = ") + onionOnly);
    text.replace(QStringLiteral("onions = []"), QStringLiteral("onions = ") + onions);
    auto config = AppConfig::fromText(text);
    if (!config) qFatal("test app-config.toml does not load");
    auto host = HostSettings::fromText(shippedAsset("settings.default.toml"), *config);
    if (!host) qFatal("test settings.toml does not load");
    setHostSettings(*host);
}

/// A well-formed onion address (62 characters).
inline QString testOnion() { return QString(56, QLatin1Char('p')) + QStringLiteral(".onion"); }

/// One configured onion route as TOML for loadSettings.
inline QString onionRoutes(const QString& host, int port, int onionPort, bool tls) {
    return QStringLiteral("[{ host = \"%1\", port = %2, onion = \"%3\", onion_port = %4, tls = %5 }]")
        .arg(host)
        .arg(port)
        .arg(testOnion())
        .arg(onionPort)
        .arg(tls ? QStringLiteral("true") : QStringLiteral("false"));
}

/// One step of a scripted proxy: wait for `expect` bytes, then send `reply`.
struct PeerStep {
    qint64 expect{0};
    QByteArray reply;
    bool closeAfter{false};
};

/// A loopback peer that plays the same script on every connection and keeps
/// what each connection sent.
class ScriptedPeer : public QObject {
  public:
    explicit ScriptedPeer(std::vector<PeerStep> script) : script_(std::move(script)) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                const std::size_t index = received.size();
                received.emplace_back();
                auto step = std::make_shared<std::size_t>(0);
                auto pending = std::make_shared<QByteArray>();
                peers.push_back(s);
                connect(s, &QTcpSocket::readyRead, this, [this, s, index, step, pending] {
                    const QByteArray data = s->readAll();
                    received[index] += data;
                    *pending += data;
                    while (*step < script_.size() && pending->size() >= script_[*step].expect) {
                        const PeerStep& st = script_[*step];
                        pending->remove(0, st.expect);
                        s->write(st.reply);
                        ++*step;
                        if (st.closeAfter) {
                            s->disconnectFromHost();
                            return;
                        }
                    }
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    std::size_t connections() const { return received.size(); }

    std::vector<QByteArray> received;
    std::vector<QTcpSocket*> peers;

  private:
    QTcpServer server_;
    std::vector<PeerStep> script_;
};

/// The proxy's answers for a tunnel to a host of `hostLength` bytes; `tail`
/// is the reply from its address type on; `early` follows in the same write.
inline std::vector<PeerStep> socksScript(qsizetype hostLength,
                                         QByteArray tail = QByteArray("\x01\x7f\x00\x00\x01\x1f\x90", 7),
                                         QByteArray early = {}) {
    return {{3, QByteArray("\x05\x02", 2)},
            {27, QByteArray("\x01\x00", 2)},
            {7 + hostLength, QByteArray("\x05\x00\x00", 3) + tail + early}};
}

/// A loopback HTTP server: each complete request (head and content-length
/// body) is kept and answered by `answer`; an empty answer leaves the
/// connection silent.
class HttpPeer : public QObject {
  public:
    using Answer = std::function<QByteArray(const QByteArray& request)>;
    explicit HttpPeer(Answer answer, bool closeAfterAnswer = true)
        : answer_(std::move(answer)), close_(closeAfterAnswer) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                ++connections;
                auto buf = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::disconnected, this, [this] { ++closed; });
                connect(s, &QTcpSocket::readyRead, this, [this, s, buf] {
                    *buf += s->readAll();
                    const qsizetype end = buf->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    qsizetype length = 0;
                    for (const QByteArray& line : buf->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                    if (buf->size() < end + 4 + length) return;
                    const QByteArray request = buf->left(end + 4 + length);
                    buf->remove(0, end + 4 + length);
                    requests.push_back(request);
                    const QByteArray reply = answer_(request);
                    if (reply.isEmpty()) return;
                    s->write(reply);
                    if (close_) s->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& host = QStringLiteral("127.0.0.1"), const QString& path = QStringLiteral("/")) const {
        return QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(path);
    }

    std::vector<QByteArray> requests;
    int connections{0};
    int closed{0};

  private:
    QTcpServer server_;
    Answer answer_;
    bool close_;
};

/// An answer with a content-length body.
inline QByteArray httpAnswer(int status, const QByteArray& body, const QByteArray& extra = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\ncontent-length: " + QByteArray::number(body.size()) +
           "\r\n" + extra + "\r\n" + body;
}
