#pragma once
// The words a failed pairing gives the user, in the window's language: the
// failure's name is for the logs only.
#include <QString>

#include "l10n/app_localizations.h"
#include "records/pairing_models.hpp"

namespace korvo::app::desk {

/// The title of a pairing failure; only "cancelled" and "no answer" name the
/// other side.
QString pairingFailureText(const AppLocalizations& l, core::PairingFailure failure, const QString& name = {});

/// The notice that a pairing's Murabox server is not answering. A relay no
/// contact calls home (a pairing still pending) has no name: the text then
/// names none rather than leaving a gap.
QString relayDownNoticeText(const AppLocalizations& l, const QString& name);
/// The same as a title, without the retry.
QString relayDownTitle(const AppLocalizations& l, const QString& name);

}  // namespace korvo::app::desk
