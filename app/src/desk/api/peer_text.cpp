/*
 * Cleans a text in steps: hidden characters become blanks, blank runs shrink to one, and only then
 * is the length limit applied.
 */
#include "peer_text.hpp"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace korvo::app::desk {

bool isHiddenOrControl(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF ||
           // The Arabic letter mark changes direction like the marks above.
           c == 0x061C;
}

QString cleanInvoiceText(const std::optional<QString>& text, std::optional<int> max) {
    if (!text) return QString();
    QString out;
    out.reserve(text->size());
    // By code point (a lone surrogate half reads as the replacement character).
    for (char32_t c : text->toUcs4()) {
        // A blank rather than nothing keeps words apart: "a", line feed, "b" gives "a b".
        if (isHiddenOrControl(c))
            out += QLatin1Char(' ');
        else
            out += QString::fromUcs4(&c, 1);
    }
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    out = out.replace(blanks, QStringLiteral(" ")).trimmed();
    // A limit below 1 counts as no limit.
    if (!max || *max < 1) return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, out);
    qsizetype cut = 0;
    int count = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        ++count;
        // Leaves room for the ellipsis: with a limit of 5, "abcdefg" sets `cut` to 4, stops at the
        // sixth cluster and gives "abcd…".
        if (count == *max - 1) cut = next;
        if (count > *max) break;
    }
    if (count <= *max) return out;
    return out.left(cut).trimmed() + QChar(0x2026);
}

}  // namespace korvo::app::desk
