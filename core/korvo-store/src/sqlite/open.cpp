// Creating, opening, checking and migrating the wallet database file, and
// moving a damaged file aside.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <string>
#include <variant>

#include "korvo/store/wallet_store.hpp"
#include "sqlite/schema.hpp"
#include "sqlite/state.hpp"

namespace korvo::store {

namespace fs = std::filesystem;
using detail::Connection;
using detail::R;

namespace {

constexpr const char* kSidecars[] = {"-wal", "-shm", "-journal"};

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

std::error_code errno_code(int e) { return std::error_code(e, std::generic_category()); }

// Whether a file (of any type, a dangling link included) is at `p`.
R<bool> file_exists(const fs::path& p, std::string_view action) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    return std::unexpected(StoreError::io(action, errno_code(errno)));
}

R<void> restrict_file(const fs::path& p, bool create) {
    int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = ::open(p.c_str(), flags, 0600);
    if (fd < 0) return std::unexpected(StoreError::io(io_action::kRestrict, errno_code(errno)));
    int rc = ::fchmod(fd, 0600);
    int err = errno;
    ::close(fd);
    if (rc != 0) return std::unexpected(StoreError::io(io_action::kRestrict, errno_code(err)));
    for (const char* suffix : {"-wal", "-shm"}) {
        auto side = with_suffix(p, suffix);
        if (::chmod(side.c_str(), 0600) != 0 && errno != ENOENT) {
            return std::unexpected(StoreError::io(io_action::kRestrict, errno_code(errno)));
        }
    }
    return {};
}

struct Damaged {};
using OpenVerdict = std::variant<std::unique_ptr<Connection>, Damaged>;

R<void> set_no_checkpoint_on_close(sqlite3* db, int on) {
    int out = 0;
    int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, on, &out);
    if (rc != SQLITE_OK) return std::unexpected(detail::sqlite_error(db, rc));
    return {};
}

// The version of a file too new to touch, read before anything may write to
// it, so that such a file stays byte for byte as it is. Other failures are
// left to the checks that follow.
std::optional<std::uint32_t> newer_version(Connection& conn) {
    auto v = detail::read_schema_version(conn);
    if (v && *v && **v > kSchemaVersion) return **v;
    return std::nullopt;
}

// True when the file is sound and at the current version; false when damaged.
R<bool> examine(Connection& conn) {
    sqlite3* db = conn.raw();
    if (int rc = sqlite3_busy_timeout(db, 5000); rc != SQLITE_OK) {
        return std::unexpected(detail::sqlite_error(db, rc));
    }
    if (auto v = newer_version(conn)) {
        return std::unexpected(StoreError::schema_too_new(*v, kSchemaVersion));
    }
    {
        auto st = conn.prepare("PRAGMA journal_mode = WAL");
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        std::string mode = *row ? st->text(0) : std::string();
        bool wal = mode.size() == 3 && (mode[0] | 0x20) == 'w' && (mode[1] | 0x20) == 'a' && (mode[2] | 0x20) == 'l';
        if (!wal) return std::unexpected(StoreError::wal_unavailable());
    }
    if (auto r = detail::exec(db, "PRAGMA synchronous = FULL"); !r) return std::unexpected(r.error());
    // A restore writes tens of thousands of rows whose commitment keys land
    // all over their index: a page cache of up to 32 MiB (filled only as
    // pages are read) keeps that index in memory, and a WAL of up to 4000
    // pages between checkpoints lets a page written by several commits be
    // copied back once.
    if (auto r = detail::exec(db, "PRAGMA cache_size = -32768"); !r) return std::unexpected(r.error());
    if (auto r = detail::exec(db, "PRAGMA wal_autocheckpoint = 4000"); !r) return std::unexpected(r.error());
    if (auto r = detail::exec(db, "PRAGMA temp_store = MEMORY"); !r) return std::unexpected(r.error());
    if (auto r = detail::exec(db, "PRAGMA foreign_keys = ON"); !r) return std::unexpected(r.error());
    {
        auto st = conn.prepare("PRAGMA quick_check");
        if (!st) return std::unexpected(st.error());
        auto row = st->step();
        if (!row) return std::unexpected(row.error());
        if (!*row || st->type(0) != SQLITE_TEXT || st->text(0) != "ok") return false;
        auto second = st->step();
        if (!second) return std::unexpected(second.error());
        if (*second) return false;
    }
    if (auto r = detail::exec(db, "BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    auto migrated = detail::migrate(conn, kSchemaVersion);
    if (migrated) migrated = detail::exec(db, "COMMIT");
    if (!migrated) {
        if (!sqlite3_get_autocommit(db)) (void)detail::exec(db, "ROLLBACK");
        return std::unexpected(migrated.error());
    }
    return true;
}

// A file that does not start with SQLite's header text cannot be a database;
// SQLite is not let near it (nor its sidecars, which it might rewrite).
bool lacks_header(const fs::path& path) {
    static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[16];
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kMagic, sizeof head) != 0;
}

}  // namespace

namespace detail {

// Opens and examines the file; "damaged" is a verdict for the caller.
R<OpenVerdict> open_database(const fs::path& path, bool create) {
    if (lacks_header(path)) return OpenVerdict{Damaged{}};
    sqlite3* raw = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        auto err = sqlite_error(raw, rc);
        sqlite3_close_v2(raw);
        return std::unexpected(err);
    }
    auto conn = std::make_unique<Connection>(raw);
    sqlite3_extended_result_codes(raw, 1);
    if (auto r = set_no_checkpoint_on_close(raw, 1); !r) return std::unexpected(r.error());
    if (auto r = register_functions(raw); !r) return std::unexpected(r.error());

    auto verdict = examine(*conn);
    if (!verdict) {
        // The connection closes with checkpointing still off, so nothing of
        // the log reaches a file that may be damaged.
        if (is_damage(verdict.error())) return OpenVerdict{Damaged{}};
        return std::unexpected(verdict.error());
    }
    if (!*verdict) return OpenVerdict{Damaged{}};
    conn->clear_cache();
    if (auto r = set_no_checkpoint_on_close(raw, 0); !r) {
        if (is_damage(r.error())) return OpenVerdict{Damaged{}};
        return std::unexpected(r.error());
    }
    return OpenVerdict{std::move(conn)};
}

}  // namespace detail

R<void> rename_if_present(const fs::path& from, const fs::path& to) {
    // Never replaces a file at the target name.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err == ENOENT) {
        struct stat st {};
        if (::lstat(from.c_str(), &st) != 0 && errno == ENOENT) return {};
    }
    if (err == EINVAL || err == ENOSYS) {
        // A file system without no-replace renames: link, then unlink.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0) return {};
            err = errno;
        } else {
            err = errno;
            if (err == ENOENT) return {};
        }
    }
    return std::unexpected(StoreError::io(io_action::kMoveDamaged, errno_code(err)));
}

R<fs::path> name_damaged(const fs::path& path, const crypto::Clock& clock) {
    auto now = clock.now();
    std::int64_t secs = now.secs < 0 ? 0 : now.secs;
    fs::path base = with_suffix(path, ".damaged-" + std::to_string(secs));
    for (int n = 0; n <= 999; ++n) {
        fs::path cand = n == 0 ? base : with_suffix(base, "-" + std::to_string(n));
        bool taken = false;
        for (std::string_view suffix :
             {std::string_view(), std::string_view("-wal"), std::string_view("-shm"), std::string_view("-journal")}) {
            auto e = file_exists(with_suffix(cand, suffix), io_action::kNameDamaged);
            if (!e) return std::unexpected(e.error());
            if (*e) {
                taken = true;
                break;
            }
        }
        if (!taken) return cand;
    }
    return std::unexpected(StoreError::io(io_action::kNameDamaged, std::make_error_code(std::errc::file_exists)));
}

R<void> move_damaged_aside(const fs::path& path, const crypto::Clock& clock) {
    auto name = name_damaged(path, clock);
    if (!name) return std::unexpected(name.error());
    if (auto r = rename_if_present(path, *name); !r) return r;
    for (const char* suffix : kSidecars) {
        if (auto r = rename_if_present(with_suffix(path, suffix), with_suffix(*name, suffix)); !r) {
            return r;
        }
    }
    return {};
}

R<std::int64_t> schema_object_count(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_schema", -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return std::unexpected(detail::sqlite_error(db, rc));
    }
    rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) {
        auto err = detail::sqlite_error(db, rc == SQLITE_DONE ? SQLITE_ERROR : rc);
        sqlite3_finalize(st);
        return std::unexpected(err);
    }
    std::int64_t n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return n;
}

namespace {

std::unique_ptr<detail::StoreState> new_state(const fs::path& path, StoreKey& key, std::unique_ptr<Connection> conn,
                                              const OpenOptions& options) {
    auto state = std::make_unique<detail::StoreState>();
    state->path = path;
    state->conn = std::move(conn);
    state->key = key;
    state->random = options.random ? options.random : crypto::os_random();
    return state;
}

const crypto::Clock& clock_of(const OpenOptions& options) {
    return options.clock ? *options.clock : *crypto::system_clock();
}

// Wipes the caller's key on every path: copied into the store, or dropped.
struct KeyWiper {
    StoreKey& key;
    ~KeyWiper() { crypto::wipe(key.data(), key.size()); }
};

}  // namespace

std::expected<WalletStore, StoreError> open_or_create(const fs::path& path, StoreKey&& key,
                                                      const OpenOptions& options) {
    KeyWiper wiper{key};
    auto exists = file_exists(path, io_action::kLookForDatabase);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) {
        // Left-over logs of a missing database never meet a new one.
        std::optional<fs::path> aside;
        for (const char* suffix : kSidecars) {
            auto side = with_suffix(path, suffix);
            auto e = file_exists(side, io_action::kLookForLog);
            if (!e) return std::unexpected(e.error());
            if (!*e) continue;
            if (!aside) {
                auto n = name_damaged(path, clock_of(options));
                if (!n) return std::unexpected(n.error());
                aside = *n;
            }
            if (auto r = rename_if_present(side, with_suffix(*aside, suffix)); !r) {
                return std::unexpected(r.error());
            }
        }
    }
    if (auto r = restrict_file(path, true); !r) return std::unexpected(r.error());
    auto verdict = detail::open_database(path, true);
    if (!verdict) return std::unexpected(verdict.error());
    if (std::holds_alternative<Damaged>(*verdict)) {
        if (auto r = move_damaged_aside(path, clock_of(options)); !r) return std::unexpected(r.error());
        return std::unexpected(StoreError::damaged_set_aside());
    }
    return make_store(new_state(path, key, std::move(std::get<std::unique_ptr<Connection>>(*verdict)), options));
}

std::expected<std::optional<WalletStore>, StoreError> open_existing(const fs::path& path, StoreKey&& key,
                                                                    const OpenOptions& options) {
    KeyWiper wiper{key};
    auto exists = file_exists(path, io_action::kLookForDatabase);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return std::optional<WalletStore>{};
    if (auto r = restrict_file(path, false); !r) return std::unexpected(r.error());
    auto verdict = detail::open_database(path, false);
    if (!verdict) return std::unexpected(verdict.error());
    if (std::holds_alternative<Damaged>(*verdict)) return std::unexpected(StoreError::damaged());
    auto store = make_store(new_state(path, key, std::move(std::get<std::unique_ptr<Connection>>(*verdict)), options));
    if (!store) return std::unexpected(store.error());
    return std::optional<WalletStore>{std::move(*store)};
}

}  // namespace korvo::store
