#pragma once
// The relay client handle of an open wallet session, the client bound to
// the wallet's relay identity, posting one message, the failure classes of
// the mailbox operations, and signed push registrations.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "korvo/crypto/random.hpp"
#include "korvo/murabox/constants.hpp"
#include "korvo/murabox/errors.hpp"
#include "korvo/murabox/post_line.hpp"
#include "korvo/murabox/session.hpp"
#include "korvo/murabox/tunnel.hpp"
#include "korvo/transport/relay_address.hpp"

namespace korvo::murabox {

/// The session's relay durations (whole seconds from the `murabox.*` keys).
struct Tuning {
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds response_timeout{30};
    std::chrono::seconds ping_interval{60};
    std::chrono::seconds drain_timeout{120};
    std::chrono::seconds reconnect_min{5};
    std::chrono::seconds reconnect_max{300};
};

struct ClientConfig {
    transport::RelayEndpoint endpoint;
    std::string wallet_version{kWalletVersion};
    std::chrono::milliseconds connect_limit{std::chrono::seconds(30)};
    std::chrono::milliseconds answer_limit{std::chrono::seconds(30)};
    std::chrono::milliseconds ping_interval{std::chrono::seconds(60)};
    std::chrono::milliseconds drain_limit{std::chrono::seconds(120)};
    std::chrono::milliseconds first_retry{std::chrono::seconds(5)};
    std::chrono::milliseconds retry_ceiling{std::chrono::seconds(300)};
    SessionConfig session() const { return SessionConfig{wallet_version, answer_limit}; }
};

/// The client bound to a wallet's relay identity; immutable once built.
/// With post lines, posts keep their greeted connection for the next post.
class RelayClient {
  public:
    using Prefilter = std::function<bool(const transport::RelayAddress&)>;
    RelayClient(ClientConfig config, transport::RelayIdentity identity, std::shared_ptr<Tunnel> tunnel,
                std::shared_ptr<crypto::RandomSource> random, Prefilter prefilter = {},
                std::shared_ptr<PostLines> lines = nullptr)
        : config_(std::move(config)),
          identity_(std::move(identity)),
          tunnel_(std::move(tunnel)),
          random_(std::move(random)),
          prefilter_(std::move(prefilter)),
          lines_(std::move(lines)) {}
    const ClientConfig& config() const noexcept { return config_; }
    const transport::RelayIdentity& identity() const noexcept { return identity_; }
    Tunnel& tunnel() const noexcept { return *tunnel_; }
    const std::shared_ptr<Tunnel>& tunnel_handle() const noexcept { return tunnel_; }
    crypto::RandomSource& random() const noexcept { return *random_; }
    const Prefilter& prefilter() const noexcept { return prefilter_; }
    /// The kept post connections, or none: every post connects on its own.
    PostLines* post_lines() const noexcept { return lines_.get(); }

  private:
    ClientConfig config_;
    transport::RelayIdentity identity_;
    std::shared_ptr<Tunnel> tunnel_;
    std::shared_ptr<crypto::RandomSource> random_;
    Prefilter prefilter_;
    std::shared_ptr<PostLines> lines_;
};
using RelayClientPtr = std::shared_ptr<const RelayClient>;

/// One per open wallet session with a relay domain. Its clients share one
/// set of post lines, so that the session's posts to a relay go over one
/// greeted connection (the session's tasks run on a long-lived runtime).
class ClientHandle {
  public:
    ClientHandle(ClientConfig config, std::shared_ptr<Tunnel> tunnel, bool enabled,
                 std::shared_ptr<crypto::RandomSource> random)
        : config_(std::move(config)), tunnel_(std::move(tunnel)), random_(std::move(random)), enabled_(enabled) {}
    const ClientConfig& config() const noexcept { return config_; }
    const std::shared_ptr<Tunnel>& tunnel() const noexcept { return tunnel_; }
    bool enabled() const noexcept { return enabled_; }
    RelayClientPtr current() const;
    RelayClientPtr attach(transport::RelayIdentity identity);
    void release();

  private:
    ClientConfig config_;
    std::shared_ptr<Tunnel> tunnel_;
    std::shared_ptr<crypto::RandomSource> random_;
    bool enabled_;
    std::shared_ptr<PostLines> lines_ = std::make_shared<PostLines>();
    mutable std::shared_mutex mu_;
    RelayClientPtr current_;
};

/// The limit of the caller (such as a drain's) has passed.
struct DeadlineReached {
    bool operator==(const DeadlineReached&) const = default;
};

enum class PushAction : std::uint8_t { Register, Unregister };
struct PushRequest {
    std::string token;
    std::uint64_t stamp{0};
    PushAction action{PushAction::Register};
};

namespace client {

ClientConfig new_config(transport::RelayEndpoint endpoint, const Tuning& tuning);
std::shared_ptr<ClientHandle> new_handle(ClientConfig config, std::shared_ptr<Tunnel> tunnel, bool enabled,
                                         std::shared_ptr<crypto::RandomSource> random = crypto::os_random());
RelayClientPtr attach_identity(ClientHandle& handle, transport::RelayIdentity identity);
RelayClientPtr current_client(const ClientHandle& handle);
const transport::RelayAddress& own_address(const RelayClient& client);
/// The same settings for another relay.
ClientConfig for_endpoint(const ClientConfig& config, transport::RelayEndpoint endpoint);

/// Posts a text to a relay address of the client's network (the bytes must be UTF-8).
asio::awaitable<std::expected<void, MuraboxError>> post(const RelayClient& client, std::string_view destination,
                                                        std::string_view slate_bytes);
/// Seals, connects, greets in mode "send", posts and waits for the relay's answer.
asio::awaitable<std::expected<void, MuraboxError>> post_message(const RelayClient& client,
                                                                const transport::RelayAddress& destination,
                                                                std::string_view text);
/// Posts a sealed, framed message and waits for the relay's answer: over the
/// client's kept connection to the relay when it has post lines, else over a
/// connection of its own.
asio::awaitable<std::expected<void, MuraboxError>> post_prepared(const RelayClient& client, PostSlate frame);
/// The mailbox failure class of a failed exchange, or that the caller's deadline has passed.
std::variant<DeadlineReached, MailboxError> classify_failure(MuraboxError error, SteadyClock::time_point deadline);

std::expected<PushAction, PushError> parse_push_action(std::string_view text);
std::expected<PushRequest, PushError> check_push_token(PushAction action, std::string_view token, std::uint64_t stamp);
std::string push_text(const PushRequest& request, std::string_view address_key_text);
std::expected<crypto::EcdsaSignature, crypto::CryptoError> sign_push(const transport::RelayIdentity& identity,
                                                                     const PushRequest& request);

}  // namespace client

namespace client_inbox {
void release_client(ClientHandle& handle);
bool enabled(const ClientHandle& handle);
std::shared_ptr<Tunnel> route_handle(const ClientHandle& handle);
}  // namespace client_inbox

namespace relay_transport {
/// Posts through the handle's current client; without an attached identity
/// the transport error whose cause is "no murabox identity is attached".
asio::awaitable<std::expected<void, transport::TransportError>> send(const ClientHandle& handle,
                                                                     std::string_view slate_text,
                                                                     std::string_view destination);
/// What a post whose answer was not `Ok` may still have done.
enum class PostFate : std::uint8_t { Kept, MayBeKept };
/// Like `send`, but an `Error` answer after which the relay may have kept the
/// message is no failure: it gives `MayBeKept`.
asio::awaitable<std::expected<PostFate, transport::TransportError>> send_told(const ClientHandle& handle,
                                                                              std::string_view slate_text,
                                                                              std::string_view destination);
}  // namespace relay_transport

}  // namespace korvo::murabox
