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

}  // namespace korvo::app::desk
