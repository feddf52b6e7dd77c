/*
 * Builds the import's closing sentence: each count above zero and each set flag adds a phrase in a
 * fixed order, and the joined phrases go into the catalogue's summary.
 */
#include "history/restored_text.hpp"

#include <QStringList>

#include "l10n/app_localizations.h"

namespace korvo::app::history {

QString backupRestoredText(const AppLocalizations& l10n, const BackupRestored& r) {
    QStringList parts;
    if (r.payments > 0) parts << l10n.backupRestoredPayments(r.payments);
    if (r.notes > 0) parts << l10n.backupRestoredNotes(r.notes);
    if (r.labels > 0) parts << l10n.backupRestoredLabels(r.labels);
    if (r.contacts > 0) parts << l10n.backupRestoredContacts(r.contacts);
    if (r.stars > 0) parts << l10n.backupRestoredStars(r.stars);
    if (r.pairings > 0) parts << l10n.backupRestoredPairings(r.pairings);
    if (r.invoices > 0) parts << l10n.backupRestoredInvoices(r.invoices);
    if (r.walletName) parts << l10n.backupRestoredWalletName();
    if (r.settings) parts << l10n.backupRestoredSettings();
    // alreadyHere plays no part in this choice, so a file with only known records gets this text
    // without their number.
    if (parts.isEmpty()) return l10n.historyBackupImportNothingNew();
    QString list = parts.last();
    // The last phrase has its own separator: A, B and C become A, separator, B, last separator, C.
    if (parts.size() > 1) {
        const QStringList head = parts.mid(0, parts.size() - 1);
        list = head.join(l10n.backupListSeparator()) + l10n.backupListLastSeparator() + parts.last();
    }
    QString text = l10n.backupRestoredSummary(list);
    if (r.alreadyHere > 0) text += QLatin1Char(' ') + l10n.backupRestoredAlreadyHere(r.alreadyHere);
    return text;
}

}  // namespace korvo::app::history
