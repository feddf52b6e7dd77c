/*
 * Converts contact ids between 16 bytes and text, computes a time from a stamped entry, and builds
 * the settings key of a contact's payload. parse_contact_id reduces several spellings to 32
 * digits, while parse_stored_contact_id takes one strict form; both end in from_digits, and a text
 * that does not fit gives nullopt.
 */
#include "korvo/contact/helpers.hpp"

#include <cctype>
#include <limits>

#include "korvo/crypto/bytes.hpp"
#include "korvo/store/settings_keys.hpp"

namespace korvo::contact {
namespace contacts {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<ContactIdBytes> from_digits(std::string_view digits) {
    if (digits.size() != 32) return std::nullopt;
    ContactIdBytes id{};
    for (std::size_t i = 0; i < 16; ++i) {
        const int hi = hex_value(digits[2 * i]), lo = hex_value(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return id;
}

}  // namespace

// Accepts 32 bare digits, 36 characters with hyphens, 38 with braces around those, or 45 with the
// urn prefix in upper or lower case. Braces and prefix are cut off first, so the hyphen check sees
// the same 36 characters.
std::optional<ContactIdBytes> parse_contact_id(std::string_view t) {
    if (t.size() == 32) return from_digits(t);
    if (t.size() == 38) {
        if (t.front() != '{' || t.back() != '}') return std::nullopt;
        t = t.substr(1, 36);
    } else if (t.size() == 45) {
        constexpr std::string_view urn = "urn:uuid:";
        for (std::size_t i = 0; i < urn.size(); ++i)
            if (static_cast<char>(std::tolower(static_cast<unsigned char>(t[i]))) != urn[i]) return std::nullopt;
        t = t.substr(urn.size());
    }
    if (t.size() != 36) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < 36; ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        // Refuses a missing hyphen as well as a misplaced one, which leaves exactly 32 characters
        // for from_digits.
        if (hyphen_place != (t[i] == '-')) return std::nullopt;
        if (!hyphen_place) digits.push_back(t[i]);
    }
    return from_digits(digits);
}

// Uppercase digits are refused here although from_digits would take them, so an id has a single
// accepted stored spelling.
std::optional<ContactIdBytes> parse_stored_contact_id(std::string_view t) {
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return from_digits(t);
}

std::string contact_id_text(const ContactIdBytes& id) { return crypto::to_hex(id); }

std::int64_t period(std::uint32_t count) noexcept {
    if (count <= 1) return 30;
    if (count == 2) return 120;
    if (count == 3) return 600;
    return 1800;
}

// Gives stamp - period + 30, held at the ends of the range instead of wrapping. With stamp 1000
// and count 2 that is 1000 - 120 + 30 = 910; with count 0 or 1 it is normally the stamp itself.
std::int64_t saturating_deadline(const StampedEntry& e) noexcept {
    std::int64_t v;
    if (__builtin_sub_overflow(e.stamp, period(e.count), &v)) v = std::numeric_limits<std::int64_t>::min();
    std::int64_t out;
    if (__builtin_add_overflow(v, 30, &out)) out = std::numeric_limits<std::int64_t>::max();
    return out;
}

}  // namespace contacts

namespace settings_keys {
std::string payload_key(const ContactIdBytes& id) {
    return std::string(store::settings_keys::kContactPayload) + crypto::to_hex(id);
}
}  // namespace settings_keys

}  // namespace korvo::contact
