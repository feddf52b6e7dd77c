/*
 * Decodes the text one sequence at a time and stops at the first bad one; an empty string is
 * valid.
 */
#pragma once
// Whether bytes are valid UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvo::murabox::detail {

inline bool valid_utf8(std::string_view s) noexcept {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only begin overlong forms, so two-byte sequences need no range test
        // later.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800, and ED
        // A0 80 to 0xD800, a surrogate.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace korvo::murabox::detail
