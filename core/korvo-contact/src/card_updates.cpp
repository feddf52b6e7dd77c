/*
 * Takes in card updates from contacts and moves this wallet's own mailboxes, telling the contact
 * when it does. An incoming update is compared with the stored card, counted against a budget kept
 * as JSON in one setting, checked for the relay it names, and then written to the contact and
 * mailbox records. A second path gives marked contacts a mailbox derived from a fresh salt. Both
 * paths build the outgoing update with moved_card and queue it with queue_update. Everything runs
 * in the caller's store transaction, and an error can be returned after some writes have already
 * been made in it.
 */
#include "korvo/contact/card_updates.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "korvo/contact/envelope.hpp"
#include "korvo/crypto/bytes.hpp"
#include "korvo/store/contact_outbox.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::contact {

namespace {

namespace sc = store::contacts;
namespace sk = store::settings_keys;
using Tag = PairingError::Tag;

constexpr std::string_view kTarget = "korvo_contact::collect";

void log(store::LogLevel level, std::string_view message) { wallet::log_event(level, kTarget, message, {}); }

// Gives one setting key per contact: the prefix followed by the 32 hex digits of its 16-byte id.
std::string marker(std::string_view prefix, const std::array<std::uint8_t, 16>& id) {
    return std::string(prefix) + crypto::to_hex(id);
}

// A missing port counts as 443, so an address without a port and the same one with 443 written out
// give equal text. The result is compared with, and stored as, the home relay, so both sides need
// this one form.
std::string relay_text(const transport::RelayAddress& a) {
    return a.domain + ":" + std::to_string(a.port.value_or(443));
}

transport::RelayNetwork relay_network(std::uint8_t network) {
    return network == kMainNetwork ? transport::RelayNetwork::Mainnet : transport::RelayNetwork::Zevadev;
}

// Clamps instead of overflowing, which would be undefined for signed integers. Overflow upward
// needs a positive b, so the sign of b picks the limit: a value close to the minimum plus -3600
// stays at the minimum.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

/// This wallet's card for a contact, moved to a mailbox of `k` on `home`
/// with the next sequence number, and the card update that tells the
/// contact, sealed to its card and signed with the slot's key.
struct MovedCard {
    ContactCard own;
    // Still the binary envelope; queue_update turns it into armored text.
    Bytes update;
};
std::expected<MovedCard, PairingError> moved_card(const keys::SlotKeys& k, const ContactCard& own,
                                                  const ContactCard& peer, std::uint8_t network,
                                                  const transport::RelayEndpoint& home, std::int64_t now,
                                                  crypto::RandomSource& random) {
    // The slot keys may come from a new salt, as in move_inperson_mailboxes, but their signing key
    // has to be the one in the card already given out. The contact checks the update against that
    // key and would refuse another.
    if (own.network != peer.network || own.network != network ||
        !crypto::equal_ct(k.signing.public_key(), own.fields.signature_key))
        return std::unexpected(PairingError(Tag::MessageNotBuilt));
    auto id = pairing::mailbox_identity(k, relay_network(network), home);
    if (!id) return std::unexpected(id.error());
    CardFields fields = own.fields;
    fields.mailbox = transport::address::format_address(id->address());
    // A receiver that follows apply_card_update takes a card only with a higher sequence, hence
    // the step. At the 32-bit maximum the number stays put rather than wrapping to 0.
    if (fields.sequence < std::numeric_limits<std::uint32_t>::max()) ++fields.sequence;
    auto card = card::encode_card(network, fields, k.signing);
    if (!card) return std::unexpected(PairingError(Tag::MessageNotBuilt));
    EnvelopeContents contents;
    contents.type = MessageType::CardUpdate;
    contents.payload = card->bytes;
    // The stamp is unsigned, so a time before 1970 becomes 0; casting -5 directly would give a
    // huge number.
    contents.stamp = static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
    // The signer is required, since open_typed refuses an unsigned card update. Without a private
    // key the envelope uses the base suite, which is the one open_card_update accepts.
    auto sealed = envelope::seal(network, peer.fields.encryption_key, SealHint::for_card(peer), contents, &k.signing,
                                 nullptr, random);
    if (!sealed) return std::unexpected(PairingError(Tag::MessageNotBuilt));
    return MovedCard{std::move(*card), std::move(*sealed)};
}

/// Queues a card update for the contact; it carries the contact id in place of a slate id.
std::expected<void, PairingError> queue_update(store::StoreTx& tx, const store::ContactId& contact,
                                               const Bytes& envelope, const std::string& destination,
                                               std::int64_t now) {
    sc::ContactOutboxEntry e;
    e.contact_id = contact;
    e.slate_id = contact;
    e.stage = store::SlateStage::S1;
    e.payload = envelope::armor(envelope);
    e.destination = destination;
    e.attempts = 0;
    // Due from the moment it is queued, with no first delay.
    e.next_try_at = {now, 0};
    e.state = store::ContactOutboxState::Queued;
    e.created_at = {now, 0};
    if (auto r = sc::insert_contact_outbox(tx, e); !r) return std::unexpected(PairingError(r.error()));
    return {};
}

// Brackets are removed first because inet_pton takes a bare IPv6 address: "[::1]" is tested as
// "::1". The 16-byte buffer fits the larger of the two address forms.
bool is_ip_host(std::string_view host) {
    std::string h(host);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    unsigned char buf[16];
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

/// The limits document: per contact id text, then all, each a list of times.
struct Updates {
    // Keyed by the hex text of the contact id; the times are in seconds and are pruned after a
    // day.
    std::map<std::string, std::vector<std::int64_t>> per_contact;
    // Times of the accepted updates of all contacts together, pruned after an hour.
    std::vector<std::int64_t> all;
};

// One entry of the wrong type rejects the whole document, and the caller then starts with empty
// lists. Unknown top-level members are ignored here and vanish at the next write.
std::optional<Updates> parse_updates(const std::string& text) {
    // With the last argument false, malformed text gives a discarded value instead of an
    // exception.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    auto per = doc.find("per_contact");
    auto all = doc.find("all");
    if (per == doc.end() || all == doc.end() || !per->is_object() || !all->is_array()) return std::nullopt;
    Updates u;
    for (const auto& t : *all) {
        if (!t.is_number_integer()) return std::nullopt;
        u.all.push_back(t.get<std::int64_t>());
    }
    for (const auto& [id, list] : per->items()) {
        if (!list.is_array()) return std::nullopt;
        auto& out = u.per_contact[id];
        for (const auto& t : list) {
            if (!t.is_number_integer()) return std::nullopt;
            out.push_back(t.get<std::int64_t>());
        }
    }
    return u;
}

std::string write_updates(const Updates& u) {
    // "per_contact" first, then "all"; an ordered json keeps that order.
    nlohmann::ordered_json doc;
    // Set even when there are no contacts, because parse_updates rejects a document that lacks
    // this object.
    doc["per_contact"] = nlohmann::ordered_json::object();
    for (const auto& [id, list] : u.per_contact) doc["per_contact"][id] = list;
    doc["all"] = u.all;
    return doc.dump();
}

}  // namespace

namespace collect {

// Checks and spends in one step: a true result has already recorded this update, so a second call
// for the same update would count it twice. A refusal adds no time, but the pruned lists are still
// written back.
std::expected<bool, PairingError> check_update_limits(store::StoreTx& tx, const store::ContactId& contact,
                                                      std::int64_t now) {
    auto stored = tx.get_setting(sk::kContactUpdates);
    if (!stored) return std::unexpected(PairingError(stored.error()));
    Updates u;
    if (*stored) {
        auto parsed = parse_updates(**stored);
        if (parsed) {
            u = std::move(*parsed);
        } else {
            log(store::LogLevel::Warn, "contact collecting state not readable, started afresh");
        }
    }
    // The two windows differ: an hour for all contacts together, a day for a single one. With now
    // at 100000, the shared list keeps times above 96400 and a contact's list keeps times above
    // 13600; a time exactly on the edge is dropped.
    const std::int64_t hour_ago = saturating_add(now, -3'600);
    const std::int64_t day_ago = saturating_add(now, -86'400);
    std::erase_if(u.all, [&](std::int64_t t) { return t <= hour_ago; });
    for (auto it = u.per_contact.begin(); it != u.per_contact.end();) {
        std::erase_if(it->second, [&](std::int64_t t) { return t <= day_ago; });
        // Contacts with no recent times are removed, so the document does not keep growing.
        // Erasing yields the next valid iterator, which is why the loop header has no increment.
        it = it->second.empty() ? u.per_contact.erase(it) : std::next(it);
    }
    const std::string key = crypto::to_hex(contact);
    auto mine = u.per_contact.find(key);
    // Both counts are taken before this update is added, so the update that brings a list exactly
    // to its limit still passes and the next one is refused.
    const bool allowed =
        (mine == u.per_contact.end() || mine->second.size() < kUpdatesPerContact) && u.all.size() < kUpdatesInAll;
    if (allowed) {
        u.per_contact[key].push_back(now);
        u.all.push_back(now);
    }
    if (auto w = tx.set_setting(sk::kContactUpdates, write_updates(u)); !w)
        return std::unexpected(PairingError(w.error()));
    return allowed;
}

// The rules run from the most to the least specific. Staying on the stored relay is open to every
// kind of contact; going elsewhere needs a moving kind. A listed relay is accepted on its listed
// port, even as an IP address, while an unlisted one must be a host name on port 443. Port 8443
// therefore passes only for a listed entry with that port.
bool relay_move_allowed(std::string_view stored_peer_mailbox, const transport::RelayAddress& next, bool moving_kind,
                        const std::vector<transport::RelayEndpoint>& list, transport::RelayNetwork network) {
    const std::string next_text = relay_text(next);
    // A stored mailbox that does not parse is no error here; it just cannot match, and the later
    // rules decide.
    if (auto stored = transport::address::parse_address(stored_peer_mailbox, network);
        stored && relay_text(*stored) == next_text)
        return true;
    if (!moving_kind) return false;
    const std::uint16_t port = next.port.value_or(443);
    for (const auto& e : list)
        if (e.host == next.domain && e.port == port) return true;
    if (is_ip_host(next.domain)) return false;
    return port == 443;
}

// False means the update was dropped and the stored card stays as it was; true means the new card
// was stored. Store failures and unreadable data come back as errors.
std::expected<bool, PairingError> apply_card_update(store::StoreTx& tx, crypto::RandomSource& random,
                                                    const pairing::WalletKeys& keys, const CardUpdate& update,
                                                    std::int64_t now) {
    auto got = sc::get_contact(tx, update.contact);
    if (!got) return std::unexpected(PairingError(got.error()));
    if (!*got || !(*got)->card) return false;
    sc::ContactRecord record = std::move(**got);
    const ContactCard& card = update.card;
    // Keys and kind are fixed for the life of a contact, and the sequence must strictly rise. With
    // 4 stored, a repeated 4 is dropped and 5 goes on. This comes before the limits, so repeats
    // cost no budget.
    if (!pairing::same_card_keys(*record.card, card) ||
        static_cast<store::ContactKind>(card.fields.kind) != record.card->kind ||
        card.fields.sequence <= record.card->seq)
        return false;
    auto read = sc::get_contact_mailboxes(tx, update.contact);
    if (!read) return std::unexpected(PairingError(read.error()));
    if (!*read) return false;
    sc::MailboxRecord boxes = std::move(**read);
    const bool mailbox_changed = card.fields.mailbox != boxes.peer_mailbox;

    // Without a relay list the card may refresh its other fields but may not move the mailbox.
    // This path spends no budget and leaves the mailbox record alone, as nothing in it changes.
    if (!update.relays) {
        if (mailbox_changed) {
            log(store::LogLevel::Debug, "card naming another mailbox outside an update ignored");
            return false;
        }
        record.card = pairing::card_record(card);
        record.updated_at = {now, 0};
        if (auto put = sc::put_contact(tx, record); !put) return std::unexpected(PairingError(put.error()));
        return true;
    }
    // The budget is spent before the relay is judged, so an update that names a forbidden relay
    // counts as well.
    auto allowed = check_update_limits(tx, update.contact, now);
    if (!allowed) return std::unexpected(allowed.error());
    if (!*allowed) {
        log(store::LogLevel::Debug, "contact update over the limits dropped");
        return false;
    }
    const auto net = keys.relay_network();
    auto next = transport::address::parse_address(card.fields.mailbox, net);
    if (!next) return std::unexpected(PairingError(Tag::RelayText));
    const std::string next_relay = relay_text(*next);
    const bool moving = card.fields.kind == static_cast<std::uint8_t>(store::ContactKind::Shop) ||
                        card.fields.kind == static_cast<std::uint8_t>(store::ContactKind::Exchange);
    if (!relay_move_allowed(boxes.peer_mailbox, *next, moving, *update.relays, net)) {
        log(store::LogLevel::Debug, "contact update to a relay it may not move to dropped");
        return false;
    }
    record.card = pairing::card_record(card);
    // Entries already waiting for this contact are pointed at the new mailbox. The announcement
    // queued at the end needs no redirect, since it is created with the new destination.
    if (mailbox_changed) {
        if (auto r = sc::redirect_contact_outbox(tx, update.contact, card.fields.mailbox); !r)
            return std::unexpected(PairingError(r.error()));
    }
    std::optional<Bytes> announce;
    // Our own mailbox follows only when a moving contact changes relay. A new mailbox on the same
    // relay changes just the peer address, and no card update is sent back.
    if (moving && next_relay != boxes.home_relay) {
        auto slot = pairing::mailbox_for_record(keys, record);
        if (!slot) return std::unexpected(slot.error());
        auto own = card::decode_card(record.own_card, keys.network);
        if (!own) return std::unexpected(PairingError(Tag::StoredUnreadable));
        const transport::RelayEndpoint home{next->domain, next->port.value_or(443), false};
        auto moved = moved_card(*slot, *own, card, keys.network, home, now, random);
        if (!moved) return std::unexpected(moved.error());
        // Has to be filled before the fields below are overwritten; peer_mailbox also still holds
        // the old address here. Any earlier previous home is replaced.
        boxes.previous = sc::PreviousHome{
            boxes.home_relay, boxes.peer_mailbox, boxes.our_mailbox, {saturating_add(now, kPreviousKept), 0}};
        boxes.home_relay = next_relay;
        boxes.our_mailbox = moved->own.fields.mailbox;
        record.own_card = moved->own.bytes;
        announce = std::move(moved->update);
        log(store::LogLevel::Info, "contact home relay moved");
    }
    // Set before queue_update, which takes its destination from this field.
    boxes.peer_mailbox = card.fields.mailbox;
    record.updated_at = {now, 0};
    if (auto put = sc::put_contact(tx, record); !put) return std::unexpected(PairingError(put.error()));
    if (auto put = sc::put_contact_mailboxes(tx, boxes); !put) return std::unexpected(PairingError(put.error()));
    if (announce) {
        if (auto q = queue_update(tx, update.contact, *announce, boxes.peer_mailbox, now); !q)
            return std::unexpected(q.error());
    }
    return true;
}

}  // namespace collect

namespace contacts {

// Returns how many contacts were moved. Only contacts with an in-person marker are touched, and
// the marker is removed in the same transaction as the move, so a later run passes them over.
std::expected<std::uint64_t, PairingError> move_inperson_mailboxes(store::StoreTx& tx, crypto::RandomSource& random,
                                                                   const pairing::WalletKeys& keys,
                                                                   const relay::RelayContext& relays,
                                                                   std::int64_t now) {
    auto list = sc::list_readable_contacts(tx);
    if (!list) return std::unexpected(PairingError(list.error()));
    std::uint64_t moved_count = 0;
    for (auto& c : *list) {
        const std::string key = marker(sk::kContactInPerson, c.id);
        auto flag = tx.get_setting(key);
        if (!flag) return std::unexpected(PairingError(flag.error()));
        if (!*flag) continue;
        // The marker goes first: a contact skipped below is not tried again.
        if (auto d = tx.delete_setting(key); !d) return std::unexpected(PairingError(d.error()));
        if (!c.card) continue;
        auto read = sc::get_contact_mailboxes(tx, c.id);
        if (!read) return std::unexpected(PairingError(read.error()));
        if (!*read) continue;
        sc::MailboxRecord boxes = std::move(**read);

        crypto::SecretBytes<16> fresh;
        random.fill(fresh.mut());
        std::array<std::uint8_t, 16> salt{};
        std::copy(fresh.data(), fresh.data() + 16, salt.begin());
        // The relay stays the same; only the mailbox on it changes, through the new salt.
        auto home = relay::endpoint_for(boxes.home_relay, relays);
        if (!home) return std::unexpected(PairingError(Tag::RelayText));
        auto slot = pairing::mailbox_for_slot(keys, c.account, c.slot, salt);
        if (!slot) return std::unexpected(slot.error());
        auto own = card::decode_card(c.own_card, keys.network);
        auto peer = card::decode_card(c.card->card, keys.network);
        if (!own || !peer) return std::unexpected(PairingError(Tag::StoredUnreadable));
        auto moved = moved_card(*slot, *own, *peer, keys.network, *home, now, random);
        if (!moved) return std::unexpected(moved.error());

        nlohmann::ordered_json old;
        // Saved before box_salt is replaced further down, because the contact record has room for
        // just one salt.
        old["salt"] = crypto::to_hex(c.box_salt);
        if (auto s = tx.set_setting(marker(sk::kContactOldSalt, c.id), old.dump()); !s)
            return std::unexpected(PairingError(s.error()));
        // The old pair stays watched: the contact posts there until it has
        // taken the card update.
        boxes.previous = sc::PreviousHome{
            boxes.home_relay, boxes.peer_mailbox, boxes.our_mailbox, {saturating_add(now, collect::kPreviousKept), 0}};
        boxes.our_mailbox = moved->own.fields.mailbox;
        c.box_salt = salt;
        c.own_card = moved->own.bytes;
        c.updated_at = {now, 0};
        if (auto put = sc::put_contact(tx, c); !put) return std::unexpected(PairingError(put.error()));
        // The contact itself has not moved, so the update goes to its known mailbox.
        if (auto q = queue_update(tx, c.id, moved->update, boxes.peer_mailbox, now); !q)
            return std::unexpected(q.error());
        if (auto put = sc::put_contact_mailboxes(tx, boxes); !put) return std::unexpected(PairingError(put.error()));
        if (moved_count < std::numeric_limits<std::uint64_t>::max()) ++moved_count;
    }
    return moved_count;
}

}  // namespace contacts

}  // namespace korvo::contact
