/*
 * Holds the text rules and text encodings for contact data. A strict UTF-8 decoder underlies both
 * the validity check and the name rule, which also refuses invisible characters. Binary payloads
 * travel as unpadded base64url with a four-byte checksum at the end, and decoding checks size,
 * alphabet, length and checksum in that order. The rule functions return the accepted text
 * unchanged, or an error saying which rule failed and, where it applies, the position.
 */
#include "korvo/contact/text.hpp"

#include <sodium.h>

#include <cstring>

#include "korvo/crypto/hash.hpp"
#include "korvo/crypto/text.hpp"

namespace korvo::contact::text {
namespace {

// Decodes one code point; false on any ill-formed sequence (overlong forms,
// surrogates, values past U+10FFFF, truncation).
bool next_code_point(std::string_view s, std::size_t& i, char32_t& out) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n;
    char32_t cp;
    if (c < 0x80) {
        out = c;
        ++i;
        return true;
    } else if (c >= 0xC2 && c <= 0xDF) {
        n = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 3;
        cp = c & 0x07;
    } else {
        return false;
    }
    // Each continuation byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as
    // 0x20AC, the euro sign.
    for (std::size_t k = 1; k <= n; ++k) {
        if (i + k >= s.size()) return false;
        unsigned char d = b(i + k);
        if ((d & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    out = cp;
    i += n + 1;
    return true;
}

// True for control characters and for characters that show nothing or reorder the text around
// them. The bounds are inclusive. The zero-width joiner U+200D is covered, so emoji built with it
// are refused as well.
bool hidden(char32_t c) {
    struct Range {
        char32_t lo, hi;
    };
    static constexpr Range ranges[] = {
        {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
        {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x2028, 0x2029},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
        {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    };
    for (const auto& r : ranges)
        if (c >= r.lo && c <= r.hi) return true;
    return false;
}

// The first four bytes of a double SHA-256. It is unkeyed, so it detects damage but does not show
// who made the payload.
std::array<std::uint8_t, 4> check_of(ByteView bytes) {
    auto once = crypto::sha256(bytes);
    auto twice = crypto::sha256(once);
    return {twice[0], twice[1], twice[2], twice[3]};
}

}  // namespace

std::string_view trim_space(std::string_view s) { return crypto::trim_unicode_space(s); }

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    char32_t c;
    while (i < text.size())
        if (!next_code_point(text, i, c)) return false;
    return true;
}

std::string encode_base64url(ByteView bytes) {
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    // The length from libsodium counts the terminating zero, which must not stay in the string.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::optional<Bytes> decode_base64url(std::string_view text) {
    // Only the alphabet itself; libsodium then refuses non-zero trailing bits
    // and impossible lengths.
    for (char c : text) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return std::nullopt;
    }
    // Four characters carry three bytes, and the extra three cover an incomplete last group: six
    // characters get room for 6 bytes and decode to 4.
    Bytes out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    // Because an end pointer is passed, libsodium does not itself fail on unread input, so the
    // position has to be compared with the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

std::string encode_payload(ByteView bytes) {
    Bytes all(bytes.begin(), bytes.end());
    auto check = check_of(bytes);
    all.insert(all.end(), check.begin(), check.end());
    return encode_base64url(all);
}

std::expected<Bytes, ContactError> decode_payload(std::string_view text, std::size_t limit) {
    // The base64 length of limit + 4 bytes, rounded up: a limit of 33 gives 37 bytes and (148 + 2)
    // / 3 = 50 characters. Checking it first refuses oversized text before any decoding buffer is
    // allocated.
    const std::uint64_t bound = (4 * (static_cast<std::uint64_t>(limit) + 4) + 2) / 3;
    if (text.size() > bound) return std::unexpected(ContactError::oversized(bound, text.size()));
    auto raw = decode_base64url(text);
    if (!raw) return bad(CodecErrorKind::PayloadText);
    // Without this check, end() - 4 would point before the buffer. Exactly four bytes is allowed
    // and means an empty body.
    if (raw->size() < 4) return bad(CodecErrorKind::Truncated);
    Bytes body(raw->begin(), raw->end() - 4);
    auto check = check_of(body);
    if (!crypto::equal_ct(check, ByteView(raw->data() + body.size(), 4)))
        return std::unexpected(ContactError(ContactErrorKind::Damaged));
    return body;
}

// The maximum is counted in bytes but the reported position in characters: in an é followed by a
// zero-width space, the fault is at position 1, although it starts at byte 2.
std::expected<std::string, TextRuleError> name_rule(std::string_view text, std::size_t max) {
    if (text.empty() || text.size() > max)
        return std::unexpected(TextRuleError{TextRuleKind::Length, text.size(), max});
    std::size_t i = 0, position = 0;
    char32_t c;
    while (i < text.size()) {
        // Ill-formed UTF-8 is refused by the callers that read records; a
        // direct caller gets it reported at the character where it starts.
        if (!next_code_point(text, i, c) || hidden(c))
            return std::unexpected(TextRuleError{TextRuleKind::HiddenCharacter, position, 0});
        ++position;
    }
    return std::string(text);
}

// Accepts printable ASCII without spaces or the four listed separators. It does not check that the
// text forms a valid host or port.
std::expected<std::string, TextRuleError> relay_rule(std::string_view text) {
    if (text.empty() || text.size() > kRelayMax)
        return std::unexpected(TextRuleError{TextRuleKind::Length, text.size(), kRelayMax});
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 33 || c > 126 || c == '#' || c == '/' || c == '?' || c == '@')
            return std::unexpected(TextRuleError{TextRuleKind::NotAllowed, i, 0});
    }
    return std::string(text);
}

std::expected<std::string, TextRuleError> address_rule(std::string_view text) {
    if (text.empty() || text.size() > kAddressMax)
        return std::unexpected(TextRuleError{TextRuleKind::Length, text.size(), kAddressMax});
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 33 || c > 126) return std::unexpected(TextRuleError{TextRuleKind::NotAllowed, i, 0});
    }
    // Exactly one @ with text on both sides: a@b passes, while @b, a@ and a@b@c are refused.
    auto at = text.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == text.size() ||
        text.find('@', at + 1) != std::string_view::npos)
        return std::unexpected(TextRuleError{TextRuleKind::NoSingleAt, 0, 0});
    return std::string(text);
}

}  // namespace korvo::contact::text
