#include "korvo/wallet_contacts/backup.hpp"

#include <nlohmann/json.hpp>

#include <limits>
#include <set>

#include "korvo/contact/card.hpp"
#include "korvo/contact/text.hpp"
#include "korvo/crypto/utf8.hpp"
#include "korvo/store/contact_backup.hpp"
#include "korvo/store/error.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/transport/slate.hpp"

namespace korvo::wallet_contacts::backup {

namespace sc = store::contacts;
namespace sb = store::contacts::backup;
using store::RecordKind;
using store::StoreError;
using Json = nlohmann::ordered_json;

namespace {

StoreError malformed(std::string_view what) { return StoreError::corrupt(RecordKind::Contact, what); }

/// Any fault of the document's JSON form.
struct BadDocument {};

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

Json entry_json(const sc::ContactRecord& c, const std::optional<sc::MailboxRecord>& m) {
    Json e = Json::object();
    e["contact_id"] = sb::backup_hex(c.id);
    e["account"] = c.account;
    e["slot"] = c.slot;
    e["box_salt"] = sb::backup_hex(c.box_salt);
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

/// A record is an object, or a list of its values in key order.
const Json* field(const Json& record, std::size_t index, std::string_view key) {
    if (record.is_object()) {
        auto it = record.find(key);
        return it == record.end() ? nullptr : &*it;
    }
    if (record.is_array()) return index < record.size() ? &record[index] : nullptr;
    throw BadDocument{};
}
const Json& required(const Json& r, std::size_t i, std::string_view key) {
    const Json* v = field(r, i, key);
    if (!v) throw BadDocument{};
    return *v;
}
std::string text(const Json& r, std::size_t i, std::string_view key) {
    const Json& v = required(r, i, key);
    if (!v.is_string()) throw BadDocument{};
    return v.get<std::string>();
}
std::optional<std::string> opt_text(const Json& r, std::size_t i, std::string_view key) {
    const Json* v = field(r, i, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw BadDocument{};
    return v->get<std::string>();
}
std::uint64_t u64(const Json& r, std::size_t i, std::string_view key) {
    const Json& v = required(r, i, key);
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    throw BadDocument{};
}
std::uint32_t u32(const Json& r, std::size_t i, std::string_view key) {
    const auto v = u64(r, i, key);
    if (v > std::numeric_limits<std::uint32_t>::max()) throw BadDocument{};
    return static_cast<std::uint32_t>(v);
}
bool boolean(const Json& r, std::size_t i, std::string_view key) {
    const Json& v = required(r, i, key);
    if (!v.is_boolean()) throw BadDocument{};
    return v.get<bool>();
}
const Json* opt_record(const Json& r, std::size_t i, std::string_view key) {
    const Json* v = field(r, i, key);
    if (!v || v->is_null()) return nullptr;
    if (!v->is_object() && !v->is_array()) throw BadDocument{};
    return v;
}

sb::CardEntry card_entry(const Json& r) { return {text(r, 0, "card")}; }

sb::Entry read_entry(const Json& r) {
    if (!r.is_object() && !r.is_array()) throw BadDocument{};
    sb::Entry e;
    e.contact_id = text(r, 0, "contact_id");
    e.account = u32(r, 1, "account");
    e.slot = u32(r, 2, "slot");
    e.box_salt = text(r, 3, "box_salt");
    e.sas = opt_text(r, 4, "sas");
    e.own_card = text(r, 5, "own_card");
    e.label = text(r, 6, "label");
    e.state = text(r, 7, "state");
    e.verified_at = opt_text(r, 8, "verified_at");
    e.allow_invoices = boolean(r, 9, "allow_invoices");
    e.seal = text(r, 10, "seal");
    e.last_sealed_in = opt_text(r, 11, "last_sealed_in");
    e.app_contact = opt_text(r, 12, "app_contact");
    e.created_at = text(r, 13, "created_at");
    e.updated_at = text(r, 14, "updated_at");
    const Json& peer = required(r, 15, "peer");
    if (!peer.is_object() && !peer.is_array()) throw BadDocument{};
    e.peer = card_entry(peer);
    if (const Json* alt = opt_record(r, 16, "alternate")) e.alternate = card_entry(*alt);
    if (const Json* m = opt_record(r, 17, "mailbox")) {
        sb::MailboxEntry box;
        box.peer_mailbox = text(*m, 0, "peer_mailbox");
        box.our_mailbox = text(*m, 1, "our_mailbox");
        box.home_relay = text(*m, 2, "home_relay");
        box.onion = opt_text(*m, 3, "onion");
        if (const Json* p = opt_record(*m, 4, "previous")) {
            box.previous = sb::PreviousEntry{text(*p, 0, "relay"), text(*p, 1, "peer_mailbox"),
                                             text(*p, 2, "our_mailbox"), text(*p, 3, "until")};
        }
        e.mailbox = std::move(box);
    }
    return e;
}

struct Document {
    std::uint64_t version{0};
    std::string network;
    std::vector<sb::Entry> contacts;
    std::vector<sb::CounterEntry> counters;
};

/// The JSON text with every object's keys unique; nothing after it but white space.
Json parse_strict(std::string_view body) {
    std::vector<std::set<std::string>> keys;
    bool duplicate = false;
    Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: keys.emplace_back(); break;
            case Json::parse_event_t::object_end: keys.pop_back(); break;
            case Json::parse_event_t::key:
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
                break;
            default: break;
        }
        return true;
    };
    Json j = Json::parse(body.begin(), body.end(), check, /*allow_exceptions=*/false);
    if (j.is_discarded() || duplicate) throw BadDocument{};
    return j;
}

Document read_document(std::string_view body) {
    const Json j = parse_strict(body);
    if (!j.is_object() && !j.is_array()) throw BadDocument{};
    Document d;
    d.version = u64(j, 0, "version");
    if (d.version != 1) return d;
    d.network = text(j, 1, "network");
    const Json& contacts = required(j, 2, "contacts");
    const Json& counters = required(j, 3, "slot_counters");
    if (!contacts.is_array() || !counters.is_array()) throw BadDocument{};
    for (const auto& c : contacts) d.contacts.push_back(read_entry(c));
    for (const auto& c : counters) {
        if (!c.is_object() && !c.is_array()) throw BadDocument{};
        d.counters.push_back({u32(c, 0, "account"), u32(c, 1, "next_slot")});
    }
    return d;
}

// --- checks -------------------------------------------------------------------------

/// Whether the own card is the one this wallet makes for the contact's
/// account, slot and salt: the same keys and the same mailbox.
store::StoreResult<bool> owned(const sc::ContactRecord& c, const contact::ContactCard& own,
                               const contact::pairing::WalletKeys& keys) {
    auto slot = contact::pairing::mailbox_for_slot(keys, c.account, c.slot, c.box_salt);
    if (!slot) {
        if (slot.error().store) return std::unexpected(*slot.error().store);
        return std::unexpected(malformed("own card"));
    }
    if (slot->signing.public_key() != own.fields.signature_key) return false;
    if (slot->encryption_public() != own.fields.encryption_key) return false;
    auto named = transport::address::parse_address(own.fields.mailbox, keys.relay_network());
    if (!named) return false;
    return named->key == slot->mailbox_public;
}

/// The relay an own card names, as "host:port".
std::optional<std::string> home_relay_of(const contact::ContactCard& own, transport::RelayNetwork net) {
    if (own.fields.relay) {
        const std::string& r = *own.fields.relay;
        const auto colon = r.rfind(':');
        if (colon != std::string::npos && r.find(']') == std::string::npos && r.find(':') == colon) return r;
        return r + ":443";
    }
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
        if (c.slot >= sc::kSlotLimit || !c.card) continue;
        if (c.state != store::ContactState::Paired && c.state != store::ContactState::Verified &&
            c.state != store::ContactState::KeysChanged)
            continue;
        auto m = sc::get_contact_mailboxes(tx, c.id);
        if (!m) return std::unexpected(m.error());
        list.push_back(entry_json(c, *m));
    }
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
    try {
        return doc.dump();
    } catch (const Json::exception&) {
        return std::unexpected(malformed("backup"));
    }
}

store::StoreResult<ImportSummary> import_document(store::StoreTx& tx, std::string_view document,
                                                  std::string_view network, const contact::pairing::WalletKeys& keys) {
    auto before = sc::list_readable_contacts(tx);
    if (!before) return std::unexpected(before.error());
    std::set<store::ContactId> existing;
    for (const auto& c : *before) existing.insert(c.id);

    Document doc;
    try {
        doc = read_document(document);
    } catch (const BadDocument&) {
        return std::unexpected(malformed("backup"));
    } catch (const Json::exception&) {
        return std::unexpected(malformed("backup"));
    }
    if (doc.version != 1) return std::unexpected(StoreError::unsupported_backup(doc.version));
    if (doc.network != network) return std::unexpected(StoreError::backup_of_other_network());

    // Slots are handed out below the private range: a counter or slot past
    // it would leave the account without free slots or collide with
    // private pairings.
    for (const auto& c : doc.counters) {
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
        if (c.slot >= sc::kSlotLimit) return std::unexpected(malformed("slot"));
        if (auto r = sc::bump_slot_counter(tx, c.account, c.slot + 1); !r) return std::unexpected(r.error());
        auto known = sc::get_contact(tx, c.id);
        if (!known) return std::unexpected(known.error());
        if (*known) {
            ++out.known;
            continue;
        }
        auto same_key = sc::find_contact_by_sig_key(tx, c.card->sig_key);
        if (!same_key) return std::unexpected(same_key.error());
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

    auto after = sc::list_readable_contacts(tx);
    if (!after) return std::unexpected(after.error());
    for (const auto& c : *after) {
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
                    box = sc::MailboxRecord{c.id, peer->fields.mailbox, own->fields.mailbox, *home, {}};
                }
            }
        }
        if (!keep) {
            if (auto r = sc::delete_contact(tx, c.id); !r) return std::unexpected(r.error());
            if (auto r = tx.delete_private_context(c.id, contact::pairing::kPrivateParticipant); !r)
                return std::unexpected(r.error());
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
