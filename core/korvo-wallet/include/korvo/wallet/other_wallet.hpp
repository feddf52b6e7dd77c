#pragma once
// Spends by another installation of the same wallet: undoing a recorded
// spend when one of its outputs turns out to be unspent after all, or when
// a transaction of this wallet that spent the same outputs reaches the
// chain. Runs inside the caller's write transaction.
#include <expected>

#include "korvo/store/ops.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::wallet::other_wallet {

/// Takes the output out of the first recorded spend (by transaction id)
/// whose transaction still exists; a spend left empty is deleted with its
/// transaction, otherwise the transaction's debit shrinks by the amount.
std::expected<void, errors::WalletError> undo_spend_of_output(store::StoreOps& s,
                                                              const store::WalletOutputRecord& output);

/// Undoes the recorded spends of a transaction's inputs, read from its
/// stored S3, S1 or I2 slate (the first stored).
std::expected<void, errors::WalletError> undo_spends_of_inputs(store::StoreOps& s, TxId tx_id);

}  // namespace korvo::wallet::other_wallet
