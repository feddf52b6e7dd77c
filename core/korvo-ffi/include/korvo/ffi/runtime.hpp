#pragma once
// What the runtime object holds for vaults and unlocking: the parameters of
// new vaults, the PIN back-off policy with one gate per wallet, and the clock,
// sleeper and random source that unlocking uses (injected, so tests drive them).
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "korvo/crypto/random.hpp"
#include "korvo/keychain/vault.hpp"
#include "korvo/wallet/wallet.hpp"

namespace korvo::ffi {

/// Waits out an unlock back-off. The real one is a timer on the runtime,
/// so no thread is held while an attempt waits; tests advance a virtual
/// clock instead.
class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual boost::asio::awaitable<void> sleep_for(std::chrono::nanoseconds d) = 0;
};

class TimerSleeper final : public Sleeper {
  public:
    boost::asio::awaitable<void> sleep_for(std::chrono::nanoseconds d) override;
};

/// Back-off of PIN attempts: free attempts, then a wait doubling from `base` up to `max`.
struct PinPolicy {
    std::chrono::seconds base{30};
    std::chrono::seconds max{3600};
    std::uint32_t free_attempts{3};

    /// The wait before an attempt that follows `failures` failed ones.
    std::chrono::seconds delay(std::uint32_t failures) const noexcept;

    /// The base named by the environment variable below: whole seconds from
    /// 1 to the shipped 30, so it can shorten the hold, never lengthen it or
    /// take it away. Absent or anything else keeps 30.
    static constexpr const char* kBaseVariable = "KORVO_UNLOCK_HOLD_SECONDS";
    static std::chrono::seconds base_from(const char* text) noexcept;
};

/// The unlock gate of one wallet: a fair lock held by one counted attempt
/// from its counter read through its back-off and check to its counter write.
/// Gates are per wallet folder, so one wallet's back-off never makes another
/// wallet wait.
class PinGates {
  public:
    /// The gate of a wallet, by its canonical folder.
    std::shared_ptr<wallet::AsyncLock> for_wallet(const std::string& canonical_folder);

  private:
    std::mutex mu_;
    std::map<std::string, std::weak_ptr<wallet::AsyncLock>> gates_;
};

class UnlockRuntime {
  public:
    UnlockRuntime(std::shared_ptr<crypto::Clock> clock = crypto::system_clock(),
                  std::shared_ptr<Sleeper> sleeper = std::make_shared<TimerSleeper>(),
                  std::shared_ptr<crypto::RandomSource> rng = crypto::os_random())
        : clock_(std::move(clock)), sleeper_(std::move(sleeper)), rng_(std::move(rng)) {}

    /// Parameters of new vaults: 65,536 KiB, 3 passes, 1 lane, no weak keys.
    keychain::KdfParams kdf_params{keychain::KdfParams::defaults()};
    PinPolicy pin_policy{};

    PinGates& pin_gates() noexcept { return gates_; }
    crypto::Clock& clock() const noexcept { return *clock_; }
    Sleeper& sleeper() const noexcept { return *sleeper_; }
    /// Tests put a virtual sleeper in place before any wallet is opened.
    void set_sleeper(std::shared_ptr<Sleeper> sleeper) noexcept { sleeper_ = std::move(sleeper); }
    const std::shared_ptr<crypto::RandomSource>& rng() const noexcept { return rng_; }

  private:
    std::shared_ptr<crypto::Clock> clock_;
    std::shared_ptr<Sleeper> sleeper_;
    std::shared_ptr<crypto::RandomSource> rng_;
    PinGates gates_;
};

}  // namespace korvo::ffi
