/*
 * Keeps the markers of a key check as settings, through a store transaction that the caller passes
 * in. Found and sent markers are JSON texts, parsed strictly; a slot marker is a bare decimal time
 * in seconds. Each reader builds the key, loads the text, parses it and asks before_day whether it
 * is still live, so absent and stale markers both read as nothing, while store failures come back
 * as errors. mark_keys_changed instead updates the contact itself along with its markers.
 */
#include "korvo/contact/keycheck_store.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <charconv>
#include <set>

namespace korvo::contact {

namespace settings_keys {
std::string contact_key(std::string_view prefix, const store::ContactId& id) {
    return std::string(prefix) + crypto::to_hex(id);
}
// The key is made from account and slot, not from the contact, so records of one account with the
// same slot share a marker. The dot keeps pairs apart: account 1 with slot 23 ends in 1.23,
// account 12 with slot 3 in 12.3.
std::string kc_slot_key(const store::contacts::ContactRecord& record, std::uint32_t slot) {
    return std::string(store::settings_keys::kKeyCheckSlot) + std::to_string(record.account) + "." +
           std::to_string(slot);
}
}  // namespace settings_keys

namespace contacts {
std::optional<Bytes> parse_stamp_2(std::string_view text) {
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return crypto::from_hex(text);
}
std::optional<store::ContactId> parse_stamp(std::string_view text) {
    auto b = parse_stamp_2(text);
    // An id is 16 bytes, so 32 hex digits. The length has to be settled here because the copy
    // below runs to the end of the decoded bytes, whatever the size of id.
    if (!b || b->size() != 16) return std::nullopt;
    store::ContactId id{};
    std::copy(b->begin(), b->end(), id.begin());
    return id;
}
}  // namespace contacts

namespace keycheck {
namespace {

using json = nlohmann::json;

// Parses an object whose members appear at most once each.
std::optional<json> object_once(std::string_view text) {
    std::set<std::string> seen;
    bool repeated = false;
    json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
        // Keys of the outermost object arrive at depth 1, so a repeat inside a nested object goes
        // unnoticed. Without this hook the parser would silently keep one of two equal members,
        // and {"slot":1,"slot":2} would pass.
        if (depth == 1 && event == json::parse_event_t::key && !seen.insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    auto doc = json::parse(text, cb, false);
    if (doc.is_discarded() || !doc.is_object() || repeated) return std::nullopt;
    return doc;
}

std::optional<std::string> str(const json& d, const char* k) {
    auto it = d.find(k);
    if (it == d.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

PairingError store_error(store::StoreError e) { return PairingError(std::move(e)); }

}  // namespace

bool before_day(crypto::TimePoint t, crypto::TimePoint now) noexcept {
    // The upper bound leaves room for the added day, so the end stays within the valid seconds. A
    // time t is live until t + 86,400 seconds and stale from that instant on; a time outside the
    // range counts as stale.
    if (t.secs < kMinTime || t.secs > kMaxTime - 86'400) return false;
    const crypto::TimePoint end{t.secs + 86'400, t.nanos};
    return now < end;
}

std::string found_answer_json(const FoundAnswer& a) {
    nlohmann::ordered_json d;
    d["slot"] = a.slot;
    d["salt"] = a.salt;
    d["card"] = a.card;
    d["envelope"] = a.envelope;
    d["record"] = a.record ? nlohmann::ordered_json(*a.record) : nlohmann::ordered_json(nullptr);
    d["at"] = a.at;
    return d.dump();
}

std::optional<FoundAnswer> parse_found_answer(std::string_view text) {
    auto d = object_once(text);
    if (!d) return std::nullopt;
    FoundAnswer a;
    auto slot = d->find("slot");
    // The number must be unsigned and fit 32 bits before it is narrowed: 4294967295 passes, while
    // -1, 1.0 and 4294967296 are refused.
    if (slot == d->end() || !slot->is_number_unsigned() || slot->get<std::uint64_t>() > 0xFFFFFFFFu)
        return std::nullopt;
    a.slot = slot->get<std::uint32_t>();
    auto salt = str(*d, "salt"), card = str(*d, "card"), env = str(*d, "envelope");
    if (!salt || !card || !env) return std::nullopt;
    a.salt = *salt;
    a.card = *card;
    a.envelope = *env;
    // A null record, which found_answer_json writes for none, is treated like a missing one; any
    // other value that is not a string fails the whole text.
    if (auto r = d->find("record"); r != d->end() && !r->is_null()) {
        if (!r->is_string()) return std::nullopt;
        a.record = r->get<std::string>();
    }
    if (auto at = d->find("at"); at != d->end()) {
        if (!at->is_number_integer()) return std::nullopt;
        a.at = at->get<std::int64_t>();
    }
    return a;
}

std::string sent_check_json(const SentCheck& s) {
    nlohmann::ordered_json d;
    d["old"] = s.old;
    d["envelope"] = s.envelope;
    d["at"] = s.at;
    return d.dump();
}

std::optional<SentCheck> parse_sent_check(std::string_view text) {
    auto d = object_once(text);
    if (!d) return std::nullopt;
    auto old = str(*d, "old"), env = str(*d, "envelope");
    auto at = d->find("at");
    if (!old || !env || at == d->end() || !at->is_number_integer()) return std::nullopt;
    return SentCheck{*old, *env, at->get<std::int64_t>()};
}

std::expected<std::optional<FoundAnswer>, PairingError> read_found_marker(store::StoreTx& tx,
                                                                          const store::ContactId& id,
                                                                          crypto::TimePoint now) {
    const auto key = settings_keys::contact_key(store::settings_keys::kKeyCheckFound, id);
    auto raw = tx.get_setting(key);
    if (!raw) return std::unexpected(store_error(raw.error()));
    if (!*raw) return std::optional<FoundAnswer>{};
    auto doc = parse_found_answer(**raw);
    // Text that does not parse reads as no marker and stays in the store. A parsed marker that
    // before_day turns down is deleted, so this read can write to tx.
    if (!doc) return std::optional<FoundAnswer>{};
    if (before_day({doc->at, 0}, now)) return std::optional<FoundAnswer>(std::move(*doc));
    if (auto d = tx.delete_setting(key); !d) return std::unexpected(store_error(d.error()));
    return std::optional<FoundAnswer>{};
}

std::expected<std::optional<std::pair<store::ContactId, Bytes>>, PairingError> read_sent_marker(
    store::StoreTx& tx, const store::ContactId& id, crypto::TimePoint now) {
    using Result = std::optional<std::pair<store::ContactId, Bytes>>;
    auto raw = tx.get_setting(settings_keys::contact_key(store::settings_keys::kKeyCheckSent, id));
    if (!raw) return std::unexpected(store_error(raw.error()));
    if (!*raw) return Result{};
    auto doc = parse_sent_check(**raw);
    if (!doc) return Result{};
    // A time out of range is reported as unreadable storage, not as an absent marker. The test has
    // to precede before_day, which also answers false for such times and would hide the
    // difference.
    if (doc->at < kMinTime || doc->at > kMaxTime)
        return std::unexpected(PairingError(PairingError::Tag::StoredUnreadable));
    if (!before_day({doc->at, 0}, now)) return Result{};
    auto old = contacts::parse_stamp(doc->old);
    auto env = contacts::parse_stamp_2(doc->envelope);
    if (!old || !env) return Result{};
    return Result(std::pair{*old, std::move(*env)});
}

std::expected<bool, PairingError> read_slot_marker(store::StoreTx& tx, const store::contacts::ContactRecord& record,
                                                   std::uint32_t slot, crypto::TimePoint now) {
    auto raw = tx.get_setting(settings_keys::kc_slot_key(record, slot));
    if (!raw) return std::unexpected(store_error(raw.error()));
    if (!*raw) return false;
    std::string_view t = **raw;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text has to be the number: 12x stops early at the x and gives false. One leading
    // plus was dropped above because from_chars does not take it.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || (t.front() == '-' && t.size() == 1)) return false;
    if (v < kMinTime || v > kMaxTime) return false;
    return before_day({v, 0}, now);
}

// Changes its own copy of the record and returns it, so the caller should go on with the result.
// The steps run on tx one after another and nothing here undoes them: when a later one fails, the
// earlier writes have already been issued.
std::expected<store::contacts::ContactRecord, PairingError> mark_keys_changed(store::StoreTx& tx,
                                                                              store::contacts::ContactRecord record,
                                                                              std::string_view changed_text) {
    record.state = store::ContactState::KeysChanged;
    record.verified_at.reset();
    record.allow_invoices = false;
    if (auto d = store::contacts::drop_contact_invoices(tx, record.id); !d)
        return std::unexpected(store_error(d.error()));
    if (auto p = store::contacts::put_contact(tx, record); !p) return std::unexpected(store_error(p.error()));
    if (auto s =
            tx.set_setting(settings_keys::contact_key(store::settings_keys::kKeyCheckChanged, record.id), changed_text);
        !s)
        return std::unexpected(store_error(s.error()));
    if (auto d = tx.delete_setting(settings_keys::contact_key(store::settings_keys::kKeyCheckSent, record.id)); !d)
        return std::unexpected(store_error(d.error()));
    return record;
}

bool contact_checkable(const store::contacts::ContactRecord& r) noexcept {
    return (r.state == store::ContactState::Paired || r.state == store::ContactState::Verified) && r.card &&
           r.slot < store::contacts::kSlotLimit;
}

}  // namespace keycheck
}  // namespace korvo::contact
