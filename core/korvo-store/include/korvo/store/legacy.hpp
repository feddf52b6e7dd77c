#pragma once
// The reader of an older wallet's database ("mura.db"): it finds the file in
// the folder the user chose, copies it with its write-ahead log into an empty
// work directory while checking that the older wallet does not write to it,
// reads the copy's key-value table defensively and returns the records it
// could read, with a SHA-256 fingerprint of the bytes copied. The older
// wallet's own files are only ever read, never opened with SQLite.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/hash.hpp"
#include "korvo/store/error.hpp"
#include "korvo/store/types.hpp"

namespace korvo::store::legacy {

/// Bounds of one import, handed in by the caller.
struct LegacyImportLimits {
    std::uint64_t max_database_bytes{0};
    std::uint64_t max_row_bytes{0};
    std::uint64_t max_transactions{0};
    std::uint64_t max_outputs{0};
    /// Most account rows, and separately most derivation-counter rows.
    std::uint64_t max_accounts{0};
};

/// The longest row key that is read; longer keys make the row too large.
inline constexpr std::uint64_t kMaxKeyBytes = 512;

// ------------------------------------------------------------ records

enum class LegacyTxType : std::uint8_t {
    ConfirmedCoinbase,
    TxReceived,
    TxSent,
    TxReceivedCancelled,
    TxSentCancelled,
    TxSentMempool,
    TxReceivedMempool,
    TxSentCreated,
};
enum class LegacyOutputStatus : std::uint8_t { Unconfirmed, Unspent, Locked, Spent, Deleted };

struct LegacyAccount {
    std::string label;
    KeyId path;
    bool operator==(const LegacyAccount&) const = default;
};

struct LegacyTxMessage {
    std::uint64_t participant{0};
    std::array<std::uint8_t, 33> public_key{};
    std::optional<std::string> text;
    std::optional<std::array<std::uint8_t, 64>> signature;
    bool operator==(const LegacyTxMessage&) const = default;
};

struct LegacyTransaction {
    KeyId parent_key_id;
    std::uint32_t id{0};
    std::optional<SlateId> slate_id;
    LegacyTxType type{LegacyTxType::TxReceived};
    Timestamp created_at;
    std::optional<Timestamp> confirmed_at;
    bool confirmed{false};
    std::uint32_t input_count{0};
    std::uint32_t output_count{0};
    std::uint64_t amount_credited{0};
    std::uint64_t amount_debited{0};
    std::optional<std::uint64_t> fee;
    std::optional<std::uint64_t> ttl_cutoff_height;
    std::vector<LegacyTxMessage> messages;
    std::optional<std::string> stored_tx;
    std::optional<CommitmentBytes> kernel_excess;
    std::optional<std::uint64_t> kernel_lookup_min_height;
    std::optional<std::string> public_addr;
    std::optional<std::uint64_t> confirmation_height;
    bool operator==(const LegacyTransaction&) const = default;
};

struct LegacyOutput {
    KeyId root_key_id;
    KeyId key_id;
    std::uint32_t n_child{0};
    std::optional<CommitmentBytes> commit;
    std::optional<std::uint64_t> mmr_index;
    std::uint64_t value{0};
    LegacyOutputStatus status{LegacyOutputStatus::Unspent};
    std::uint64_t height{0};
    std::uint64_t lock_height{0};
    bool coinbase{false};
    std::optional<std::uint32_t> tx_log_entry;
    bool operator==(const LegacyOutput&) const = default;
};

struct LegacyDerivationCounter {
    KeyId parent_key_id;
    std::uint32_t counter{0};
    bool operator==(const LegacyDerivationCounter&) const = default;
};

/// Rows that were not taken, per kind; each stops at 4,294,967,295.
struct LegacySkippedRows {
    std::uint32_t transactions{0};
    std::uint32_t outputs{0};
    std::uint32_t accounts{0};
    std::uint32_t derivation_counters{0};
    bool any() const noexcept { return transactions || outputs || accounts || derivation_counters; }
    bool operator==(const LegacySkippedRows&) const = default;
};

/// What one import read, each list in its fixed order.
struct LegacyWalletData {
    std::vector<LegacyAccount> accounts;
    std::vector<LegacyTransaction> transactions;
    std::vector<LegacyOutput> outputs;
    std::vector<LegacyDerivationCounter> derivation_counters;
    LegacySkippedRows skipped;
    std::array<std::uint8_t, 32> fingerprint{};
};

// ------------------------------------------------------------- errors

/// Why an import read nothing.
struct LegacyImportError {
    enum class Kind : std::uint8_t {
        NotFound,
        Lmdb,
        TooLarge,
        KeptChanging,
        WorkDirNotEmpty,
        Io,
        NotSqlite,
        NoDataTable,
        Query,
        TooManyRecords,
    };
    LegacyImportError() = default;
    explicit LegacyImportError(Kind k) : kind(k) {}

    Kind kind{Kind::NotFound};
    std::uint64_t count{0};             // TooLarge: bytes; TooManyRecords: rows
    std::uint64_t limit{0};             // TooManyRecords
    std::string record;                 // TooManyRecords: "account", "transaction", ...
    std::error_code os_error;           // Io
    std::optional<SqliteCause> sqlite;  // Query

    std::string message() const;
    /// The operating system's or SQLite's text of the cause, if any.
    std::optional<std::string> cause() const;
    bool operator==(const LegacyImportError&) const = default;

    static LegacyImportError of(Kind kind) { return LegacyImportError{kind}; }
    static LegacyImportError too_large(std::uint64_t bytes);
    static LegacyImportError io(std::error_code ec);
    static LegacyImportError query(SqliteCause cause);
    static LegacyImportError too_many(std::uint64_t count, std::uint64_t limit, std::string_view record);
};

/// Why one row was skipped.
struct LegacyRowProblem {
    enum class Kind : std::uint8_t {
        NotText,
        BadJson,
        RowTooLarge,
        BadHex,
        TooDeep,
        OutOfRange,
        TooLong,
        BadTimestamp,
        BadSlateId,
        BadKey,
        TooManyMessages,
    };
    /// The JSON reader's error category of `BadJson`.
    enum class JsonCategory : std::uint8_t { Io, Syntax, Data, Eof };
    LegacyRowProblem() = default;
    LegacyRowProblem(Kind k, std::string f = {}, JsonCategory c = JsonCategory::Syntax)  // NOLINT
        : kind(k), field(std::move(f)), category(c) {}

    Kind kind{Kind::NotText};
    std::string field;  // BadHex, TooDeep, OutOfRange, TooLong, BadTimestamp
    JsonCategory category{JsonCategory::Syntax};

    std::string message() const;
    /// Problems are equal when they display the same text.
    bool operator==(const LegacyRowProblem& o) const { return message() == o.message(); }
};
inline std::ostream& operator<<(std::ostream& os, const LegacyRowProblem& p) { return os << p.message(); }

// --------------------------------------------------------- row values

/// One column value as SQLite returned it.
struct Null {
    bool operator==(const Null&) const = default;
};
using Blob = crypto::Bytes;
using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

template <typename T>
using RowResult = std::expected<T, LegacyRowProblem>;

RowResult<LegacyAccount> convert_account(const Value& value);
RowResult<LegacyDerivationCounter> convert_derivation_counter(const Value& key, const Value& value);
RowResult<LegacyTransaction> convert_transaction(const Value& value);
RowResult<LegacyOutput> convert_output(const Value& value);

// ------------------------------------------------------------ reading

template <typename T>
using ImportResult = std::expected<T, LegacyImportError>;

/// Copies and reads an older wallet's database. Blocking: run it on the
/// blocking pool. `work_directory` must exist and be empty; the import
/// removes only the files it made there.
ImportResult<LegacyWalletData> import_history(const std::filesystem::path& folder,
                                              const std::filesystem::path& work_directory,
                                              const LegacyImportLimits& limits);

/// folder/"wallet_data" (when it is a folder) or the folder itself, then
/// "db/sqlite/mura.db"; `Lmdb` when only "db/lmdb" is there.
ImportResult<std::filesystem::path> locate_database(const std::filesystem::path& folder);

/// Size and change time of a regular file (links followed).
struct FileStamp {
    std::uint64_t length{0};
    std::optional<std::pair<std::int64_t, std::int64_t>> modified;  // seconds, nanoseconds
    bool operator==(const FileStamp&) const = default;
};
/// None when nothing is at the path; `Io` (invalid input) for anything but a
/// regular file.
ImportResult<std::optional<FileStamp>> file_stamp(const std::filesystem::path& path);

/// What `copy_hashed` read: the file's own SHA-256 and its length.
struct CopiedFile {
    std::array<std::uint8_t, 32> digest{};
    std::uint64_t bytes{0};
};
/// A file error of `copy_hashed`: too large, or the operating system's error.
using CopyError = std::variant<std::uint64_t, std::error_code>;
/// Reads `source` to its end (at most limit + 1 bytes), hashing it, feeding
/// `extra` and writing `destination` (created exclusively, mode 0600, synced)
/// when given. More than `limit` bytes is the too-large error with the count.
std::expected<CopiedFile, CopyError> copy_hashed(const std::filesystem::path& source,
                                                 const std::filesystem::path* destination, std::uint64_t limit,
                                                 crypto::Sha256Stream* extra);

/// Removes a file; nothing there is fine.
std::expected<void, std::error_code> remove_if_present(const std::filesystem::path& path);

/// Reads the private copy at `copy`.
ImportResult<LegacyWalletData> read_database(const std::filesystem::path& copy,
                                             const std::array<std::uint8_t, 32>& fingerprint,
                                             const LegacyImportLimits& limits);

/// The record kinds in reading order.
enum class RecordKindOfRow : std::uint8_t { Account, DerivationCounter, Transaction, Output };
/// Emits the kind's skipped-row event (debug) with the problem's text.
void log_skipped_row(RecordKindOfRow kind, const LegacyRowProblem& problem);

}  // namespace korvo::store::legacy
