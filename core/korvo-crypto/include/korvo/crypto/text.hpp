#pragma once
// Small text helpers shared by the parsers of outside input, and the text
// encodings of keys and addresses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/crypto/bytes.hpp"

namespace korvo::crypto {

/// An optional "+", then at least one decimal digit and nothing else, as
/// stored counters and outside numbers are written; none when the text is
/// anything else or the value does not fit 64 bits.
std::optional<std::uint64_t> parse_plus_digits(std::string_view text) noexcept;

/// Whether a code point has the Unicode White_Space property.
bool is_unicode_space(char32_t c) noexcept;
/// The text without the Unicode white space (the White_Space property:
/// tab to carriage return, space, U+0085, U+00A0, U+1680, U+2000 to U+200A,
/// U+2028, U+2029, U+202F, U+205F, U+3000) at its start and end.
std::string_view trim_unicode_space(std::string_view text) noexcept;
/// The text without the Unicode white space at its start.
std::string_view trim_unicode_space_start(std::string_view text) noexcept;

/// Appends the UTF-8 encoding of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

/// Base58 with the Bitcoin alphabet; each leading zero byte is one "1".
std::string base58_encode(ByteView bytes);
/// None when a character is outside the alphabet.
std::optional<Bytes> base58_decode(std::string_view text);

/// RFC 4648 base32 in lower case without padding, most significant bits first.
std::string base32_lower(ByteView bytes);
/// The bytes of lower-case unpadded base32; bits left over short of a byte
/// are dropped. None when a character is outside the alphabet.
std::optional<Bytes> base32_lower_decode(std::string_view text);

}  // namespace korvo::crypto
