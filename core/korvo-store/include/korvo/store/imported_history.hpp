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
/// "UPDATE imported_transactions SET chain_check = ?2 WHERE tx_id = ?1".
StoreResult<void> set_chain_check(StoreTx& tx, std::uint32_t tx_id, ChainCheck check);

/// Inserts or replaces an imported output; refuses a transaction that does
/// not exist.
StoreResult<void> put_imported_output(StoreTx& tx, const ImportedOutputRow& row);
/// The imported outputs of one status, in commitment order.
StoreResult<std::vector<ImportedOutputRow>> imported_outputs_with_status(StoreTx& tx, ImportedOutputStatus status);

}  // namespace korvo::store::extra
