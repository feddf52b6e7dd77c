/*
 * Turns text of unknown quality into valid UTF-8 or code points, and trims or cuts it by code
 * point. cleanUtf8 works on bytes directly, while trimText and cutUtf16 decode with codePoints and
 * encode again with appendUtf8. Malformed input is not an error: it becomes U+FFFD, so results can
 * be longer than the input.
 */
#include "legacy/utf8.hpp"

namespace korvo::app::legacy::detail {

// Takes the shortest form that fits and does not check `cp`, so callers must pass a valid code
// point. U+20AC falls in the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// UTF-8 with every malformed sequence replaced by U+FFFD.
std::string cleanUtf8(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<std::uint8_t>(in[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80
        // decodes to 0, below 0x80, and is replaced.
        std::uint32_t min = 0;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            n = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            n = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            n = 3, cp = b & 0x07, min = 0x10000;
        } else {
            // Reached by a continuation byte with no lead byte before it and by F8 to FF.
            appendUtf8(out, kReplacement);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k <= n && i + k < in.size(); ++k) {
            const auto c = static_cast<std::uint8_t>(in[i + k]);
            if ((c & 0xC0) != 0x80) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        // k <= n means the sequence stopped early, at a wrong byte or at the end of the input. The
        // other tests reject overlong forms, values past the Unicode range and surrogates.
        if (k <= n || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            appendUtf8(out, kReplacement);
            // Skips the lead byte and the continuation bytes accepted so far, but not the byte
            // that broke the sequence. E2 82 41 gives one U+FFFD and keeps the "A".
            i += std::max<std::size_t>(1, k);
            continue;
        }
        appendUtf8(out, cp);
        i += n + 1;
    }
    return out;
}

// UTF-8 to code points; a malformed byte stands for itself as U+FFFD.
std::vector<std::uint32_t> codePoints(std::string_view s) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        // The number of continuation bytes; 9 marks a byte that cannot start a sequence.
        const std::size_t n = b < 0x80             ? 0
                              : (b & 0xE0) == 0xC0 ? 1
                              : (b & 0xF0) == 0xE0 ? 2
                              : (b & 0xF8) == 0xF0 ? 3
                                                   : 9;
        // The last byte needed is at i + n, so it must lie inside the text before the loop below
        // reads it.
        if (n == 9 || i + n >= s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        std::uint32_t cp = n == 0 ? b : n == 1 ? (b & 0x1FU) : n == 2 ? (b & 0x0FU) : (b & 0x07U);
        bool ok = true;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<std::uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3FU);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Moves on by one byte only, unlike cleanUtf8: E2 82 41 gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n + 1;
    }
    return out;
}

// The same set that JavaScript's trim removes: U+FEFF counts as white space and U+0085 does not.
bool isWhite(std::uint32_t cp) {
    return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

void trimPoints(std::vector<std::uint32_t>& v) {
    while (!v.empty() && isWhite(v.back())) v.pop_back();
    std::size_t start = 0;
    while (start < v.size() && isWhite(v[start])) ++start;
    // One erase for the whole front. Text of white space alone is already empty by now, so start
    // is 0.
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(start));
}

std::string trimText(std::string_view text) {
    auto points = codePoints(text);
    trimPoints(points);
    std::string out;
    for (const auto cp : points) appendUtf8(out, cp);
    return out;
}

// Keeps the longest prefix that fits in `units` UTF-16 units. Code points from U+10000 take two
// units and are not split: with a limit of 2, "a" followed by an emoji would need 3, so only "a"
// is kept.
std::string cutUtf16(std::string_view text, std::size_t units) {
    std::string out;
    std::size_t used = 0;
    for (const auto cp : codePoints(text)) {
        used += cp >= 0x10000 ? 2 : 1;
        if (used > units) break;
        appendUtf8(out, cp);
    }
    return out;
}

}  // namespace korvo::app::legacy::detail
