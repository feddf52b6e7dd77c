// Direct relay connections, TLS wrapping and the WebSocket handshake (the
// WebSocket itself is ws_connection.hpp).
#include "korvo/murabox/connection.hpp"

#include <openssl/ssl.h>

#include <algorithm>

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "korvo/node/dial.hpp"
#include "ws_open.hpp"

namespace korvo::murabox {

namespace sys = boost::system;

namespace {

std::string lower_trimmed(std::string_view host) {
    std::string h(host);
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!h.empty() && h.back() == '.') h.pop_back();
    return h;
}

/// A DNS name the TLS layer can take as a server name.
bool dns_name(std::string_view h) {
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

}  // namespace

namespace relay_connect {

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

asio::awaitable<std::expected<RelayStream, IoError>> wrap_tls(tcp::socket socket,
                                                              const transport::RelayEndpoint& endpoint,
                                                              const TlsSettings& tls) {
    if (endpoint.plain) co_return RelayStream{beast::tcp_stream(std::move(socket))};
    sys::error_code ec;
    const auto ip = asio::ip::make_address(endpoint.host, ec);
    const bool is_ip = !ec;
    if (!is_ip && !dns_name(endpoint.host)) co_return std::unexpected(IoError{"invalid dns name", true});
    TlsStream stream(beast::tcp_stream(std::move(socket)), *tls);
    if (!is_ip && SSL_set_tlsext_host_name(stream.native_handle(), endpoint.host.c_str()) != 1)
        co_return std::unexpected(IoError{"invalid dns name", true});
    stream.set_verify_mode(asio::ssl::verify_peer);
    stream.set_verify_callback(asio::ssl::host_name_verification(endpoint.host));
    co_await stream.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(IoError{ec.message(), false});
    (void)ip;
    co_return RelayStream{std::move(stream)};
}

asio::awaitable<std::expected<RelayStream, IoError>> direct(const transport::RelayEndpoint& endpoint,
                                                            const TlsSettings& tls) {
    const auto host = lower_trimmed(endpoint.host);
    if (host.ends_with(".onion")) co_return std::unexpected(IoError{std::string(kOnionNeedsTor), true});
    if (endpoint.plain && !transport::address::is_local_host(endpoint.host))
        co_return std::unexpected(IoError{std::string(kPlainToRemoteHost), true});
    // The caller bounds the whole connection; this limit only keeps a
    // forgotten attempt from living for ever.
    auto socket = co_await node::dial::connect_tcp(endpoint.host, endpoint.port, std::chrono::hours(1));
    if (!socket) co_return std::unexpected(IoError{socket.error(), false});
    co_return co_await wrap_tls(std::move(*socket), endpoint, tls);
}

std::string websocket_address(const transport::RelayEndpoint& endpoint) {
    return fmt::format("{}://{}:{}", endpoint.plain ? "ws" : "wss", endpoint.host, endpoint.port);
}

asio::awaitable<std::expected<ConnectionPtr, MuraboxError>> handshake(RelayStream stream,
                                                                      const transport::RelayEndpoint& endpoint) {
    auto host = fmt::format("{}:{}", endpoint.host, endpoint.port);
    if (auto* plain = std::get_if<beast::tcp_stream>(&stream.stream))
        co_return co_await detail::open_plain(std::move(*plain), std::move(host));
    co_return co_await detail::open_tls(std::move(std::get<TlsStream>(stream.stream)), std::move(host));
}

}  // namespace relay_connect
}  // namespace korvo::murabox
