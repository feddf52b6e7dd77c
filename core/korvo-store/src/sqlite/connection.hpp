#pragma once
// The one SQLite connection of an open wallet database, its cache of prepared
// statements and a small statement wrapper that only ever binds parameters.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "korvo/crypto/bytes.hpp"
#include "korvo/store/error.hpp"

namespace korvo::store::detail {

template <typename T>
using R = std::expected<T, StoreError>;

/// The store error of a failed SQLite call on `db`.
StoreError sqlite_error(sqlite3* db, int rc);
/// True for SQLITE_CORRUPT and SQLITE_NOTADB (primary codes).
bool is_damage(const StoreError& e) noexcept;

/// Registers `unhex` (one or two arguments) and `octet_length`, which this
/// SQLite may lack, on the connection.
R<void> register_functions(sqlite3* db);

/// Runs a batch of statements without parameters (schema steps, pragmas).
R<void> exec(sqlite3* db, const char* sql);

class Stmt;

class Connection {
  public:
    explicit Connection(sqlite3* db) noexcept : db_(db) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* raw() const noexcept { return db_; }
    /// A cached prepared statement for `sql`, which must have static storage.
    R<Stmt> prepare(std::string_view sql);
    /// Finalizes every cached statement (before the connection closes).
    void clear_cache() noexcept;
    /// Closes the connection now; later use is an error.
    void close() noexcept;
    /// The virtual machine steps the statements it prepared have run: a
    /// count that grows with the rows they visit.
    std::int64_t statement_steps() const noexcept { return steps_; }

  private:
    /// Looks texts up without making a string of them.
    struct SqlHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view sql) const noexcept { return std::hash<std::string_view>{}(sql); }
    };
    sqlite3* db_{nullptr};
    std::int64_t steps_{0};
    /// Prepared statements by their text. The cache owns its keys: a caller
    /// may prepare a text it built, which is gone once the call returns.
    std::unordered_map<std::string, sqlite3_stmt*, SqlHash, std::equal_to<>> cache_;
};

/// A borrowed prepared statement; reset and cleared when it goes out of scope.
class Stmt {
  public:
    Stmt(sqlite3* db, sqlite3_stmt* st, std::int64_t* steps = nullptr) noexcept : db_(db), st_(st), steps_(steps) {}
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_), steps_(o.steps_) { o.st_ = nullptr; }
    Stmt& operator=(Stmt&&) = delete;
    ~Stmt();

    R<void> bind_i64(int i, std::int64_t v);
    R<void> bind_u64(int i, std::uint64_t v) { return bind_i64(i, static_cast<std::int64_t>(v)); }
    R<void> bind_text(int i, std::string_view v);
    R<void> bind_blob(int i, crypto::ByteView v);
    R<void> bind_null(int i);
    template <typename T>
    R<void> bind_opt_i64(int i, const std::optional<T>& v) {
        return v ? bind_i64(i, static_cast<std::int64_t>(*v)) : bind_null(i);
    }
    R<void> bind_opt_text(int i, const std::optional<std::string>& v) { return v ? bind_text(i, *v) : bind_null(i); }

    /// One step: true when a row is ready, false when done.
    R<bool> step();
    /// Steps a statement that yields no rows.
    R<void> run();
    /// Number of rows the last run changed.
    std::int64_t changes() const noexcept { return sqlite3_changes64(db_); }

    bool is_null(int col) const noexcept { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
    int type(int col) const noexcept { return sqlite3_column_type(st_, col); }
    std::int64_t i64(int col) const noexcept { return sqlite3_column_int64(st_, col); }
    std::string text(int col) const;
    crypto::ByteView blob(int col) const noexcept;

  private:
    sqlite3* db_;
    sqlite3_stmt* st_;
    std::int64_t* steps_;  // the connection's count of steps run, when it has one
};

}  // namespace korvo::store::detail
