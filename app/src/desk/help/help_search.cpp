#include "help_search.hpp"

#include <QRegularExpression>

#include <algorithm>

namespace korvo::app::desk::help {

namespace {

bool isThai(QChar c) { return c.unicode() >= 0x0E00 && c.unicode() <= 0x0E7F; }

// An ideograph is a word by itself: a query of one is a query.
bool hasIdeograph(const QString& text) {
    for (QChar c : text)
        if (c.script() == QChar::Script_Han) return true;
    return false;
}

}  // namespace

FoldedText foldForSearch(const QString& text) {
    FoldedText out;
    out.text.reserve(text.size());
    out.origin.reserve(std::size_t(text.size()) + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair stays whole: both halves map to the pair's start.
        if (text[i].isHighSurrogate() && i + 1 < text.size()) {
            out.text += text[i];
            out.text += text[i + 1];
            out.origin.push_back(i);
            out.origin.push_back(i);
            ++i;
            continue;
        }
        // The base letters of the character's canonical decomposition, lower-cased
        // ("É" gives "e", "ß" stays "ß"); a lower case longer than one character
        // maps every piece to the character it came from.
        // Thai vowel and tone marks are letters of the word, not accents: kept.
        const QString decomposed = QString(text[i]).normalized(QString::NormalizationForm_D);
        for (QChar c : decomposed) {
            if (c.category() == QChar::Mark_NonSpacing && !isThai(c)) continue;
            for (QChar lower : QString(c).toLower()) {
                out.text += lower;
                out.origin.push_back(i);
            }
        }
    }
    out.origin.push_back(text.size());
    return out;
}

QStringList queryWords(const QString& typed) {
    const QStringList pieces =
        foldForSearch(typed.trimmed()).text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList words;
    qsizetype letters = 0;
    for (const QString& w : pieces)
        if (!words.contains(w)) {
            words << w;
            letters += w.size();
        }
    if (letters < 2 && !std::any_of(words.begin(), words.end(), hasIdeograph)) return {};
    std::stable_sort(words.begin(), words.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return words;
}

std::vector<HelpResult> searchTopics(const std::vector<HelpTopic>& topics, const QStringList& words) {
    struct Candidate {
        bool inBody;
        std::size_t order;
        int score;
    };
    std::vector<Candidate> kept;
    for (std::size_t i = 0; i < topics.size(); ++i) {
        const QString title = foldForSearch(topics[i].title).text;
        const QString summary = foldForSearch(topics[i].summary).text;
        const QString body = foldForSearch(topics[i].bodyText()).text;
        int score = 0;
        bool inBody = false, all = true;
        for (const QString& w : words) {
            const bool t = title.contains(w), s = summary.contains(w), b = body.contains(w);
            if (!t && !s && !b) {
                all = false;
                break;
            }
            score += (t ? 100 : 0) + (s ? 10 : 0) + (b ? 1 : 0);
            inBody = inBody || b;
        }
        if (all) kept.push_back({inBody, i, score});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::vector<HelpResult> results;
    for (const Candidate& c : kept) results.push_back({c.inBody, topics[c.order]});
    return results;
}

std::vector<HelpSpan> markedSpans(const QString& text, const QStringList& words) {
    if (words.isEmpty()) return {{text, false}};
    const FoldedText folded = foldForSearch(text);
    struct Mark {
        qsizetype start, end;
    };
    std::vector<Mark> marks;
    for (const QString& w : words) {
        if (w.isEmpty()) continue;
        for (qsizetype at = folded.text.indexOf(w); at >= 0; at = folded.text.indexOf(w, at + w.size()))
            marks.push_back({at, at + w.size()});
    }
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.start < b.start; });
    std::vector<HelpSpan> spans;
    qsizetype cursor = 0;  // in the original text
    for (const Mark& m : marks) {
        const qsizetype start = folded.origin[std::size_t(m.start)];
        // The mark ends after the original character its last folded character came from.
        const qsizetype last = folded.origin[std::size_t(m.end - 1)];
        qsizetype end = last + 1;
        if (end < text.size() && text[last].isHighSurrogate()) ++end;
        while (end < text.size() && text[end].category() == QChar::Mark_NonSpacing) ++end;
        if (start < cursor) continue;
        if (start > cursor) spans.push_back({text.mid(cursor, start - cursor), false});
        spans.push_back({text.mid(start, end - start), true});
        cursor = end;
    }
    if (cursor < text.size()) spans.push_back({text.mid(cursor), false});
    return spans;
}

}  // namespace korvo::app::desk::help
