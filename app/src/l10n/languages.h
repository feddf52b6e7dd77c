#pragma once
// The languages the application speaks, beside the catalogue of the window:
// a catalogue of any of them, the country of each one's flag, and the
// catalogue the window's QML reads.
#include <QString>

#include <functional>

class AppLocalizations;
class QObject;

namespace korvo::l10n {

/// A catalogue of the locale's language (English for one without a
/// catalogue), made once and shared like AppLocalizations::english(): for
/// what writes in a language it is given rather than in the window's.
const AppLocalizations& catalogueIn(const QString& locale);
/// The country of a language code's flag ("gb" for "en"); empty for a code
/// without a catalogue.
QString languageFlag(const QString& code);
/// The catalogue last made the QML singleton's (the window's), or null.
AppLocalizations* windowCatalogue();
/// Calls `changed`, as long as `context` lives, each time another catalogue
/// is made the window's (what is made before the catalogue follows it so).
void followWindowCatalogue(QObject* context, std::function<void()> changed);

}  // namespace korvo::l10n
