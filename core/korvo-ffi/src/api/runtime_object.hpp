#pragma once
// The runtime object the application creates once: the task runtime of the
// wallets' work, its logging (level filter, log ring, log stream), the
// unlock settings and the registry of wallet folders that are open.
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "korvo/bridge/records.hpp"
#include "korvo/ffi/runtime.hpp"
#include "korvo/ffi/wallet_error.hpp"
#include "korvo/wallet/runtime.hpp"
#include "logging/hub.hpp"

namespace korvo::ffi::api {

/// The smallest and largest ring limits, in bytes.
inline constexpr std::uint64_t kRingMinBytes = 4096;
inline constexpr std::uint64_t kRingMaxBytes = 16777216;
/// How long a secret-store callback may take before the core gives up on it
/// (30 seconds; tests shorten it).
std::chrono::milliseconds secret_store_time_limit() noexcept;
void set_secret_store_time_limit(std::chrono::milliseconds limit) noexcept;

class RuntimeObject {
  public:
    static std::expected<std::shared_ptr<RuntimeObject>, bridge::WalletError> create(bridge::LogLevel level);
    ~RuntimeObject();

    wallet::TaskRuntime& tasks() noexcept { return *tasks_; }
    const std::shared_ptr<wallet::TaskRuntime>& shared_tasks() const noexcept { return tasks_; }
    const std::shared_ptr<logging::Dispatcher>& dispatcher() const noexcept { return dispatcher_; }
    logging::Hub& hub() noexcept { return *hub_; }
    UnlockRuntime& unlock() noexcept { return unlock_; }

    std::expected<void, bridge::WalletError> open_log_ring(const std::string& dir, std::uint64_t max_bytes);
    std::expected<std::string, bridge::WalletError> export_support_bundle();
    void log_message(bridge::LogLevel level, const std::string& tag, const std::string& message);

    /// Registers an open wallet folder; false when it is open already.
    bool claim_folder(const std::string& canonical);
    void release_folder(const std::string& canonical);

  private:
    RuntimeObject() = default;
    std::shared_ptr<wallet::TaskRuntime> tasks_;
    std::shared_ptr<logging::Hub> hub_;
    std::shared_ptr<logging::Dispatcher> dispatcher_;
    UnlockRuntime unlock_;
    std::mutex folders_mu_;
    std::set<std::string> folders_;
};

/// Stops the task runtime of every runtime object the process still has
/// and returns once none of their threads runs: the application has shut
/// the core down and is about to exit, and the exit handlers free state
/// (the log sink, the TLS library's) that a running job would still use.
/// Nothing runs on those runtimes afterwards; their objects go with their
/// last holders as before, but their contexts stay, stopped, until the
/// process ends (what was opened on them may be let go of later).
/// It waits at most `limit` and tells whether they all stopped by then.
bool stop_all_runtimes(std::chrono::milliseconds limit);

/// The application's tag filter: letters, digits and "_", at most 32.
std::string filter_tag(std::string_view tag);
/// A text cut to at most `max` bytes on a character boundary.
std::string cut_utf8(std::string_view text, std::size_t max);

}  // namespace korvo::ffi::api
