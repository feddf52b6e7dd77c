// The tables the catalogue generator writes: per language, each key's text as
// a row of segments.
#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

namespace korvo::l10n::detail {

// One piece of a text. A plain piece (count 0) is the template in
// forms[Other]; a plural piece holds its forms (nullptr where absent, indexed
// by PluralCategory) and chooses one by the parameter numbered `count`.
// Templates are UTF-8 with parameters as {1}, {2}, ... and braces as {{ }}.
struct Segment {
    int count;
    const char* forms[6];
};

struct LanguageTable {
    const char* localeName;
    const char* name;  // in its own script, UTF-8
    const char* flag;  // the country of its flag (the file assets/flags/<flag>.svg)
    const Segment* segments;
    const int* starts;  // key k spans segments[starts[k]] to segments[starts[k + 1]]
};

extern const LanguageTable* const kLanguages[];  // the reference language first, in the choice's order
extern const int kLanguageCount;
extern const int kKeyCount;

// One argument of a catalogue method: its text as shown, and for a whole
// number its value, which plural pieces count by.
struct Arg {
    Arg(const QString& s) : text(s) {}
    Arg(qint64 n) : text(QString::number(n)), count(n) {}
    Arg(const QVariant& v) : text(v.toString()) {}
    QString text;
    qint64 count = 0;
};

}  // namespace korvo::l10n::detail
