#pragma once
// A contact's entry in the contact backup document and the store's
// conversions between such an entry and the stored contact and mailbox
// rows. Writing and reading the document's JSON text belongs to the contact
// book codec; the conversions here check every field and write nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/store/contacts.hpp"

namespace korvo::store::contacts::backup {

/// A card as the document carries it: only its bytes, in hex.
struct CardEntry {
    std::string card;
    bool operator==(const CardEntry&) const = default;
};

/// The four previous-home columns of a mailbox row.
struct PreviousEntry {
    std::string relay;
    std::string peer_mailbox;
    std::string our_mailbox;
    std::string until;  // timestamp text
    bool operator==(const PreviousEntry&) const = default;
};

struct MailboxEntry {
    std::string peer_mailbox;
    std::string our_mailbox;
    std::string home_relay;
    std::optional<std::string> onion;
    std::optional<PreviousEntry> previous;
    bool operator==(const MailboxEntry&) const = default;
};

/// One contact of the document. Byte fields are hex text, times timestamp
/// text, the state and seal their stored texts.
struct Entry {
    std::string contact_id;
    std::uint32_t account{0};
    std::uint32_t slot{0};
    std::string box_salt;
    std::optional<std::string> sas;
    std::string own_card;
    std::string label;
    std::string state;
    std::optional<std::string> verified_at;
    bool allow_invoices{false};
    std::string seal;
    std::optional<std::string> last_sealed_in;
    std::optional<std::string> app_contact;
    std::string created_at;
    std::string updated_at;
    CardEntry peer;
    std::optional<CardEntry> alternate;
    std::optional<MailboxEntry> mailbox;
    bool operator==(const Entry&) const = default;
};

/// One row of the contact slot counters.
struct CounterEntry {
    std::uint32_t account{0};
    std::uint32_t next_slot{0};
    bool operator==(const CounterEntry&) const = default;
};

/// Decodes and verifies a card's bytes for the wallet's network and gives
/// its columns, or nothing when the card is refused. Supplied by the caller.
using CardReader = std::function<std::optional<CardRecord>(crypto::ByteView card)>;

struct ImportedContact {
    ContactRecord contact;
    std::optional<MailboxRecord> mailbox;  // without back-off rows
};

/// The records of one entry, marked as imported from a backup. Every
/// failure is "stored contact has a malformed <label>" and converts nothing
/// further; only paired, verified and keys-changed contacts are taken.
StoreResult<ImportedContact> contact_from_backup_entry(const Entry& entry, const CardReader& reader);
/// The reader must accept the bytes and give back exactly those bytes.
StoreResult<CardRecord> card_from_backup_entry(const CardEntry& entry, const CardReader& reader);
/// The mailbox row as the document carries it (back-off rows stay out).
MailboxEntry mailbox_to_backup_entry(const MailboxRecord& record);

/// Two lower-case digits per byte.
std::string backup_hex(crypto::ByteView bytes);
/// An even number of digits of either case; nothing else (no sign, no space).
std::optional<crypto::Bytes> backup_unhex(std::string_view text);
/// RFC 3339 in UTC with "Z", fractional seconds only when they are not zero.
std::string backup_timestamp_text(const Timestamp& t);
/// An RFC 3339 date-time with "Z" or a numeric offset, any number of
/// fractional digits; nothing for any other text.
std::optional<Timestamp> backup_timestamp(std::string_view text);

}  // namespace korvo::store::contacts::backup
