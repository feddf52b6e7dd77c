// Accounts and settings.
#include "korvo/store/wallet_store.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store {

using namespace detail;

namespace detail {

// SELECT EXISTS returns one row holding 0 or 1, so absence is a value here and not a missing row.
// The id is bound as 64 bits, which keeps values above 2147483647 positive.
R<bool> transaction_exists(Connection& conn, std::uint32_t id) {
    auto st = conn.prepare("SELECT EXISTS (SELECT 1 FROM transactions WHERE id = ?1)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, id));
    return exists_row(*st);
}

// For callers that need the transaction to be there: turns "no" into an error carrying the id, and
// passes a failed query on unchanged.
R<void> require_transaction(Connection& conn, std::uint32_t id) {
    auto e = transaction_exists(conn, id);
    if (!e) return std::unexpected(e.error());
    if (!*e) return std::unexpected(StoreError::transaction_missing(id));
    return {};
}

R<bool> account_exists(Connection& conn, std::uint32_t idx) {
    auto st = conn.prepare("SELECT EXISTS (SELECT 1 FROM accounts WHERE idx = ?1)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, idx));
    return exists_row(*st);
}

}  // namespace detail

namespace {
// Expects the columns idx, label, next_child in this order, so the three SELECTs below must keep
// it. The numbers go through col_u32, which is told the record kind and the column for its error.
R<AccountRecord> read_account(const Stmt& st) {
    auto idx = col_u32(st, 0, RecordKind::Account, "index");
    if (!idx) return std::unexpected(idx.error());
    auto next = col_u32(st, 2, RecordKind::Account, "next child");
    if (!next) return std::unexpected(next.error());
    return AccountRecord{*idx, st.text(1), *next};
}

// Tells three outcomes apart: a failed query is an error, no row is an empty optional, and a row
// that cannot be read is an error again. Rows after the first are not looked at.
R<std::optional<AccountRecord>> one_account(Stmt& st) {
    auto row = st.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<AccountRecord>{};
    auto a = read_account(st);
    if (!a) return std::unexpected(a.error());
    return std::optional<AccountRecord>{std::move(*a)};
}
}  // namespace

// Inserts the account or updates the one with the same index. The label is checked first, so a
// clash comes back as label_taken and not as a general SQLite error.
StoreResult<void> StoreTx::save_account(const AccountRecord& account) {
    auto& conn = connection();
    {
        // The account's own row is left out by idx <> ?2. Saving account 3 as "savings" again
        // passes; if account 5 holds that label, it is refused.
        auto st = conn.prepare("SELECT EXISTS (SELECT 1 FROM accounts WHERE label = ?1 AND idx <> ?2)");
        if (!st) return std::unexpected(st.error());
        KORVO_TRY(Binder(*st).text(1, account.label).i64(2, account.idx).done());
        auto taken = exists_row(*st);
        if (!taken) return std::unexpected(taken.error());
        if (*taken) return std::unexpected(StoreError::label_taken());
    }
    // The conflict clause needs idx to be unique in the table. An update replaces next_child with
    // the given value, so a caller who just renames an account must pass its current next_child
    // along.
    auto st = conn.prepare(
        "INSERT INTO accounts (idx, label, next_child) VALUES (?1, ?2, ?3) ON CONFLICT (idx) DO "
        "UPDATE SET label = excluded.label, next_child = excluded.next_child");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).i64(1, account.idx).text(2, account.label).i64(3, account.next_child).done());
    return st->run();
}

// An unknown index is an empty optional, not an error.
StoreResult<std::optional<AccountRecord>> StoreTx::get_account(std::uint32_t index) {
    auto st = connection().prepare("SELECT idx, label, next_child FROM accounts WHERE idx = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, index));
    return one_account(*st);
}

StoreResult<std::optional<AccountRecord>> StoreTx::find_account_by_label(std::string_view label) {
    auto st = connection().prepare("SELECT idx, label, next_child FROM accounts WHERE label = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_text(1, label));
    return one_account(*st);
}

// Gives the accounts by rising index, and an empty list if there are none. One row that cannot be
// read fails the whole call, so the caller does not get a partial list.
StoreResult<std::vector<AccountRecord>> StoreTx::list_accounts() {
    auto st = connection().prepare("SELECT idx, label, next_child FROM accounts ORDER BY idx");
    if (!st) return std::unexpected(st.error());
    std::vector<AccountRecord> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto a = read_account(*st);
        if (!a) return std::unexpected(a.error());
        out.push_back(std::move(*a));
    }
}

// Inserts the setting or replaces the value under an existing key, which requires key to be
// unique. Setting the same key twice leaves one row with the later value.
StoreResult<void> StoreTx::set_setting(std::string_view key, std::string_view value) {
    auto st = connection().prepare(
        "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT (key) DO UPDATE SET value = "
        "excluded.value");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).text(1, key).text(2, value).done());
    return st->run();
}

// Tells a missing setting from an empty one: no row gives an empty optional, a stored empty text
// gives an optional holding an empty string.
StoreResult<std::optional<std::string>> StoreTx::get_setting(std::string_view key) {
    auto st = connection().prepare("SELECT value FROM settings WHERE key = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_text(1, key));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::string>{};
    return std::optional<std::string>{st->text(0)};
}

// Deleting a key that is not there matches no row, which SQL does not treat as an error, so
// repeating the call does no harm.
StoreResult<void> StoreTx::delete_setting(std::string_view key) {
    auto st = connection().prepare("DELETE FROM settings WHERE key = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_text(1, key));
    return st->run();
}

}  // namespace korvo::store
