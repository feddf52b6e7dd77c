// The loopback relay to plain-HTTP nodes of the local network: which URLs
// are relayed and how they are rewritten, the token as the only key, and a
// request and its answer through the relay with connection headers dropped.
#include <QFile>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "files/data_folder.hpp"
#include "lan_consent.hpp"
#include "lan_relay.hpp"
#include "local_resolve.hpp"

using namespace korvo::app::net;

namespace {

/// A node stand-in: takes one request, keeps its bytes, answers `reply`.
struct FakeNode {
    // FakeNode lives in the test's own thread, so it accepts, reads and answers only while that
    // thread runs its event loop, which the wait in exchange() does.
    QTcpServer server;
    // Collects the bytes of every connection and is never cleared, so an empty value proves that
    // nothing reached the node at all.
    QByteArray received;
    // Connection is a header the relay has to drop and X-Node one it has to keep; Content-Length
    // matches the two body bytes "ok".
    QByteArray reply{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\nX-Node: yes\r\n\r\nok"};
    FakeNode() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                received += s->readAll();
                // TCP may deliver the request in pieces, so the answer waits for both the blank
                // line after the headers and the end of the body. A request that does not end in
                // "body!" gets no answer.
                if (received.contains("\r\n\r\n") && received.endsWith("body!")) {
                    s->write(reply);
                    s->disconnectFromHost();
                }
            });
        });
    }
};

/// Sends raw bytes to 127.0.0.1:port and gives all the answer until the peer closes.
QByteArray exchange(quint16 port, const QByteArray& request) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    // The marker is not empty, so a failed connect cannot pass for a dropped connection, which the
    // last test recognises by an empty answer.
    if (!s.waitForConnected(5000)) return "<no connection>";
    s.write(request);
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Waiting through qWait keeps the event loop turning for the other sockets of this thread. The
    // 10 second limit ends the loop if the peer never closes.
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < 10000) {
        QTest::qWait(10);
        out += s.readAll();
    }
    // If the peer has already closed before the first pass, the loop is skipped and the buffered
    // bytes are read only here.
    out += s.readAll();
    return out;
}

}  // namespace

class LanRelayTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() {
        resetLanRelays();
        resetPlainHttpConsents();
    }

    void whichUrlsAreRelayed() {
        for (const char* same :
             {"http://127.0.0.1:3413/v2/foreign", "http://localhost:3413", "https://192.168.1.20:3413",
              "http://node.example.com:3413", "http://abcdefghijklmnop.onion", "http://100.64.0.1:3413", "not a url"}) {
            // The result has two layers: the outer one must hold a value, and an empty inner one
            // means that the URL is to be used as it stands.
            auto r = lanRelayUrlNow(QString::fromLatin1(same));
            QVERIFY2(r.has_value() && !r->has_value(), same);
        }
        auto r = lanRelayUrlNow(QStringLiteral("http://192.168.1.20:3413/v2/foreign/"));
        QVERIFY(r && *r);
        const QUrl relayed = **r;
        QCOMPARE(relayed.host(), QStringLiteral("127.0.0.1"));
        const QStringList path = relayed.path().split(QLatin1Char('/'));
        // "/<token>/v2/foreign" splits into four parts because of the leading slash; the trailing
        // slash of the input is gone, or there would be a fifth, empty part.
        QCOMPARE(path.size(), 4);  // "", token, "v2", "foreign"
        QCOMPARE(path[1].size(), 22);
        QCOMPARE(path.mid(2), (QStringList{QStringLiteral("v2"), QStringLiteral("foreign")}));
        // The same node shares its relay; another node gets its own.
        auto again = lanRelayUrlNow(QStringLiteral("http://192.168.1.20:3413/v2/owner"));
        // The path differs (/v2/owner instead of /v2/foreign) but the port is the same: a relay
        // belongs to a host and port, not to a URL.
        QCOMPARE((*again)->port(), relayed.port());
        auto other = lanRelayUrlNow(QStringLiteral("http://192.168.1.21:3413"));
        QVERIFY((*other)->port() != relayed.port());
        // A shared-space address is relayed once the user agreed to it.
        allowPlainHttpNode(QStringLiteral("http://100.64.0.1:3413"));
        // The list above expects this same URL to be left alone; the consent is all that has
        // changed.
        auto shared = lanRelayUrlNow(QStringLiteral("http://100.64.0.1:3413"));
        QVERIFY(shared && *shared);
    }

    // A shared-space node used during the first run (no consent file yet) is
    // relayed and recorded; in a later run, only the nodes recorded are.
    void aSharedSpaceNodeOfTheFirstRunIsRecordedAndRelayed() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lan_nodes.json"));
        korvo::app::platform::lanNodesFile = [file] { return file; };
        // cleanup() does not reset this hook, and a failing QVERIFY or QCOMPARE returns at once,
        // so a scope guard takes it back on every way out.
        const auto restore = qScopeGuard([] { korvo::app::platform::lanNodesFile = nullptr; });
        auto first = lanRelayUrlNow(QStringLiteral("http://100.64.0.7:3413"));
        QVERIFY(first && *first);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(R"({"plainHttp":["100.64.0.7:3413"]})"));
        f.close();
        // Dropping the state in memory imitates a restart. The file stays, so the next answers can
        // come only from what was recorded.
        resetLanRelays();
        resetPlainHttpConsents();
        auto again = lanRelayUrlNow(QStringLiteral("http://100.64.0.7:3413"));
        QVERIFY(again && *again);
        auto other = lanRelayUrlNow(QStringLiteral("http://100.64.0.8:3413"));
        QVERIFY(other && !*other);
    }

    void localNamesAreResolvedFirst() {
        // Replacing the lookup makes the answer independent of the network; nullopt further down
        // plays a name that cannot be resolved.
        lanNodeLookup = [](QString) -> QCoro::Task<std::optional<QStringList>> {
            co_return QStringList{QStringLiteral("192.168.1.30")};
        };
        auto r = QCoro::waitFor(lanNodeUrl(QStringLiteral("http://mura.lan:3413")));
        QVERIFY(r.has_value());
        QVERIFY2(r->startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(*r));
        lanNodeLookup = [](QString) -> QCoro::Task<std::optional<QStringList>> { co_return std::nullopt; };
        r = QCoro::waitFor(lanNodeUrl(QStringLiteral("http://gone.lan:3413")));
        // A name without an address is no error here: the URL comes back unchanged.
        QCOMPARE(*r, QStringLiteral("http://gone.lan:3413"));
    }

    void theTokenIsTheOnlyKey() {
        FakeNode node;
        auto base = lanRelayTo(QStringLiteral("127.0.0.1"), node.server.serverPort());
        QVERIFY(base.has_value());
        const quint16 port = quint16(base->port());
        const QByteArray token = base->path().toLatin1();  // "/<token>"
        // No token, a real path without it, the token with a character appended, and the token cut
        // short: a comparison by prefix would let the third one through.
        for (const QByteArray& path : {QByteArray("/"), QByteArray("/v2/foreign"), token + "x/v2", token.left(10)}) {
            QByteArray answer = exchange(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
            QVERIFY2(answer.startsWith("HTTP/1.1 403"), path.constData());
        }
        // The 403 answers came from the relay itself; not a byte was passed on.
        QVERIFY(node.received.isEmpty());
    }

    void aRequestAndItsAnswerPassThrough() {
        FakeNode node;
        auto base = lanRelayTo(QStringLiteral("127.0.0.1"), node.server.serverPort());
        const quint16 port = quint16(base->port());
        const QByteArray token = base->path().toLatin1();
        QByteArray answer =
            exchange(port, "POST " + token +
                               "/v2/foreign?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Content-Length: 5\r\nConnection: keep-alive\r\nProxy-Authorization: secret\r\n"
                               "X-Mine: 1\r\n\r\nbody!");
        // The token segment is cut off the path, while the query stays.
        QVERIFY2(node.received.startsWith("POST /v2/foreign?x=1 HTTP/1.1\r\n"), node.received.constData());
        QVERIFY(node.received.contains("\r\nHost: 127.0.0.1:" + QByteArray::number(node.server.serverPort()) + "\r\n"));
        QVERIFY(node.received.contains("\r\nContent-Length: 5\r\n"));
        QVERIFY(node.received.contains("\r\nX-Mine: 1\r\n"));
        QVERIFY(!node.received.contains("keep-alive") && !node.received.contains("secret"));
        QVERIFY(node.received.endsWith("\r\n\r\nbody!"));
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.constData());
        QVERIFY(answer.contains("\r\nX-Node: yes\r\n") && answer.contains("\r\nContent-Length: 2\r\n"));
        QVERIFY(!answer.contains("keep-alive"));
        QVERIFY(answer.endsWith("\r\n\r\nok"));
    }

    void aNodeThatIsNotThereDropsTheConnection() {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        // The port has to be read before close(), after which serverPort() gives 0. Closing leaves
        // a port with nothing listening behind it.
        const quint16 dead = closed.serverPort();
        closed.close();
        auto base = lanRelayTo(QStringLiteral("127.0.0.1"), dead);
        // The token is right, so the request gets past the 403 check and fails only at the
        // connection to the node.
        QByteArray answer = exchange(quint16(base->port()), "GET " + base->path().toLatin1() + "/v2 HTTP/1.1\r\n\r\n");
        QVERIFY2(answer.isEmpty(), answer.constData());  // nothing written, the connection dropped
    }
};

// The guiless main supplies a QCoreApplication, whose event loop the sockets need, and no display.
// The .moc include has to follow because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(LanRelayTest)
#include "lan_relay_test.moc"
