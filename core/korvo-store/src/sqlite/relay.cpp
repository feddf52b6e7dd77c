// The relay inbox and outbox.
#include "korvo/store/wallet_store.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store {

using namespace detail;

namespace {

// Column numbers follow the SELECT in get_inbox_message. The status is decoded first, so the
// record is built only once that text is known to be valid.
R<InboxRecord> read_inbox(const Stmt& st) {
    auto status = col_enum<InboxStatus>(st, 1, RecordKind::InboxMessage, "status");
    if (!status) return std::unexpected(status.error());
    return InboxRecord{st.text(0), *status, col_time(st, 2), col_time(st, 3)};
}

// Column numbers follow the SELECT in list_outbox, where the id comes first. A new column must be
// added at the same position in both places.
R<OutboxRecord> read_outbox(const Stmt& st) {
    constexpr auto rk = RecordKind::OutboxMessage;
    OutboxRecord o;
    // The type test keeps SQLite from converting another type to a number. Negative ids are
    // refused here as they are in the add, update and delete methods.
    if (st.type(0) != SQLITE_INTEGER || st.i64(0) < 0) return std::unexpected(StoreError::corrupt(rk, "id"));
    o.id = st.i64(0);
    o.transport = st.text(1);
    o.destination = st.text(2);
    auto slate = col_fixed<16>(st, 3, rk, "slate id");
    if (!slate) return std::unexpected(slate.error());
    o.slate_id = *slate;
    auto stage = col_enum<SlateStage>(st, 4, rk, "stage");
    if (!stage) return std::unexpected(stage.error());
    o.stage = *stage;
    auto status = col_enum<OutboxStatus>(st, 5, rk, "status");
    if (!status) return std::unexpected(status.error());
    o.status = *status;
    auto attempts = col_u32(st, 6, rk, "attempts");
    if (!attempts) return std::unexpected(attempts.error());
    o.attempts = *attempts;
    o.created_at = col_time(st, 7);
    o.updated_at = col_time(st, 8);
    return o;
}

}  // namespace

// Both times are converted before the statement is prepared, so a time out of range leaves the
// table untouched. Saving a known msg_id again also replaces received_at, which prune_inbox goes
// by: a message stored with time 100 and saved again with 300 survives a cutoff of 200.
StoreResult<void> StoreTx::put_inbox_message(const InboxRecord& r) {
    auto received = time_to_nanos(r.received_at);
    if (!received) return std::unexpected(received.error());
    auto updated = time_to_nanos(r.updated_at);
    if (!updated) return std::unexpected(updated.error());
    auto st = connection().prepare(
        "INSERT INTO relay_inbox (msg_id, status, received_at, updated_at) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (msg_id) DO UPDATE SET status = excluded.status, received_at = "
        "excluded.received_at, updated_at = excluded.updated_at");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).text(1, r.msg_id).text(2, to_text(r.status)).i64(3, *received).i64(4, *updated).done());
    return st->run();
}

// An empty optional means the id is not in the table, either because it was never saved or because
// prune_inbox has removed it.
StoreResult<std::optional<InboxRecord>> StoreTx::get_inbox_message(std::string_view msg_id) {
    auto st = connection().prepare("SELECT msg_id, status, received_at, updated_at FROM relay_inbox WHERE msg_id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_text(1, msg_id));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<InboxRecord>{};
    auto r = read_inbox(*st);
    if (!r) return std::unexpected(r.error());
    return std::optional<InboxRecord>{std::move(*r)};
}

// Goes by received_at alone, whatever the status or updated_at, and returns the number of rows
// removed. The comparison is strict, so a message received exactly at the cutoff stays.
StoreResult<std::uint64_t> StoreTx::prune_inbox(const Timestamp& cutoff) {
    auto c = time_to_nanos(cutoff);
    if (!c) return std::unexpected(c.error());
    auto st = connection().prepare("DELETE FROM relay_inbox WHERE received_at < ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, *c));
    KORVO_TRY(st->run());
    return static_cast<std::uint64_t>(st->changes());
}

// The id in `e` is ignored: SQLite assigns one, and the returned value is what update_outbox_entry
// and delete_outbox_entry need to find the row.
StoreResult<std::int64_t> StoreTx::add_outbox_entry(const OutboxRecord& e) {
    auto created = time_to_nanos(e.created_at);
    if (!created) return std::unexpected(created.error());
    auto updated = time_to_nanos(e.updated_at);
    if (!updated) return std::unexpected(updated.error());
    auto st = connection().prepare(
        "INSERT INTO relay_outbox (transport, destination, slate_id, stage, status, attempts, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st)
                  .text(1, e.transport)
                  .text(2, e.destination)
                  .blob(3, e.slate_id)
                  .text(4, to_text(e.stage))
                  .text(5, to_text(e.status))
                  .i64(6, e.attempts)
                  .i64(7, *created)
                  .i64(8, *updated)
                  .done());
    KORVO_TRY(st->run());
    // SQLite keeps this value per connection and the next insert overwrites it, so it must be read
    // straight after the INSERT and from the same connection.
    std::int64_t id = sqlite3_last_insert_rowid(connection().raw());
    if (id < 0) return std::unexpected(StoreError::corrupt(RecordKind::OutboxMessage, "id"));
    return id;
}

// The row is chosen by the `id` argument, and `e.id` is not consulted. The other columns are all
// overwritten, created_at included, so the caller should start from a full record, such as one
// from list_outbox, and change what it needs.
StoreResult<void> StoreTx::update_outbox_entry(std::int64_t id, const OutboxRecord& e) {
    if (id < 0) return std::unexpected(StoreError::out_of_range("outbox id"));
    auto created = time_to_nanos(e.created_at);
    if (!created) return std::unexpected(created.error());
    auto updated = time_to_nanos(e.updated_at);
    if (!updated) return std::unexpected(updated.error());
    auto st = connection().prepare(
        "UPDATE relay_outbox SET transport = ?2, destination = ?3, slate_id = ?4, stage = ?5, status "
        "= ?6, attempts = ?7, created_at = ?8, updated_at = ?9 WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    // The id takes ?1, so each value sits one place later than in add_outbox_entry: transport is
    // ?2 here and ?1 there.
    KORVO_TRY(Binder(*st)
                  .i64(1, id)
                  .text(2, e.transport)
                  .text(3, e.destination)
                  .blob(4, e.slate_id)
                  .text(5, to_text(e.stage))
                  .text(6, to_text(e.status))
                  .i64(7, e.attempts)
                  .i64(8, *created)
                  .i64(9, *updated)
                  .done());
    KORVO_TRY(st->run());
    // An UPDATE that matches nothing is no error to SQLite. It counts matched rows even when their
    // values stay the same, so zero here means that the id does not exist.
    if (st->changes() == 0) return std::unexpected(StoreError::missing(RecordKind::OutboxMessage));
    return {};
}

// The flag selects one of two statuses, so a caller wanting both delivered and pending entries
// must call twice. Entries come in ascending id order, and a row that cannot be decoded fails the
// whole list.
StoreResult<std::vector<OutboxRecord>> StoreTx::list_outbox(bool delivered) {
    auto st = connection().prepare(
        "SELECT id, transport, destination, slate_id, stage, status, attempts, created_at, "
        "updated_at FROM relay_outbox WHERE status = ?1 ORDER BY id");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_text(1, to_text(delivered ? OutboxStatus::Delivered : OutboxStatus::Pending)));
    std::vector<OutboxRecord> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto r = read_outbox(*st);
        if (!r) return std::unexpected(r.error());
        out.push_back(std::move(*r));
    }
}

// Unlike update_outbox_entry, this succeeds when no row has the id, so deleting an entry twice is
// harmless. Only a negative id is refused.
StoreResult<void> StoreTx::delete_outbox_entry(std::int64_t id) {
    if (id < 0) return std::unexpected(StoreError::out_of_range("outbox id"));
    auto st = connection().prepare("DELETE FROM relay_outbox WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, id));
    return st->run();
}

}  // namespace korvo::store
