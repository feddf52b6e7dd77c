/*
 * Checks whether a freshly paired contact holds the keys of an older one, inside the caller's
 * store transaction. start_check seals a request that names the old slot by a derived value;
 * handle_key_check on the other wallet looks for that slot and answers with a card signed by its
 * key, or with none. take_answer verifies the proof and moves the old contact to the answered
 * card, while the answering side applies its half through apply_restored_key_check. Settings
 * markers carry the state between these calls, so the order in which they are written and deleted
 * matters.
 */
#include "korvo/contact/keycheck_ops.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "korvo/contact/pairing.hpp"
#include "korvo/contact/private_keys.hpp"
#include "korvo/store/contact_outbox.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::contact::keycheck {
namespace {

using Tag = PairingError::Tag;
constexpr std::string_view kTarget = "korvo_contact::keycheck";
// Prefixes of settings keys that are completed with a contact id. The done marker shows that a
// pairing has used up its one check, in either direction; sent holds the request that waits for an
// answer; found holds what this wallet answered; changed holds the id of another contact for
// resolve_changed_keys.
constexpr std::string_view kDone = "contact.kc.done.";
constexpr std::string_view kSent = "contact.kc.sent.";
constexpr std::string_view kFound = "contact.kc.found.";
constexpr std::string_view kChanged = "contact.kc.changed.";

template <typename E>
std::unexpected<PairingError> failed(E&& e) {
    return std::unexpected(PairingError(std::forward<E>(e)));
}

void debug(std::string_view m) { wallet::log_event(store::LogLevel::Debug, kTarget, m); }
void warn(std::string_view m) { wallet::log_event(store::LogLevel::Warn, kTarget, m); }

// A contact without a card counts as missing, while a card that is there but does not decode is
// reported as unreadable storage.
std::expected<ContactCard, PairingError> decode_card_of(const sc::ContactRecord& r, std::uint8_t network) {
    if (!r.card) return std::unexpected(PairingError(Tag::NoSuchContact));
    auto c = card::decode_card(r.card->card, network);
    if (!c) return std::unexpected(PairingError(Tag::StoredUnreadable));
    return std::move(*c);
}

std::expected<ContactCard, PairingError> own_card_of(const sc::ContactRecord& r, std::uint8_t network) {
    auto c = card::decode_card(r.own_card, network);
    if (!c) return std::unexpected(PairingError(Tag::StoredUnreadable));
    return std::move(*c);
}

// Stays at the maximum instead of wrapping to 0, because a card's sequence must not fall back
// below one already given out.
std::uint32_t raised(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

/// The send time a key check or its answer carries: the intake of a contact
/// that once sent a stamped envelope refuses unstamped ones.
std::uint64_t send_time(crypto::TimePoint now) {
    // A clock before the epoch is held at 0: cast directly, -1 would become 18446744073709551615.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(now.secs, 0));
}

// Tests for presence, not content, so a marker with an empty value would count as set.
std::expected<bool, PairingError> setting_exists(store::StoreTx& tx, const std::string& key) {
    auto v = tx.get_setting(key);
    if (!v) return failed(v.error());
    return v->has_value();
}

// Mailbox and sequence are left out on purpose, since an answer card for the same keys may carry a
// new mailbox and a higher sequence.
bool same_keys(const ContactCard& a, const ContactCard& b) {
    return a.fields.encryption_key == b.fields.encryption_key && a.fields.signature_key == b.fields.signature_key &&
           a.fields.hint_key == b.fields.hint_key;
}

/// The card an answer carries: the own card a record holds, with a higher
/// number, or a card of the slot's keys on the relay of the sender's own card.
std::expected<ContactCard, PairingError> build_answer_card(std::uint8_t network, const sc::ContactRecord& sender,
                                                           const sc::ContactRecord* slot_record,
                                                           const keys::SlotKeys& slot, std::uint32_t sequence) {
    const auto net = network == kMainNetwork ? transport::RelayNetwork::Mainnet : transport::RelayNetwork::Zevadev;
    CardFields f;
    if (slot_record) {
        auto own = own_card_of(*slot_record, network);
        if (!own) return std::unexpected(own.error());
        f = own->fields;
        // The new number is above both the card this wallet holds and the one the asker knows:
        // with 4 here and 7 in the request, the answer gets 8.
        f.sequence = raised(std::max(f.sequence, sequence));
    } else {
        auto own = own_card_of(sender, network);
        if (!own) return std::unexpected(own.error());
        // With no record for the slot, the sender's own card supplies the relay: its domain and
        // port, 443 if the address names none, are joined with the slot's mailbox key to form the
        // new address.
        auto address = transport::address::parse_address(own->fields.mailbox, net);
        if (!address) return std::unexpected(PairingError(Tag::RelayText));
        auto id = keys::mailbox_address(slot.mailbox,
                                        address->domain + ":" + std::to_string(address->port.value_or(443)), net);
        if (!id) return std::unexpected(PairingError(Tag::RelayText));
        // Start from the sender's own card, then replace the three keys and the mailbox, so the
        // remaining fields carry over unchanged.
        f = own->fields;
        f.encryption_key = slot.encryption_public();
        f.signature_key = slot.signing.public_key();
        std::copy(slot.hint.data(), slot.hint.data() + 32, f.hint_key.begin());
        f.mailbox = transport::address::format_address(id->address());
        f.sequence = raised(sequence);
    }
    // The card is encoded with the slot's own signing key in both branches, not with the key of
    // the pairing the request came through.
    auto c = card::encode_card(network, f, slot.signing);
    if (!c) return std::unexpected(PairingError(Tag::MessageNotBuilt));
    return std::move(*c);
}

}  // namespace

// Both wallets must pass the two signature keys in the same order to get the same value. The asker
// passes its peer's key and then its own; the answerer passes its own and then its peer's, which
// is the same pair in the same order.
Key32 check_value(const Key32& old_hint, const Key32& new_peer_sig, const Key32& new_own_sig) {
    return proof_label(old_hint, new_peer_sig, new_own_sig);
}

// Prepares a request and records it, but leaves the sending to the caller. The refusals and the
// sealing come before the first marker is written, so a check that cannot be built does not use up
// the pairing's one attempt.
std::expected<StartOutcome, PairingError> start_check(store::StoreTx& tx, crypto::RandomSource& random,
                                                      const pairing::WalletKeys& w, const store::ContactId& new_id,
                                                      const store::ContactId& old_id, crypto::TimePoint now) {
    if (new_id == old_id) return std::unexpected(PairingError(Tag::NoSuchContact));
    auto fresh = sc::get_contact(tx, new_id);
    if (!fresh) return failed(fresh.error());
    auto old = sc::get_contact(tx, old_id);
    if (!old) return failed(old.error());
    if (!*fresh || !*old || !contact_checkable(**fresh) || !contact_checkable(**old))
        return std::unexpected(PairingError(Tag::NoSuchContact));
    auto done = setting_exists(tx, settings_keys::contact_key(kDone, new_id));
    if (!done) return std::unexpected(done.error());
    // With a sent marker as well, the check still waits for its answer, and UnderWay comes back
    // with an empty envelope. Without one, it was answered or swept, or this wallet answered a
    // check from the peer, and no second check is allowed.
    if (*done) {
        auto sent = setting_exists(tx, settings_keys::contact_key(kSent, new_id));
        if (!sent) return std::unexpected(sent.error());
        if (*sent) return StartOutcome{StartOutcome::Kind::UnderWay, {}};
        return std::unexpected(PairingError(Tag::NoKeyCheckNow));
    }
    auto slot_named = read_slot_marker(tx, **old, (*old)->slot, now);
    if (!slot_named) return std::unexpected(slot_named.error());
    // Two limits apply: the fresh pairing must still be within its window, and the old contact's
    // slot must not have been checked recently.
    if (!before_day((*fresh)->created_at, now) || *slot_named) return std::unexpected(PairingError(Tag::NoKeyCheckNow));

    auto peer = decode_card_of(**fresh, w.network);
    if (!peer) return std::unexpected(peer.error());
    auto own = own_card_of(**fresh, w.network);
    if (!own) return std::unexpected(own.error());
    auto old_card = decode_card_of(**old, w.network);
    if (!old_card) return std::unexpected(old_card.error());
    auto slot = pairing::mailbox_for_record(w, **fresh);
    if (!slot) return std::unexpected(slot.error());
    EnvelopeContents c;
    c.type = MessageType::KeyCheck;
    c.stamp = send_time(now);
    // The old card's sequence travels along so that the other wallet can number its answer card
    // above it.
    c.payload =
        card_fields(old_card->fields.sequence,
                    check_value(old_card->fields.hint_key, peer->fields.signature_key, own->fields.signature_key));
    auto sealed = envelope::seal(w.network, peer->fields.encryption_key, SealHint::for_card(*peer), c, &slot->signing,
                                 nullptr, random);
    if (!sealed) return std::unexpected(PairingError(Tag::MessageNotBuilt));
    if (auto s = tx.set_setting(settings_keys::contact_key(kDone, new_id), "x"); !s) return failed(s.error());
    if (auto s = tx.set_setting(settings_keys::kc_slot_key(**old, (*old)->slot), std::to_string(now.secs)); !s)
        return failed(s.error());
    // The old contact's id and the sealed request are kept because take_answer needs both: the id
    // to find the contact to update, and the exact request bytes to verify the proof.
    if (auto s = tx.set_setting(settings_keys::contact_key(kSent, new_id),
                                sent_check_json(SentCheck{crypto::to_hex(old_id), crypto::to_hex(*sealed), now.secs}));
        !s)
        return failed(s.error());
    return StartOutcome{StartOutcome::Kind::Request, std::move(*sealed)};
}

// An empty optional means the request is dropped without an answer, while an error stands for a
// failure in this wallet. Otherwise the result is a sealed envelope, which may itself say that no
// slot was found.
std::expected<std::optional<Bytes>, PairingError> handle_key_check(store::StoreTx& tx, crypto::RandomSource& random,
                                                                   const pairing::WalletKeys& w,
                                                                   const sc::ContactRecord& sender, ByteView request,
                                                                   crypto::TimePoint now) {
    using Out = std::optional<Bytes>;
    const std::string done_key = settings_keys::contact_key(kDone, sender.id);
    auto done = setting_exists(tx, done_key);
    if (!done) return std::unexpected(done.error());
    if (!before_day(sender.created_at, now) || *done) {
        debug("key check outside its window or repeated dropped");
        return Out{};
    }
    auto peer = decode_card_of(sender, w.network);
    if (!peer) return std::unexpected(peer.error());
    auto own = own_card_of(sender, w.network);
    if (!own) return std::unexpected(own.error());
    auto slot = pairing::mailbox_for_record(w, sender);
    if (!slot) return std::unexpected(slot.error());
    auto header = envelope::parse_header(request, w.network);
    if (!header) return std::unexpected(PairingError(Tag::StoredUnreadable));
    auto opened = envelope::open_key_check_request(*header, slot->encryption, peer->fields.signature_key);
    // The done marker is not set yet, so an envelope that does not open leaves the pairing's one
    // check available.
    if (!opened) return Out{};
    // Set before the search, so a request that opened counts as the one check even if no slot is
    // found or it is dropped further down.
    if (auto s = tx.set_setting(done_key, "y"); !s) return failed(s.error());
    const auto [sequence, value] = *opened;
    auto root = pairing::contact_root_of(w, sender.account);
    if (!root) return std::unexpected(root.error());
    // first is this wallet's key and second the peer's, the reverse of the names in take_answer,
    // so both sides hold the same key under the same name.
    const Key32 first = own->fields.signature_key;
    const Key32 second = peer->fields.signature_key;

    // The slot the value names: a record of this wallet first, then any slot of the account.
    auto all = sc::list_readable_contacts(tx);
    if (!all) return failed(all.error());
    std::optional<std::uint32_t> found;
    std::optional<sc::ContactRecord> holder;
    for (const auto& r : *all) {
        // Passes over the pairing the request came through, contacts of other accounts, records
        // without a card and slots at or above the limit.
        if (r.id == sender.id || r.account != sender.account || !r.card || r.slot >= sc::kSlotLimit) continue;
        auto hint = keys::hint_key(*root, r.slot);
        if (!hint) return std::unexpected(PairingError(Tag::Derivation));
        Key32 h;
        std::copy(hint->data(), hint->data() + 32, h.begin());
        // Recomputes the value from this slot's hint key; a match shows that the request names
        // this slot. equal_ct compares in constant time.
        if (crypto::equal_ct(check_value(h, first, second), value)) {
            found = r.slot;
            holder = r;
            break;
        }
    }
    if (!found) {
        // No usable record matched, so search the slots derived from the account's root, as after
        // a restore where the keys can be rebuilt but the records are gone.
        if (auto s = keys::find_slot(*root, first, second, value)) {
            const bool used = std::any_of(all->begin(), all->end(), [&](const sc::ContactRecord& r) {
                return r.account == sender.account && r.slot == *s;
            });
            // A slot that a record already occupies is not offered as restored. The loop above may
            // have passed over that record, for example because it has no card, and the answer is
            // then None.
            if (!used) found = *s;
        }
    }
    // Every answer is sealed to the fresh pairing's card and signed with the fresh pairing's key,
    // whatever slot was found. Proof of the old key travels inside the payload as a.signature.
    auto seal_answer = [&](const KeyCheckAnswer& a) -> std::expected<Bytes, PairingError> {
        auto payload = encode_answer(a);
        if (!payload) return std::unexpected(PairingError(Tag::MessageNotBuilt));
        EnvelopeContents c;
        c.type = MessageType::KeyCheckAnswer;
        c.payload = std::move(*payload);
        c.stamp = send_time(now);
        auto sealed = envelope::seal(w.network, peer->fields.encryption_key, SealHint::for_card(*peer), c,
                                     &slot->signing, nullptr, random);
        if (!sealed) return std::unexpected(PairingError(Tag::MessageNotBuilt));
        return std::move(*sealed);
    };
    if (!found) {
        // A None answer has no card or signature and leaves no found marker, since this wallet has
        // nothing to apply later.
        auto none = seal_answer(KeyCheckAnswer{KeyCheckAnswer::Kind::None, {}, {}});
        if (!none) return std::unexpected(none.error());
        return Out(std::move(*none));
    }
    auto named = read_slot_marker(tx, sender, *found, now);
    if (!named) return std::unexpected(named.error());
    // This limit is on the slot, beside the done marker's limit on the pairing. The request gets
    // no answer at all here, so the asker does not mistake it for changed keys.
    if (*named) {
        debug("key check for a slot checked in the last day dropped");
        return Out{};
    }
    if (auto s = tx.set_setting(settings_keys::kc_slot_key(sender, *found), std::to_string(now.secs)); !s)
        return failed(s.error());
    // A slot with a record must use that record's salt to get its existing mailbox keys again. A
    // restored slot has none, so a new salt is drawn and kept in the marker below.
    std::array<std::uint8_t, 16> salt{};
    if (holder)
        salt = holder->box_salt;
    else
        random.fill(salt);
    auto slot_keys = pairing::mailbox_for_slot(w, sender.account, *found, salt);
    if (!slot_keys) return std::unexpected(slot_keys.error());
    auto answer_card = build_answer_card(w.network, sender, holder ? &*holder : nullptr, *slot_keys, sequence);
    if (!answer_card) return std::unexpected(answer_card.error());
    KeyCheckAnswer a;
    a.kind = holder ? KeyCheckAnswer::Kind::Found : KeyCheckAnswer::Kind::Restored;
    a.card = answer_card->bytes;
    // The signed message takes in the request, both fresh signature keys and the card, and the two
    // kinds use different message builders. Signing with the found slot's key is what proves
    // possession of the old key.
    const Bytes message =
        holder ? found_message(request, first, second, a.card) : restored_message(request, first, second, a.card);
    a.signature = slot_keys->signing.sign(message);
    auto sealed = seal_answer(a);
    if (!sealed) return std::unexpected(sealed.error());
    // Saves what apply_restored_key_check needs to repeat the derivation: the slot, the salt and
    // the card. The record id is set when a contact already held the slot, and it decides later
    // whether that contact is kept or this one moves.
    FoundAnswer marker;
    marker.slot = *found;
    marker.salt = crypto::to_hex(salt);
    marker.card = crypto::to_hex(a.card);
    marker.envelope = crypto::to_hex(*sealed);
    if (holder) marker.record = crypto::to_hex(holder->id);
    marker.at = now.secs;
    if (auto s = tx.set_setting(settings_keys::contact_key(kFound, sender.id), found_answer_json(marker)); !s)
        return failed(s.error());
    return Out(std::move(*sealed));
}

// Dropped means that the answer had no effect, because nothing was waiting, a contact is gone, or
// the envelope, payload or proof did not hold. Store failures and unreadable stored data come back
// as errors instead.
std::expected<AnswerOutcome, PairingError> take_answer(store::StoreTx& tx, const pairing::WalletKeys& w,
                                                       const store::ContactId& addressed, ByteView answer,
                                                       crypto::TimePoint now) {
    auto sent = read_sent_marker(tx, addressed, now);
    if (!sent) return std::unexpected(sent.error());
    if (!*sent) return AnswerOutcome::Dropped;
    // These are references into sent, which has to stay alive and unmoved until the function ends.
    const auto& [old_id, request] = **sent;
    auto fresh = sc::get_contact(tx, addressed);
    if (!fresh) return failed(fresh.error());
    auto old = sc::get_contact(tx, old_id);
    if (!old) return failed(old.error());
    if (!*fresh || !*old) return AnswerOutcome::Dropped;
    auto peer = decode_card_of(**fresh, w.network);
    if (!peer) return std::unexpected(peer.error());
    auto own = own_card_of(**fresh, w.network);
    if (!own) return std::unexpected(own.error());
    auto old_card = decode_card_of(**old, w.network);
    if (!old_card) return std::unexpected(old_card.error());
    auto slot = pairing::mailbox_for_record(w, **fresh);
    if (!slot) return std::unexpected(slot.error());
    auto header = envelope::parse_header(answer, w.network);
    if (!header) return AnswerOutcome::Dropped;
    auto payload = envelope::open_key_check_answer(*header, slot->encryption, peer->fields.signature_key);
    if (!payload) return AnswerOutcome::Dropped;
    auto decoded = decode_answer(*payload);
    if (!decoded) return AnswerOutcome::Dropped;
    // The order matches the one used for the check value in start_check; swapping the two keys
    // would make a genuine proof fail.
    const Key32 first = peer->fields.signature_key;
    const Key32 second = own->fields.signature_key;

    if (decoded->kind == KeyCheckAnswer::Kind::None) {
        // The other wallet holds no slot with the old keys: they changed.
        auto marked = mark_keys_changed(tx, std::move(**fresh), crypto::to_hex(old_id));
        if (!marked) return std::unexpected(marked.error());
        return AnswerOutcome::KeysChanged;
    }
    const bool restored = decoded->kind == KeyCheckAnswer::Kind::Restored;
    // A found answer is verified against the old card directly. A restored one is first verified
    // with the card it brings, and the next check then ties that card to the old contact by its
    // three keys.
    auto proven = restored ? restored_proof(*decoded, request, first, second, w.network)
                           : found_proof(*decoded, request, first, second, *old_card);
    if (!proven || (restored && !same_keys(*proven, *old_card))) {
        warn("key check answer without a valid proof refused");
        return AnswerOutcome::Dropped;
    }
    // The old contact takes the answer's card. After a restore the other
    // wallet reaches this one through the fresh pairing's mailbox, so the
    // old contact takes this wallet's side of the fresh pairing too.
    auto record = std::move(**old);
    // pairing::card_record turns the proven card into the form a contact record stores.
    record.card = pairing::card_record(*proven);
    // Verification of the fresh pairing carries over to the old contact but is not taken away: an
    // old contact that was already Verified keeps its state and its time.
    if ((*fresh)->state == store::ContactState::Verified && record.state != store::ContactState::Verified) {
        record.state = store::ContactState::Verified;
        record.verified_at = (*fresh)->verified_at.value_or(now);
    }
    record.updated_at = now;
    // The slot, salt and own card must move together, since the salt and slot derive the keys that
    // the own card announces.
    if (restored) {
        record.account = (*fresh)->account;
        record.slot = (*fresh)->slot;
        record.box_salt = (*fresh)->box_salt;
        record.own_card = (*fresh)->own_card;
    }
    if (auto put = sc::put_contact(tx, record); !put) return failed(put.error());
    auto mb = sc::get_contact_mailboxes(tx, record.id);
    if (!mb) return failed(mb.error());
    if (*mb) {
        auto row = std::move(**mb);
        row.peer_mailbox = proven->fields.mailbox;
        if (restored) row.our_mailbox = own->fields.mailbox;
        // Messages already queued for the old contact are pointed at the new mailbox as well, so
        // they do not go out to the address the peer has left.
        if (auto r = sc::redirect_contact_outbox(tx, record.id, row.peer_mailbox); !r) return failed(r.error());
        if (auto put = sc::put_contact_mailboxes(tx, row); !put) return failed(put.error());
    }
    // Removing the sent marker ends the wait, so a repeated answer is dropped at the top. The done
    // marker stays and keeps this pairing from starting another check.
    if (auto d = tx.delete_setting(settings_keys::contact_key(kSent, addressed)); !d) return failed(d.error());
    // Marks the fresh pairing for folding, because the old contact now carries the connection.
    if (auto s = tx.set_setting(settings_keys::contact_key(store::settings_keys::kContactFold, addressed), "1"); !s)
        return failed(s.error());
    return restored ? AnswerOutcome::Restored : AnswerOutcome::Answered;
}

// Ends checks that waited too long and returns the ids of the fresh pairings concerned. Their done
// markers stay, so start_check then refuses with NoKeyCheckNow.
std::expected<std::vector<store::ContactId>, PairingError> sweep_unanswered(store::StoreTx& tx, crypto::TimePoint now) {
    auto all = sc::list_readable_contacts(tx);
    if (!all) return failed(all.error());
    std::vector<store::ContactId> out;
    for (const auto& r : *all) {
        const auto key = settings_keys::contact_key(kSent, r.id);
        auto v = tx.get_setting(key);
        if (!v) return failed(v.error());
        if (!*v) continue;
        auto check = parse_sent_check(**v);
        // A marker that does not parse fails this test too and is removed like an expired one,
        // instead of staying for good.
        if (check && before_day({check->at, 0}, now)) continue;  // still waiting
        if (auto d = tx.delete_setting(key); !d) return failed(d.error());
        wallet::log_event(store::LogLevel::Info, kTarget, "key check unanswered");
        out.push_back(r.id);
    }
    return out;
}

// Applies this wallet's side of an answer it gave. True means that contacts were changed. False
// means that nothing was applied: the early returns leave the found marker in place, while the
// refusals after the card check delete it.
std::expected<bool, PairingError> apply_restored_key_check(store::StoreTx& tx, const pairing::WalletKeys& w,
                                                           const store::ContactId& id, crypto::TimePoint now) {
    auto marker = read_found_marker(tx, id, now);
    if (!marker) return std::unexpected(marker.error());
    if (!*marker) return false;
    const auto& m = **marker;
    auto salt_bytes = contacts::parse_stamp(m.salt);
    auto card_bytes = contacts::parse_stamp_2(m.card);
    if (!salt_bytes || !card_bytes) return false;
    auto answer_card = card::decode_card(*card_bytes, w.network);
    if (!answer_card) return false;
    auto got = sc::get_contact(tx, id);
    if (!got) return failed(got.error());
    if (!*got) return false;
    auto record = std::move(**got);
    // The card must be this wallet's own card of that slot.
    auto keys = pairing::mailbox_for_slot(w, record.account, m.slot, *salt_bytes);
    if (!keys) return std::unexpected(keys.error());
    if (answer_card->fields.signature_key != keys->signing.public_key() ||
        answer_card->fields.encryption_key != keys->encryption_public()) {
        warn("restored answer without a valid proof refused");
        return false;
    }
    const auto found_key = settings_keys::contact_key(kFound, id);
    if (m.record) {
        // A record of this wallet held the slot: it stays the contact, with
        // the card the answer gave, and the pairing the check came through
        // is a duplicate, folded once its answer is out.
        std::optional<sc::ContactRecord> holder;
        if (auto holder_id = contacts::parse_stamp(*m.record)) {
            auto got = sc::get_contact(tx, *holder_id);
            if (!got) return failed(got.error());
            holder = std::move(*got);
        }
        // Deleted before the checks below, so a marker whose holder no longer fits is refused once
        // and not tried again.
        if (auto d = tx.delete_setting(found_key); !d) return failed(d.error());
        // The holder may have changed since the answer was given: it must still exist, be another
        // contact than this one, and have the same account and slot.
        if (!holder || holder->id == id || holder->account != record.account || holder->slot != m.slot) {
            warn("restored answer with keys the record does not hold refused");
            return false;
        }
        auto kept = std::move(*holder);
        // The peer has been given this card with its raised sequence, so the kept contact must
        // hold the same one.
        kept.own_card = answer_card->bytes;
        if (record.state == store::ContactState::Verified && kept.state != store::ContactState::Verified) {
            kept.state = store::ContactState::Verified;
            kept.verified_at = record.verified_at.value_or(now);
        }
        kept.updated_at = now;
        if (auto put = sc::put_contact(tx, kept); !put) return failed(put.error());
        if (auto s = tx.set_setting(settings_keys::contact_key(store::settings_keys::kContactFold, id), "1"); !s)
            return failed(s.error());
        return true;
    }
    auto taken = sc::list_readable_contacts(tx);
    if (!taken) return failed(taken.error());
    // When the answer was made no record held the slot, but one may have taken it since. Two
    // contacts in one slot would share its keys, so the move is then refused.
    for (const auto& r : *taken) {
        if (r.id != id && r.account == record.account && r.slot == m.slot) {
            warn("restored answer with keys the record does not hold refused");
            if (auto d = tx.delete_setting(found_key); !d) return failed(d.error());
            return false;
        }
    }
    // Moves the fresh contact into the old slot. Slot, salt and own card change together, and the
    // mailbox row below follows so that it names the address on the new card.
    record.slot = m.slot;
    record.box_salt = *salt_bytes;
    record.own_card = answer_card->bytes;
    record.updated_at = now;
    if (auto put = sc::put_contact(tx, record); !put) return failed(put.error());
    auto mb = sc::get_contact_mailboxes(tx, id);
    if (!mb) return failed(mb.error());
    if (*mb) {
        auto row = std::move(**mb);
        row.our_mailbox = answer_card->fields.mailbox;
        if (auto put = sc::put_contact_mailboxes(tx, row); !put) return failed(put.error());
    }
    // The counter is given the slot after the restored one, so slot 5 gives 6. The maximum is kept
    // as it is instead of wrapping to 0, and a value above the slot limit is not passed on.
    const std::uint32_t next = m.slot == std::numeric_limits<std::uint32_t>::max() ? m.slot : m.slot + 1;
    if (next <= sc::kSlotLimit) {
        if (auto b = sc::bump_slot_counter(tx, record.account, next); !b) return failed(b.error());
    }
    // The contact itself moved: it is the one this wallet keeps, nothing to fold.
    if (auto d = tx.delete_setting(found_key); !d) return failed(d.error());
    return true;
}

// Returns the contacts for which something was applied. A refused marker is left out and the loop
// goes on, while an error stops it and the ids gathered so far are not returned.
std::expected<std::vector<store::ContactId>, PairingError> apply_restored_key_checks(store::StoreTx& tx,
                                                                                     const pairing::WalletKeys& w,
                                                                                     crypto::TimePoint now) {
    auto all = sc::list_readable_contacts(tx);
    if (!all) return failed(all.error());
    std::vector<store::ContactId> out;
    for (const auto& r : *all) {
        // Tests for the marker first, so contacts without one skip the decoding and key
        // derivation.
        auto kept = setting_exists(tx, settings_keys::contact_key(kFound, r.id));
        if (!kept) return std::unexpected(kept.error());
        if (!*kept) continue;
        auto applied = apply_restored_key_check(tx, w, r.id, now);
        if (!applied) return std::unexpected(applied.error());
        if (*applied) out.push_back(r.id);
    }
    return out;
}

// Settles a contact whose keys changed. UseNew keeps this contact and removes the older one named
// by the marker; the other decision removes this contact and leaves the older one as it is.
std::expected<void, PairingError> resolve_changed_keys(store::StoreTx& tx, const store::ContactId& id,
                                                       KeysDecision decision) {
    auto got = sc::get_contact(tx, id);
    if (!got) return failed(got.error());
    if (!*got || (*got)->state != store::ContactState::KeysChanged)
        return std::unexpected(PairingError(Tag::NoSuchContact));
    const auto key = settings_keys::contact_key(kChanged, id);
    auto v = tx.get_setting(key);
    if (!v) return failed(v.error());
    // A missing or unreadable marker gives no other contact. UseNew then still accepts the new
    // keys but has nothing to remove.
    std::optional<store::ContactId> other = *v ? contacts::parse_stamp(**v) : std::nullopt;
    // Without this, UseNew would delete the contact and then write its record back after its
    // invoices and private keys were gone.
    if (other == id) other.reset();  // never this contact itself
    auto remove = [&](const store::ContactId& c) -> std::expected<void, PairingError> {
        if (auto d = sc::drop_contact_invoices(tx, c); !d) return failed(d.error());
        if (auto d = sc::delete_contact(tx, c); !d) return failed(d.error());
        if (auto d = contacts::delete_private_keys(tx, c); !d) return std::unexpected(d.error());
        return {};
    };
    if (decision == KeysDecision::UseNew) {
        if (other) {
            if (auto r = remove(*other); !r) return r;
        }
        auto record = std::move(**got);
        // The contact returns to Paired without a verification time, so an earlier verification
        // does not vouch for the new keys.
        record.state = store::ContactState::Paired;
        record.verified_at.reset();
        if (auto put = sc::put_contact(tx, record); !put) return failed(put.error());
    } else {
        if (auto r = remove(id); !r) return r;
    }
    // Deleted last and for both decisions, so a failure earlier on returns before the marker is
    // touched.
    if (auto d = tx.delete_setting(key); !d) return failed(d.error());
    return {};
}

}  // namespace korvo::contact::keycheck
