/*
 * Supplies a coroutine sleep, a wait that doubles with each PIN failure past the free ones up to a
 * maximum, and one shared lock per wallet folder.
 */
#include "korvo/ffi/runtime.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace korvo::ffi {

boost::asio::awaitable<void> TimerSleeper::sleep_for(std::chrono::nanoseconds d) {
    if (d.count() <= 0) co_return;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

// With 3 free attempts and a base of 30 s, 5 failures give step 2 and 120 s, or max if that is
// lower.
std::chrono::seconds PinPolicy::delay(std::uint32_t failures) const noexcept {
    if (failures < free_attempts) return std::chrono::seconds{0};
    const std::uint32_t step = failures - free_attempts;
    if (step >= 32) return max;
    const std::uint64_t base_s = static_cast<std::uint64_t>(base.count());
    const std::uint64_t factor = std::uint64_t{1} << step;
    // Tested by division, because the product itself could wrap to a short delay.
    if (base_s != 0 && factor > UINT64_MAX / base_s) return max;
    const std::uint64_t d = base_s * factor;
    if (d > static_cast<std::uint64_t>(max.count())) return max;
    return std::chrono::seconds{static_cast<std::int64_t>(d)};
}

std::chrono::seconds PinPolicy::base_from(const char* text) noexcept {
    const std::chrono::seconds shipped = PinPolicy{}.base;
    if (text == nullptr || *text == '\0') return shipped;
    std::int64_t v = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return shipped;
        v = v * 10 + (*c - '0');
        // Checked at each digit, so v cannot overflow; a text can shorten the shipped base but not
        // lengthen it.
        if (v > shipped.count()) return shipped;
    }
    return v < 1 ? shipped : std::chrono::seconds{v};
}

// The map holds weak references, so callers must keep the returned pointer for as long as they
// rely on the lock.
std::shared_ptr<wallet::AsyncLock> PinGates::for_wallet(const std::string& canonical_folder) {
    std::lock_guard lock(mu_);
    // Gates nobody holds any more are dropped as others are asked for.
    std::erase_if(gates_, [](const auto& entry) { return entry.second.expired(); });
    auto& slot = gates_[canonical_folder];
    auto gate = slot.lock();
    if (!gate) {
        gate = std::make_shared<wallet::AsyncLock>();
        slot = gate;
    }
    return gate;
}

}  // namespace korvo::ffi
