/*
 * Wraps the SQLite C interface in calls that return a StoreError instead of a result code. The
 * connection compiles each SQL text once, keeps the statement in its cache and lends it out as a
 * Stmt, which is bound, stepped, read and then reset by its destructor. The cache owns the
 * statements, so a Stmt must be gone before the cache is cleared or the connection closed. Two SQL
 * functions are also defined here and registered on a connection.
 */
#include "sqlite/connection.hpp"

#include <cstring>
#include <vector>

namespace korvo::store::detail {

StoreError sqlite_error(sqlite3* db, int rc) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int code = db ? sqlite3_extended_errcode(db) : rc;
    // The extended code is kept only if its low byte agrees with the failed call's own: 2067 (a
    // unique constraint) fits 19 (a constraint), whereas a code left by some other call gives way
    // to rc.
    if ((code & 0xff) != (rc & 0xff)) code = rc;
    return StoreError::database(code, std::move(msg));
}

bool is_damage(const StoreError& e) noexcept {
    if (e.kind != StoreErrorKind::Database || !e.sqlite) return false;
    int p = e.sqlite->primary();
    return p == SQLITE_CORRUPT || p == SQLITE_NOTADB;
}

namespace {

int hex_value(unsigned char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// unhex(X) / unhex(X, Y): the bytes of the hexadecimal text X; characters of
// Y may stand between digit pairs; anything else gives NULL.
void fn_unhex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::string_view ignore;
    if (argc == 2) {
        if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
        auto* y = sqlite3_value_text(argv[1]);
        // The length is asked for after the text, because fetching the text may convert the value
        // and change its size.
        ignore = std::string_view(reinterpret_cast<const char*>(y), sqlite3_value_bytes(argv[1]));
    }
    auto* x = sqlite3_value_text(argv[0]);
    if (!x) return sqlite3_result_null(ctx);
    int n = sqlite3_value_bytes(argv[0]);
    std::vector<unsigned char> out;
    out.reserve(static_cast<std::size_t>(n) / 2);
    int i = 0;
    while (i < n) {
        unsigned char c = x[i];
        int hi = hex_value(c);
        if (hi < 0) {
            // Ignored characters are looked for only where a pair may start: with '-' ignored,
            // '4B-4C' gives two bytes but '4-B' gives NULL.
            if (ignore.find(static_cast<char>(c)) != std::string_view::npos) {
                ++i;
                continue;
            }
            return sqlite3_result_null(ctx);
        }
        if (i + 1 >= n) return sqlite3_result_null(ctx);
        int lo = hex_value(x[i + 1]);
        if (lo < 0) return sqlite3_result_null(ctx);
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
        i += 2;
    }
    // An empty vector may have a null data pointer, which SQLite would take as NULL; this keeps
    // the result an empty blob.
    if (out.empty()) return sqlite3_result_zeroblob(ctx, 0);
    // SQLite must take a copy, since the vector ends with this call.
    sqlite3_result_blob64(ctx, out.data(), out.size(), SQLITE_TRANSIENT);
}

// octet_length(X): bytes of X as stored (text in the database encoding,
// numbers as their text); NULL for NULL.
void fn_octet_length(sqlite3_context* ctx, int, sqlite3_value** argv) {
    switch (sqlite3_value_type(argv[0])) {
        case SQLITE_NULL: return sqlite3_result_null(ctx);
        case SQLITE_BLOB: return sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
        default: {
            // Called for its effect: a number is turned into its text, so 1234 counts as 4 bytes.
            sqlite3_value_text(argv[0]);
            return sqlite3_result_int64(ctx, sqlite3_value_bytes(argv[0]));
        }
    }
}

}  // namespace

R<void> register_functions(sqlite3* db) {
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // SQLite tells functions of one name apart by argument count, so each form is registered by
    // itself.
    for (int argc : {1, 2}) {
        int rc = sqlite3_create_function_v2(db, "unhex", argc, flags, nullptr, fn_unhex, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db, rc));
    }
    int rc =
        sqlite3_create_function_v2(db, "octet_length", 1, flags, nullptr, fn_octet_length, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db, rc));
    return {};
}

R<void> exec(sqlite3* db, const char* sql) {
    // Stops at the first statement that fails; those before it keep their effect unless a
    // surrounding transaction is rolled back.
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db, rc));
    return {};
}

Connection::~Connection() { close(); }

void Connection::clear_cache() noexcept {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    cache_.clear();
}

void Connection::close() noexcept {
    clear_cache();
    // Statements are finalized first, as SQLite would otherwise keep the connection alive behind
    // the scenes. The null pointer makes a second close, such as the destructor's, do nothing.
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

R<Stmt> Connection::prepare(std::string_view sql) {
    // A hit lends out the same underlying statement again, so a Stmt must be out of scope before
    // its text is prepared anew; two at once would share bindings and position.
    if (auto it = cache_.find(sql); it != cache_.end()) return Stmt(db_, it->second, &steps_);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return std::unexpected(sqlite_error(db_, rc));
    }
    cache_.emplace(std::string(sql), st);
    return Stmt(db_, st, &steps_);
}

Stmt::~Stmt() {
    // A moved-from Stmt holds null and leaves the statement to its new holder.
    if (st_) {
        // The last argument sets SQLite's counter back to zero, so each loan adds just its own
        // steps.
        if (steps_) *steps_ += sqlite3_stmt_status(st_, SQLITE_STMTSTATUS_VM_STEP, 1);
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
    }
}

R<void> Stmt::bind_i64(int i, std::int64_t v) {
    int rc = sqlite3_bind_int64(st_, i, v);
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
    return {};
}

R<void> Stmt::bind_text(int i, std::string_view v) {
    int rc = sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
    return {};
}

R<void> Stmt::bind_blob(int i, crypto::ByteView v) {
    static const std::uint8_t kEmpty = 0;
    // A null pointer would bind NULL; any real address with length 0 binds an empty blob.
    const void* p = v.empty() ? &kEmpty : v.data();
    int rc = sqlite3_bind_blob64(st_, i, p, v.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
    return {};
}

R<void> Stmt::bind_null(int i) {
    int rc = sqlite3_bind_null(st_, i);
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
    return {};
}

R<bool> Stmt::step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Everything but a row or the end is an error, a busy database included.
    return std::unexpected(sqlite_error(db_, rc));
}

R<void> Stmt::run() {
    for (;;) {
        auto r = step();
        if (!r) return std::unexpected(r.error());
        if (!*r) return {};
    }
}

std::string Stmt::text(int col) const {
    auto* p = sqlite3_column_text(st_, col);
    // NULL reads as an empty string; a caller that must tell the two apart asks is_null.
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
}

// The view points into SQLite's own memory and ends with the next step or reset, so bytes that are
// to last must be copied first.
crypto::ByteView Stmt::blob(int col) const noexcept {
    const void* p = sqlite3_column_blob(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    if (!p || n <= 0) return {};
    return {static_cast<const std::uint8_t*>(p), static_cast<std::size_t>(n)};
}

}  // namespace korvo::store::detail
