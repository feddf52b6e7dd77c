/*
 * Keeps the stored side of a pairing: slots for new contacts, deadlines, the count of refusals,
 * and the step that turns an invitee's reply into a paired contact. The functions that touch the
 * store work inside a transaction the caller opened, so an error return leaves it to that caller
 * to roll back earlier writes. Besides its row, a pairing owns settings named by a prefix and its
 * id in hex; store_sas and count_refusal write such settings, and forget_pairing deletes them with
 * the row. A pairing's expiry is moved when the reply is taken, and pairing_deadline reads it
 * according to the row's state.
 */
#include "korvo/contact/pairing_store.hpp"

#include <charconv>
#include <limits>

#include "korvo/contact/pairing_records.hpp"
#include "korvo/store/codec.hpp"

namespace korvo::contact::pairing {
namespace {

namespace sc = store::contacts;

// Accepts a whole unsigned decimal and nothing else: "42" gives 42, while "42x", "-1", an empty
// text and a value above 64 bits give none.
std::optional<std::uint64_t> decimal(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || p != text->data() + text->size()) return std::nullopt;
    return v;
}

std::string marker(std::string_view prefix, const store::PairingId& id) {
    return std::string(prefix) + crypto::to_hex(id);
}

}  // namespace

// Picks a slot and fresh random values for a new contact. Ordinary slots are searched for from a
// random start; private slots come from a stored counter that begins at kSlotLimit, which is how
// private_pairing() tells the two apart by number alone.
std::expected<SlotAllocation, PairingError> allocate_slot(store::StoreTx& tx, crypto::RandomSource& random,
                                                          std::uint32_t account, bool private_slot) {
    SlotAllocation a;
    if (!private_slot) {
        std::uint8_t r[4];
        random.fill(r);
        // The mask keeps the low 15 bits, so the start lies in 0 to 32767: the bytes 00 01 80 05
        // read as 0x00018005 and give 5.
        const std::uint32_t first = crypto::get_u32_be(r) & 0x7FFF;
        auto slot = sc::allocate_slot(tx, account, first);
        if (!slot) return std::unexpected(PairingError(slot.error()));
        a.slot = *slot;
        random.fill(a.first.mut());
        random.fill(a.second.mut());
        return a;
    }
    auto stored = tx.get_setting(store::settings_keys::kContactPrivateSlot);
    if (!stored) return std::unexpected(PairingError(stored.error()));
    std::uint64_t next = decimal(*stored).value_or(sc::kSlotLimit);
    // A missing, unreadable or too small counter is raised to the limit, so a private slot never
    // falls into the ordinary range.
    if (next < sc::kSlotLimit) next = sc::kSlotLimit;
    if (next > store::kMaxContactSlot) return std::unexpected(PairingError(PairingError::Tag::NoPrivateSlot));
    // The counter is advanced in the same transaction that hands the slot out, so once this
    // commits the next call gets a higher number.
    if (auto w = tx.set_setting(store::settings_keys::kContactPrivateSlot, std::to_string(next + 1)); !w)
        return std::unexpected(PairingError(w.error()));
    a.slot = static_cast<std::uint32_t>(next);
    random.fill(a.first.mut());
    random.fill(a.second.mut());
    // Only first and second exist at this point; handle_reply fills third and fourth when the
    // reply arrives.
    a.private_keys.emplace();
    random.fill(a.private_keys->first.mut());
    random.fill(a.private_keys->second.mut());
    return a;
}

// Answers whether one more refusal may be sent for this pairing and counts it if so. At the limit
// it returns false and writes nothing. A stored count that is unreadable or above 32 bits is taken
// as 0.
std::expected<bool, PairingError> count_refusal(store::StoreTx& tx, const store::PairingId& id) {
    const auto key = marker(store::settings_keys::kContactRefusals, id);
    auto stored = tx.get_setting(key);
    if (!stored) return std::unexpected(PairingError(stored.error()));
    auto n = decimal(*stored);
    const std::uint64_t count = n && *n <= 0xFFFFFFFFu ? *n : 0;
    if (count >= kMaxRefusals) return false;
    if (auto w = tx.set_setting(key, std::to_string(count + 1)); !w) return std::unexpected(PairingError(w.error()));
    return true;
}

// The later of an hour from now and 4800 seconds past the invite's expiry. With now 9000 and
// expiry 10000 it is max(12600, 14800) = 14800; with now 10000 and expiry 6000 it is max(13600,
// 10800) = 13600.
std::optional<std::int64_t> reply_deadline(std::int64_t now, std::int64_t invite_expiry) {
    std::int64_t soon, later;
    if (__builtin_add_overflow(now, 3'600, &soon)) return std::nullopt;
    if (__builtin_add_overflow(invite_expiry, 4'800, &later)) later = std::numeric_limits<std::int64_t>::max();
    return std::max(soon, later);
}

// In PendingReply the expiry was already extended by store_sas, so it is used as it stands. In
// other states 600 seconds are added: an expiry of 1000 gives 1600. None means the sum overflowed.
std::optional<std::int64_t> pairing_deadline(const sc::PairingRecord& p) {
    const std::int64_t expiry = p.expires_at.secs;
    if (p.state == store::PairingState::PendingReply) return expiry;
    std::int64_t out;
    if (__builtin_add_overflow(expiry, 600, &out)) return std::nullopt;
    return out;
}

std::expected<void, PairingError> forget_pairing(store::StoreTx& tx, const store::PairingId& id) {
    for (auto prefix : {store::settings_keys::kContactConfirm, store::settings_keys::kContactConfirmOut,
                        store::settings_keys::kContactRefusals})
        if (auto d = tx.delete_setting(marker(prefix, id)); !d) return std::unexpected(PairingError(d.error()));
    if (auto d = sc::delete_pairing(tx, id); !d) return std::unexpected(PairingError(d.error()));
    return {};
}

// Rechecks the pairing inside the transaction, then seals the confirm and stores the contact, its
// keys and mailboxes, the row and the confirm together. Expected refusals are returned as
// outcomes, not errors, so that the transaction still commits and the count of refusals is kept.
std::expected<SasOutcome, PairingError> store_sas(store::StoreTx& tx, const SasInput& in, std::uint8_t network,
                                                  std::int64_t now, crypto::RandomSource& random) {
    using Kind = SasOutcome::Kind;
    auto pairing = sc::get_pairing(tx, in.pairing_id);
    if (!pairing) return std::unexpected(PairingError(pairing.error()));
    if (!*pairing) return SasOutcome{Kind::NoPairing, {}, false};
    auto& p = **pairing;
    const bool waiting = p.role == store::PairingRole::Inviter && p.state == store::PairingState::PendingInvite;

    auto refusal = [&](Kind kind) -> std::expected<SasOutcome, PairingError> {
        auto allowed = count_refusal(tx, p.id);
        if (!allowed) return std::unexpected(allowed.error());
        return SasOutcome{kind, {}, *allowed};
    };

    if (!waiting) {
        // Recorded before: the same confirm again, while the contact keeps the card.
        auto contact = sc::get_contact(tx, in.contact_id);
        if (!contact) return std::unexpected(PairingError(contact.error()));
        auto stored = tx.get_setting(marker(store::settings_keys::kContactConfirm, p.id));
        if (!stored) return std::unexpected(PairingError(stored.error()));
        // The stored confirm is given out again only for a card with the same keys; a different
        // card on a pairing already taken is refused without being counted.
        if (!*contact || !(*contact)->card || !*stored || !same_card_keys(*(*contact)->card, in.other_card))
            return SasOutcome{Kind::Refused, {}, false};
        auto bytes = crypto::from_hex(**stored);
        if (!bytes) return std::unexpected(PairingError(PairingError::Tag::StoredUnreadable));
        return SasOutcome{Kind::TakenBefore, std::move(*bytes), false};
    }
    std::int64_t window_end;
    // An overflowing sum becomes the largest time, so a very late expiry leaves the window open
    // instead of wrapping into the past.
    if (__builtin_add_overflow(in.given_time, kSasWindow, &window_end))
        window_end = std::numeric_limits<std::int64_t>::max();
    if (now >= window_end) return refusal(Kind::WindowPassed);

    auto contact = sc::get_contact(tx, in.contact_id);
    if (!contact) return std::unexpected(PairingError(contact.error()));
    if (!*contact) return std::unexpected(PairingError(PairingError::Tag::NoSuchContact));
    auto record = std::move(**contact);
    auto own = card::decode_card(record.own_card, network);
    if (!own) return std::unexpected(PairingError(PairingError::Tag::StoredUnreadable));
    // Our own card reflected back, or a card another contact already holds.
    const auto& key = in.other_card.fields.signature_key;
    auto holder = sc::find_contact_by_sig_key(tx, key);
    if (!holder) return std::unexpected(PairingError(holder.error()));
    if (key == own->fields.signature_key || (*holder && (*holder)->id != record.id))
        return refusal(Kind::AlreadyPaired);

    // The confirm must be signed by the key our own card shows, so a signing key derived for
    // another slot stops here, before anything is written.
    if (!in.signing || in.signing->public_key() != own->fields.signature_key || !p.secrets[0])
        return std::unexpected(PairingError(PairingError::Tag::MessageNotBuilt));
    Id16 invite_id;
    std::copy(p.secrets[0]->data(), p.secrets[0]->data() + 16, invite_id.begin());
    EnvelopeContents confirm;
    confirm.type = MessageType::PairingConfirm;
    confirm.payload = encode_confirm(invite_id, *own);
    auto sealed = envelope::seal(network, in.other_card.fields.encryption_key, SealHint::for_card(in.other_card),
                                 confirm, in.signing, in.private_key ? &*in.private_key : nullptr, random);
    if (!sealed) return std::unexpected(PairingError(PairingError::Tag::MessageNotBuilt));

    record.card = card_record(in.other_card);
    record.state = store::ContactState::Paired;
    record.sas = in.sas;
    record.updated_at = {now, 0};
    if (auto put = sc::put_contact(tx, record); !put) return std::unexpected(PairingError(put.error()));
    if (in.private_keys) {
        if (auto put = contacts::store_private_keys(tx, record.id, *in.private_keys); !put)
            return std::unexpected(put.error());
    }
    if (auto mb = sc::put_contact_mailboxes(
            tx, sc::MailboxRecord{record.id, in.other_card.fields.mailbox, own->fields.mailbox, in.home_relay, {}});
        !mb)
        return std::unexpected(PairingError(mb.error()));
    p.state = store::PairingState::PendingReply;
    // The box derived from the reply is preferred; the mailbox on the card is used only when the
    // caller gave none.
    p.peer_mailbox = in.peer_box.empty() ? in.other_card.fields.mailbox : in.peer_box;
    if (in.peer_seed) p.secrets[1] = crypto::SecretBytes<16>(*in.peer_seed);
    if (in.peer_value) p.secrets[2] = crypto::SecretBytes<16>(*in.peer_value);
    // The row now lasts as long as the comparison of the short words may
    // still end in a refusal.
    if (auto end = reply_deadline(now, in.given_time)) p.expires_at = {*end, 0};
    if (auto put = sc::put_pairing(tx, p); !put) return std::unexpected(PairingError(put.error()));
    // The sealed bytes themselves are kept, so a repeated reply gets the identical confirm and not
    // a newly sealed one.
    if (auto m = tx.set_setting(marker(store::settings_keys::kContactConfirm, p.id), crypto::to_hex(*sealed)); !m)
        return std::unexpected(PairingError(m.error()));
    return SasOutcome{Kind::Paired, std::move(*sealed), false};
}

}  // namespace korvo::contact::pairing
