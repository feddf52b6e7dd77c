#pragma once
// Standard Base64 with padding (libsodium's original variant), strict on decode.
#include <optional>
#include <string>
#include <string_view>

#include "korvo/crypto/bytes.hpp"

namespace korvo::ffi::b64 {

std::string encode(crypto::ByteView bytes);
/// Nothing when the text is not canonical standard Base64 with padding.
std::optional<crypto::Bytes> decode(std::string_view text);

}  // namespace korvo::ffi::b64
