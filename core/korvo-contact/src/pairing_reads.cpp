/*
 * Reads contacts and pairings out of an open store transaction in the shape that callers display
 * or act on. The list and single reads join a contact with its mailboxes and its unpaired marker,
 * so the parts agree with each other within the transaction. A missing record and a failed read
 * are kept apart: the first is an empty result or NoSuchContact, the second an error. Only the
 * envelope time check writes, leaving a marker per contact that makes later checks stricter.
 */
#include "korvo/contact/pairing_reads.hpp"

#include <algorithm>
#include <limits>

#include "korvo/contact/card.hpp"
#include "korvo/contact/relay.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/wallet/store_tasks.hpp"

namespace korvo::contact::reads {
namespace {

using Tag = PairingError::Tag;

// The 16-byte id becomes 32 hex digits after the prefix, so each contact has its own setting.
// Changing the form would orphan the markers already stored.
std::string key_of(std::string_view prefix, const std::array<std::uint8_t, 16>& id) {
    return std::string(prefix) + crypto::to_hex(id);
}

// One pass serves both lists. Slots from kSlotLimit upwards are private and lower ones ordinary,
// so a contact can appear in only one list. The first failed read ends the whole list instead of
// returning part of it.
std::expected<std::vector<ContactView>, PairingError> views(store::StoreTx& tx, crypto::TimePoint now,
                                                            bool private_slots) {
    auto all = sc::list_readable_contacts(tx);
    if (!all) return std::unexpected(PairingError(all.error()));
    std::vector<ContactView> out;
    for (const auto& c : *all) {
        const bool is_private = c.slot >= sc::kSlotLimit;
        if (is_private != private_slots) continue;
        // An ordinary contact without a card is still being paired and is left to
        // read_pending_pairings. Private ones are listed with or without a card.
        if (!private_slots && !c.card) continue;
        auto mb = sc::get_contact_mailboxes(tx, c.id);
        if (!mb) return std::unexpected(PairingError(mb.error()));
        auto unpaired = read_unpaired_marker(tx, c.id);
        if (!unpaired) return std::unexpected(unpaired.error());
        out.push_back(contact_view(c, std::move(*mb), *unpaired, now));
    }
    return out;
}

}  // namespace

ContactView contact_view(const sc::ContactRecord& r, std::optional<sc::MailboxRecord> mailboxes, bool unpaired,
                         crypto::TimePoint now) {
    return ContactView{contacts::contact_summary(r, std::nullopt, now, false), std::move(mailboxes), unpaired};
}

std::expected<bool, PairingError> read_unpaired_marker(store::StoreTx& tx, const store::ContactId& id) {
    auto v = tx.get_setting(key_of(store::settings_keys::kContactUnpaired, id));
    if (!v) return std::unexpected(PairingError(v.error()));
    // Only the presence of the setting counts. Its value is not looked at, so clearing the mark
    // means removing the setting.
    return v->has_value();
}

std::expected<std::vector<ContactView>, PairingError> read_contact_views(store::StoreTx& tx, crypto::TimePoint now) {
    return views(tx, now, false);
}

std::expected<std::vector<ContactView>, PairingError> read_private_pairings(store::StoreTx& tx, crypto::TimePoint now) {
    return views(tx, now, true);
}

// Unlike the lists this applies no filter: a contact without a card or in a private slot is
// returned too.
std::expected<ContactView, PairingError> read_contact_view(store::StoreTx& tx, const store::ContactId& id,
                                                           crypto::TimePoint now) {
    auto c = require_contact(tx, id);
    if (!c) return std::unexpected(c.error());
    auto mb = sc::get_contact_mailboxes(tx, id);
    if (!mb) return std::unexpected(PairingError(mb.error()));
    auto unpaired = read_unpaired_marker(tx, id);
    if (!unpaired) return std::unexpected(unpaired.error());
    return contact_view(*c, std::move(*mb), *unpaired, now);
}

std::expected<std::vector<PendingPairingView>, PairingError> read_pending_pairings(store::StoreTx& tx,
                                                                                   std::uint8_t network) {
    auto all = sc::list_pairings(tx);
    if (!all) return std::unexpected(PairingError(all.error()));
    std::vector<PendingPairingView> out;
    for (const auto& p : *all) {
        auto c = sc::get_contact(tx, p.contact_id);
        if (!c) return std::unexpected(PairingError(c.error()));
        // Skips pairings whose contact is gone, already has a card or sits in a private slot.
        // Together with the card test in views this keeps an ordinary contact from showing up as
        // both pending and paired.
        if (!*c || (*c)->card || (*c)->slot >= sc::kSlotLimit) continue;
        auto body = invite::decode(p.invite, network);
        // One stored invite that no longer decodes fails the whole list, so the trouble is
        // reported and not hidden by a shorter list.
        if (!body) return std::unexpected(PairingError(Tag::StoredUnreadable));
        auto relay = relay::parse_relay(body->fields.relay);
        if (!relay) return std::unexpected(PairingError(Tag::StoredUnreadable));
        out.push_back(PendingPairingView{p.id, p.contact_id, p.role, p.expires_at, p.created_at, body->fields.name,
                                         relay->host, relay->port.value_or(443), (*c)->label});
    }
    // Oldest first, by seconds and then nanoseconds: (10, 5) comes before (10, 9), and both before
    // (11, 0). Pairings with equal times keep the order the store gave them.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::pair(a.created_at.secs, a.created_at.nanos) < std::pair(b.created_at.secs, b.created_at.nanos);
    });
    return out;
}

// For callers that cannot go on without the contact: absence becomes NoSuchContact, where
// sc::get_contact reports it as an empty optional.
std::expected<sc::ContactRecord, PairingError> require_contact(store::StoreTx& tx, const store::ContactId& id) {
    auto c = sc::get_contact(tx, id);
    if (!c) return std::unexpected(PairingError(c.error()));
    if (!*c) return std::unexpected(PairingError(Tag::NoSuchContact));
    return std::move(**c);
}

// Empty when either the pairing or its contact is missing, so a caller needs only one test.
// Missing mailboxes do not empty the result; they are passed on as an empty optional.
std::expected<std::optional<PairingContact>, PairingError> read_pairing_contact(store::StoreTx& tx,
                                                                                const store::PairingId& id) {
    auto p = sc::get_pairing(tx, id);
    if (!p) return std::unexpected(PairingError(p.error()));
    if (!*p) return std::optional<PairingContact>{};
    auto c = sc::get_contact(tx, (*p)->contact_id);
    if (!c) return std::unexpected(PairingError(c.error()));
    if (!*c) return std::optional<PairingContact>{};
    auto mb = sc::get_contact_mailboxes(tx, (*c)->id);
    if (!mb) return std::unexpected(PairingError(mb.error()));
    return std::optional<PairingContact>(PairingContact{std::move(**p), std::move(**c), std::move(*mb)});
}

// Yields a contact only if there is a finished pairing to end. A missing contact, one without a
// card, one still pending, one already marked unpaired and one without mailboxes all give an empty
// result, not an error, so asking again after unpairing does no harm.
std::expected<std::optional<std::pair<sc::ContactRecord, sc::MailboxRecord>>, PairingError> read_unpair_target(
    store::StoreTx& tx, const store::ContactId& id) {
    using Out = std::optional<std::pair<sc::ContactRecord, sc::MailboxRecord>>;
    auto c = sc::get_contact(tx, id);
    if (!c) return std::unexpected(PairingError(c.error()));
    if (!*c || !(*c)->card || (*c)->state == store::ContactState::PendingInvite ||
        (*c)->state == store::ContactState::PendingReply)
        return Out{};
    auto unpaired = read_unpaired_marker(tx, id);
    if (!unpaired) return std::unexpected(unpaired.error());
    if (*unpaired) return Out{};
    auto mb = sc::get_contact_mailboxes(tx, id);
    if (!mb) return std::unexpected(PairingError(mb.error()));
    if (!*mb) return Out{};
    return Out(std::pair(std::move(**c), std::move(**mb)));
}

// Returns true if the envelope may be used and false if it is to be dropped; an error means only
// that the store failed. Once a contact has sent an accepted time, its later envelopes must carry
// one too.
std::expected<bool, PairingError> check_envelope_stamp(store::StoreTx& tx, const store::ContactId& id,
                                                       std::optional<std::int64_t> send_time, std::int64_t now,
                                                       MessageType type) {
    const std::string key = key_of(store::settings_keys::kContactStamped, id);
    // Key checks and their answers may come without a time even from a contact already marked. If
    // they do carry one, it is checked like any other.
    if (!send_time && (type == MessageType::KeyCheck || type == MessageType::KeyCheckAnswer)) return true;
    if (!send_time) {
        auto v = tx.get_setting(key);
        if (!v) return std::unexpected(PairingError(v.error()));
        // The marker shows that this contact's envelopes carry times, so one without is no longer
        // taken. Before the first accepted time it still passes.
        if (*v) {
            wallet::log_event(store::LogLevel::Debug, "korvo_contact::collect", "envelope without a send time dropped");
            return false;
        }
        return true;
    }
    // A clock set before 1970 counts as 0. This also keeps the subtraction on the next check from
    // overflowing, as it then runs only with t above a now that is not negative.
    if (now < 0) now = 0;
    const std::int64_t t = *send_time;
    // Up to one day ahead is tolerated for clocks that disagree. With now at 1000000, a time of
    // 1086400 passes and 1086401 is dropped.
    if (t > now && t - now > 86'400) {
        wallet::log_event(store::LogLevel::Debug, "korvo_contact::collect",
                          "envelope sealed ahead of our clock dropped");
        return false;
    }
    std::int64_t age = 0;
    // A time far below zero can make the difference too large for 64 bits. The age then becomes
    // the largest value and is dropped as too old, where a wrapped result could have looked
    // recent.
    if (t <= now && __builtin_sub_overflow(now, t, &age)) age = std::numeric_limits<std::int64_t>::max();
    // Exactly 30 days, 2592000 seconds, still passes; one second more does not.
    if (age >= 2'592'001) {
        wallet::log_event(store::LogLevel::Debug, "korvo_contact::collect", "envelope sealed too long ago dropped");
        return false;
    }
    auto v = tx.get_setting(key);
    if (!v) return std::unexpected(PairingError(v.error()));
    // Written only after both time limits were passed, so a dropped envelope does not mark the
    // contact. Later envelopes find the marker and cause no further write.
    if (!*v) {
        if (auto w = tx.set_setting(key, "1"); !w) return std::unexpected(PairingError(w.error()));
    }
    return true;
}

}  // namespace korvo::contact::reads
