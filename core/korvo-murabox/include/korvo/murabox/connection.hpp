#pragma once
// The WebSocket a relay session runs on: the byte stream to the relay (TCP,
// or TLS over TCP), the direct route, TLS wrapping and the WebSocket
// handshake. A connection lives on the executor of the task that opened it
// (a strand or a single-threaded context); one task uses it at a time.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "korvo/murabox/errors.hpp"
#include "korvo/transport/relay_address.hpp"

namespace korvo::murabox {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

/// An I/O failure: its text, and whether it was refused as invalid input
/// before anything went on the network.
struct IoError {
    std::string text;
    bool invalid_input{false};
    bool operator==(const IoError&) const = default;
};

inline constexpr std::string_view kPlainToRemoteHost = "plain websocket relay is not a loopback host";
inline constexpr std::string_view kOnionNeedsTor = "an onion relay needs Tor";
inline constexpr std::string_view kRelayNotPublic = "relay name has an address that is not public";
inline constexpr std::string_view kRelayNoAddress = "could not resolve to any address";

/// The addresses (text form) a host name has, for a direct connection to a
/// relay that may be reached only at public addresses. Empty: the system's
/// resolver, run in the background. Tests put a table in its place.
using NameLookup = std::function<std::vector<std::string>(std::string_view host)>;

using TlsSettings = std::shared_ptr<asio::ssl::context>;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

/// A byte stream to a relay.
struct RelayStream {
    std::variant<beast::tcp_stream, TlsStream> stream;
};

/// One message the WebSocket layer gave.
struct WsMessage {
    enum class Kind : std::uint8_t { Text, Binary, Close, CloseNoCode, End, Error };
    Kind kind{Kind::Text};
    std::string data{};     // Text, Binary; Error: the error's text
    std::uint16_t code{0};  // Close
    /// How many text messages the wallet had begun to write when this one
    /// arrived: nothing that came before a request was written answers it.
    std::uint64_t writes_before{0};
};

/// What a connection holds of the relay's messages not yet taken, and the
/// most it held at once.
struct HeldMessages {
    std::size_t messages{0};
    std::size_t bytes{0};
    std::size_t most_messages{0};
    std::size_t most_bytes{0};
    /// Reading waits for a message to be taken.
    bool paused{false};
};

/// An open WebSocket to a relay. Reading runs in the background (so that a
/// deadline never breaks the stream); messages wait in order until taken.
/// Once `kMaxQueuedMessages` messages or `kMaxQueuedBytes` bytes wait,
/// reading pauses until half of them were taken: a relay that only sends
/// fills its own socket, not the wallet's memory.
class Connection {
  public:
    virtual ~Connection() = default;
    /// The next message, or none when the deadline passes first.
    virtual asio::awaitable<std::optional<WsMessage>> next(SteadyClock::time_point deadline) = 0;
    /// Writes one text message; Websocket on failure, Timeout{Answer} at the deadline.
    virtual asio::awaitable<std::expected<void, MuraboxError>> write_text(std::string text,
                                                                          SteadyClock::time_point deadline) = 0;
    /// Sends a ping; Timeout{Traffic} (and the stream dropped) when it is not out by the deadline.
    virtual asio::awaitable<std::expected<void, MuraboxError>> ping(SteadyClock::time_point deadline) = 0;
    /// Sends a close frame without a code and waits for the close at most `limit`.
    virtual asio::awaitable<void> close(std::chrono::milliseconds limit) = 0;
    /// Drops the stream at once.
    virtual void abort() noexcept = 0;
    /// The instant the last message of any kind (pings included) arrived.
    virtual SteadyClock::time_point last_traffic() const noexcept = 0;
    /// From any thread: a `next` under way (or the next one) returns none at
    /// once, so that its task can look at other work.
    virtual void wake() noexcept {}
    virtual HeldMessages held() const noexcept { return {}; }
    /// How many text messages were begun so far (`WsMessage::writes_before`).
    virtual std::uint64_t writes_begun() const noexcept { return 0; }
};
using ConnectionPtr = std::shared_ptr<Connection>;

namespace relay_connect {

/// TLS 1.2 or newer, peers verified against the system trust store with
/// the host name checked. `extra_root_pem` adds a root (tests).
std::expected<TlsSettings, IoError> tls_settings(std::optional<std::string> extra_root_pem = std::nullopt);
/// The stream itself for a plain endpoint, else TLS with the endpoint host as server name.
asio::awaitable<std::expected<RelayStream, IoError>> wrap_tls(tcp::socket socket,
                                                              const transport::RelayEndpoint& endpoint,
                                                              const TlsSettings& tls);
/// Resolves and connects by TCP, then wraps. Onion hosts and plain
/// endpoints on remote hosts are refused before anything is resolved. A
/// `public_only` endpoint's name is looked up once; it is refused when it has
/// no address or any address that is not public, and only the addresses
/// checked are connected to (the connected peer is checked again).
asio::awaitable<std::expected<RelayStream, IoError>> direct(const transport::RelayEndpoint& endpoint,
                                                            const TlsSettings& tls, const NameLookup& lookup = {});
/// The check `direct` makes of a `public_only` endpoint's name before it
/// connects, on its own: its addresses looked up once, refused when there is
/// none or one is not public. Other endpoints pass unlooked.
asio::awaitable<std::expected<void, IoError>> check_public_name(const transport::RelayEndpoint& endpoint,
                                                                const NameLookup& lookup = {});
/// "ws" or "wss", "://", host, ":" and port.
std::string websocket_address(const transport::RelayEndpoint& endpoint);
/// Runs the WebSocket client handshake over the stream.
asio::awaitable<std::expected<ConnectionPtr, MuraboxError>> handshake(RelayStream stream,
                                                                      const transport::RelayEndpoint& endpoint);

}  // namespace relay_connect
}  // namespace korvo::murabox
