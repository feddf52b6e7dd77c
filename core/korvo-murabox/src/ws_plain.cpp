// WebSockets to relays over plain TCP.
#include "ws_connection.hpp"

namespace korvo::murabox::relay_connect::detail {

asio::awaitable<std::expected<ConnectionPtr, MuraboxError>> open_plain(beast::tcp_stream stream, std::string host) {
    return open_over(std::move(stream), std::move(host));
}

}  // namespace korvo::murabox::relay_connect::detail
