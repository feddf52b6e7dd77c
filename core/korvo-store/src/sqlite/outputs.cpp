// The outputs table.
#include "korvo/store/wallet_store.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store {

using namespace detail;

namespace {

// Columns are read by position, so each SELECT that feeds this must list commitment, features,
// key_id, account, amount, status, height, lock_height, mmr_index and tx_id in that order. The
// first value that fails its check ends the decode with an error, and no half-filled record gets
// out.
R<WalletOutputRecord> read_output(const Stmt& st) {
    constexpr auto rk = RecordKind::Output;
    WalletOutputRecord o;
    auto c = col_fixed<33>(st, 0, rk, "commitment");
    if (!c) return std::unexpected(c.error());
    o.commitment = *c;
    // The type is tested first because SQLite converts text or NULL to an integer on request. The
    // range test keeps the cast below from wrapping: a stored 256 would otherwise come back as 0.
    if (st.type(1) != SQLITE_INTEGER || st.i64(1) < 0 || st.i64(1) > 255) {
        return std::unexpected(StoreError::corrupt(rk, "features"));
    }
    o.features = static_cast<std::uint8_t>(st.i64(1));
    auto k = col_fixed<17>(st, 2, rk, "key id");
    if (!k) return std::unexpected(k.error());
    // Seventeen bytes of the right length can still be refused as an identifier, so this second
    // failure is reported under its own field name.
    auto id = keychain::identifier::from_bytes(*k);
    if (!id) return std::unexpected(StoreError::corrupt(rk, "identifier"));
    o.key_id = *id;
    auto account = col_u32(st, 3, rk, "account");
    if (!account) return std::unexpected(account.error());
    o.account = *account;
    o.amount = col_u64(st, 4);
    auto status = col_enum<OutputStatus>(st, 5, rk, "status");
    if (!status) return std::unexpected(status.error());
    o.status = *status;
    o.height = col_u64(st, 6);
    o.lock_height = col_u64(st, 7);
    o.mmr_index = col_opt_u64(st, 8);
    auto tx = col_opt_u32(st, 9, rk, "transaction");
    if (!tx) return std::unexpected(tx.error());
    o.tx_id = *tx;
    return o;
}

// Expects a statement with its parameters already bound and keeps the order the query gives. One
// unreadable row fails the whole list, so a caller gets every matching record or an error; no
// match gives an empty vector.
R<std::vector<WalletOutputRecord>> all_outputs(Stmt& st) {
    std::vector<WalletOutputRecord> out;
    for (;;) {
        auto row = st.step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto o = read_output(st);
        if (!o) return std::unexpected(o.error());
        out.push_back(std::move(*o));
    }
}

}  // namespace

namespace detail {

// Fills ten consecutive parameters in the column order of the INSERT in save_output. With `first`
// = 1, b is 0 and ?1 to ?10 are bound; with `first` = 11 they would be ?11 to ?20.
R<void> bind_output_row(Stmt& st, int first, const WalletOutputRecord& o) {
    const int b = first - 1;
    return Binder(st)
        .blob(b + 1, o.commitment)
        .i64(b + 2, o.features)
        .blob(b + 3, o.key_id.bytes())
        .i64(b + 4, o.account)
        .u64(b + 5, o.amount)
        .text(b + 6, to_text(o.status))
        .u64(b + 7, o.height)
        .u64(b + 8, o.lock_height)
        .opt_i64(b + 9, o.mmr_index)
        .opt_i64(b + 10, o.tx_id)
        .done();
}

}  // namespace detail

// Inserts the output or replaces the one with the same commitment. The account and transaction are
// looked up first, so a dangling reference comes back as an error naming the missing id and
// nothing is written.
StoreResult<void> StoreTx::save_output(const WalletOutputRecord& o) {
    auto& conn = connection();
    auto acc = account_exists(conn, o.account);
    if (!acc) return std::unexpected(acc.error());
    if (!*acc) return std::unexpected(StoreError::account_missing(o.account));
    // An output need not belong to a transaction; the lookup runs only when an id is set.
    if (o.tx_id) {
        auto tx = transaction_exists(conn, *o.tx_id);
        if (!tx) return std::unexpected(tx.error());
        if (!*tx) return std::unexpected(StoreError::transaction_missing(*o.tx_id));
    }
    // On a conflict each column except the commitment takes the new row's value. Nothing is merged
    // with the stored row, so `o` must be complete.
    auto st = conn.prepare(
        "INSERT INTO outputs (commitment, features, key_id, account, amount, status, height, "
        "lock_height, mmr_index, tx_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT "
        "(commitment) DO UPDATE SET features = excluded.features, key_id = excluded.key_id, account "
        "= excluded.account, amount = excluded.amount, status = excluded.status, height = "
        "excluded.height, lock_height = excluded.lock_height, mmr_index = excluded.mmr_index, tx_id "
        "= excluded.tx_id");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(bind_output_row(*st, 1, o));
    return st->run();
}

// The lookup has to come before the save, because save_output would silently overwrite an existing
// row. It decodes that row in full, so a corrupt one is reported as corrupt and not as a
// duplicate.
StoreResult<void> StoreTx::insert_output(const WalletOutputRecord& o) {
    auto existing = get_output(o.commitment);
    if (!existing) return std::unexpected(existing.error());
    if (*existing) return std::unexpected(StoreError::duplicate(RecordKind::Output));
    return save_output(o);
}

// An unknown commitment is an empty optional, not an error. One step is enough: the upsert in
// save_output relies on commitments being unique.
StoreResult<std::optional<WalletOutputRecord>> StoreTx::get_output(const CommitmentBytes& commitment) {
    auto st = connection().prepare(
        "SELECT commitment, features, key_id, account, amount, status, height, lock_height, "
        "mmr_index, tx_id FROM outputs WHERE commitment = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, commitment));
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<WalletOutputRecord>{};
    auto o = read_output(*st);
    if (!o) return std::unexpected(o.error());
    return std::optional<WalletOutputRecord>{std::move(*o)};
}

// With no status given, ?2 is NULL and the first half of the OR is true for each row of the
// account, so one statement serves both the filtered and the unfiltered list.
StoreResult<std::vector<WalletOutputRecord>> StoreTx::list_outputs(std::uint32_t account,
                                                                   std::optional<OutputStatus> status) {
    auto st = connection().prepare(
        "SELECT commitment, features, key_id, account, amount, status, height, lock_height, "
        "mmr_index, tx_id FROM outputs WHERE account = ?1 AND (?2 IS NULL OR status = ?2) ORDER BY "
        "commitment");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, account));
    KORVO_TRY(status ? st->bind_text(2, to_text(*status)) : st->bind_null(2));
    return all_outputs(*st);
}

// Outputs whose tx_id is NULL never match the equality. An id without outputs gives an empty list,
// with no check that the transaction exists.
StoreResult<std::vector<WalletOutputRecord>> StoreTx::list_transaction_outputs(std::uint32_t tx_id) {
    auto st = connection().prepare(
        "SELECT commitment, features, key_id, account, amount, status, height, lock_height, "
        "mmr_index, tx_id FROM outputs WHERE tx_id = ?1 ORDER BY commitment");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, tx_id));
    return all_outputs(*st);
}

// The status literals must stay spelled as to_text writes them in bind_output_row; a renamed
// status would drop out of this list without an error.
StoreResult<std::vector<WalletOutputRecord>> StoreTx::list_live_outputs(std::uint32_t account) {
    // The status terms name the index on (account, status): the spent rows
    // are never visited.
    auto st = connection().prepare(
        "SELECT commitment, features, key_id, account, amount, status, height, lock_height, "
        "mmr_index, tx_id FROM outputs WHERE account = ?1 AND status IN ('unconfirmed', 'unspent', 'locked') "
        "ORDER BY commitment");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_i64(1, account));
    return all_outputs(*st);
}

// Deleting a commitment that is not stored also succeeds, since the number of changed rows is not
// looked at.
StoreResult<void> StoreTx::delete_output(const CommitmentBytes& commitment) {
    auto st = connection().prepare("DELETE FROM outputs WHERE commitment = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_blob(1, commitment));
    return st->run();
}

}  // namespace korvo::store
