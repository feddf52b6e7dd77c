/*
 * Pins the wording of store errors, the cause they carry, and the number and name of each listed
 * record kind. The error texts are compared whole, so a change of wording in the store has to be
 * made here too. Many of them are built around a record kind's name, so renaming one kind shows up
 * both in the table of kinds and in the messages that use it. No database is opened: the errors
 * come straight from their factory functions.
 */
#include <gtest/gtest.h>

#include "korvo/store/error.hpp"

namespace korvo::store {
namespace {

// Pairs an error, built with sample arguments, with the complete message expected for it.
struct Case {
    StoreError error;
    const char* text;
};

TEST(StoreErrorTest, DisplayTextsAreFixedPerKind) {
    // Some arguments become part of the text and others do not. corrupt(RecordKind::ContactOutbox,
    // "stage") gives "stored contact outbox entry has a malformed stage", but the code and detail
    // given to database() and the system error given to io() stay out of the message. The account
    // id 4294967295 and the backup version 18446744073709551615 are the largest unsigned 32-bit
    // and 64-bit values, so a signed conversion on the way to the text would show as -1.
    const Case cases[] = {
        {StoreError::database(1, "x"), "database operation failed"},
        {StoreError::schema_too_new(12, 11), "database schema version 12 is newer than the supported version 11"},
        {StoreError::wal_unavailable(), "database did not switch to write-ahead logging"},
        {StoreError::damaged_set_aside(), "database file is damaged and was moved aside"},
        {StoreError::damaged(), "database file is damaged"},
        {StoreError::corrupt(RecordKind::Transaction, "direction"), "stored transaction has a malformed direction"},
        {StoreError::corrupt(RecordKind::ContactOutbox, "stage"), "stored contact outbox entry has a malformed stage"},
        {StoreError::out_of_range("timestamp"), "timestamp is outside the storable range"},
        {StoreError::account_missing(4294967295u), "account 4294967295 does not exist"},
        {StoreError::transaction_missing(1234567), "transaction 1234567 does not exist"},
        {StoreError::label_taken(), "account label is already used by another account"},
        {StoreError::duplicate(RecordKind::Slate), "slate is already stored"},
        {StoreError::missing(RecordKind::OutboxMessage), "outbox message does not exist"},
        {StoreError::in_use(RecordKind::Transaction), "transaction is still referred to by another record"},
        {StoreError::context_undecryptable(), "private context could not be decrypted"},
        {StoreError::context_unsealable(), "private context could not be encrypted"},
        {StoreError::undecryptable(RecordKind::PendingPairing), "stored pending pairing could not be decrypted"},
        {StoreError::unsealable(RecordKind::PendingInvoice), "pending invoice could not be encrypted"},
        {StoreError::invalid_status(RecordKind::PendingInvoice), "pending invoice cannot take the requested status"},
        {StoreError::invoice_cap_reached(CapScope::PerSender), "per-sender cap on parked invoices is reached"},
        {StoreError::invoice_cap_reached(CapScope::Total), "total cap on parked invoices is reached"},
        {StoreError::contact_cap_reached(ContactCap::ContactSlots), "cap on contact slots is reached"},
        {StoreError::contact_cap_reached(ContactCap::PendingPairings), "cap on pending pairings is reached"},
        {StoreError::unsupported_backup(18446744073709551615ull),
         "contact backup is version 18446744073709551615, which this build cannot read"},
        {StoreError::backup_of_other_network(), "contact backup is for the other network"},
        {StoreError::randomness(std::make_error_code(std::errc::io_error)),
         "operating system randomness is unavailable"},
        {StoreError::poisoned(), "store is unusable after a panic in another thread"},
        {StoreError::io("restrict the database to its owner", std::make_error_code(std::errc::permission_denied)),
         "could not restrict the database to its owner"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// What the fixed messages leave out is found here: io() keeps its system error in os_error, and
// database() keeps the detail text inside the cause.
TEST(StoreErrorTest, OnlyDatabaseRandomnessAndIoCarryACause) {
    auto io = StoreError::io("look for the database", std::make_error_code(std::errc::permission_denied));
    ASSERT_TRUE(io.cause().has_value());
    EXPECT_EQ(io.os_error, std::make_error_code(std::errc::permission_denied));
    auto db = StoreError::database(19, "constraint failed");
    ASSERT_TRUE(db.cause().has_value());
    // Looks for the detail as a part of the cause, so the words around it may change without
    // failing the test.
    EXPECT_NE(db.cause()->find("constraint failed"), std::string::npos);
    EXPECT_FALSE(StoreError::damaged().cause().has_value());
    EXPECT_FALSE(StoreError::corrupt(RecordKind::Output, "features").cause().has_value());
}

TEST(StoreErrorTest, RecordKindTexts) {
    // The order of the rows matters: each row's position must equal the enumerator's number.
    // Account is 0 and TransactionRecord is 18, so a kind inserted in the middle of the enum
    // shifts those after it and fails the number check below. A kind added at the end needs a row
    // here to be covered.
    const std::pair<RecordKind, const char*> kinds[] = {
        {RecordKind::Account, "account"},
        {RecordKind::Output, "output"},
        {RecordKind::Transaction, "transaction"},
        {RecordKind::Slate, "slate"},
        {RecordKind::Context, "private context"},
        {RecordKind::InboxMessage, "inbox message"},
        {RecordKind::OutboxMessage, "outbox message"},
        {RecordKind::Setting, "setting"},
        {RecordKind::SchemaVersion, "schema version"},
        {RecordKind::PendingInvoice, "pending invoice"},
        {RecordKind::Contact, "contact"},
        {RecordKind::ContactMailbox, "contact mailbox"},
        {RecordKind::PendingPairing, "pending pairing"},
        {RecordKind::ContactOutbox, "contact outbox entry"},
        {RecordKind::PeerCapability, "peer capability"},
        {RecordKind::InvoiceAddress, "invoice address"},
        {RecordKind::ImportedTransaction, "imported transaction"},
        {RecordKind::ImportedOutput, "imported output"},
        {RecordKind::TransactionRecord, "transaction record"},
    };
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(kinds[i].first), i);
        EXPECT_EQ(record_kind_text(kinds[i].first), kinds[i].second);
    }
}

}  // namespace
}  // namespace korvo::store
