#pragma once
// The HTTP(S) transport of the node client: the node address rules, the
// pooled connections and one request/answer exchange within a size limit.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "korvo/crypto/bytes.hpp"
#include "korvo/node/dial.hpp"
#include "korvo/node/error.hpp"

namespace korvo::node::http {

namespace asio = boost::asio;
namespace beast = boost::beast;

/// The largest answer body the client accepts: 8 MiB.
inline constexpr std::uint64_t kResponseLimit = 8388608;
/// The path of the foreign API under the node address.
inline constexpr std::string_view kForeignPath = "/v2/foreign";

struct TransportSettings {
    /// The node's foreign API secret, absent when the node needs none.
    std::optional<crypto::SecretVec> api_secret;
    std::uint64_t response_limit{kResponseLimit};
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(90)};
};

class Pool;

/// What one node address is reached with. Immutable once built. Its pooled
/// connections belong to the runtime they were opened on, so a transport is
/// dropped before that runtime is.
struct NodeTransport {
    std::string base;         // scheme "://" authority path, no trailing "/"
    std::string path_prefix;  // the address's path, no trailing "/"
    std::string authority;    // as written in the address
    std::shared_ptr<Pool> client;
    /// The Authorization header value; never logged or shown.
    std::shared_ptr<const crypto::SecretVec> authorization;
    std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
    std::uint64_t response_limit{kResponseLimit};
};

/// Parses and checks the address and builds the transport. Without a dial
/// the transport connects by plain TCP bounded by the connect timeout.
std::expected<std::shared_ptr<const NodeTransport>, NodeError> new_transport(std::string_view address,
                                                                             TransportSettings settings,
                                                                             std::shared_ptr<asio::ssl::context> tls,
                                                                             std::shared_ptr<dial::Dial> dial);

using Request = beast::http::request<beast::http::string_body>;

/// POST of the body to the base address followed by the path.
std::expected<Request, NodeError> build_request(const NodeTransport& transport, std::string_view path,
                                                std::string body);

/// Sends the request and reads the answer body within the response limit.
/// Connecting, sending and reading all end at the deadline (`Timeout`).
asio::awaitable<std::expected<std::string, NodeError>> exchange(const NodeTransport& transport, Request request,
                                                                std::chrono::steady_clock::time_point deadline);

/// Another wallet's address, already checked by the caller (its own rules
/// decide whether plain http may go to it): the scheme, the host as written
/// (an IPv6 literal in brackets), the port and the path its calls go under
/// ("" or "/shop", no trailing "/").
struct PeerAddress {
    bool https{false};
    std::string host;
    std::uint16_t port{0};
    std::string path_prefix;
};

/// The transport to another wallet: the same pooled connections, TLS
/// settings and size-bounded exchange as a node's, without the node address
/// rules. No API secret is sent.
std::expected<std::shared_ptr<const NodeTransport>, NodeError> new_peer_transport(
    const PeerAddress& peer, TransportSettings settings, std::shared_ptr<asio::ssl::context> tls,
    std::shared_ptr<dial::Dial> dial);

/// Number of pooled idle connections (for tests).
std::size_t idle_connections(const NodeTransport& transport);

}  // namespace korvo::node::http
