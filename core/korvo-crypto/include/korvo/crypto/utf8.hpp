#pragma once
// Cutting UTF-8 text without splitting a character.
#include <cstddef>
#include <string>

namespace korvo::crypto {

/// The text cut at the last character boundary at or below `max` bytes.
std::string cut_at_char(std::string text, std::size_t max);

}  // namespace korvo::crypto
