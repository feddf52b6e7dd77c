#pragma once
// Links of slates and transactions to contacts, the presence of a contact
// row and the status of a parked invoice, for the wallet's store steps. They
// run inside the caller's open transaction.
#include <optional>

#include "korvo/store/wallet_store.hpp"

namespace korvo::store::extra {

/// Inserts or replaces the contact of a slate.
StoreResult<void> link_slate_contact(StoreTx& tx, const SlateId& slate_id, const ContactId& contact);
/// The contact of a transaction, or none.
StoreResult<std::optional<ContactId>> contact_of_transaction(StoreTx& tx, std::uint32_t tx_id);
/// Inserts or replaces the contact of a transaction; the transaction must exist.
StoreResult<void> link_transaction_contact(StoreTx& tx, std::uint32_t tx_id, const ContactId& contact);
/// Whether a contact row with that id exists.
StoreResult<bool> contact_exists(StoreTx& tx, const ContactId& contact);
/// Sets the status of a parked invoice ("paid" or "declined"); false when
/// no invoice of that slate id is stored.
StoreResult<bool> set_pending_invoice_status(StoreTx& tx, const SlateId& slate_id, PendingInvoiceStatus status);
/// The stored status of an invoice, or none.
StoreResult<std::optional<PendingInvoiceStatus>> pending_invoice_status(StoreTx& tx, const SlateId& slate_id);

}  // namespace korvo::store::extra
