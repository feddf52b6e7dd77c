#include "korvo/store/extra_links.hpp"

#include "korvo/store/codec.hpp"
#include "sqlite/connection.hpp"

namespace korvo::store::extra {

namespace {
crypto::ByteView view(const std::array<std::uint8_t, 16>& a) { return {a.data(), a.size()}; }

StoreResult<std::optional<ContactId>> read_contact(detail::Stmt& st) {
    auto row = st.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<ContactId>{};
    auto blob = st.blob(0);
    ContactId id{};
    if (st.type(0) != SQLITE_BLOB || blob.size() != id.size()) {
        return std::unexpected(StoreError::corrupt(RecordKind::Contact, "contact id"));
    }
    std::copy(blob.begin(), blob.end(), id.begin());
    return std::optional<ContactId>{id};
}
}  // namespace

StoreResult<void> link_slate_contact(StoreTx& tx, const SlateId& slate_id, const ContactId& contact) {
    auto st = tx.connection().prepare(
        "INSERT INTO contact_slates (slate_id, contact_id) VALUES (?1, ?2) "
        "ON CONFLICT (slate_id) DO UPDATE SET contact_id = excluded.contact_id");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(slate_id)); !b) return b;
    if (auto b = st->bind_blob(2, view(contact)); !b) return b;
    return st->run();
}

StoreResult<std::optional<ContactId>> contact_of_transaction(StoreTx& tx, std::uint32_t tx_id) {
    auto st = tx.connection().prepare("SELECT contact_id FROM contact_transactions WHERE tx_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_i64(1, tx_id); !b) return std::unexpected(b.error());
    return read_contact(*st);
}

StoreResult<void> link_transaction_contact(StoreTx& tx, std::uint32_t tx_id, const ContactId& contact) {
    auto exists = tx.get_transaction(tx_id);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return std::unexpected(StoreError::transaction_missing(tx_id));
    auto st = tx.connection().prepare(
        "INSERT INTO contact_transactions (tx_id, contact_id) VALUES (?1, ?2) "
        "ON CONFLICT (tx_id) DO UPDATE SET contact_id = excluded.contact_id");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_i64(1, tx_id); !b) return b;
    if (auto b = st->bind_blob(2, view(contact)); !b) return b;
    return st->run();
}

StoreResult<bool> contact_exists(StoreTx& tx, const ContactId& contact) {
    auto st = tx.connection().prepare("SELECT 1 FROM contacts WHERE contact_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(contact)); !b) return std::unexpected(b.error());
    return st->step();
}

StoreResult<bool> set_pending_invoice_status(StoreTx& tx, const SlateId& slate_id, PendingInvoiceStatus status) {
    if (status == PendingInvoiceStatus::Parked) {
        return std::unexpected(StoreError::invalid_status(RecordKind::PendingInvoice));
    }
    auto st = tx.connection().prepare("UPDATE pending_invoices SET status = ?2 WHERE slate_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(slate_id)); !b) return std::unexpected(b.error());
    if (auto b = st->bind_text(2, to_text(status)); !b) return std::unexpected(b.error());
    if (auto r = st->run(); !r) return std::unexpected(r.error());
    return st->changes() > 0;
}

StoreResult<std::optional<PendingInvoiceStatus>> pending_invoice_status(StoreTx& tx, const SlateId& slate_id) {
    auto st = tx.connection().prepare("SELECT status FROM pending_invoices WHERE slate_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(slate_id)); !b) return std::unexpected(b.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<PendingInvoiceStatus>{};
    auto s = from_text<PendingInvoiceStatus>(st->text(0), RecordKind::PendingInvoice, "status");
    if (!s) return std::unexpected(s.error());
    return std::optional<PendingInvoiceStatus>{*s};
}

StoreResult<std::vector<PendingInvoiceRow>> list_pending_invoices(StoreTx& tx) {
    auto st = tx.connection().prepare(
        "SELECT slate_id, sender_key, sender_address, received_at, status FROM pending_invoices "
        "ORDER BY received_at, slate_id");
    if (!st) return std::unexpected(st.error());
    std::vector<PendingInvoiceRow> rows;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        PendingInvoiceRow r;
        auto blob = st->blob(0);
        if (st->type(0) != SQLITE_BLOB || blob.size() != r.slate_id.size()) {
            return std::unexpected(StoreError::corrupt(RecordKind::PendingInvoice, "slate id"));
        }
        std::copy(blob.begin(), blob.end(), r.slate_id.begin());
        r.sender_key = st->text(1);
        r.sender_address = st->text(2);
        r.received_at = time_from_nanos(st->i64(3));
        auto s = from_text<PendingInvoiceStatus>(st->text(4), RecordKind::PendingInvoice, "status");
        if (!s) return std::unexpected(s.error());
        r.status = *s;
        rows.push_back(std::move(r));
    }
    return rows;
}

StoreResult<bool> delete_pending_invoice(StoreTx& tx, const SlateId& slate_id) {
    auto st = tx.connection().prepare("DELETE FROM pending_invoices WHERE slate_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(slate_id)); !b) return std::unexpected(b.error());
    if (auto r = st->run(); !r) return std::unexpected(r.error());
    return st->changes() > 0;
}

}  // namespace korvo::store::extra
