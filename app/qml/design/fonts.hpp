// Registers the application's fonts (Montserrat, JetBrains Mono and their
// figure faces), built into the program from the folder that setup fills
// (":/fonts"); KORVO_FONT_DIR in the environment names another folder.
#pragma once

#include <QString>

// Returns false when a face is missing; the controls then fall back to the system's.
// The original JetBrains Mono faces are registered only where its figure faces are missing.
bool loadDesignFonts();
// The folder the faces are read from.
QString designFontDir();
// Empty names keep the families asked for by default. The mono face is the
// figure face of JetBrains Mono when it is there (slashed zero, no
// contextual alternates); `figures` is Montserrat with tabular figures.
void setDesignFontFamilies(const QString& display, const QString& mono, const QString& figures = {});
// The family a text of `language` asks for in place of `family`: the family
// itself, or for a language with a Han face of its own (Simplified Chinese)
// a name that stands for `family` followed by that face. Without it Han
// characters take the face fontconfig picks for the system's language
// (Japanese forms on most systems). A name of its own rather than a
// substitution of `family`: Qt keeps the faces it chose per family, and a
// switch to the language while the window runs would keep the old ones.
QString languageFace(const QString& family, const QString& language);
// The Han face of a language; empty where the system's choice stands.
QString hanFaceOf(const QString& language);
