#pragma once
// Small text helpers shared by the parsers of outside input.
#include <string>

namespace korvo::crypto {

/// Appends the UTF-8 encoding of one code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

}  // namespace korvo::crypto
