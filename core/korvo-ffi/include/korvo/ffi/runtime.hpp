#pragma once
// What the runtime object holds for vaults and unlocking: the parameters of
// new vaults, the PIN back-off policy with one gate per wallet, and the clock,
// sleeper and random source that unlocking uses (injected, so tests drive them).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "korvo/crypto/random.hpp"
#include "korvo/keychain/vault.hpp"

namespace korvo::ffi {

/// Waits for a while. The real one sleeps the calling thread (a blocking-pool
/// thread); tests advance a virtual clock instead.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep_for(std::chrono::nanoseconds d) = 0;
};

class ThreadSleeper final : public Sleeper {
public:
    void sleep_for(std::chrono::nanoseconds d) override;
};

/// Back-off of PIN attempts: free attempts, then a wait doubling from `base` up to `max`.
struct PinPolicy {
    std::chrono::seconds base{30};
    std::chrono::seconds max{3600};
    std::uint32_t free_attempts{3};

    /// The wait before an attempt that follows `failures` failed ones.
    std::chrono::seconds delay(std::uint32_t failures) const noexcept;
};

/// The PIN gate of one wallet. Its mutex is held only around the counter
/// update and around the check itself, never while an attempt waits out its
/// back-off; `next_start_ns` keeps attempts of the wallet in order, each
/// waiting for the one before.
struct WalletPinGate {
    std::mutex mu;
    std::int64_t next_start_ns{INT64_MIN};
};

/// One gate per wallet, so one wallet's back-off never stalls another's unlock.
class PinGates {
public:
    std::shared_ptr<WalletPinGate> for_wallet(const std::string& wallet_key);

private:
    std::mutex mu_;
    std::map<std::string, std::shared_ptr<WalletPinGate>> gates_;
};

class UnlockRuntime {
public:
    UnlockRuntime(std::shared_ptr<crypto::Clock> clock = crypto::system_clock(),
                  std::shared_ptr<Sleeper> sleeper = std::make_shared<ThreadSleeper>(),
                  std::shared_ptr<crypto::RandomSource> rng = crypto::os_random())
        : clock_(std::move(clock)), sleeper_(std::move(sleeper)), rng_(std::move(rng)) {}

    /// Parameters of new vaults: 65,536 KiB, 3 passes, 1 lane, no weak keys.
    keychain::KdfParams kdf_params{keychain::KdfParams::defaults()};
    PinPolicy pin_policy{};

    PinGates& pin_gates() noexcept { return gates_; }
    crypto::Clock& clock() const noexcept { return *clock_; }
    Sleeper& sleeper() const noexcept { return *sleeper_; }
    const std::shared_ptr<crypto::RandomSource>& rng() const noexcept { return rng_; }

private:
    std::shared_ptr<crypto::Clock> clock_;
    std::shared_ptr<Sleeper> sleeper_;
    std::shared_ptr<crypto::RandomSource> rng_;
    PinGates gates_;
};

}  // namespace korvo::ffi
