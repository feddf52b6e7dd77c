#include "korvo/crypto/bytes.hpp"

#include <sodium.h>

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvo::crypto {

std::string to_hex(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.resize(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
    return out;
}

namespace {
// The value of each hex digit, 0xff for every other byte.
constexpr std::array<std::uint8_t, 256> kHexValues = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(0xff);
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    return t;
}();

#if defined(__SSE2__)
// Sixteen characters at once: their digit values, and in `ok` all ones for
// each character that is a digit. Signed compares refuse every byte of 0x80
// and more; a letter's case bit set, only 'A'-'F' and 'a'-'f' land in 'a'-'f'.
[[gnu::always_inline]] inline __m128i hex_values16(const unsigned char* in, __m128i& ok) noexcept {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
    const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    ok = _mm_and_si128(ok, _mm_or_si128(digit, letter));
    // '0'-'9' carry their value in the low four bits, letters that less nine.
    const __m128i value = _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0f)), _mm_and_si128(letter, _mm_set1_epi8(9)));
    // Each pair as one 16-bit lane, first digit low: high digit << 4 | low digit.
    const __m128i high = _mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00ff)), 4);
    return _mm_or_si128(high, _mm_srli_epi16(value, 8));
}
#endif
}  // namespace

// Node answers carry megabytes of hex; past the first bad character the
// rest is still decoded, so the time taken does not tell where it was.
bool from_hex_into(std::string_view text, std::span<std::uint8_t> out) noexcept {
    if (text.size() != 2 * out.size()) return false;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    bool good = true;
#if defined(__SSE2__)
    __m128i ok = _mm_set1_epi8(-1);
    for (; i + 16 <= out.size(); i += 16) {
        const __m128i first = hex_values16(in + 2 * i, ok);
        const __m128i second = hex_values16(in + 2 * i + 16, ok);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i), _mm_packus_epi16(first, second));
    }
    good = _mm_movemask_epi8(ok) == 0xffff;
#endif
    std::uint8_t bad = 0;
    for (; i < out.size(); ++i) {
        const std::uint8_t hi = kHexValues[in[2 * i]];
        const std::uint8_t lo = kHexValues[in[2 * i + 1]];
        bad |= static_cast<std::uint8_t>(hi | lo);
        out[i] = static_cast<std::uint8_t>((hi << 4) | (lo & 0x0f));
    }
    // Any non-digit sets the high bits; digits never do.
    return good && (bad & 0xf0) == 0;
}

std::optional<Bytes> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out(text.size() / 2);
    if (!from_hex_into(text, out)) return std::nullopt;
    return out;
}

void wipe(void* data, std::size_t len) noexcept {
    if (data != nullptr && len != 0) sodium_memzero(data, len);
}

bool equal_ct(ByteView a, ByteView b) noexcept {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

void put_u64_be(std::uint8_t* out, std::uint64_t v) noexcept {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(v & 0xff);
        v >>= 8;
    }
}
void put_u32_be(std::uint8_t* out, std::uint32_t v) noexcept {
    for (int i = 3; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(v & 0xff);
        v >>= 8;
    }
}
std::uint64_t get_u64_be(const std::uint8_t* in) noexcept {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
    return v;
}
std::uint32_t get_u32_be(const std::uint8_t* in) noexcept {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | in[i];
    return v;
}

}  // namespace korvo::crypto
