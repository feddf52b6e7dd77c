#pragma once
// The session's own Tor: the slot with its four states (idle, starting,
// running, stopping), numbered starts, the start that brings up a local
// listener and Tor and publishes the wallet's onion service in front of it,
// the controller task that turns Tor's status into stream events, the stop
// and the background shutdown, the expectation (flag and marker file) that
// keeps Tor-bound traffic waiting, refresh and network-lost requests, the
// onion address and the ready check of direct sends over Tor.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "korvo/bridge/records.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/foreign/direct.hpp"
#include "korvo/tor/process.hpp"
#include "korvo/tor/session.hpp"
#include "korvo/wallet/runtime.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::ffi::session {

/// Where the events of one Tor start go; the stream ends when the last holder lets go.
using TorSink = std::shared_ptr<const std::function<void(const bridge::TorEvent&)>>;

inline constexpr std::string_view kTorNotRunning = "tor is not running or not connected to the tor network";
/// How long a start waits for the Tor stopped before it to go down.
inline constexpr std::chrono::seconds kTorDownWait{30};

/// The events one Tor status gives, after the catch-up events of the
/// phases it skipped; `highest` is the highest phase reported so far
/// (bootstrapping 0, bootstrapped 1, publishing 2, ready 3).
std::vector<bridge::TorEvent> tor_events_for(const tor::TorPhase& status, std::uint8_t& highest);

/// An empty path is the system's "tor": the first one found on PATH, else "/usr/bin/tor".
std::string tor_program(std::string_view path);

class SessionTor : public std::enable_shared_from_this<SessionTor> {
  public:
    enum class StopMode : std::uint8_t {
        by_user,           // stop_tor: the expectation decides between waiting and direct traffic
        after_generation,  // the controller of that start ended: traffic keeps waiting
        lock,              // the wallet was locked: Tor-bound traffic keeps waiting, never direct
    };
    enum class StopOutcome : std::uint8_t { forget, keep, nothing };

    struct Settings {
        tor::TorDeadlines deadlines;  // the launch time-outs
        std::chrono::milliseconds down_wait{kTorDownWait};
    };

    SessionTor(Settings settings, std::filesystem::path wallet_folder, std::shared_ptr<tor::TorSession> routes,
               std::shared_ptr<wallet::Wallet> wallet, std::shared_ptr<foreign::direct::DirectPayments> direct,
               std::shared_ptr<wallet::TaskRuntime> tasks);
    /// A Tor still running goes down in the background.
    ~SessionTor();
    SessionTor(const SessionTor&) = delete;
    SessionTor& operator=(const SessionTor&) = delete;

    /// Starts Tor; returns once Tor is launched or the start was refused.
    /// Only a locked wallet is an error; every other outcome is reported on the sink.
    boost::asio::awaitable<std::expected<void, bridge::WalletError>> start(std::string tor_path,
                                                                           std::optional<std::string> tor_folder,
                                                                           TorSink sink);
    /// Stops Tor; an expectation keeps Tor-bound traffic waiting and the marker, else both go.
    void stop_tor();
    /// Records that Tor is expected: Tor-bound traffic waits, and the marker is written.
    std::expected<void, bridge::WalletError> expect_tor();
    boost::asio::awaitable<std::expected<void, bridge::WalletError>> refresh(bool network_changed);
    boost::asio::awaitable<std::expected<void, bridge::WalletError>> network_lost();
    /// The wallet's onion address with ".onion", Tor running or not.
    std::expected<std::string, bridge::WalletError> onion_address() const;
    /// The running Tor's sink when it carries traffic and has its SOCKS port.
    std::expected<TorSink, bridge::WalletError> require_ready();
    bridge::TorStatus status();
    /// The one place that leaves `Starting` or `Running`.
    StopOutcome stop(StopMode mode, std::uint64_t generation = 0);

    tor::TorSession& routes() noexcept { return *routes_; }
    const std::shared_ptr<tor::TorSession>& shared_routes() const noexcept { return routes_; }

    struct Controller;
    struct PublishFailure {
        mutable std::shared_mutex mu;
        std::optional<bridge::TorFailureKind> kind;
    };

  private:
    struct RunningTor {
        std::shared_ptr<foreign::RunningListener> listener;
        std::shared_ptr<tor::TorHandle> handle;
        TorSink sink;
        std::shared_ptr<Controller> controller;
        std::shared_ptr<PublishFailure> publish_failure;
        std::uint64_t generation{0};
    };
    enum class State : std::uint8_t { Idle, Starting, Running, Stopping };
    struct Slot {
        State state{State::Idle};
        std::uint64_t generation{0};             // Starting
        std::optional<RunningTor> running;       // Running
        std::shared_ptr<tor::Watch<bool>> down;  // Stopping: true once the last Tor is gone
    };

    /// Under the slot lock: a stopping slot whose Tor is down becomes idle.
    void settle();
    /// Under the slot lock.
    StopOutcome clear_expectation();
    void spawn_shutdown(RunningTor running, std::shared_ptr<tor::Watch<bool>> down);
    static boost::asio::awaitable<void> shut_down_tor(RunningTor running, std::shared_ptr<tor::Watch<bool>> down);

    Settings settings_;
    std::filesystem::path wallet_folder_;
    std::shared_ptr<tor::TorSession> routes_;
    std::shared_ptr<wallet::Wallet> wallet_;
    std::shared_ptr<foreign::direct::DirectPayments> direct_;
    std::shared_ptr<wallet::TaskRuntime> tasks_;
    std::mutex mu_;
    Slot slot_;
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace korvo::ffi::session
