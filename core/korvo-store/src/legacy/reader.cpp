// Reading the private copy of an older wallet's database: a defensive
// connection, a check of the one key-value table, and the four record kinds,
// each bounded by a row count and a size per row.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "korvo/store/legacy.hpp"
#include "korvo/store/log.hpp"
#include "sqlite/connection.hpp"

namespace korvo::store::legacy {

namespace {

namespace fs = std::filesystem;
using detail::Connection;
using detail::Stmt;

constexpr std::string_view kTarget = "korvo_store::legacy::reader";

// SQLite does not read the file while opening it, so this query is the first that needs the header
// and the schema. A file that is no database fails here, before its tables are looked at.
constexpr const char* kSchemaCheck = "SELECT count(*) FROM sqlite_schema";
// Gives one row per wanted column of a table called 'data', so the count is 3 when key, prefix and
// data are there. A table with just key and data gives 2, and a missing table or a view of that
// name gives 0.
constexpr const char* kTableCheck =
    "SELECT count(*) FROM sqlite_schema AS s, pragma_table_info(s.name) AS c\n"
    "         WHERE s.type = 'table' AND s.name = 'data' AND c.name IN ('key', 'prefix', 'data')";
constexpr const char* kCountRows = "SELECT count(*) FROM data WHERE prefix = ?1";
// The test that splits the rows of a prefix in two: the ones read and the ones counted as
// oversized. octet_length measures bytes, not characters. coalesce turns the length of a NULL into
// 0; without it the test would be NULL, and so would its NOT, and such a row would be neither read
// nor counted.
#define KORVO_LEGACY_ROW_FITS                 \
    "coalesce(octet_length(data), 0) <= ?2\n" \
    "                    AND coalesce(octet_length(key), 0) <= ?3"
constexpr const char* kCountOversized =
    "SELECT count(*) FROM data WHERE prefix = ?1 AND NOT (" KORVO_LEGACY_ROW_FITS ")";
constexpr const char* kReadRows = "SELECT key, data FROM data WHERE prefix = ?1 AND " KORVO_LEGACY_ROW_FITS;
#undef KORVO_LEGACY_ROW_FITS

// Caps the memory reserved before the first row is read. With 100000 rows counted, room for 4096
// is reserved and the vector grows from there as rows really arrive.
constexpr std::size_t kMaxReserve = 4096;

// Maps a store error to the import's own error. Damage to the file is reported as "not SQLite";
// the rest becomes a query error with SQLite's cause, or a default cause if the error has none.
LegacyImportError from_sqlite(const StoreError& e) {
    if (detail::is_damage(e)) return LegacyImportError::of(LegacyImportError::Kind::NotSqlite);
    return LegacyImportError::query(e.sqlite.value_or(SqliteCause{}));
}

// Narrows to 32 bits by clamping, so 4294967296 becomes 4294967295 and not 0.
std::uint32_t saturate32(std::uint64_t v) noexcept {
    return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(v);
}

// Adds in 64 bits and clamps afterwards, so a full counter stays at its maximum. The numbers
// passed in are 1 or a positive signed row count, so the 64-bit sum cannot wrap.
void add_skipped(std::uint32_t& counter, std::uint64_t n) noexcept {
    counter = saturate32(static_cast<std::uint64_t>(counter) + n);
}

// Runs a count query whose parameters are already bound and takes the first column of its first
// row. A query that ends without a row counts as 0.
ImportResult<std::int64_t> count_of(Stmt& st) {
    auto row = st.step();
    if (!row) return std::unexpected(from_sqlite(row.error()));
    if (!*row) return std::int64_t{0};
    return st.i64(0);
}

// What sets one kind of row apart: kind picks the log text, prefix selects the rows in SQL, and
// name goes into the "too many" error. The two views do not own their text; the callers here pass
// literals.
struct KindInfo {
    RecordKindOfRow kind;
    std::string_view prefix;
    std::string_view name;
};

/// One column as SQLite returned it.
Value column(const Stmt& st, int col) {
    switch (st.type(col)) {
        case SQLITE_NULL: return Null{};
        case SQLITE_INTEGER: return st.i64(col);
        // The number itself is dropped, since the converters accept text and blobs and refuse a
        // float whatever it holds. The type alone decides the outcome.
        case SQLITE_FLOAT: return 0.0;
        case SQLITE_BLOB: {
            auto b = st.blob(col);
            // Copies the bytes so that the value no longer depends on the statement, whose column
            // memory SQLite reuses at the next step.
            return Blob(b.begin(), b.end());
        }
        // SQLite has five column types and four are handled above, so this is text.
        default: return st.text(col);
    }
}

/// Reads one kind: the count limit, the oversized rows counted by SQLite,
/// then each fitting row converted; problems skip the row.
template <typename Record, typename Convert>
ImportResult<std::vector<Record>> read_kind(Connection& conn, const KindInfo& info, std::uint64_t limit,
                                            std::uint64_t max_row_bytes, std::uint32_t& skipped, Convert convert) {
    // SQLite binds signed 64-bit numbers, so the limit is clamped first. A limit of 2^64 - 1 cast
    // directly would become -1, and every row would count as too large.
    const auto row_bytes = static_cast<std::int64_t>(
        std::min<std::uint64_t>(max_row_bytes, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    // Fills the parameters shared by the three queries. The plain count has ?1 alone, and binding
    // ?2 there would be a range error, so the two size limits are bound only when `sizes` is set.
    auto bind = [&](Stmt& st, bool sizes) -> ImportResult<void> {
        if (auto r = st.bind_text(1, info.prefix); !r) return std::unexpected(from_sqlite(r.error()));
        if (!sizes) return {};
        if (auto r = st.bind_i64(2, row_bytes); !r) return std::unexpected(from_sqlite(r.error()));
        if (auto r = st.bind_i64(3, static_cast<std::int64_t>(kMaxKeyBytes)); !r)
            return std::unexpected(from_sqlite(r.error()));
        return {};
    };

    // The rows are counted before one is loaded, so a table with too many of them is refused at
    // the cost of a count. Oversized rows are part of this number.
    std::uint64_t count = 0;
    {
        auto st = conn.prepare(kCountRows);
        if (!st) return std::unexpected(from_sqlite(st.error()));
        if (auto b = bind(*st, false); !b) return std::unexpected(b.error());
        auto n = count_of(*st);
        if (!n) return std::unexpected(n.error());
        count = *n < 0 ? 0 : static_cast<std::uint64_t>(*n);
    }
    // A count equal to the limit passes. One more fails the whole import, unlike a bad row, which
    // is skipped.
    if (count > limit) return std::unexpected(LegacyImportError::too_many(count, limit, info.name));
    {
        auto st = conn.prepare(kCountOversized);
        if (!st) return std::unexpected(from_sqlite(st.error()));
        if (auto b = bind(*st, true); !b) return std::unexpected(b.error());
        auto n = count_of(*st);
        if (!n) return std::unexpected(n.error());
        // The oversized rows stay inside SQLite and their contents are not fetched. The counter
        // grows by their number, but one log line stands for them together: 5 such rows add 5 and
        // log once.
        if (*n > 0) {
            add_skipped(skipped, static_cast<std::uint64_t>(*n));
            log_skipped_row(info.kind, LegacyRowProblem{LegacyRowProblem::Kind::RowTooLarge, {}, {}});
        }
    }
    std::vector<Record> out;
    out.reserve(std::min<std::uint64_t>(count, kMaxReserve));
    auto st = conn.prepare(kReadRows);
    if (!st) return std::unexpected(from_sqlite(st.error()));
    if (auto b = bind(*st, true); !b) return std::unexpected(b.error());
    // A failing step ends the import with an error, while a failing conversion costs just its own
    // row. Column 0 is the key and column 1 the data, in the order of the SELECT.
    for (;;) {
        auto row = st->step();
        if (!row) return std::unexpected(from_sqlite(row.error()));
        if (!*row) break;
        auto record = convert(column(*st, 0), column(*st, 1));
        if (!record) {
            add_skipped(skipped, 1);
            log_skipped_row(info.kind, record.error());
            continue;
        }
        out.push_back(std::move(*record));
    }
    return out;
}

// Opens the copy, restricts the connection, then proves that it is a database with the expected
// table. The settings come before the first query on the schema, so that the file's own
// definitions are not used under looser rules.
ImportResult<std::unique_ptr<Connection>> open_copy(const fs::path& copy) {
    std::error_code ec;
    // The overload with an error code does not throw. A path that cannot be examined gives false
    // and is reported as not found, just like a directory.
    if (!fs::is_regular_file(copy, ec))
        return std::unexpected(LegacyImportError::of(LegacyImportError::Kind::NotFound));
    sqlite3* db = nullptr;
    // Without the CREATE flag a file that has vanished since the test above is an error and not a
    // new empty database. NOMUTEX leaves out SQLite's lock on the connection, so two threads must
    // not use it at the same time.
    const int rc = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can return a handle even when opening fails. Wrapping it before looking at rc gives
    // it an owner on the error path too, and keeps it open while the error is read from it.
    auto conn = std::make_unique<Connection>(db);
    if (rc != SQLITE_OK) return std::unexpected(from_sqlite(detail::sqlite_error(db, rc)));
    // Whatever views, triggers or functions the file defines run with the
    // least rights, and damaged pages are noticed early.
    int ignored = 0;
    if (int r = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored); r != SQLITE_OK)
        return std::unexpected(from_sqlite(detail::sqlite_error(db, r)));
    if (int r = sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored); r != SQLITE_OK)
        return std::unexpected(from_sqlite(detail::sqlite_error(db, r)));
    if (auto r = detail::exec(db, "PRAGMA cell_size_check = 1"); !r) return std::unexpected(from_sqlite(r.error()));
    if (auto r = detail::register_functions(db); !r) return std::unexpected(from_sqlite(r.error()));
    {
        // The number of schema entries does not matter here, just that it can be read. An empty
        // database passes this step and is refused by the table check below.
        auto st = conn->prepare(kSchemaCheck);
        if (!st) return std::unexpected(from_sqlite(st.error()));
        if (auto n = count_of(*st); !n) return std::unexpected(n.error());
    }
    auto st = conn->prepare(kTableCheck);
    if (!st) return std::unexpected(from_sqlite(st.error()));
    auto n = count_of(*st);
    if (!n) return std::unexpected(n.error());
    if (*n != 3) return std::unexpected(LegacyImportError::of(LegacyImportError::Kind::NoDataTable));
    return conn;
}

}  // namespace

// Logs a skipped row at debug level. The kind's numeric value is the index into the messages, so
// their order has to follow the enumerators, and a new kind needs its message here or the index
// runs past the end.
void log_skipped_row(RecordKindOfRow kind, const LegacyRowProblem& problem) {
    constexpr std::array<std::string_view, 4> kMessages = {
        "legacy account row skipped", "legacy derivation counter row skipped", "legacy transaction row skipped",
        "legacy output row skipped"};
    log_event(LogEvent{LogLevel::Debug,
                       std::string(kTarget),
                       std::string(kMessages[static_cast<std::size_t>(kind)]),
                       {{"error", problem.message()}}});
}

// Reads the four kinds one after another over one connection, then sorts them. The first error
// ends the import and the partly filled result is dropped; skipped rows show up in data.skipped.
// The queries have no ORDER BY, so the sorting is what makes the order independent of how the rows
// lie in the file.
ImportResult<LegacyWalletData> read_database(const fs::path& copy, const std::array<std::uint8_t, 32>& fingerprint,
                                             const LegacyImportLimits& limits) {
    auto conn = open_copy(copy);
    if (!conn) return std::unexpected(conn.error());
    LegacyWalletData data;
    data.fingerprint = fingerprint;
    auto& c = **conn;
    const auto row = limits.max_row_bytes;

    // The key column is ignored for accounts, transactions and outputs, whose JSON holds what is
    // needed. A derivation counter is the exception: its parent key identifier stands in the key.
    auto accounts = read_kind<LegacyAccount>(c, {RecordKindOfRow::Account, "a", "account"}, limits.max_accounts, row,
                                             data.skipped.accounts,
                                             [](const Value&, const Value& v) { return convert_account(v); });
    if (!accounts) return std::unexpected(accounts.error());
    // Counters have no limit of their own and share the one for accounts.
    auto counters = read_kind<LegacyDerivationCounter>(
        c, {RecordKindOfRow::DerivationCounter, "d", "derivation counter"}, limits.max_accounts, row,
        data.skipped.derivation_counters,
        [](const Value& k, const Value& v) { return convert_derivation_counter(k, v); });
    if (!counters) return std::unexpected(counters.error());
    auto transactions = read_kind<LegacyTransaction>(
        c, {RecordKindOfRow::Transaction, "t", "transaction"}, limits.max_transactions, row, data.skipped.transactions,
        [](const Value&, const Value& v) { return convert_transaction(v); });
    if (!transactions) return std::unexpected(transactions.error());
    auto outputs =
        read_kind<LegacyOutput>(c, {RecordKindOfRow::Output, "o", "output"}, limits.max_outputs, row,
                                data.skipped.outputs, [](const Value&, const Value& v) { return convert_output(v); });
    if (!outputs) return std::unexpected(outputs.error());
    // The records own their data by now, so the connection can be closed before the sorting
    // starts.
    c.close();

    data.accounts = std::move(*accounts);
    // By path, then label. The sort is stable, so entries equal in both keep the order in which
    // they were read.
    std::stable_sort(data.accounts.begin(), data.accounts.end(), [](const auto& a, const auto& b) {
        return std::tie(a.path, a.label) < std::tie(b.path, b.label);
    });
    data.transactions = std::move(*transactions);
    std::stable_sort(data.transactions.begin(), data.transactions.end(), [](const auto& a, const auto& b) {
        return std::tie(a.parent_key_id, a.id) < std::tie(b.parent_key_id, b.id);
    });
    data.outputs = std::move(*outputs);
    // std::optional orders "absent" first, then the values.
    std::stable_sort(data.outputs.begin(), data.outputs.end(), [](const auto& a, const auto& b) {
        // Outputs of one key identifier end up next to each other, and the later fields settle
        // ties. Value and status play no part in the order.
        return std::tie(a.key_id, a.mmr_index, a.root_key_id, a.commit, a.n_child) <
               std::tie(b.key_id, b.mmr_index, b.root_key_id, b.commit, b.n_child);
    });
    data.derivation_counters = std::move(*counters);
    std::stable_sort(data.derivation_counters.begin(), data.derivation_counters.end(),
                     [](const auto& a, const auto& b) {
                         return std::tie(a.parent_key_id, a.counter) < std::tie(b.parent_key_id, b.counter);
                     });
    return data;
}

}  // namespace korvo::store::legacy
