#pragma once
// The rest of the invoice group beside the parked invoices of
// `extra_links.hpp`: the purge of old parked rows, a listing in which a
// damaged row stands alone, and the one index of the wallet's invoice
// address. Every operation runs inside the caller's open transaction.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "korvo/store/extra_links.hpp"

namespace korvo::store::extra {

/// Deletes parked invoices received before the cut-off (paid and declined
/// rows stay); the number of rows removed.
StoreResult<std::uint64_t> purge_parked_invoices(StoreTx& tx, const Timestamp& cutoff);

/// A pending invoice row that does not decode: its slate id when that much
/// reads, and the row's own problem.
struct DamagedInvoice {
    std::optional<SlateId> slate_id;
    StoreError error;
};
using PendingInvoiceEntry = std::variant<PendingInvoiceRecord, DamagedInvoice>;
/// Every pending invoice with its opened slate, parked, paid and declined
/// alike, "ORDER BY received_at, slate_id". A row that does not decode or
/// open is reported in its place and hides no other.
StoreResult<std::vector<PendingInvoiceEntry>> list_pending_invoice_records(StoreTx& tx);

/// The wallet's invoice address index (1 to 4,294,967,295), or none.
StoreResult<std::optional<std::uint32_t>> get_invoice_address(StoreTx& tx);
/// Inserts or replaces the one row; an index of 0 breaks the table's check.
StoreResult<void> set_invoice_address(StoreTx& tx, std::uint32_t index);

}  // namespace korvo::store::extra
