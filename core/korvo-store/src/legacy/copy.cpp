// Finding an older wallet's database and copying it, with its write-ahead
// log, into the import's private work directory: each file is hashed once,
// then copied and hashed again, and stamped before and after, so that a
// write by the older wallet in the meantime is noticed and the copy redone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>

#include "korvo/crypto/saturating.hpp"
#include "korvo/store/legacy.hpp"
#include "korvo/store/log.hpp"

namespace korvo::store::legacy {

namespace {

namespace fs = std::filesystem;
using Kind = LegacyImportError::Kind;
using crypto::sat_add;

constexpr std::string_view kTarget = "korvo_store::legacy";
constexpr std::string_view kCopyTarget = "korvo_store::legacy::copy";
constexpr std::size_t kBuffer = 65536;
// Counts every try including the first, so at most two retries follow it.
constexpr int kAttempts = 3;

// Reads errno, so call it straight after the failed system call, before anything else can
// overwrite the value. The generic category lets the result compare equal to std::errc values,
// which database_error and log_error rely on.
std::error_code last_error() { return {errno, std::generic_category()}; }

bool is_dir(const fs::path& p) {
    // With an error code passed in, a path that cannot be examined counts as no directory instead
    // of throwing.
    std::error_code ec;
    return fs::is_directory(p, ec);
}

/// A file descriptor closed when it goes.
struct Fd {
    // -1 means nothing is open, which is how copy_hashed marks a run without a destination. The
    // object owns the descriptor, so a copy of it would close the same number twice.
    int fd{-1};
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Appends to the file name itself: "mura.db" with "-wal" gives "mura.db-wal", where the / operator
// would give an entry below "mura.db".
fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

/// A not-found error of the database is `NotFound`; any other is `Io`.
LegacyImportError database_error(const CopyError& e) {
    // The numeric alternative is the byte count at which copy_hashed passed its limit.
    if (const auto* n = std::get_if<std::uint64_t>(&e)) return LegacyImportError::too_large(*n);
    const auto& ec = std::get<std::error_code>(e);
    if (ec == std::errc::no_such_file_or_directory) return LegacyImportError::of(Kind::NotFound);
    return LegacyImportError::io(ec);
}

/// The log's errors: not found counts as a change (none), the rest as for the database.
std::optional<LegacyImportError> log_error(const CopyError& e) {
    if (const auto* ec = std::get_if<std::error_code>(&e); ec && *ec == std::errc::no_such_file_or_directory)
        return std::nullopt;
    return database_error(e);
}

/// The outcome of one copy attempt: done, changed, or failed.
enum class Attempt { Done, Changed };

// Stamps both files, hashes them, copies them while hashing again, then stamps them once more;
// Done needs every pair to agree. The fingerprint is written only on Done. Changed may leave
// copies behind, which import_history removes before the next attempt.
ImportResult<Attempt> copy_once(const fs::path& db, const fs::path& wal, const fs::path& copy, const fs::path& wal_copy,
                                std::uint64_t limit, std::array<std::uint8_t, 32>& fingerprint) {
    auto before_db = file_stamp(db);
    if (!before_db) return std::unexpected(before_db.error());
    // A missing database ends the import, while a missing log is a normal state and only skips the
    // log steps below.
    if (!*before_db) return std::unexpected(LegacyImportError::of(Kind::NotFound));
    auto before_wal = file_stamp(wal);
    if (!before_wal) return std::unexpected(before_wal.error());
    // The limit covers both files together: 900 and 200 bytes against a limit of 1000 fail with
    // 1100. A sum that wrapped would look small and pass the check.
    const std::uint64_t total = sat_add((*before_db)->length, *before_wal ? (*before_wal)->length : 0);
    if (total > limit) return std::unexpected(LegacyImportError::too_large(total));

    // A null destination makes this pass hash only. The digest is compared later with that of the
    // bytes actually copied.
    auto first_db = copy_hashed(db, nullptr, limit, nullptr);
    if (!first_db) return std::unexpected(database_error(first_db.error()));
    std::optional<CopiedFile> first_wal;
    if (*before_wal) {
        auto r = copy_hashed(wal, nullptr, limit, nullptr);
        if (!r) {
            if (auto e = log_error(r.error())) return std::unexpected(*e);
            return Attempt::Changed;
        }
        first_wal = *r;
    }

    // Runs over the database bytes and then the log bytes as one stream. The order is part of the
    // fingerprint: swapping the two copies would give another value for an unchanged wallet.
    crypto::Sha256Stream digest;
    auto second_db = copy_hashed(db, &copy, limit, &digest);
    if (!second_db) return std::unexpected(database_error(second_db.error()));
    std::optional<CopiedFile> second_wal;
    if (*before_wal) {
        // The log may use only what the database left: with a limit of 1000 and 900 bytes copied,
        // 100 remain. At 0 an empty log still passes, and a single byte fails.
        const std::uint64_t left = limit > second_db->bytes ? limit - second_db->bytes : 0;
        auto r = copy_hashed(wal, &wal_copy, left, &digest);
        if (!r) {
            if (auto e = log_error(r.error())) return std::unexpected(*e);
            return Attempt::Changed;
        }
        second_wal = *r;
    }

    // Must come after both copies, so that the two stamps enclose all reading.
    auto after_db = file_stamp(db);
    if (!after_db) return std::unexpected(after_db.error());
    auto after_wal = file_stamp(wal);
    if (!after_wal) return std::unexpected(after_wal.error());
    // The optionals are compared whole, so a log that appeared or disappeared in between counts as
    // a change too.
    if (*after_db != *before_db || *after_wal != *before_wal) return Attempt::Changed;
    // Catches content that differed between the two passes even though length and modification
    // time stayed the same.
    if (first_db->digest != second_db->digest) return Attempt::Changed;
    // Both log results depend on the same first stamp and failures have already returned, so
    // second_wal holds a value whenever first_wal does.
    if (first_wal && first_wal->digest != second_wal->digest) return Attempt::Changed;
    fingerprint = digest.finish();
    return Attempt::Done;
}

}  // namespace

// ------------------------------------------------------------ errors

LegacyImportError LegacyImportError::too_large(std::uint64_t bytes) {
    LegacyImportError e{Kind::TooLarge};
    e.count = bytes;
    return e;
}

LegacyImportError LegacyImportError::io(std::error_code ec) {
    LegacyImportError e{Kind::Io};
    e.os_error = ec;
    return e;
}

LegacyImportError LegacyImportError::query(SqliteCause cause) {
    LegacyImportError e{Kind::Query};
    e.sqlite = std::move(cause);
    return e;
}

LegacyImportError LegacyImportError::too_many(std::uint64_t count, std::uint64_t limit, std::string_view record) {
    LegacyImportError e{Kind::TooManyRecords};
    e.count = count;
    e.limit = limit;
    e.record = std::string(record);
    return e;
}

std::string LegacyImportError::message() const {
    // There is no default case, so a compiler that checks enum switches can point out a kind
    // without a text. The return after the switch answers values outside the named ones.
    switch (kind) {
        case Kind::NotFound: return "no wallet database found";
        case Kind::Lmdb: return "wallet database is in the LMDB format, which is not supported";
        case Kind::TooLarge: return fmt::format("wallet database is {} bytes, more than the import allows", count);
        case Kind::KeptChanging: return "wallet database kept changing while it was copied";
        case Kind::WorkDirNotEmpty: return "work directory is not empty";
        case Kind::Io: return "could not read or copy the wallet database";
        case Kind::NotSqlite: return "file is not a readable sqlite database";
        case Kind::NoDataTable: return "database has no mura-wallet data table";
        case Kind::Query: return "database query failed";
        case Kind::TooManyRecords:
            return fmt::format("database holds {} {} records, more than the limit of {}", count, record, limit);
    }
    return "database query failed";
}

// Gives the system's or SQLite's own text apart from message(), which stays general. A Query error
// stored without a SQLite cause yields nothing.
std::optional<std::string> LegacyImportError::cause() const {
    if (kind == Kind::Io) return os_error.message();
    if (kind == Kind::Query && sqlite) return sqlite->message;
    return std::nullopt;
}

std::string LegacyRowProblem::message() const {
    // Must follow the order of the category values, because the value is used directly as the
    // index.
    constexpr std::array<std::string_view, 4> kCategories = {"Io", "Syntax", "Data", "Eof"};
    switch (kind) {
        case Kind::NotText: return "row is not text";
        case Kind::BadJson:
            return fmt::format("row is not the expected json ({})", kCategories[static_cast<std::size_t>(category)]);
        case Kind::RowTooLarge: return "row is larger than the import allows";
        case Kind::BadHex: return fmt::format("{} is not hex of the expected length", field);
        case Kind::TooDeep: return fmt::format("{} is deeper than four levels", field);
        case Kind::OutOfRange: return fmt::format("{} is out of range", field);
        case Kind::TooLong: return fmt::format("{} is longer than the import allows", field);
        case Kind::BadTimestamp: return fmt::format("{} is not an rfc 3339 timestamp", field);
        case Kind::BadSlateId: return "slate id is not a uuid";
        case Kind::BadKey: return "row key is malformed";
        case Kind::TooManyMessages: return "transaction has more messages than the import allows";
    }
    return "row is not text";
}

// ------------------------------------------------------------ files

ImportResult<std::optional<FileStamp>> file_stamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a part of the path is not a directory, so the file cannot exist
        // either. Both cases return success with an empty optional, not an error.
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileStamp>{};
        return std::unexpected(LegacyImportError::io(last_error()));
    }
    // stat follows symbolic links, so a link to a regular file is accepted; directories, pipes and
    // devices are refused.
    if (!S_ISREG(st.st_mode))
        return std::unexpected(LegacyImportError::io(std::make_error_code(std::errc::invalid_argument)));
    FileStamp s;
    s.length = static_cast<std::uint64_t>(st.st_size);
    s.modified = std::pair<std::int64_t, std::int64_t>{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    return std::optional<FileStamp>{s};
}

// Reads the source once, feeding each chunk to its own digest, to the extra one if given, and to
// the destination if given. Errors of source and destination come back in the same form.
std::expected<CopiedFile, CopyError> copy_hashed(const fs::path& source, const fs::path* destination,
                                                 std::uint64_t limit, crypto::Sha256Stream* extra) {
    Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return std::unexpected(CopyError(last_error()));
    Fd out;
    if (destination) {
        // O_EXCL refuses an existing file, so leftovers of an earlier attempt must be gone first.
        // Mode 0600 keeps the copy to its owner.
        out.fd = ::open(destination->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out.fd < 0) return std::unexpected(CopyError(last_error()));
    }
    crypto::Sha256Stream own;
    std::vector<std::uint8_t> buf(kBuffer);
    // One byte beyond the limit tells a full file from one that is too large. With limit 10, a
    // 10-byte file reads 10, then asks for 1 and meets the end; an 11-byte file reaches 11 and
    // fails. A plain + 1 on the largest limit would wrap to 0 and read nothing.
    const std::uint64_t cap = sat_add(limit, 1);
    std::uint64_t total = 0;
    while (total < cap) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), cap - total));
        const ssize_t n = ::read(in.fd, buf.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(CopyError(last_error()));
        }
        if (n == 0) break;
        total = sat_add(total, static_cast<std::uint64_t>(n));
        // Checked before hashing and writing, so the chunk that passes the limit reaches neither.
        // The number reported is the bytes read so far, not the size of the file.
        if (total > limit) return std::unexpected(CopyError(total));
        const crypto::ByteView chunk(buf.data(), static_cast<std::size_t>(n));
        own.update(chunk);
        if (extra) extra->update(chunk);
        if (out.fd >= 0) {
            std::size_t done = 0;
            // write may take only part of a chunk, so the loop continues from the first byte not
            // yet written.
            while (done < chunk.size()) {
                const ssize_t w = ::write(out.fd, chunk.data() + done, chunk.size() - done);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    return std::unexpected(CopyError(last_error()));
                }
                done += static_cast<std::size_t>(w);
            }
        }
    }
    // Brings out write errors that the system reports late; the close in Fd's destructor discards
    // its result.
    if (out.fd >= 0 && ::fsync(out.fd) != 0) return std::unexpected(CopyError(last_error()));
    return CopiedFile{own.finish(), total};
}

std::expected<void, std::error_code> remove_if_present(const fs::path& path) {
    // A missing file counts as removed, so callers can name files that may never have been made,
    // such as the log copy.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
    return {};
}

ImportResult<fs::path> locate_database(const fs::path& folder) {
    // Accepts either the folder that holds "wallet_data" or that inner folder itself.
    const fs::path root = is_dir(folder / "wallet_data") ? folder / "wallet_data" : folder;
    const fs::path db = root / "db" / "sqlite" / "mura.db";
    std::error_code ec;
    // The SQLite file is looked for first, so an LMDB folder beside it does not stop the import.
    if (fs::is_regular_file(db, ec)) return db;
    if (is_dir(root / "db" / "lmdb")) return std::unexpected(LegacyImportError::of(Kind::Lmdb));
    return std::unexpected(LegacyImportError::of(Kind::NotFound));
}

ImportResult<LegacyWalletData> import_history(const fs::path& folder, const fs::path& work_directory,
                                              const LegacyImportLimits& limits) {
    const auto started = std::chrono::steady_clock::now();
    auto db = locate_database(folder);
    if (!db) return std::unexpected(db.error());
    {
        std::error_code ec;
        fs::directory_iterator it(work_directory, ec);
        if (ec) return std::unexpected(LegacyImportError::io(ec));
        // A default-constructed iterator is the end, so any difference means the directory has an
        // entry. The directory must already exist, since opening it reports an error otherwise.
        if (it != fs::directory_iterator()) return std::unexpected(LegacyImportError::of(Kind::WorkDirNotEmpty));
    }
    const fs::path copy = work_directory / "mura.db";
    // SQLite finds a log by the database's name plus "-wal", so the copy has to keep this pairing.
    const fs::path wal_copy = with_suffix(copy, "-wal");
    const fs::path wal = with_suffix(*db, "-wal");

    std::array<std::uint8_t, 32> fingerprint{};
    // Only Changed leads to another round; any error returns at once.
    for (int attempt = 1;; ++attempt) {
        auto r = copy_once(*db, wal, copy, wal_copy, limits.max_database_bytes, fingerprint);
        if (!r) return std::unexpected(r.error());
        if (*r == Attempt::Done) break;
        log_event(LogEvent{LogLevel::Debug,
                           std::string(kCopyTarget),
                           "legacy database changed during copy",
                           {{"attempt", std::to_string(attempt)}}});
        // Runs before the attempt count is checked, so the last changed attempt also leaves no
        // copies. Without it the next attempt would fail on its exclusive create.
        for (const auto* p : {&copy, &wal_copy})
            if (auto rm = remove_if_present(*p); !rm) return std::unexpected(LegacyImportError::io(rm.error()));
        if (attempt == kAttempts) return std::unexpected(LegacyImportError::of(Kind::KeptChanging));
    }

    // The result is held until the cleanup below has run, so the copies are removed whether or not
    // reading succeeded.
    auto data = read_database(copy, fingerprint, limits);
    // The empty suffix names the copy itself; the others are side files SQLite may keep next to
    // it. A failed removal is logged and does not alter the import's result.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (auto rm = remove_if_present(with_suffix(copy, suffix)); !rm)
            log_event(LogEvent{LogLevel::Warn,
                               std::string(kCopyTarget),
                               "legacy database copy not removed",
                               {{"error", rm.error().message()}}});
    }
    if (!data) return std::unexpected(data.error());

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const auto elapsed = ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
    // Skipped rows raise the log level but do not fail the import; the data is returned with its
    // skipped record.
    const bool skipped = data->skipped.any();
    log_event(LogEvent{skipped ? LogLevel::Warn : LogLevel::Info,
                       std::string(kTarget),
                       skipped ? "legacy wallet history read with skipped rows" : "legacy wallet history read",
                       {{"elapsed_ms", std::to_string(elapsed)}}});
    return data;
}

}  // namespace korvo::store::legacy
