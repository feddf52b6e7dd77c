#pragma once
// What a push registration signs.
#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::ffi::glue {

/// Five lines joined by line feeds, none at the end: the push label, the
/// action, the address key text, the token and the stamp in decimal.
std::string push_signing_text(std::string_view action, std::string_view key_text, std::string_view token,
                              std::uint64_t stamp);

}  // namespace korvo::ffi::glue
