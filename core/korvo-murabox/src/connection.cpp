// Direct relay connections, TLS wrapping and the WebSocket under a session.
#include "korvo/murabox/connection.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <deque>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "korvo/murabox/constants.hpp"
#include "korvo/node/dial.hpp"

namespace korvo::murabox {

using namespace boost::asio::experimental::awaitable_operators;
namespace websocket = beast::websocket;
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

template <class Ws>
class WsConnection final : public Connection, public std::enable_shared_from_this<WsConnection<Ws>> {
  public:
    template <class Stream>
    explicit WsConnection(Stream&& s) : ws_(std::forward<Stream>(s)), wake_(ws_.get_executor()) {
        last_ = SteadyClock::now();
        ws_.read_message_max(kMaxFrameLen);
        ws_.set_option(
            websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
        ws_.control_callback([this](websocket::frame_type, beast::string_view) { last_ = SteadyClock::now(); });
    }

    Ws& ws() { return ws_; }

    void start() {
        asio::co_spawn(
            ws_.get_executor(), [self = this->shared_from_this()]() { return self->read_loop(); }, asio::detached);
    }

    asio::awaitable<std::optional<WsMessage>> next(SteadyClock::time_point deadline) override {
        for (;;) {
            if (!queue_.empty()) {
                auto m = std::move(queue_.front());
                queue_.pop_front();
                co_return m;
            }
            if (woken_) {
                woken_ = false;
                co_return std::nullopt;
            }
            if (SteadyClock::now() >= deadline) co_return std::nullopt;
            wake_.expires_at(deadline);
            sys::error_code ec;
            co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    asio::awaitable<std::expected<void, MuraboxError>> write_text(std::string text,
                                                                  SteadyClock::time_point deadline) override {
        if (ended_)
            co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Websocket, "connection is closed"));
        ws_.text(true);
        asio::steady_timer timer(ws_.get_executor(), deadline);
        sys::error_code ec;
        auto r = co_await (ws_.async_write(asio::buffer(text), asio::redirect_error(asio::use_awaitable, ec)) ||
                           timer.async_wait(asio::use_awaitable));
        if (r.index() == 1) {
            abort();
            co_return std::unexpected(MuraboxError::timeout(Awaiting::Answer));
        }
        if (ec) co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Websocket, ec.message()));
        co_return std::expected<void, MuraboxError>{};
    }

    asio::awaitable<std::expected<void, MuraboxError>> ping() override {
        sys::error_code ec;
        co_await ws_.async_ping({}, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Websocket, ec.message()));
        co_return std::expected<void, MuraboxError>{};
    }

    asio::awaitable<void> close(std::chrono::milliseconds limit) override {
        if (!ended_ && ws_.is_open()) {
            asio::steady_timer timer(ws_.get_executor(), limit);
            sys::error_code ec;
            co_await (ws_.async_close(websocket::close_reason{}, asio::redirect_error(asio::use_awaitable, ec)) ||
                      timer.async_wait(asio::use_awaitable));
        }
        abort();
    }

    void abort() noexcept override {
        sys::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

    SteadyClock::time_point last_traffic() const noexcept override { return last_; }

    void wake() noexcept override {
        try {
            asio::post(ws_.get_executor(), [weak = this->weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->woken_ = true;
                    self->wake_.cancel();
                }
            });
        } catch (...) {
        }
    }

  private:
    void push(WsMessage m) {
        last_ = SteadyClock::now();
        queue_.push_back(std::move(m));
        wake_.cancel();
    }

    asio::awaitable<void> read_loop() {
        for (;;) {
            beast::flat_buffer buf;
            sys::error_code ec;
            co_await ws_.async_read(buf, asio::redirect_error(asio::use_awaitable, ec));
            if (!ec) {
                const bool text = ws_.got_text();
                push(WsMessage{text ? WsMessage::Kind::Text : WsMessage::Kind::Binary,
                               beast::buffers_to_string(buf.data())});
                continue;
            }
            ended_ = true;
            if (ec == websocket::error::closed) {
                const auto& reason = ws_.reason();
                if (reason.code == websocket::close_code::none)
                    push(WsMessage{WsMessage::Kind::CloseNoCode});
                else
                    push(WsMessage{WsMessage::Kind::Close, {}, static_cast<std::uint16_t>(reason.code)});
            } else if (ec == beast::http::error::end_of_stream || ec == asio::error::eof ||
                       ec == asio::ssl::error::stream_truncated || ec == asio::error::connection_reset) {
                push(WsMessage{WsMessage::Kind::End});
            } else {
                push(WsMessage{WsMessage::Kind::Error, ec.message()});
            }
            co_return;
        }
    }

    Ws ws_;
    asio::steady_timer wake_;
    std::deque<WsMessage> queue_;
    SteadyClock::time_point last_;
    bool ended_{false};
    bool woken_{false};
};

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
    const auto host = fmt::format("{}:{}", endpoint.host, endpoint.port);
    sys::error_code ec;
    if (auto* plain = std::get_if<beast::tcp_stream>(&stream.stream)) {
        auto c = std::make_shared<WsConnection<websocket::stream<beast::tcp_stream>>>(std::move(*plain));
        co_await c->ws().async_handshake(host, "/", asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Websocket, ec.message()));
        c->start();
        co_return c;
    }
    auto c =
        std::make_shared<WsConnection<websocket::stream<TlsStream>>>(std::move(std::get<TlsStream>(stream.stream)));
    co_await c->ws().async_handshake(host, "/", asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(MuraboxError::with_cause(MuraboxError::Kind::Websocket, ec.message()));
    c->start();
    co_return c;
}

}  // namespace relay_connect
}  // namespace korvo::murabox
