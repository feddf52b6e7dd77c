#pragma once
// Single values of a slate that callers outside the codecs also parse.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvo/transport/errors.hpp"
#include "korvo/transport/slate.hpp"

namespace korvo::transport {

/// The 16-byte id of a 36-character hyphenated text (8-4-4-4-12 hex digits,
/// either case); none for any other text.
std::optional<SlateId> parse_slate_id(std::string_view text) noexcept;
/// The 36-character lowercase hyphenated form.
std::string slate_id_text(const SlateId& id);

/// A payment proof address: 32 bytes that decompress to an Ed25519 point not
/// of small order.
std::expected<ProofAddress, ProofAddressError> parse_proof_address(const ProofAddress& bytes);

}  // namespace korvo::transport
