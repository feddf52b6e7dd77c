#pragma once
// Reading check words out of a typed or pasted text. The words and their
// emoji are the wallet core's own table, position for position, so a word
// read from the other person's screen is recognised here exactly as the core
// made it.
#include <QString>
#include <QStringList>

namespace korvo::app::desk {

/// The parts of `text` in their order: each run of letters and each other
/// symbol (an emoji, a digit) is a part, while blanks, punctuation, variation
/// selectors and zero-width joiners only separate. A part that is a check
/// word (in any case) or a check emoji becomes the table's lower-case word;
/// an emoji written beside its own word (either order) counts once. Any
/// other part comes back unchanged.
QStringList pairingWordParts(const QString& text);

/// The part is a word of the check-word table (lower case, as the parts give it).
bool pairingWordKnown(const QString& part);

/// Five parts, each a check word or a check emoji of the table: the words
/// of a spoken invite.
bool pairingWordsReady(const QString& text);

}  // namespace korvo::app::desk
