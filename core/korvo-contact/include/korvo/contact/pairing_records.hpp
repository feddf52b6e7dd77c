#pragma once
// The store side of a pairing in progress and of a pairing's end, run inside
// the caller's one write or read transaction: this wallet's card for a slot,
// the mailboxes of a pairing, the pending records of an invite and of its
// answer, completing, abandoning and the short-code decision.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "korvo/contact/card.hpp"
#include "korvo/contact/keys.hpp"
#include "korvo/contact/lookup.hpp"
#include "korvo/contact/pairing.hpp"
#include "korvo/contact/pairing_error.hpp"
#include "korvo/contact/private_keys.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/store/contacts.hpp"
#include "korvo/store/pairings.hpp"
#include "korvo/transport/relay_address.hpp"

namespace korvo::contact::pairing {

namespace sc = store::contacts;

/// The private-context participant under which a contact's pairing keys are kept.
inline constexpr std::uint8_t kPrivateParticipant = 193;
/// Seconds after its expiry that an invite is still answered.
inline constexpr std::int64_t kInviteGrace = 600;

/// The wallet's contact key material as the store logic needs it.
struct WalletKeys {
    collect::AccountSecret account_secret;
    std::uint8_t network{kMainNetwork};
    transport::RelayNetwork relay_network() const noexcept {
        return network == kMainNetwork ? transport::RelayNetwork::Mainnet : transport::RelayNetwork::Zevadev;
    }
};

/// "host:port", the port always written.
std::string endpoint_text(const transport::RelayEndpoint& e);

/// The contact-key root of an account.
std::expected<crypto::SecretBytes<32>, PairingError> contact_root_of(const WalletKeys& w, std::uint32_t account);
std::expected<keys::SlotKeys, PairingError> mailbox_for_slot(const WalletKeys& w, std::uint32_t account,
                                                             std::uint32_t slot,
                                                             const std::array<std::uint8_t, 16>& box_salt);
/// The keys of a private slot: derived from the pairing's first and second
/// private keys, not from the wallet's seed.
std::expected<keys::SlotKeys, PairingError> private_mailbox_for_slot(const contacts::PrivateSlotKeys& k,
                                                                     std::uint32_t slot);
/// The private form when private keys are given, else the ordinary one.
std::expected<keys::SlotKeys, PairingError> slot_mailbox(const WalletKeys& w, std::uint32_t account, std::uint32_t slot,
                                                         const std::array<std::uint8_t, 16>& box_salt,
                                                         const contacts::PrivateSlotKeys* private_keys);
/// The slot keys of a contact record, given what reading its private keys
/// gave: the ordinary form for a contact that is no private pairing, the
/// private form with its keys, "no such contact" when they are missing or
/// unreadable. A private pairing read as no private pairing (the default)
/// is "the pairing is of another class".
std::expected<keys::SlotKeys, PairingError> mailbox_for_record(const WalletKeys& w, const sc::ContactRecord& r,
                                                               const contacts::PrivateKeysReading& reading = {});
/// Reads the contact's private keys, then as `mailbox_for_record` with the
/// given box salt; missing or unreadable private keys give no keys.
std::expected<std::optional<keys::SlotKeys>, PairingError> mailbox_for_contact(
    store::StoreTx& tx, const WalletKeys& w, const sc::ContactRecord& r, const std::array<std::uint8_t, 16>& box_salt);
std::expected<transport::RelayIdentity, PairingError> mailbox_identity(const keys::SlotKeys& k,
                                                                       transport::RelayNetwork network,
                                                                       const transport::RelayEndpoint& relay);

/// The two mailboxes of one side of a pairing: the box that side drains and
/// the identity it posts from.
struct PairingBoxes {
    transport::RelayIdentity box;
    transport::RelayIdentity from;
};
std::expected<PairingBoxes, PairingError> pairing_mailboxes(const Id16& seed, std::uint8_t network,
                                                            const transport::RelayEndpoint& relay);

/// This wallet's signed card for a slot on its home relay.
std::expected<ContactCard, PairingError> own_card(const keys::SlotKeys& k, std::uint8_t network,
                                                  const transport::RelayEndpoint& home, std::uint8_t kind,
                                                  std::string_view name);

sc::ContactRecord new_contact_record(const store::ContactId& id, std::uint32_t account, std::uint32_t slot,
                                     const std::array<std::uint8_t, 16>& box_salt, const ContactCard& own,
                                     store::ContactState state, std::int64_t now);
sc::CardRecord card_record(const ContactCard& c);
bool same_card_keys(const sc::CardRecord& stored, const ContactCard& c);

/// "this contact is already paired" when the card is this wallet's own card
/// (`own`), or another contact than `self` holds its signature key.
std::expected<void, PairingError> already_paired(store::StoreTx& tx, const ContactCard& own, const ContactCard& other,
                                                 const store::ContactId& self);

/// The pairing row that names a contact, if any.
std::expected<std::optional<sc::PairingRecord>, PairingError> pairing_of_contact(store::StoreTx& tx,
                                                                                 const store::ContactId& id);

// ------------------------------------------------------------- invites

struct InviteRequest {
    std::uint32_t account{0};
    std::string name;
    std::uint8_t kind{0};
    std::int64_t lifetime{3'600};
    transport::RelayEndpoint home;
    bool private_class{false};
};
struct NewInvite {
    store::PairingId pairing_id{};
    store::ContactId contact_id{};
    std::string link;
    std::int64_t expires_at{0};
};
std::expected<NewInvite, PairingError> store_new_invite(store::StoreTx& tx, crypto::RandomSource& random,
                                                        const WalletKeys& w, const InviteRequest& req,
                                                        std::int64_t now);

struct AcceptRequest {
    std::uint32_t account{0};
    std::string name;
    std::uint8_t kind{0};
    transport::RelayEndpoint relay;  // the relay the invite names
};
struct AcceptedInvite {
    store::PairingId pairing_id{};
    store::ContactId contact_id{};
    Bytes reply;                          // the sealed pairing reply
    transport::RelayEndpoint relay;       // where it goes
    transport::RelayAddress inviter_box;  // the inviter's pairing mailbox
    transport::RelayIdentity from;        // this side's posting identity
};
std::expected<AcceptedInvite, PairingError> store_accepted_invite(store::StoreTx& tx, crypto::RandomSource& random,
                                                                  const WalletKeys& w, const InviteBody& invite,
                                                                  const AcceptRequest& req, std::int64_t now);

/// A pairing reply: unsigned, in the base suite, to the invite's reply key,
/// under the invite's pairing hint.
std::expected<Bytes, PairingError> seal_reply(std::uint8_t network, const InviteBody& invite, Bytes record,
                                              crypto::RandomSource& random);
/// The same for a private invite: the 32-byte value in front of the record,
/// under the pre-shared key of the invite's private secret; an invite
/// without one is of another class.
std::expected<Bytes, PairingError> seal_private_reply(std::uint8_t network, const InviteBody& invite,
                                                      const Key32& value, Bytes record, crypto::RandomSource& random);

/// The short code of a pairing: the private form over the second and third
/// private keys for a private pairing (none while the third is missing),
/// else the standard form.
std::optional<Sas> sas_of_pairing(std::uint8_t network, const ContactCard& first, const ContactCard& second,
                                  const Id16& first_value, const Id16& second_value,
                                  const contacts::PrivateKeysReading& reading);

// ------------------------------------------------------- ending pairings

/// Deletes the pairing's markers and its row, the contact, its mailboxes and
/// its private keys record.
std::expected<void, PairingError> abandon_pairing(store::StoreTx& tx, const store::PairingId& pairing,
                                                  const store::ContactId& contact);

/// The invitee completes its contact from an acceptance. The pairing row
/// stays until its deadline, marked completed ("contact.confirmout."), so
/// that a refusal after a failed short-code comparison can still be sent and
/// taken; the contact is read again inside this transaction.
std::expected<void, PairingError> finish_pairing(store::StoreTx& tx, const store::PairingId& pairing,
                                                 const ContactCard& inviter_card, const Sas& code,
                                                 const std::string& home_relay, std::uint8_t network, std::int64_t now);

/// Whether the pairing completed on this side (its contact holds the
/// other side's card and the row only waits for its deadline).
bool completed(const sc::PairingRecord& p, const sc::ContactRecord& c) noexcept;

/// Causes a pairing that could not complete is reported with (the cause
/// bytes 0 to 3 are refusals and a changed card, given by the handlers).
inline constexpr std::uint8_t kCauseExpired = 4;
inline constexpr std::uint8_t kCauseNotConfirmed = 5;
/// The refusal the other side sends when its short words did not match.
inline constexpr std::uint8_t kCauseWordsMismatch = 2;
/// How long after its deadline the sweep waits before it ends a pairing.
inline constexpr std::int64_t kSweepGrace = 3'600;

/// A pairing ended because it could not complete any more.
struct SettledPairing {
    store::PairingId pairing_id{};
    store::ContactId contact_id{};
    std::uint8_t cause{kCauseExpired};
    bool operator==(const SettledPairing&) const = default;
};

/// Settles a pairing past its deadline: one whose contact is gone or never
/// got the other side's card is abandoned with its contact (`kCauseExpired`);
/// a completed one whose confirm went out only loses its row and markers
/// (nothing to report); a completed one whose confirm never went out is
/// removed with its contact when `remove_unconfirmed` is set
/// (`kCauseNotConfirmed`), else left.
std::expected<std::optional<SettledPairing>, PairingError> settle_expired_pairing(store::StoreTx& tx,
                                                                                  const sc::PairingRecord& p,
                                                                                  bool remove_unconfirmed);
/// Settles the given pairings whose deadline has come (unconfirmed ones stay).
std::expected<std::vector<SettledPairing>, PairingError> expire_pairings(store::StoreTx& tx,
                                                                         const std::vector<store::PairingId>& ids,
                                                                         std::int64_t now);
/// The pairing sweep: every pairing an hour past its deadline is settled,
/// unconfirmed ones removed too; then contacts left over from a card shown
/// in person that was never scanned (no card, "pending-invite", no pairing,
/// an hour old) are deleted.
std::expected<std::vector<SettledPairing>, PairingError> sweep_pairings(store::StoreTx& tx, std::int64_t now);

/// What sending a refusal needs, read before the contact goes.
struct RefusalTarget {
    sc::PairingRecord pairing;
    ContactCard peer_card;
    Bytes own_card;
    std::uint32_t account{0};
    std::uint32_t slot{0};
    std::array<std::uint8_t, 16> box_salt{};
    /// A private pairing's keys: its slot keys sign, its fourth key seals.
    std::optional<contacts::PrivateSlotKeys> private_keys;
};

enum class SasDecision : std::uint8_t { Match = 0, Mismatch = 1, Skip = 2 };

/// The short-code decision for a paired contact (paired or verified, else
/// "no such contact"). A match verifies an ordinary contact only once the
/// other side's "matched" has come in (`record_peer_words`); until then it
/// is kept as paired, waiting for it. A private pairing is verified at
/// once. A mismatch removes the contact with its pairing and hands back
/// what the refusal needs while the comparison window is open.
std::expected<std::optional<RefusalTarget>, PairingError> record_sas_check(store::StoreTx& tx,
                                                                           const store::ContactId& id,
                                                                           SasDecision decision, std::uint8_t network,
                                                                           std::int64_t now);

/// What the other side's verdict on the short words did here.
enum class PeerWords : std::uint8_t {
    Ignored,   ///< no such paired contact, a private pairing, or verified already
    Waiting,   ///< "matched" kept until this side says so too
    Verified,  ///< both sides said the words match
    Removed,   ///< the other side's words did not match: the contact is gone
};

/// The other side's "matched" or "did not match" for a paired contact.
std::expected<PeerWords, PairingError> record_peer_words(store::StoreTx& tx, const store::ContactId& id, bool matched,
                                                         std::int64_t now);

/// Whether this side said the words match and waits for the other side's.
std::expected<bool, PairingError> waiting_for_peer_words(store::StoreTx& tx, const store::ContactId& id);

// ------------------------------------------------------------ in person

struct ShownCard {
    store::ContactId contact_id{};
    std::string link;
};
std::expected<ShownCard, PairingError> start_in_person(store::StoreTx& tx, crypto::RandomSource& random,
                                                       const WalletKeys& w, std::uint32_t account,
                                                       const transport::RelayEndpoint& home, std::uint8_t kind,
                                                       std::string_view name, std::int64_t now);
/// Completes an in-person contact with the scanned card; the stored record.
std::expected<sc::ContactRecord, PairingError> store_in_person(store::StoreTx& tx, const store::ContactId& id,
                                                               const ContactCard& scanned, std::uint8_t network,
                                                               std::int64_t now);

}  // namespace korvo::contact::pairing
