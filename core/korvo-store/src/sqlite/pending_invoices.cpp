/*
 * Lists and purges the rows of pending_invoices and keeps one address index in invoice_address,
 * all inside a StoreTx supplied by the caller. Listing opens each row's sealed slate with the
 * transaction's key and turns a row it cannot decode into a damage entry, so the remaining rows
 * still come through. Purging goes by the status and time columns alone and never opens sealed
 * bytes.
 */
#include "korvo/store/pending_invoices.hpp"

#include "korvo/store/codec.hpp"
#include "korvo/store/sealed.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store::extra {

using detail::R;

// Removes parked invoices received strictly before the cutoff and returns how many went. One
// received exactly at the cutoff stays, as does an invoice with another status, however old. A
// cutoff that cannot be converted fails before anything is deleted.
StoreResult<std::uint64_t> purge_parked_invoices(StoreTx& tx, const Timestamp& cutoff) {
    auto at = time_to_nanos(cutoff);
    if (!at) return std::unexpected(at.error());
    auto st = tx.connection().prepare("DELETE FROM pending_invoices WHERE status = ?1 AND received_at < ?2");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_text(1, to_text(PendingInvoiceStatus::Parked)));
    KORVO_TRY(st->bind_i64(2, *at));
    KORVO_TRY(st->run());
    return static_cast<std::uint64_t>(st->changes());
}

namespace {

constexpr RecordKind kKind = RecordKind::PendingInvoice;

// The slate id arrives already decoded, so the caller can still name the row when something here
// fails. Column numbers follow the SELECT in list_pending_invoice_records.
R<PendingInvoiceRecord> decode_invoice(StoreTx& tx, const detail::Stmt& st, const SlateId& slate_id) {
    PendingInvoiceRecord out;
    out.row.slate_id = slate_id;
    if (st.type(1) != SQLITE_TEXT) return std::unexpected(StoreError::corrupt(kKind, "sender key"));
    out.row.sender_key = st.text(1);
    auto status = detail::col_enum<PendingInvoiceStatus>(st, 4, kKind, "status");
    if (!status) return std::unexpected(status.error());
    if (st.type(6) != SQLITE_BLOB) return std::unexpected(StoreError::corrupt(kKind, "sealed bytes"));
    // The slate id and sender key take part in opening the sealed bytes, so both must be decoded
    // before this call.
    auto opened = open_pending_invoice(tx.key(), slate_id, out.row.sender_key, st.blob(6));
    if (!opened) return std::unexpected(opened.error());
    out.slate.assign(reinterpret_cast<const char*>(opened->data()), opened->size());
    if (st.type(2) != SQLITE_TEXT) return std::unexpected(StoreError::corrupt(kKind, "sender address"));
    out.row.sender_address = st.text(2);
    if (st.type(3) != SQLITE_INTEGER) return std::unexpected(StoreError::corrupt(kKind, "received at"));
    out.row.received_at = detail::col_time(st, 3);
    out.row.status = *status;
    if (st.type(5) != SQLITE_TEXT) return std::unexpected(StoreError::corrupt(kKind, "codec"));
    out.codec = st.text(5);
    return out;
}

}  // namespace

// Errors from preparing or stepping the statement end the call, while errors within a row become
// entries in the result. The slate id breaks ties between equal receipt times, which keeps the
// order stable.
StoreResult<std::vector<PendingInvoiceEntry>> list_pending_invoice_records(StoreTx& tx) {
    auto st = tx.connection().prepare(
        "SELECT slate_id, sender_key, sender_address, received_at, status, codec, sealed FROM pending_invoices "
        "ORDER BY received_at, slate_id");
    if (!st) return std::unexpected(st.error());
    std::vector<PendingInvoiceEntry> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto id = detail::col_fixed<16>(*st, 0, kKind, "slate id");
        if (!id) {
            // Without a readable id the entry can carry only the error.
            out.emplace_back(DamagedInvoice{std::nullopt, id.error()});
            continue;
        }
        auto rec = decode_invoice(tx, *st, *id);
        if (!rec) {
            out.emplace_back(DamagedInvoice{*id, rec.error()});
            continue;
        }
        out.emplace_back(std::move(*rec));
    }
    return out;
}

// The table is used as a single slot, the row with id 1. An empty optional means that no index has
// been set.
StoreResult<std::optional<std::uint32_t>> get_invoice_address(StoreTx& tx) {
    auto st = tx.connection().prepare("SELECT idx FROM invoice_address WHERE id = 1");
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::uint32_t>{};
    auto idx = detail::col_u32(*st, 0, RecordKind::InvoiceAddress, "index");
    if (!idx) return std::unexpected(idx.error());
    // A stored zero is treated as corruption, so a caller sees an index of at least 1 or none.
    if (*idx == 0) return std::unexpected(StoreError::corrupt(RecordKind::InvoiceAddress, "index"));
    return std::optional<std::uint32_t>{*idx};
}

// The fixed id makes a second call replace the first index instead of adding a row.
StoreResult<void> set_invoice_address(StoreTx& tx, std::uint32_t index) {
    auto st = tx.connection().prepare(
        "INSERT INTO invoice_address (id, idx) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET idx = excluded.idx");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, index));
    return st->run();
}

}  // namespace korvo::store::extra
