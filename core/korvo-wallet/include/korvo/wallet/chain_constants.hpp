#pragma once
// Block counts of the chain that several parts of the wallet rely on, each
// under the name of what it means.
#include <cstdint>

#include "korvo/wallet/errors.hpp"

namespace korvo::wallet::chain_constants {

/// The chain makes one block a minute.
inline constexpr std::uint64_t kBlocksPerDay = 1440;

/// Blocks before a coinbase output may be spent.
constexpr std::uint64_t coinbase_maturity(Network n) noexcept { return n == Network::Zevadev ? 30 : kBlocksPerDay; }

/// Confirmations after which a scan takes a block as final and no longer
/// expects it to be replaced.
constexpr std::uint64_t final_depth(Network n) noexcept { return n == Network::Zevadev ? 30 : kBlocksPerDay; }

/// Blocks past its last height during which a spend by another wallet using
/// the same keys is still watched for.
inline constexpr std::uint64_t kOtherSpendWatch = kBlocksPerDay;

}  // namespace korvo::wallet::chain_constants
