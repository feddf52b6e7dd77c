// Transaction tracking: marks, watches, other-wallet spends and scan finds.
#include <algorithm>
#include <limits>

#include "korvo/store/extra_lookups.hpp"
#include "korvo/store/wallet_store.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store {

using namespace detail;

namespace {

// The record kind passed to the column readers in this file, so a value that does not decode is
// reported as a transaction record.
constexpr auto kRk = RecordKind::TransactionRecord;

/// Runs one "DELETE FROM <table> WHERE tx_id = ?1" statement.
R<void> delete_of_tx(Connection& conn, const char* sql, std::uint32_t tx_id) {
    auto st = conn.prepare(sql);
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, tx_id));
    // Success does not mean a row was there: the change count is not read, so deleting for an id
    // without rows also returns normally.
    return st->run();
}

/// Steps through the rows of a statement, handing each to `take`.
template <class Take>
R<void> each_row(Stmt& st, Take take) {
    // Ends at the first error, whether from the step or from `take`, and returns normally once the
    // rows run out. `take` must copy what it wants to keep, because the next step replaces the
    // current row.
    for (;;) {
        auto row = st.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
        KORVO_TRY(take(st));
    }
}

// Builds a watch from two tables. The caller's statement is already on a tx_watch row, whose
// column 0 the caller has read as the id; the outputs come from a second statement run while the
// first stays on its row. Ordering by position gives back the vector order that put_tx_watch
// stored.
R<TxWatch> read_watch_row(Connection& conn, const Stmt& st, std::int64_t tx_id) {
    TxWatch w;
    auto phase = col_enum<WatchPhase>(st, 1, kRk, "watch phase");
    if (!phase) return std::unexpected(phase.error());
    w.phase = *phase;
    auto excess = col_fixed<33>(st, 2, kRk, "watch excess");
    if (!excess) return std::unexpected(excess.error());
    w.excess = *excess;
    w.min_height = col_u64(st, 3);
    w.ended_at = col_u64(st, 4);
    auto out =
        conn.prepare("SELECT commitment, key_id, amount FROM tx_watch_outputs WHERE tx_id = ?1 ORDER BY position");
    if (!out) return std::unexpected(out.error());
    KORVO_TRY(out->bind_i64(1, tx_id));
    KORVO_TRY(each_row(*out, [&](const Stmt& r) -> R<void> {
        auto c = col_fixed<33>(r, 0, kRk, "watched output");
        if (!c) return std::unexpected(c.error());
        auto k = col_fixed<17>(r, 1, kRk, "watched output key id");
        if (!k) return std::unexpected(k.error());
        w.outputs.push_back(WatchedOutput{*c, *k, col_u64(r, 2)});
        return {};
    }));
    return w;
}

// Works like read_watch_row, but fills two lists from one table: other_wallet_outputs holds both,
// told apart by the role text.
R<OtherWalletSpend> read_spend_row(Connection& conn, const Stmt& st, std::int64_t tx_id) {
    OtherWalletSpend s;
    s.after_height = col_u64(st, 1);
    s.to_height = col_u64(st, 2);
    auto open = col_flag(st, 3, kRk, "other wallet spend open");
    if (!open) return std::unexpected(open.error());
    s.open = *open;
    // Role 0 is "spent" and role 1 is "change". put_other_wallet_spend uses the same mapping, so
    // the two loops must change together.
    for (int role = 0; role < 2; ++role) {
        auto out = conn.prepare(
            "SELECT commitment FROM other_wallet_outputs WHERE tx_id = ?1 AND role = ?2 ORDER BY "
            "position");
        if (!out) return std::unexpected(out.error());
        KORVO_TRY(Binder(*out).i64(1, tx_id).text(2, role == 0 ? "spent" : "change").done());
        auto& list = role == 0 ? s.spent : s.change;
        KORVO_TRY(each_row(*out, [&](const Stmt& r) -> R<void> {
            auto c = col_fixed<33>(r, 0, kRk, "other wallet output");
            if (!c) return std::unexpected(c.error());
            list.push_back(*c);
            return {};
        }));
    }
    return s;
}

/// The rows of a table keyed by transaction id: the row of `one`, or every
/// row in id order. `select` names the id column first and the table last;
/// `read` reads the rest of a row (and any list rows beside it).
template <class T, class Read>
R<std::vector<std::pair<std::uint32_t, T>>> rows_by_tx(Connection& conn, std::string_view select,
                                                       std::optional<std::uint32_t> one, Read read) {
    // The clause is appended as plain text, so `select` must not bring a WHERE or ORDER BY of its
    // own. With `one` set to 7, kSelectWatch ends in "FROM tx_watch WHERE tx_id = ?1" and 7 is
    // bound below. Without it the text ends in "ORDER BY tx_id" and has no parameter, which is why
    // the bind is skipped.
    const std::string sql = std::string(select) + (one ? " WHERE tx_id = ?1" : " ORDER BY tx_id");
    auto st = conn.prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (one) KORVO_TRY(st->bind_i64(1, *one));
    std::vector<std::pair<std::uint32_t, T>> out;
    KORVO_TRY(each_row(*st, [&](const Stmt& row) -> R<void> {
        auto id = col_u32(row, 0, kRk, "transaction id");
        if (!id) return std::unexpected(id.error());
        // The id is handed on so that the reader can query the list rows belonging to this
        // transaction.
        auto r = read(conn, row, *id);
        if (!r) return std::unexpected(r.error());
        out.emplace_back(*id, std::move(*r));
        return {};
    }));
    return out;
}

// read_watch_row picks these columns by number, phase at 1 through ended_at at 4. tx_watches_after
// repeats the same list in its own SQL, so a change here has to be made in all three places.
constexpr std::string_view kSelectWatch = "SELECT tx_id, phase, excess, min_height, ended_at FROM tx_watch";
// read_spend_row relies on this order: after_height at 1, to_height at 2, open at 3.
constexpr std::string_view kSelectSpend = "SELECT tx_id, after_height, to_height, open FROM other_wallet_spends";

/// The row of one transaction, or none.
template <class T>
StoreResult<std::optional<T>> row_of_tx(R<std::vector<std::pair<std::uint32_t, T>>> rows) {
    // A failed read is passed on as an error, while an empty list becomes an empty optional.
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<T>{};
    return std::optional<T>{std::move(rows->front().second)};
}

/// A tx_marks row selected with its tx_id first.
R<TxMarks> read_marks_row(const Stmt& st) {
    // The columns follow the order of the selects in get_tx_marks and list_account_tx_marks, where
    // times and flags alternate near the end: 7 and 9 are times, 8 and 10 are flags. Moving a
    // column in one select means changing the other and these numbers too.
    TxMarks m;
    m.local_cutoff = col_opt_i64(st, 1);
    m.finalized_at = col_opt_i64(st, 2);
    m.kernel_absent_at = col_opt_i64(st, 3);
    m.receive_seen_at = col_opt_i64(st, 4);
    auto f1 = col_flag(st, 5, kRk, "receive inputs unspent");
    if (!f1) return std::unexpected(f1.error());
    auto f2 = col_flag(st, 6, kRk, "inputs spent elsewhere");
    if (!f2) return std::unexpected(f2.error());
    auto f3 = col_flag(st, 8, kRk, "withdrawn answered");
    if (!f3) return std::unexpected(f3.error());
    auto f4 = col_flag(st, 10, kRk, "cancelled answered");
    if (!f4) return std::unexpected(f4.error());
    m.receive_inputs_unspent = *f1;
    m.inputs_spent_elsewhere = *f2;
    m.withdrawn_answered = *f3;
    m.cancelled_answered = *f4;
    m.sender_posted_at = col_opt_time(st, 7);
    m.sender_cancelled_at = col_opt_time(st, 9);
    return m;
}

/// A scan_found row selected with its tx_id first.
R<ScanFindRecord> read_scan_found_row(const Stmt& st) {
    ScanFindRecord f;
    auto out = col_opt_fixed<33>(st, 1, kRk, "scan found output");
    if (!out) return std::unexpected(out.error());
    f.output = *out;
    // NULL is tested first so that an unset `during` stays empty and is not decoded as an enum
    // name.
    if (!st.is_null(2)) {
        auto d = col_enum<ScanDuring>(st, 2, kRk, "scan found during");
        if (!d) return std::unexpected(d.error());
        f.during = *d;
    }
    auto dated = col_flag(st, 3, kRk, "scan found dated by block");
    if (!dated) return std::unexpected(dated.error());
    f.dated_by_block = *dated;
    return f;
}

/// The rows of one account's transactions in a tx_id-first select, by tx_id.
template <class T, class Read>
R<std::vector<std::pair<std::uint32_t, T>>> rows_of_account(Connection& conn, std::string_view sql,
                                                            std::uint32_t account, Read read) {
    auto st = conn.prepare(sql);
    if (!st) return std::unexpected(st.error());
    // The SQL passed in must take the account as ?1 and select the transaction id as column 0.
    // Unlike rows_by_tx, the reader gets only the row, so this suits records that live in a single
    // table row.
    KORVO_TRY(st->bind_i64(1, account));
    std::vector<std::pair<std::uint32_t, T>> out;
    KORVO_TRY(each_row(*st, [&](const Stmt& row) -> R<void> {
        auto id = col_u32(row, 0, kRk, "transaction id");
        if (!id) return std::unexpected(id.error());
        auto r = read(row);
        if (!r) return std::unexpected(r.error());
        out.emplace_back(*id, std::move(*r));
        return {};
    }));
    return out;
}

}  // namespace

// A transaction without a row reads as default marks, not as an error or an empty optional. This
// pairs with put_tx_marks, which stores empty marks by deleting the row.
StoreResult<TxMarks> StoreTx::get_tx_marks(std::uint32_t tx_id) {
    auto st = connection().prepare(
        "SELECT tx_id, local_cutoff, finalized_at, kernel_absent_at, receive_seen_at, "
        "receive_inputs_unspent, inputs_spent_elsewhere, sender_posted_at, withdrawn_answered, "
        "sender_cancelled_at, cancelled_answered FROM tx_marks WHERE tx_id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, tx_id));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return TxMarks{};
    return read_marks_row(*st);
}

StoreResult<void> StoreTx::put_tx_marks(std::uint32_t tx_id, const TxMarks& m) {
    auto& conn = connection();
    // Checked before both branches, so even clearing the marks goes through this test first.
    KORVO_TRY(require_transaction(conn, tx_id));
    // Empty marks are kept as the absence of a row, which get_tx_marks turns back into a default
    // TxMarks.
    if (m.empty()) {
        return delete_of_tx(conn, "DELETE FROM tx_marks WHERE tx_id = ?1", tx_id);
    }
    // Both times are converted before the statement is prepared, so a time that cannot be stored
    // fails the call with the old row untouched. An unset time stays unset and is bound as an
    // optional.
    auto posted = time_to_nanos(m.sender_posted_at);
    if (!posted) return std::unexpected(posted.error());
    auto cancelled = time_to_nanos(m.sender_cancelled_at);
    if (!cancelled) return std::unexpected(cancelled.error());
    // The whole row is replaced, including marks the caller left unset. To change one mark, read
    // the current set, alter it and put it all back.
    auto st = conn.prepare(
        "INSERT OR REPLACE INTO tx_marks (tx_id, local_cutoff, finalized_at, kernel_absent_at, "
        "receive_seen_at, receive_inputs_unspent, inputs_spent_elsewhere, sender_posted_at, "
        "withdrawn_answered, sender_cancelled_at, cancelled_answered) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6, ?7, ?8, ?9, ?10, ?11)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st)
                  .i64(1, tx_id)
                  .opt_i64(2, m.local_cutoff)
                  .opt_i64(3, m.finalized_at)
                  .opt_i64(4, m.kernel_absent_at)
                  .opt_i64(5, m.receive_seen_at)
                  .i64(6, m.receive_inputs_unspent ? 1 : 0)
                  .i64(7, m.inputs_spent_elsewhere ? 1 : 0)
                  .opt_i64(8, *posted)
                  .i64(9, m.withdrawn_answered ? 1 : 0)
                  .opt_i64(10, *cancelled)
                  .i64(11, m.cancelled_answered ? 1 : 0)
                  .done());
    return st->run();
}

StoreResult<std::optional<TxWatch>> StoreTx::get_tx_watch(std::uint32_t tx_id) {
    return row_of_tx(rows_by_tx<TxWatch>(connection(), kSelectWatch, tx_id, read_watch_row));
}

StoreResult<std::vector<std::pair<std::uint32_t, TxWatch>>> StoreTx::list_tx_watches() {
    return rows_by_tx<TxWatch>(connection(), kSelectWatch, std::nullopt, read_watch_row);
}

namespace extra {

// Pages through the watches by id instead of by offset: pass the last id of one page as `after` to
// get the next. With ids 3, 5 and 9 and a limit of 2, the first call without `after` returns 3 and
// 5, and a call with 5 returns 9. A limit of 0 returns an empty list.
StoreResult<std::vector<std::pair<std::uint32_t, TxWatch>>> tx_watches_after(StoreTx& tx,
                                                                             std::optional<std::uint32_t> after,
                                                                             std::size_t limit) {
    auto& conn = tx.connection();
    auto st = conn.prepare(
        "SELECT tx_id, phase, excess, min_height, ended_at FROM tx_watch WHERE tx_id > ?1 ORDER BY tx_id LIMIT ?2");
    if (!st) return std::unexpected(st.error());
    // SQLite takes a negative LIMIT as no limit at all. Capping at the largest signed 64-bit value
    // keeps a huge size_t from turning negative in the cast.
    const auto most = static_cast<std::int64_t>(
        std::min<std::size_t>(limit, static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())));
    // Without `after` the bound is -1, below every unsigned id, so a transaction with id 0 is
    // included too.
    KORVO_TRY(Binder(*st).i64(1, after ? static_cast<std::int64_t>(*after) : -1).i64(2, most).done());
    std::vector<std::pair<std::uint32_t, TxWatch>> out;
    KORVO_TRY(each_row(*st, [&](const Stmt& row) -> R<void> {
        auto id = col_u32(row, 0, kRk, "transaction id");
        if (!id) return std::unexpected(id.error());
        auto r = read_watch_row(conn, row, *id);
        if (!r) return std::unexpected(r.error());
        out.emplace_back(*id, std::move(*r));
        return {};
    }));
    return out;
}

}  // namespace extra

// Replaces the stored watch as a whole: the old tx_watch row is deleted, then the new row and its
// outputs are inserted. An error partway returns at once, and this function does not undo the
// steps already run.
StoreResult<void> StoreTx::put_tx_watch(std::uint32_t tx_id, const TxWatch& w) {
    auto& conn = connection();
    KORVO_TRY(require_transaction(conn, tx_id));
    KORVO_TRY(delete_of_tx(conn, "DELETE FROM tx_watch WHERE tx_id = ?1", tx_id));
    {
        auto st = conn.prepare(
            "INSERT INTO tx_watch (tx_id, phase, excess, min_height, ended_at) VALUES (?1, ?2, ?3, "
            "?4, ?5)");
        if (!st) return std::unexpected(st.error());
        KORVO_TRY(Binder(*st)
                      .i64(1, tx_id)
                      .text(2, to_text(w.phase))
                      .blob(3, w.excess)
                      .u64(4, w.min_height)
                      .u64(5, w.ended_at)
                      .done());
        KORVO_TRY(st->run());
    }
    // The vector index is stored as the position, so two outputs get 0 and 1 and read_watch_row
    // returns them in the same order.
    for (std::size_t pos = 0; pos < w.outputs.size(); ++pos) {
        auto st = conn.prepare(
            "INSERT INTO tx_watch_outputs (tx_id, position, commitment, key_id, amount) VALUES (?1, "
            "?2, ?3, ?4, ?5)");
        if (!st) return std::unexpected(st.error());
        const auto& o = w.outputs[pos];
        KORVO_TRY(Binder(*st)
                      .i64(1, tx_id)
                      .i64(2, static_cast<std::int64_t>(pos))
                      .blob(3, o.commitment)
                      .blob(4, o.key_id)
                      .u64(5, o.amount)
                      .done());
        KORVO_TRY(st->run());
    }
    return {};
}

// Also succeeds when the transaction has no watch.
StoreResult<void> StoreTx::delete_tx_watch(std::uint32_t tx_id) {
    return delete_of_tx(connection(), "DELETE FROM tx_watch WHERE tx_id = ?1", tx_id);
}

StoreResult<std::optional<OtherWalletSpend>> StoreTx::get_other_wallet_spend(std::uint32_t tx_id) {
    return row_of_tx(rows_by_tx<OtherWalletSpend>(connection(), kSelectSpend, tx_id, read_spend_row));
}

StoreResult<std::vector<std::pair<std::uint32_t, OtherWalletSpend>>> StoreTx::list_other_wallet_spends() {
    return rows_by_tx<OtherWalletSpend>(connection(), kSelectSpend, std::nullopt, read_spend_row);
}

// Follows the same pattern as put_tx_watch: delete the main row, insert the new one, then write
// the list entries one by one.
StoreResult<void> StoreTx::put_other_wallet_spend(std::uint32_t tx_id, const OtherWalletSpend& s) {
    auto& conn = connection();
    KORVO_TRY(require_transaction(conn, tx_id));
    KORVO_TRY(delete_of_tx(conn, "DELETE FROM other_wallet_spends WHERE tx_id = ?1", tx_id));
    {
        auto st = conn.prepare(
            "INSERT INTO other_wallet_spends (tx_id, after_height, to_height, open) VALUES (?1, ?2, "
            "?3, ?4)");
        if (!st) return std::unexpected(st.error());
        KORVO_TRY(Binder(*st).i64(1, tx_id).u64(2, s.after_height).u64(3, s.to_height).i64(4, s.open ? 1 : 0).done());
        KORVO_TRY(st->run());
    }
    // Positions start again from 0 for each role, so a spent output and a change output can share
    // a position. The role column keeps them apart.
    for (int role = 0; role < 2; ++role) {
        const auto& list = role == 0 ? s.spent : s.change;
        for (std::size_t pos = 0; pos < list.size(); ++pos) {
            // Tested before the cast below, so a position too large for a signed 64-bit column
            // gives an error and not a negative number.
            if (pos > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::unexpected(StoreError::out_of_range("list position"));
            }
            auto st = conn.prepare(
                "INSERT INTO other_wallet_outputs (tx_id, role, position, commitment) VALUES (?1, "
                "?2, ?3, ?4)");
            if (!st) return std::unexpected(st.error());
            KORVO_TRY(Binder(*st)
                          .i64(1, tx_id)
                          .text(2, role == 0 ? "spent" : "change")
                          .i64(3, static_cast<std::int64_t>(pos))
                          .blob(4, list[pos])
                          .done());
            KORVO_TRY(st->run());
        }
    }
    return {};
}

// Here a missing row gives an empty optional, unlike get_tx_marks, so callers can tell "no find
// recorded" from a find whose fields are unset.
StoreResult<std::optional<ScanFindRecord>> StoreTx::get_scan_found(std::uint32_t tx_id) {
    auto st = connection().prepare("SELECT tx_id, output, during, dated_by_block FROM scan_found WHERE tx_id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, tx_id));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<ScanFindRecord>{};
    auto f = read_scan_found_row(*st);
    if (!f) return std::unexpected(f.error());
    return std::optional<ScanFindRecord>{*f};
}

// Overwrites the earlier find completely. A record with no output and no `during` is still written
// as a row, because the row's presence itself carries meaning for get_scan_found.
StoreResult<void> StoreTx::put_scan_found(std::uint32_t tx_id, const ScanFindRecord& f) {
    auto& conn = connection();
    KORVO_TRY(require_transaction(conn, tx_id));
    auto st = conn.prepare(
        "INSERT OR REPLACE INTO scan_found (tx_id, output, during, dated_by_block) VALUES (?1, ?2, "
        "?3, ?4)");
    if (!st) return std::unexpected(st.error());
    // `during` goes in under its text name, which read_scan_found_row decodes again; an unset
    // value is passed on as an empty optional.
    KORVO_TRY(Binder(*st)
                  .i64(1, tx_id)
                  .opt_blob(2, f.output)
                  .opt_text(3, f.during ? std::optional<std::string>(std::string(to_text(*f.during))) : std::nullopt)
                  .i64(4, f.dated_by_block ? 1 : 0)
                  .done());
    return st->run();
}

namespace extra {

// Only transactions with a tx_marks row are returned. One without marks is left out, whereas
// get_tx_marks would answer for it with defaults.
StoreResult<std::vector<std::pair<std::uint32_t, TxMarks>>> list_account_tx_marks(StoreTx& tx, std::uint32_t account) {
    return rows_of_account<TxMarks>(
        tx.connection(),
        "SELECT m.tx_id, m.local_cutoff, m.finalized_at, m.kernel_absent_at, m.receive_seen_at, "
        "m.receive_inputs_unspent, m.inputs_spent_elsewhere, m.sender_posted_at, m.withdrawn_answered, "
        "m.sender_cancelled_at, m.cancelled_answered FROM tx_marks m JOIN transactions t ON t.id = m.tx_id "
        "WHERE t.account = ?1 ORDER BY m.tx_id",
        account, read_marks_row);
}

// The account is known only to the transactions table, hence the join; a find whose transaction
// row is gone does not appear.
StoreResult<std::vector<std::pair<std::uint32_t, ScanFindRecord>>> list_account_scan_found(StoreTx& tx,
                                                                                           std::uint32_t account) {
    return rows_of_account<ScanFindRecord>(
        tx.connection(),
        "SELECT f.tx_id, f.output, f.during, f.dated_by_block FROM scan_found f JOIN transactions t ON t.id = "
        "f.tx_id WHERE t.account = ?1 ORDER BY f.tx_id",
        account, read_scan_found_row);
}

}  // namespace extra

}  // namespace korvo::store
