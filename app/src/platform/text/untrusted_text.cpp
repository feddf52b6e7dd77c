/*
 * Filters a text by whole code points, so a character outside the 16-bit range is tested as one,
 * then collapses its blanks.
 */
#include "text/untrusted_text.hpp"

#include <QList>

#include <string>

namespace korvo::app::text {

bool isInvisibleChar(char32_t c) {
    return c == 0x061C || c == 0x2028 || c == 0x2029 || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool isControlChar(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::optional<QString> cleanUntrustedText(const QString& text) {
    std::u32string out;
    for (char32_t c : text.toUcs4()) {
        // Has to come before the removal below, whose tests match these characters too: "a\nb"
        // becomes "a b", not "ab".
        if (c == U'\t' || c == U'\n' || c == 0x0B || c == 0x0C || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029)
            c = U' ';
        if (isControlChar(c) || isInvisibleChar(c)) continue;
        out.push_back(c);
    }
    const QString s = QString::fromUcs4(out.data(), static_cast<qsizetype>(out.size())).simplified();
    if (s.isEmpty()) return std::nullopt;
    return s;
}

}  // namespace korvo::app::text
