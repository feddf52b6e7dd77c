#pragma once
// Decoding a call's argument buffer without running the call: what the
// dispatchers do first, for the fuzz target and tests.
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvo::ffi {

/// Decodes the arguments of call `id` from `len` bytes with the end check
/// at `len`; empty on success, else the failure's text. Handles are looked
/// up in the object tables; nothing else is touched.
std::string decode_call_arguments(std::int32_t id, const std::uint8_t* data, std::size_t len);

}  // namespace korvo::ffi
