#pragma once
// The reads of the wallet's place on the chain, and the first point a linked
// copy of the wallet offers.
#include <cstdint>

#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

Result<chain::ChainReference> read_chain_reference(const WalletEnv& env);
/// The plausibility check of a node tip: the clock height limit on success,
/// "node data rejected" for a tip above the plausible height.
Result<std::uint64_t> confirmed_tip(const WalletEnv& env, std::uint64_t node_tip);
/// `chain::adopt_first_point` at the wallet clock's present, in one write
/// transaction: true when the point became the wallet's first point.
Result<bool> offer_first_point(const WalletEnv& env, const chain::ChainPoint& offered);

}  // namespace korvo::wallet::db_tasks
