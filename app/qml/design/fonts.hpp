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
