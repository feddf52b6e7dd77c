/*
 * Cuts a text into letter runs and single symbols, looks each up in the core's table by word and
 * then by emoji, and puts the table's word in its place. The readiness check takes the same path,
 * so it judges exactly the parts a caller would be given.
 */
#include "pairing_words.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "korvo/contact/words_table.hpp"

namespace korvo::app::desk {
namespace {

using contact::words::kRows;

QString wordAt(std::size_t position) {
    // No range check here: the position must come from one of the lookups below.
    const auto& row = kRows[position];
    return QString::fromLatin1(row.word.data(), qsizetype(row.word.size()));
}

/// The table position whose word is the part, lower-cased.
std::optional<std::size_t> positionNamed(const QString& part) {
    const QByteArray word = part.trimmed().toLower().toUtf8();
    // The view borrows the bytes of `word`, which has to stay a named local until the loop ends.
    const std::string_view w(word.constData(), std::size_t(word.size()));
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].word == w) return i;
    return std::nullopt;
}

/// The table position whose emoji is the part.
std::optional<std::size_t> positionOfEmoji(const QString& part) {
    const auto points = part.trimmed().toUcs4();
    if (points.size() != 1) return std::nullopt;
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].emoji == points.front()) return i;
    return std::nullopt;
}

struct Named {
    std::optional<std::size_t> position;
    bool emoji{false};
};

Named nameOf(const QString& part) {
    if (auto p = positionNamed(part)) return {p, false};
    if (auto p = positionOfEmoji(part)) return {p, true};
    return {};
}

bool isGap(char32_t cp) {
    return QChar::isSpace(cp) || QChar::isPunct(cp) || cp == 0xFE0E || cp == 0xFE0F || cp == 0x200D;
}

QStringList split(const QString& text) {
    QStringList parts;
    QString run;
    for (const char32_t cp : text.toUcs4()) {
        if (QChar::isLetter(cp)) {
            run += QString::fromUcs4(&cp, 1);
            continue;
        }
        // A symbol ends the letters before it, so a word with its emoji stuck to it still gives
        // two parts, word first.
        if (!run.isEmpty()) parts << run;
        run.clear();
        if (!isGap(cp)) parts << QString::fromUcs4(&cp, 1);
    }
    if (!run.isEmpty()) parts << run;
    return parts;
}

}  // namespace

QStringList pairingWordParts(const QString& text) {
    const QStringList parts = split(text);
    QStringList out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const Named here = nameOf(parts[i]);
        if (!here.position) {
            out << parts[i];
            continue;
        }
        if (i + 1 < parts.size()) {
            const Named next = nameOf(parts[i + 1]);
            // Word, emoji, word of one row gives two words: the emoji is skipped and the last word
            // stands alone. The same word twice is of one kind and stays two.
            if (next.position == here.position && next.emoji != here.emoji) ++i;
        }
        out << wordAt(*here.position);
    }
    return out;
}

bool pairingWordKnown(const QString& part) { return positionNamed(part).has_value(); }

bool pairingWordsReady(const QString& text) {
    const QStringList parts = pairingWordParts(text);
    // Emoji have become words by now, so the word lookup is enough.
    return parts.size() == 5 && std::all_of(parts.begin(), parts.end(), pairingWordKnown);
}

}  // namespace korvo::app::desk
