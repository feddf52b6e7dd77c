#pragma once
// The WebSocket client handshake over each kind of relay stream, compiled
// apart (ws_plain.cpp, ws_tls.cpp).
#include <string>

#include "korvo/murabox/connection.hpp"

namespace korvo::murabox::relay_connect::detail {

/// `host` is the Host header's "host:port".
asio::awaitable<std::expected<ConnectionPtr, MuraboxError>> open_plain(beast::tcp_stream stream, std::string host);
asio::awaitable<std::expected<ConnectionPtr, MuraboxError>> open_tls(TlsStream stream, std::string host);

}  // namespace korvo::murabox::relay_connect::detail
