#include "korvo/ffi/runtime.hpp"

#include <thread>

namespace korvo::ffi {

void ThreadSleeper::sleep_for(std::chrono::nanoseconds d) {
    if (d.count() > 0) std::this_thread::sleep_for(d);
}

std::chrono::seconds PinPolicy::delay(std::uint32_t failures) const noexcept {
    if (failures < free_attempts) return std::chrono::seconds{0};
    const std::uint32_t step = failures - free_attempts;
    if (step >= 32) return max;
    const std::uint64_t base_s = static_cast<std::uint64_t>(base.count());
    const std::uint64_t factor = std::uint64_t{1} << step;
    if (base_s != 0 && factor > UINT64_MAX / base_s) return max;
    const std::uint64_t d = base_s * factor;
    if (d > static_cast<std::uint64_t>(max.count())) return max;
    return std::chrono::seconds{static_cast<std::int64_t>(d)};
}

std::shared_ptr<WalletPinGate> PinGates::for_wallet(const std::string& wallet_key) {
    std::lock_guard lock(mu_);
    auto& gate = gates_[wallet_key];
    if (!gate) gate = std::make_shared<WalletPinGate>();
    return gate;
}

}  // namespace korvo::ffi
