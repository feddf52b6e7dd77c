#pragma once
// The help page's search: the typed text as search words, the topics that
// hold every word ranked by where they hold it, and a text with every
// occurrence of the words marked. Matching ignores case and accents ("Gebühr"
// is found by "gebuhr"); marks are placed on the text as it stands.
#include <QString>
#include <QStringList>

#include <vector>

#include "help_content.hpp"

namespace korvo::app::desk::help {

/// Distinct, lower-cased words, longest first (equal lengths in typed order);
/// none when the words hold fewer than two characters in all.
QStringList queryWords(const QString& typed);

struct HelpResult {
    bool inBody{false};
    HelpTopic topic;
};
/// The topics holding every word in their title, summary or body, by score
/// (100 per word in the title, 10 in the summary, 1 in the body), then in
/// list order.
std::vector<HelpResult> searchTopics(const std::vector<HelpTopic>& topics, const QStringList& words);

/// A piece of a marked text.
struct HelpSpan {
    QString text;
    bool marked{false};
    bool operator==(const HelpSpan&) const = default;
};
/// The text cut into plain and marked pieces; the longer word wins where two
/// start at one place, and a mark overlapping one drawn before is dropped.
std::vector<HelpSpan> markedSpans(const QString& text, const QStringList& words);

/// The folded form matching uses: lower case without accents, with a map from
/// each of its characters to the position in the original text.
struct FoldedText {
    QString text;
    std::vector<qsizetype> origin;
};
FoldedText foldForSearch(const QString& text);

}  // namespace korvo::app::desk::help
