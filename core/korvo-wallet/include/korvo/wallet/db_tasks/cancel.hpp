#pragma once
// The store steps of cancelling or releasing a transaction.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "korvo/wallet/db_tasks/base.hpp"
#include "korvo/wallet/tx_state.hpp"

namespace korvo::wallet::db_tasks {

struct CancelCandidate {
    store::TxRecord tx;
    std::optional<store::TxRecord> partner;
    std::vector<store::WalletOutputRecord> outputs;
    bool operator==(const CancelCandidate&) const = default;
};
/// What a cancel or release decides on; "transaction {} does not exist".
Result<CancelCandidate> read_cancel_candidate(const WalletEnv& env, TxId id);
Result<CancelCandidate> read_release_candidate(const WalletEnv& env, TxId id);
Result<std::vector<tx_state::StateChange>> write_cancel(const WalletEnv& env, TxId id, store::TxStatus expected,
                                                        const std::optional<tx_state::WatchInfo>& kernel);
Result<std::vector<tx_state::StateChange>> write_release(const WalletEnv& env, TxId id, store::TxStatus expected,
                                                         const tx_state::WatchInfo& watch);

}  // namespace korvo::wallet::db_tasks

namespace korvo::wallet::marks {

/// Replaces the transaction's local cutoff height (none clears it) and
/// keeps every other mark.
std::expected<void, errors::WalletError> set_local_cutoff(store::StoreOps& s, TxId id,
                                                          std::optional<std::int64_t> cutoff);

}  // namespace korvo::wallet::marks
