#pragma once
// When a mining reward may be spent: the one rule the core's balances and
// spends and the application's activity and history export all follow.
#include <cstdint>

namespace korvo::bridge {

/// Blocks a mining reward waits on the main network before it may be spent.
inline constexpr std::uint64_t kCoinbaseMaturity = 1440;

/// Whether an output of lock height `lock_height` (a mining reward's: the
/// height of its block plus the chain's maturity; any other output's: the
/// height of its block) cannot be spent yet with the chain's tip at `tip`:
/// until the tip has reached the lock height. A reward found at height h
/// with a maturity of m blocks may be spent from the tip h + m on, its
/// (m + 1)-th confirmation. The chain would already take a spend made one
/// block earlier (into the block at the lock height); the wallet waits that
/// block, so that it never builds a spend a node may still refuse.
constexpr bool locked_at_tip(std::uint64_t lock_height, std::uint64_t tip) noexcept { return lock_height > tip; }

/// The same for a mining reward found at `found_at` with `maturity` blocks to
/// wait, where only those two are known.
constexpr bool reward_immature(std::uint64_t found_at, std::uint64_t tip,
                               std::uint64_t maturity = kCoinbaseMaturity) noexcept {
    const std::uint64_t lock = found_at > UINT64_MAX - maturity ? UINT64_MAX : found_at + maturity;
    return locked_at_tip(lock, tip);
}

}  // namespace korvo::bridge
