/*
 * Builds the store's errors and turns them into text. A factory starts from a default StoreError,
 * sets its kind and fills just the fields which that kind uses, so the rest keep their defaults.
 * Later message() switches on the kind and either returns a fixed phrase or formats one from those
 * fields, while cause() gives the lower-level reason for the kinds that carry one. A new kind
 * therefore needs a factory, a case in message() and, if it wraps another failure, a case in
 * cause().
 */
#include "korvo/store/error.hpp"

#include <fmt/format.h>

namespace korvo::store {

// The phrases are lower case and have no article because message() drops them into the middle of a
// sentence. The switch has no default label, which lets a compiler that warns about unhandled
// enumerators point at a kind added without a phrase.
std::string_view record_kind_text(RecordKind kind) noexcept {
    switch (kind) {
        case RecordKind::Account: return "account";
        case RecordKind::Output: return "output";
        case RecordKind::Transaction: return "transaction";
        case RecordKind::Slate: return "slate";
        case RecordKind::Context: return "private context";
        case RecordKind::InboxMessage: return "inbox message";
        case RecordKind::OutboxMessage: return "outbox message";
        case RecordKind::Setting: return "setting";
        case RecordKind::SchemaVersion: return "schema version";
        case RecordKind::PendingInvoice: return "pending invoice";
        case RecordKind::Contact: return "contact";
        case RecordKind::ContactMailbox: return "contact mailbox";
        case RecordKind::PendingPairing: return "pending pairing";
        case RecordKind::ContactOutbox: return "contact outbox entry";
        case RecordKind::PeerCapability: return "peer capability";
        case RecordKind::InvoiceAddress: return "invoice address";
        case RecordKind::ImportedTransaction: return "imported transaction";
        case RecordKind::ImportedOutput: return "imported output";
        case RecordKind::TransactionRecord: return "transaction record";
    }
    // Reached by a value that matches no case, such as an integer cast to the enum; the sentence
    // built around it still reads properly.
    return "record";
}

// Any scope other than Total reads as "per-sender", so a third scope would need its own branch
// here.
std::string_view cap_scope_text(CapScope scope) noexcept { return scope == CapScope::Total ? "total" : "per-sender"; }

std::string_view contact_cap_text(ContactCap cap) noexcept {
    switch (cap) {
        case ContactCap::Contacts: return "contacts";
        case ContactCap::PendingPairings: return "pending pairings";
        case ContactCap::ContactSlots: return "contact slots";
    }
    // A value outside the enumerators falls back to the same word as Contacts.
    return "contacts";
}

// Which fields are meaningful depends on kind: number, for instance, is a schema version, an
// account index, a transaction id or a backup version. An error given a kind without its factory
// would print the defaults of the other fields.
std::string StoreError::message() const {
    switch (kind) {
        case StoreErrorKind::Database: return "database operation failed";
        case StoreErrorKind::SchemaTooNew:
            return fmt::format("database schema version {} is newer than the supported version {}", number, supported);
        case StoreErrorKind::WalUnavailable: return "database did not switch to write-ahead logging";
        case StoreErrorKind::DamagedSetAside: return "database file is damaged and was moved aside";
        case StoreErrorKind::Damaged: return "database file is damaged";
        case StoreErrorKind::Corrupt:
            // For example, corrupt(RecordKind::Contact, "contact id") reads "stored contact has a
            // malformed contact id".
            return fmt::format("stored {} has a malformed {}", record_kind_text(record), field);
        case StoreErrorKind::OutOfRange: return fmt::format("{} is outside the storable range", field);
        case StoreErrorKind::AccountMissing: return fmt::format("account {} does not exist", number);
        case StoreErrorKind::TransactionMissing: return fmt::format("transaction {} does not exist", number);
        case StoreErrorKind::LabelTaken: return "account label is already used by another account";
        case StoreErrorKind::Duplicate: return fmt::format("{} is already stored", record_kind_text(record));
        case StoreErrorKind::Missing: return fmt::format("{} does not exist", record_kind_text(record));
        case StoreErrorKind::InUse:
            return fmt::format("{} is still referred to by another record", record_kind_text(record));
        case StoreErrorKind::ContextUndecryptable: return "private context could not be decrypted";
        case StoreErrorKind::ContextUnsealable: return "private context could not be encrypted";
        case StoreErrorKind::Undecryptable:
            return fmt::format("stored {} could not be decrypted", record_kind_text(record));
        case StoreErrorKind::Unsealable: return fmt::format("{} could not be encrypted", record_kind_text(record));
        case StoreErrorKind::InvalidStatus:
            return fmt::format("{} cannot take the requested status", record_kind_text(record));
        case StoreErrorKind::InvoiceCapReached:
            return fmt::format("{} cap on parked invoices is reached", cap_scope_text(scope));
        case StoreErrorKind::ContactCapReached: return fmt::format("cap on {} is reached", contact_cap_text(cap));
        case StoreErrorKind::UnsupportedBackup:
            return fmt::format("contact backup is version {}, which this build cannot read", number);
        case StoreErrorKind::BackupOfOtherNetwork: return "contact backup is for the other network";
        case StoreErrorKind::Randomness: return "operating system randomness is unavailable";
        case StoreErrorKind::Poisoned: return "store is unusable after a panic in another thread";
        // For Io, field holds an action and not a column name, so it must be a verb phrase: "open
        // the file" gives "could not open the file".
        case StoreErrorKind::Io: return fmt::format("could not {}", field);
    }
    // Keeps the function returning text for a kind that has no case above.
    return "database operation failed";
}

// Returns nothing for kinds whose message already says all there is. For the others this text is
// kept apart from message(), so a caller can show the plain sentence alone and log the detail.
std::optional<std::string> StoreError::cause() const {
    switch (kind) {
        case StoreErrorKind::Database:
            // The SQLite detail is optional: a Database error that was not built by database() can
            // lack it, and then has no cause to report.
            if (sqlite) return fmt::format("{} (code {})", sqlite->message, sqlite->code);
            return std::nullopt;
        case StoreErrorKind::Randomness:
        case StoreErrorKind::Io: return os_error.message();
        default: return std::nullopt;
    }
}

namespace {
// Common start of the factories; everything except kind is left at its default.
StoreError of(StoreErrorKind k) {
    StoreError e;
    e.kind = k;
    return e;
}
// Same start for kinds whose text names a record; message() passes that record to
// record_kind_text().
StoreError of_record(StoreErrorKind k, RecordKind r) {
    StoreError e = of(k);
    e.record = r;
    return e;
}
}  // namespace

// The code and text do not appear in message(), which stays generic for this kind; cause() prints
// them as "text (code n)".
StoreError StoreError::database(int code, std::string message) {
    StoreError e = of(StoreErrorKind::Database);
    e.sqlite = SqliteCause{code, std::move(message)};
    return e;
}
// Nothing is compared here, so the caller must already have found that the version is too new.
// With found 9 and supported 7 the text is "database schema version 9 is newer than the supported
// version 7".
StoreError StoreError::schema_too_new(std::uint64_t found, std::uint32_t supported) {
    StoreError e = of(StoreErrorKind::SchemaTooNew);
    e.number = found;
    e.supported = supported;
    return e;
}
StoreError StoreError::wal_unavailable() { return of(StoreErrorKind::WalUnavailable); }
StoreError StoreError::damaged_set_aside() { return of(StoreErrorKind::DamagedSetAside); }
StoreError StoreError::damaged() { return of(StoreErrorKind::Damaged); }
// The field name is copied into the error, so the caller's view need not outlive the call.
StoreError StoreError::corrupt(RecordKind record, std::string_view field) {
    StoreError e = of_record(StoreErrorKind::Corrupt, record);
    e.field = std::string(field);
    return e;
}
StoreError StoreError::out_of_range(std::string_view field) {
    StoreError e = of(StoreErrorKind::OutOfRange);
    e.field = std::string(field);
    return e;
}
StoreError StoreError::account_missing(std::uint32_t index) {
    StoreError e = of(StoreErrorKind::AccountMissing);
    e.number = index;
    return e;
}
StoreError StoreError::transaction_missing(std::uint32_t id) {
    StoreError e = of(StoreErrorKind::TransactionMissing);
    e.number = id;
    return e;
}
StoreError StoreError::label_taken() { return of(StoreErrorKind::LabelTaken); }
StoreError StoreError::duplicate(RecordKind r) { return of_record(StoreErrorKind::Duplicate, r); }
StoreError StoreError::missing(RecordKind r) { return of_record(StoreErrorKind::Missing, r); }
StoreError StoreError::in_use(RecordKind r) { return of_record(StoreErrorKind::InUse, r); }
StoreError StoreError::context_undecryptable() { return of(StoreErrorKind::ContextUndecryptable); }
StoreError StoreError::context_unsealable() { return of(StoreErrorKind::ContextUnsealable); }
StoreError StoreError::undecryptable(RecordKind r) { return of_record(StoreErrorKind::Undecryptable, r); }
StoreError StoreError::unsealable(RecordKind r) { return of_record(StoreErrorKind::Unsealable, r); }
StoreError StoreError::invalid_status(RecordKind r) { return of_record(StoreErrorKind::InvalidStatus, r); }
// The scope is what tells a full store from a single sender at its limit, since both use the same
// kind.
StoreError StoreError::invoice_cap_reached(CapScope scope) {
    StoreError e = of(StoreErrorKind::InvoiceCapReached);
    e.scope = scope;
    return e;
}
StoreError StoreError::contact_cap_reached(ContactCap cap) {
    StoreError e = of(StoreErrorKind::ContactCapReached);
    e.cap = cap;
    return e;
}
StoreError StoreError::unsupported_backup(std::uint64_t version) {
    StoreError e = of(StoreErrorKind::UnsupportedBackup);
    e.number = version;
    return e;
}
StoreError StoreError::backup_of_other_network() { return of(StoreErrorKind::BackupOfOtherNetwork); }
// The error code is stored unformatted; its text is looked up when cause() is called.
StoreError StoreError::randomness(std::error_code cause) {
    StoreError e = of(StoreErrorKind::Randomness);
    e.os_error = cause;
    return e;
}
StoreError StoreError::poisoned() { return of(StoreErrorKind::Poisoned); }
// Both parts are needed: the action becomes the message and the error code becomes the cause.
StoreError StoreError::io(std::string_view action, std::error_code cause) {
    StoreError e = of(StoreErrorKind::Io);
    e.field = std::string(action);
    e.os_error = cause;
    return e;
}

}  // namespace korvo::store
