// Direct relay connections, TLS wrapping and the WebSocket handshake (the
// WebSocket itself is ws_connection.hpp).
#include "korvo/murabox/connection.hpp"

#include <openssl/ssl.h>

#include <algorithm>

#include <fmt/format.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "korvo/node/dial.hpp"
#include "ws_open.hpp"

namespace korvo::murabox {

namespace sys = boost::system;

namespace {

// Normalises a host for comparison: "Relay.Example.." becomes "relay.example". Without dropping
// the dots, "abc.onion." would miss the ".onion" tests below. A host made only of dots becomes
// empty.
std::string lower_trimmed(std::string_view host) {
    std::string h(host);
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!h.empty() && h.back() == '.') h.pop_back();
    return h;
}

/// A DNS name the TLS layer can take as a server name.
bool dns_name(std::string_view h) {
    // `label` counts the characters since the last dot. "a..b" and ".a" fail because a dot meets a
    // count of zero, while one final dot, as in "a.b.", passes. Labels may have 63 characters, the
    // whole name 253.
    if (h.empty() || h.size() > 253) return false;
    std::size_t label = 0;
    for (char c : h) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
        if (++label > 63) return false;
    }
    return true;
}

/// The relay's addresses, looked up once, each checked to be public.
asio::awaitable<std::expected<std::vector<tcp::endpoint>, IoError>> public_addresses(const std::string& host,
                                                                                     std::uint16_t port,
                                                                                     const NameLookup& lookup) {
    std::vector<std::string> texts;
    // A lookup that was set replaces the resolver entirely, but its answers go through the same
    // checks.
    if (lookup) {
        texts = lookup(host);
    } else {
        tcp::resolver resolver(co_await asio::this_coro::executor);
        sys::error_code ec;
        const auto service = std::to_string(port);
        auto resolving = resolver.async_resolve(host, service, asio::redirect_error(asio::use_awaitable, ec));
        auto results = co_await std::move(resolving);
        if (!ec)
            for (const auto& r : results) texts.push_back(r.endpoint().address().to_string());
    }
    // A failed resolver call also ends here, as it leaves the list empty.
    if (texts.empty()) co_return std::unexpected(IoError{std::string(kRelayNoAddress), true});
    std::vector<tcp::endpoint> out;
    for (const auto& t : texts) {
        sys::error_code ec;
        const auto a = asio::ip::make_address(t, ec);
        // One bad address refuses the whole name, even when the others are public, so the result
        // never depends on which address would have been tried. Both the text as received and its
        // parsed form are tested, because one address can be written in several ways; text that
        // does not parse is refused too.
        if (ec || transport::address::non_public_address(t) || transport::address::non_public_address(a.to_string()))
            co_return std::unexpected(IoError{std::string(kRelayNotPublic), true});
        out.emplace_back(a, port);
    }
    co_return out;
}

/// A TCP connection to one of the checked addresses, and only to one of them.
asio::awaitable<std::expected<tcp::socket, IoError>> connect_public(const std::string& host, std::uint16_t port,
                                                                    const NameLookup& lookup) {
    using namespace boost::asio::experimental::awaitable_operators;
    // The name is resolved once, and the connection uses the very addresses that were checked.
    // Passing the name on instead would cause a second lookup, whose answer could differ.
    auto looking = public_addresses(host, port, lookup);
    auto addresses = co_await std::move(looking);
    if (!addresses) co_return std::unexpected(addresses.error());
    auto ex = co_await asio::this_coro::executor;
    tcp::socket socket(ex);
    // The caller bounds the whole connection; this limit only keeps a
    // forgotten attempt from living for ever.
    asio::steady_timer timer(ex, std::chrono::hours(1));
    sys::error_code ec;
    // Tries the addresses in turn until one accepts. Errors go into `ec` instead of being thrown:
    // the `||` below waits for a success, so a thrown connect error would leave it waiting for the
    // timer.
    auto connecting = asio::async_connect(socket, *addresses, asio::redirect_error(asio::use_awaitable, ec));
    auto expiring = timer.async_wait(asio::use_awaitable);
    auto racing = std::move(connecting) || std::move(expiring);
    auto r = co_await std::move(racing);
    // Index 1 means that the timer finished first; the connect attempt has then been cancelled.
    if (r.index() == 1) co_return std::unexpected(IoError{"connection timed out", false});
    if (ec) co_return std::unexpected(IoError{ec.message(), false});
    // Checks the peer the socket really has, as a second guard after the address list. A socket
    // whose peer cannot be read is refused as well.
    const auto peer = socket.remote_endpoint(ec);
    if (ec || transport::address::non_public_address(peer.address().to_string()))
        co_return std::unexpected(IoError{std::string(kRelayNotPublic), true});
    socket.set_option(tcp::no_delay(true));
    co_return std::move(socket);
}

}  // namespace

namespace relay_connect {

// The extra root is added to those already in the context and does not replace them, so publicly
// certified relays still verify. Text that OpenSSL cannot load as a certificate is an error
// instead of being ignored.
std::expected<TlsSettings, IoError> tls_settings(std::optional<std::string> extra_root_pem) {
    auto base = node::dial::tls_client_config();
    if (!base) return std::unexpected(IoError{base.error().message(), false});
    auto ctx = *base;
    if (extra_root_pem) {
        sys::error_code ec;
        ctx->add_certificate_authority(asio::buffer(*extra_root_pem), ec);
        if (ec) return std::unexpected(IoError{ec.message(), true});
    }
    return ctx;
}

// Takes over the connected socket; on any error return it is closed with the local stream. The
// endpoint supplies the name to verify, whatever address the socket is connected to.
asio::awaitable<std::expected<RelayStream, IoError>> wrap_tls(tcp::socket socket,
                                                              const transport::RelayEndpoint& endpoint,
                                                              const TlsSettings& tls) {
    if (endpoint.plain) co_return RelayStream{beast::tcp_stream(std::move(socket))};
    sys::error_code ec;
    const auto ip = asio::ip::make_address(endpoint.host, ec);
    const bool is_ip = !ec;
    if (!is_ip && !dns_name(endpoint.host)) co_return std::unexpected(IoError{"invalid dns name", true});
    TlsStream stream(beast::tcp_stream(std::move(socket)), *tls);
    // Must come before the handshake, since the name travels in the client's first message. IP
    // literals are left out because that TLS extension carries DNS names only.
    if (!is_ip && SSL_set_tlsext_host_name(stream.native_handle(), endpoint.host.c_str()) != 1)
        co_return std::unexpected(IoError{"invalid dns name", true});
    stream.set_verify_mode(asio::ssl::verify_peer);
    // verify_peer alone accepts any certificate with a trusted chain; this callback also requires
    // it to be issued for the endpoint's host, be it a name or an IP address.
    stream.set_verify_callback(asio::ssl::host_name_verification(endpoint.host));
    co_await stream.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(IoError{ec.message(), false});
    (void)ip;
    co_return RelayStream{std::move(stream)};
}

// Refusals that need no network come first, so an onion name is never sent to DNS and nothing is
// sent unencrypted to a remote host.
asio::awaitable<std::expected<RelayStream, IoError>> direct(const transport::RelayEndpoint& endpoint,
                                                            const TlsSettings& tls, const NameLookup& lookup) {
    const auto host = lower_trimmed(endpoint.host);
    if (host.ends_with(".onion")) co_return std::unexpected(IoError{std::string(kOnionNeedsTor), true});
    if (endpoint.plain && !transport::address::is_local_host(endpoint.host))
        co_return std::unexpected(IoError{std::string(kPlainToRemoteHost), true});
    if (endpoint.public_only) {
        // Only this branch checks addresses. TLS still verifies against the endpoint's host name,
        // although the socket was opened by address.
        auto connecting = connect_public(host, endpoint.port, lookup);
        auto socket = co_await std::move(connecting);
        if (!socket) co_return std::unexpected(socket.error());
        auto wrapping = wrap_tls(std::move(*socket), endpoint, tls);
        co_return co_await std::move(wrapping);
    }
    // The caller bounds the whole connection; this limit only keeps a
    // forgotten attempt from living for ever.
    auto socket = co_await node::dial::connect_tcp(endpoint.host, endpoint.port, std::chrono::hours(1));
    if (!socket) co_return std::unexpected(IoError{socket.error(), false});
    co_return co_await wrap_tls(std::move(*socket), endpoint, tls);
}

// Applies the same lookup and checks as a direct connection but keeps only the verdict. The
// addresses are dropped, so a later connection resolves and checks again for itself.
asio::awaitable<std::expected<void, IoError>> check_public_name(const transport::RelayEndpoint& endpoint,
                                                                const NameLookup& lookup) {
    if (!endpoint.public_only) co_return std::expected<void, IoError>{};
    const auto host = lower_trimmed(endpoint.host);
    if (host.ends_with(".onion")) co_return std::unexpected(IoError{std::string(kOnionNeedsTor), true});
    auto looking = public_addresses(host, endpoint.port, lookup);
    auto addresses = co_await std::move(looking);
    if (!addresses) co_return std::unexpected(addresses.error());
    co_return std::expected<void, IoError>{};
}

std::string websocket_address(const transport::RelayEndpoint& endpoint) {
    return fmt::format("{}://{}:{}", endpoint.plain ? "ws" : "wss", endpoint.host, endpoint.port);
}

// Consumes the stream: whichever kind wrap_tls produced is moved into the matching opener, so the
// caller has nothing left to close or retry on after a failure.
asio::awaitable<std::expected<ConnectionPtr, MuraboxError>> handshake(RelayStream stream,
                                                                      const transport::RelayEndpoint& endpoint) {
    auto host = fmt::format("{}:{}", endpoint.host, endpoint.port);
    if (auto* plain = std::get_if<beast::tcp_stream>(&stream.stream))
        co_return co_await detail::open_plain(std::move(*plain), std::move(host));
    co_return co_await detail::open_tls(std::move(std::get<TlsStream>(stream.stream)), std::move(host));
}

}  // namespace relay_connect
}  // namespace korvo::murabox
