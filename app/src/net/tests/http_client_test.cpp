// The HTTP helpers against loopback servers: size limits, hostile answers,
// the gate at every redirect hop, failures through Tor, and the WebSocket
// probe of a relay.
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "http_client.hpp"
#include "log/app_log.hpp"
#include "net_test_support.hpp"

using namespace korvo::app::net;
using namespace std::chrono_literals;

// The test tables keep values of this type in columns, and QFETCH reads them back by their
// registered type.
Q_DECLARE_METATYPE(NetworkMode)
Q_DECLARE_METATYPE(NetError::Kind)

namespace {

/// Answers every request with the same bytes.
HttpPeer::Answer always(QByteArray reply) {
    // The reply is captured by value, so it outlives the temporary that a test passes in.
    return [reply](const QByteArray&) { return reply; };
}

QByteArray chunked(const QByteArray& body) {
    QByteArray out = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n";
    // Pieces of 7 bytes make even a short body span several chunks: 64 bytes become nine chunks of
    // 7 and one of 1. Sizes are written in hexadecimal, as chunked framing requires.
    for (qsizetype i = 0; i < body.size(); i += 7) {
        const QByteArray part = body.mid(i, 7);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

/// The answer of a WebSocket server to an upgrade request, with a right or wrong accept key.
QByteArray upgradeAnswer(const QByteArray& request, bool rightKey) {
    // The pattern is case-sensitive, so it finds the key only when the client writes this header
    // name in lower case.
    const QRegularExpression keyLine(QStringLiteral("sec-websocket-key: ([^\\r]+)"));
    QByteArray key = keyLine.match(QString::fromLatin1(request)).captured(1).toLatin1();
    // Only the key is altered, so the answer stays a well-formed upgrade and the accept value
    // alone can make the client refuse it.
    if (!rightKey) key += "x";
    // The accept value as the WebSocket standard defines it: SHA-1 over the key followed by the
    // protocol's fixed GUID, in base64.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    return "HTTP/1.1 101 Switching Protocols\r\nupgrade: websocket\r\nconnection: Upgrade\r\nsec-websocket-accept: " +
           accept + "\r\n\r\n";
}

}  // namespace

// Drives the HTTP client against scripted servers, where a function ending in _data supplies the
// rows for the test of the same name. QCoro::waitFor spins the event loop until the request's task
// has finished, so each test reads as straight code. The gate and the Tor route are static state
// and are reset around each test; the host settings are not part of that reset, so tests that load
// them drop them again at their end.
class HttpClientTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        NetGate::reset();
        TorNet::reset();
    }
    // Resetting afterwards as well means a test that sets offline or Tor-only mode leaves nothing
    // behind for code that runs after the last test.
    void cleanup() { init(); }

    void streamedBodiesArriveInPiecesAndEndAsFramed_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("whole");
        const QByteArray body(3000, 'b');
        QTest::newRow("length") << httpAnswer(200, body) << true;
        QTest::newRow("chunked") << chunked(body) << true;
        // With neither a length nor chunks, only the closing of the connection marks the end, so
        // the close counts as a complete body.
        QTest::newRow("until close") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") + body << true;
        // One byte fewer than announced: the same close that completes the previous row is an
        // error here.
        QTest::newRow("length, ends short")
            << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 3001\r\n\r\n") + body << false;
        // chopped(5) removes the final "0\r\n\r\n", so the huge size follows well-formed chunks.
        // That size plus its two line-end bytes is exactly the largest signed 64-bit value, so
        // adding anything further to it would overflow.
        QTest::newRow("chunked, a size near the 64-bit limit follows")
            << chunked(body).chopped(5) + "7ffffffffffffffd\r\nxyz\r\n0\r\n\r\n"
            << false;
    }

    void streamedBodiesArriveInPiecesAndEndAsFramed() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, whole);
        // The server closes after its answer, which the rows without a complete framing depend on.
        HttpPeer peer(always(answer), true);
        int status = 0;
        QByteArray got;
        HttpStreamSink sink;
        sink.head = [&](const HttpHead& h) {
            status = h.status;
            return true;
        };
        sink.chunk = [&](const QByteArray& piece) {
            got += piece;
            return true;
        };
        const auto r = QCoro::waitFor(httpGetStream(QUrl(peer.url()), {}, 5s, 2s, sink));
        QCOMPARE(status, 200);
        // Holds for the failing rows too: the bytes are handed over before the framing error is
        // known, so a caller may treat them as whole only once the result says complete.
        QCOMPARE(got, QByteArray(3000, 'b'));
        if (whole) {
            QVERIFY(r.has_value());
            // The end is compared as well, since a stream the sink stopped also returns a value.
            QCOMPARE(*r, HttpStreamEnd::complete);
        } else {
            QVERIFY(!r.has_value());
            QCOMPARE(r.error().message, QStringLiteral("HttpException"));
        }
    }

    void aStreamStopsWhenTheSinkSaysSoAndAStallTimesOut() {
        HttpPeer declined(always(httpAnswer(404, "gone")));
        HttpStreamSink no;
        // Declining the head ends the request before any body is wanted, which is why this sink
        // has no chunk function.
        no.head = [](const HttpHead& h) { return h.status == 200; };
        const auto stopped = QCoro::waitFor(httpGetStream(QUrl(declined.url()), {}, 5s, 2s, no));
        // A stop asked for by the sink is an ordinary result and not an error.
        QVERIFY(stopped.has_value());
        QCOMPARE(*stopped, HttpStreamEnd::stopped);

        // Head and a first piece, then silence: the stall limit ends it.
        HttpPeer silent(always(QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\n") + QByteArray(10, 'x')),
                        false);
        QByteArray got;
        HttpStreamSink sink;
        sink.chunk = [&](const QByteArray& piece) {
            got += piece;
            return true;
        };
        // The 300 ms are the longest allowed silence. The other limit is 5 s, so the timeout seen
        // here comes from the stall.
        const auto stalled = QCoro::waitFor(httpGetStream(QUrl(silent.url()), {}, 5s, 300ms, sink));
        QVERIFY(!stalled.has_value());
        QCOMPARE(stalled.error().kind, NetError::Kind::timeout);
        // What arrived before the stall has already reached the sink.
        QCOMPARE(got, QByteArray(10, 'x'));
    }

    void bodyLimits_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("fits");
        // The limit is inclusive, so each framing is tried with a body of exactly 64 bytes and
        // with one of 65.
        const QByteArray limit(64, 'a'), over(65, 'a');
        const QByteArray untilClose = "HTTP/1.1 200 OK\r\n\r\n";
        QTest::newRow("length, exactly the limit") << httpAnswer(200, limit) << true;
        QTest::newRow("length, one byte more") << httpAnswer(200, over) << false;
        // Sent as ten chunks, each far below the limit, so the reader has to add the sizes up to
        // judge the body.
        QTest::newRow("chunked, exactly the limit") << chunked(limit) << true;
        QTest::newRow("chunked, one byte more") << chunked(over) << false;
        QTest::newRow("until close, exactly the limit") << untilClose + limit << true;
        QTest::newRow("until close, one byte more") << untilClose + over << false;
    }

    void bodyLimits() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, fits);
        // A body framed by the end of the connection needs the server to close it.
        const bool untilClose = !answer.contains("content-length") && !answer.contains("chunked");
        // For the other framings the client has to find the end of the body by itself, without
        // help from a close.
        HttpPeer peer(always(answer), untilClose);
        const auto r = QCoro::waitFor(httpGet(QUrl(peer.url()), {}, 15s, 64));
        if (fits) {
            QVERIFY(r.has_value());
            QCOMPARE(r->body, QString(64, QLatin1Char('a')));
        } else {
            QVERIFY(!r.has_value());
            QCOMPARE(r.error().kind, NetError::Kind::tooLarge);
            // Compares the full text, so the limit that was passed in must be the number that is
            // reported.
            QCOMPARE(r.error().text(), QStringLiteral("NetError: body over 64 bytes"));
        }
        // The client closed its connection either way.
        QTRY_COMPARE_WITH_TIMEOUT(peer.closed, 1, 20000);
    }

    // A chunk not ended by its CRLF is refused by the whole-body reader as by
    // the streaming one: its bytes are never joined to the next chunk's.
    void aChunkWithoutItsLineEndIsRefusedByBothReaders() {
        // After "abc" the two bytes due to be a line end are "XY". A reader that skipped them
        // unchecked would go on with "5\r\nhello" and return "abchello" as a valid body.
        const QByteArray answer =
            "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n"
            "3\r\nabcXY5\r\nhello\r\n0\r\n\r\n";
        {
            HttpPeer peer(always(answer));
            const auto r = QCoro::waitFor(httpGet(QUrl(peer.url()), {}, 5s));
            QVERIFY2(!r.has_value(), r ? qPrintable(r->body) : "");
            QCOMPARE(r.error().message, QStringLiteral("HttpException"));
        }
        {
            HttpPeer peer(always(answer), true);
            QByteArray got;
            HttpStreamSink sink;
            sink.chunk = [&](const QByteArray& piece) {
                got += piece;
                return true;
            };
            const auto r = QCoro::waitFor(httpGetStream(QUrl(peer.url()), {}, 5s, 2s, sink));
            QVERIFY(!r.has_value());
            // Only "hello" is ruled out: the streaming reader may have passed on "abc" before it
            // met the bad line end.
            QVERIFY(!got.contains("hello"));
        }
    }

    void replyAsTheServerSentIt() {
        // The explicit 9 counts 3 + 2 + 4 bytes. The two in the middle are not valid UTF-8.
        HttpPeer peer(always(httpAnswer(503, QByteArray("ok \xff\xfe end", 9))));
        // Two header names that differ only in case are one header to HTTP; the later value has to
        // win and only one line may be sent.
        const auto r = QCoro::waitFor(httpGet(QUrl(peer.url(QStringLiteral("localhost"), QStringLiteral("/a?b=1"))),
                                              {{QStringLiteral("accept"), QStringLiteral("text/plain")},
                                               {QStringLiteral("Accept"), QStringLiteral("application/json")}}));
        QVERIFY(r.has_value());
        // An error status is still a completed exchange, so the caller receives it as a value with
        // its body.
        QCOMPARE(r->status, 503);
        // Each invalid byte becomes one replacement character, so bad text from a server does not
        // fail the request.
        QCOMPARE(r->body, QStringLiteral("ok \ufffd\ufffd end"));
        // Lower-cased as a whole, because header names may be written in either case.
        const QByteArray request = peer.requests.front().toLower();
        QVERIFY(request.startsWith("get /a?b=1 http/1.1\r\n"));
        QCOMPARE(request.count("accept:"), 1);
        QVERIFY(request.contains("accept: application/json\r\n"));
        QVERIFY(!request.contains("user-agent"));
    }

    void postSendsItsBody() {
        HttpPeer peer(always(httpAnswer(201, "{}")));
        // The body is 7 bytes long, the number expected in content-length below. No content type
        // is passed, so JSON has to be the default.
        const auto r = QCoro::waitFor(httpPost(QUrl(peer.url()), "{\"a\":1}", 5s));
        QVERIFY(r.has_value());
        QCOMPARE(r->status, 201);
        const QByteArray request = peer.requests.front();
        QVERIFY(request.startsWith("POST / HTTP/1.1\r\n"));
        QVERIFY(request.contains("content-type: application/json\r\n"));
        QVERIFY(request.contains("content-length: 7\r\n"));
        // The body must follow the blank line directly, with nothing after it.
        QVERIFY(request.endsWith("\r\n\r\n{\"a\":1}"));
    }

    void hostileAnswersFailWithTheClientsError_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << "HttpException";
        // Three digits are required, so a status of 20 makes the head invalid.
        QTest::newRow("status of two digits") << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << "HttpException";
        QTest::newRow("header without a colon") << QByteArray("HTTP/1.1 200 OK\r\nbroken\r\n\r\n") << "HttpException";
        QTest::newRow("bad length") << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: -5\r\n\r\n") << "HttpException";
        QTest::newRow("body shorter than its length")
            << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\nabc") << "HttpException";
        QTest::newRow("chunk size not a number")
            << QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nzz\r\nabc\r\n") << "HttpException";
        // The largest signed 64-bit value: adding just the line end to it would overflow, so the
        // size has to be refused before any arithmetic on it.
        QTest::newRow("chunk size near the 64-bit limit")
            << QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n7fffffffffffffff\r\nabc\r\n0\r\n\r\n")
            << "HttpException";
        // Here the sum is the danger: the size itself fits in 64 bits, but not together with the 3
        // bytes already held.
        QTest::newRow("chunk size near the 64-bit limit after a chunk")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n3\r\nabc\r\n7ffffffffffffffe\r\nabc\r\n")
            << "HttpException";
        // The value is only 3 and the rest is well formed, so the refusal comes from the number of
        // digits and not from the size.
        QTest::newRow("chunk size of sixteen digits")
            << QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n0000000000000003\r\nabc\r\n0\r\n\r\n")
            << "HttpException";
        // The digits go on without a line end, so the reader needs a bound on the size line
        // itself.
        QTest::newRow("chunk size line without end")
            << (QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n") + QByteArray(2000, '1'))
            << "HttpException";
        // The same for the head: one header line of 70000 bytes that never ends must not be
        // collected without limit.
        QTest::newRow("head without end")
            << (QByteArray("HTTP/1.1 200 OK\r\nx: ") + QByteArray(70000, 'x')) << "HttpException";
        QTest::newRow("closed before the head ends") << QByteArray("HTTP/1.1 200") << "HttpException";
    }

    void hostileAnswersFailWithTheClientsError() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        HttpPeer peer(always(answer));
        // No body limit is passed, so these refusals do not depend on the caller asking for one.
        const auto r = QCoro::waitFor(httpGet(QUrl(peer.url())));
        QVERIFY(!r.has_value());
        // Also separates these rows from tooLarge: the near-overflow sizes count as broken framing
        // and not as bodies over a limit.
        QCOMPARE(r.error().kind, NetError::Kind::io);
        QCOMPARE(r.error().message, message);
    }

    // Without a caller's limit a body held whole is still bounded: a server
    // that announces more is refused at once, not waited for.
    void announcedBodiesPastTheBoundAreRefusedAtOnce_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("length") << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 1000000000000\r\n\r\nabc");
        // The size is hexadecimal: 2 to the power of 40, far beyond the bound of 134217728 bytes.
        QTest::newRow("chunk") << QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n10000000000\r\nabc");
        // 0x7ffffff is 134217727, one below the bound, so the second chunk alone would fit. With
        // the 3 bytes already held the total is 134217730 and has to be refused.
        QTest::newRow("chunks that add up past it")
            << QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n3\r\nabc\r\n7ffffff\r\nabc");
    }

    void announcedBodiesPastTheBoundAreRefusedAtOnce() {
        QFETCH(QByteArray, answer);
        HttpPeer peer(always(answer), false);  // the connection stays open
        // The body never comes, so a client that waited for it would end after 30 s with the
        // timeout kind instead of tooLarge.
        const auto r = QCoro::waitFor(httpPost(QUrl(peer.url()), "{}", 30s));
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().kind, NetError::Kind::tooLarge);
        QCOMPARE(r.error().message, QStringLiteral("body over 134217728 bytes"));
    }

    void refusedConnectionNamesOnlyTheKind() {
        quint16 port = 0;
        {
            // The server lives only inside this block. Its port is kept and then tried once
            // nothing listens there any more.
            HttpPeer gone(always({}));
            port = gone.port();
        }
        const auto r = QCoro::waitFor(httpGet(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
        QVERIFY(!r.has_value());
        // Comparing the whole error proves that neither the address nor the port has slipped into
        // the message.
        QCOMPARE(r.error(), NetError::io(QStringLiteral("SocketException")));
    }

    void silentServerRunsIntoTheTimeOut() {
        // The empty answer leaves the client without a head to read, so only its own time limit
        // can end the request.
        HttpPeer peer(always({}));
        const auto r = QCoro::waitFor(httpGet(QUrl(peer.url()), {}, 300ms));
        QVERIFY(!r.has_value());
        QCOMPARE(r.error().kind, NetError::Kind::timeout);
        // A request that times out must also close its connection and not leave it open behind the
        // caller's back.
        QTRY_COMPARE_WITH_TIMEOUT(peer.closed, 1, 20000);
    }

    void gateBeforeAnythingIsSent_data() {
        QTest::addColumn<NetworkMode>("mode");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("error");  // empty: the request goes out
        QTest::newRow("offline, localhost") << NetworkMode::offline << "localhost" << QString();
        QTest::newRow("offline, 127.0.0.1") << NetworkMode::offline << "127.0.0.1" << QString();
        QTest::newRow("offline, public address") << NetworkMode::offline << "192.0.2.7"
                                                 << "Offline mode";
        QTest::newRow("offline, public name") << NetworkMode::offline << "node.example.org"
                                              << "Offline mode";
        // No route is chosen in this test, so the stored one is still direct; TorNet::mode turns
        // it into waiting, and configure refuses with this text.
        QTest::newRow("Tor-only, public") << NetworkMode::torOnly << "192.0.2.7"
                                          << "Tor not connected";
        QTest::newRow("Tor-only, loopback") << NetworkMode::torOnly << "127.0.0.1" << QString();
    }

    void gateBeforeAnythingIsSent() {
        QFETCH(NetworkMode, mode);
        QFETCH(QString, host);
        QFETCH(QString, error);
        NetGate::set(mode);
        HttpPeer peer(always(httpAnswer(200, "ok")));
        // The URL keeps the test server's port and changes only the host, so that is all the gate
        // has to judge by.
        const auto r = QCoro::waitFor(httpGet(QUrl(peer.url(host))));
        if (error.isEmpty()) {
            QVERIFY(r.has_value());
            QCOMPARE(r->body, QStringLiteral("ok"));
        } else {
            QVERIFY(!r.has_value());
            // The kind is compared too: a refusal by the gate must be blocked and not look like a
            // failed connection.
            QCOMPARE(r.error(), NetError::blocked(error));
        }
    }

    // A loopback server that redirects: every hop is judged by the gate as a
    // request of its own.
    void redirectsAreCheckedHopByHop_data() {
        QTest::addColumn<NetworkMode>("mode");
        QTest::addColumn<bool>("overTor");
        QTest::addColumn<QString>("location");  // "%1" is the loopback server's port
        QTest::addColumn<QString>("error");
        // The number of requests the loopback server gets: 2 when the redirect is followed back to
        // it, 1 when the second hop is refused.
        QTest::addColumn<int>("requests");
        QTest::newRow("standard, to loopback")
            << NetworkMode::standard << false << "http://localhost:%1/end" << QString() << 2;
        QTest::newRow("relative location") << NetworkMode::standard << false << "/end" << QString() << 2;
        QTest::newRow("offline, to a public host") << NetworkMode::offline << false << "http://192.0.2.7/x"
                                                   << "Offline mode" << 1;
        QTest::newRow("Tor-only before Tor, to a public host")
            << NetworkMode::torOnly << false << "https://node.example.org/x"
            << "Tor not connected" << 1;
        // The first hop is loopback and goes direct. The second would leave through a Tor exit
        // without TLS, which the connector refuses before it dials the proxy.
        QTest::newRow("over Tor, to plain http of a public host")
            << NetworkMode::standard << true << "http://node.example.org/x"
            << "SocksError" << 1;
        // Without this refusal a server could point the client at a file on this computer.
        QTest::newRow("to another scheme") << NetworkMode::standard << false << "file:///etc/passwd"
                                           << "ArgumentError" << 1;
    }

    void redirectsAreCheckedHopByHop() {
        QFETCH(NetworkMode, mode);
        QFETCH(bool, overTor);
        QFETCH(QString, location);
        QFETCH(QString, error);
        QFETCH(int, requests);
        // The connector looks up onion routes and onion-only domains in the host settings.
        loadSettings();
        NetGate::set(mode);
        // 16 is the length of "node.example.org", which decides how long the connection request to
        // the proxy would be.
        ScriptedPeer tor(socksScript(16));
        // The mode is set before this call, because follow reads it when it chooses the route.
        if (overTor) TorNet::follow(TorState::on, SocksProxy{QStringLiteral("127.0.0.1"), tor.port()});
        // The answer function captures the port by reference, since it is known only once the
        // server exists; it is filled in before the request starts.
        quint16 port = 0;
        HttpPeer peer([&](const QByteArray& request) {
            if (request.startsWith("GET /end ")) return httpAnswer(200, "arrived");
            const QString to = location.contains(QLatin1String("%1")) ? location.arg(port) : location;
            return httpAnswer(302, "", "location: " + to.toUtf8() + "\r\n");
        });
        port = peer.port();
        const auto r = QCoro::waitFor(httpGet(QUrl(peer.url())));
        if (error.isEmpty()) {
            QVERIFY(r.has_value());
            QCOMPARE(r->body, QStringLiteral("arrived"));
        } else {
            QVERIFY(!r.has_value());
            QCOMPARE(r.error().message, error);
        }
        QCOMPARE(int(peer.requests.size()), requests);
        // No row may reach the proxy, not even the one over Tor, so a refused hop reveals nothing
        // to it.
        QCOMPARE(tor.connections(), std::size_t(0));
        korvo::app::settings::resetHostSettings();
    }

    void redirectLimitAndPost() {
        int served = 0;
        HttpPeer peer([&](const QByteArray&) {
            ++served;
            return httpAnswer(307, "", "location: /again\r\n");
        });
        const auto loop = QCoro::waitFor(httpGet(QUrl(peer.url())));
        QVERIFY(!loop.has_value());
        QCOMPARE(loop.error().message, QStringLiteral("RedirectException"));
        // The first request plus each redirect that was followed. The one that would pass the
        // limit is not sent.
        QCOMPARE(served, 1 + kMaxRedirects);
        // A POST is answered with the redirect itself.
        const auto post = QCoro::waitFor(httpPost(QUrl(peer.url()), "{}", 5s));
        QVERIFY(post.has_value());
        // The caller sees the 307 itself, so the posted body is not repeated to a place the server
        // names.
        QCOMPARE(post->status, 307);
    }

    void socksFailureThroughTorIsASocksError() {
        loadSettings();
        // The numbers are the bytes the client sends at each step: 3 for the greeting, 27 for the
        // credentials, and 7 + 16 for the request with its 16-character host name. The last reply
        // carries code 4, host unreachable.
        ScriptedPeer tor({{3, QByteArray("\x05\x02", 2)},
                          {27, QByteArray("\x01\x00", 2)},
                          {7 + 16, QByteArray("\x05\x04\x00\x01\x00\x00\x00\x00\x00\x00", 10)}});
        TorNet::follow(TorState::on, SocksProxy{QStringLiteral("127.0.0.1"), tor.port()});
        const auto r = QCoro::waitFor(httpGet(QUrl(QStringLiteral("https://node.example.org/"))));
        QVERIFY(!r.has_value());
        // The proxy's reason is dropped on the way up: the error names the kind only, neither the
        // reply text nor the host.
        QCOMPARE(r.error(), NetError::io(QStringLiteral("SocksError")));
        QCOMPARE(tor.connections(), std::size_t(1));
        // A loopback target never takes the Tor route.
        HttpPeer peer(always(httpAnswer(200, "direct")));
        const auto direct = QCoro::waitFor(httpGet(QUrl(peer.url())));
        QVERIFY(direct.has_value());
        // Still one, so the second request has not opened a connection to the proxy.
        QCOMPARE(tor.connections(), std::size_t(1));
        korvo::app::settings::resetHostSettings();
    }

    void plainOnionThroughTheTunnel() {
        // The configured route leads from port 443 to a plain service on port 80. That is the one
        // case in which an https request may travel without TLS of its own.
        loadSettings(QStringLiteral("[]"), onionRoutes(QStringLiteral("node.example.org"), 443, 80, false));
        // The proxy opens the tunnel and plays the onion service's answer.
        auto script = socksScript(62);
        script.push_back({1, httpAnswer(200, "from the onion"), true});
        ScriptedPeer tor(script);
        TorNet::follow(TorState::on, SocksProxy{QStringLiteral("127.0.0.1"), tor.port()});
        const auto r = QCoro::waitFor(httpGet(QUrl(QStringLiteral("https://node.example.org/status"))));
        QVERIFY2(r.has_value(), r.has_value() ? "" : qPrintable(r.error().message));
        QCOMPARE(r->body, QStringLiteral("from the onion"));
        // The request inside the tunnel names the clear-net host, without a port and without the
        // onion name, so the service answers as it would on the open network.
        QVERIFY(tor.received.front().contains("GET /status HTTP/1.1\r\nhost: node.example.org\r\n"));
        korvo::app::settings::resetHostSettings();
    }

    void webSocketProbe_data() {
        QTest::addColumn<int>("answer");  // 0: right accept key, 1: wrong key, 2: plain 200
        QTest::addColumn<bool>("reached");
        QTest::newRow("upgrade") << 0 << true;
        QTest::newRow("wrong accept key") << 1 << false;
        QTest::newRow("no upgrade") << 2 << false;
    }

    void webSocketProbe() {
        QFETCH(int, answer);
        QFETCH(bool, reached);
        // Offline mode does not stop a probe of a loopback relay.
        NetGate::set(NetworkMode::offline);
        HttpPeer peer(
            [answer](const QByteArray& request) {
                // A valid HTTP answer that is not an upgrade: something listens there, but it is
                // no WebSocket server.
                if (answer == 2) return httpAnswer(200, "hello");
                return upgradeAnswer(request, answer == 0);
            },
            false);
        const QUrl uri = relayProbeUri(MuraboxRelay{QStringLiteral("127.0.0.1"), peer.port()});
        // A loopback relay is probed without TLS, which lets the plain test server answer.
        QCOMPARE(uri.scheme(), QStringLiteral("ws"));
        const auto r = QCoro::waitFor(probeWebSocket(uri, 5s));
        QVERIFY(r.has_value());
        // A wrong key or a missing upgrade is the value false, meaning the probe ran and found no
        // relay. An error is kept for probes that could not run.
        QCOMPARE(*r, reached);
        const QByteArray request = peer.requests.front().toLower();
        QVERIFY(request.contains("upgrade: websocket\r\n"));
        QVERIFY(request.contains("sec-websocket-version: 13\r\n"));
        // The probe closes its connection once it has the answer, also after a successful upgrade.
        QTRY_COMPARE_WITH_TIMEOUT(peer.closed, 1, 20000);
    }

    void probeThatMayNotRun() {
        NetGate::set(NetworkMode::offline);
        const QUrl publicRelay = relayProbeUri(MuraboxRelay{QStringLiteral("relay.example.org"), 443});
        QCOMPARE(publicRelay.scheme(), QStringLiteral("wss"));
        // Must be an error and not false: a relay that was never contacted may not be shown as
        // unreachable.
        QVERIFY(!QCoro::waitFor(probeWebSocket(publicRelay, 1s)).has_value());
        NetGate::set(NetworkMode::torOnly);
        // Tor-only mode with no route chosen yet is refused for the same reason, since nothing
        // could be sent.
        QVERIFY(!QCoro::waitFor(probeWebSocket(publicRelay, 1s)).has_value());
        QCOMPARE(ProbeNotRun{}.text(), QStringLiteral("ProbeNotRun: Tor is not connected"));
        QCOMPARE(relayProbeUri(MuraboxRelay{QStringLiteral("127.1.2.3"), 80}).scheme(), QStringLiteral("ws"));
        // 256 is no valid part of an address, so this text is treated as a public name and gets
        // TLS, even on port 80.
        QCOMPARE(relayProbeUri(MuraboxRelay{QStringLiteral("127.1.2.256"), 80}).scheme(), QStringLiteral("wss"));
    }

    void relayCheckRetriesOnlyEarlyFailuresOverTor_data() {
        QTest::addColumn<bool>("overTor");
        QTest::addColumn<int>("failsAfterMs");
        QTest::addColumn<int>("tries");
        QTest::addColumn<QString>("line");
        // A failure after 30 s has already used up most of the 45 s given to a try, so it is not
        // repeated.
        QTest::newRow("over Tor, late failure")
            << true << 30000 << 1 << "relay check r.example: no answer over Tor, 1 try, 30000 ms";
        // Two tries of 5000 ms each: the logged time is the sum over both.
        QTest::newRow("over Tor, early failure")
            << true << 5000 << 2 << "relay check r.example: no answer over Tor, 2 tries, 10000 ms";
        // A direct connection gets no second try, however early it fails.
        QTest::newRow("direct, early failure")
            << false << 1000 << 1 << "relay check r.example: no answer, 1 try, 1000 ms";
    }

    void relayCheckRetriesOnlyEarlyFailuresOverTor() {
        QFETCH(bool, overTor);
        QFETCH(int, failsAfterMs);
        QFETCH(int, tries);
        QFETCH(QString, line);
        // Clears earlier lines, so the text looked for below can only come from this row.
        korvo::app::platform::AppLog::reset();
        // The proxy's port does not matter, as the probe function below is a fake and opens no
        // connection.
        TorNet::follow(overTor ? TorState::on : TorState::off, SocksProxy{QStringLiteral("127.0.0.1"), 9});
        // The fake moves this clock forward itself, so 30 seconds pass in the test without any
        // waiting. It is shared, so the closures that hold it keep it alive.
        auto clock = std::make_shared<std::chrono::milliseconds>(0);
        std::vector<std::chrono::milliseconds> timeouts;
        WebSocketRelayProbe probe(
            [&, clock](QUrl, std::chrono::milliseconds timeout) -> QCoro::Task<std::expected<bool, ProbeNotRun>> {
                // Recorded per call, so the length of the list is the number of tries made.
                timeouts.push_back(timeout);
                *clock += std::chrono::milliseconds(failsAfterMs);
                co_return false;
            },
            [clock] { return [clock] { return *clock; }; });
        const auto r = QCoro::waitFor(probe.reachable(MuraboxRelay{QStringLiteral("r.example"), 443}));
        QVERIFY(r.has_value());
        QCOMPARE(*r, false);
        QCOMPARE(int(timeouts.size()), tries);
        // The first try is given 45 s over Tor and 6 s when direct.
        QCOMPARE(timeouts.front(), overTor ? std::chrono::milliseconds(45000) : std::chrono::milliseconds(6000));
        const QString log = korvo::app::platform::AppLog::sink().tail(4096);
        QVERIFY2(log.contains(line), qPrintable(log));
    }
};

// Runs the tests under a QCoreApplication without a GUI. The event loop is needed: SocketNews
// resumes its coroutine through QCoreApplication::instance().
QTEST_GUILESS_MAIN(HttpClientTest)
#include "http_client_test.moc"
