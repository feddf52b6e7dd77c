#pragma once
// Checking UTF-8 text, and cutting it without splitting a character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::crypto {

/// The text cut at the last character boundary at or below `max` bytes.
std::string cut_at_char(std::string text, std::size_t max);

/// One character read from `s[i]`: well formed (no overlong form, no
/// surrogate, nothing past U+10FFFF), or where it went wrong. `read` counts
/// the bytes taken: the whole sequence, up to and with the byte that cannot
/// belong to it, or up to the end of the text.
struct Utf8Step {
    enum class Outcome : std::uint8_t { Ok, Bad, Truncated };
    std::size_t read;
    Outcome outcome;
};
Utf8Step utf8_step(std::string_view s, std::size_t i) noexcept;

/// Whether `bytes` are well-formed UTF-8 throughout.
bool valid_utf8(std::string_view bytes) noexcept;

}  // namespace korvo::crypto
