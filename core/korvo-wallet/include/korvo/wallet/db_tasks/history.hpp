#pragma once
// The reads behind the wallet's balances, outputs and transaction list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

/// One output as the wallet shows it.
struct OutputView {
    store::WalletOutputRecord output;
    std::uint64_t confirmations{0};
    balance::OutputCategory category{balance::OutputCategory::None};
    bool operator==(const OutputView&) const = default;
};

/// One transaction with what the store knows beside its row.
struct TransactionDetails {
    store::TxRecord tx;
    std::optional<std::uint64_t> confirmed_height;
    std::uint64_t confirmations{0};
    std::optional<std::string> counterparty;
    store::TxMarks marks;
    bool operator==(const TransactionDetails&) const = default;
};

Result<balance::AccountBalance> read_balance(const WalletEnv& env, std::uint32_t account);
Result<std::vector<balance::AccountBalance>> read_summary(const WalletEnv& env);
/// The same routine, run by the refresh when it reports balances.
Result<std::vector<balance::AccountBalance>> read_refresh_balance(const WalletEnv& env);
Result<std::vector<OutputView>> read_outputs(const WalletEnv& env, std::uint32_t account);
/// Takes the clock before the read.
Result<std::vector<TransactionDetails>> read_transactions(const WalletEnv& env, std::uint32_t account);
/// "transaction {} does not exist" for a missing row.
Result<TransactionDetails> read_transaction_details(const WalletEnv& env, TxId id);
Result<std::optional<store::TxRecord>> read_transaction_row(const WalletEnv& env, TxId id);
Result<std::optional<std::string>> read_counterparty(const WalletEnv& env, TxId id);

}  // namespace korvo::wallet::db_tasks
