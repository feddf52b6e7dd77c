// Connections over plain TCP, compiled apart from the TLS ones.
#include "session.hpp"

namespace murabox_relay {

asio::awaitable<void> serve_plain(beast::tcp_stream stream, Store& store, const Options& o) {
    return serve_stream(std::move(stream), store, o);
}

}  // namespace murabox_relay
