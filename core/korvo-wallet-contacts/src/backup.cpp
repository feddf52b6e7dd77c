/*
 * Writes the wallet's contacts and slot counters as a JSON document and reads such a document back
 * into the store. export_document turns stored records into JSON through entry_json.
 * import_document goes the other way in stages: read_document parses the text into plain entries,
 * a first pass stores the entries whose contact is new, and a second pass derives the keys of the
 * added contacts again and deletes those whose own card is not this wallet's. Faults of the JSON
 * form travel as a BadDocument exception and become a StoreError in import_document. Both
 * directions work in a transaction that the caller passes in.
 */
#include "korvo/wallet_contacts/backup.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <set>

#include "korvo/contact/card.hpp"
#include "korvo/contact/text.hpp"
#include "korvo/crypto/json_reader.hpp"
#include "korvo/crypto/utf8.hpp"
#include "korvo/store/contact_backup.hpp"
#include "korvo/store/error.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/transport/slate.hpp"
#include "korvo/wallet_contacts/manage.hpp"

namespace korvo::wallet_contacts::backup {

namespace sc = store::contacts;
namespace sb = store::contacts::backup;
using store::RecordKind;
using store::StoreError;
using Json = nlohmann::ordered_json;
namespace json = crypto::json;

namespace {

StoreError malformed(std::string_view what) { return StoreError::corrupt(RecordKind::Contact, what); }

/// Any fault of the document's JSON form.
struct BadDocument {};

// export_document lets only Paired, Verified and KeysChanged through, so the two pending texts are
// not reached from there. The return after the switch serves a value outside the enumerators.
std::string_view state_text(store::ContactState s) {
    switch (s) {
        case store::ContactState::PendingInvite: return "pending-invite";
        case store::ContactState::PendingReply: return "pending-reply";
        case store::ContactState::Paired: return "paired";
        case store::ContactState::Verified: return "verified";
        case store::ContactState::KeysChanged: return "keys-changed";
    }
    return "paired";
}

Json opt_text(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }
Json opt_time(const std::optional<store::Timestamp>& t) {
    return t ? Json(sb::backup_timestamp_text(*t)) : Json(nullptr);
}

// Precondition: c.card holds a value, since the peer's card is read from it without a test;
// export_document skips contacts without one. An ordered_json keeps its keys as they were
// inserted, so these assignments fix the order in the document. It is the same order as the key
// list in read_entry, by which a record written as a list is read.
Json entry_json(const sc::ContactRecord& c, const std::optional<sc::MailboxRecord>& m) {
    Json e = Json::object();
    e["contact_id"] = sb::backup_hex(c.id);
    e["account"] = c.account;
    e["slot"] = c.slot;
    e["box_salt"] = sb::backup_hex(c.box_salt);
    // Absent values are written as null rather than left out, so every entry carries the same
    // eighteen keys.
    e["sas"] = c.sas ? Json(sb::backup_hex(*c.sas)) : Json(nullptr);
    e["own_card"] = sb::backup_hex(c.own_card);
    e["label"] = c.label;
    e["state"] = state_text(c.state);
    e["verified_at"] = opt_time(c.verified_at);
    e["allow_invoices"] = c.allow_invoices;
    // A degraded seal is a passing state of sealing that is on.
    e["seal"] = c.seal == store::SealState::Off ? "off" : "on";
    e["last_sealed_in"] = opt_time(c.last_sealed_in);
    e["app_contact"] = opt_text(c.app_contact);
    e["created_at"] = sb::backup_timestamp_text(c.created_at);
    e["updated_at"] = sb::backup_timestamp_text(c.updated_at);
    e["peer"] = Json{{"card", sb::backup_hex(c.card->card)}};
    e["alternate"] = c.alt_card ? Json{{"card", sb::backup_hex(c.alt_card->card)}} : Json(nullptr);
    if (m) {
        const auto b = sb::mailbox_to_backup_entry(*m);
        Json box = Json::object();
        box["peer_mailbox"] = b.peer_mailbox;
        box["our_mailbox"] = b.our_mailbox;
        box["home_relay"] = b.home_relay;
        box["onion"] = opt_text(b.onion);
        if (b.previous) {
            Json p = Json::object();
            p["relay"] = b.previous->relay;
            p["peer_mailbox"] = b.previous->peer_mailbox;
            p["our_mailbox"] = b.previous->our_mailbox;
            p["until"] = b.previous->until;
            box["previous"] = std::move(p);
        } else {
            box["previous"] = nullptr;
        }
        e["mailbox"] = std::move(box);
    } else {
        e["mailbox"] = nullptr;
    }
    return e;
}

// --- reading ---------------------------------------------------------------------

/// The document's text: one JSON value within the import's size, nested at
/// most this deep (the document itself needs five levels).
constexpr json::Limits kDocumentJson{kMaxBackupText, 128};

/// A record is an object, or a list of its values in key order: the value
/// of each key asked for, by the key's position.
class Record {
  public:
    // An object is looked up by name and a list by position: for the keys "account" and
    // "next_slot", both {"account":0,"next_slot":5} and [0,5] put 0 at position 0 and 5 at
    // position 1. Keys an object lacks and positions past the end of a short list stay empty; the
    // accessors decide whether that is a fault.
    Record(json::Cursor c, std::initializer_list<std::string_view> keys) : values_(keys.size()) {
        if (c.kind() == json::Cursor::Kind::Object) {
            const auto m = json::Members::of(c, keys);
            std::size_t i = 0;
            for (auto k : keys) values_[i++] = m->find(k);
        } else if (c.kind() == json::Cursor::Kind::Array) {
            if (!c.open()) return;
            std::size_t i = 0;
            do {
                // Values past the last key asked for are stepped over, not refused.
                if (i < values_.size()) values_[i] = c;
                ++i;
                c.skip();
            } while (c.more());
        } else {
            throw BadDocument{};
        }
    }

    /// The value at the key's position; none when the record lacks it.
    const std::optional<json::Cursor>& field(std::size_t i) const { return values_.at(i); }
    json::Cursor required(std::size_t i) const {
        // A null counts as present here, unlike in present(); refusing it is left to whoever reads
        // the value.
        if (!values_.at(i)) throw BadDocument{};
        return *values_[i];
    }
    /// The value, or none when it is absent or null.
    std::optional<json::Cursor> present(std::size_t i) const {
        const auto& v = values_.at(i);
        if (!v || v->kind() == json::Cursor::Kind::Null) return std::nullopt;
        return v;
    }

    std::string text(std::size_t i) const { return text_of(required(i)); }
    std::optional<std::string> opt_text(std::size_t i) const {
        auto v = present(i);
        if (!v) return std::nullopt;
        return text_of(*v);
    }
    std::uint64_t u64(std::size_t i) const {
        auto n = json::unsigned_value(required(i));
        if (!n) throw BadDocument{};
        return *n;
    }
    std::uint32_t u32(std::size_t i) const {
        const auto v = u64(i);
        // 4294967295 passes and 4294967296 is refused; a bare cast would turn the latter into 0,
        // which is a plausible account or slot number.
        if (v > std::numeric_limits<std::uint32_t>::max()) throw BadDocument{};
        return static_cast<std::uint32_t>(v);
    }
    bool boolean(std::size_t i) const {
        auto c = required(i);
        if (c.kind() != json::Cursor::Kind::Bool) throw BadDocument{};
        return c.boolean();
    }
    /// A record nested at the key's position, or none when absent or null.
    std::optional<json::Cursor> opt_record(std::size_t i) const {
        auto v = present(i);
        // Both forms that the Record constructor takes are let through; a number or a text in this
        // place is a fault, not an absent record.
        if (v && v->kind() != json::Cursor::Kind::Object && v->kind() != json::Cursor::Kind::Array) throw BadDocument{};
        return v;
    }

  private:
    static std::string text_of(json::Cursor c) {
        auto t = json::text_value(c);
        if (!t) throw BadDocument{};
        return std::move(*t);
    }
    std::vector<std::optional<json::Cursor>> values_;
};

sb::CardEntry card_entry(json::Cursor c) { return {Record(c, {"card"}).text(0)}; }

// The numbers given to the accessors are positions in the key list below. A key inserted there
// shifts all that follow it, both in these calls and in records written as lists. Hex, times and
// state names stay text here; contact_from_backup_entry turns them into a contact record later.
sb::Entry read_entry(json::Cursor c) {
    const Record r(c, {"contact_id", "account", "slot", "box_salt", "sas", "own_card", "label", "state", "verified_at",
                       "allow_invoices", "seal", "last_sealed_in", "app_contact", "created_at", "updated_at", "peer",
                       "alternate", "mailbox"});
    sb::Entry e;
    e.contact_id = r.text(0);
    e.account = r.u32(1);
    e.slot = r.u32(2);
    e.box_salt = r.text(3);
    e.sas = r.opt_text(4);
    e.own_card = r.text(5);
    e.label = r.text(6);
    e.state = r.text(7);
    e.verified_at = r.opt_text(8);
    e.allow_invoices = r.boolean(9);
    e.seal = r.text(10);
    e.last_sealed_in = r.opt_text(11);
    e.app_contact = r.opt_text(12);
    e.created_at = r.text(13);
    e.updated_at = r.text(14);
    e.peer = card_entry(r.required(15));
    // The alternate card and the mailbox may be null or missing, and then stay empty in the entry.
    // The peer's card above has no such choice: without it the document is refused.
    if (auto alt = r.opt_record(16)) e.alternate = card_entry(*alt);
    if (auto m = r.opt_record(17)) {
        const Record b(*m, {"peer_mailbox", "our_mailbox", "home_relay", "onion", "previous"});
        sb::MailboxEntry box;
        box.peer_mailbox = b.text(0);
        box.our_mailbox = b.text(1);
        box.home_relay = b.text(2);
        box.onion = b.opt_text(3);
        if (auto p = b.opt_record(4)) {
            const Record prev(*p, {"relay", "peer_mailbox", "our_mailbox", "until"});
            box.previous = sb::PreviousEntry{prev.text(0), prev.text(1), prev.text(2), prev.text(3)};
        }
        e.mailbox = std::move(box);
    }
    return e;
}

// What a document says, before any comparison with the store or the wallet. When the version is
// not 1, the other members keep their defaults.
struct Document {
    std::uint64_t version{0};
    std::string network;
    std::vector<sb::Entry> contacts;
    std::vector<sb::CounterEntry> counters;
};

/// Calls `f` with a cursor at each element of the list at the cursor.
template <typename F>
void each_element(json::Cursor c, F&& f) {
    // The callbacks in read_document take their cursor by value, so reading an element does not
    // move `c`, and skip() then steps over that element as a whole. A callback that took it by
    // reference and advanced it would upset the walk.
    if (c.kind() != json::Cursor::Kind::Array) throw BadDocument{};
    if (!c.open()) return;
    do {
        f(c);
        c.skip();
    } while (c.more());
}

Document read_document(std::string_view body) {
    // A byte order mark before the text is passed over.
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    // The whole text is checked once, before any cursor is made, so a fault near the end is found
    // before the first entry is read.
    if (!json::validate(body, kDocumentJson)) throw BadDocument{};
    json::Cursor top(body);
    // The check runs on a copy, which leaves `top` at the start of the value for the Record below.
    // Without it, a record with "slot" given twice would have a meaning that depends on which of
    // the two a lookup returns.
    if (json::Cursor all = top; !json::keys_unique(all)) throw BadDocument{};
    const Record j(top, {"version", "network", "contacts", "slot_counters"});
    Document d;
    d.version = j.u64(0);
    // Returns before the other members are asked for, since another version may lay them out
    // differently. A document of just {"version":2} thus reaches import_document as version 2 and
    // is reported as unsupported, not as malformed.
    if (d.version != 1) return d;
    d.network = j.text(1);
    const auto contacts = j.required(2);
    const auto counters = j.required(3);
    if (contacts.kind() != json::Cursor::Kind::Array || counters.kind() != json::Cursor::Kind::Array)
        throw BadDocument{};
    each_element(contacts, [&](json::Cursor c) { d.contacts.push_back(read_entry(c)); });
    each_element(counters, [&](json::Cursor c) {
        const Record r(c, {"account", "next_slot"});
        d.counters.push_back({r.u32(0), r.u32(1)});
    });
    return d;
}

// --- checks -------------------------------------------------------------------------

/// Whether the own card is the one this wallet makes for the contact's
/// account, slot and salt: the same keys and the same mailbox.
store::StoreResult<bool> owned(const sc::ContactRecord& c, const contact::ContactCard& own,
                               const contact::pairing::WalletKeys& keys) {
    // Derives the slot afresh from the wallet's keys and compares signing key, encryption key and
    // mailbox key in turn. False says the card belongs elsewhere, and import_document then deletes
    // the contact; an error says the question could not be answered, and the import stops.
    auto slot = contact::pairing::mailbox_for_slot(keys, c.account, c.slot, c.box_salt);
    if (!slot) {
        if (slot.error().store) return std::unexpected(*slot.error().store);
        return std::unexpected(malformed("own card"));
    }
    if (slot->signing.public_key() != own.fields.signature_key) return false;
    if (slot->encryption_public() != own.fields.encryption_key) return false;
    // An address that does not parse for this network makes the card a foreign one, not an error,
    // so one such contact is dropped and the import goes on.
    auto named = transport::address::parse_address(own.fields.mailbox, keys.relay_network());
    if (!named) return false;
    return named->key == slot->mailbox_public;
}

/// The relay an own card names, as "host:port".
std::optional<std::string> home_relay_of(const contact::ContactCard& own, transport::RelayNetwork net) {
    if (own.fields.relay) {
        const std::string& r = *own.fields.relay;
        // A text with one colon and no bracket is taken to name its port already: "host:8443" is
        // returned unchanged, while "host" becomes "host:443".
        const auto colon = r.rfind(':');
        if (colon != std::string::npos && r.find(']') == std::string::npos && r.find(':') == colon) return r;
        return r + ":443";
    }
    // Without a relay of its own the card is reached through its mailbox address: that address's
    // domain, with its port or 443. None comes back when the address does not parse, and
    // import_document then drops the contact.
    auto a = transport::address::parse_address(own.fields.mailbox, net);
    if (!a) return std::nullopt;
    return a->domain + ":" + std::to_string(a->port.value_or(443));
}

}  // namespace

std::string clean_display_text(std::string_view text) {
    // The participant-message cleaning drops exactly these characters; its
    // length cut (256 bytes) is above every display text's limit.
    return transport::slate_checks::clean_message(text);
}

store::StoreResult<std::string> export_document(store::StoreTx& tx, std::string_view network) {
    auto contacts = sc::list_readable_contacts(tx);
    if (!contacts) return std::unexpected(contacts.error());
    Json list = Json::array();
    for (const auto& c : *contacts) {
        // Slots from kSlotLimit up belong to private pairings. import_document refuses such a slot
        // with an error for the whole document, so one let through here would spoil the backup.
        // The card test keeps entry_json's precondition.
        if (c.slot >= sc::kSlotLimit || !c.card) continue;
        if (c.state != store::ContactState::Paired && c.state != store::ContactState::Verified &&
            c.state != store::ContactState::KeysChanged)
            continue;
        auto m = sc::get_contact_mailboxes(tx, c.id);
        if (!m) return std::unexpected(m.error());
        list.push_back(entry_json(c, *m));
    }
    // Counters are written for every listed account, whether or not a contact of it was exported.
    // Slots used by contacts left out above are therefore still accounted for after an import.
    auto counters = sc::list_slot_counters(tx);
    if (!counters) return std::unexpected(counters.error());
    Json slots = Json::array();
    for (const auto& [account, next] : *counters) {
        Json e = Json::object();
        e["account"] = account;
        e["next_slot"] = next;
        slots.push_back(std::move(e));
    }
    Json doc = Json::object();
    doc["version"] = 1;
    doc["network"] = network;
    doc["contacts"] = std::move(list);
    doc["slot_counters"] = std::move(slots);
    // dump() throws when a string, such as a label, is not valid UTF-8; the exception is turned
    // into an error so that none leaves this function.
    try {
        return doc.dump();
    } catch (const Json::exception&) {
        return std::unexpected(malformed("backup"));
    }
}

// Adds the document's contacts to the store and never changes one that is already there. An error
// can come after counters and contacts were written to `tx`; nothing here undoes them, so the
// caller must not commit after an error.
store::StoreResult<ImportSummary> import_document(store::StoreTx& tx, std::string_view document,
                                                  std::string_view network, const contact::pairing::WalletKeys& keys) {
    auto before = sc::list_readable_contacts(tx);
    if (!before) return std::unexpected(before.error());
    // Taken before the first write: the second pass tells by this set which contacts the import
    // added.
    std::set<store::ContactId> existing;
    for (const auto& c : *before) existing.insert(c.id);

    Document doc;
    try {
        doc = read_document(document);
    } catch (const BadDocument&) {
        return std::unexpected(malformed("backup"));
    }
    // The version is tested before the network, because for another version read_document left the
    // network empty and the wrong error would be given.
    if (doc.version != 1) return std::unexpected(StoreError::unsupported_backup(doc.version));
    if (doc.network != network) return std::unexpected(StoreError::backup_of_other_network());

    // Slots are handed out below the private range: a counter or slot past
    // it would leave the account without free slots or collide with
    // private pairings.
    for (const auto& c : doc.counters) {
        // A counter names the next free slot, so it may equal kSlotLimit when an account has used
        // them all. A contact's own slot, tested in the loop below, must stay under it.
        if (c.next_slot > sc::kSlotLimit) return std::unexpected(malformed("next slot"));
        if (auto r = sc::bump_slot_counter(tx, c.account, c.next_slot); !r) return std::unexpected(r.error());
    }

    const std::uint8_t chain = keys.network;
    const sb::CardReader reader = [chain](crypto::ByteView bytes) -> std::optional<sc::CardRecord> {
        auto card = contact::card::decode_card(bytes, chain);
        if (!card) return std::nullopt;
        return contact::pairing::card_record(*card);
    };
    ImportSummary out;
    for (const auto& entry : doc.contacts) {
        auto imported = sb::contact_from_backup_entry(entry, reader);
        if (!imported) return std::unexpected(imported.error());
        sc::ContactRecord& c = imported->contact;
        // Must come before the addition below: with the slot under the limit, slot + 1 is at most
        // kSlotLimit and cannot wrap around.
        if (c.slot >= sc::kSlotLimit) return std::unexpected(malformed("slot"));
        // Done before the contact is looked up, so it also counts for entries that end as known or
        // skipped: a contact in slot 7 asks for a next slot of 8 even if it is not added.
        if (auto r = sc::bump_slot_counter(tx, c.account, c.slot + 1); !r) return std::unexpected(r.error());
        auto known = sc::get_contact(tx, c.id);
        if (!known) return std::unexpected(known.error());
        // The same contact id: the stored record and its mailboxes stay as they are, even where
        // the document differs.
        if (*known) {
            ++out.known;
            continue;
        }
        auto same_key = sc::find_contact_by_sig_key(tx, c.card->sig_key);
        if (!same_key) return std::unexpected(same_key.error());
        // Another contact id with the same signing key: the stored contact wins and the entry is
        // not added beside it.
        if (*same_key) {
            ++out.skipped;
            continue;
        }
        // Texts from the document are shown to the user: cleaned as any
        // other text from outside. A backup file vouches for nobody: the
        // contact's words are compared again before it counts as verified.
        c.label = crypto::cut_at_char(clean_display_text(c.label), contact::text::kNameMax);
        if (c.app_contact) c.app_contact = clean_display_text(*c.app_contact);
        if (c.card) c.card->name = crypto::cut_at_char(clean_display_text(c.card->name), contact::text::kNameMax);
        if (c.alt_card)
            c.alt_card->name = crypto::cut_at_char(clean_display_text(c.alt_card->name), contact::text::kNameMax);
        // Only Verified is lowered; Paired and KeysChanged keep the state the document gives.
        if (c.state == store::ContactState::Verified) {
            c.state = store::ContactState::Paired;
            c.verified_at.reset();
            c.allow_invoices = false;
        }
        c.imported_from_backup = true;
        if (auto r = sc::put_contact(tx, c); !r) return std::unexpected(r.error());
        if (imported->mailbox) {
            if (auto r = sc::put_contact_mailboxes(tx, *imported->mailbox); !r) return std::unexpected(r.error());
        }
        ++out.imported;
    }

    // The second pass goes over what the store now holds and settles which of the added contacts
    // stay. `keep` starts as false, so a contact whose own card does not decode for this chain is
    // deleted as well.
    auto after = sc::list_readable_contacts(tx);
    if (!after) return std::unexpected(after.error());
    for (const auto& c : *after) {
        // Contacts from before the import are not put to the ownership test.
        if (existing.count(c.id)) continue;
        bool keep = false;
        std::optional<sc::MailboxRecord> box;
        if (auto own = contact::card::decode_card(c.own_card, chain)) {
            auto mine = owned(c, *own, keys);
            if (!mine) return std::unexpected(mine.error());
            keep = *mine;
            if (keep && c.card) {
                auto peer = contact::card::decode_card(c.card->card, chain);
                auto home = home_relay_of(*own, keys.relay_network());
                if (!peer || !home) {
                    keep = false;
                } else {
                    // Both mailbox addresses and the relay come from the two decoded cards, and
                    // the previous mailbox is left empty. This row is put after the one the
                    // document supplied, so a kept contact with a card does not rely on the
                    // document's own mailbox entry.
                    box = sc::MailboxRecord{c.id, peer->fields.mailbox, own->fields.mailbox, *home, {}};
                }
            }
        }
        if (!keep) {
            if (auto r = sc::delete_contact(tx, c.id); !r) return std::unexpected(r.error());
            if (auto r = tx.delete_private_context(c.id, contact::pairing::kPrivateParticipant); !r)
                return std::unexpected(r.error());
            // The first pass already counted this contact as imported, so it moves from one count
            // to the other: 3 imported with one foreign card end as 2 imported and 1 more skipped.
            // The test keeps the count from going below zero.
            if (out.imported > 0) --out.imported;
            ++out.skipped;
            continue;
        }
        if (box) {
            if (auto r = sc::put_contact_mailboxes(tx, *box); !r) return std::unexpected(r.error());
        }
    }
    return out;
}

}  // namespace korvo::wallet_contacts::backup
