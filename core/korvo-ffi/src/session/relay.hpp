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
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/relay_inbox.hpp"
#include "session/tuning.hpp"

namespace korvo::ffi::session {

/// The relay endpoint of a configuration: a host name of letters, digits,
/// "-" and "." (no empty label, no label starting or ending with "-" or
/// "."), at most 253 bytes; plain on a loopback host, TLS otherwise.
/// "murabox domain is not a host name" (invalidArgument) otherwise.
std::expected<transport::RelayEndpoint, WalletError> check_murabox_domain(const bridge::WalletConfig& config);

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

/// Builds the client handle of a configuration with a relay domain.
std::expected<std::shared_ptr<SessionRelay>, WalletError> make_session_relay(const bridge::WalletConfig& config,
                                                                             const CheckedTuning& tuning,
                                                                             std::shared_ptr<crypto::RandomSource> random);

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

private:
    mutable std::mutex mu_;
    std::shared_ptr<wallet::inbox::ListenerState> token_;
    std::atomic<bool> run_{false};
};

}  // namespace korvo::ffi::session
