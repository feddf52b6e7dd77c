#pragma once
// A relay session: one WebSocket connection that has been greeted (first
// challenge, client details, version), with reading the next relay frame
// before a deadline, sending a frame, keepalive pings, closing, and the
// mailbox steps built on them (subscribing, acknowledging).
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "korvo/murabox/connection.hpp"
#include "korvo/murabox/constants.hpp"
#include "korvo/murabox/errors.hpp"
#include "korvo/murabox/frames.hpp"
#include "korvo/murabox/tunnel.hpp"

namespace korvo::murabox {

/// What a session reads of the client's configuration.
struct SessionConfig {
    std::string wallet_version{kWalletVersion};
    std::chrono::milliseconds response_timeout{std::chrono::seconds(30)};
};

/// One greeted connection, owned by the task that opened it. Dropping it
/// drops the connection.
class RelaySession {
  public:
    RelaySession(ConnectionPtr connection, SessionConfig config)
        : connection_(std::move(connection)), config_(std::move(config)) {}
    RelaySession(RelaySession&&) noexcept = default;
    RelaySession& operator=(RelaySession&&) noexcept = default;
    RelaySession(const RelaySession&) = delete;
    RelaySession& operator=(const RelaySession&) = delete;
    ~RelaySession() {
        if (connection_) connection_->abort();
    }

    Connection& connection() { return *connection_; }
    const ConnectionPtr& connection_handle() const noexcept { return connection_; }
    bool open() const noexcept { return connection_ != nullptr; }
    SteadyClock::time_point last_traffic() const noexcept {
        return connection_ ? connection_->last_traffic() : SteadyClock::time_point{};
    }
    const SessionConfig& config() const noexcept { return config_; }
    /// The relay's newest challenge; the next signed frame signs it.
    std::string challenge;
    /// The relay's protocol version, when it told one.
    std::optional<ProtocolVersion> relay_version;
    /// The connection's write count after the last request: an `Ok` or
    /// `Error` that arrived before it answers nothing still awaited.
    std::uint64_t answers_from{0};
    /// Drops the connection (the session is closed afterwards).
    void drop() noexcept {
        if (connection_) connection_->abort();
        connection_.reset();
    }

  private:
    ConnectionPtr connection_;
    SessionConfig config_;
};

/// Now plus the duration; now plus one year when that overflows; now when that overflows too.
SteadyClock::time_point deadline_after(SteadyClock::duration d) noexcept;

/// What acknowledging one message gave.
enum class AckOutcome : std::uint8_t { Acknowledged, Refused };

namespace relay_session {

/// Opens the WebSocket over the tunnel's route within the limit (raised for Tor).
asio::awaitable<std::expected<ConnectionPtr, MuraboxError>> connect(
    Tunnel& tunnel, const transport::RelayEndpoint& endpoint, std::chrono::milliseconds limit,
    std::optional<std::pair<std::string, std::uint16_t>> given_onion = std::nullopt);
/// First challenge, client details, version: each step within the response timeout.
asio::awaitable<std::expected<RelaySession, MuraboxError>> greet(ConnectionPtr connection, SessionConfig config,
                                                                 WalletMode mode);
/// The next relay frame; keepalives, unknown, binary and broken frames are skipped.
asio::awaitable<std::expected<RelayFrame, MuraboxError>> receive_frame(RelaySession& session,
                                                                       SteadyClock::time_point deadline,
                                                                       Awaiting awaiting);
asio::awaitable<std::expected<RelayFrame, MuraboxError>> next_frame(RelaySession& session);
asio::awaitable<std::expected<void, MuraboxError>> send_frame(RelaySession& session, const ClientFrame& frame,
                                                              SteadyClock::time_point deadline);
/// A websocket ping, sent by the deadline or the stream dropped (Timeout{Traffic}).
asio::awaitable<std::expected<void, MuraboxError>> send_ping(RelaySession& session, SteadyClock::time_point deadline);
/// Sends the close and waits at most 250 ms; never fails.
asio::awaitable<void> close_connection(RelaySession& session);

/// Subscribes the identity's mailbox over the current challenge and gives
/// the messages the relay delivered before its Ok, each once.
asio::awaitable<std::expected<std::vector<SlateFrame>, MuraboxError>> subscribe(
    RelaySession& session, const transport::RelayIdentity& identity, SteadyClock::time_point deadline);
/// Sends the signed acknowledgement of a message id and waits for the
/// answer; after an Ok, also for the relay's next challenge.
asio::awaitable<std::expected<AckOutcome, MuraboxError>> acknowledge(RelaySession& session,
                                                                     const transport::RelayIdentity& identity,
                                                                     std::string_view message_id,
                                                                     SteadyClock::time_point deadline);
/// Unsubscribes the address (within 250 ms, outcome ignored), then closes.
asio::awaitable<void> unsubscribe_and_close(RelaySession& session, const transport::RelayAddress& address);

}  // namespace relay_session

/// The short-session steps under the names and argument order the inbox
/// side uses; each is the relay session step of the same role.
namespace session {
inline asio::awaitable<std::expected<ConnectionPtr, MuraboxError>> connect_relay(
    std::chrono::milliseconds limit, Tunnel& tunnel, const transport::RelayEndpoint& endpoint) {
    return relay_session::connect(tunnel, endpoint, limit);
}
inline asio::awaitable<std::expected<RelaySession, MuraboxError>> greet_relay(ConnectionPtr connection,
                                                                              SessionConfig config, WalletMode mode) {
    return relay_session::greet(std::move(connection), std::move(config), mode);
}
inline asio::awaitable<std::expected<void, MuraboxError>> send_frame(SteadyClock::time_point deadline, RelaySession& s,
                                                                     const ClientFrame& frame) {
    return relay_session::send_frame(s, frame, deadline);
}
inline asio::awaitable<std::expected<RelayFrame, MuraboxError>> next_frame(SteadyClock::time_point deadline,
                                                                           RelaySession& s, Awaiting awaited) {
    return relay_session::receive_frame(s, deadline, awaited);
}
inline asio::awaitable<void> close_relay(RelaySession& s) { return relay_session::close_connection(s); }
}  // namespace session

}  // namespace korvo::murabox
