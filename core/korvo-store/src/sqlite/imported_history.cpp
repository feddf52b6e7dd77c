/*
 * Keeps imported wallet history in SQLite: extra facts about a transaction, its messages and its
 * outputs, tied to a row that must already exist in the transactions table. The put functions
 * check sizes and ranges before they write, and the readers turn impossible values into
 * corrupt-record errors that end the whole read. Two queries list gaps still to be filled, kernels
 * without a confirmed height and heights without a time, and a row leaves its list once the gap is
 * closed. Nothing is shared between calls except the StoreTx passed in.
 */
#include "korvo/store/imported_history.hpp"

#include <limits>

#include "sqlite/rows.hpp"

namespace korvo::store::extra {

using namespace detail;

namespace {

constexpr std::size_t kMaxImportedMessages = 2;
constexpr std::size_t kMaxImportedMessageBytes = 1024;

// Reads the current result row by position, so the query must select commitment, tx_id, status,
// height and amount in that order. The caller has to have stepped onto a row first.
R<ImportedOutputRow> read_imported_output(const Stmt& st) {
    constexpr auto rk = RecordKind::ImportedOutput;
    ImportedOutputRow r;
    auto c = col_fixed<33>(st, 0, rk, "commitment");
    if (!c) return std::unexpected(c.error());
    r.commitment = *c;
    auto id = col_u32(st, 1, rk, "tx id");
    if (!id) return std::unexpected(id.error());
    r.tx_id = *id;
    auto status = col_enum<ImportedOutputStatus>(st, 2, rk, "status");
    if (!status) return std::unexpected(status.error());
    r.status = *status;
    // SQLite integers are signed 64-bit, so a negative height or amount is refused before the
    // unsigned read. Taken as unsigned, a stored -1 would become 18446744073709551615.
    if (st.i64(3) < 0) return std::unexpected(StoreError::corrupt(rk, "height"));
    if (st.i64(4) < 0) return std::unexpected(StoreError::corrupt(rk, "amount"));
    r.height = col_u64(st, 3);
    r.amount = col_u64(st, 4);
    return r;
}

}  // namespace

// Stores the import record and its messages as a full replacement. A displaced row is replaced
// whole, so a time or check written since by set_imported_confirmed_at or set_chain_check gives
// way to the values in the new row. The checks come first, so a refused row leaves the tables
// unchanged.
StoreResult<void> put_imported_transaction(StoreTx& tx, std::uint32_t tx_id, const ImportedTransactionRow& row) {
    auto& conn = tx.connection();
    KORVO_TRY(require_transaction(conn, tx_id));
    // At most a sender's and a receiver's message, each of a bounded length.
    if (row.messages.size() > kMaxImportedMessages)
        return std::unexpected(StoreError::out_of_range("imported message"));
    for (const auto& m : row.messages) {
        // The limit counts bytes, not characters: 1024 bytes pass and 1025 are refused, so a text
        // of two-byte UTF-8 characters holds at most 512 of them.
        if (m.text.size() > kMaxImportedMessageBytes)
            return std::unexpected(StoreError::out_of_range("imported message"));
    }
    auto confirmed = time_to_nanos(row.confirmed_at);
    if (!confirmed) return std::unexpected(confirmed.error());
    {
        auto st = conn.prepare(
            "INSERT OR REPLACE INTO imported_transactions (tx_id, source_id, kind, slate_id, confirmed_at, "
            "input_count, output_count, kernel_excess, kernel_lookup_min_height, ttl_cutoff_height, chain_check) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
        if (!st) return std::unexpected(st.error());
        Binder b(*st);
        b.i64(1, tx_id)
            .i64(2, row.source_id)
            .text(3, to_text(row.kind))
            .opt_blob(4, row.slate_id)
            .opt_i64(5, *confirmed)
            .i64(6, row.input_count)
            .i64(7, row.output_count);
        // A missing excess is stored as NULL, which keeps the row out of
        // imported_kernels_without_height.
        if (row.kernel_excess) {
            b.blob(8, *row.kernel_excess);
        } else {
            b.null(8);
        }
        b.opt_i64(9, row.kernel_lookup_min_height)
            .opt_i64(10, row.ttl_cutoff_height)
            .text(11, to_text(row.chain_check));
        KORVO_TRY(b.done());
        KORVO_TRY(st->run());
    }
    {
        // Old messages go before the new ones are written. Otherwise a second import with fewer
        // messages would leave rows of the first one behind.
        auto st = conn.prepare("DELETE FROM imported_messages WHERE tx_id = ?1");
        if (!st) return std::unexpected(st.error());
        KORVO_TRY(st->bind_i64(1, tx_id));
        KORVO_TRY(st->run());
    }
    for (std::size_t pos = 0; pos < row.messages.size(); ++pos) {
        auto st =
            conn.prepare("INSERT INTO imported_messages (tx_id, position, participant, text) VALUES (?1, ?2, ?3, ?4)");
        if (!st) return std::unexpected(st.error());
        const auto& m = row.messages[pos];
        KORVO_TRY(Binder(*st)
                      .i64(1, tx_id)
                      .i64(2, static_cast<std::int64_t>(pos))
                      .i64(3, m.participant)
                      .text(4, m.text)
                      .done());
        KORVO_TRY(st->run());
    }
    return {};
}

// SQLite counts a matched row as changed even when its value stays the same, so setting the same
// check twice succeeds and zero changes means that no row has this tx_id.
StoreResult<void> set_chain_check(StoreTx& tx, std::uint32_t tx_id, ChainCheck check) {
    auto st = tx.connection().prepare("UPDATE imported_transactions SET chain_check = ?2 WHERE tx_id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).i64(1, tx_id).text(2, to_text(check)).done());
    KORVO_TRY(st->run());
    // A transaction that was never imported is an error, not a silent no-op.
    if (st->changes() == 0) return std::unexpected(StoreError::missing(RecordKind::ImportedTransaction));
    return {};
}

// Lists imports that carry a kernel excess while their transaction has no confirmed height, lowest
// tx_id first. The inner join leaves out an import that has no transactions row.
StoreResult<std::vector<ImportedKernel>> imported_kernels_without_height(StoreTx& tx) {
    auto st = tx.connection().prepare(
        "SELECT i.tx_id, i.kernel_excess, i.kernel_lookup_min_height FROM imported_transactions AS i\n"
        "JOIN transactions AS t ON t.id = i.tx_id\n"
        "WHERE i.kernel_excess IS NOT NULL AND t.confirmed_height IS NULL ORDER BY i.tx_id");
    if (!st) return std::unexpected(st.error());
    constexpr auto rk = RecordKind::ImportedTransaction;
    std::vector<ImportedKernel> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto id = col_u32(*st, 0, rk, "tx id");
        if (!id) return std::unexpected(id.error());
        auto excess = col_fixed<33>(*st, 1, rk, "kernel excess");
        if (!excess) return std::unexpected(excess.error());
        // NULL means that no lower bound was stored and stays nullopt. A stored 0 is kept as a
        // bound of 0, distinct from none.
        auto min = col_opt_i64(*st, 2);
        if (min && *min < 0) return std::unexpected(StoreError::corrupt(rk, "kernel lookup minimum height"));
        out.push_back(
            {*id, *excess, min ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*min)) : std::nullopt});
    }
}

// The counterpart for times: the height is known but confirmed_at is NULL. Once
// set_imported_confirmed_at has stored a time, the row no longer matches.
StoreResult<std::vector<ImportedHeight>> imported_transactions_without_time(StoreTx& tx) {
    auto st = tx.connection().prepare(
        "SELECT i.tx_id, t.confirmed_height FROM imported_transactions AS i\n"
        "JOIN transactions AS t ON t.id = i.tx_id\n"
        "WHERE i.confirmed_at IS NULL AND t.confirmed_height IS NOT NULL ORDER BY i.tx_id");
    if (!st) return std::unexpected(st.error());
    std::vector<ImportedHeight> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto id = col_u32(*st, 0, RecordKind::ImportedTransaction, "tx id");
        if (!id) return std::unexpected(id.error());
        // The height comes from the transactions table, so the error names that record kind and
        // not the import.
        if (st->i64(1) < 0) return std::unexpected(StoreError::corrupt(RecordKind::Transaction, "confirmed height"));
        out.push_back({*id, col_u64(*st, 1)});
    }
}

StoreResult<void> set_imported_confirmed_at(StoreTx& tx, std::uint32_t tx_id, const Timestamp& at) {
    auto nanos = time_to_nanos(std::optional<Timestamp>(at));
    if (!nanos) return std::unexpected(nanos.error());
    auto st = tx.connection().prepare("UPDATE imported_transactions SET confirmed_at = ?2 WHERE tx_id = ?1");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st).i64(1, tx_id).opt_i64(2, *nanos).done());
    KORVO_TRY(st->run());
    if (st->changes() == 0) return std::unexpected(StoreError::missing(RecordKind::ImportedTransaction));
    return {};
}

StoreResult<void> put_imported_output(StoreTx& tx, const ImportedOutputRow& row) {
    auto& conn = tx.connection();
    KORVO_TRY(require_transaction(conn, row.tx_id));
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The fields are unsigned but the column type is signed 64-bit: 9223372036854775807 is the
    // largest value accepted, and one more is refused before the insert.
    if (row.height > kMax) return std::unexpected(StoreError::out_of_range("imported output height"));
    if (row.amount > kMax) return std::unexpected(StoreError::out_of_range("imported output amount"));
    auto st = conn.prepare(
        "INSERT OR REPLACE INTO imported_outputs (commitment, tx_id, status, height, amount) VALUES (?1, ?2, ?3, "
        "?4, ?5)");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(Binder(*st)
                  .blob(1, row.commitment)
                  .i64(2, row.tx_id)
                  .text(3, to_text(row.status))
                  .u64(4, row.height)
                  .u64(5, row.amount)
                  .done());
    return st->run();
}

// Matches the status by its to_text form, the same one put_imported_output writes. One unreadable
// row fails the whole call, and the rows gathered so far are dropped.
StoreResult<std::vector<ImportedOutputRow>> imported_outputs_with_status(StoreTx& tx, ImportedOutputStatus status) {
    auto st = tx.connection().prepare(
        "SELECT commitment, tx_id, status, height, amount FROM imported_outputs WHERE status = ?1 ORDER BY "
        "commitment");
    if (!st) return std::unexpected(st.error());
    KORVO_TRY(st->bind_text(1, to_text(status)));
    std::vector<ImportedOutputRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        auto r = read_imported_output(*st);
        if (!r) return std::unexpected(r.error());
        out.push_back(*r);
    }
}

}  // namespace korvo::store::extra
