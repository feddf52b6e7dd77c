/*
 * Gives the tests a real database file and two ways to reach it: the store itself, through
 * open_store and write, and a plain SQLite connection, through RawDb, which sees what the store
 * has committed. The key comes from a fill byte, so opening one file with two fills stands for two
 * wallets. TempDir and open_store abort the process when they fail, because they have nothing
 * usable to hand back.
 */
#pragma once
// Shared fixtures of the store tests: a temporary folder, keys, and a store
// opened on a real file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "korvo/store/wallet_store.hpp"

namespace korvo::store::testing {

namespace fs = std::filesystem;

// Owns a fresh folder and deletes it with its contents on destruction. Declare it before any store
// opened inside it, so that the store closes first.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "korvo-store-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer. The returned
        // pointer points into tmpl, and path_ takes its own copy before tmpl goes away.
        char* p = ::mkdtemp(tmpl.data());
        if (!p) std::abort();
        path_ = p;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing, which a
        // destructor must not do.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// Bytes count up from fill and wrap at 256: fill 7 gives 07, 08, 09 and so on. Two different fills
// therefore differ in every byte.
inline StoreKey test_key(std::uint8_t fill = 7) {
    StoreKey k;
    for (std::size_t i = 0; i < k.size(); ++i) k.data()[i] = static_cast<std::uint8_t>(fill + i);
    return k;
}

class FixedClock final : public crypto::Clock {
  public:
    explicit FixedClock(std::int64_t secs) : secs_(secs) {}
    crypto::TimePoint now() const override { return {secs_, 0}; }

  private:
    std::int64_t secs_;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Compares file contents without printing them.
#define EXPECT_SAME_BYTES(a, b) EXPECT_TRUE((a) == (b)) << "bytes differ"

inline void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Permission bits only, for example 0600, with the file type masked off. A failed stat gives 0.
inline unsigned file_mode(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

/// Opens (creating) a store on `path`, failing the test when it does not open.
inline WalletStore open_store(const fs::path& path, std::uint8_t key_fill = 7) {
    auto s = open_or_create(path, test_key(key_fill));
    if (!s) {
        ADD_FAILURE() << "open failed: " << s.error().message();
        // ADD_FAILURE does not leave the function, and there is no store to return, so the process
        // stops here.
        std::abort();
    }
    return std::move(*s);
}

/// Runs `body(tx)` in one write transaction and commits when it succeeds.
template <typename F>
auto write(WalletStore& store, F&& body) {
    // The lock is declared before the transaction, so the transaction is destroyed first while the
    // lock is still held.
    auto lock = store.lock();
    EXPECT_TRUE(lock.has_value());
    auto tx = StoreTx::begin_write(*lock);
    EXPECT_TRUE(tx.has_value());
    auto r = body(*tx);
    // When body fails nothing is committed, and its error goes back to the caller unchanged.
    if (r) {
        auto c = tx->commit();
        EXPECT_TRUE(c.has_value()) << c.error().message();
    }
    return r;
}

/// A raw SQLite connection of the test's own, for looking at the file.
class RawDb {
  public:
    // The default flags leave out SQLITE_OPEN_CREATE, so a missing file is a failure and not a new
    // empty database.
    explicit RawDb(const fs::path& p, int flags = SQLITE_OPEN_READWRITE) {
        if (sqlite3_open_v2(p.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "raw open failed";
        }
    }
    // SQLite usually hands out a handle even when opening fails, and it still has to be closed;
    // closing null does nothing.
    ~RawDb() { sqlite3_close_v2(db_); }
    sqlite3* get() const { return db_; }
    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << "exec failed: " << (err ? err : "?") << " in " << sql;
        }
        sqlite3_free(err);
    }
    /// Every row of a query as text, columns separated by "|", NULL as "NULL",
    /// BLOBs as x'hex'.
    std::string dump(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db_) << " in " << sql;
            return out;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            int n = sqlite3_column_count(st);
            for (int i = 0; i < n; ++i) {
                if (i) out += '|';
                switch (sqlite3_column_type(st, i)) {
                    case SQLITE_NULL: out += "NULL"; break;
                    case SQLITE_BLOB: {
                        auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
                        int len = sqlite3_column_bytes(st, i);
                        static const char* hex = "0123456789abcdef";
                        out += "x'";
                        for (int j = 0; j < len; ++j) {
                            // High half of the byte first, so 0x1f is written as "1f".
                            out += hex[b[j] >> 4];
                            out += hex[b[j] & 15];
                        }
                        out += "'";
                        break;
                    }
                    default: out += reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                }
            }
            // Every row ends in a newline: a count of zero dumps as "0\n", while a query without
            // rows gives an empty string.
            out += '\n';
        }
        sqlite3_finalize(st);
        return out;
    }

  private:
    sqlite3* db_{nullptr};
};

}  // namespace korvo::store::testing
