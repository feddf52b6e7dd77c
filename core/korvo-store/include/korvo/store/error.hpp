#pragma once
// The error of every wallet database operation, with its fixed display texts.
// No error ever carries secret material: only kinds, numbers, field names and
// the causes reported by SQLite or the operating system.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

namespace korvo::store {

/// The record an error is about. Numbers are fixed.
enum class RecordKind : std::uint8_t {
    Account = 0,
    Output = 1,
    Transaction = 2,
    Slate = 3,
    Context = 4,
    InboxMessage = 5,
    OutboxMessage = 6,
    Setting = 7,
    SchemaVersion = 8,
    PendingInvoice = 9,
    Contact = 10,
    ContactMailbox = 11,
    PendingPairing = 12,
    ContactOutbox = 13,
    PeerCapability = 14,
    InvoiceAddress = 15,
    ImportedTransaction = 16,
    ImportedOutput = 17,
    TransactionRecord = 18,
};
std::string_view record_kind_text(RecordKind kind) noexcept;

/// Which cap on parked invoices was reached.
enum class CapScope : std::uint8_t { Total = 0, PerSender = 1 };
std::string_view cap_scope_text(CapScope scope) noexcept;

/// Which cap of the contact tables was reached.
enum class ContactCap : std::uint8_t { Contacts = 0, PendingPairings = 1, ContactSlots = 2 };
std::string_view contact_cap_text(ContactCap cap) noexcept;

enum class StoreErrorKind : std::uint8_t {
    Database = 0,
    SchemaTooNew = 1,
    WalUnavailable = 2,
    DamagedSetAside = 3,
    Damaged = 4,
    Corrupt = 5,
    OutOfRange = 6,
    AccountMissing = 7,
    TransactionMissing = 8,
    LabelTaken = 9,
    Duplicate = 10,
    Missing = 11,
    InUse = 12,
    ContextUndecryptable = 13,
    ContextUnsealable = 14,
    Undecryptable = 15,
    Unsealable = 16,
    InvalidStatus = 17,
    InvoiceCapReached = 18,
    ContactCapReached = 19,
    UnsupportedBackup = 20,
    BackupOfOtherNetwork = 21,
    Randomness = 22,
    Poisoned = 23,
    Io = 24,
};

/// What SQLite reported for a failed call.
struct SqliteCause {
    int code{0};          // extended result code
    std::string message;  // sqlite3_errmsg / sqlite3_errstr text
    int primary() const noexcept { return code & 0xff; }
    bool operator==(const SqliteCause&) const = default;
};

struct StoreError {
    StoreErrorKind kind{StoreErrorKind::Database};
    RecordKind record{
        RecordKind::Account};         // Corrupt, Duplicate, Missing, InUse, Undecryptable, Unsealable, InvalidStatus
    std::string field;                // Corrupt, OutOfRange; Io: the action text
    std::uint64_t number{0};          // SchemaTooNew: found; AccountMissing, TransactionMissing, UnsupportedBackup
    std::uint32_t supported{0};       // SchemaTooNew
    CapScope scope{CapScope::Total};  // InvoiceCapReached
    ContactCap cap{ContactCap::Contacts};  // ContactCapReached
    std::optional<SqliteCause> sqlite;     // cause of Database
    std::error_code os_error;              // cause of Randomness, Io

    /// The fixed display text of the error.
    std::string message() const;
    /// The text of the underlying cause (Database, Randomness, Io), if any.
    std::optional<std::string> cause() const;
    bool operator==(const StoreError&) const = default;

    static StoreError database(int code, std::string message);
    static StoreError schema_too_new(std::uint64_t found, std::uint32_t supported);
    static StoreError wal_unavailable();
    static StoreError damaged_set_aside();
    static StoreError damaged();
    static StoreError corrupt(RecordKind record, std::string_view field);
    static StoreError out_of_range(std::string_view field);
    static StoreError account_missing(std::uint32_t index);
    static StoreError transaction_missing(std::uint32_t id);
    static StoreError label_taken();
    static StoreError duplicate(RecordKind record);
    static StoreError missing(RecordKind record);
    static StoreError in_use(RecordKind record);
    static StoreError context_undecryptable();
    static StoreError context_unsealable();
    static StoreError undecryptable(RecordKind record);
    static StoreError unsealable(RecordKind record);
    static StoreError invalid_status(RecordKind record);
    static StoreError invoice_cap_reached(CapScope scope);
    static StoreError contact_cap_reached(ContactCap cap);
    static StoreError unsupported_backup(std::uint64_t version);
    static StoreError backup_of_other_network();
    static StoreError randomness(std::error_code cause);
    static StoreError poisoned();
    static StoreError io(std::string_view action, std::error_code cause);
};

inline std::ostream& operator<<(std::ostream& os, const StoreError& e) { return os << e.message(); }

/// Action texts of the I/O error kind, all used while opening the database.
namespace io_action {
inline constexpr std::string_view kLookForDatabase = "look for the database";
inline constexpr std::string_view kLookForLog = "look for a database log";
inline constexpr std::string_view kRestrict = "restrict the database to its owner";
inline constexpr std::string_view kNameDamaged = "name the damaged database";
inline constexpr std::string_view kMoveDamaged = "move the damaged database aside";
}  // namespace io_action

}  // namespace korvo::store
