#pragma once
// The wallet's marker member `korvo` in a JSON payload: whether a payload
// carries it, and the X25519 reply key it may name.
#include <array>
#include <cstdint>
#include <optional>

#include "korvo/transport/payload.hpp"

namespace korvo::murabox::client {

/// `korvo` is present with a `version` other than 0.
bool payload_has_marker(const transport::SlatePayload& payload);
/// `korvo`.`reply`: 64 lowercase hex digits of a key not of small order.
std::optional<std::array<std::uint8_t, 32>> payload_reply_key(const transport::SlatePayload& payload);

}  // namespace korvo::murabox::client
