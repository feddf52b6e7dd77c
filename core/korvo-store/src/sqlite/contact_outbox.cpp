/*
 * Keeps the queue of slate messages to contacts in the contact_outbox table. Writers check an
 * entry's times and that its contact exists before they bind it, and readers decode each row back
 * with checks on its columns. All of them run in the caller's transaction on its connection. One
 * shared column list fixes the order that decoding relies on. Most readers give up at a row that
 * does not decode, while one listing reports such a row as damaged and goes on.
 */
#include "korvo/store/contact_outbox.hpp"

#include <algorithm>
#include <limits>

#include "korvo/store/codec.hpp"
#include "sqlite/connection.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store::contacts {
namespace {

using detail::Stmt;

constexpr std::int64_t kMaxId = std::numeric_limits<std::int64_t>::max();

StoreError corrupt(std::string_view field) { return StoreError::corrupt(RecordKind::ContactOutbox, field); }

StoreResult<void> check_id(std::uint64_t id) {
    // SQLite integers are signed 64-bit, so a larger id would turn negative in the cast made when
    // it is bound.
    if (id > static_cast<std::uint64_t>(kMaxId)) return std::unexpected(StoreError::out_of_range("outbox id"));
    return {};
}

/// A blob column of exactly N bytes.
template <std::size_t N>
StoreResult<std::array<std::uint8_t, N>> fixed_blob(const Stmt& st, int col, std::string_view field) {
    return detail::col_fixed<N>(st, col, RecordKind::ContactOutbox, field);
}

// Reads columns by position, so the numbers here must change together with KORVO_OUTBOX_COLUMNS.
StoreResult<ContactOutboxEntry> decode(const Stmt& st) {
    ContactOutboxEntry e;
    // The type is checked because SQLite would read a text or NULL in this place as some number, 0
    // for NULL, without an error.
    if (st.type(0) != SQLITE_INTEGER || st.i64(0) < 0) return std::unexpected(corrupt("id"));
    e.id = static_cast<std::uint64_t>(st.i64(0));
    auto contact = fixed_blob<16>(st, 1, "contact id");
    if (!contact) return std::unexpected(contact.error());
    e.contact_id = *contact;
    auto slate = fixed_blob<16>(st, 2, "slate id");
    if (!slate) return std::unexpected(slate.error());
    e.slate_id = *slate;
    auto stage = from_text<SlateStage>(st.text(3), RecordKind::ContactOutbox, "stage");
    if (!stage) return std::unexpected(stage.error());
    e.stage = *stage;
    e.payload = st.text(4);
    e.destination = st.text(5);
    // The range is that of the 32-bit field: without the check a stored -1 would come out as
    // 4,294,967,295.
    if (st.type(6) != SQLITE_INTEGER || st.i64(6) < 0 || st.i64(6) > 0xFFFFFFFFll)
        return std::unexpected(corrupt("attempts"));
    e.attempts = static_cast<std::uint32_t>(st.i64(6));
    e.next_try_at = time_from_nanos(st.i64(7));
    auto state = from_text<ContactOutboxState>(st.text(8), RecordKind::ContactOutbox, "state");
    if (!state) return std::unexpected(state.error());
    e.state = *state;
    e.created_at = time_from_nanos(st.i64(9));
    // NULL means not delivered yet and leaves the field empty.
    if (!st.is_null(10)) e.delivered_at = time_from_nanos(st.i64(10));
    return e;
}

// A macro and not a constant, so that it joins the neighbouring string literals into a single SQL
// text at compile time.
#define KORVO_OUTBOX_COLUMNS \
    "id, contact_id, slate_id, stage, payload, destination, attempts, next_try_at, state, created_at, delivered_at"

/// Every row the statement gives; one that does not decode ends the call.
StoreResult<std::vector<ContactOutboxEntry>> rows(Stmt& st) {
    std::vector<ContactOutboxEntry> out;
    for (;;) {
        auto row = st.step();
        if (!row) return std::unexpected(row.error());
        // No rows at all gives an empty list, not an error.
        if (!*row) return out;
        auto e = decode(st);
        if (!e) return std::unexpected(e.error());
        out.push_back(std::move(*e));
    }
}

/// Binds the entry's fields from `first` on, in column order without the id.
StoreResult<void> bind_entry(Stmt& st, int first, const ContactOutboxEntry& e) {
    KORVO_TRY(st.bind_blob(first, e.contact_id));
    KORVO_TRY(st.bind_blob(first + 1, e.slate_id));
    KORVO_TRY(st.bind_text(first + 2, to_text(e.stage)));
    KORVO_TRY(st.bind_text(first + 3, e.payload));
    KORVO_TRY(st.bind_text(first + 4, e.destination));
    KORVO_TRY(st.bind_i64(first + 5, e.attempts));
    // The times are taken out without a look at the result, so the caller must have passed all
    // three through check_times first; with one that does not fit, this would be undefined
    // behaviour.
    KORVO_TRY(st.bind_i64(first + 6, *time_to_nanos(e.next_try_at)));
    KORVO_TRY(st.bind_text(first + 7, to_text(e.state)));
    KORVO_TRY(st.bind_i64(first + 8, *time_to_nanos(e.created_at)));
    KORVO_TRY(st.bind_opt_i64(first + 9, *time_to_nanos(e.delivered_at)));
    return {};
}

}  // namespace

StoreResult<void> require_contact(StoreTx& tx, const ContactId& id) {
    auto st = tx.connection().prepare("SELECT EXISTS (SELECT 1 FROM contacts WHERE contact_id = ?1)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, id));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    // EXISTS yields one row holding 0 or 1, so it is the value that decides.
    if (!*row || st->i64(0) == 0) return std::unexpected(StoreError::missing(RecordKind::Contact));
    return {};
}

StoreResult<std::uint64_t> insert_contact_outbox(StoreTx& tx, const ContactOutboxEntry& e) {
    // Has to come before bind_entry, which relies on times that fit.
    KORVO_TRY(check_times({e.next_try_at, e.created_at, e.delivered_at}));
    KORVO_TRY(require_contact(tx, e.contact_id));
    auto st = tx.connection().prepare(
        "INSERT INTO contact_outbox (contact_id, slate_id, stage, payload, destination, attempts, next_try_at, "
        "state, created_at, delivered_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(bind_entry(*st, 1, e));
    KORVO_TRY(st->run());
    // Read right after the insert, since another insert on this connection would replace the
    // value. The id field of the entry passed in plays no part.
    return static_cast<std::uint64_t>(sqlite3_last_insert_rowid(tx.connection().raw()));
}

// Overwrites every column but the id. The row is chosen by the id argument, not by the one inside
// the entry.
StoreResult<void> update_contact_outbox(StoreTx& tx, std::uint64_t id, const ContactOutboxEntry& e) {
    KORVO_TRY(check_times({e.next_try_at, e.created_at, e.delivered_at}));
    KORVO_TRY(require_contact(tx, e.contact_id));
    KORVO_TRY(check_id(id));
    auto st = tx.connection().prepare(
        "UPDATE contact_outbox SET contact_id = ?2, slate_id = ?3, stage = ?4, payload = ?5, destination = ?6, "
        "attempts = ?7, next_try_at = ?8, state = ?9, created_at = ?10, delivered_at = ?11 WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, static_cast<std::int64_t>(id)));
    // ?1 is the id, so the ten fields of the entry land on ?2 to ?11.
    KORVO_TRY(bind_entry(*st, 2, e));
    KORVO_TRY(st->run());
    // SQLite counts a matched row even when its values stay the same, so 0 means that no row has
    // this id.
    if (st->changes() == 0) return std::unexpected(StoreError::missing(RecordKind::ContactOutbox));
    return {};
}

StoreResult<std::optional<ContactOutboxEntry>> get_contact_outbox(StoreTx& tx, std::uint64_t id) {
    KORVO_TRY(check_id(id));
    auto st = tx.connection().prepare("SELECT " KORVO_OUTBOX_COLUMNS " FROM contact_outbox WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, static_cast<std::int64_t>(id)));
    auto found = rows(*st);
    if (!found) return std::unexpected(found.error());
    // An unknown id is a success without a value here, whereas update_contact_outbox reports it as
    // missing.
    if (found->empty()) return std::optional<ContactOutboxEntry>{};
    return std::optional<ContactOutboxEntry>(std::move(found->front()));
}

StoreResult<std::vector<ContactOutboxEntry>> list_contact_outbox(StoreTx& tx, const ContactId& contact) {
    auto st = tx.connection().prepare("SELECT " KORVO_OUTBOX_COLUMNS
                                      " FROM contact_outbox WHERE contact_id = ?1 ORDER BY id");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, contact));
    return rows(*st);
}

StoreResult<std::vector<OutboxListEntry>> list_contact_outbox_entries(StoreTx& tx, const ContactId& contact) {
    auto st = tx.connection().prepare("SELECT " KORVO_OUTBOX_COLUMNS
                                      " FROM contact_outbox WHERE contact_id = ?1 ORDER BY id");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, contact));
    std::vector<OutboxListEntry> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto e = decode(*st);
        // One damaged row does not hide the others: it takes its place in the list with its error.
        // A failing step still ends the call, as there is no row to go on from.
        if (e) {
            out.emplace_back(std::move(*e));
        } else {
            std::optional<std::uint64_t> id;
            // The id is read again by itself, so that a row damaged elsewhere can still be named,
            // for example to delete it; it stays empty if the id is what was bad.
            if (st->type(0) == SQLITE_INTEGER && st->i64(0) >= 0) id = static_cast<std::uint64_t>(st->i64(0));
            out.emplace_back(DamagedOutboxEntry{id, e.error()});
        }
    }
}

// An entry due exactly at `now` is included. The longest overdue comes first, and the id settles
// equal times.
StoreResult<std::vector<ContactOutboxEntry>> due_contact_outbox(StoreTx& tx, Timestamp now) {
    auto nanos = time_to_nanos(now);
    if (!nanos) return std::unexpected(nanos.error());
    auto st = tx.connection().prepare("SELECT " KORVO_OUTBOX_COLUMNS
                                      " FROM contact_outbox WHERE state = 'queued' AND next_try_at <= ?1"
                                      " ORDER BY next_try_at, id");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, *nanos));
    return rows(*st);
}

StoreResult<std::uint64_t> redirect_contact_outbox(StoreTx& tx, const ContactId& contact,
                                                   std::string_view destination) {
    // Covers queued and stuck entries alike. Rows that already have this destination are left out,
    // so the count returned is of entries really changed: with three undelivered, one of them
    // already there, it is 2.
    auto st = tx.connection().prepare(
        "UPDATE contact_outbox SET destination = ?2 WHERE contact_id = ?1 AND state != 'delivered' "
        "AND destination != ?2");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, contact));
    KORVO_TRY(st->bind_text(2, destination));
    KORVO_TRY(st->run());
    return static_cast<std::uint64_t>(st->changes());
}

StoreResult<void> delete_contact_outbox(StoreTx& tx, std::uint64_t id) {
    KORVO_TRY(check_id(id));
    auto st = tx.connection().prepare("DELETE FROM contact_outbox WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, static_cast<std::int64_t>(id)));
    // Deleting an id that is not there succeeds too, as the number of changed rows is not looked
    // at.
    return st->run();
}

}  // namespace korvo::store::contacts
