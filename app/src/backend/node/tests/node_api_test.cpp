// The node client: request addresses, the secret, the JSON-RPC envelope,
// status codes, the fallbacks, hostile answers and the reply limit.
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include "net_gate.hpp"
#include "net_test_support.hpp"
#include "node_api.hpp"

using namespace korvo::app::node;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

// One request as the client handed it to the transport. Tests read it after the call to see where
// the request went and what it carried.
struct Sent {
    QUrl url;
    QString body;
    NodeApiClient::Headers headers;
    // Header names compare without regard to case, as HTTP does, so a header spelled
    // "authorization" also counts. The checks that no secret went out depend on this.
    bool hasAuth() const {
        for (const auto& [k, v] : headers)
            if (k.compare(QStringLiteral("authorization"), Qt::CaseInsensitive) == 0) return true;
        return false;
    }
};

/// A transport that answers from a script by path and keeps what was sent.
struct FakeNode {
    // Requests in the order they were sent. The list is not emptied between calls or between
    // clients that share this fake, so tests take either a fixed index or back().
    std::vector<Sent> sent;
    // Must be set before the first request, because calling an empty std::function throws. It is
    // looked up again at each request, so a test may replace it between two calls on the same
    // client.
    std::function<NodeApiClient::Reply(const Sent&)> answer;
    NodeApiClient::Transport transport() {
        // The lambda holds a pointer to this fake, so the fake must outlive the client and stay at
        // its address. The body awaits nothing, and a QCoro task starts at once, so the reply is
        // ready when the call returns. The time limit argument is ignored.
        return [this](QUrl url, QString body, NodeApiClient::Headers headers,
                      std::chrono::milliseconds) -> QCoro::Task<NodeResult<NodeApiClient::Reply>> {
            // Stored before answering: the script gets a reference to the stored entry, and a
            // request is on record whatever the answer is.
            sent.push_back({url, body, headers});
            co_return answer(sent.back());
        };
    }
};

// Wraps a value as a successful v2 reply with status 200: {"height":7} goes out as
// {"result":{"Ok":{"height":7}}}, and nullptr as {"result":{"Ok":null}}.
NodeApiClient::Reply ok(const json& value) {
    return {QString::fromStdString(json{{"result", {{"Ok", value}}}}.dump()), 200};
}

// Makes a secret provider with a fixed answer. No value and an empty string are different inputs
// here, and secretOnlyOnOwnerCalls tries both.
NodeApiClient::Secret secretOf(std::optional<QString> s) {
    return [s]() -> QCoro::Task<std::optional<QString>> { co_return s; };
}

// Serves two reply shapes: ok() wraps it for /v2/owner, and fallbacksToOlderPaths sends it bare
// for /v1/status. The client's version "5.3.2" is taken out of user_agent.
const json kStatus = {
    {"protocol_version", 1000}, {"user_agent", "MW/Mura 5.3.2"},
    {"connections", 8},         {"tip", {{"height", 100}, {"last_block_pushed", "ab"}, {"total_difficulty", 5}}},
    {"sync_status", "no_sync"}, {"sync_info", nullptr}};

}  // namespace

// Lets the enum be a column type, since the test data table stores its cells by meta type.
Q_DECLARE_METATYPE(NodeRpcError)

class NodeApiTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before each test function and again before each data row, so no row sees
    // network state left by an earlier one.
    void init() {
        korvo::app::net::NetGate::reset();
        korvo::app::net::TorNet::reset();
        // Static, so shared by all clients. Without this the relay set in lanNodeGoesThroughRelay
        // would stay in force for the tests after it.
        NodeApiClient::relayUrl = {};
    }

    // The url column holds one of two things: the finished address, or the error as "kind:
    // message". endpoints() builds the same text from the result.
    void endpoints_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");  // the request address, or the error's text
        QTest::newRow("user info") << "https://me:pw@node.example"
                                   << "invalidArgument: node address is not a URL";
        // By URL syntax the part before the colon is a scheme here, so "node.example" is the
        // scheme, 3413 the path, and there is no host.
        QTest::newRow("no scheme") << "node.example:3413"
                                   << "invalidArgument: node address is not a URL";
        QTest::newRow("trailing slash, query dropped") << " https://node.example/api/?x=1#f "
                                                       << "https://node.example/api/v2/owner";
        QTest::newRow("explicit port kept") << "https://node.example:8443"
                                            << "https://node.example:8443/v2/owner";
        QTest::newRow("plain http public")
            << "http://node.example"
            << "invalidArgument: a node that is not on this computer or the local network must be reached over https";
        QTest::newRow("plain http loopback") << "http://127.0.0.1:3413"
                                             << "http://127.0.0.1:3413/v2/owner";
        // The host comes back in lower case, and the name counts as this computer however it is
        // spelled.
        QTest::newRow("plain http localhost") << "http://LOCALHOST:3413"
                                              << "http://localhost:3413/v2/owner";
        // init() left no relay, so a plain http address on the local network has no way out. The
        // kind is unreachable, not invalidArgument: the address itself is acceptable.
        QTest::newRow("lan without relay") << "http://192.168.1.5:3413"
                                           << "unreachable: cannot reach the node: relay";
        QTest::newRow("ftp")
            << "ftp://node.example"
            << "invalidArgument: a node that is not on this computer or the local network must be reached over https";
    }
    void endpoints() {
        QFETCH(QString, base);
        QFETCH(QString, url);
        const auto r = NodeApiClient(base).endpoint(QStringLiteral("/v2/owner"));
        // Success and failure are turned into the same kind of text, so a row that expects a
        // refusal also fails when the address is accepted.
        QCOMPARE(r ? r->toString() : nodeRpcErrorName(r.error().kind) + QStringLiteral(": ") + r.error().message, url);
    }

    void lanNodeGoesThroughRelay() {
        // The relay's address ends in a slash and the request path begins with one; the expected
        // result has a single slash between them.
        NodeApiClient::relayUrl = [](const QString&) {
            return std::optional<QUrl>(QUrl(QStringLiteral("http://127.0.0.1:4000/")));
        };
        QCOMPARE(NodeApiClient(QStringLiteral("http://192.168.1.5:3413"))
                     .endpoint(QStringLiteral("/v2/foreign"))
                     ->toString(),
                 QStringLiteral("http://127.0.0.1:4000/v2/foreign"));
        // A relay that gives the address back unchanged is not a way in.
        NodeApiClient::relayUrl = [](const QString& u) { return std::optional<QUrl>(QUrl(u)); };
        const auto r = NodeApiClient(QStringLiteral("http://192.168.1.5:3413")).endpoint(QStringLiteral("/v2/foreign"));
        QVERIFY(!r);
        // Differs from having no relay, which endpoints_data expects as unreachable.
        QCOMPARE(r.error().kind, NodeRpcError::invalidArgument);
    }

    void secretOnlyOnOwnerCalls() {
        FakeNode n;
        n.answer = [](const Sent& s) {
            // The path tells the two calls apart: status() asks /v2/owner, tip() goes elsewhere.
            // The tip reply has just a height, so the other tip fields may be absent.
            if (s.url.path() == QLatin1String("/v2/owner")) return ok(kStatus);
            return ok(json{{"height", 7}});
        };
        NodeApiClient c(QStringLiteral("http://127.0.0.1:3413"), secretOf(QStringLiteral("s3cret")), 5s, n.transport());
        QVERIFY(QCoro::waitFor(c.status()).has_value());
        QVERIFY(QCoro::waitFor(c.tip()).has_value());
        // Guards the indexes below, since a mismatch leaves the test here. It also shows that
        // neither call sent a second request.
        QCOMPARE(n.sent.size(), 2u);
        QVERIFY(n.sent[0].hasAuth());
        QVERIFY(!n.sent[1].hasAuth());
        // The header must be there exactly once, with the fixed user name "mura" before the
        // secret: Basic plus the base64 of "mura:s3cret".
        QVERIFY(std::ranges::count(n.sent[0].headers,
                                   std::pair{QStringLiteral("Authorization"),
                                             QStringLiteral("Basic ") +
                                                 QString::fromLatin1(QByteArray("mura:s3cret").toBase64())}) == 1);
        // Compared as text, so member order counts. It is not alphabetical, and a plain
        // nlohmann::json object sorts its keys, so building the body from one would change this
        // line.
        QCOMPARE(n.sent[0].body, QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"get_status","params":[]})"));
        // No usable secret: the owner call goes out without authorization.
        for (auto secret : {std::optional<QString>{}, std::optional<QString>{QString()}}) {
            // Shares the fake with the client above, so its request is the last in the list. An
            // empty secret must count as none; otherwise a header made from "mura:" would go out.
            NodeApiClient d(QStringLiteral("http://127.0.0.1:3413"), secretOf(secret), 5s, n.transport());
            QVERIFY(QCoro::waitFor(d.status()).has_value());
            QVERIFY(!n.sent.back().hasAuth());
        }
    }

    // The rows follow a reply inwards: status code, JSON, envelope, then the fields of the tip.
    // Each gives the error expected from tip().
    void answers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<NodeRpcError>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << "" << NodeRpcError::unauthorized << "the node refused the secret";
        QTest::newRow("403") << 403 << "" << NodeRpcError::badResponse << "HTTP 403";
        // A redirect status is reported like other unexpected codes.
        QTest::newRow("302") << 302 << "" << NodeRpcError::badResponse << "HTTP 302";
        QTest::newRow("not json") << 200 << "<html>" << NodeRpcError::badResponse << "reply is not JSON";
        QTest::newRow("not an object") << 200 << "[1]" << NodeRpcError::badResponse << "reply is not an object";
        QTest::newRow("no result") << 200 << "{}" << NodeRpcError::badResponse << "reply has no result";
        QTest::newRow("neither") << 200 << R"({"result":{}})" << NodeRpcError::badResponse << "result is not Ok or Err";
        // Two rules in one reply: an "error" that is null does not count as an error, and Err wins
        // when Ok is there too.
        QTest::newRow("Err before Ok") << 200 << R"({"error":null,"result":{"Err":"boom","Ok":{}}})"
                                       << NodeRpcError::nodeError << "boom";
        // With a single member its value alone becomes the message: {"Internal":"disk"} gives
        // "disk".
        QTest::newRow("Err one member") << 200 << R"({"result":{"Err":{"Internal":"disk"}}})" << NodeRpcError::nodeError
                                        << "disk";
        // With two members there is no single text to pick, so the whole object is given as
        // compact JSON.
        QTest::newRow("Err two members") << 200 << R"({"result":{"Err":{"a":"x","b":"y"}}})" << NodeRpcError::nodeError
                                         << R"({"a":"x","b":"y"})";
        // -32602 is JSON-RPC's code for invalid parameters, hence invalidArgument. The message is
        // prefixed with the method name.
        QTest::newRow("rpc -32602") << 200 << R"({"error":{"code":-32602,"message":"bad"}})"
                                    << NodeRpcError::invalidArgument << "get_tip: bad";
        // Without a message in the reply the word "error" stands in; the next row expects the same
        // when the error is not an object at all.
        QTest::newRow("rpc other") << 200 << R"({"error":{"code":-1}})" << NodeRpcError::badResponse
                                   << "get_tip: error";
        QTest::newRow("rpc not object") << 200 << R"({"error":"x"})" << NodeRpcError::badResponse << "get_tip: error";
        // Types are strict: the text "7" is not converted to a number. The message names the field
        // by its path.
        QTest::newRow("tip height text") << 200 << R"({"result":{"Ok":{"height":"7"}}})" << NodeRpcError::badResponse
                                         << "tip.height: not a number";
        // The field may be missing, as the reply in secretOnlyOnOwnerCalls shows, but when present
        // it must be a string.
        QTest::newRow("tip last block a number") << 200 << R"({"result":{"Ok":{"height":7,"last_block_pushed":5}}})"
                                                 << NodeRpcError::badResponse << "tip.last_block_pushed: not a string";
    }
    void answers() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(NodeRpcError, kind);
        QFETCH(QString, message);
        FakeNode n;
        n.answer = [&](const Sent&) { return NodeApiClient::Reply{body, status}; };
        // No secret provider is given; tip() works without one.
        NodeApiClient c(QStringLiteral("https://node.example"), {}, 5s, n.transport());
        const auto r = QCoro::waitFor(c.tip());
        QVERIFY(!r);
        QCOMPARE(r.error().kind, kind);
        QCOMPARE(r.error().message, message);
    }

    void fallbacksToOlderPaths() {
        FakeNode n;
        // An older node in two forms: /v2/owner does not exist and gives 404, while the remaining
        // paths answer but do not know the method. The old GET paths reply with the bare object,
        // without result and Ok.
        n.answer = [](const Sent& s) -> NodeApiClient::Reply {
            if (s.url.path() == QLatin1String("/v1/status")) return {QString::fromStdString(kStatus.dump()), 200};
            if (s.url.path() == QLatin1String("/v1/version")) return {R"({"node_version":"5.3.2"})", 200};
            if (s.url.path() == QLatin1String("/v2/owner")) return {QString(), 404};
            // -32601 is JSON-RPC's code for an unknown method. tip() passes it on as
            // methodNotFound, while readyForTxs() turns it into an empty answer.
            return {R"({"error":{"code":-32601,"message":"Method not found"}})", 200};
        };
        NodeApiClient c(QStringLiteral("http://localhost:3413"), secretOf(QStringLiteral("k")), 5s, n.transport());
        const auto s = QCoro::waitFor(c.status());
        QVERIFY(s.has_value());
        QCOMPARE(s->tip.height, 100);
        QCOMPARE(s->version(), std::optional<QString>(QStringLiteral("5.3.2")));
        // The last request is the one to /v1/status. It still carries the secret, while the one to
        // /v1/version further down must not.
        QVERIFY(n.sent.back().hasAuth());
        QCOMPARE(n.sent.back().body, QString());  // a GET
        const auto v = QCoro::waitFor(c.version());
        QCOMPARE(v->nodeVersion, QStringLiteral("5.3.2"));
        QVERIFY(!n.sent.back().hasAuth());
        // A node without ready_for_txs: an absent answer, not a failure.
        const auto ready = QCoro::waitFor(c.readyForTxs());
        // Two layers: the outer result says that the call succeeded, the inner optional is empty
        // because the node gave no answer to the question.
        QVERIFY(ready.has_value() && !ready->has_value());
        // No other fallback: the tip's failure passes.
        QCOMPARE(QCoro::waitFor(c.tip()).error().kind, NodeRpcError::methodNotFound);
    }

    // The ok column is raw JSON text, so the quotes in the "text" row make it a string and the
    // other rows are numbers.
    void poolSizeMustBeACount_data() {
        QTest::addColumn<QString>("ok");
        QTest::addColumn<bool>("good");
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("count") << "42" << true;
        QTest::newRow("negative") << "-1" << false;
        // The JSON reader makes a floating-point number of 1.0, and of 1e3 in the next row, so
        // both are refused although their values are whole.
        QTest::newRow("fraction") << "1.0" << false;
        QTest::newRow("exponent") << "1e3" << false;
        QTest::newRow("text") << "\"3\"" << false;
    }
    void poolSizeMustBeACount() {
        QFETCH(QString, ok);
        QFETCH(bool, good);
        FakeNode n;
        n.answer = [&](const Sent&) {
            // The row's text goes in unquoted and so decides the JSON type: 42 gives
            // {"result":{"Ok":42}}.
            return NodeApiClient::Reply{QStringLiteral(R"({"result":{"Ok":%1}})").arg(ok), 200};
        };
        const auto r =
            QCoro::waitFor(NodeApiClient(QStringLiteral("https://n.example"), {}, 5s, n.transport()).poolSize());
        QCOMPARE(r.has_value(), good);
        if (!good) QCOMPARE(r.error().message, QStringLiteral("get_pool_size: not a count"));
    }

    void hostilePeerListsFailAsNodeErrors() {
        // Every shape a node can send ends as a NodeRpcException, never as anything else.
        const json cases[] = {json::object(), json::array({1}), json::array({{{"addr", 5}}}),
                              json::array({{{"addr", "1.2.3.4:1"}, {"onion_addr", 5}}}),
                              json::array({{{"addr", "1.2.3.4:1"}, {"user_agent", json::array()}}})};
        for (const json& c : cases) {
            const auto r = parseConnectedPeers(c);
            // The reply is printed on failure, since the loop has no row name to show which shape
            // went wrong.
            QVERIFY2(!r && r.error().kind == NodeRpcError::badResponse, c.dump().c_str());
        }
        // The message gives the peer's position in the list, counted from 0, and the field.
        QCOMPARE(parseConnectedPeers(json::array({{{"addr", 5}}})).error().message,
                 QStringLiteral("peer 0 addr: not a string"));
        // A null ban_reason is accepted and read as the text "None"; last_banned is in seconds
        // since 1970.
        const auto stored = parseStoredPeers(json::array(
            {{{"addr", "1.2.3.4:1"}, {"flags", "Banned"}, {"last_banned", 1700000000}, {"ban_reason", nullptr}}}));
        QVERIFY(stored.has_value());
        QCOMPARE(stored->front().flag, PeerFlag::banned);
        QCOMPARE(stored->front().banReason, QStringLiteral("None"));
        QCOMPARE(stored->front().lastBanned->toSecsSinceEpoch(), 1700000000);
        const auto connected = parseConnectedPeers(json::array({{{"addr", "1.2.3.4:1"}, {"direction", "Inbound"}}}));
        QCOMPARE(connected->front().direction, PeerDirection::inbound);
        // The entry had no height, so a missing one reads as 0 and does not fail the list.
        QCOMPARE(connected->front().height, 0);
    }

    void headerTimes() {
        // 1704067200 is the start of 2024 in UTC. One day (86400) and 03:04:05 (11045) more make
        // 1704164645.
        QCOMPARE(parseHeaderTime(json{{"timestamp", "2024-01-02T03:04:05+00:00"}})->toSecsSinceEpoch(), 1704164645);
        QVERIFY(!parseHeaderTime(json{{"timestamp", 5}}));
        QVERIFY(!parseHeaderTime(json{{"timestamp", "yesterday"}}));
    }

    // A reply is read on the thread pool, never on the thread that asked
    // (the window's): with every pool thread held, the call waits for one.
    void aReplyIsReadOffTheCallersThread() {
        FakeNode n;
        n.answer = [&](const Sent&) {
            return NodeApiClient::Reply{QStringLiteral(R"({"result":{"Ok":{"height":7,"last_block_pushed":"ab",)"
                                                       R"("prev_block_to_last":"cd","total_difficulty":9}}})"),
                                        200};
        };
        NodeApiClient c(QStringLiteral("https://n.example"), {}, 5s, n.transport());
        QThreadPool& pool = *QThreadPool::globalInstance();
        // Both start at 0. Each blocking task adds one to held when it runs, then sleeps on
        // release.
        QSemaphore held, release;
        const int threads = pool.maxThreadCount();
        for (int i = 0; i < threads; ++i)
            pool.start([&] {
                held.release();
                release.acquire();
            });
        // Waits until the blocking tasks are really running. Without this a pool thread could
        // still be free to read the reply, and the check below would depend on timing.
        held.acquire(threads);
        // The fake transport finishes within this call, so what can still be pending afterwards is
        // the reading of the reply.
        auto asking = c.tip();
        QVERIFY2(!asking.isReady(), "the reply was read on the caller's thread");
        // Must come before waitFor: with the pool still blocked, the reading would get no thread
        // and the wait would not end.
        release.release(threads);
        const auto tip = QCoro::waitFor(std::move(asking));
        QVERIFY(tip.has_value());
        QCOMPARE(tip->height, std::int64_t(7));
        // The tasks refer to the two semaphores on this stack, so they must have finished before
        // the function returns.
        pool.waitForDone();
    }

    void replyLimit() {
        FakeNode n;
        // Two quotes and kMaxNodeReply - 2 letters: exactly the limit. It is a valid JSON string,
        // so the error "reply is not an object" shows that it passed the size check and was
        // parsed.
        const QString exact =
            QStringLiteral("\"") + QString(kMaxNodeReply - 2, QLatin1Char('a')) + QStringLiteral("\"");
        n.answer = [&](const Sent&) { return NodeApiClient::Reply{exact, 200}; };
        NodeApiClient c(QStringLiteral("https://n.example"), {}, 5s, n.transport());
        QCOMPARE(QCoro::waitFor(c.tip()).error().message, QStringLiteral("reply is not an object"));
        // A trailing blank is legal in JSON, so the length, now one over the limit, is the sole
        // difference from the reply above.
        const QString over = exact + QLatin1Char(' ');
        n.answer = [&](const Sent&) { return NodeApiClient::Reply{over, 200}; };
        QCOMPARE(QCoro::waitFor(c.tip()).error().message, QStringLiteral("reply too large"));
    }

    // A reply nested past the application's JSON limit is refused before a
    // tree of it is built (its copy and its release recurse per level); one
    // within the limit still reads.
    void replyDepth() {
        // Builds that many objects inside each other: nested(2) is {"a":{"a":1}}.
        const auto nested = [](int levels) {
            return QStringLiteral("{\"a\":").repeated(levels) + QStringLiteral("1") + QString(levels, QLatin1Char('}'));
        };
        FakeNode n;
        QString body;
        // Refers to body, so the assignments below change what the node answers.
        n.answer = [&](const Sent&) { return NodeApiClient::Reply{body, 200}; };
        NodeApiClient c(QStringLiteral("https://n.example"), {}, 5s, n.transport());
        // 50,000 levels plus the two of the envelope.
        body = QStringLiteral("{\"result\":{\"Ok\":") + nested(50'000) + QStringLiteral("}}");
        QCOMPARE(QCoro::waitFor(c.tip()).error().message, QStringLiteral("reply nests too deep"));
        QCOMPARE(QCoro::waitFor(c.status()).error().message, QStringLiteral("reply nests too deep"));
        // Three objects opened here plus 61 nested ones make 64 levels. The tip reads despite the
        // unknown member "x".
        body = QStringLiteral("{\"result\":{\"Ok\":{\"height\":5,\"x\":") + nested(61) + QStringLiteral("}}}");
        const auto tip = QCoro::waitFor(c.tip());
        QVERIFY2(tip.has_value(), tip ? "" : qPrintable(tip.error().message));
        QCOMPARE(tip->height, 5);
    }

    void peerAddresses_data() {
        QTest::addColumn<QString>("addr");
        QTest::addColumn<bool>("good");
        // The good rows are an IPv4 address with a port and an IPv6 address in brackets with a
        // port; nothing else is accepted below.
        QTest::newRow("v4") << "10.0.0.1:3414" << true;
        QTest::newRow("v6") << "[2001:db8::1]:3414" << true;
        QTest::newRow("nothing after colon") << "[::1]:" << false;
        QTest::newRow("zone") << "[fe80::1%eth0]:3414" << false;
        QTest::newRow("port 0") << "10.0.0.1:0" << false;
        // One past 65535, the highest port there is.
        QTest::newRow("port 65536") << "10.0.0.1:65536" << false;
        QTest::newRow("name") << "node.example:3414" << false;
        // Without brackets this is itself a valid IPv6 address, so the port cannot be told from
        // the last group.
        QTest::newRow("v6 bare") << "::1:3414" << false;
    }
    void peerAddresses() {
        QFETCH(QString, addr);
        QFETCH(bool, good);
        FakeNode n;
        // A ban has no value to return, so the node's Ok is null and must still count as success.
        n.answer = [](const Sent&) { return ok(nullptr); };
        NodeApiClient c(QStringLiteral("http://127.0.0.1:1"), secretOf(QStringLiteral("k")), 5s, n.transport());
        const auto r = QCoro::waitFor(c.banPeer(addr));
        QCOMPARE(r.has_value(), good);
        QCOMPARE(n.sent.size(), good ? 1u : 0u);  // refused before anything is sent
        if (good)
            QCOMPARE(n.sent.front().body,
                     QStringLiteral(R"({"jsonrpc":"2.0","id":1,"method":"ban_peer","params":["%1"]})").arg(addr));
    }

    void realTransportRefusesRedirectsAndCapsReplies() {
        // A legacy GET that carries the secret never follows a redirect elsewhere.
        HttpPeer redirecting([](const QByteArray&) {
            // The target is another loopback address, so following the redirect would send the
            // request to a different host.
            return QByteArray("HTTP/1.1 302 Found\r\nlocation: http://127.0.0.2:9/\r\ncontent-length: 0\r\n\r\n");
        });
        FakeNode none;
        // Without a transport argument the client uses its real one, so these requests go over a
        // socket.
        NodeApiClient c(redirecting.url(QStringLiteral("127.0.0.1"), QString()), secretOf(QStringLiteral("k")), 5s);
        const auto r = QCoro::waitFor(c.status());
        QVERIFY(!r);
        QCOMPARE(r.error().message, QStringLiteral("HTTP 302"));
        // One request: a 302 does not start the fallback to /v1/status, as the 404 in
        // fallbacksToOlderPaths does.
        QCOMPARE(redirecting.requests.size(), 1u);

        HttpPeer big([](const QByteArray&) {
            // Announces one byte more than the limit and sends no body, so the refusal has to come
            // from the announced length.
            return "HTTP/1.1 200 OK\r\ncontent-length: " + QByteArray::number(kMaxNodeReply + 1) + "\r\n\r\n";
        });
        const auto b = QCoro::waitFor(NodeApiClient(big.url(QStringLiteral("127.0.0.1"), QString())).tip());
        QCOMPARE(b.error().message, QStringLiteral("reply too large"));

        // Nothing listening: unreachable, with the failure's kind only.
        const auto dead = QCoro::waitFor(NodeApiClient(QStringLiteral("http://127.0.0.1:1")).tip());
        QCOMPARE(dead.error().kind, NodeRpcError::unreachable);
        // Just the fixed start of the message is compared; the rest depends on the failure.
        QVERIFY(dead.error().message.startsWith(QStringLiteral("cannot reach the node: ")));
    }
};

// Runs the tests with a QCoreApplication and no display. The generated moc code is included below
// because the class is declared in this source file.
QTEST_GUILESS_MAIN(NodeApiTest)
#include "node_api_test.moc"
