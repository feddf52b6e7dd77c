#include "korvo/crypto/bytes.hpp"

#include <sodium.h>

#include <array>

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
// The value of each hex digit, 0xff for every other byte; node answers carry
// megabytes of hex, so decoding is a table look-up per character.
constexpr std::array<std::uint8_t, 256> kHexValues = [] {
    std::array<std::uint8_t, 256> t{};
    t.fill(0xff);
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    return t;
}();
}  // namespace

bool from_hex_into(std::string_view text, std::span<std::uint8_t> out) noexcept {
    if (text.size() != 2 * out.size()) return false;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint8_t bad = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t hi = kHexValues[in[2 * i]];
        const std::uint8_t lo = kHexValues[in[2 * i + 1]];
        bad |= static_cast<std::uint8_t>(hi | lo);
        out[i] = static_cast<std::uint8_t>((hi << 4) | (lo & 0x0f));
    }
    // Any non-digit sets the high bits; digits never do.
    return (bad & 0xf0) == 0;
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
