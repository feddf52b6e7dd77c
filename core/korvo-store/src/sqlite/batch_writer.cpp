// Many new rows written several to a statement.
#include "korvo/store/batch_writer.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string>

#include "korvo/store/settings_keys.hpp"
#include "sqlite/rows.hpp"

namespace korvo::store {

using namespace detail;

namespace {

/// Rows per statement, largest first: a held list is written in as few
/// statements as these sizes allow, and the connection keeps one prepared
/// statement per table and size.
constexpr std::array<std::size_t, 3> kChunks = {32, 8, 1};

/// "head VALUES (?1, ..., ?c), (?c+1, ...), ... tail" for `rows` rows of
/// `cols` columns.
std::string values_sql(std::string_view head, std::size_t rows, std::size_t cols, std::string_view tail) {
    std::string sql(head);
    sql += " VALUES ";
    // The counter runs on from row to row, since the numbers are places in the whole statement:
    // two rows of three columns give (?1, ?2, ?3), (?4, ?5, ?6).
    std::size_t n = 1;
    for (std::size_t r = 0; r < rows; ++r) {
        sql += r == 0 ? "(" : ", (";
        for (std::size_t c = 0; c < cols; ++c, ++n) {
            if (c > 0) sql += ", ";
            sql += '?';
            sql += std::to_string(n);
        }
        sql += ')';
    }
    sql += tail;
    return sql;
}

/// The statement texts of one table, one per chunk size.
struct ChunkSql {
    // Held in the order of kChunks, so one index picks both the size and its text.
    std::array<std::string, kChunks.size()> text;
    ChunkSql(std::string_view head, std::size_t cols, std::string_view tail) {
        for (std::size_t i = 0; i < kChunks.size(); ++i) text[i] = values_sql(head, kChunks[i], cols, tail);
    }
};

/// Writes `rows` with `bind(stmt, first_parameter, row)`, as few statements
/// as the chunk sizes allow.
template <typename Row, typename Bind>
R<void> insert_all(Connection& conn, const ChunkSql& sql, std::size_t cols, std::span<const Row> rows, Bind bind) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < kChunks.size(); ++i) {
        const std::size_t size = kChunks[i];
        // `at` grows only by sizes that still fitted, so the subtraction cannot wrap. The last
        // size of 1 leaves no remainder: 45 rows go out as one statement of 32, one of 8 and five
        // of 1.
        while (rows.size() - at >= size) {
            // Borrowed afresh on each turn: the Stmt of the turn before has gone out of scope by
            // then, which reset the cached statement and cleared its bindings.
            auto st = conn.prepare(sql.text[i]);
            if (!st) return std::unexpected(st.error());
            for (std::size_t r = 0; r < size; ++r) {
                // Parameters count from 1, so with 12 columns the third row of a statement (r = 2)
                // starts at ?25.
                KORVO_TRY(bind(*st, static_cast<int>(r * cols + 1), rows[at + r]));
            }
            // On a failure the call ends here, and rows of statements already run stay written in
            // the transaction.
            KORVO_TRY(st->run());
            at += size;
        }
    }
    return {};
}

// Each count must equal the number of columns named in the table's SQL and the number of
// parameters its bind function sets, because both the placeholders and the start of each row are
// worked out from it.
constexpr std::size_t kTxCols = 12;
constexpr std::size_t kFoundCols = 4;
constexpr std::size_t kOutputCols = 10;

const ChunkSql& tx_sql() {
    // Built on the first call and kept for the life of the process, so the texts are not put
    // together again on each flush.
    static const ChunkSql sql(
        "INSERT INTO transactions (id, account, direction, state, slate_id, transport, amount_credited, "
        "amount_debited, fee, created_at, updated_at, confirmed_height)",
        kTxCols, "");
    return sql;
}

const ChunkSql& found_sql() {
    static const ChunkSql sql("INSERT OR REPLACE INTO scan_found (tx_id, output, during, dated_by_block)", kFoundCols,
                              "");
    return sql;
}

const ChunkSql& output_sql() {
    // A commitment that is already stored has its other columns overwritten by the new row instead
    // of failing the statement.
    static const ChunkSql sql(
        "INSERT INTO outputs (commitment, features, key_id, account, amount, status, height, lock_height, mmr_index, "
        "tx_id)",
        kOutputCols,
        " ON CONFLICT (commitment) DO UPDATE SET features = excluded.features, key_id = excluded.key_id, account = "
        "excluded.account, amount = excluded.amount, status = excluded.status, height = excluded.height, "
        "lock_height = excluded.lock_height, mmr_index = excluded.mmr_index, tx_id = excluded.tx_id");
    return sql;
}

}  // namespace

// Gives the transaction its id at once, though the row is written only by flush, so that finds and
// spends can refer to it beforehand.
StoreResult<std::uint32_t> BatchWriter::add_transaction(const TxRecord& record, std::uint64_t confirmed_height) {
    if (record.slate_id) KORVO_TRY(check_new_transaction(tx_.connection(), record));
    // Only the first call after construction or a flush asks the store; later calls count on from
    // the id held here.
    if (!last_id_) {
        auto last = last_transaction_id(tx_);
        if (!last) return std::unexpected(last.error());
        last_id_ = *last;
    }
    // Checked before adding, as the next id would otherwise wrap round to 0.
    if (*last_id_ == std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(StoreError::out_of_range("transaction id"));
    }
    const std::uint32_t id = *last_id_ + 1;
    last_id_ = id;
    txs_.push_back(HeldTx{id, record, confirmed_height});
    return id;
}

void BatchWriter::add_scan_found(std::uint32_t tx_id, const ScanFindRecord& found) {
    found_.emplace_back(tx_id, found);
}

void BatchWriter::add_other_wallet_spend(std::uint32_t tx_id, const OtherWalletSpend& spend) {
    spends_.emplace_back(tx_id, spend);
}

void BatchWriter::add_output(const WalletOutputRecord& output) {
    held_outputs_.insert(output.commitment);
    outputs_.push_back(output);
}

// Writes transactions first, then the finds and spends that carry their ids, then the outputs and
// last the highest id. The lists are cleared only once everything has succeeded; an error returns
// with them still held.
StoreResult<void> BatchWriter::flush() {
    auto& conn = tx_.connection();
    KORVO_TRY(insert_all<HeldTx>(conn, tx_sql(), kTxCols, txs_, [](Stmt& st, int first, const HeldTx& t) -> R<void> {
        KORVO_TRY(bind_transaction_row(st, first, t.id, t.record));
        // confirmed_height is the twelfth column, hence offset 11; the eleven before it are left
        // to bind_transaction_row.
        return st.bind_u64(first + 11, t.confirmed_height);
    }));
    using Found = std::pair<std::uint32_t, ScanFindRecord>;
    KORVO_TRY(insert_all<Found>(conn, found_sql(), kFoundCols, found_, [](Stmt& st, int first, const Found& f) {
        std::optional<std::string> during;
        if (f.second.during) during = std::string(to_text(*f.second.during));
        return Binder(st)
            .i64(first, f.first)
            .opt_blob(first + 1, f.second.output)
            .opt_text(first + 2, during)
            .i64(first + 3, f.second.dated_by_block ? 1 : 0)
            .done();
    }));
    for (const auto& [id, spend] : spends_) KORVO_TRY(tx_.put_other_wallet_spend(id, spend));
    // In key order: each page of the commitment index is then visited once.
    std::ranges::sort(outputs_, {}, &WalletOutputRecord::commitment);
    KORVO_TRY(insert_all<WalletOutputRecord>(
        conn, output_sql(), kOutputCols, outputs_,
        [](Stmt& st, int first, const WalletOutputRecord& o) { return bind_output_row(st, first, o); }));
    // Stored once for the whole batch, and not at all when no transaction was added.
    if (last_id_) KORVO_TRY(tx_.set_setting(settings_keys::kLastTransactionId, std::to_string(*last_id_)));
    txs_.clear();
    found_.clear();
    spends_.clear();
    outputs_.clear();
    held_outputs_.clear();
    // Makes the next add_transaction ask the store again rather than count on from a number that
    // may be out of date.
    last_id_.reset();
    return {};
}

}  // namespace korvo::store
