#pragma once
// Text forms shared by the contact records: the checksummed payload text
// (URL-safe Base64 of a record and four check bytes) and the rules for
// names, relay texts and mailbox addresses.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/contact/errors.hpp"
#include "korvo/crypto/bytes.hpp"

namespace korvo::contact::text {

using crypto::Bytes;
using crypto::ByteView;

/// URL-safe Base64 without padding of `bytes` and the first four bytes of
/// SHA-256(SHA-256(bytes)).
std::string encode_payload(ByteView bytes);
/// Reads a payload text whose record is at most `limit` bytes.
std::expected<Bytes, ContactError> decode_payload(std::string_view text, std::size_t limit);

/// Strict URL-safe Base64 without padding (no check bytes); nullopt on any
/// padding, foreign character or non-zero trailing bits.
std::optional<Bytes> decode_base64url(std::string_view text);
std::string encode_base64url(ByteView bytes);

inline constexpr std::size_t kNameMax = 48;
inline constexpr std::size_t kDisplayTextMax = 64;
inline constexpr std::size_t kRelayMax = 255;
inline constexpr std::size_t kAddressMax = 128;

/// A name: 1 to `max` bytes of UTF-8 without control or hidden formatting characters.
std::expected<std::string, TextRuleError> name_rule(std::string_view text, std::size_t max = kNameMax);
/// A relay host with an optional port: printable ASCII, no '#', '/', '?', '@'.
std::expected<std::string, TextRuleError> relay_rule(std::string_view text);
/// A mailbox address: printable ASCII with exactly one '@' between non-empty parts.
std::expected<std::string, TextRuleError> address_rule(std::string_view text);

/// The text without leading and trailing white space (Unicode's, so that a
/// link or word pasted with a no-break or ideographic space still reads).
std::string_view trim_space(std::string_view text);

/// Whether the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view text);

}  // namespace korvo::contact::text
