/*
 * Ties slates and transactions to contacts, lists slate summaries, and keeps parked invoices whose
 * slate is stored sealed. The public functions run their statements on the connection of the
 * StoreTx they are given and hand failures back as StoreError values; none of them commits, so the
 * caller decides what belongs together. The summary lists take stored facts where they exist and
 * read the full slate where they don't. An invoice enters through park_invoice, which checks for a
 * duplicate, the status and two caps before sealing, and it may then change status once.
 * get_pending_invoice opens the slate again with the slate id and sender key it was sealed with.
 */
#include "korvo/store/extra_links.hpp"

#include <tuple>

#include "korvo/store/codec.hpp"
#include "korvo/store/sealed.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store::extra {

namespace {
// Borrows the array without copying, so the array must live as long as the view is used. It fits
// slate ids and contact ids alike, both being 16 bytes.
crypto::ByteView view(const std::array<std::uint8_t, 16>& a) { return {a.data(), a.size()}; }

// Steps the statement itself, so the caller binds the parameters and must not step first. No row
// means no link and gives an empty optional; a row with a malformed id is an error, so the two
// cases stay apart.
StoreResult<std::optional<ContactId>> read_contact(detail::Stmt& st) {
    auto row = st.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<ContactId>{};
    auto blob = st.blob(0);
    ContactId id{};
    if (st.type(0) != SQLITE_BLOB || blob.size() != id.size()) {
        return std::unexpected(StoreError::corrupt(RecordKind::Contact, "contact id"));
    }
    // The width check above has to come first: id has a fixed size, and a longer blob would be
    // written past its end.
    std::copy(blob.begin(), blob.end(), id.begin());
    return std::optional<ContactId>{id};
}
}  // namespace

// A slate has at most one contact. Linking it to one contact and then to another leaves a single
// row that names the second.
StoreResult<void> link_slate_contact(StoreTx& tx, const SlateId& slate_id, const ContactId& contact) {
    auto st = tx.connection().prepare(
        "INSERT INTO contact_slates (slate_id, contact_id) VALUES (?1, ?2) "
        "ON CONFLICT (slate_id) DO UPDATE SET contact_id = excluded.contact_id");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(slate_id)); !b) return b;
    if (auto b = st->bind_blob(2, view(contact)); !b) return b;
    return st->run();
}

// Works in two passes: the joined scan fills in key and facts, then the records still without
// facts are replaced by full reads. An unknown slate id gives an empty list. The order is that of
// the stage text.
StoreResult<std::vector<SlateRecord>> list_slate_summaries(StoreTx& tx, const SlateId& slate_id) {
    // The stages come from the slates' key alone; only a slate without facts
    // is read in full.
    auto st = tx.connection().prepare(
        "SELECT s.stage, f.facts FROM slates s LEFT JOIN slate_facts f USING (slate_id, stage) WHERE s.slate_id = ?1 "
        "ORDER BY s.stage");
    // The left join keeps slates that have no facts row; an inner join would drop them from the
    // list.
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(slate_id)); !b) return std::unexpected(b.error());
    std::vector<SlateRecord> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto stage = detail::col_enum<SlateStage>(*st, 0, RecordKind::Slate, "stage");
        if (!stage) return std::unexpected(stage.error());
        // Just the key is set at this point. When facts are found below, the remaining member
        // stays empty, so a summary must not be taken for the full slate.
        SlateRecord r{slate_id, *stage, {}, {}};
        // A NULL from the join, or a value that is not a blob, leaves facts unset and so sends the
        // record to the second pass.
        if (st->type(1) == SQLITE_BLOB) {
            auto facts = st->blob(1);
            r.facts = crypto::Bytes(facts.begin(), facts.end());
        }
        out.push_back(std::move(r));
    }
    for (auto& r : out) {
        if (r.facts) continue;
        auto full = tx.get_slate(slate_id, r.stage);
        if (!full) return std::unexpected(full.error());
        // If the full read finds no row, the summary from the first pass stays as it is.
        if (*full) r = std::move(**full);
    }
    return out;
}

// Covers the slates of the whole store. A slate id of the wrong width is passed over, but an
// unknown stage fails the entire list.
StoreResult<std::vector<SlateRecord>> list_all_slate_summaries(StoreTx& tx) {
    // Two scans in key order, merged: the slates' key index and the facts
    // table, both ordered by (slate_id, stage) as SQLite compares them
    // (bytes, then length; the stage by its text). Only a slate without
    // facts is read in full, as in list_slate_summaries.
    auto& conn = tx.connection();
    auto keys = conn.prepare("SELECT slate_id, stage FROM slates ORDER BY slate_id, stage");
    if (!keys) return std::unexpected(keys.error());
    auto facts = conn.prepare("SELECT slate_id, stage, facts FROM slate_facts ORDER BY slate_id, stage");
    if (!facts) return std::unexpected(facts.error());
    // The next facts row of the scan; none at its end.
    struct FactsRow {
        SlateId id{};
        std::string stage;
    };
    std::optional<FactsRow> next;
    // Moves next to the following usable facts row, or clears it at the end of the scan. Malformed
    // facts rows are skipped without an error; the slate they belonged to then counts as having no
    // facts and is read in full.
    auto advance = [&]() -> StoreResult<void> {
        for (;;) {
            auto row = facts->step();
            if (!row) return std::unexpected(row.error());
            if (!*row) {
                next.reset();
                return {};
            }
            auto id = detail::col_fixed<16>(*facts, 0, RecordKind::Slate, "slate id");
            if (!id || facts->type(1) != SQLITE_TEXT || facts->type(2) != SQLITE_BLOB) continue;
            // The key alone is copied. The facts blob stays in the statement's current row until a
            // slate turns out to match it.
            next = FactsRow{*id, facts->text(1)};
            return {};
        }
    };
    // Loads the first facts row, so that the merge below has something to compare with.
    if (auto r = advance(); !r) return std::unexpected(r.error());
    std::vector<SlateRecord> out;
    for (;;) {
        auto row = keys->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        auto id = detail::col_fixed<16>(*keys, 0, RecordKind::Slate, "slate id");
        if (!id) continue;  // no transaction's slate id has another width
        auto stage = detail::col_enum<SlateStage>(*keys, 1, RecordKind::Slate, "stage");
        if (!stage) return std::unexpected(stage.error());
        // The stored text is kept besides the enum because both scans are sorted by text, and the
        // order of the enum's values may differ from it.
        const std::string text = keys->text(1);
        // Skips facts whose key sorts before this slate. With facts at (A, x) and (C, x) and the
        // slate at (B, x), it stops at C, which is kept for a later slate. This comparison must
        // agree with both ORDER BY clauses, or facts would be skipped before their slate comes up.
        while (next && std::tie(next->id, next->stage) < std::tie(*id, text))
            if (auto r = advance(); !r) return std::unexpected(r.error());
        SlateRecord r{*id, *stage, {}, {}};
        if (next && next->id == *id && next->stage == text) {
            // The facts statement still stands on the row that next describes, because advance()
            // stops there. The bytes must be copied before the next advance() moves it. After a
            // match next is left in place; the following slate has a larger key and moves it on.
            auto b = facts->blob(2);
            r.facts = crypto::Bytes(b.begin(), b.end());
        }
        out.push_back(std::move(r));
    }
    for (auto& r : out) {
        if (r.facts) continue;
        auto full = tx.get_slate(r.slate_id, r.stage);
        if (!full) return std::unexpected(full.error());
        if (*full) r = std::move(**full);
    }
    return out;
}

// Stores facts for a slate only while the stored slate has the given codec and byte length, which
// guards against attaching them to different content. If size is 400 and the stored slate has 410
// bytes, the SELECT yields no row and nothing is inserted. Facts that are already there are kept.
StoreResult<bool> set_slate_facts(StoreTx& tx, const SlateId& slate_id, SlateStage stage, std::string_view codec,
                                  std::size_t size, crypto::ByteView facts) {
    auto st = tx.connection().prepare(
        "INSERT OR IGNORE INTO slate_facts (slate_id, stage, facts) SELECT slate_id, stage, ?5 FROM slates "
        "WHERE slate_id = ?1 AND stage = ?2 AND codec = ?3 AND length(bytes) = ?4");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(slate_id)); !b) return std::unexpected(b.error());
    if (auto b = st->bind_text(2, to_text(stage)); !b) return std::unexpected(b.error());
    if (auto b = st->bind_text(3, codec); !b) return std::unexpected(b.error());
    if (auto b = st->bind_i64(4, static_cast<std::int64_t>(size)); !b) return std::unexpected(b.error());
    if (auto b = st->bind_blob(5, facts); !b) return std::unexpected(b.error());
    if (auto r = st->run(); !r) return std::unexpected(r.error());
    // False covers both cases in which nothing was written: no slate matched, or facts existed
    // already.
    return st->changes() > 0;
}

// An unknown transaction and one without a contact both give an empty optional.
StoreResult<std::optional<ContactId>> contact_of_transaction(StoreTx& tx, std::uint32_t tx_id) {
    auto st = tx.connection().prepare("SELECT contact_id FROM contact_transactions WHERE tx_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_i64(1, tx_id); !b) return std::unexpected(b.error());
    return read_contact(*st);
}

// The result lines up with the input: entry i belongs to tx_ids[i], and a repeated id gives a
// repeated entry. The first failure discards the whole list.
StoreResult<std::vector<std::optional<ContactId>>> contacts_of_transactions(StoreTx& tx,
                                                                            std::span<const std::uint32_t> tx_ids) {
    std::vector<std::optional<ContactId>> out;
    out.reserve(tx_ids.size());
    // The statement is prepared once and kept by the connection: each id is
    // one step of it on the table's key.
    for (const std::uint32_t id : tx_ids) {
        auto one = contact_of_transaction(tx, id);
        if (!one) return std::unexpected(one.error());
        out.push_back(*one);
    }
    return out;
}

// The transaction is looked up first, so an unknown id is reported as TransactionMissing before
// anything is written. As with slates, a later link replaces an earlier one.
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
    // Whether step() found a row is the whole answer; the selected 1 is never read.
    return st->step();
}

StoreResult<void> set_pending_invoice_status(StoreTx& tx, const SlateId& slate_id, PendingInvoiceStatus status) {
    // A row changes status once: from parked to paid or to declined.
    auto stored = pending_invoice_status(tx, slate_id);
    if (!stored) return std::unexpected(stored.error());
    // Without this check the UPDATE would match no row and the call would look like a success.
    if (!*stored) return std::unexpected(StoreError::missing(RecordKind::PendingInvoice));
    // A parked row may become paid, but a paid row cannot become declined, and asking for Parked
    // fails even on a row that is parked. Both refusals give the same error.
    if (status == PendingInvoiceStatus::Parked || **stored != PendingInvoiceStatus::Parked) {
        return std::unexpected(StoreError::invalid_status(RecordKind::PendingInvoice));
    }
    auto st = tx.connection().prepare("UPDATE pending_invoices SET status = ?2 WHERE slate_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(slate_id)); !b) return std::unexpected(b.error());
    if (auto b = st->bind_text(2, to_text(status)); !b) return std::unexpected(b.error());
    if (auto r = st->run(); !r) return std::unexpected(r.error());
    return {};
}

// Reads the status alone, so park_invoice and set_pending_invoice_status can test for a row
// without opening its sealed slate. Status text that is not recognised is an error and not a
// missing row.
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

// Lists invoices of every status, oldest first, with the slate id settling equal times so that the
// order is stable. The sealed slate is not selected and no key is used. One malformed row fails
// the whole list.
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

namespace {
// Counts across all senders when sender is empty. Paid and declined rows are left out, so settling
// an invoice frees its place under both caps.
StoreResult<std::int64_t> count_parked(StoreTx& tx, std::optional<std::string_view> sender) {
    auto st =
        tx.connection().prepare(sender ? "SELECT COUNT(*) FROM pending_invoices WHERE status = ?1 AND sender_key = ?2"
                                       : "SELECT COUNT(*) FROM pending_invoices WHERE status = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_text(1, to_text(PendingInvoiceStatus::Parked)); !b) return std::unexpected(b.error());
    // Parameter 2 exists only in the per-sender SQL, so this condition must match the one that
    // chose the text.
    if (sender) {
        if (auto b = st->bind_text(2, *sender); !b) return std::unexpected(b.error());
    }
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    return *row ? st->i64(0) : 0;
}
}  // namespace

// The checks run in a fixed order, which decides the error when several apply: a slate id already
// stored is a Duplicate even when the caps are full. A row of any status counts, so a paid invoice
// blocks its slate id until it is deleted.
StoreResult<void> park_invoice(StoreTx& tx, const PendingInvoiceRecord& record) {
    const auto& r = record.row;
    auto known = pending_invoice_status(tx, r.slate_id);
    if (!known) return std::unexpected(known.error());
    if (*known) return std::unexpected(StoreError::duplicate(RecordKind::PendingInvoice));
    if (r.status != PendingInvoiceStatus::Parked)
        return std::unexpected(StoreError::invalid_status(RecordKind::PendingInvoice));
    auto total = count_parked(tx, std::nullopt);
    if (!total) return std::unexpected(total.error());
    // The count is taken before the insert, hence >=. If the cap were 3, two parked rows would
    // admit this one as the third, and three would refuse it.
    if (*total >= static_cast<std::int64_t>(kMaxParkedInvoices))
        return std::unexpected(StoreError::invoice_cap_reached(CapScope::Total));
    auto mine = count_parked(tx, r.sender_key);
    if (!mine) return std::unexpected(mine.error());
    if (*mine >= static_cast<std::int64_t>(kMaxParkedInvoicesPerSender)) {
        return std::unexpected(StoreError::invoice_cap_reached(CapScope::PerSender));
    }
    const crypto::ByteView plain(reinterpret_cast<const std::uint8_t*>(record.slate.data()), record.slate.size());
    // The slate id and sender key go into the sealing and are passed again on opening, so code
    // that rewrites either column must reseal the slate.
    auto sealed = seal_pending_invoice(tx.key(), tx.random(), r.slate_id, r.sender_key, plain);
    if (!sealed) return std::unexpected(sealed.error());
    auto at = time_to_nanos(r.received_at);
    if (!at) return std::unexpected(at.error());
    auto st = tx.connection().prepare(
        "INSERT INTO pending_invoices (slate_id, sender_key, sender_address, received_at, status, codec, sealed) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(r.slate_id)); !b) return b;
    if (auto b = st->bind_text(2, r.sender_key); !b) return b;
    if (auto b = st->bind_text(3, r.sender_address); !b) return b;
    if (auto b = st->bind_i64(4, *at); !b) return b;
    if (auto b = st->bind_text(5, to_text(PendingInvoiceStatus::Parked)); !b) return b;
    if (auto b = st->bind_text(6, record.codec); !b) return b;
    if (auto b = st->bind_blob(7, crypto::ByteView(sealed->data(), sealed->size())); !b) return b;
    return st->run();
}

// Returns an empty optional only when there is no row; a slate that cannot be opened is an error.
// The sender key used for opening comes from the row, so the caller needs the slate id alone.
StoreResult<std::optional<PendingInvoiceRecord>> get_pending_invoice(StoreTx& tx, const SlateId& slate_id) {
    auto st = tx.connection().prepare(
        "SELECT slate_id, sender_key, sender_address, received_at, status, codec, sealed FROM pending_invoices "
        "WHERE slate_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(slate_id)); !b) return std::unexpected(b.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<PendingInvoiceRecord>{};
    PendingInvoiceRecord out;
    out.row.slate_id = slate_id;
    out.row.sender_key = st->text(1);
    out.row.sender_address = st->text(2);
    out.row.received_at = time_from_nanos(st->i64(3));
    auto status = from_text<PendingInvoiceStatus>(st->text(4), RecordKind::PendingInvoice, "status");
    if (!status) return std::unexpected(status.error());
    out.row.status = *status;
    out.codec = st->text(5);
    if (st->type(6) != SQLITE_BLOB)
        return std::unexpected(StoreError::corrupt(RecordKind::PendingInvoice, "sealed bytes"));
    auto opened = open_pending_invoice(tx.key(), slate_id, out.row.sender_key, st->blob(6));
    if (!opened) return std::unexpected(opened.error());
    // Assigned with an explicit length, so zero bytes inside the slate do not cut it short.
    out.slate.assign(reinterpret_cast<const char*>(opened->data()), opened->size());
    return std::optional<PendingInvoiceRecord>{std::move(out)};
}

// Removes the row whatever its status. False means there was none, which is not treated as an
// error.
StoreResult<bool> delete_pending_invoice(StoreTx& tx, const SlateId& slate_id) {
    auto st = tx.connection().prepare("DELETE FROM pending_invoices WHERE slate_id = ?1");
    if (!st) return std::unexpected(st.error());
    if (auto b = st->bind_blob(1, view(slate_id)); !b) return std::unexpected(b.error());
    if (auto r = st->run(); !r) return std::unexpected(r.error());
    return st->changes() > 0;
}

}  // namespace korvo::store::extra
