#pragma once
// Links of slates and transactions to contacts, the presence of a contact
// row and the status of a parked invoice, for the wallet's store steps. They
// run inside the caller's open transaction.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvo/store/wallet_store.hpp"

namespace korvo::store::extra {

/// Inserts or replaces the contact of a slate.
StoreResult<void> link_slate_contact(StoreTx& tx, const SlateId& slate_id, const ContactId& contact);
/// The contact of a transaction, or none.
StoreResult<std::optional<ContactId>> contact_of_transaction(StoreTx& tx, std::uint32_t tx_id);
/// The contacts of many transactions, one answer per id in the order given
/// (none for a transaction without one or not stored); one look-up by key each.
StoreResult<std::vector<std::optional<ContactId>>> contacts_of_transactions(StoreTx& tx,
                                                                            std::span<const std::uint32_t> tx_ids);
/// Inserts or replaces the contact of a transaction; the transaction must exist.
StoreResult<void> link_transaction_contact(StoreTx& tx, std::uint32_t tx_id, const ContactId& contact);
/// Whether a contact row with that id exists.
StoreResult<bool> contact_exists(StoreTx& tx, const ContactId& contact);
/// Sets the status of a parked invoice ("paid" or "declined"); "pending
/// invoice does not exist" when no invoice of that slate id is stored. A row
/// that is paid or declined already keeps its status ("pending invoice cannot
/// take the requested status").
StoreResult<void> set_pending_invoice_status(StoreTx& tx, const SlateId& slate_id, PendingInvoiceStatus status);
/// The stored status of an invoice, or none.
StoreResult<std::optional<PendingInvoiceStatus>> pending_invoice_status(StoreTx& tx, const SlateId& slate_id);

/// The stored slates of a slate id, by stage, for the transaction list: a
/// row with derived facts comes without its codec and bytes (both empty).
StoreResult<std::vector<SlateRecord>> list_slate_summaries(StoreTx& tx, const SlateId& slate_id);
/// The same for every stored slate, in one pass, by slate id and stage.
StoreResult<std::vector<SlateRecord>> list_all_slate_summaries(StoreTx& tx);
/// Keeps the derived facts of a stored slate that has none, if it still
/// names `codec` and holds `size` bytes; false when no such row is stored
/// or it already has facts.
StoreResult<bool> set_slate_facts(StoreTx& tx, const SlateId& slate_id, SlateStage stage, std::string_view codec,
                                  std::size_t size, crypto::ByteView facts);

/// What the invoice sweep reads of a parked invoice row.
struct PendingInvoiceRow {
    SlateId slate_id{};
    std::string sender_key;
    std::string sender_address;
    Timestamp received_at;
    PendingInvoiceStatus status{PendingInvoiceStatus::Parked};
    bool operator==(const PendingInvoiceRow&) const = default;
};
/// Every parked invoice row, "ORDER BY received_at, slate_id".
StoreResult<std::vector<PendingInvoiceRow>> list_pending_invoices(StoreTx& tx);
/// One parked invoice with its slate: the slate is kept sealed, bound to
/// the slate id and the sender key.
struct PendingInvoiceRecord {
    PendingInvoiceRow row;
    std::string codec;
    std::string slate;
};
inline constexpr std::size_t kMaxParkedInvoices = 100;
inline constexpr std::size_t kMaxParkedInvoicesPerSender = 10;
/// Parks an invoice (the row's status must be parked): a stored slate id is
/// refused as a duplicate, and 100 parked invoices in all, or 10 of this
/// sender key, as `InvoiceCapReached` (the total cap tested first).
StoreResult<void> park_invoice(StoreTx& tx, const PendingInvoiceRecord& record);
/// The parked invoice of a slate id with its opened slate, or none.
StoreResult<std::optional<PendingInvoiceRecord>> get_pending_invoice(StoreTx& tx, const SlateId& slate_id);
/// "DELETE FROM pending_invoices WHERE slate_id = ?1"; false when none was stored.
StoreResult<bool> delete_pending_invoice(StoreTx& tx, const SlateId& slate_id);

}  // namespace korvo::store::extra
