/*
 * Talks to a node over HTTP, mostly as JSON-RPC, and turns its answers into typed values. A call
 * checks the address in endpoint, builds the body, passes send and the transport, is parsed on a
 * worker thread, unwrapped by rpcOutcome and read by one of the parse functions. Failures travel
 * as values with a NodeRpcError kind, and that kind matters: it decides whether status and version
 * retry over the older GET paths. The secret goes only with owner calls and the status fallback.
 * The parsers are plain functions that need no client.
 */
#include "node_api.hpp"

#include <QFuture>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include <qcoro/qcorofuture.h>

#include "local_address.hpp"
#include "text/json_nesting.hpp"

namespace korvo::app::node {
namespace {

using json = nlohmann::json;

NodeRpcException fail(NodeRpcError kind, QString message) { return {kind, std::move(message)}; }
// For answers that arrived but cannot be used. version() treats this kind as a reason to try its
// fallback, while status() does not.
NodeRpcException bad(const QString& message) { return fail(NodeRpcError::badResponse, message); }

QString utf8(const std::string& s) { return QString::fromStdString(s); }

// The pointer refers into `obj` and is valid only as long as that value lives unchanged. A JSON
// null comes back as a pointer to null, not as nullptr, so callers must tell the two apart.
const json* member(const json& obj, const char* name) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(name);
    return it == obj.end() ? nullptr : &*it;
}

NodeResult<const json*> asMap(const json& v, const QString& path) {
    if (!v.is_object()) return std::unexpected(bad(path + QStringLiteral(": not an object")));
    return &v;
}

// Missing, null and non-text values all fail alike. `path` serves only to name the field in the
// message.
NodeResult<QString> reqText(const json& obj, const char* name, const QString& path) {
    const json* v = member(obj, name);
    if (!v || !v->is_string()) return std::unexpected(bad(path + QStringLiteral(": not a string")));
    return utf8(v->get<std::string>());
}

/// A number truncated toward zero; values beyond 64 bits count as not a number.
std::optional<std::int64_t> truncated(const json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_float()) {
        // Drops the fraction, so 7.9 becomes 7 and -7.9 becomes -7. The range test has to precede
        // the cast, because converting a double outside the 64-bit range is undefined; the bounds
        // sit slightly inside that range.
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Accepts fractions through truncated, so 12.8 reads as 12; text holding digits is refused.
NodeResult<std::int64_t> reqInt(const json& obj, const char* name, const QString& path) {
    const json* v = member(obj, name);
    if (!v) return std::unexpected(bad(path + QStringLiteral(": not a number")));
    const auto n = truncated(*v);
    if (!n) return std::unexpected(bad(path + QStringLiteral(": not a number")));
    return *n;
}

// A value of the wrong type counts as absent and does not fail the answer, unlike in optText.
std::optional<std::int64_t> optInt(const json& obj, const char* name) {
    const json* v = member(obj, name);
    return v ? truncated(*v) : std::nullopt;
}

/// Absent, null or text; anything else refuses the answer.
NodeResult<std::optional<QString>> optText(const json& obj, const char* name, const QString& path) {
    const json* v = member(obj, name);
    if (!v || v->is_null()) return std::optional<QString>{};
    if (!v->is_string()) return std::unexpected(bad(path + QStringLiteral(": not a string")));
    return std::optional<QString>{utf8(v->get<std::string>())};
}

// Reads seconds since the epoch. Zero and negative values mean no time, so a peer with last_banned
// 0 gets no date.
std::optional<QDateTime> unixOrNull(const json& obj, const char* name) {
    const json* v = member(obj, name);
    if (!v || !v->is_number()) return std::nullopt;
    const auto n = truncated(*v);
    if (!n || *n <= 0) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*n, QTimeZone::utc());
}

// Reduces an error value to readable text: a string stands as it is, an object with one text
// member such as {"Internal":"x"} gives x without the key, and anything else is written out as
// JSON.
QString errText(const json& v) {
    if (v.is_string()) return utf8(v.get<std::string>());
    if (v.is_object() && v.size() == 1 && v.begin()->is_string()) return utf8(v.begin()->get<std::string>());
    return utf8(v.dump());
}

// get_tip with an empty list gives {"jsonrpc":"2.0","id":1,"method":"get_tip","params":[]}. The id
// can stay 1 because each HTTP request carries a single call. The method name passes through the
// JSON writer so that it is quoted and escaped.
std::string rpcBody(const QString& method, const json& params) {
    // nlohmann's object keeps keys sorted; the envelope is written by hand to keep its order.
    return R"({"jsonrpc":"2.0","id":1,"method":)" + json(method.toStdString()).dump() + R"(,"params":)" +
           params.dump() + "}";
}

// Decides from the text alone, without a name lookup: a host name other than localhost is not
// loopback, even if it would resolve to this computer.
bool loopbackHost(const QUrl& u) {
    const QString h = u.host().toLower();
    if (h == QLatin1String("localhost")) return true;
    QHostAddress a;
    return a.setAddress(h) && a.isLoopback();
}

}  // namespace

QString nodeRpcErrorName(NodeRpcError e) {
    switch (e) {
        case NodeRpcError::invalidArgument: return QStringLiteral("invalidArgument");
        case NodeRpcError::unreachable: return QStringLiteral("unreachable");
        case NodeRpcError::timeout: return QStringLiteral("timeout");
        case NodeRpcError::unauthorized: return QStringLiteral("unauthorized");
        case NodeRpcError::methodNotFound: return QStringLiteral("methodNotFound");
        case NodeRpcError::nodeError: return QStringLiteral("nodeError");
        case NodeRpcError::badResponse: return QStringLiteral("badResponse");
    }
    return {};
}

QString NodeRpcException::text() const {
    return QStringLiteral("NodeRpcException(") + nodeRpcErrorName(kind) + QStringLiteral(": ") + message +
           QLatin1Char(')');
}

std::optional<QString> NodeStatusInfo::version() const {
    // The version has to stand at the end of the agent text, trailing blanks aside. "Node
    // 5.4.0-alpha.1" gives "5.4.0-alpha.1", while text after the version that does not fit the
    // suffix pattern gives none.
    static const QRegularExpression re(QStringLiteral(R"((\d+\.\d+\.\d+(?:[-.][0-9A-Za-z]+)*)\s*$)"));
    const auto m = re.match(userAgent);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

// The height is required; last_block_pushed may be missing or null, but a value of another type
// refuses the tip.
NodeResult<NodeTipInfo> parseTip(const json& v) {
    const QString p = QStringLiteral("tip");
    if (auto m = asMap(v, p); !m) return std::unexpected(m.error());
    NodeTipInfo t;
    auto h = reqInt(v, "height", QStringLiteral("tip.height"));
    if (!h) return std::unexpected(h.error());
    t.height = *h;
    auto last = optText(v, "last_block_pushed", QStringLiteral("tip.last_block_pushed"));
    if (!last) return std::unexpected(last.error());
    t.lastBlockPushed = *last;
    return t;
}

// Stops at the first required field that is missing or of the wrong type, so callers never see a
// half-filled status. It reads both the RPC result and the body of the older GET path.
NodeResult<NodeStatusInfo> parseStatus(const json& v) {
    if (auto m = asMap(v, QStringLiteral("status")); !m) return std::unexpected(m.error());
    NodeStatusInfo s;
    auto pv = reqInt(v, "protocol_version", QStringLiteral("status.protocol_version"));
    if (!pv) return std::unexpected(pv.error());
    s.protocolVersion = *pv;
    auto ua = reqText(v, "user_agent", QStringLiteral("status.user_agent"));
    if (!ua) return std::unexpected(ua.error());
    s.userAgent = *ua;
    auto c = reqInt(v, "connections", QStringLiteral("status.connections"));
    if (!c) return std::unexpected(c.error());
    s.connections = *c;
    const json* tip = member(v, "tip");
    // A missing tip is handed on as JSON null, so parseTip reports it as not an object and no
    // separate case is needed.
    auto t = parseTip(tip ? *tip : json());
    if (!t) return std::unexpected(t.error());
    s.tip = *t;
    auto ss = reqText(v, "sync_status", QStringLiteral("status.sync_status"));
    if (!ss) return std::unexpected(ss.error());
    s.syncStatus = *ss;
    // Sync details are optional in two steps: without an object syncInfo stays empty, and within
    // it each counter may be missing by itself. progressOf copes with both.
    if (const json* si = member(v, "sync_info"); si && si->is_object()) {
        NodeSyncInfo i;
        i.currentHeight = optInt(*si, "current_height");
        i.highestHeight = optInt(*si, "highest_height");
        i.downloadedSize = optInt(*si, "downloaded_size");
        i.totalSize = optInt(*si, "total_size");
        i.kernels = optInt(*si, "kernels");
        i.kernelsTotal = optInt(*si, "kernels_total");
        i.rproofs = optInt(*si, "rproofs");
        i.rproofsTotal = optInt(*si, "rproofs_total");
        s.syncInfo = i;
    }
    return s;
}

NodeResult<NodeVersionInfo> parseVersion(const json& v) {
    if (auto m = asMap(v, QStringLiteral("version")); !m) return std::unexpected(m.error());
    auto n = reqText(v, "node_version", QStringLiteral("version.node_version"));
    if (!n) return std::unexpected(n.error());
    return NodeVersionInfo{*n};
}

// The answer is an object holding a member of the same name. Only a real boolean is taken; 1 or
// "true" is refused.
NodeResult<bool> parseReadyForTxs(const json& v) {
    if (auto m = asMap(v, QStringLiteral("ready_for_txs")); !m) return std::unexpected(m.error());
    const json* r = member(v, "ready_for_txs");
    if (!r || !r->is_boolean()) return std::unexpected(bad(QStringLiteral("ready_for_txs: not a bool")));
    return r->get<bool>();
}

// One malformed entry refuses the whole list, and the message gives its index counted from 0. An
// empty list is a valid answer.
NodeResult<std::vector<ConnectedPeer>> parseConnectedPeers(const json& v) {
    if (!v.is_array()) return std::unexpected(bad(QStringLiteral("connected peers: not a list")));
    std::vector<ConnectedPeer> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const json& e = v[i];
        const QString p = QStringLiteral("peer %1").arg(i);
        if (auto m = asMap(e, p); !m) return std::unexpected(m.error());
        ConnectedPeer c;
        auto addr = reqText(e, "addr", p + QStringLiteral(" addr"));
        if (!addr) return std::unexpected(addr.error());
        c.addr = *addr;
        const json* d = member(e, "direction");
        // A missing, non-text or unfamiliar direction becomes unknown and does not fail the entry.
        const std::string dir = d && d->is_string() ? d->get<std::string>() : std::string();
        c.direction = dir == "Inbound"    ? PeerDirection::inbound
                      : dir == "Outbound" ? PeerDirection::outbound
                                          : PeerDirection::unknown;
        auto ua = optText(e, "user_agent", p + QStringLiteral(" user_agent"));
        if (!ua) return std::unexpected(ua.error());
        c.userAgent = ua->value_or(QString());
        // An unknown height becomes 0 here, so readers cannot tell it from a reported 0.
        c.height = optInt(e, "height").value_or(0);
        // These two members are checked for type but not stored: absent, null or text passes,
        // anything else refuses the list.
        for (const char* name : {"onion_addr", "capabilities"})
            if (auto t = optText(e, name, p + QLatin1Char(' ') + QLatin1String(name)); !t)
                return std::unexpected(t.error());
        out.push_back(std::move(c));
    }
    return out;
}

// Follows the same rule as parseConnectedPeers: an entry that is not an object or lacks a text
// address refuses the whole list.
NodeResult<std::vector<StoredPeer>> parseStoredPeers(const json& v) {
    if (!v.is_array()) return std::unexpected(bad(QStringLiteral("peers: not a list")));
    std::vector<StoredPeer> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const json& e = v[i];
        const QString p = QStringLiteral("peer %1").arg(i);
        if (auto m = asMap(e, p); !m) return std::unexpected(m.error());
        StoredPeer s;
        auto addr = reqText(e, "addr", p + QStringLiteral(" addr"));
        if (!addr) return std::unexpected(addr.error());
        s.addr = *addr;
        const json* f = member(e, "flags");
        // The flag is compared by exact spelling, and whatever does not match ends up as unknown.
        const std::string flag = f && f->is_string() ? f->get<std::string>() : std::string();
        s.flag = flag == "Healthy"   ? PeerFlag::healthy
                 : flag == "Banned"  ? PeerFlag::banned
                 : flag == "Defunct" ? PeerFlag::defunct
                                     : PeerFlag::unknown;
        auto reason = optText(e, "ban_reason", p + QStringLiteral(" ban_reason"));
        if (!reason) return std::unexpected(reason.error());
        // A missing or null reason is stored as the text None, so banReason always holds something
        // to show.
        s.banReason = reason->value_or(QStringLiteral("None"));
        for (const char* name : {"user_agent", "capabilities"})
            if (auto t = optText(e, name, p + QLatin1Char(' ') + QLatin1String(name)); !t)
                return std::unexpected(t.error());
        s.lastBanned = unixOrNull(e, "last_banned");
        out.push_back(std::move(s));
    }
    return out;
}

// Problems with the timestamp give an empty result, not an error. A time with an offset is
// converted, so 12:00+02:00 becomes 10:00 UTC.
std::optional<QDateTime> parseHeaderTime(const json& v) {
    const json* t = member(v, "timestamp");
    if (!t || !t->is_string()) return std::nullopt;
    const QDateTime d = QDateTime::fromString(utf8(t->get<std::string>()), Qt::ISODateWithMs);
    if (!d.isValid()) return std::nullopt;
    return d.toUTC();
}

// Accepts a numeric IPv4 address with a port, or an IPv6 address in brackets with a port. Nothing
// is resolved, so host names fail.
bool isBannablePeer(const QString& text) {
    QString host, port;
    bool v6 = false;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype i = text.indexOf(QLatin1Char(']'));
        // The length test comes first because it makes the index i + 1 valid; what follows the
        // bracket must be a colon and at least one more character.
        if (i < 0 || text.size() - i < 3 || text[i + 1] != QLatin1Char(':')) return false;
        host = text.mid(1, i - 1);
        port = text.mid(i + 2);
        v6 = true;
    } else {
        // More than one colon means IPv6 without brackets, where the port could not be told from
        // the address.
        if (text.count(QLatin1Char(':')) != 1) return false;
        const qsizetype i = text.indexOf(QLatin1Char(':'));
        host = text.left(i);
        port = text.mid(i + 1);
    }
    // Refuses addresses with a scope id, the part that names a network interface of this computer.
    if (host.contains(QLatin1Char('%'))) return false;
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(port).hasMatch()) return false;
    // The limit of five digits keeps toInt from overflowing: 99999 converts and is then refused by
    // the range test, as is 0.
    const int n = port.toInt();
    if (n < 1 || n > 65535) return false;
    QHostAddress a;
    if (!a.setAddress(host)) return false;
    // The brackets must agree with the address family, so an IPv4 address inside brackets is
    // refused.
    return a.protocol() == (v6 ? QAbstractSocket::IPv6Protocol : QAbstractSocket::IPv4Protocol);
}

// The tests run from cheap to costly: length, then nesting, then the full parse. Each failure is a
// badResponse.
NodeResult<json> readReplyJson(const QString& body) {
    if (body.size() > kMaxNodeReply) return std::unexpected(bad(QStringLiteral("reply too large")));
    const std::string bytes = body.toStdString();
    // The tree is copied and freed by recursion: a reply nested thousands of
    // levels deep is refused before it is built.
    if (text::jsonTooDeepAt(bytes)) return std::unexpected(bad(QStringLiteral("reply nests too deep")));
    // The last argument turns exceptions off, so malformed text comes back as a discarded value
    // that must be tested before use.
    json v = json::parse(bytes, nullptr, false);
    if (v.is_discarded()) return std::unexpected(bad(QStringLiteral("reply is not JSON")));
    return v;
}

QCoro::Task<NodeResult<NodeJson>> readReplyJsonAside(QString body) {
    // Repeats the size test of readReplyJson so that an oversized body is refused without
    // occupying a worker thread.
    if (body.size() > kMaxNodeReply) co_return std::unexpected(bad(QStringLiteral("reply too large")));
    // The body is moved into the worker, which shares nothing with the caller; a large reply is
    // therefore parsed without holding up the calling thread.
    QFuture<NodeResult<NodeJson>> reading = QtConcurrent::run([body = std::move(body)]() -> NodeResult<NodeJson> {
        auto v = readReplyJson(body);
        if (!v) return std::unexpected(v.error());
        return NodeJson{std::move(*v)};
    });
    co_return co_await reading;
}

// Unwraps two layers. The outer one is the JSON-RPC envelope with error or result; the inner one
// is the node's own Ok or Err inside result. {"result":{"Ok":5}} yields 5, and an Err becomes
// nodeError with the text from errText.
NodeResult<json> rpcOutcome(const json& r, const QString& method) {
    if (!r.is_object()) return std::unexpected(bad(QStringLiteral("reply is not an object")));
    const json* error = member(r, "error");
    // An error member that is null counts as no error, since a reply may carry both members.
    if (!error || error->is_null()) {
        const json* result = member(r, "result");
        if (!result || !result->is_object()) return std::unexpected(bad(QStringLiteral("reply has no result")));
        // Err is looked at first, so a result holding both members is a failure.
        if (const json* e = member(*result, "Err")) return std::unexpected(fail(NodeRpcError::nodeError, errText(*e)));
        if (const json* ok = member(*result, "Ok")) return *ok;
        return std::unexpected(bad(QStringLiteral("result is not Ok or Err")));
    }
    std::optional<std::int64_t> code;
    QString text = QStringLiteral("error");
    if (error->is_object()) {
        if (const json* c = member(*error, "code")) code = truncated(*c);
        if (const json* m = member(*error, "message"); m && m->is_string()) text = utf8(m->get<std::string>());
    }
    // These are the standard JSON-RPC codes for an unknown method and for invalid parameters. The
    // first matters most, as it opens the fallbacks in status, version and readyForTxs. An absent
    // code matches neither and ends as badResponse.
    const NodeRpcError kind = code == -32601   ? NodeRpcError::methodNotFound
                              : code == -32602 ? NodeRpcError::invalidArgument
                                               : NodeRpcError::badResponse;
    return std::unexpected(fail(kind, method + QStringLiteral(": ") + text));
}

// An empty `transport` selects the real network transport; passing one replaces all network
// traffic of this client.
NodeApiClient::NodeApiClient(QString url, Secret secret, std::chrono::milliseconds timeout, Transport transport)
    : url_(std::move(url)),
      secret_(std::move(secret)),
      timeout_(timeout),
      transport_(transport ? std::move(transport) : Transport(&NodeApiClient::ioTransport)) {}

// Builds the address of one request from the configured one and refuses those that may not be
// used. It runs before each request, so a bad address is reported by the call and not by the
// constructor.
NodeResult<QUrl> NodeApiClient::endpoint(const QString& path) const {
    const QString trimmed = url_.trimmed();
    QUrl u(trimmed, QUrl::StrictMode);
    // A user name or password inside the address is refused too; credentials come only from the
    // secret.
    if (!u.isValid() || u.host().isEmpty() || !u.userInfo().isEmpty())
        return std::unexpected(fail(NodeRpcError::invalidArgument, QStringLiteral("node address is not a URL")));
    // Plain http to a local-network node goes through the relay and never directly. Without a
    // relay function, or when it offers no valid address, the call fails as unreachable.
    if (u.scheme().toLower() == QLatin1String("http") && !loopbackHost(u) && net::isLocalNodeUrl(trimmed)) {
        const auto relayed = relayUrl ? relayUrl(trimmed) : std::nullopt;
        if (!relayed || !relayed->isValid())
            return std::unexpected(fail(NodeRpcError::unreachable, QStringLiteral("cannot reach the node: relay")));
        u = *relayed;
    }
    const QString scheme = u.scheme().toLower();
    // Tested after the relay step, so a relay address has to meet it as well: https anywhere, http
    // only to this computer.
    if (!(scheme == QLatin1String("https") || (scheme == QLatin1String("http") && loopbackHost(u))))
        return std::unexpected(fail(
            NodeRpcError::invalidArgument,
            QStringLiteral("a node that is not on this computer or the local network must be reached over https")));
    QString base = u.path();
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // Assembled from scheme, host, port and path alone, which drops any query or fragment. A base
    // path of /api/ with /v2/owner gives /api/v2/owner, as one trailing slash is removed first.
    QUrl out;
    out.setScheme(scheme);
    out.setHost(u.host());
    if (u.port() != -1) out.setPort(u.port());
    out.setPath(base + path);
    return out;
}

// The default transport. It reports only transport failures as errors; an HTTP status such as 401
// is passed on in the Reply and judged by send.
QCoro::Task<NodeResult<NodeApiClient::Reply>> NodeApiClient::ioTransport(QUrl url, QString body, Headers headers,
                                                                         std::chrono::milliseconds timeout) {
    std::optional<QByteArray> bytes;
    // An empty body selects GET, which is how legacyGet asks for one; RPC bodies are never empty.
    if (!body.isEmpty()) bytes = body.toUtf8();
    const char* const method = bytes ? "POST" : "GET";
    // Redirects are refused because the target would not have passed the checks in endpoint, and
    // the request may carry the secret.
    auto r = co_await net::httpSendRaw(method, url, std::move(headers), std::move(bytes), timeout, kMaxNodeReply,
                                       net::Redirects::refuse);
    if (!r) {
        switch (r.error().kind) {
            case net::NetError::Kind::timeout:
                co_return std::unexpected(
                    fail(NodeRpcError::timeout, QStringLiteral("the node did not answer in time")));
            case net::NetError::Kind::tooLarge: co_return std::unexpected(bad(QStringLiteral("reply too large")));
            default:
                co_return std::unexpected(
                    fail(NodeRpcError::unreachable, QStringLiteral("cannot reach the node: ") + r.error().message));
        }
    }
    co_return Reply{QString::fromUtf8(r->bytes), r->status};
}

// Sends one request and maps the HTTP status to an error kind before the body is parsed, so the
// text of an error page is never read as JSON.
QCoro::Task<NodeResult<NodeJson>> NodeApiClient::send(QUrl url, QString body, bool withSecret) const {
    Headers headers{{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                    {QStringLiteral("Accept"), QStringLiteral("application/json")}};
    if (withSecret && secret_) {
        // The secret is asked for on every request and not stored here, so a changed one applies
        // from the next call. When it is missing or empty the request goes out without an
        // Authorization header.
        const std::optional<QString> s = co_await secret_();
        if (s && !s->isEmpty())
            headers.emplace_back(
                QStringLiteral("Authorization"),
                QStringLiteral("Basic ") + QString::fromLatin1((QStringLiteral("mura:") + *s).toUtf8().toBase64()));
    }
    auto reply = co_await transport_(url, body, headers, timeout_);
    if (!reply) co_return std::unexpected(reply.error());
    switch (reply->status) {
        case 200: break;
        case 401:
            co_return std::unexpected(fail(NodeRpcError::unauthorized, QStringLiteral("the node refused the secret")));
        // Shares its kind with the RPC code for an unknown method, so a node without the v2 path
        // also leads to the older GET paths.
        case 404: co_return std::unexpected(fail(NodeRpcError::methodNotFound, QStringLiteral("not found (HTTP 404)")));
        default: co_return std::unexpected(bad(QStringLiteral("HTTP %1").arg(reply->status)));
    }
    auto reading = readReplyJsonAside(std::move(reply->body));
    co_return co_await std::move(reading);
}

// Sends one call to /v2/owner or /v2/foreign and returns the content of Ok. `params` are
// positional, so their order has to match the method.
QCoro::Task<NodeResult<NodeJson>> NodeApiClient::rpc(QString api, QString method, json params) const {
    // Only the owner interface gets the secret; foreign calls go out without it.
    const bool owner = api == QLatin1String("owner");
    auto url = endpoint(QStringLiteral("/v2/") + api);
    if (!url) co_return std::unexpected(url.error());
    const QString body = QString::fromStdString(rpcBody(method, params));
    auto reply = co_await send(*url, body, owner);
    if (!reply) co_return std::unexpected(reply.error());
    auto ok = rpcOutcome(reply->value, method);
    if (!ok) co_return std::unexpected(ok.error());
    co_return NodeJson{std::move(*ok)};
}

// The body of these paths is the value itself, without an envelope, so rpcOutcome is not applied.
QCoro::Task<NodeResult<NodeJson>> NodeApiClient::legacyGet(QString path, bool withSecret) const {
    auto url = endpoint(path);
    if (!url) co_return std::unexpected(url.error());
    const QString noBody;
    auto r = co_await send(*url, noBody, withSecret);
    co_return r;
}

QCoro::Task<NodeResult<NodeStatusInfo>> NodeApiClient::status() const {
    const QString api = QStringLiteral("owner");
    const QString method = QStringLiteral("get_status");
    json params = json::array();
    auto r = co_await rpc(api, method, std::move(params));
    const QString path = QStringLiteral("/v1/status");
    // Only an unknown method leads to the second request. A refused secret or an unreachable node
    // is reported as it is, since the other path would use the same address and secret.
    if (!r && r.error().kind == NodeRpcError::methodNotFound) r = co_await legacyGet(path, true);
    if (!r) co_return std::unexpected(r.error());
    co_return parseStatus(r->value);
}

QCoro::Task<NodeResult<NodeTipInfo>> NodeApiClient::tip() const {
    const QString api = QStringLiteral("foreign");
    const QString method = QStringLiteral("get_tip");
    json params = json::array();
    auto r = co_await rpc(api, method, std::move(params));
    if (!r) co_return std::unexpected(r.error());
    co_return parseTip(r->value);
}

QCoro::Task<NodeResult<NodeVersionInfo>> NodeApiClient::version() const {
    const QString api = QStringLiteral("foreign");
    const QString method = QStringLiteral("get_version");
    json params = json::array();
    auto r = co_await rpc(api, method, std::move(params));
    const QString path = QStringLiteral("/v1/version");
    // A badResponse also leads to the fallback here, which includes HTTP statuses other than 200,
    // 401 and 404. The GET request carries no secret, just like the foreign call before it.
    if (!r && (r.error().kind == NodeRpcError::methodNotFound || r.error().kind == NodeRpcError::badResponse))
        r = co_await legacyGet(path, false);
    if (!r) co_return std::unexpected(r.error());
    co_return parseVersion(r->value);
}

// Has three outcomes besides errors: true, false, and empty when the node does not know the
// method. Empty must not be read as false; deriveLocalNodeState falls back to the sync word in
// that case.
QCoro::Task<NodeResult<std::optional<bool>>> NodeApiClient::readyForTxs() const {
    const QString api = QStringLiteral("foreign");
    const QString method = QStringLiteral("ready_for_txs");
    json params = json::array();
    auto r = co_await rpc(api, method, std::move(params));
    if (!r) {
        if (r.error().kind == NodeRpcError::methodNotFound) co_return std::optional<bool>{};
        co_return std::unexpected(r.error());
    }
    auto b = parseReadyForTxs(r->value);
    if (!b) co_return std::unexpected(b.error());
    co_return std::optional<bool>{*b};
}

QCoro::Task<NodeResult<std::int64_t>> NodeApiClient::poolSize() const {
    const QString api = QStringLiteral("foreign");
    const QString method = QStringLiteral("get_pool_size");
    json params = json::array();
    auto r = co_await rpc(api, method, std::move(params));
    if (!r) co_return std::unexpected(r.error());
    const json& count = r->value;
    // Only whole numbers from 0 up are counts. A float such as 3.0 is refused here, although
    // truncated alone would take it.
    if (count.is_number_unsigned() || (count.is_number_integer() && count.get<std::int64_t>() >= 0)) {
        if (const auto n = truncated(count)) co_return *n;
    }
    co_return std::unexpected(bad(QStringLiteral("get_pool_size: not a count")));
}

// A header without a readable timestamp is a success with an empty value; an error means that the
// call itself failed.
QCoro::Task<NodeResult<std::optional<QDateTime>>> NodeApiClient::headerTime(std::int64_t height) const {
    json params = json::array();
    // The method takes three positional arguments, so height 5 is sent as [5,null,null].
    params.push_back(height);
    params.push_back(nullptr);
    params.push_back(nullptr);
    const QString api = QStringLiteral("foreign");
    const QString method = QStringLiteral("get_header");
    auto r = co_await rpc(api, method, std::move(params));
    if (!r) co_return std::unexpected(r.error());
    co_return parseHeaderTime(r->value);
}

QCoro::Task<NodeResult<std::vector<ConnectedPeer>>> NodeApiClient::connectedPeers() const {
    const QString api = QStringLiteral("owner");
    const QString method = QStringLiteral("get_connected_peers");
    json params = json::array();
    auto r = co_await rpc(api, method, std::move(params));
    if (!r) co_return std::unexpected(r.error());
    co_return parseConnectedPeers(r->value);
}

// Sends a single null argument and returns the stored peers, which carry ban data; connectedPeers
// gives direction and height instead.
QCoro::Task<NodeResult<std::vector<StoredPeer>>> NodeApiClient::peers() const {
    json params = json::array();
    params.push_back(nullptr);
    const QString api = QStringLiteral("owner");
    const QString method = QStringLiteral("get_peers");
    auto r = co_await rpc(api, method, std::move(params));
    if (!r) co_return std::unexpected(r.error());
    co_return parseStoredPeers(r->value);
}

// The address is checked before anything is sent, so a malformed one costs no request. On success
// the content of Ok is ignored, as its arrival is the confirmation.
QCoro::Task<NodeResult<void>> NodeApiClient::banPeer(QString addr) const {
    if (!isBannablePeer(addr))
        co_return std::unexpected(
            fail(NodeRpcError::invalidArgument, QStringLiteral("peer address must be ip:port or [ipv6]:port")));
    json params = json::array();
    params.push_back(addr.toStdString());
    const QString api = QStringLiteral("owner");
    const QString method = QStringLiteral("ban_peer");
    auto r = co_await rpc(api, method, std::move(params));
    if (!r) co_return std::unexpected(r.error());
    co_return {};
}

// Applies the same address rule as banPeer, so both calls accept exactly the same texts.
QCoro::Task<NodeResult<void>> NodeApiClient::unbanPeer(QString addr) const {
    if (!isBannablePeer(addr))
        co_return std::unexpected(
            fail(NodeRpcError::invalidArgument, QStringLiteral("peer address must be ip:port or [ipv6]:port")));
    json params = json::array();
    params.push_back(addr.toStdString());
    const QString api = QStringLiteral("owner");
    const QString method = QStringLiteral("unban_peer");
    auto r = co_await rpc(api, method, std::move(params));
    if (!r) co_return std::unexpected(r.error());
    co_return {};
}

}  // namespace korvo::app::node
