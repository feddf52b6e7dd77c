#pragma once
// Redaction of every text the application log stores and every line a
// support report carries: slates, recovery phrases, keyed secrets, long
// identifiers and tokens. Pure functions of text; a text redacted once stays
// the same when it passes again.
#include <QString>

namespace korvo::app::platform {

QString redact(const QString& text);
/// The inside of every double-quoted or backtick-quoted part replaced.
QString redactQuoted(const QString& text);
/// Whether a word is a recovery-phrase word (3 to 8 letters, in the BIP39 English list).
bool isPhraseWord(const QString& word);

}  // namespace korvo::app::platform
