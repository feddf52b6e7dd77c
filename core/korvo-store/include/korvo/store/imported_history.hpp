#pragma once
// Writers and listings of the imported history of an older wallet: the
// import records of transactions, the imported outputs, and the chain check
// that the restore scan keeps on each record. They run inside the caller's
// open transaction.
#include <cstdint>
#include <vector>

#include "korvo/store/extra_lookups.hpp"

namespace korvo::store::extra {

/// Inserts or replaces the transaction's import record and replaces its
/// messages (positions from 0, in the given order); refuses a transaction
/// that does not exist.
StoreResult<void> put_imported_transaction(StoreTx& tx, std::uint32_t tx_id, const ImportedTransactionRow& row);
/// "UPDATE imported_transactions SET chain_check = ?2 WHERE tx_id = ?1";
/// a transaction without an import record is refused.
StoreResult<void> set_chain_check(StoreTx& tx, std::uint32_t tx_id, ChainCheck check);

/// An imported transaction's kernel whose height is not known yet.
struct ImportedKernel {
    std::uint32_t tx_id{0};
    CommitmentBytes excess{};
    std::optional<std::uint64_t> min_height;
    bool operator==(const ImportedKernel&) const = default;
};
/// The imported transactions with a kernel excess and no confirmed height, in id order.
StoreResult<std::vector<ImportedKernel>> imported_kernels_without_height(StoreTx& tx);
/// An imported transaction's confirmed height.
struct ImportedHeight {
    std::uint32_t tx_id{0};
    std::uint64_t height{0};
    bool operator==(const ImportedHeight&) const = default;
};
/// The imported transactions with a confirmed height and no confirmation time, in id order.
StoreResult<std::vector<ImportedHeight>> imported_transactions_without_time(StoreTx& tx);
/// Sets the confirmation time of an import record; refuses a missing record.
StoreResult<void> set_imported_confirmed_at(StoreTx& tx, std::uint32_t tx_id, const Timestamp& at);

/// Inserts or replaces an imported output; refuses a transaction that does
/// not exist.
StoreResult<void> put_imported_output(StoreTx& tx, const ImportedOutputRow& row);
/// The imported outputs of one status, in commitment order.
StoreResult<std::vector<ImportedOutputRow>> imported_outputs_with_status(StoreTx& tx, ImportedOutputStatus status);

}  // namespace korvo::store::extra
