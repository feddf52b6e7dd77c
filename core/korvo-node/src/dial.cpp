#include "korvo/node/dial.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <variant>

#include <fmt/format.h>
#include <openssl/err.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/random.hpp"

namespace korvo::node::dial {

using namespace boost::asio::experimental::awaitable_operators;
namespace sys = boost::system;

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}
}  // namespace

bool is_loopback_host(std::string_view host) {
    if (lower(host) == "localhost") return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    sys::error_code ec;
    auto addr = asio::ip::make_address(std::string(host), ec);
    if (ec) return false;
    if (addr.is_v4()) return addr.to_v4().to_bytes()[0] == 127;
    auto v6 = addr.to_v6();
    if (v6.scope_id() != 0) return false;
    if (v6.is_v4_mapped()) return v6.to_bytes()[12] == 127;
    return v6.is_loopback();
}

bool is_onion_host(std::string_view host) {
    auto dot = host.rfind('.');
    auto last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    return lower(last) == "onion";
}

std::expected<std::shared_ptr<asio::ssl::context>, NodeError> tls_client_config() {
    try {
        auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
        if (SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION) != 1)
            return std::unexpected(NodeError::with_source(NodeErrorKind::TlsConfig, "tls versions could not be set"));
        ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression);
        ctx->set_default_verify_paths();
        ctx->set_verify_mode(asio::ssl::verify_peer);
        return ctx;
    } catch (const sys::system_error& e) {
        return std::unexpected(NodeError::with_source(NodeErrorKind::TlsConfig, e.code().message()));
    }
}

asio::awaitable<std::expected<tcp::socket, std::string>> connect_tcp(std::string host, std::uint16_t port,
                                                                     std::chrono::milliseconds timeout) {
    auto ex = co_await asio::this_coro::executor;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    tcp::resolver resolver(ex);
    tcp::socket socket(ex);
    asio::steady_timer timer(ex, timeout);
    auto work = [&]() -> asio::awaitable<sys::error_code> {
        sys::error_code ec;
        auto results =
            co_await resolver.async_resolve(host, std::to_string(port), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return ec;
        co_await asio::async_connect(socket, results, asio::redirect_error(asio::use_awaitable, ec));
        co_return ec;
    };
    auto r = co_await (work() || timer.async_wait(asio::use_awaitable));
    if (r.index() == 1) co_return std::unexpected(std::string("connection timed out"));
    auto ec = std::get<0>(r);
    if (ec) co_return std::unexpected(ec.message());
    socket.set_option(tcp::no_delay(true));
    co_return std::move(socket);
}

asio::awaitable<std::expected<tcp::socket, std::string>> connect_service(Dial& dial, std::string_view target) {
    std::string scheme;
    if (auto p = target.find("://"); p != std::string_view::npos) {
        scheme = lower(target.substr(0, p));
        target.remove_prefix(p + 3);
    }
    auto authority = target.substr(0, target.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port_text;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        host = authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos && close + 1 < authority.size() && authority[close + 1] == ':')
            port_text = authority.substr(close + 2);
    } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
        host = authority.substr(0, c);
        port_text = authority.substr(c + 1);
    }
    if (host.empty()) co_return std::unexpected(std::string("url has no host"));
    std::uint16_t port = scheme == "http" ? 80 : 443;
    if (!port_text.empty()) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), v);
        if (ec != std::errc{} || p != port_text.data() + port_text.size() || v > 65535)
            co_return std::unexpected(std::string("url has an invalid port"));
        port = static_cast<std::uint16_t>(v);
    }
    co_return co_await dial.connect(std::string(host), port);
}

asio::awaitable<std::expected<tcp::socket, std::string>> DirectDial::connect(std::string host, std::uint16_t port) {
    co_return co_await connect_tcp(std::move(host), port, timeout_);
}

// --- SOCKS5 --------------------------------------------------------------------------

SocksReply SocksReply::from_code(std::uint8_t code) noexcept {
    SocksReplyKind k = SocksReplyKind::Other;
    switch (code) {
        case 0x01: k = SocksReplyKind::GeneralFailure; break;
        case 0x02: k = SocksReplyKind::NotAllowed; break;
        case 0x03: k = SocksReplyKind::NetworkUnreachable; break;
        case 0x04: k = SocksReplyKind::HostUnreachable; break;
        case 0x05: k = SocksReplyKind::ConnectionRefused; break;
        case 0x06: k = SocksReplyKind::TtlExpired; break;
        case 0x07: k = SocksReplyKind::CommandNotSupported; break;
        case 0x08: k = SocksReplyKind::AddressTypeNotSupported; break;
        case 0xF0: k = SocksReplyKind::OnionNotFound; break;
        case 0xF1: k = SocksReplyKind::OnionDescriptorInvalid; break;
        case 0xF2: k = SocksReplyKind::OnionIntroductionFailed; break;
        case 0xF3: k = SocksReplyKind::OnionRendezvousFailed; break;
        case 0xF4: k = SocksReplyKind::OnionMissingClientAuth; break;
        case 0xF5: k = SocksReplyKind::OnionWrongClientAuth; break;
        case 0xF6: k = SocksReplyKind::OnionAddressInvalid; break;
        case 0xF7: k = SocksReplyKind::OnionIntroductionTimedOut; break;
        default: break;
    }
    return SocksReply{k, code};
}

std::string SocksReply::name() const {
    static constexpr std::string_view names[] = {"GeneralFailure",          "NotAllowed",
                                                 "NetworkUnreachable",      "HostUnreachable",
                                                 "ConnectionRefused",       "TtlExpired",
                                                 "CommandNotSupported",     "AddressTypeNotSupported",
                                                 "OnionNotFound",           "OnionDescriptorInvalid",
                                                 "OnionIntroductionFailed", "OnionRendezvousFailed",
                                                 "OnionMissingClientAuth",  "OnionWrongClientAuth",
                                                 "OnionAddressInvalid",     "OnionIntroductionTimedOut"};
    if (kind == SocksReplyKind::Other) return fmt::format("Other({})", code);
    return std::string(names[static_cast<std::size_t>(kind)]);
}

std::string SocksError::message() const {
    switch (kind) {
        case Kind::ProxyUnreachable: return "could not reach the socks proxy";
        case Kind::Timeout: return "the connection was not made in time";
        case Kind::Io: return "the socks connection failed";
        case Kind::Protocol: return "the socks proxy answered outside the protocol";
        case Kind::AuthRefused: return "the socks proxy refused the credentials";
        case Kind::Refused: return fmt::format("the socks proxy could not connect: {}", reply.name());
        case Kind::HostTooLong: return "the host name is too long for socks";
        case Kind::Randomness: return "the system random generator failed";
    }
    return "the socks connection failed";
}

std::expected<SocksCredentials, SocksError> isolation_credentials() {
    auto draw = [] {
        std::array<std::uint8_t, 16> rnd{};
        crypto::os_random()->fill(rnd);
        auto text = crypto::to_hex(rnd);
        crypto::wipe(rnd.data(), rnd.size());
        return text;
    };
    SocksCredentials c;
    c.username = draw();
    c.password = draw();
    return c;
}

std::expected<std::vector<std::uint8_t>, SocksError> auth_request(const SocksCredentials& c) {
    if (c.username.size() > 255 || c.password.size() > 255)
        return std::unexpected(SocksError{.kind = SocksError::Kind::Protocol});
    std::vector<std::uint8_t> out;
    out.reserve(3 + c.username.size() + c.password.size());
    out.push_back(0x01);
    out.push_back(static_cast<std::uint8_t>(c.username.size()));
    out.insert(out.end(), c.username.begin(), c.username.end());
    out.push_back(static_cast<std::uint8_t>(c.password.size()));
    out.insert(out.end(), c.password.begin(), c.password.end());
    return out;
}

std::expected<std::vector<std::uint8_t>, SocksError> connect_request(std::string_view host, std::uint16_t port) {
    if (host.empty() || host.size() > 255) return std::unexpected(SocksError{.kind = SocksError::Kind::HostTooLong});
    std::vector<std::uint8_t> req{0x05, 0x01, 0x00, 0x03, static_cast<std::uint8_t>(host.size())};
    req.insert(req.end(), host.begin(), host.end());
    req.push_back(static_cast<std::uint8_t>(port >> 8));
    req.push_back(static_cast<std::uint8_t>(port & 0xFF));
    return req;
}

std::optional<tcp::endpoint> loopback_only(const tcp::endpoint& address) {
    const auto a = address.address();
    if (a.is_v4() && a.to_v4().to_bytes()[0] == 127) return address;
    if (a.is_v6() && a.to_v6() == asio::ip::address_v6::loopback()) return address;
    return std::nullopt;
}

namespace {

using K = SocksError::Kind;

/// After the method choice: the sub-negotiation (when `auth` is given), then CONNECT and its reply.
asio::awaitable<std::expected<void, SocksError>> socks_exchange(tcp::socket& socket,
                                                                const std::vector<std::uint8_t>* auth,
                                                                const std::vector<std::uint8_t>& connect) {
    sys::error_code ec;
    auto io_fail = [&](const sys::error_code& e) {
        return std::unexpected(SocksError{.kind = K::Io, .io = e.message()});
    };
    if (auth) {
        co_await asio::async_write(socket, asio::buffer(*auth), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return io_fail(ec);
        std::array<std::uint8_t, 2> status{};
        co_await asio::async_read(socket, asio::buffer(status), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return io_fail(ec);
        if (status[0] != 0x01) co_return std::unexpected(SocksError{.kind = K::Protocol});
        if (status[1] != 0x00) co_return std::unexpected(SocksError{.kind = K::AuthRefused});
    }
    co_await asio::async_write(socket, asio::buffer(connect), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return io_fail(ec);
    std::array<std::uint8_t, 4> head{};
    co_await asio::async_read(socket, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return io_fail(ec);
    if (head[0] != 0x05) co_return std::unexpected(SocksError{.kind = K::Protocol});
    if (head[1] != 0x00)
        co_return std::unexpected(SocksError{.kind = K::Refused, .reply = SocksReply::from_code(head[1])});
    std::size_t rest = 0;
    if (head[3] == 0x01) {
        rest = 4 + 2;
    } else if (head[3] == 0x04) {
        rest = 16 + 2;
    } else if (head[3] == 0x03) {
        std::array<std::uint8_t, 1> len{};
        co_await asio::async_read(socket, asio::buffer(len), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return io_fail(ec);
        rest = std::size_t{len[0]} + 2;
    } else {
        co_return std::unexpected(SocksError{.kind = K::Protocol});
    }
    std::array<std::uint8_t, 257> bound{};
    co_await asio::async_read(socket, asio::buffer(bound.data(), rest), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return io_fail(ec);
    co_return std::expected<void, SocksError>{};
}

/// Greeting offering `method`; the proxy must choose it.
asio::awaitable<std::expected<void, SocksError>> socks_greet(tcp::socket& socket, std::uint8_t method) {
    sys::error_code ec;
    std::array<std::uint8_t, 3> hello{0x05, 0x01, method};
    co_await asio::async_write(socket, asio::buffer(hello), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(SocksError{.kind = K::Io, .io = ec.message()});
    std::array<std::uint8_t, 2> choice{};
    co_await asio::async_read(socket, asio::buffer(choice), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(SocksError{.kind = K::Io, .io = ec.message()});
    if (choice[0] != 0x05) co_return std::unexpected(SocksError{.kind = K::Protocol});
    if (choice[1] != method) co_return std::unexpected(SocksError{.kind = K::AuthRefused});
    co_return std::expected<void, SocksError>{};
}

asio::awaitable<std::expected<tcp::socket, SocksError>> socks_handshake(const SocksSettings& s, std::string host,
                                                                        std::uint16_t port) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    auto connect = connect_request(host, port);
    if (!connect) co_return std::unexpected(connect.error());
    std::optional<std::vector<std::uint8_t>> auth;
    if (s.isolate) {
        auto creds = isolation_credentials();
        if (!creds) co_return std::unexpected(creds.error());
        auto a = auth_request(*creds);
        if (!a) co_return std::unexpected(a.error());
        auth = std::move(*a);
    }
    auto sock = co_await connect_tcp(s.proxy_host, s.proxy_port, s.timeout);
    if (!sock) co_return std::unexpected(SocksError{.kind = K::ProxyUnreachable, .io = sock.error()});
    tcp::socket socket = std::move(*sock);
    if (auto g = co_await socks_greet(socket, auth ? 0x02 : 0x00); !g) co_return std::unexpected(g.error());
    if (auto r = co_await socks_exchange(socket, auth ? &*auth : nullptr, *connect); !r)
        co_return std::unexpected(r.error());
    co_return std::move(socket);
}

}  // namespace

asio::awaitable<std::expected<tcp::socket, SocksError>> handshake(tcp::endpoint proxy, std::vector<std::uint8_t> auth,
                                                                  std::vector<std::uint8_t> connect) {
    tcp::socket socket(co_await asio::this_coro::executor);
    sys::error_code ec;
    co_await socket.async_connect(proxy, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(SocksError{.kind = K::ProxyUnreachable, .io = ec.message()});
    socket.set_option(tcp::no_delay(true), ec);
    if (ec) co_return std::unexpected(SocksError{.kind = K::Io, .io = ec.message()});
    if (auto g = co_await socks_greet(socket, 0x02); !g) co_return std::unexpected(g.error());
    if (auto r = co_await socks_exchange(socket, &auth, connect); !r) co_return std::unexpected(r.error());
    co_return std::move(socket);
}

asio::awaitable<std::expected<tcp::socket, SocksError>> socks5_connect(const SocksSettings& settings, std::string host,
                                                                       std::uint16_t port) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, settings.timeout);
    auto r = co_await (socks_handshake(settings, std::move(host), port) || timer.async_wait(asio::use_awaitable));
    if (r.index() == 1) co_return std::unexpected(SocksError{.kind = SocksError::Kind::Timeout});
    co_return std::move(std::get<0>(r));
}

asio::awaitable<std::expected<tcp::socket, std::string>> NodeDial::connect(std::string host, std::uint16_t port) {
    if (is_loopback_host(host)) co_return co_await connect_tcp(std::move(host), port, timeout_);
    if (socks_) {
        auto s = co_await socks5_connect(*socks_, std::move(host), port);
        if (!s) co_return std::unexpected(s.error().message());
        co_return std::move(*s);
    }
    if (is_onion_host(host)) co_return std::unexpected(std::string("onion hosts are reached only through tor"));
    co_return co_await connect_tcp(std::move(host), port, timeout_);
}

}  // namespace korvo::node::dial
