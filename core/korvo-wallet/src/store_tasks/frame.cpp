/*
 * Supplies what the store tasks share: the log call, a random source guarded by a mutex, the check
 * that a store is open, and the random start for output key indexes.
 */
#include <array>

#include "korvo/wallet/store_tasks.hpp"

namespace korvo::wallet {

void log_event(store::LogLevel level, std::string_view target, std::string_view message,
               std::vector<store::LogField> fields) {
    log::emit(level, target, message, std::move(fields));
}

std::uint32_t LockedRandom::next_u32() {
    std::array<std::uint8_t, 4> b{};
    {
        std::lock_guard lock(mu_);
        source_->fill(b);
    }
    // The first byte is the lowest, whatever the byte order of the machine.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void LockedRandom::fill(std::span<std::uint8_t> out) {
    std::lock_guard lock(mu_);
    source_->fill(out);
}

std::expected<std::shared_ptr<store::WalletStore>, errors::WalletError> WalletEnv::open_store() const {
    if (!store) return std::unexpected(errors::WalletError::locked());
    return store;
}

// Scales c into a fixed range without a modulo. c = 0 gives 0x100000 and c = 0xFFFFFFFF gives
// 0x7FEFFFFF, so the result stays below 2^31. The product needs 64 bits.
std::uint32_t output_key_start(std::uint32_t c) noexcept {
    const std::uint64_t scaled = (static_cast<std::uint64_t>(c) * 0x7EF00000ULL) >> 32;
    return static_cast<std::uint32_t>(scaled + 0x100000ULL);
}

std::uint32_t draw_output_key_start(LockedRandom& random) { return output_key_start(random.next_u32()); }

}  // namespace korvo::wallet
