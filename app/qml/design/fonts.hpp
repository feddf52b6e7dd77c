// Registers the application's fonts (Montserrat, JetBrains Mono) from the
// folder that setup fills; KORVO_FONT_DIR in the environment overrides it.
#pragma once

#include <QString>

// Returns false when a face is missing; the controls then fall back to the system's.
bool loadDesignFonts();
void setDesignFontFamilies(const QString& display, const QString& mono);
