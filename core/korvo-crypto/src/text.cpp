/*
 * Text conversions that need no locale: strict decimal parsing, UTF-8 output, base58 and base32 in
 * both directions, and trimming of Unicode white space. The parsers and decoders return an empty
 * optional on a bad character instead of a partial result. Base58 treats its input as one big
 * number, while base32 streams bits through a small accumulator. Trimming works on encoded bytes
 * and returns a view into the caller's text.
 */
#include "korvo/crypto/text.hpp"
#include <vector>

namespace korvo::crypto {

std::optional<std::uint64_t> parse_plus_digits(std::string_view t) noexcept {
    // One plus sign is removed, so "+7" gives 7 while "+" and "++7" are refused.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        // Both steps are checked for overflow: 18446744073709551615 is accepted and
        // 18446744073709551616 is refused.
        if (__builtin_mul_overflow(v, std::uint64_t{10}, &v) ||
            __builtin_add_overflow(v, static_cast<std::uint64_t>(c - '0'), &v))
            return std::nullopt;
    }
    return v;
}

// Surrogates and values above U+10FFFF are not filtered, so the caller must pass a valid code
// point. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace korvo::crypto

namespace korvo::crypto {

namespace {
// A character's position is its digit value, so the order is part of the encoding.
constexpr std::string_view kBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
}  // namespace

std::string base58_encode(ByteView bytes) {
    // Leading zero bytes add nothing to the number, so they are counted here and written as one
    // '1' apiece.
    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;
    // Digits in base 58, least significant first.
    std::vector<std::uint8_t> digits;
    // 138/100 is slightly above log 256 / log 58, the number of digits needed per byte.
    digits.reserve(bytes.size() * 138 / 100 + 1);
    for (std::size_t i = zeros; i < bytes.size(); ++i) {
        unsigned carry = bytes[i];
        // Multiplies the number so far by 256 and adds the new byte. For 01 00 the digits go from
        // [1] to [24, 4], since 256 = 4 * 58 + 24, which reads "5R" once reversed.
        for (auto& d : digits) {
            carry += static_cast<unsigned>(d) << 8;
            d = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<std::uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    std::string out(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(kBase58[*it]);
    return out;
}

std::optional<Bytes> base58_decode(std::string_view text) {
    std::size_t ones = 0;
    while (ones < text.size() && text[ones] == '1') ++ones;
    // Bytes in base 256, least significant first.
    std::vector<std::uint8_t> value;
    value.reserve(text.size() * 733 / 1000 + 1);
    for (std::size_t i = ones; i < text.size(); ++i) {
        const auto at = kBase58.find(text[i]);
        if (at == std::string_view::npos) return std::nullopt;
        unsigned carry = static_cast<unsigned>(at);
        // Multiplies the number so far by 58 and adds the new digit. For "5R", 4 * 58 + 24 = 256
        // leaves the bytes [0, 1], reversed to 01 00.
        for (auto& b : value) {
            carry += static_cast<unsigned>(b) * 58;
            b = static_cast<std::uint8_t>(carry & 0xFF);
            carry >>= 8;
        }
        while (carry > 0) {
            value.push_back(static_cast<std::uint8_t>(carry & 0xFF));
            carry >>= 8;
        }
    }
    Bytes out(ones, 0);
    out.insert(out.end(), value.rbegin(), value.rend());
    return out;
}

std::string base32_lower(ByteView bytes) {
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz234567";
    std::string out;
    out.reserve((bytes.size() * 8 + 4) / 5);
    unsigned buffer = 0;
    int bits = 0;
    for (auto b : bytes) {
        // Old bits may fall off the top of the buffer; fewer than five are still pending when a
        // byte arrives.
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(kAlphabet[(buffer >> bits) & 0x1F]);
        }
    }
    // Pads the last group with zero bits on the right and writes no '=' signs. FF gives 31 and
    // then 28, which is "74".
    if (bits > 0) out.push_back(kAlphabet[(buffer << (5 - bits)) & 0x1F]);
    return out;
}

// Accepts the lowercase alphabet without padding, so capitals and '=' are refused. Fewer than
// eight bits left at the end yield no byte: "74" carries ten bits and returns just FF.
std::optional<Bytes> base32_lower_decode(std::string_view text) {
    Bytes out;
    out.reserve(text.size() * 5 / 8);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'a' && c <= 'z')
            v = c - 'a';
        else if (c >= '2' && c <= '7')
            v = c - '2' + 26;
        else
            return std::nullopt;
        acc = (acc << 5) | static_cast<std::uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
        }
    }
    return out;
}

namespace {

// The length of the white space character that starts (or, backwards, ends)
// the text; 0 for anything else.
std::size_t space_len(std::string_view t, bool at_end) noexcept {
    if (t.empty()) return 0;
    const auto one = static_cast<unsigned char>(at_end ? t.back() : t.front());
    if (one == ' ' || (one >= 0x09 && one <= 0x0D)) return 1;
    auto has = [&](std::string_view seq) { return at_end ? t.ends_with(seq) : t.starts_with(seq); };
    // These are whole encoded sequences, so a lone 0x85 or 0xA0 byte does not count as a space.
    if (has("\xC2\x85") || has("\xC2\xA0")) return 2;
    for (std::string_view three :
         {"\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"})
        if (has(three)) return 3;
    // U+2000 to U+200A.
    if (t.size() >= 3) {
        const std::string_view s = at_end ? t.substr(t.size() - 3) : t.substr(0, 3);
        if (static_cast<unsigned char>(s[0]) == 0xE2 && static_cast<unsigned char>(s[1]) == 0x80 &&
            static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8A)
            return 3;
    }
    return 0;
}

}  // namespace

// Lists the same characters as space_len does in encoded form; a change to one needs the same
// change in the other.
bool is_unicode_space(char32_t c) noexcept {
    return c == 0x20 || (c >= 0x09 && c <= 0x0d) || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string_view trim_unicode_space_start(std::string_view t) noexcept {
    while (const auto n = space_len(t, false)) t.remove_prefix(n);
    return t;
}

std::string_view trim_unicode_space(std::string_view t) noexcept {
    t = trim_unicode_space_start(t);
    while (const auto n = space_len(t, true)) t.remove_suffix(n);
    return t;
}

}  // namespace korvo::crypto
