#pragma once
// What the fee estimates and the input selection read.
#include <cstdint>
#include <vector>

#include "korvo/keychain/keychain.hpp"
#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

struct EstimateRequest {
    std::uint32_t account{0};
    std::vector<CommitmentBytes> excluded;
    std::uint64_t minimum_confirmations{0};
};
/// The account's outputs that the key tree reproduces, with the minimum
/// confirmations completed; what the fee computations start from.
struct EstimateInputs {
    std::vector<store::WalletOutputRecord> outputs;
    std::uint64_t minimum_confirmations{1};
    std::uint64_t tip{0};
};
/// The account check, the outputs kept for spending and the confirmation
/// floor, read in one transaction; the rows are compared with the key tree
/// after the connection is released.
Result<EstimateInputs> read_estimate_inputs(const WalletEnv& env, const keychain::Keychain& keys,
                                            const EstimateRequest& request);
/// Drops excluded outputs and those whose key id and amount do not derive
/// the stored commitment (debug event "output not derived for spending
/// skipped"), keeping the order.
void keep_derivable(std::vector<store::WalletOutputRecord>& rows, const std::vector<CommitmentBytes>& excluded,
                    const keychain::Keychain& keys);

}  // namespace korvo::wallet::db_tasks
