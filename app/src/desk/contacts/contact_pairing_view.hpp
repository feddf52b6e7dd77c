#pragma once
// What the contacts page shows of pairings: the trust mark of a contact's
// row, the pairing block of a contact's detail and the rows of the paired
// wallets no contact holds yet.
#include <QSet>
#include <QVariantMap>

#include <optional>

#include "desk_pairing.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk::contacts {

/// The pairing block of a contact's detail: {state ("none", "removed" or
/// "live"), title, text (none and removed only), badge ({label, icon, tone} of the trust row),
/// delivery (where sealed payments go, or why they wait), notices ([{tone,
/// title, text}] in the order shown), pair (the Pair button shows)}.
QVariantMap pairingBlock(const AppLocalizations& t, const QString& name, const std::optional<PairingRecord>& pairing,
                         DeskPairNet net, const QSet<QString>& keysBack);

/// The label of a pairing: the one this wallet gave, else the other side's name, else empty.
QString pairingLabel(const PairingRecord& record);

/// The row of a paired wallet that no contact holds: {id, label, badge}.
QVariantMap orphanRow(const AppLocalizations& t, const PairingRecord& record);

}  // namespace korvo::app::desk::contacts
