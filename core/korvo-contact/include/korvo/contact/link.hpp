#pragma once
// Links: "ravideri://", a kind, "/", a version, "/" and the payload text.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "korvo/contact/errors.hpp"
#include "korvo/crypto/bytes.hpp"

namespace korvo::contact::link {

enum class Kind : std::uint8_t { Contact = 0, Pair = 1, PairReply = 2, PairConfirm = 3 };

inline constexpr std::string_view kScheme = "ravideri://";
std::string_view kind_text(Kind k) noexcept;
/// The size limit of the record a kind carries.
std::size_t kind_limit(Kind k) noexcept;

std::string build(Kind kind, crypto::ByteView record);
std::expected<crypto::Bytes, ContactError> parse(std::string_view text, Kind kind, std::size_t limit);

/// Pairing reply and confirm envelopes as links (limit 4096).
std::string answer_link(Kind kind, crypto::ByteView envelope);
std::expected<crypto::Bytes, ContactError> read_answer_link(std::string_view text, Kind kind);

}  // namespace korvo::contact::link
