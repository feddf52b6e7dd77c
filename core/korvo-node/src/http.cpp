/*
 * Sends http posts to a node over plain or tls connections and keeps idle connections for reuse. A
 * transport is built once from a url or a peer address, and holds the checked address, limits,
 * optional authorization and a Pool. build_request turns a path and body into a request, and
 * exchange takes a pooled connection or opens one, runs talk on it, and pools it again only after
 * a complete answer that allows keep-alive. One deadline covers connecting, the tls handshake,
 * writing and reading. The idle list is shared between exchanges and guarded by the pool's mutex.
 */
#include "korvo/node/http.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <variant>
#include <vector>

#include <openssl/evp.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace korvo::node::http {

using namespace boost::asio::experimental::awaitable_operators;
namespace sys = boost::system;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// One connection with whatever has to live as long as it does. Index 0 of the variant is the plain
// stream and index 1 the tls stream; exchange and open select by these numbers, so the order of
// the alternatives matters.
struct Connection {
    using Tls = beast::ssl_stream<beast::tcp_stream>;
    std::variant<beast::tcp_stream, Tls> stream;
    // Belongs to the connection rather than to one request, since a read may take in more bytes
    // than the current answer holds. Pool::alive refuses to reuse a connection with such
    // leftovers.
    beast::flat_buffer buffer;
    Clock::time_point idle_since{};
    std::uint64_t id{0};
    std::optional<asio::steady_timer> idle_timer;  // closes it when it idles too long in the pool

    explicit Connection(tcp::socket s) : stream(std::in_place_index<0>, std::move(s)) {}
    Connection(tcp::socket s, asio::ssl::context& ctx)
        : stream(std::in_place_index<1>, beast::tcp_stream(std::move(s)), ctx) {}

    // Reaches the tcp stream under either variant. Deadlines are set on this layer and the raw
    // socket is taken from it, so callers need not know whether tls lies on top.
    beast::tcp_stream& lowest() {
        if (auto* p = std::get_if<0>(&stream)) return *p;
        return std::get<1>(stream).next_layer();
    }
};

std::string lower(std::string_view s) {
    std::string out(s);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Tells whether a byte may appear in an address or request target. Spaces, control characters and
// quotes fail, which also keeps line breaks out of the request line. A percent sign passes here,
// and new_transport checks its digits with valid_percent.
bool uri_char(char c) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
        case '@':
        case '/':
        case '%':
        case '[':
        case ']':
        case '?':
        case '#': return true;
        default: return false;
    }
}

bool valid_percent(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        // Two hex digits must follow the percent sign. In "a%4" the sign is at index 1 and 1 + 2
        // reaches the size 3, so the text is refused before s[i + 2] is read.
        if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
            return false;
    }
    return true;
}

std::string base64(std::string_view in) {
    // Four characters for each started group of three bytes, plus one for the terminating NUL that
    // EVP_EncodeBlock writes. Five input bytes give 4 * 2 + 1 = 9; the call returns 8, and the
    // resize below drops the NUL.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

NodeError invalid_url() { return NodeError::of(NodeErrorKind::InvalidUrl); }

}  // namespace

// Holds where and how to connect, together with the idle connections to that one place. The
// settings are filled in before the pool is shared and are read without the lock; idle_ and
// next_id_ need mu_. It has to be owned by a shared_ptr, because put() hands the idle timers a
// weak pointer to it.
class Pool : public std::enable_shared_from_this<Pool> {
  public:
    bool tls{false};
    std::string host;  // without brackets
    std::uint16_t port{0};
    std::string target;  // scheme "://" authority
    std::shared_ptr<asio::ssl::context> ctx;
    std::shared_ptr<dial::Dial> dial;
    std::chrono::milliseconds connect_timeout{};
    std::chrono::milliseconds idle_timeout{};

    // Hands out the most recently used connection that still works and drops the stale ones it
    // meets on the way. Ownership passes to the caller, so no two exchanges share a connection. A
    // null result means that the caller must open a new one.
    std::unique_ptr<Connection> take() {
        std::lock_guard lock(mu_);
        auto now = Clock::now();
        while (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            if (c->idle_timer) c->idle_timer->cancel();
            // The age is tested here as well because the timer's handler may not have run yet when
            // the time is up.
            if (now - c->idle_since > idle_timeout || !alive(*c)) continue;
            return c;
        }
        return nullptr;
    }

    // Takes back a connection whose last answer was read completely, and starts its idle timer.
    // Expired neighbours are removed on the same occasion.
    void put(std::unique_ptr<Connection> c) {
        std::lock_guard lock(mu_);
        auto now = Clock::now();
        c->idle_since = now;
        std::erase_if(idle_, [&](const auto& x) { return now - x->idle_since > idle_timeout; });
        // A fresh id for each stay in the pool. If take() cancels a timer whose handler is already
        // queued, that handler still runs with the old id; after the connection has been put back
        // under a new id, evict() no longer matches it and leaves it alone.
        c->id = ++next_id_;
        if (!c->idle_timer) c->idle_timer.emplace(c->lowest().get_executor());
        c->idle_timer->expires_after(idle_timeout);
        // The weak pointer keeps a waiting timer from prolonging the pool's life. An error code
        // means the wait was cancelled, by take() or by the timer's destruction. A handler on
        // another thread blocks in evict() until this method releases the lock, so it finds the
        // list with the connection already added.
        c->idle_timer->async_wait([weak = weak_from_this(), id = c->id](const sys::error_code& ec) {
            if (ec) return;
            if (auto pool = weak.lock()) pool->evict(id);
        });
        idle_.push_back(std::move(c));
    }

    void evict(std::uint64_t id) {
        // Declared outside the locked block so that the connection is destroyed, and its socket
        // closed, after the mutex is released.
        std::unique_ptr<Connection> gone;
        {
            std::lock_guard lock(mu_);
            auto it = std::find_if(idle_.begin(), idle_.end(), [&](const auto& c) { return c->id == id; });
            // No match is normal: the connection was taken, or removed by put(), before the
            // handler ran.
            if (it == idle_.end()) return;
            gone = std::move(*it);
            idle_.erase(it);
        }
    }

    std::size_t idle_count() {
        std::lock_guard lock(mu_);
        return idle_.size();
    }

  private:
    // A pooled connection is reusable when the node has neither closed it
    // nor sent anything unasked.
    static bool alive(Connection& c) {
        if (c.buffer.size() != 0) return false;
        auto& sock = c.lowest().socket();
        if (!sock.is_open()) return false;
        char byte;
        // Looks at one byte without consuming it or waiting. Zero means that the peer has closed,
        // and a positive count that something arrived unasked; just the "would block" errors show
        // an open, quiet connection. Under tls this sees the raw records, so any waiting record
        // rules out reuse as well.
        auto n = ::recv(sock.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    std::mutex mu_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::uint64_t next_id_{0};
};

std::expected<std::shared_ptr<const NodeTransport>, NodeError> new_transport(std::string_view address,
                                                                             TransportSettings settings,
                                                                             std::shared_ptr<asio::ssl::context> tls,
                                                                             std::shared_ptr<dial::Dial> dial) {
    while (!address.empty() && is_ws(address.front())) address.remove_prefix(1);
    while (!address.empty() && is_ws(address.back())) address.remove_suffix(1);
    if (address.empty() || !std::all_of(address.begin(), address.end(), uri_char) || !valid_percent(address))
        return std::unexpected(invalid_url());
    auto colon = address.find(':');
    // An address without a scheme fails here or a little later: "localhost:8080" yields the scheme
    // "localhost", which is neither http nor https.
    if (colon == std::string_view::npos || colon == 0) return std::unexpected(invalid_url());
    auto scheme_text = address.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme_text[0])) ||
        !std::all_of(scheme_text.begin(), scheme_text.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return std::unexpected(invalid_url());
    const std::string scheme = lower(scheme_text);
    if (scheme != "http" && scheme != "https") return std::unexpected(invalid_url());
    auto rest = address.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::unexpected(invalid_url());
    rest.remove_prefix(2);
    auto auth_end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, auth_end);
    auto after = auth_end == std::string_view::npos ? std::string_view{} : rest.substr(auth_end);
    if (authority.empty()) return std::unexpected(invalid_url());
    // User names and passwords in the url are refused; the credential comes from the settings
    // alone. An @ further back, in the path, is allowed.
    if (authority.find('@') != std::string_view::npos) return std::unexpected(invalid_url());
    if (address.find('#') != std::string_view::npos) return std::unexpected(invalid_url());
    if (after.find('?') != std::string_view::npos) return std::unexpected(invalid_url());

    // Host and port.
    std::string_view host, port_text;
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::unexpected(invalid_url());
        // The brackets stay part of host for now, are left off to parse the inner address, and are
        // removed again before the name is stored in the pool.
        host = authority.substr(0, close + 1);
        auto tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail.front() != ':') return std::unexpected(invalid_url());
            port_text = tail.substr(1);
        }
        sys::error_code ec;
        auto inner = host.substr(1, host.size() - 2);
        auto a = asio::ip::make_address_v6(std::string(inner), ec);
        (void)a;
        if (ec) return std::unexpected(invalid_url());
    } else {
        // Splits at the last colon. In "a:b:80" the host becomes "a:b", which the test below
        // refuses, so an IPv6 address must be written in brackets.
        auto c = authority.rfind(':');
        host = authority.substr(0, c);
        if (c != std::string_view::npos) port_text = authority.substr(c + 1);
        if (host.find_first_of("[]:") != std::string_view::npos) return std::unexpected(invalid_url());
    }
    if (host.empty()) return std::unexpected(invalid_url());
    std::uint16_t port = scheme == "https" ? 443 : 80;
    // A missing port and an empty one, as in "host:", both keep the default of the scheme.
    if (!port_text.empty()) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), v);
        // The whole text has to be consumed, so "80a" fails, and a number too large for unsigned
        // is reported through ec. The range test comes before the cast, which would otherwise turn
        // 65616 into 80.
        if (ec != std::errc{} || p != port_text.data() + port_text.size() || v > 65535)
            return std::unexpected(invalid_url());
        port = static_cast<std::uint16_t>(v);
    }

    // Plain http only to loopback hosts, or to onion hosts when a dial is given.
    if (scheme == "http" && !dial::is_loopback_host(host) && !(dial && dial::is_onion_host(host)))
        return std::unexpected(NodeError::of(NodeErrorKind::PlainHttpToRemoteHost));

    // Trailing slashes are cut because build_request appends paths that begin with one. "/api/"
    // becomes "/api" and a lone "/" becomes empty.
    std::string path(after);
    while (!path.empty() && path.back() == '/') path.pop_back();

    auto t = std::make_shared<NodeTransport>();
    t->authority = std::string(authority);
    t->path_prefix = path;
    t->base = scheme + "://" + t->authority + path;
    auto pool = std::make_shared<Pool>();
    pool->tls = scheme == "https";
    std::string bare(host);
    if (bare.front() == '[') bare = bare.substr(1, bare.size() - 2);
    pool->host = bare;
    pool->port = port;
    pool->target = scheme + "://" + std::string(authority);
    pool->ctx = std::move(tls);
    pool->dial = std::move(dial);
    pool->connect_timeout = settings.connect_timeout;
    pool->idle_timeout = settings.idle_timeout;
    // A context given by the caller is used as it is; the default one is built just for https
    // without a context.
    if (pool->tls && !pool->ctx) {
        auto ctx = dial::tls_client_config();
        if (!ctx) return std::unexpected(ctx.error());
        pool->ctx = *ctx;
    }
    t->client = std::move(pool);
    if (settings.api_secret) {
        const auto& s = *settings.api_secret;
        std::string plain;
        // Room for the five characters of the prefix and the secret, so that the appends do not
        // move the text and leave a copy in a buffer the wipe below does not reach.
        plain.reserve(5 + s.size());
        plain.append("mura:");
        plain.append(reinterpret_cast<const char*>(s.data()), s.size());
        std::string value = "Basic " + base64(plain);
        crypto::wipe(plain.data(), plain.size());
        // The header value is held to 65535 bytes. Six go to "Basic " and base64 turns three bytes
        // into four, so secrets of up to 49141 bytes fit: 6 + 4 * 16382 = 65534.
        if (value.size() > 65535 || value.find_first_of("\r\n") != std::string::npos) {
            crypto::wipe(value.data(), value.size());
            return std::unexpected(NodeError::of(NodeErrorKind::InvalidApiSecret));
        }
        t->authorization = std::make_shared<const crypto::SecretVec>(
            crypto::ByteView(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
        crypto::wipe(value.data(), value.size());
    }
    t->request_timeout = settings.request_timeout;
    t->response_limit = settings.response_limit;
    return std::shared_ptr<const NodeTransport>(std::move(t));
}

std::expected<Request, NodeError> build_request(const NodeTransport& transport, std::string_view path,
                                                std::string body) {
    std::string target = transport.path_prefix + std::string(path);
    // The joined target must begin with a slash, so with an empty prefix the path has to bring its
    // own. Query and fragment marks pass uri_char and are therefore refused separately.
    if (target.empty() || target.front() != '/' || !std::all_of(target.begin(), target.end(), uri_char) ||
        target.find_first_of("?#") != std::string::npos)
        return std::unexpected(invalid_url());
    try {
        Request req{bhttp::verb::post, target, 11};
        // The authority goes out as written in the address, with its brackets and port, not as the
        // bare name kept in the pool.
        req.set(bhttp::field::host, transport.authority);
        req.set(bhttp::field::content_type, "application/json");
        req.set(bhttp::field::accept, "application/json");
        if (transport.authorization) {
            const auto& a = *transport.authorization;
            req.set(bhttp::field::authorization, std::string_view(reinterpret_cast<const char*>(a.data()), a.size()));
        }
        req.keep_alive(true);
        req.body() = std::move(body);
        // Derives Content-Length from the body, so it has to come after the body is set.
        req.prepare_payload();
        return req;
    } catch (const std::exception& e) {
        return std::unexpected(NodeError::with_source(NodeErrorKind::Request, e.what()));
    }
}

namespace {

// Beast reports a passed stream deadline as its own timeout error, which becomes Timeout whatever
// the step was. Other errors keep the kind of the caller and carry the system's text as source.
NodeError io_error(NodeErrorKind kind, const sys::error_code& ec) {
    if (ec == beast::error::timeout) return NodeError::of(NodeErrorKind::Timeout);
    return NodeError::with_source(kind, ec.message());
}

// Connects, by the given dial or directly, and adds tls if the pool asks for it. The direct way is
// bounded by connect_timeout as well as the deadline, while a dial is raced against the deadline
// alone.
asio::awaitable<std::expected<std::unique_ptr<Connection>, NodeError>> open(Pool& pool, Clock::time_point deadline) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, deadline);
    // Starts as an error because a socket has no default constructor; one of the branches below
    // replaces it.
    std::expected<tcp::socket, std::string> sock = std::unexpected(std::string());
    if (pool.dial) {
        // The || operator runs both and cancels the one that loses. Index 1 means that the timer
        // finished first.
        auto r = co_await (dial::connect_service(*pool.dial, pool.target) || timer.async_wait(asio::use_awaitable));
        if (r.index() == 1) co_return std::unexpected(NodeError::of(NodeErrorKind::Timeout));
        sock = std::move(std::get<0>(r));
    } else {
        auto r = co_await (dial::connect_tcp(pool.host, pool.port, pool.connect_timeout) ||
                           timer.async_wait(asio::use_awaitable));
        if (r.index() == 1) co_return std::unexpected(NodeError::of(NodeErrorKind::Timeout));
        sock = std::move(std::get<0>(r));
    }
    if (!sock) co_return std::unexpected(NodeError::with_source(NodeErrorKind::Connect, sock.error()));
    if (!pool.tls) co_return std::make_unique<Connection>(std::move(*sock));

    auto conn = std::make_unique<Connection>(std::move(*sock), *pool.ctx);
    auto& tls = std::get<1>(conn->stream);
    sys::error_code ip_ec;
    (void)asio::ip::make_address(pool.host, ip_ec);
    // Server name indication is defined for host names, not for address literals, so it is set
    // just when the host does not parse as an ip address.
    if (ip_ec && !SSL_set_tlsext_host_name(tls.native_handle(), pool.host.c_str()))
        co_return std::unexpected(NodeError::with_source(NodeErrorKind::Connect, "tls server name could not be set"));
    // Compares the certificate with the bare host, name or address, so the brackets of an IPv6
    // host must be gone by now.
    tls.set_verify_callback(asio::ssl::host_name_verification(pool.host));
    // The timer raced above no longer guards anything at this point, so the handshake needs the
    // deadline set on the stream itself.
    conn->lowest().expires_at(deadline);
    sys::error_code ec;
    co_await tls.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(io_error(NodeErrorKind::Connect, ec));
    co_return std::move(conn);
}

/// Room a connection's buffer keeps for one read of an answer's body.
constexpr std::size_t kReadRoom = 64 * 1024;

template <class Stream>
asio::awaitable<std::expected<std::string, NodeError>> talk(Stream& stream, beast::flat_buffer& buffer, Request& req,
                                                            std::uint64_t limit, bool& keep) {
    // Cleared first, so that each early return leaves the connection marked as not reusable; parts
    // of an answer may still be unread then.
    keep = false;
    sys::error_code ec;
    co_await bhttp::async_write(stream, req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(io_error(NodeErrorKind::Request, ec));
    bhttp::response_parser<bhttp::string_body> parser;
    // Lifts the parser's built-in limit while the head is read, so that a large announced body
    // reaches the comparison with our own limit below and is reported with that number.
    parser.body_limit(boost::none);
    co_await bhttp::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    // A head whose body length cannot be read is the node's fault and would
    // be the same on every attempt: refused once, as a malformed answer
    // (the caller names the method).
    if (ec == bhttp::error::bad_content_length || ec == bhttp::error::multiple_content_length)
        co_return std::unexpected(NodeError::malformed({}, JsonProblem{JsonCategory::Io, 1, 0}));
    if (ec) co_return std::unexpected(io_error(NodeErrorKind::Request, ec));
    const unsigned status = parser.get().result_int();
    // Tested before the general range, which would otherwise report 401 as a plain HttpStatus.
    if (status == 401) co_return std::unexpected(NodeError::of(NodeErrorKind::Unauthorized));
    if (status < 200 || status > 299)
        co_return std::unexpected(NodeError::http_status(static_cast<std::uint16_t>(status)));
    // Refuses an announced length before any more of the body is read; a body of exactly limit
    // bytes passes. Chunked answers announce no length, so the parser's limit, set next, stops
    // them while reading.
    if (auto len = parser.content_length(); len && *len > limit) co_return std::unexpected(NodeError::too_large(limit));
    parser.body_limit(limit);
    // Each read takes at most what the buffer has room for; with room for a
    // large read a listing of megabytes comes in a few dozen reads instead
    // of thousands.
    if (buffer.capacity() < kReadRoom) buffer.reserve(kReadRoom);
    co_await bhttp::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == bhttp::error::body_limit) co_return std::unexpected(NodeError::too_large(limit));
    if (ec) co_return std::unexpected(io_error(NodeErrorKind::Request, ec));
    keep = parser.get().keep_alive();
    co_return std::move(parser.release().body());
}

}  // namespace

// Runs one request and gives back the body of a 2xx answer. The transport is held by reference
// across suspensions, so the caller must keep it alive until the result is there. A failure is
// returned without another attempt here.
asio::awaitable<std::expected<std::string, NodeError>> exchange(const NodeTransport& transport, Request request,
                                                                Clock::time_point deadline) {
    auto& pool = *transport.client;
    auto conn = pool.take();
    if (!conn) {
        auto c = co_await open(pool, deadline);
        if (!c) co_return std::unexpected(std::move(c.error()));
        conn = std::move(*c);
    }
    // Needed for pooled connections, which come back without a deadline, and replaces the one that
    // open() may have set.
    conn->lowest().expires_at(deadline);
    bool keep = false;
    std::expected<std::string, NodeError> r;
    if (auto* plain = std::get_if<0>(&conn->stream))
        r = co_await talk(*plain, conn->buffer, request, transport.response_limit, keep);
    else
        r = co_await talk(std::get<1>(conn->stream), conn->buffer, request, transport.response_limit, keep);
    // Any error drops the connection with conn, even a mere 404, since its body was not read and
    // would be taken for the start of the next answer.
    if (r && keep) {
        // Removes this exchange's deadline before the connection goes idle; from then on the
        // pool's idle timer decides how long it stays.
        conn->lowest().expires_never();
        pool.put(std::move(conn));
    }
    co_return r;
}

// Builds a transport from separate parts instead of a url. It does not read the secret from the
// settings, so authorization stays unset and build_request adds no such header. It also has no
// rule on plain http: peer.https alone decides.
std::expected<std::shared_ptr<const NodeTransport>, NodeError> new_peer_transport(
    const PeerAddress& peer, TransportSettings settings, std::shared_ptr<asio::ssl::context> tls,
    std::shared_ptr<dial::Dial> dial) {
    // The host is joined into the authority and the target as text, so characters that would end
    // it or begin another part are refused.
    if (peer.host.empty() || peer.port == 0 || peer.host.find_first_of("\r\n/?#@ ") != std::string::npos)
        return std::unexpected(invalid_url());
    const std::string scheme = peer.https ? "https" : "http";
    auto t = std::make_shared<NodeTransport>();
    t->authority = peer.host + ":" + std::to_string(peer.port);
    t->path_prefix = peer.path_prefix;
    t->base = scheme + "://" + t->authority + t->path_prefix;
    auto pool = std::make_shared<Pool>();
    pool->tls = peer.https;
    std::string bare = peer.host;
    // The size test keeps a lone bracket from being treated as a pair. "[::1]" is stored as "::1",
    // while the authority keeps the brackets.
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    pool->host = bare;
    pool->port = peer.port;
    pool->target = scheme + "://" + t->authority;
    pool->ctx = std::move(tls);
    pool->dial = std::move(dial);
    pool->connect_timeout = settings.connect_timeout;
    pool->idle_timeout = settings.idle_timeout;
    if (pool->tls && !pool->ctx) {
        auto ctx = dial::tls_client_config();
        if (!ctx) return std::unexpected(ctx.error());
        pool->ctx = *ctx;
    }
    t->client = std::move(pool);
    t->request_timeout = settings.request_timeout;
    t->response_limit = settings.response_limit;
    return std::shared_ptr<const NodeTransport>(std::move(t));
}

// Counts what is in the pool at this moment; connections in use by an exchange are not included.
std::size_t idle_connections(const NodeTransport& transport) { return transport.client->idle_count(); }

}  // namespace korvo::node::http
