// The SOCKS5 client against a scripted proxy on loopback: the bytes it
// sends, the proxy's refusals, data that arrives with the reply, and which
// route a request through Tor may take.
#include <QRegularExpression>
#include <QSslSocket>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "net_test_support.hpp"
#include "settings/settings_globals.hpp"
#include "socks_client.hpp"

using namespace korvo::app::net;
using namespace std::chrono_literals;

namespace {

SocksProxy proxyOf(const ScriptedPeer& peer) { return SocksProxy{QStringLiteral("127.0.0.1"), peer.port()}; }

/// The host and port of a CONNECT request as the proxy received it.
QByteArray requestedTarget(const QByteArray& sent) {
    // Skips the 3-byte greeting and the 27-byte login. In the request that follows, byte 4 is the
    // name length, the name starts at byte 5 and two port bytes come after it. This fits only
    // requests that carry a domain name.
    const QByteArray request = sent.mid(3 + 27);
    // The cast keeps a length above 127 from turning negative where char is signed; the 255-byte
    // host test depends on it.
    const int length = static_cast<unsigned char>(request.at(4));
    return request.mid(5, length) + ":" +
           QByteArray::number((static_cast<unsigned char>(request.at(5 + length)) << 8) |
                              static_cast<unsigned char>(request.at(6 + length)));
}

}  // namespace

class SocksClientTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs after each test row. The settings are global to the process, and
    // builtInRoutesNeedTheSettings begins by expecting none, although tests before it load some.
    void cleanup() { korvo::app::settings::resetHostSettings(); }

    void sendsTheHandshakeWithFreshCredentials() {
        // 11 is the length of "example.org". The peer holds back its reply until 7 + 11 bytes of
        // the request have arrived, so a wrong number would stall the handshake or answer too
        // early.
        ScriptedPeer peer(socksScript(11));
        QSslSocket first, second;
        QVERIFY(QCoro::waitFor(socksConnect(first, proxyOf(peer), QStringLiteral("example.org"), 8443)).has_value());
        QVERIFY(QCoro::waitFor(socksConnect(second, proxyOf(peer), QStringLiteral("example.org"), 8443)).has_value());
        QCOMPARE(peer.connections(), std::size_t(2));

        QByteArray credentials[2];
        for (int i = 0; i < 2; ++i) {
            const QByteArray& sent = peer.received[std::size_t(i)];
            // Version 5, one method offered, and that method is username/password. Connecting
            // without a login is not offered.
            QCOMPARE(sent.left(3), QByteArray("\x05\x01\x02", 3));
            // The 27 bytes are a version byte, a length byte and 12 characters of user name, then
            // a length byte and 12 characters of password. That puts the second length at index
            // 14.
            const QByteArray auth = sent.mid(3, 27);
            QCOMPARE(auth.at(0), char(0x01));
            QCOMPARE(auth.at(1), char(12));
            QCOMPARE(auth.at(14), char(12));
            for (const QByteArray& part : {auth.mid(2, 12), auth.mid(15, 12)}) {
                QVERIFY2(
                    QRegularExpression(QStringLiteral("^[0-9a-f]{12}$")).match(QString::fromLatin1(part)).hasMatch(),
                    part.constData());
            }
            QVERIFY(auth.mid(2, 12) != auth.mid(15, 12));
            credentials[i] = auth.mid(2);
            // Always a domain name, as given, then the port high byte first.
            QCOMPARE(sent.mid(30), QByteArray("\x05\x01\x00\x03\x0b", 5) + "example.org" + QByteArray("\x20\xfb", 2));
        }
        // Tor by default keeps streams with different SOCKS logins on separate circuits, so two
        // connections to the same host must not share one.
        QVERIFY(credentials[0] != credentials[1]);
    }

    void consumesEachBoundAddressForm_data() {
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("IPv4") << QByteArray("\x01\x0a\x00\x00\x01\x00\x50", 7);
        QTest::newRow("IPv6") << (QByteArray(1, '\x04') + QByteArray(16, '\x01') + QByteArray("\x00\x50", 2));
        // The forms differ in length: 7 bytes for IPv4, 19 for IPv6 and 14 for this name (type,
        // length, 10 letters, port). The client must read exactly that many, or the target's first
        // bytes are cut or gain stray ones in front.
        QTest::newRow("name of 10 bytes") << (QByteArray("\x03\x0a", 2) + "bound.test" + QByteArray("\x00\x50", 2));
    }

    void consumesEachBoundAddressForm() {
        QFETCH(QByteArray, tail);
        // The target's first bytes come in the same segment as the reply.
        ScriptedPeer peer(socksScript(4, tail, "EARLY"));
        QSslSocket socket;
        QVERIFY(QCoro::waitFor(socksConnect(socket, proxyOf(peer), QStringLiteral("a.b1"), 80)).has_value());
        // Exactly five bytes means that the whole reply was consumed and nothing of "EARLY" was
        // lost. The 20 seconds are only an upper limit; the check passes as soon as the count
        // fits.
        QTRY_COMPARE_WITH_TIMEOUT(socket.bytesAvailable(), qint64(5), 20000);
        // Data sent after the handshake must be appended behind the early bytes, which shows that
        // the socket reads on normally.
        peer.peers.front()->write("LATER");
        QTRY_COMPARE_WITH_TIMEOUT(socket.bytesAvailable(), qint64(10), 20000);
        QCOMPARE(socket.readAll(), QByteArray("EARLYLATER"));
    }

    void refusals_data() {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("auth");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        // Here -1 stands for no code. Only a refusal in the proxy's reply to the request carries a
        // number; failures of the handshake itself have none.
        QTest::addColumn<int>("code");
        const QByteArray okGreeting("\x05\x02", 2), okAuth("\x01\x00", 2);
        // The proxy picks "no authentication", which was not offered. The client must stop there
        // rather than go on without its login.
        QTest::newRow("no authentication offered")
            << QByteArray("\x05\x00", 2) << okAuth << QByteArray() << "proxy refused username/password" << -1;
        QTest::newRow("credentials refused")
            << okGreeting << QByteArray("\x01\x01", 2) << QByteArray() << "proxy refused the credentials" << -1;
        QTest::newRow("not version 5") << okGreeting << okAuth << QByteArray("\x04\x00\x00\x01", 4)
                                       << "not a SOCKS5 proxy" << -1;
        // The error replies hold just four bytes and the peer then stays open. The client must
        // judge them from those four, since waiting for a bound address would run into the time
        // limit.
        QTest::newRow("connection refused")
            << okGreeting << okAuth << QByteArray("\x05\x05\x00\x01", 4) << "connection refused" << 5;
        QTest::newRow("TTL expired") << okGreeting << okAuth << QByteArray("\x05\x06\x00\x01", 4) << "TTL expired" << 6;
        // 0xf0 is 240, which has no text of its own, so the message falls back to the number.
        QTest::newRow("Tor's extended code")
            << okGreeting << okAuth << QByteArray("\x05\xf0\x00\x01", 4) << "reply 240" << 240;
        // The status says success, but address type 2 does not exist in SOCKS5, so the length of
        // the rest cannot be known.
        QTest::newRow("unknown address type")
            << okGreeting << okAuth << QByteArray("\x05\x00\x00\x02", 4) << "bad reply" << -1;
    }

    void refusals() {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, auth);
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        QFETCH(int, code);
        ScriptedPeer peer({{3, greeting}, {27, auth}, {7 + 4, reply}});
        QSslSocket socket;
        const auto r = QCoro::waitFor(socksConnect(socket, proxyOf(peer), QStringLiteral("a.b1"), 80));
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().message, message);
        QCOMPARE(r.error().code, code < 0 ? std::nullopt : std::optional<int>(code));
        QCOMPARE(r.error().text(), QStringLiteral("SocksError: ") + message);
        // A failed handshake must leave the socket closed, so that a caller cannot write into a
        // half-open tunnel.
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    void proxyClosingMidHandshake() {
        // The proxy sends one byte of its two-byte login answer and closes. The client must report
        // the close instead of waiting for the missing byte.
        ScriptedPeer peer({{3, QByteArray("\x05\x02", 2)}, {27, QByteArray("\x01", 1), true}});
        QSslSocket socket;
        const auto r = QCoro::waitFor(socksConnect(socket, proxyOf(peer), QStringLiteral("a.b1"), 80));
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().message, QStringLiteral("proxy closed the connection"));
    }

    void silentProxyRunsIntoTheLimit() {
        // With an empty script the peer accepts the connection but never answers, so only the 200
        // ms limit can end the attempt.
        ScriptedPeer peer({});
        QSslSocket socket;
        const auto r = QCoro::waitFor(socksConnect(socket, proxyOf(peer), QStringLiteral("a.b1"), 80, 200ms));
        QVERIFY(!r.has_value());
        QVERIFY(r.error().timedOut);
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    void badTargetsNeverReachTheProxy_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty host") << QString() << 80 << "bad host name";
        QTest::newRow("256 bytes") << QString(256, QLatin1Char('a')) << 80 << "bad host name";
        // The limit counts UTF-8 bytes, not characters: 128 letters of two bytes each make 256,
        // one more than the length byte can hold.
        QTest::newRow("128 two-byte letters") << QString(128, QChar(0x00e9)) << 80 << "bad host name";
        QTest::newRow("port 0") << "a.b1" << 0 << "bad port";
        QTest::newRow("port 65536") << "a.b1" << 65536 << "bad port";
    }

    void badTargetsNeverReachTheProxy() {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, message);
        ScriptedPeer peer(socksScript(host.toUtf8().size()));
        QSslSocket socket;
        const auto r = QCoro::waitFor(socksConnect(socket, proxyOf(peer), host, port));
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().message, message);
        // The peer counts connections from the event loop. One turn of the loop gives a wrongly
        // opened connection the chance to show up before the count is checked.
        QTest::qWait(0);
        QCOMPARE(peer.connections(), std::size_t(0));
    }

    // 255 is the largest length that fits in the single length byte, so this is the accepted side
    // of the limit tested above.
    void hostOf255BytesIsSent() {
        const QString host(255, QLatin1Char('h'));
        ScriptedPeer peer(socksScript(255));
        QSslSocket socket;
        QVERIFY(QCoro::waitFor(socksConnect(socket, proxyOf(peer), host, 443)).has_value());
        QCOMPARE(requestedTarget(peer.received.front()), host.toLatin1() + ":443");
    }

    void replyTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const char* texts[] = {
            "general failure",    "not allowed", "network unreachable",   "host unreachable",
            "connection refused", "TTL expired", "command not supported", "address type not supported"};
        // Codes start at 1 and the array at 0, hence c - 1. Codes 1 to 8 have texts; the rows for
        // 9 and 255 get the number instead.
        for (int c = 1; c <= 8; ++c) QTest::addRow("%d", c) << c << QString::fromLatin1(texts[c - 1]);
        QTest::newRow("9") << 9 << "reply 9";
        QTest::newRow("255") << 255 << "reply 255";
    }

    void replyTexts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(socksReplyText(code), text);
    }

    void routesThroughTor_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("learnedRoute");  // the route comes from elsewhere, not the configuration
        QTest::addColumn<QString>("message");    // empty: the tunnel opens
        QTest::addColumn<QByteArray>("reached");
        QTest::newRow("plain http through an exit")
            << "http://public.example/" << false << "plain http through a Tor exit is not allowed" << QByteArray();
        // Only hidden.example is configured as onion-only, so this row also shows that the rule
        // covers subdomains. With no onion known the request fails rather than leaving through an
        // exit.
        QTest::newRow("onion-only server without an onion")
            << "https://api.hidden.example/" << false << "no onion for this onion-only server" << QByteArray();
        // The configuration may send an https request to an onion without TLS. The next row has
        // the same onion and port but learned elsewhere, and there the request is refused.
        QTest::newRow("configured plain onion for https")
            << "https://plain.example/" << false << QString() << (testOnion().toLatin1() + ":80");
        QTest::newRow("the same route learned elsewhere")
            << "https://plain.example/" << true << "no TLS onion for an https request" << QByteArray();
        // The explicit port 443 is needed because the learned route below answers only for that
        // port. For plain http an onion without TLS is acceptable.
        QTest::newRow("learned plain onion for plain http")
            << "http://plain.example:443/" << true << QString() << (testOnion().toLatin1() + ":80");
    }

    void routesThroughTor() {
        QFETCH(QString, target);
        QFETCH(bool, learnedRoute);
        QFETCH(QString, message);
        QFETCH(QByteArray, reached);
        // A learned route stands alone: the configuration then has none for the host.
        loadSettings(
            QStringLiteral("[\"hidden.example\"]"),
            learnedRoute ? QStringLiteral("[]") : onionRoutes(QStringLiteral("plain.example"), 443, 80, false));
        // 62 is the length of testOnion(): 56 letters and ".onion". In each row that succeeds the
        // tunnel goes to the onion, not to the host in the URL.
        ScriptedPeer peer(socksScript(62));
        OnionOf onionOf;
        if (learnedRoute)
            onionOf = [](const QString& host, int port) -> std::optional<OnionRecord> {
                if (host == QLatin1String("plain.example") && port == 443) return OnionRecord{testOnion(), 80, false};
                return std::nullopt;
            };
        const SocksConnector connector = socksConnectionFactory(proxyOf(peer), onionOf);
        QSslSocket socket;
        const auto r = QCoro::waitFor(connector.connect(socket, QUrl(target)));
        if (message.isEmpty()) {
            QVERIFY2(r.has_value(), r ? "" : qPrintable(r.error().message));
            // Both successful rows end at an onion without TLS, so the socket stays plain even
            // where the URL says https.
            QCOMPARE(socket.isEncrypted(), false);
            QCOMPARE(requestedTarget(peer.received.front()), reached);
        } else {
            QVERIFY(!r.has_value());
            QCOMPARE(r.error().message, message);
            QTest::qWait(0);
            QCOMPARE(peer.connections(), std::size_t(0));
        }
    }

    void httpsThroughAnExitSetsUpTlsForTheHost() {
        loadSettings();
        // The proxy opens the tunnel and then answers the TLS hello with rubbish.
        auto script = socksScript(14);
        // This step comes after the tunnel is open: the first byte from the client triggers the
        // rubbish and the close, so the TLS handshake cannot succeed.
        script.push_back({1, QByteArray("not tls at all\r\n"), true});
        ScriptedPeer peer(script);
        const SocksConnector connector = socksConnectionFactory(proxyOf(peer), nullptr);
        QSslSocket socket;
        const auto r = QCoro::waitFor(connector.connect(socket, QUrl(QStringLiteral("https://public.example"))));
        QVERIFY(!r.has_value());
        // The URL names no port, so https brings 443. The proxy receives the host name itself and
        // not an address resolved beforehand.
        QCOMPARE(requestedTarget(peer.received.front()), QByteArray("public.example:443"));
        // The client's first bytes after the tunnel are a TLS handshake record.
        QCOMPARE(peer.received.front().at(3 + 27 + 7 + 14), char(0x16));
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    void builtInRoutesNeedTheSettings() {
        // Without settings both questions get a plain negative answer, no route and not
        // onion-only, rather than a failure.
        QCOMPARE(torBuiltInOnion(QStringLiteral("plain.example"), 443), std::nullopt);
        QVERIFY(!isOnionOnlyHost(QStringLiteral("hidden.example")));
        loadSettings(QStringLiteral("[\"hidden.example\"]"),
                     onionRoutes(QStringLiteral("plain.example"), 443, 443, true));
        // The host is matched without regard to case, but the port must match too: the same host
        // on port 80 has no route.
        QCOMPARE(torBuiltInOnion(QStringLiteral("PLAIN.example"), 443),
                 std::optional<OnionRecord>(OnionRecord{testOnion(), 443, true}));
        QCOMPARE(torBuiltInOnion(QStringLiteral("plain.example"), 80), std::nullopt);
        QVERIFY(isOnionOnlyHost(QStringLiteral("HIDDEN.example")));
        QVERIFY(isOnionOnlyHost(QStringLiteral("a.hidden.example")));
        // The text ends in "hidden.example", but no dot stands before it. A subdomain must match
        // at a label boundary, not just by its last letters.
        QVERIFY(!isOnionOnlyHost(QStringLiteral("nothidden.example")));
    }
};

// Supplies a QCoreApplication without a GUI, which the sockets and the waiting on coroutines need
// for their event loop.
QTEST_GUILESS_MAIN(SocksClientTest)
#include "socks_client_test.moc"
