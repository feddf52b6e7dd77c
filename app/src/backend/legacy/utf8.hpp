#pragma once
// UTF-8 helpers of the readers: malformed sequences become U+FFFD.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::app::legacy::detail {

inline constexpr std::uint32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, std::uint32_t cp);
// The text with every malformed sequence replaced by U+FFFD.
std::string cleanUtf8(std::string_view in);
// The code points of a text; a malformed byte stands for itself as U+FFFD.
std::vector<std::uint32_t> codePoints(std::string_view s);
bool isWhite(std::uint32_t cp);
// Removes white space (as a script's trim knows it) from both ends.
void trimPoints(std::vector<std::uint32_t>& v);
std::string trimText(std::string_view text);
// The text cut to at most `units` UTF-16 code units (a pair that does not fit
// is left out whole).
std::string cutUtf16(std::string_view text, std::size_t units);

}  // namespace korvo::app::legacy::detail
