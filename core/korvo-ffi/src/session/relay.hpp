#pragma once
// A session's relay: the domain check shared by the session's set-up and the
// server switch, and the relay side of an open wallet (its client handle,
// the identity made current on demand, the listener slot and run lock).
#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "korvo/bridge/records.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/murabox/client.hpp"
#include "korvo/murabox/tunnel.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/murabox_notice.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/relay_inbox.hpp"
#include "session/tuning.hpp"

namespace korvo::ffi::session {

/// Letters, digits, "-" and "." only, no empty label, no label starting or
/// ending with "-", at most 253 bytes.
bool is_host_name(std::string_view d) noexcept;

/// The relay endpoint of a configuration: a host name of letters, digits,
/// "-" and "." (no empty label, no label starting or ending with "-" or
/// "."), at most 253 bytes; plain on a loopback host, TLS otherwise.
/// "murabox domain is not a host name" (invalidArgument) otherwise.
std::expected<transport::RelayEndpoint, bridge::WalletError> check_murabox_domain(const bridge::WalletConfig& config);

/// The relay of one open wallet.
class SessionRelay {
  public:
    SessionRelay(std::shared_ptr<murabox::ClientHandle> handle, wallet::RelayConfig config)
        : handle_(std::move(handle)), config_(std::move(config)) {}
    const std::shared_ptr<murabox::ClientHandle>& handle() const noexcept { return handle_; }
    const wallet::RelayConfig& config() const noexcept { return config_; }

  private:
    std::shared_ptr<murabox::ClientHandle> handle_;
    wallet::RelayConfig config_;
};

/// The current relay of a session, replaced by a server switch; the relay
/// transport and notice poster of the wallet go through it, so that they
/// follow a switch.
class RelaySlot {
  public:
    std::shared_ptr<SessionRelay> current() const {
        std::lock_guard lk(mu_);
        return current_;
    }
    /// Puts another relay in place and answers the one it replaced.
    std::shared_ptr<SessionRelay> replace(std::shared_ptr<SessionRelay> next) {
        std::lock_guard lk(mu_);
        std::swap(current_, next);
        return next;
    }

  private:
    mutable std::mutex mu_;
    std::shared_ptr<SessionRelay> current_;
};

/// The "murabox" transport of a session: slates go through the current relay.
class SlotTransport final : public transport::Transport, public wallet::SlateDeliverer {
  public:
    explicit SlotTransport(std::shared_ptr<RelaySlot> slot) : slot_(std::move(slot)) {}
    std::string_view name() const override;
    boost::asio::awaitable<std::expected<void, transport::TransportError>> deliver(
        std::string destination, transport::SlatePayload payload) override;
    /// The relay's own telling: a post the relay answered with an error after
    /// keeping it is maybe delivered, not failed.
    boost::asio::awaitable<std::expected<Reach, transport::TransportError>> deliver_reach(
        std::string destination, transport::SlatePayload payload) override;

  private:
    std::shared_ptr<RelaySlot> slot_;
};

/// Notices to relay peers through the session's current relay.
class SlotNoticePoster final : public wallet::murabox_notice::NoticeRelay {
  public:
    explicit SlotNoticePoster(std::shared_ptr<RelaySlot> slot) : slot_(std::move(slot)) {}
    std::optional<std::string> peer_key(std::string_view destination, wallet::Network network) const override;
    boost::asio::awaitable<std::expected<void, transport::TransportError>> post(
        std::string destination, wallet::murabox_notice::RelayNotice notice) override;

  private:
    std::shared_ptr<RelaySlot> slot_;
};

/// Builds the client handle of a configuration with a relay domain; its
/// connections go through the session's Tor access and onion routes.
std::expected<std::shared_ptr<SessionRelay>, bridge::WalletError> make_session_relay(
    const bridge::WalletConfig& config, const CheckedTuning& tuning, std::shared_ptr<crypto::RandomSource> random,
    std::shared_ptr<murabox::TorAccess> tor = nullptr, std::shared_ptr<murabox::OnionRoutes> routes = nullptr);

/// The listener slot of a wallet: the token of the listener last started,
/// and the run lock that keeps two runs of one wallet apart.
class ListenerSlot {
  public:
    /// A new token when no listener runs (the slot empty or its token
    /// raised); none while one runs.
    std::shared_ptr<wallet::inbox::ListenerState> claim();
    /// Raises the slot's token; the token stays in the slot.
    void stop();
    bool running() const;
    /// One run at a time: true when this caller took the run.
    bool try_begin_run() noexcept { return !run_.exchange(true); }
    void end_run() noexcept { run_.store(false); }
    bool run_busy() const noexcept { return run_.load(); }
    /// A server switch: when a listener runs, the new token takes the slot
    /// and waits for the running loop, which gets the old token back.
    std::shared_ptr<wallet::inbox::ListenerState> hand_over(std::shared_ptr<wallet::inbox::ListenerState> next);
    /// The loop's side: the token a switch left, when it is not raised.
    std::shared_ptr<wallet::inbox::ListenerState> take_handover();

  private:
    mutable std::mutex mu_;
    std::shared_ptr<wallet::inbox::ListenerState> token_;
    std::shared_ptr<wallet::inbox::ListenerState> handover_;
    std::atomic<bool> run_{false};
};

}  // namespace korvo::ffi::session
