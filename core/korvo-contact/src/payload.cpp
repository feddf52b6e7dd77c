/*
 * Keeps received payloads in the store's settings: one entry per payload, plus a single JSON index
 * of payload id and contact id pairs. The index is the authority for duplicates and for both
 * limits, so storing reads it, checks it, writes the entry and then writes the index back.
 * Everything goes through the caller's StoreTx, and store errors are passed up for the caller to
 * deal with.
 */
#include "korvo/contact/payload.hpp"

#include "korvo/store/log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace korvo::contact::payload {
namespace {

bool lower_hex(std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// All or nothing: a single element that is not a pair of strings rejects the whole index, so a
// partly read one is never written back over the rest. Parsing runs without exceptions and reports
// bad JSON as discarded.
std::optional<Index> parse_index(const std::string& text) {
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
    Index out;
    for (const auto& pair : doc) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return std::nullopt;
        out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    return out;
}

}  // namespace

std::optional<ContactIdBytes> parse_payload_id(std::string_view text) {
    return contacts::parse_stored_contact_id(text);
}

// Uppercase digits are refused, so a byte string has just one accepted spelling. Empty text passes
// the digit check and goes on to from_hex.
std::optional<crypto::Bytes> parse_hex(std::string_view text) {
    if (!lower_hex(text)) return std::nullopt;
    return crypto::from_hex(text);
}

// A missing index reads as empty, which is the normal first use. An unreadable one also reads as
// empty after being moved aside, so ids listed only there no longer count as duplicates or towards
// the limits.
store::StoreResult<Index> read_payload_index(store::StoreTx& tx) {
    auto raw = tx.get_setting(store::settings_keys::kContactPayloads);
    if (!raw) return std::unexpected(raw.error());
    if (!*raw) return Index{};
    if (auto index = parse_index(**raw)) return *index;
    // A damaged index is kept for inspection and no longer blocks payloads.
    store::log_event({store::LogLevel::Warn,
                      "korvo_contact",
                      "payload index not readable",
                      {{"moved_to", std::string(kDamagedIndexKey)}}});
    // Copy first, delete second: if the copy fails, the unreadable index is still in its place.
    if (auto moved = tx.set_setting(kDamagedIndexKey, **raw); !moved) return std::unexpected(moved.error());
    if (auto gone = tx.delete_setting(store::settings_keys::kContactPayloads); !gone)
        return std::unexpected(gone.error());
    return Index{};
}

store::StoreResult<void> write_payload_index(store::StoreTx& tx, const Index& index) {
    // Starting from an explicit array makes an empty index dump as [] and not as null, which
    // parse_index would refuse.
    nlohmann::json doc = nlohmann::json::array();
    for (const auto& [p, c] : index) doc.push_back({p, c});
    return tx.set_setting(store::settings_keys::kContactPayloads, doc.dump());
}

store::StoreResult<StoreOutcome> store_payload(store::StoreTx& tx, const ContactIdBytes& contact,
                                               const ContactIdBytes& payload_id, crypto::ByteView bytes,
                                               crypto::TimePoint now) {
    auto index = read_payload_index(tx);
    if (!index) return std::unexpected(index.error());
    const std::string id = crypto::to_hex(payload_id);
    const std::string from = crypto::to_hex(contact);
    // Checked ahead of the limits, so a repeated payload gets AlreadyStored even when the index is
    // full. The id alone decides, whichever contact sent it.
    if (std::any_of(index->begin(), index->end(), [&](const auto& p) { return p.first == id; }))
        return StoreOutcome::AlreadyStored;
    if (index->size() >= kMaxPayloads) return StoreOutcome::IndexFull;
    if (static_cast<std::size_t>(std::count_if(
            index->begin(), index->end(), [&](const auto& p) { return p.second == from; })) >= kMaxPayloadsPerContact)
        return StoreOutcome::ContactFull;
    // Milliseconds: 12 s and 345,678,901 ns become 12,345, with the remainder cut off.
    const std::int64_t received_at = now.secs * 1000 + static_cast<std::int64_t>(now.nanos / 1'000'000);
    nlohmann::ordered_json entry;
    entry["received_at"] = received_at;
    entry["payload"] = crypto::to_hex(bytes);
    if (auto put = tx.set_setting(settings_keys::payload_key(payload_id), entry.dump()); !put)
        return std::unexpected(put.error());
    index->emplace_back(id, from);
    if (auto w = write_payload_index(tx, *index); !w) return std::unexpected(w.error());
    return StoreOutcome::Stored;
}

}  // namespace korvo::contact::payload
