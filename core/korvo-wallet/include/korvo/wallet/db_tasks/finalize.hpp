#pragma once
// The store steps of finalizing and posting a transaction.
#include <optional>
#include <vector>

#include "korvo/wallet/db_tasks/base.hpp"
#include "korvo/wallet/tx_state.hpp"

namespace korvo::wallet::db_tasks {

/// The stored commitments of the list, in list order, duplicates kept.
Result<std::vector<CommitmentBytes>> read_outputs_by_commitment_list(const WalletEnv& env,
                                                                     const std::vector<CommitmentBytes>& list);
/// Sets `inputs_spent_elsewhere`.
Result<void> mark_spent_elsewhere(const WalletEnv& env, TxId id);
/// Moves a transaction to posted; an unchanged status is left alone.
Result<std::optional<tx_state::StateChange>> mark_posted(const WalletEnv& env, TxId id);

}  // namespace korvo::wallet::db_tasks
