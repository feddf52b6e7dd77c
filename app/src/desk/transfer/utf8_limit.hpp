#pragma once
// The payment message is limited by its UTF-8 size, because the slate
// carries it as bytes; cuts never split a user-perceived character.
#include <QString>

namespace korvo::app::desk::transfer {

inline constexpr int messageByteLimit = 256;

qsizetype utf8Length(const QString& text);
/// The longest prefix, whole graphemes only, of at most `room` bytes.
QString fitUtf8(const QString& text, qsizetype room);

struct FieldValue {
    QString text;
    qsizetype selectionStart{0};
    qsizetype selectionEnd{0};
    bool operator==(const FieldValue&) const = default;
};
/// The value a field keeps after an edit: the inserted part is cut to what
/// fits; an edit that cannot be told apart is cut as a whole.
FieldValue limitUtf8Edit(const FieldValue& before, const FieldValue& after, int limit = messageByteLimit);

}  // namespace korvo::app::desk::transfer
