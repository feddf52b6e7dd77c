// The transactions table.
#include <charconv>
#include <limits>

#include "korvo/crypto/text.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/store/wallet_store.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store {

using namespace detail;

namespace {

// Setting that holds the last id handed out, so that deleting the newest transaction does not free
// its number for reuse.
constexpr std::string_view kLastIdKey = settings_keys::kLastTransactionId;

// Every select passed to one_tx or all_tx must list these eleven columns in this order. The
// counterparty and confirmed_height columns are not read here; they have their own getters and
// setters below.
R<TxRecord> read_tx(const Stmt& st) {
    constexpr auto rk = RecordKind::Transaction;
    TxRecord t;
    auto id = col_u32(st, 0, rk, "id");
    if (!id) return std::unexpected(id.error());
    t.id = *id;
    auto account = col_u32(st, 1, rk, "account");
    if (!account) return std::unexpected(account.error());
    t.account = *account;
    auto dir = col_enum<TxDirection>(st, 2, rk, "direction");
    if (!dir) return std::unexpected(dir.error());
    t.direction = *dir;
    auto state = col_enum<TxStatus>(st, 3, rk, "state");
    if (!state) return std::unexpected(state.error());
    t.state = *state;
    auto slate = col_opt_fixed<16>(st, 4, rk, "slate id");
    if (!slate) return std::unexpected(slate.error());
    t.slate_id = *slate;
    t.transport = col_opt_text(st, 5);
    t.amount_credited = col_u64(st, 6);
    t.amount_debited = col_u64(st, 7);
    t.fee = col_opt_u64(st, 8);
    t.created_at = col_time(st, 9);
    t.updated_at = col_time(st, 10);
    return t;
}

// Steps once, so only the first matching row is read. No row gives an empty optional.
R<std::optional<TxRecord>> one_tx(Stmt& st) {
    auto row = st.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<TxRecord>{};
    auto t = read_tx(st);
    if (!t) return std::unexpected(t.error());
    return std::optional<TxRecord>{std::move(*t)};
}

// One row that does not decode fails the whole list; no partial result is returned.
R<std::vector<TxRecord>> all_tx(Stmt& st) {
    std::vector<TxRecord> out;
    for (;;) {
        auto row = st.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto t = read_tx(st);
        if (!t) return std::unexpected(t.error());
        out.push_back(std::move(*t));
    }
}

// Checks shared by create and update: the account must exist, and a slate id may be used once per
// direction. The same slate can therefore have one outgoing and one incoming row. `own_id` is the
// row being updated, or empty for a new one.
R<void> check_transaction_row(Connection& conn, const TxRecord& r, std::optional<std::uint32_t> own_id) {
    auto acc = account_exists(conn, r.account);
    if (!acc) return std::unexpected(acc.error());
    if (!*acc) return std::unexpected(StoreError::account_missing(r.account));
    if (!r.slate_id) return {};
    auto st = conn.prepare(
        "SELECT EXISTS (SELECT 1 FROM transactions WHERE slate_id = ?1 AND direction = ?2 AND id IS "
        "NOT ?3)");
    if (!st) return std::unexpected(st.error());
    // An empty `own_id` binds NULL, and "id IS NOT NULL" holds for any row with an id, so every
    // match counts as a duplicate. With 7 bound, row 7 is skipped and does not clash with itself.
    // A plain "<>" against NULL would match nothing and let duplicates through.
    KORVO_TRY(Binder(*st).blob(1, *r.slate_id).text(2, to_text(r.direction)).opt_i64(3, own_id).done());
    auto dup = exists_row(*st);
    if (!dup) return std::unexpected(dup.error());
    if (*dup) return std::unexpected(StoreError::duplicate(RecordKind::Transaction));
    return {};
}

}  // namespace

namespace detail {

// Binds eleven parameters in a row starting at number `first`. The id comes from the argument and
// r.id is ignored. Times are converted first, so one that cannot be stored fails before anything
// is bound.
R<void> bind_transaction_row(Stmt& st, int first, std::uint32_t id, const TxRecord& r) {
    auto created = time_to_nanos(r.created_at);
    if (!created) return std::unexpected(created.error());
    auto updated = time_to_nanos(r.updated_at);
    if (!updated) return std::unexpected(updated.error());
    // Offset that lets the calls below count from 1: with `first` at 1 the id goes to ?1 and
    // updated_at to ?11; with `first` at 12 they go to ?12 and ?22.
    const int b = first - 1;
    return Binder(st)
        .i64(b + 1, id)
        .i64(b + 2, r.account)
        .text(b + 3, to_text(r.direction))
        .text(b + 4, to_text(r.state))
        .opt_blob(b + 5, r.slate_id)
        .opt_text(b + 6, r.transport)
        .u64(b + 7, r.amount_credited)
        .u64(b + 8, r.amount_debited)
        .opt_i64(b + 9, r.fee)
        .i64(b + 10, *created)
        .i64(b + 11, *updated)
        .done();
}

}  // namespace detail

namespace {

// Digits with one optional leading "+", fitting an unsigned 32-bit number.
std::optional<std::uint32_t> parse_last_id(std::string_view s) {
    auto v = crypto::parse_plus_digits(s);
    // The range test makes the cast exact: "4294967295" is accepted, while "4294967296" gives no
    // value and does not wrap to 0.
    if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

}  // namespace

namespace detail {

// Returns the larger of the highest stored id and the remembered setting, or 0 when there is
// neither. With rows up to 7 and a setting of 9 the result is 9, so create_transaction hands out
// 10 and the deleted 8 and 9 stay unused.
R<std::uint32_t> last_transaction_id(StoreTx& tx) {
    std::optional<std::int64_t> max_id;
    {
        auto st = tx.connection().prepare("SELECT MAX(id) FROM transactions");
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        // MAX over an empty table still yields one row, holding NULL, so the null test is what
        // detects that there are no transactions.
        if (*row && !st->is_null(0)) max_id = st->i64(0);
    }
    if (max_id && *max_id > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
        return std::unexpected(StoreError::out_of_range("transaction id"));
    }
    auto setting = tx.get_setting(kLastIdKey);
    if (!setting) return std::unexpected(setting.error());
    std::optional<std::uint32_t> last;
    // A missing setting is normal and leaves the table's maximum to decide. One that is present
    // but unreadable is an error, since ignoring it could hand out an id that was used before.
    if (*setting) {
        last = parse_last_id(**setting);
        if (!last) return std::unexpected(StoreError::corrupt(RecordKind::Setting, "last transaction id"));
    }
    std::optional<std::int64_t> base;
    if (max_id) base = *max_id;
    if (last && (!base || *last > *base)) base = *last;
    // A negative MAX(id) (a foreign row) still yields a positive id.
    if (!base || *base < 0) return 0u;
    return static_cast<std::uint32_t>(*base);
}

R<void> check_new_transaction(Connection& conn, const TxRecord& record) {
    return check_transaction_row(conn, record, std::nullopt);
}

}  // namespace detail

// Gives the record a fresh id and returns it; the id inside `record` is ignored. The account and
// slate checks run before the first write, so a refused record changes nothing.
StoreResult<std::uint32_t> StoreTx::create_transaction(const TxRecord& record) {
    auto& conn = connection();
    KORVO_TRY(check_transaction_row(conn, record, std::nullopt));
    auto base = last_transaction_id(*this);
    if (!base) return std::unexpected(base.error());
    // Adding 1 to the largest 32-bit id would wrap to 0, so creation stops with an error here.
    if (*base == std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(StoreError::out_of_range("transaction id"));
    }
    const std::uint32_t new_id = *base + 1;
    // The counter moves with every new id. It covers the case that MAX(id) cannot, where the
    // newest rows have since been deleted.
    KORVO_TRY(set_setting(kLastIdKey, std::to_string(new_id)));
    auto st = conn.prepare(
        "INSERT INTO transactions (id, account, direction, state, slate_id, transport, "
        "amount_credited, amount_debited, fee, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6, ?7, ?8, ?9, ?10, ?11)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(bind_transaction_row(*st, 1, new_id, record));
    KORVO_TRY(st->run());
    return new_id;
}

// Overwrites all the columns of TxRecord in the row named by `id`, so callers should start from a
// record they have read. The counterparty and confirmed height are not in the statement and keep
// their values.
StoreResult<void> StoreTx::update_transaction(std::uint32_t id, const TxRecord& record) {
    auto& conn = connection();
    auto exists = transaction_exists(conn, id);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return std::unexpected(StoreError::missing(RecordKind::Transaction));
    // Passing the row's own id lets a transaction keep its slate id without being reported as its
    // own duplicate.
    KORVO_TRY(check_transaction_row(conn, record, id));
    auto st = conn.prepare(
        "UPDATE transactions SET account = ?2, direction = ?3, state = ?4, slate_id = ?5, transport "
        "= ?6, amount_credited = ?7, amount_debited = ?8, fee = ?9, created_at = ?10, updated_at = "
        "?11 WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    // The UPDATE numbers its parameters like the INSERT, with ?1 as the id in the WHERE clause, so
    // one binding function serves both.
    KORVO_TRY(bind_transaction_row(*st, 1, id, record));
    return st->run();
}

StoreResult<std::optional<TxRecord>> StoreTx::get_transaction(std::uint32_t id) {
    auto st = connection().prepare(
        "SELECT id, account, direction, state, slate_id, transport, amount_credited, amount_debited, "
        "fee, created_at, updated_at FROM transactions WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, id));
    return one_tx(*st);
}

// Refuses while any output still refers to the transaction. Otherwise it removes the imported rows
// for the id first and the transaction itself last.
StoreResult<void> StoreTx::delete_transaction(std::uint32_t id) {
    auto& conn = connection();
    {
        auto st = conn.prepare("SELECT EXISTS (SELECT 1 FROM outputs WHERE tx_id = ?1)");
        if (!st) return std::unexpected(st.error());
        KORVO_TRY(st->bind_i64(1, id));
        auto used = exists_row(*st);
        if (!used) return std::unexpected(used.error());
        if (*used) return std::unexpected(StoreError::in_use(RecordKind::Transaction));
    }
    for (const char* sql :
         {"DELETE FROM imported_messages WHERE tx_id = ?1", "DELETE FROM imported_transactions WHERE tx_id = ?1",
          "DELETE FROM imported_outputs WHERE tx_id = ?1"}) {
        auto st = conn.prepare(sql);
        if (!st) return std::unexpected(st.error());
        KORVO_TRY(st->bind_i64(1, id));
        KORVO_TRY(st->run());
    }
    auto st = conn.prepare("DELETE FROM transactions WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, id));
    KORVO_TRY(st->run());
    // The change count belongs to the last DELETE, so it tells whether the transaction itself
    // existed, whatever the imported tables held.
    if (st->changes() == 0) return std::unexpected(StoreError::transaction_missing(id));
    return {};
}

// Reading one row is enough, because check_transaction_row refuses a second transaction with the
// same slate and direction.
StoreResult<std::optional<TxRecord>> StoreTx::find_transaction_by_slate(const SlateId& slate_id,
                                                                        TxDirection direction) {
    auto st = connection().prepare(
        "SELECT id, account, direction, state, slate_id, transport, amount_credited, amount_debited, "
        "fee, created_at, updated_at FROM transactions WHERE slate_id = ?1 AND direction = ?2");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).blob(1, slate_id).text(2, to_text(direction)).done());
    return one_tx(*st);
}

StoreResult<std::vector<TxRecord>> StoreTx::list_transactions(std::uint32_t account) {
    auto st = connection().prepare(
        "SELECT id, account, direction, state, slate_id, transport, amount_credited, amount_debited, "
        "fee, created_at, updated_at FROM transactions WHERE account = ?1 ORDER BY id");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, account));
    return all_tx(*st);
}

// Covers all accounts. The four states are spelled out in the SQL, so they must match the names
// to_text gives for TxStatus, and a new open state has to be added both here and in the index.
StoreResult<std::vector<TxRecord>> StoreTx::list_open_transactions() {
    // The WHERE term is the one of the partial index transactions_open,
    // which holds only these rows.
    auto st = connection().prepare(
        "SELECT id, account, direction, state, slate_id, transport, amount_credited, amount_debited, "
        "fee, created_at, updated_at FROM transactions WHERE (state = 'sent' OR state = 'received' OR state = "
        "'finalized' OR state = 'posted') ORDER BY account, id");
    if (!st) return std::unexpected(st.error());
    return all_tx(*st);
}

StoreResult<std::vector<TxRecord>> StoreTx::list_ended_sends(std::uint32_t account, std::int64_t since_secs) {
    // Stored times are nanoseconds; a second too early to store takes every
    // row, one too late none.
    constexpr std::int64_t kNanosPerSec = 1'000'000'000;
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    // The largest second that fits is 9223372036. From 9223372037 on the product overflows and the
    // list is empty, while -9223372037 overflows the other way and means no lower bound.
    if (__builtin_mul_overflow(since_secs, kNanosPerSec, &from)) {
        if (since_secs > 0) return std::vector<TxRecord>{};
        // On overflow the builtin leaves the wrapped product in `from`, so the minimum has to be
        // set again.
        from = std::numeric_limits<std::int64_t>::min();
    }
    // The terms of the partial index transactions_ended_sends.
    auto st = connection().prepare(
        "SELECT id, account, direction, state, slate_id, transport, amount_credited, amount_debited, "
        "fee, created_at, updated_at FROM transactions WHERE direction = 'outgoing' AND (state = 'cancelled' OR "
        "state = 'expired') AND account = ?1 AND updated_at >= ?2 ORDER BY id");
    if (!st) return std::unexpected(st.error());
    // The bound is inclusive: a send updated exactly at `since_secs` is returned.
    KORVO_TRY(Binder(*st).i64(1, account).i64(2, from).done());
    return all_tx(*st);
}

StoreResult<void> StoreTx::set_confirmed_height(std::uint32_t id, std::uint64_t height) {
    auto st = connection().prepare("UPDATE transactions SET confirmed_height = ?2 WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).i64(1, id).u64(2, height).done());
    KORVO_TRY(st->run());
    // SQLite counts a matched row as changed even when the new value equals the old one, so 0
    // means that no such transaction exists.
    if (st->changes() == 0) return std::unexpected(StoreError::transaction_missing(id));
    return {};
}

// An unknown transaction and one without a confirmed height both come back as an empty optional;
// call get_transaction to tell them apart.
StoreResult<std::optional<std::uint64_t>> StoreTx::confirmed_height(std::uint32_t id) {
    auto st = connection().prepare("SELECT confirmed_height FROM transactions WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, id));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::uint64_t>{};
    return col_opt_u64(*st, 0);
}

StoreResult<void> StoreTx::set_counterparty(std::uint32_t id, std::string_view text) {
    auto st = connection().prepare("UPDATE transactions SET counterparty = ?2 WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).i64(1, id).text(2, text).done());
    KORVO_TRY(st->run());
    if (st->changes() == 0) return std::unexpected(StoreError::transaction_missing(id));
    return {};
}

// As with confirmed_height, an empty result can mean either an unknown id or no stored
// counterparty.
StoreResult<std::optional<std::string>> StoreTx::transaction_counterparty(std::uint32_t id) {
    auto st = connection().prepare("SELECT counterparty FROM transactions WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, id));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::string>{};
    return col_opt_text(*st, 0);
}

// Finds received incoming transactions on one transport that have an S2 slate stored. A
// transaction without a slate id cannot match, because comparing NULL with "=" is not true in SQL.
StoreResult<std::vector<AwaitingStage>> StoreTx::transactions_awaiting_stage(std::string_view transport) {
    auto st = connection().prepare(
        "SELECT t.id, t.counterparty FROM transactions t WHERE t.direction = ?1 AND t.state = ?2 AND "
        "t.transport = ?3 AND EXISTS (SELECT 1 FROM slates s WHERE s.slate_id = t.slate_id AND "
        "s.stage = ?4) ORDER BY t.id");
    if (!st) return std::unexpected(st.error());
    // Binding through to_text uses the same spellings that bind_transaction_row and put_slate
    // write, so the names are not repeated in this SQL.
    KORVO_TRY(Binder(*st)
                  .text(1, to_text(TxDirection::Incoming))
                  .text(2, to_text(TxStatus::Received))
                  .text(3, transport)
                  .text(4, to_text(SlateStage::S2))
                  .done());
    std::vector<AwaitingStage> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto id = col_u32(*st, 0, RecordKind::Transaction, "id");
        if (!id) return std::unexpected(id.error());
        out.push_back(AwaitingStage{*id, col_opt_text(*st, 1)});
    }
}

}  // namespace korvo::store
