#pragma once
// Small rules shared by the contact store logic and the bridge: contact id
// texts, the settings key of a stored payload, and two time tests on a table
// of stamped entries.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::contact {

using ContactIdBytes = std::array<std::uint8_t, 16>;

namespace contacts {

/// A contact id a user typed: 32 hex digits, the hyphenated UUID form, that
/// form in braces, or after "urn:uuid:"; digits of either case.
std::optional<ContactIdBytes> parse_contact_id(std::string_view text);
/// A stored contact id: exactly 32 lower-case hex digits, nothing else.
std::optional<ContactIdBytes> parse_stored_contact_id(std::string_view text);
std::string contact_id_text(const ContactIdBytes& id);

/// A count and a stamp (seconds).
struct StampedEntry {
    std::uint32_t count{0};
    std::int64_t stamp{0};
};
/// 30 s for counts 0 and 1, 120 for 2, 600 for 3, 1,800 from 4 on.
std::int64_t period(std::uint32_t count) noexcept;
/// stamp - period(count) + 30, saturating at the limits of a signed 64-bit number.
std::int64_t saturating_deadline(const StampedEntry& e) noexcept;

template <typename K>
bool deadline_passed(const std::map<K, StampedEntry>& table, const K& key, std::int64_t now) {
    auto it = table.find(key);
    if (it == table.end()) return false;
    return saturating_deadline(it->second) > now;
}
template <typename K>
bool before_record_time(const std::map<K, StampedEntry>& table, const K& key, std::int64_t now) {
    auto it = table.find(key);
    return it != table.end() && it->second.stamp > now;
}

}  // namespace contacts

namespace settings_keys {
/// "contact.payload." and the id as 32 lower-case hex digits.
std::string payload_key(const ContactIdBytes& id);
}  // namespace settings_keys

}  // namespace korvo::contact
