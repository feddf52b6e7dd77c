#pragma once
// The reads of contacts and pairings that the contact calls make, each run
// inside the caller's read transaction (the stamp check excepted, which may
// mark the contact inside a write transaction).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "korvo/contact/contact_rules.hpp"
#include "korvo/contact/envelope.hpp"
#include "korvo/contact/pairing_error.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/store/pairings.hpp"

namespace korvo::contact::reads {

namespace sc = store::contacts;

/// One contact as the contact calls show it.
struct ContactView {
    contacts::ContactSummary summary;
    std::optional<sc::MailboxRecord> mailboxes;
    bool unpaired{false};
};
ContactView contact_view(const sc::ContactRecord& r, std::optional<sc::MailboxRecord> mailboxes, bool unpaired,
                         crypto::TimePoint now);
/// Whether "contact.unpaired." of the contact is set.
std::expected<bool, PairingError> read_unpaired_marker(store::StoreTx& tx, const store::ContactId& id);

/// Ordinary contacts (slot below 65,536) that hold a card, in creation order.
std::expected<std::vector<ContactView>, PairingError> read_contact_views(store::StoreTx& tx, crypto::TimePoint now);
/// Contacts on private slots, with or without a card.
std::expected<std::vector<ContactView>, PairingError> read_private_pairings(store::StoreTx& tx, crypto::TimePoint now);
/// "no such contact" when it is missing.
std::expected<ContactView, PairingError> read_contact_view(store::StoreTx& tx, const store::ContactId& id,
                                                           crypto::TimePoint now);

/// A pairing in progress as the pending-pairing call shows it.
struct PendingPairingView {
    store::PairingId pairing_id{};
    store::ContactId contact_id{};
    store::PairingRole role{store::PairingRole::Inviter};
    store::Timestamp expires_at;
    store::Timestamp created_at;
    std::string name;  // the inviter's name the invite carries
    std::string host;
    std::uint16_t port{443};
    std::string label;  // the label this wallet keeps for the pairing's contact
};
/// Pairings whose placeholder contact exists without a card on an ordinary
/// slot, oldest first; an invite that no longer reads is "data this wallet
/// stored could not be read".
std::expected<std::vector<PendingPairingView>, PairingError> read_pending_pairings(store::StoreTx& tx,
                                                                                   std::uint8_t network);

std::expected<sc::ContactRecord, PairingError> require_contact(store::StoreTx& tx, const store::ContactId& id);

struct PairingContact {
    sc::PairingRecord pairing;
    sc::ContactRecord contact;
    std::optional<sc::MailboxRecord> mailboxes;
};
std::expected<std::optional<PairingContact>, PairingError> read_pairing_contact(store::StoreTx& tx,
                                                                                const store::PairingId& id);

/// The contact and its mailboxes when an unpaired notice is due to it.
std::expected<std::optional<std::pair<sc::ContactRecord, sc::MailboxRecord>>, PairingError> read_unpair_target(
    store::StoreTx& tx, const store::ContactId& id);

/// Whether an envelope of a contact is kept, by its send time: at most a
/// day ahead of the clock and at most thirty days old; a contact that sent
/// one stamped envelope is marked, and its unstamped ones are dropped, save
/// key checks and their answers: earlier versions sent those unstamped, and
/// their own markers already refuse a repeat.
/// Runs in a write transaction (it may mark the contact).
std::expected<bool, PairingError> check_envelope_stamp(store::StoreTx& tx, const store::ContactId& id,
                                                       std::optional<std::int64_t> send_time, std::int64_t now,
                                                       MessageType type = MessageType::Payload);

}  // namespace korvo::contact::reads
