// Connections over TLS, compiled apart from the plain ones.
#include "session.hpp"

namespace murabox_relay {

asio::awaitable<void> serve_tls(beast::ssl_stream<beast::tcp_stream> stream, Store& store, const Options& o) {
    return serve_stream(std::move(stream), store, o);
}

}  // namespace murabox_relay
