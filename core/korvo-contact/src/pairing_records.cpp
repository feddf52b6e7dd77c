/*
 * Creates, completes and removes contact pairings inside a store transaction owned by the caller;
 * nothing here commits or rolls back, so an error can come back after some rows were written.
 * Inviter and invitee both start from a fresh slot, derive mailbox keys and an own card from it,
 * and write a contact row plus a pairing row; an in-person contact gets no pairing row. A contact
 * without the other side's card is unfinished; storing that card moves it to Paired, and agreement
 * on the short words moves it to Verified. Expiry and sweeping use the same card, state and
 * settings markers to decide what to delete.
 */
#include "korvo/contact/pairing_records.hpp"

#include <algorithm>
#include <limits>

#include "korvo/contact/labels.hpp"
#include "korvo/contact/link.hpp"
#include "korvo/contact/pairing_store.hpp"
#include "korvo/contact/private_keys.hpp"
#include "korvo/contact/text.hpp"
#include "korvo/crypto/hpke.hpp"
#include "korvo/store/settings_keys.hpp"

namespace korvo::contact::pairing {
namespace {

using Tag = PairingError::Tag;

// Borrows the characters without copying them, so the string behind the argument has to outlive
// the returned view.
ByteView label(std::string_view s) { return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

// The settings key is the prefix followed by the id as 32 hex digits. Words and in-person markers
// take the contact id, the confirm-out marker takes the pairing id; a reader that mixes them up
// finds nothing.
std::string marker(std::string_view prefix, const std::array<std::uint8_t, 16>& id) {
    return std::string(prefix) + crypto::to_hex(id);
}

// Turns a store error into the failed result of the calling function, whatever its value type,
// through PairingError's constructor for that error.
template <typename T>
std::unexpected<PairingError> store_failed(T&& e) {
    return std::unexpected(PairingError(std::forward<T>(e)));
}

// Copies the secret into a plain array for the functions that take an Id16; the copy no longer has
// the SecretBytes type.
Id16 id16(const crypto::SecretBytes<16>& s) {
    Id16 out;
    std::copy(s.data(), s.data() + 16, out.begin());
    return out;
}

// Pairing rows are looked up by this value derived with pair_id, not by the invite id itself, so
// writing and lookup must both go through here. It has no failing path, and both callers
// dereference the result relying on that; a new error return would need checks there.
std::expected<store::InviteId, PairingError> hint_of(const Id16& invite_id) {
    const Hint h = pair_id(invite_id);
    store::InviteId key;
    std::copy(h.begin(), h.end(), key.begin());
    return key;
}

// These two words are stored in settings and compared on later reads, so changing their text would
// make markers already written unrecognisable.
constexpr std::string_view kWordsOurs = "ours";
constexpr std::string_view kWordsTheirs = "theirs";

/// Which side said the short words match while the other has not yet:
/// "ours", "theirs" or empty.
std::expected<std::string, PairingError> words_marker(store::StoreTx& tx, const store::ContactId& id) {
    // A missing setting is not an error: it reads as the empty string, which equals neither word
    // and so means that no side has answered yet.
    auto v = tx.get_setting(marker(store::settings_keys::kContactWords, id));
    if (!v) return store_failed(v.error());
    return v->value_or(std::string());
}

// Marks the contact Verified and then drops the half-answer marker, which has served its purpose
// once both halves are in. The record is changed in place. Running it on a contact that is already
// Verified is allowed and moves verified_at to the new time.
std::expected<void, PairingError> verify(store::StoreTx& tx, sc::ContactRecord& record, std::int64_t now) {
    record.state = store::ContactState::Verified;
    record.verified_at = record.updated_at = {now, 0};
    if (auto put = sc::put_contact(tx, record); !put) return store_failed(put.error());
    if (auto d = tx.delete_setting(marker(store::settings_keys::kContactWords, record.id)); !d)
        return store_failed(d.error());
    return {};
}

}  // namespace

// Joins host and port, so host "h" with port 443 gives "h:443". The same text goes into mailbox
// derivation and into the invite, so a change of format would change the mailbox addresses too.
std::string endpoint_text(const transport::RelayEndpoint& e) { return e.host + ":" + std::to_string(e.port); }

// An unset account_secret callback and a callback that yields nothing are both reported as
// Derivation; the caller cannot tell them apart.
std::expected<crypto::SecretBytes<32>, PairingError> contact_root_of(const WalletKeys& w, std::uint32_t account) {
    if (!w.account_secret) return std::unexpected(PairingError(Tag::Derivation));
    auto secret = w.account_secret(account);
    if (!secret) return std::unexpected(PairingError(Tag::Derivation));
    return keys::contact_root(*secret, w.network);
}

// Ordinary slots: the keys follow from the wallet's account root, the slot number and the box
// salt. No random source takes part, which is why a contact row needs to hold just the account,
// slot and salt to get its mailbox back.
std::expected<keys::SlotKeys, PairingError> mailbox_for_slot(const WalletKeys& w, std::uint32_t account,
                                                             std::uint32_t slot,
                                                             const std::array<std::uint8_t, 16>& box_salt) {
    auto root = contact_root_of(w, account);
    if (!root) return std::unexpected(root.error());
    auto k = keys::slot_keys(*root, slot, crypto::SecretBytes<16>(box_salt));
    if (!k) return std::unexpected(PairingError(Tag::Derivation));
    return std::move(*k);
}

// Private slots: the wallet secret plays no part. The keys come from the stored first and second
// private keys and the slot number, so losing those stored keys loses the mailbox.
std::expected<keys::SlotKeys, PairingError> private_mailbox_for_slot(const contacts::PrivateSlotKeys& k,
                                                                     std::uint32_t slot) {
    auto keys = keys::private_slot_keys(k.first, k.second, slot);
    if (!keys) return std::unexpected(PairingError(Tag::Derivation));
    return std::move(*keys);
}

// A non-null private_keys selects the private derivation, and then the wallet, account and salt
// are ignored. Null selects the ordinary one.
std::expected<keys::SlotKeys, PairingError> slot_mailbox(const WalletKeys& w, std::uint32_t account, std::uint32_t slot,
                                                         const std::array<std::uint8_t, 16>& box_salt,
                                                         const contacts::PrivateSlotKeys* private_keys) {
    if (private_keys) return private_mailbox_for_slot(*private_keys, slot);
    return mailbox_for_slot(w, account, slot, box_salt);
}

// The slot number decides the class: below kSlotLimit the contact is ordinary and the reading is
// not looked at. At or above it the keys come from the reading the caller has already made.
std::expected<keys::SlotKeys, PairingError> mailbox_for_record(const WalletKeys& w, const sc::ContactRecord& r,
                                                               const contacts::PrivateKeysReading& reading) {
    using Kind = contacts::PrivateKeysReading::Kind;
    if (r.slot < sc::kSlotLimit) return mailbox_for_slot(w, r.account, r.slot, r.box_salt);
    switch (reading.kind) {
        case Kind::Keys: return private_mailbox_for_slot(*reading.keys, r.slot);
        // The contact is private but its keys did not read, so it is reported as if there were no
        // such contact.
        case Kind::Unreadable: return std::unexpected(PairingError(Tag::NoSuchContact));
        // A slot in the private range whose reading says it is not private is a contradiction and
        // ends in OtherClass below.
        case Kind::NotPrivate: break;
    }
    return std::unexpected(PairingError(Tag::OtherClass));
}

// Loads the private keys itself and then derives the mailbox. The salt used is the argument;
// r.box_salt is not consulted.
std::expected<std::optional<keys::SlotKeys>, PairingError> mailbox_for_contact(
    store::StoreTx& tx, const WalletKeys& w, const sc::ContactRecord& r, const std::array<std::uint8_t, 16>& box_salt) {
    auto reading = contacts::load_private_keys(tx, r);
    if (!reading) return std::unexpected(reading.error());
    // Unreadable keys give an empty optional, not an error, so the caller can pass over this
    // contact and still treat real failures as failures.
    if (reading->kind == contacts::PrivateKeysReading::Kind::Unreadable) return std::optional<keys::SlotKeys>{};
    auto k = slot_mailbox(w, r.account, r.slot, box_salt, reading->keys ? &*reading->keys : nullptr);
    if (!k) return std::unexpected(k.error());
    return std::optional<keys::SlotKeys>(std::move(*k));
}

// The address depends on the mailbox key, the relay text and the network together, so the same
// slot has another identity on another relay.
std::expected<transport::RelayIdentity, PairingError> mailbox_identity(const keys::SlotKeys& k,
                                                                       transport::RelayNetwork network,
                                                                       const transport::RelayEndpoint& relay) {
    auto id = keys::mailbox_address(k.mailbox, endpoint_text(relay), network);
    if (!id) return std::unexpected(PairingError(Tag::RelayText));
    return std::move(*id);
}

// Derives two identities from one seed: the box that receives and the one to send from. The
// separate labels keep their keys apart. Whoever knows the seed, network and relay gets the same
// pair, which is how the invitee finds the inviter's box from the invite id alone.
std::expected<PairingBoxes, PairingError> pairing_mailboxes(const Id16& seed, std::uint8_t network,
                                                            const transport::RelayEndpoint& relay) {
    auto prk = crypto::hkdf_extract_sha256(label(labels::kPairingMailbox), seed);
    auto box = keys::derive_secp256k1(prk.view(), label(labels::kBox), network);
    auto from = keys::derive_secp256k1(prk.view(), label(labels::kFrom), network);
    if (!box || !from) return std::unexpected(PairingError(Tag::Derivation));
    // Every network byte other than kMainNetwork is taken as Zevadev; an unknown value is not
    // refused here.
    const auto net = network == kMainNetwork ? transport::RelayNetwork::Mainnet : transport::RelayNetwork::Zevadev;
    auto b = keys::mailbox_address(*box, endpoint_text(relay), net);
    auto f = keys::mailbox_address(*from, endpoint_text(relay), net);
    if (!b || !f) return std::unexpected(PairingError(Tag::RelayText));
    return PairingBoxes{std::move(*b), std::move(*f)};
}

// Builds this side's card from the slot keys, with the mailbox placed on the given home relay. The
// card holds public keys and the hint key, and is encoded with the signing key whose public half
// it carries.
std::expected<ContactCard, PairingError> own_card(const keys::SlotKeys& k, std::uint8_t network,
                                                  const transport::RelayEndpoint& home, std::uint8_t kind,
                                                  std::string_view name) {
    const auto net = network == kMainNetwork ? transport::RelayNetwork::Mainnet : transport::RelayNetwork::Zevadev;
    auto id = mailbox_identity(k, net, home);
    if (!id) return std::unexpected(id.error());
    auto checked = text::name_rule(name);
    if (!checked) return std::unexpected(PairingError(Tag::NameNotAllowed));
    CardFields f;
    f.kind = kind;
    // The card takes the text returned by name_rule, not the raw argument, so callers that need
    // the name should read it back from the card, as store_new_invite does.
    f.name = *checked;
    f.encryption_key = k.encryption_public();
    f.signature_key = k.signing.public_key();
    std::copy(k.hint.data(), k.hint.data() + 32, f.hint_key.begin());
    f.mailbox = transport::address::format_address(id->address());
    f.flags = 7;
    f.nonzero = 1;
    f.sequence = 1;
    auto c = card::encode_card(network, f, k.signing);
    if (!c) return std::unexpected(PairingError(Tag::MessageNotBuilt));
    return std::move(*c);
}

// Fills in this side of a contact and leaves card unset. Other functions here read the missing
// card as "the other side is not known yet", so it must stay unset until a card has been checked.
sc::ContactRecord new_contact_record(const store::ContactId& id, std::uint32_t account, std::uint32_t slot,
                                     const std::array<std::uint8_t, 16>& box_salt, const ContactCard& own,
                                     store::ContactState state, std::int64_t now) {
    sc::ContactRecord r;
    r.id = id;
    r.account = account;
    r.slot = slot;
    r.box_salt = box_salt;
    r.own_card = own.bytes;
    r.state = state;
    r.seal = store::SealState::On;
    r.created_at = r.updated_at = {now, 0};
    return r;
}

// Keeps the encoded card beside the fields taken from it. The bytes are needed later:
// record_sas_check decodes them again to address a refusal.
sc::CardRecord card_record(const ContactCard& c) {
    return sc::CardRecord{c.bytes,           c.fields.signature_key, c.fields.encryption_key,
                          c.fields.hint_key, c.fields.sequence,      static_cast<store::ContactKind>(c.fields.kind),
                          c.fields.name};
}

// Compares the three keys and nothing else, so a card with a new name, mailbox or sequence number
// still counts as the same one.
bool same_card_keys(const sc::CardRecord& stored, const ContactCard& c) {
    return stored.sig_key == c.fields.signature_key && stored.enc_key == c.fields.encryption_key &&
           stored.hint_key == c.fields.hint_key;
}

// Refuses a card that carries this side's own signature key, and a card whose signature key
// already belongs to another contact. A holder equal to self passes, so the contact being
// completed does not block itself.
std::expected<void, PairingError> already_paired(store::StoreTx& tx, const ContactCard& own, const ContactCard& other,
                                                 const store::ContactId& self) {
    const auto& key = other.fields.signature_key;
    if (crypto::equal_ct(key, own.fields.signature_key)) return std::unexpected(PairingError(Tag::AlreadyPaired));
    auto holder = sc::find_contact_by_sig_key(tx, key);
    if (!holder) return store_failed(holder.error());
    if (*holder && (*holder)->id != self) return std::unexpected(PairingError(Tag::AlreadyPaired));
    return {};
}

// Reads all pairings and returns the first that points to the contact. An empty optional is a
// normal answer, for instance for an in-person contact or one whose pairing row has been
// forgotten.
std::expected<std::optional<sc::PairingRecord>, PairingError> pairing_of_contact(store::StoreTx& tx,
                                                                                 const store::ContactId& id) {
    auto all = sc::list_pairings(tx);
    if (!all) return store_failed(all.error());
    for (auto& p : *all)
        if (p.contact_id == id) return std::optional<sc::PairingRecord>(std::move(p));
    return std::optional<sc::PairingRecord>{};
}

// ------------------------------------------------------------- invites

std::expected<NewInvite, PairingError> store_new_invite(store::StoreTx& tx, crypto::RandomSource& random,
                                                        const WalletKeys& w, const InviteRequest& req,
                                                        std::int64_t now) {
    // One allocation supplies the slot number, two fresh values and, for the private class, two
    // fresh keys. Everything this side needs to derive its mailbox follows from them.
    auto slot = allocate_slot(tx, random, req.account, req.private_class);
    if (!slot) return std::unexpected(slot.error());
    std::array<std::uint8_t, 16> salt;
    std::copy(slot->first.data(), slot->first.data() + 16, salt.begin());
    // A private pairing's slot keys come from its two fresh keys; the second
    // travels in the invite as its private secret.
    std::optional<contacts::PrivateSlotKeys> private_keys;
    if (slot->private_keys)
        private_keys = contacts::PrivateSlotKeys{slot->private_keys->first, slot->private_keys->second};
    auto keys = slot_mailbox(w, req.account, slot->slot, salt, private_keys ? &*private_keys : nullptr);
    if (!keys) return std::unexpected(keys.error());
    auto own = own_card(*keys, w.network, req.home, req.kind, req.name);
    if (!own) return std::unexpected(own.error());

    store::PairingId pairing_id;
    random.fill(pairing_id);
    Id16 invite_id{};
    store::InviteId invite_key{};
    bool free = false;
    // Draws invite ids until the derived lookup key is not in use, at most eight times. If the
    // first draw collides, free stays false and the second turn draws again; eight collisions in a
    // row end in MessageNotBuilt. Two rows under one key would make the lookup by invite
    // ambiguous.
    for (int attempt = 0; attempt < 8 && !free; ++attempt) {
        random.fill(invite_id);
        invite_key = *hint_of(invite_id);
        auto taken = sc::get_pairing_by_invite(tx, invite_key);
        if (!taken) return store_failed(taken.error());
        free = !*taken;
    }
    if (!free) return std::unexpected(PairingError(Tag::MessageNotBuilt));

    // The relay text travels in the invite, so it has to pass the text rule before encoding; a
    // refusal carries the same tag as a refused name.
    const std::string relay_text = endpoint_text(req.home);
    if (!text::relay_rule(relay_text)) return std::unexpected(PairingError(Tag::NameNotAllowed));
    std::int64_t expires = 0;
    // A negative clock value counts as 0, and a sum that overflows becomes the largest time. With
    // now 1000 and lifetime 600 the invite expires at 1600; with now ten below the maximum it
    // expires at the maximum instead of wrapping to a negative time.
    if (__builtin_add_overflow(std::max<std::int64_t>(now, 0), req.lifetime, &expires))
        expires = std::numeric_limits<std::int64_t>::max();
    InviteFields f;
    f.pairing_class = 0;
    if (private_keys) f.private_secret = contacts::copy_key(private_keys->second);
    f.name = own->fields.name;
    // The invite field is unsigned, so a negative time must become 0 first: now 0 with lifetime -5
    // gives -5, which a bare cast would turn into a time in the far future.
    f.expires_at = static_cast<std::uint64_t>(std::max<std::int64_t>(expires, 0));
    f.invite_id = invite_id;
    // The invite does not hold the whole card, just its name and encryption key and this
    // commitment, which covers the invite id and the card. A card changed after this point would
    // no longer fit the invite.
    f.commitment = commit(invite_id, *own);
    // The invitee seals its reply to this key, so opening the reply takes the slot keys derived
    // above.
    f.reply_key = own->fields.encryption_key;
    f.relay = relay_text;
    auto body = invite::encode(w.network, f);
    if (!body) return std::unexpected(PairingError(Tag::MessageNotBuilt));
    // The invite id is the seed here, so the invitee can work out the same box from the invite
    // without being told its address.
    auto boxes = pairing_mailboxes(invite_id, w.network, req.home);
    if (!boxes) return std::unexpected(boxes.error());

    // The contact id is the second fresh value of the slot; the first is the box salt.
    store::ContactId contact_id;
    std::copy(slot->second.data(), slot->second.data() + 16, contact_id.begin());
    auto record =
        new_contact_record(contact_id, req.account, slot->slot, salt, *own, store::ContactState::PendingInvite, now);
    // The contact, its private keys and the pairing are written in one transaction. They belong
    // together: abandon_pairing later removes all three.
    if (auto put = sc::put_contact(tx, record); !put) return store_failed(put.error());
    // At this point the inviter has just the first and second private keys. The third and fourth
    // depend on the invitee's reply, and sas_of_pairing gives no words until the third is there.
    if (private_keys) {
        if (auto put = contacts::store_private_keys(tx, contact_id, *private_keys); !put)
            return std::unexpected(put.error());
    }
    sc::PairingRecord p;
    p.id = pairing_id;
    p.role = store::PairingRole::Inviter;
    p.contact_id = contact_id;
    // Slot 0 holds the invite id on both sides. The inviter fills no other slot, while the invitee
    // also stores its seed and its value for the short words.
    p.secrets[0] = crypto::SecretBytes<16>(invite_id);
    p.invite_key = invite_key;
    p.expires_at = {expires, 0};
    p.our_mailbox = transport::address::format_address(boxes->box.address());
    p.state = store::PairingState::PendingInvite;
    p.created_at = {now, 0};
    // The encoded invite is kept with the row, so it can be read back later without building it
    // again.
    p.invite = body->bytes;
    if (auto put = sc::put_pairing(tx, p); !put) return store_failed(put.error());
    // The row now holds the id as a secret, so the local array is cleared. This has to stay after
    // the last use of invite_id; the link below is made from the encoded body.
    crypto::wipe(invite_id.data(), invite_id.size());
    return NewInvite{pairing_id, contact_id, invite::pair_link(*body), expires};
}

std::expected<AcceptedInvite, PairingError> store_accepted_invite(store::StoreTx& tx, crypto::RandomSource& random,
                                                                  const WalletKeys& w, const InviteBody& invite,
                                                                  const AcceptRequest& req, std::int64_t now) {
    // An invite whose key is already filed is refused. That covers accepting the same invite
    // twice, and also accepting an invite issued from this same store, because store_new_invite
    // files its row under the same key.
    auto key = hint_of(invite.fields.invite_id);
    auto known = sc::get_pairing_by_invite(tx, *key);
    if (!known) return store_failed(known.error());
    if (*known) return std::unexpected(PairingError(Tag::AlreadyPaired));

    // The invite, not the request, decides the class. The flag chooses the slot range here and the
    // way the reply is sealed further down.
    const bool private_invite = invite.private_flag();
    auto slot = allocate_slot(tx, random, req.account, private_invite);
    if (!slot) return std::unexpected(slot.error());
    std::array<std::uint8_t, 16> salt;
    std::copy(slot->first.data(), slot->first.data() + 16, salt.begin());
    // This side's private slot keys: its own fresh first key and the
    // invite's private secret.
    std::optional<contacts::PrivateSlotKeys> private_keys;
    // Two things must hold here: a private allocation comes with fresh keys, and an invite with
    // the private flag carries its secret. Both optionals are dereferenced on that basis.
    if (private_invite)
        private_keys = contacts::PrivateSlotKeys{slot->private_keys->first,
                                                 crypto::SecretBytes<32>(*invite.fields.private_secret)};
    auto keys = slot_mailbox(w, req.account, slot->slot, salt, private_keys ? &*private_keys : nullptr);
    if (!keys) return std::unexpected(keys.error());
    auto own = own_card(*keys, w.network, req.relay, req.kind, req.name);
    if (!own) return std::unexpected(own.error());

    store::PairingId pairing_id;
    random.fill(pairing_id);
    store::ContactId contact_id;
    std::copy(slot->second.data(), slot->second.data() + 16, contact_id.begin());
    // This side's pairing seed names its box; the second value goes into the short words.
    crypto::SecretBytes<16> seed, value;
    random.fill(seed.mut());
    random.fill(value.mut());
    const Id16 seed_id = id16(seed), value_id = id16(value);

    // The reply gives the inviter this side's seed, from which it can derive this side's pairing
    // box, the value for the short words, and the complete card.
    auto record_bytes = encode_reply(invite.fields.invite_id, seed_id, value_id, *own);
    std::expected<Bytes, PairingError> sealed;
    if (private_keys) {
        // The value in front of the reply and the channel key it gives are
        // the third and fourth private keys of both sides.
        crypto::SecretBytes<32> value;
        // This 32-byte value hides the outer 16-byte one inside the block. The outer one is
        // already in the reply record and is what p.secrets[2] stores below.
        random.fill(value.mut());
        const Key32 b = contacts::copy_key(value);
        // The value is handed over for the reply and kept as the third key; the channel key made
        // from it, the shared second key, the invite and the own card becomes the fourth. All four
        // must be set before store_private_keys runs.
        sealed = seal_private_reply(w.network, invite, b, std::move(record_bytes), random);
        private_keys->third = value;
        private_keys->fourth =
            crypto::SecretBytes<32>(channel_key(contacts::copy_key(private_keys->second), b, invite, *own));
    } else {
        sealed = seal_reply(w.network, invite, std::move(record_bytes), random);
    }
    if (!sealed) return std::unexpected(sealed.error());

    // Two boxes matter: theirs comes from the invite id and is where the reply goes, ours comes
    // from the new seed and is where this side listens. Both are on the requested relay.
    auto theirs = pairing_mailboxes(invite.fields.invite_id, w.network, req.relay);
    if (!theirs) return std::unexpected(theirs.error());
    auto ours = pairing_mailboxes(seed_id, w.network, req.relay);
    if (!ours) return std::unexpected(ours.error());
    // The unsigned expiry from the invite is limited to the signed range before the cast; the
    // largest unsigned value would otherwise become -1. When reply_deadline gives no deadline, the
    // invite is treated as expired and no contact or pairing row is written.
    auto deadline = reply_deadline(now, static_cast<std::int64_t>(std::min<std::uint64_t>(
                                            invite.fields.expires_at, std::numeric_limits<std::int64_t>::max())));
    if (!deadline) return std::unexpected(PairingError(Tag::InviteExpired));

    auto record =
        new_contact_record(contact_id, req.account, slot->slot, salt, *own, store::ContactState::PendingReply, now);
    if (auto put = sc::put_contact(tx, record); !put) return store_failed(put.error());
    if (private_keys) {
        if (auto put = contacts::store_private_keys(tx, contact_id, *private_keys); !put)
            return std::unexpected(put.error());
    }
    sc::PairingRecord p;
    p.id = pairing_id;
    p.role = store::PairingRole::Invitee;
    p.contact_id = contact_id;
    p.secrets[0] = crypto::SecretBytes<16>(invite.fields.invite_id);
    p.secrets[1] = seed;
    p.secrets[2] = value;
    // Filing the row under the invite's key is what lets the check at the top refuse a second
    // acceptance.
    p.invite_key = *key;
    p.expires_at = {*deadline, 0};
    p.our_mailbox = transport::address::format_address(ours->box.address());
    p.peer_mailbox = transport::address::format_address(theirs->box.address());
    p.state = store::PairingState::PendingReply;
    p.created_at = {now, 0};
    p.invite = invite.bytes;
    if (auto put = sc::put_pairing(tx, p); !put) return store_failed(put.error());
    // The sealed reply is handed back and not stored in these rows, so the caller has to deliver
    // it. The result holds all that takes: relay, destination and the identity to send from.
    return AcceptedInvite{pairing_id,           contact_id, std::move(*sealed), req.relay, theirs->box.address(),
                          std::move(ours->from)};
}

// Takes over the record and seals it to the inviter's reply key, with a hint made from the invite
// so that the inviter can match it. The plain payload is wiped before the result is checked, so a
// failed seal does not leave it behind.
std::expected<Bytes, PairingError> seal_reply(std::uint8_t network, const InviteBody& invite, Bytes record,
                                              crypto::RandomSource& random) {
    EnvelopeContents reply;
    reply.type = MessageType::PairingReply;
    reply.payload = std::move(record);
    auto sealed = envelope::seal(network, invite.fields.reply_key, SealHint::of(pair_id(invite)), reply, nullptr,
                                 nullptr, random);
    crypto::wipe(reply.payload.data(), reply.payload.size());
    if (!sealed) return std::unexpected(PairingError(Tag::MessageNotBuilt));
    return std::move(*sealed);
}

// Puts the value in front of the record and seals both with an extra key derived from the invite's
// private secret, so the reply key alone is not enough to open it. An invite without that secret
// is refused as OtherClass.
std::expected<Bytes, PairingError> seal_private_reply(std::uint8_t network, const InviteBody& invite,
                                                      const Key32& value, Bytes record, crypto::RandomSource& random) {
    if (!invite.fields.private_secret) return std::unexpected(PairingError(Tag::OtherClass));
    EnvelopeContents reply;
    reply.type = MessageType::PairingReply;
    reply.payload.assign(value.begin(), value.end());
    reply.payload.insert(reply.payload.end(), record.begin(), record.end());
    // The insert above copied the record, so this buffer needs its own wipe; seal_reply moves its
    // record and has a single buffer to clear.
    crypto::wipe(record.data(), record.size());
    const Key32 psk = private_reply_key(*invite.fields.private_secret);
    auto sealed =
        envelope::seal(network, invite.fields.reply_key, SealHint::of(pair_id(invite)), reply, nullptr, &psk, random);
    crypto::wipe(reply.payload.data(), reply.payload.size());
    if (!sealed) return std::unexpected(PairingError(Tag::MessageNotBuilt));
    return std::move(*sealed);
}

// Ordinary pairings get words from the cards and the two values; private ones also mix in the
// second and third private keys. No words come back when the keys are unreadable or the third has
// not arrived, and a caller must not take that for a mismatch.
std::optional<Sas> sas_of_pairing(std::uint8_t network, const ContactCard& first, const ContactCard& second,
                                  const Id16& first_value, const Id16& second_value,
                                  const contacts::PrivateKeysReading& reading) {
    if (reading.kind == contacts::PrivateKeysReading::Kind::Unreadable) return std::nullopt;
    if (!reading.keys) return sas(network, first, second, first_value, second_value);
    if (!reading.keys->third) return std::nullopt;
    return private_sas(network, first, second, first_value, second_value, contacts::copy_key(reading.keys->second),
                       contacts::copy_key(*reading.keys->third));
}

// ------------------------------------------------------- ending pairings

std::expected<void, PairingError> abandon_pairing(store::StoreTx& tx, const store::PairingId& pairing,
                                                  const store::ContactId& contact) {
    // Removes the pairing, the contact's invoices, the contact and its private keys. The key
    // deletion runs for both classes, so an ordinary contact without such keys takes the same
    // path.
    if (auto f = forget_pairing(tx, pairing); !f) return f;
    if (auto d = sc::drop_contact_invoices(tx, contact); !d) return store_failed(d.error());
    if (auto d = sc::delete_contact(tx, contact); !d) return store_failed(d.error());
    if (auto d = contacts::delete_private_keys(tx, contact); !d) return std::unexpected(d.error());
    return {};
}

// A card alone is not enough: the state must be Paired or Verified too, and the pairing must point
// to this very contact.
bool completed(const sc::PairingRecord& p, const sc::ContactRecord& c) noexcept {
    return p.contact_id == c.id && c.card.has_value() &&
           (c.state == store::ContactState::Paired || c.state == store::ContactState::Verified);
}

std::expected<std::optional<SettledPairing>, PairingError> settle_expired_pairing(store::StoreTx& tx,
                                                                                  const sc::PairingRecord& p,
                                                                                  bool remove_unconfirmed) {
    // Three outcomes follow. Without a contact or card everything goes and the cause is "expired";
    // with the confirmation marker set just the pairing row goes; with a card but no marker,
    // remove_unconfirmed decides.
    auto got = sc::get_contact(tx, p.contact_id);
    if (!got) return store_failed(got.error());
    if (!*got || !(*got)->card) {
        if (auto a = abandon_pairing(tx, p.id, p.contact_id); !a) return std::unexpected(a.error());
        return std::optional<SettledPairing>(SettledPairing{p.id, p.contact_id, kCauseExpired});
    }
    // finish_pairing sets this marker on the side that stored the inviter's card. It is keyed by
    // the pairing id, so it must be read before the pairing is forgotten.
    auto sent = tx.get_setting(marker(store::settings_keys::kContactConfirmOut, p.id));
    if (!sent) return store_failed(sent.error());
    if (*sent) {
        // The pairing did its work, so the contact stays and nothing is reported as lost.
        if (auto f = forget_pairing(tx, p.id); !f) return std::unexpected(f.error());
        return std::optional<SettledPairing>{};
    }
    // The empty result means "left as it was" here, but "closed normally" just above; callers
    // collect neither case.
    if (!remove_unconfirmed) return std::optional<SettledPairing>{};
    if (auto a = abandon_pairing(tx, p.id, p.contact_id); !a) return std::unexpected(a.error());
    return std::optional<SettledPairing>(SettledPairing{p.id, p.contact_id, kCauseNotConfirmed});
}

std::expected<std::vector<SettledPairing>, PairingError> expire_pairings(store::StoreTx& tx,
                                                                         const std::vector<store::PairingId>& ids,
                                                                         std::int64_t now) {
    std::vector<SettledPairing> out;
    for (const auto& id : ids) {
        auto p = sc::get_pairing(tx, id);
        if (!p) return store_failed(p.error());
        // The ids may have been gathered earlier, so a pairing that is gone by now is skipped, not
        // reported.
        if (!*p) continue;
        const auto deadline = pairing_deadline(**p);
        // The deadline itself counts as expired: with deadline 500, a call at 499 leaves the
        // pairing and a call at 500 settles it. A pairing without a deadline is left alone.
        if (!deadline || now < *deadline) continue;
        // False keeps a contact that has a card but no confirmation; sweep_pairings removes it
        // once the grace time has passed.
        auto settled = settle_expired_pairing(tx, **p, false);
        if (!settled) return std::unexpected(settled.error());
        if (*settled) out.push_back(**settled);
    }
    return out;
}

// Works in two passes: first pairings whose deadline plus grace has passed, then contacts left
// waiting with neither a card nor a pairing.
std::expected<std::vector<SettledPairing>, PairingError> sweep_pairings(store::StoreTx& tx, std::int64_t now) {
    auto all = sc::list_pairings(tx);
    if (!all) return store_failed(all.error());
    std::vector<SettledPairing> out;
    for (const auto& p : *all) {
        const auto deadline = pairing_deadline(p);
        std::int64_t due;
        // The order of the tests matters: due is written by the addition and read after it. A sum
        // that overflows counts as not yet due, so a pairing with the largest possible deadline is
        // kept.
        if (!deadline || __builtin_add_overflow(*deadline, kSweepGrace, &due) || now < due) continue;
        // True makes this the final stage: a contact that is still unconfirmed after the grace
        // time is removed with its pairing.
        auto settled = settle_expired_pairing(tx, p, true);
        if (!settled) return std::unexpected(settled.error());
        if (*settled) out.push_back(**settled);
    }
    // Read again because the first pass may have deleted rows that the earlier list still names.
    auto left = sc::list_pairings(tx);
    if (!left) return store_failed(left.error());
    auto contacts = sc::list_readable_contacts(tx);
    if (!contacts) return store_failed(contacts.error());
    for (const auto& c : *contacts) {
        // What remains are cards shown by start_in_person and never answered: no card,
        // PendingInvite, and no pairing row. They have no deadline of their own, so their age is
        // counted from created_at.
        if (c.card || c.state != store::ContactState::PendingInvite) continue;
        if (std::any_of(left->begin(), left->end(), [&](const sc::PairingRecord& p) { return p.contact_id == c.id; }))
            continue;
        std::int64_t due;
        if (__builtin_add_overflow(c.created_at.secs, kSweepGrace, &due) || now < due) continue;
        // Removed without an entry in the result, which lists settled pairings and has no pairing
        // id to give for these.
        if (auto d = sc::delete_contact(tx, c.id); !d) return store_failed(d.error());
        if (auto d = contacts::delete_private_keys(tx, c.id); !d) return std::unexpected(d.error());
    }
    return out;
}

std::expected<void, PairingError> finish_pairing(store::StoreTx& tx, const store::PairingId& pairing,
                                                 const ContactCard& inviter_card, const Sas& code,
                                                 const std::string& home_relay, std::uint8_t network,
                                                 std::int64_t now) {
    // The pairing id leads to the contact, which then receives the inviter's card, the short words
    // and its mailboxes. The card is taken as given here apart from the duplicate check, so its
    // match with the invite must be established before the call.
    auto row = sc::get_pairing(tx, pairing);
    if (!row) return store_failed(row.error());
    if (!*row) return std::unexpected(PairingError(Tag::NoSuchPairing));
    // The record as it is now, not as the handler read it before its checks.
    auto contact = sc::get_contact(tx, (*row)->contact_id);
    if (!contact) return store_failed(contact.error());
    // A contact that already has a card is refused, so finishing a second time cannot replace the
    // card or the words.
    if (!*contact || (*contact)->card) return std::unexpected(PairingError(Tag::NoSuchContact));
    auto record = std::move(**contact);
    auto own = card::decode_card(record.own_card, network);
    if (!own) return std::unexpected(PairingError(Tag::StoredUnreadable));
    // Checked before the first write, so a card held by another contact leaves this record as it
    // was.
    if (auto a = already_paired(tx, *own, inviter_card, record.id); !a) return a;
    record.card = card_record(inviter_card);
    record.state = store::ContactState::Paired;
    record.sas = code;
    record.updated_at = {now, 0};
    if (auto put = sc::put_contact(tx, record); !put) return store_failed(put.error());
    // The peer's mailbox comes first and this side's own second; swapping them would make this
    // side write to itself.
    if (auto mb = sc::put_contact_mailboxes(
            tx, sc::MailboxRecord{record.id, inviter_card.fields.mailbox, own->fields.mailbox, home_relay, {}});
        !mb)
        return store_failed(mb.error());
    // Without this marker settle_expired_pairing would take the pairing for unconfirmed, and the
    // sweep would later delete a contact that is in use.
    if (auto m = tx.set_setting(marker(store::settings_keys::kContactConfirmOut, pairing), "1"); !m)
        return store_failed(m.error());
    return {};
}

namespace {

/// Removes a paired contact with its pairing row and everything kept for it.
std::expected<void, PairingError> remove_paired(store::StoreTx& tx, const store::ContactId& id,
                                                const std::optional<sc::PairingRecord>& pairing) {
    // The pairing row may have been settled and forgotten long before the contact is removed, so
    // its absence is normal and the rest of the clean-up still runs.
    if (pairing) {
        if (auto f = forget_pairing(tx, pairing->id); !f) return std::unexpected(f.error());
    }
    if (auto d = sc::drop_contact_invoices(tx, id); !d) return store_failed(d.error());
    if (auto d = sc::delete_contact(tx, id); !d) return store_failed(d.error());
    if (auto d = tx.delete_setting(marker(store::settings_keys::kContactWords, id)); !d) return store_failed(d.error());
    if (auto d = contacts::delete_private_keys(tx, id); !d) return std::unexpected(d.error());
    return {};
}

}  // namespace

// Applies the owner's answer about the short words. A value in the result is a refusal the caller
// should send; an empty one means there is nothing to send, whether the answer was a match, a skip
// or a mismatch that cannot be told.
std::expected<std::optional<RefusalTarget>, PairingError> record_sas_check(store::StoreTx& tx,
                                                                           const store::ContactId& id,
                                                                           SasDecision decision, std::uint8_t network,
                                                                           std::int64_t now) {
    auto got = sc::get_contact(tx, id);
    if (!got) return store_failed(got.error());
    if (!*got || ((*got)->state != store::ContactState::Paired && (*got)->state != store::ContactState::Verified))
        return std::unexpected(PairingError(Tag::NoSuchContact));
    auto record = std::move(**got);
    switch (decision) {
        case SasDecision::Match: {
            // An ordinary pairing is verified once both sides said so; a
            // private pairing links two installations of one owner.
            const bool both = record.slot >= sc::kSlotLimit || record.state == store::ContactState::Verified;
            // On an ordinary contact the first match writes "ours" and leaves the state at Paired.
            // If the marker already says "theirs", this answer is the second half and verify runs.
            // Answering twice rewrites "ours" and does not count as both sides.
            if (!both) {
                auto half = words_marker(tx, id);
                if (!half) return std::unexpected(half.error());
                if (*half != kWordsTheirs) {
                    if (auto m = tx.set_setting(marker(store::settings_keys::kContactWords, id), kWordsOurs); !m)
                        return store_failed(m.error());
                    return std::optional<RefusalTarget>{};
                }
            }
            if (auto v = verify(tx, record, now); !v) return std::unexpected(v.error());
            return std::optional<RefusalTarget>{};
        }
        // Skipping stores nothing, so the contact stays as it is and the question can be answered
        // later.
        case SasDecision::Skip: return std::optional<RefusalTarget>{};
        case SasDecision::Mismatch: break;
    }
    // From here on the words did not match. All that a refusal needs is read first, because
    // remove_paired deletes the rows it comes from.
    auto pairing = pairing_of_contact(tx, id);
    if (!pairing) return std::unexpected(pairing.error());
    std::optional<RefusalTarget> target;
    if (*pairing && record.card) {
        const auto deadline = pairing_deadline(**pairing);
        auto peer = card::decode_card(record.card->card, network);
        auto secrets = contacts::load_private_keys(tx, record);
        // Returning here, before any deletion, keeps the contact in place when the store fails.
        if (!secrets) return std::unexpected(secrets.error());
        // A private pairing whose keys do not read cannot seal its refusal.
        const bool sealable = secrets->kind != contacts::PrivateKeysReading::Kind::Unreadable &&
                              (!secrets->keys || secrets->keys->fourth);
        // A refusal needs an open deadline, a readable peer card and, for a private pairing, the
        // fourth key. If one is missing the contact is still removed and the peer is not told:
        // with deadline 500 that is the case from time 500 on.
        if (deadline && now < *deadline && peer && sealable)
            target = RefusalTarget{**pairing,   std::move(*peer), record.own_card,         record.account,
                                   record.slot, record.box_salt,  std::move(secrets->keys)};
    }
    if (auto r = remove_paired(tx, id, *pairing); !r) return std::unexpected(r.error());
    return target;
}

// The counterpart of record_sas_check for the answer that arrives from the peer. Whichever half
// comes second does the verifying, so the order of the two answers does not matter.
std::expected<PeerWords, PairingError> record_peer_words(store::StoreTx& tx, const store::ContactId& id, bool matched,
                                                         std::int64_t now) {
    auto got = sc::get_contact(tx, id);
    if (!got) return store_failed(got.error());
    // Private contacts are ignored because the owner's own match verifies them without a second
    // half.
    if (!*got || !(*got)->card || (*got)->slot >= sc::kSlotLimit) return PeerWords::Ignored;
    auto record = std::move(**got);
    const auto state = record.state;
    if (state != store::ContactState::Paired && state != store::ContactState::Verified) return PeerWords::Ignored;
    // A mismatch is handled before the Verified check, so it removes a contact that was already
    // verified as well.
    if (!matched) {
        auto pairing = pairing_of_contact(tx, id);
        if (!pairing) return std::unexpected(pairing.error());
        if (auto r = remove_paired(tx, id, *pairing); !r) return std::unexpected(r.error());
        return PeerWords::Removed;
    }
    // A repeated match changes nothing and does not move verified_at.
    if (state == store::ContactState::Verified) return PeerWords::Ignored;
    auto half = words_marker(tx, id);
    if (!half) return std::unexpected(half.error());
    // With no marker, or with "theirs" from an earlier message, the peer's half is written and the
    // contact waits for this side. "ours" means this side has already agreed.
    if (*half != kWordsOurs) {
        if (auto m = tx.set_setting(marker(store::settings_keys::kContactWords, id), kWordsTheirs); !m)
            return store_failed(m.error());
        return PeerWords::Waiting;
    }
    if (auto v = verify(tx, record, now); !v) return std::unexpected(v.error());
    return PeerWords::Verified;
}

// True just between this side's match and the peer's. verify deletes the marker, so the answer is
// false afterwards, as it is when nobody has answered.
std::expected<bool, PairingError> waiting_for_peer_words(store::StoreTx& tx, const store::ContactId& id) {
    auto half = words_marker(tx, id);
    if (!half) return std::unexpected(half.error());
    return *half == kWordsOurs;
}

// ------------------------------------------------------------ in person

std::expected<ShownCard, PairingError> start_in_person(store::StoreTx& tx, crypto::RandomSource& random,
                                                       const WalletKeys& w, std::uint32_t account,
                                                       const transport::RelayEndpoint& home, std::uint8_t kind,
                                                       std::string_view name, std::int64_t now) {
    // In-person contacts use the ordinary class, so their mailbox can be derived again from the
    // wallet and the stored salt.
    auto slot = allocate_slot(tx, random, account, false);
    if (!slot) return std::unexpected(slot.error());
    std::array<std::uint8_t, 16> salt;
    std::copy(slot->first.data(), slot->first.data() + 16, salt.begin());
    auto keys = mailbox_for_slot(w, account, slot->slot, salt);
    if (!keys) return std::unexpected(keys.error());
    auto own = own_card(*keys, w.network, home, kind, name);
    if (!own) return std::unexpected(own.error());
    store::ContactId id;
    std::copy(slot->second.data(), slot->second.data() + 16, id.begin());
    // No pairing row goes with this contact. That absence is what store_in_person tests for, and
    // what lets the sweep find a card that was never answered.
    auto record = new_contact_record(id, account, slot->slot, salt, *own, store::ContactState::PendingInvite, now);
    if (auto put = sc::put_contact(tx, record); !put) return store_failed(put.error());
    // The id must come back to store_in_person along with the scanned card; it is the sole link
    // between the shown card and the answer.
    return ShownCard{id, card::contact_link(*own)};
}

std::expected<sc::ContactRecord, PairingError> store_in_person(store::StoreTx& tx, const store::ContactId& id,
                                                               const ContactCard& scanned, std::uint8_t network,
                                                               std::int64_t now) {
    // Completes a contact made by start_in_person with the card scanned from the other side. It
    // must still be waiting and have no card, so a second scan for the same id is refused.
    auto got = sc::get_contact(tx, id);
    if (!got) return store_failed(got.error());
    if (!*got || (*got)->card || (*got)->state != store::ContactState::PendingInvite)
        return std::unexpected(PairingError(Tag::NoSuchContact));
    // A contact of a pairing in progress is not an in-person contact.
    auto pairing = pairing_of_contact(tx, id);
    if (!pairing) return std::unexpected(pairing.error());
    if (*pairing) return std::unexpected(PairingError(Tag::NoSuchContact));
    auto record = std::move(**got);
    auto own = card::decode_card(record.own_card, network);
    if (!own) return std::unexpected(PairingError(Tag::StoredUnreadable));
    if (auto a = already_paired(tx, *own, scanned, record.id); !a) return std::unexpected(a.error());
    const auto net = network == kMainNetwork ? transport::RelayNetwork::Mainnet : transport::RelayNetwork::Zevadev;
    auto ours = transport::address::parse_address(own->fields.mailbox, net);
    if (!ours) return std::unexpected(PairingError(Tag::RelayText));
    // The home relay is taken from the own card's mailbox address, because the contact row does
    // not hold it separately. An address without a port counts as 443, so domain "d" gives
    // "d:443".
    const std::string home = ours->domain + ":" + std::to_string(ours->port.value_or(443));
    record.card = card_record(scanned);
    record.state = store::ContactState::Paired;
    // These words come from the two cards alone, as no secret values were exchanged through an
    // invite.
    record.sas = in_person_sas(network, *own, scanned);
    record.updated_at = {now, 0};
    if (auto put = sc::put_contact(tx, record); !put) return store_failed(put.error());
    if (auto mb = sc::put_contact_mailboxes(
            tx, sc::MailboxRecord{record.id, scanned.fields.mailbox, own->fields.mailbox, home, {}});
        !mb)
        return store_failed(mb.error());
    // Records under the contact id that this contact was made in person; the row itself ends up
    // Paired, like one made through an invite.
    if (auto m = tx.set_setting(marker(store::settings_keys::kContactInPerson, id), "1"); !m)
        return store_failed(m.error());
    return record;
}

}  // namespace korvo::contact::pairing
