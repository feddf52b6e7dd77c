#pragma once
// How deep a JSON text nests, measured on its bytes before any reader builds
// a tree of it. The JSON library's trees are copied, compared and written
// out by recursion, so a document that a user picks or edits and that nests
// thousands of levels deep would run the stack out; the readers of such
// files refuse it first. Plain C++, so that every floor's readers, the
// toolkit-free ones among them, may use it.
#include <cstddef>
#include <optional>
#include <string_view>

namespace korvo::app::text {

/// The nesting an outside JSON document may reach; the application's own
/// files stay within a few levels.
inline constexpr std::size_t kJsonNestingLimit = 64;

/// The offset of the first "[" or "{" that opens a level past `limit`,
/// counting only those outside strings (where a backslash escapes the byte
/// after it); none when the text stays within. One pass, no allocation;
/// whether the text is JSON at all is the parser's to say.
inline std::optional<std::size_t> jsonTooDeepAt(std::string_view text, std::size_t limit = kJsonNestingLimit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace korvo::app::text
