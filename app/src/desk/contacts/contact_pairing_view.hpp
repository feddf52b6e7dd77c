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

/// What the pairing block reads besides the pairing itself.
struct PairingBlockContext {
    DeskPairNet net{DeskPairNet::online};
    QSet<QString> keysBack;
    /// The invoices feature is switched on: the invoices row shows.
    bool invoicesOn{false};
    /// A change of the block is running: its switches and Remove wait.
    bool busy{false};
    /// The short day and month the words were checked on; empty when unknown.
    QString verifiedOn;
};

/// The pairing block of a contact's detail: {state ("none", "removed" or
/// "live"), title, text (none and removed only), pair (the Pair button
/// shows)}; a live pairing adds badge ({label, icon, tone} of the trust row),
/// notices ([{tone, title, text, actions: [{id, label, primary}]}] in the
/// order shown; the action ids are "verify", "keepOld", "useNew" and
/// "keysBackOk"), trust ({title, text, button, recheck}: button is the
/// label of the check-words button, empty for none), seal and invoices
/// ({shown, title, text, info, on, enabled}: the rows' switches), delivery
/// (where sealed payments go, or why they wait) and removeEnabled.
QVariantMap pairingBlock(const AppLocalizations& t, const QString& name, const std::optional<PairingRecord>& pairing,
                         const PairingBlockContext& context);

/// The toast after invoices from a contact were switched off: {title, text};
/// the text counts the open invoices that were declined, empty for none.
QVariantMap invoicesOffToast(const AppLocalizations& t, const QString& name, int declined);

/// The label of a pairing: the one this wallet gave, else the other side's name, else empty.
QString pairingLabel(const PairingRecord& record);

/// The row of a paired wallet that no contact holds: {id, label, badge}.
QVariantMap orphanRow(const AppLocalizations& t, const PairingRecord& record);

}  // namespace korvo::app::desk::contacts
