#pragma once
// The store steps of the refresh and of the chain scan.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvo/store/extra_lookups.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

/// Stored heights of the confirmed outputs among the commitments.
Result<std::map<CommitmentBytes, std::uint64_t>> read_outputs_by_commitment(const WalletEnv& env,
                                                                            const std::vector<CommitmentBytes>& list);
Result<std::optional<std::uint64_t>> read_last_confirmed_height(const WalletEnv& env);
Result<std::optional<chain::LastScannedBlock>> read_last_scanned(const WalletEnv& env);
Result<chain::ScanStartState> read_scan_checkpoint(const WalletEnv& env);

struct RefreshScanState {
    bool plain_refresh_enough{false};
    std::optional<std::uint64_t> lowest_other_spend;
    bool operator==(const RefreshScanState&) const = default;
};
Result<RefreshScanState> read_refresh_scan_state(const WalletEnv& env);

/// Commitments of other-wallet spends still to be checked at height h.
Result<std::vector<CommitmentBytes>> read_other_wallet_spends(const WalletEnv& env, std::uint64_t height);
struct ScanRows {
    std::vector<store::WalletOutputRecord> found;  // stored in the looked-for status
    std::map<CommitmentBytes, store::WalletOutputRecord> stored;
    std::map<CommitmentBytes, store::extra::ImportedOutputRow> imported;
    bool operator==(const ScanRows&) const = default;
};
Result<ScanRows> read_scan_rows(const WalletEnv& env, const std::vector<CommitmentBytes>& batch,
                                store::OutputStatus looked_for);

/// Closes each open other-wallet spend whose window lies inside [first, last].
Result<std::uint32_t> close_covered_spends(const WalletEnv& env, std::uint64_t first, std::uint64_t last);
/// Re-dates imported transactions by their kernels' block times.
Result<std::uint32_t> date_imported(const WalletEnv& env, const std::vector<std::pair<TxId, std::string>>& pairs,
                                    const std::map<std::string, Timestamp>& block_times);

}  // namespace korvo::wallet::db_tasks
