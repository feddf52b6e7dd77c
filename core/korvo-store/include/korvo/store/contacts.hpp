#pragma once
// The contact rows and the contact slot counters. Every operation runs
// inside the caller's open transaction.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvo/store/sealed.hpp"
#include "korvo/store/wallet_store.hpp"

namespace korvo::store::contacts {

/// A contact's card as its seven columns keep it.
struct CardRecord {
    crypto::Bytes card;
    std::array<std::uint8_t, 32> sig_key{};
    std::array<std::uint8_t, 32> enc_key{};
    std::array<std::uint8_t, 32> hint_key{};
    std::uint32_t seq{0};
    ContactKind kind{ContactKind::Person};
    std::string name;
    bool operator==(const CardRecord&) const = default;
};

struct ContactRecord {
    ContactId id{};
    std::optional<CardRecord> card;
    std::optional<CardRecord> alt_card;
    std::string label;
    ContactState state{ContactState::PendingInvite};
    std::optional<Timestamp> verified_at;
    bool allow_invoices{false};
    SealState seal{SealState::On};
    std::optional<Timestamp> last_sealed_in;
    std::optional<std::string> app_contact;
    bool imported_from_backup{false};
    Timestamp created_at;
    Timestamp updated_at;
    std::uint32_t account{0};
    std::uint32_t slot{0};
    std::array<std::uint8_t, 16> box_salt{};
    std::optional<std::array<std::uint8_t, 4>> sas;
    crypto::Bytes own_card;
    bool operator==(const ContactRecord&) const = default;
};

/// A row that does not decode: its id (when that much reads) and the problem.
struct DamagedContact {
    std::optional<ContactId> id;
    StoreError error;
};
/// One row of a listing: the record, or the problem of that row alone.
using ContactEntry = std::variant<ContactRecord, DamagedContact>;

inline constexpr std::size_t kMaxContacts = 10'000;
/// Slots the counters hand out are below this; private slots start here.
inline constexpr std::uint32_t kSlotLimit = 65'536;

StoreResult<void> put_contact(StoreTx& tx, const ContactRecord& record);
StoreResult<std::optional<ContactRecord>> get_contact(StoreTx& tx, const ContactId& id);
StoreResult<std::optional<ContactRecord>> find_contact_by_sig_key(StoreTx& tx, const std::array<std::uint8_t, 32>& key);
/// The oldest contact whose current card has this hint key; none when no
/// card has it (an alternate card's key is not searched).
StoreResult<std::optional<ContactRecord>> find_contact_by_hint_key(StoreTx& tx,
                                                                   const std::array<std::uint8_t, 32>& key);
/// The contacts whose own mailbox, now or before it moved, is `mailbox`, in
/// creation order; a row that does not decode ends the read with its error.
StoreResult<std::vector<ContactRecord>> contacts_for_mailbox(StoreTx& tx, std::string_view mailbox);
/// The contacts that may send invoices, in creation order; a row that does
/// not decode ends the read with its error.
StoreResult<std::vector<ContactRecord>> list_invoice_contacts(StoreTx& tx);
/// Every row in creation order; a row that does not decode is reported in
/// its place and hides no other.
StoreResult<std::vector<ContactEntry>> list_contacts(StoreTx& tx);
/// The decodable rows of `list_contacts`.
StoreResult<std::vector<ContactRecord>> list_readable_contacts(StoreTx& tx);
StoreResult<bool> delete_contact(StoreTx& tx, const ContactId& id);

StoreResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> list_slot_counters(StoreTx& tx);
StoreResult<std::optional<std::uint32_t>> get_next_slot(StoreTx& tx, std::uint32_t account);
/// The account's next slot (or `first` for a new account), counting on.
StoreResult<std::uint32_t> allocate_slot(StoreTx& tx, std::uint32_t account, std::uint32_t first);
/// Raises the account's counter to `next` (never lowers it).
StoreResult<void> bump_slot_counter(StoreTx& tx, std::uint32_t account, std::uint32_t next);

/// A pairing in progress (one row of `pairings`); its secrets are sealed in the file.
struct PairingRecord {
    PairingId id{};
    PairingRole role{PairingRole::Inviter};
    ContactId contact_id{};
    PairingSecrets secrets;
    InviteId invite_key{};
    Timestamp expires_at;
    std::string our_mailbox;
    std::optional<std::string> peer_mailbox;
    PairingState state{PairingState::PendingInvite};
    Timestamp created_at;
    crypto::Bytes invite;
};
inline constexpr std::size_t kMaxPairings = 64;

StoreResult<void> put_pairing(StoreTx& tx, const PairingRecord& record);
StoreResult<std::optional<PairingRecord>> get_pairing(StoreTx& tx, const PairingId& id);
StoreResult<std::optional<PairingRecord>> get_pairing_by_invite(StoreTx& tx, const InviteId& key);
StoreResult<bool> delete_pairing(StoreTx& tx, const PairingId& id);
/// Removes every pairing that expires at or before `now`; how many went.
StoreResult<std::uint64_t> purge_expired_pairings(StoreTx& tx, const Timestamp& now);

/// The home a contact's mailboxes had before they moved, kept until `until`.
struct PreviousHome {
    std::string relay;
    std::string peer_mailbox;
    std::string our_mailbox;
    Timestamp until;
    bool operator==(const PreviousHome&) const = default;
};

/// The mailboxes of a paired contact (its relay back-off rows are kept apart).
struct MailboxRecord {
    ContactId contact_id{};
    std::string peer_mailbox;
    std::string our_mailbox;
    std::string home_relay;
    std::optional<std::string> onion;
    std::optional<PreviousHome> previous = std::nullopt;
    bool operator==(const MailboxRecord&) const = default;
};
StoreResult<void> put_contact_mailboxes(StoreTx& tx, const MailboxRecord& record);
StoreResult<std::optional<MailboxRecord>> get_contact_mailboxes(StoreTx& tx, const ContactId& id);

/// Deletes the contact's pending invoices that are not paid (with their
/// "contact.invoice." notes); the slate ids removed, in slate id order.
StoreResult<std::vector<SlateId>> drop_contact_invoices(StoreTx& tx, const ContactId& id);

}  // namespace korvo::store::contacts
