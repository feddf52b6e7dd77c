/*
 * Keeps edited text within a byte limit by trimming what the edit added. limitUtf8Edit finds the
 * added part by comparing the text before and after, and fitUtf8 cuts it between graphemes to the
 * bytes left.
 */
#include "utf8_limit.hpp"

#include <QTextBoundaryFinder>

namespace korvo::app::desk::transfer {

qsizetype utf8Length(const QString& text) { return text.toUtf8().size(); }

QString fitUtf8(const QString& text, qsizetype room) {
    if (room <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype used = 0;
    qsizetype kept = 0;
    qsizetype start = 0;
    // The finder returns -1 past the last boundary, which ends the loop.
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        used += utf8Length(text.mid(start, next - start));
        if (used > room) break;
        kept = next;
        start = next;
    }
    return text.left(kept);
}

FieldValue limitUtf8Edit(const FieldValue& before, const FieldValue& after, int limit) {
    if (utf8Length(after.text) <= limit) return after;
    const qsizetype s = before.selectionStart;
    const qsizetype e = before.selectionEnd;
    if (s >= 0 && e >= s && e <= before.text.size()) {
        const QString prefix = before.text.left(s);
        const QString suffix = before.text.mid(e);
        // The size check keeps prefix and suffix from claiming the same characters.
        if (after.text.size() >= prefix.size() + suffix.size() && after.text.startsWith(prefix) &&
            after.text.endsWith(suffix)) {
            const QString inserted = after.text.mid(prefix.size(), after.text.size() - prefix.size() - suffix.size());
            // The room is negative when the surrounding text is already over the limit; fitUtf8
            // then gives nothing and only the selection is lost.
            const QString fitted = fitUtf8(inserted, limit - utf8Length(prefix) - utf8Length(suffix));
            const qsizetype caret = prefix.size() + fitted.size();
            return {prefix + fitted + suffix, caret, caret};
        }
    }
    const QString fitted = fitUtf8(after.text, limit);
    return {fitted, fitted.size(), fitted.size()};
}

}  // namespace korvo::app::desk::transfer
