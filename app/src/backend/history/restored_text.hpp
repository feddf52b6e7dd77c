#pragma once
// The sentence the history import shows once a file came in: what it
// brought, in the catalogue's language.
#include <QString>

class AppLocalizations;

namespace korvo::app::history {

/// What one import of a history file brought into the wallet.
struct BackupRestored {
    /// Records of the file that the wallet already had.
    int alreadyHere{0};
    int contacts{0};
    int invoices{0};
    int labels{0};
    int notes{0};
    int pairings{0};
    int payments{0};
    bool settings{false};
    /// Favourite (starred) contacts.
    int stars{0};
    bool walletName{false};
};

/// "Imported: 3 payments, 1 note and settings. 2 records were already here."
/// in English; "The file held nothing new." when it brought nothing.
QString backupRestoredText(const AppLocalizations& l10n, const BackupRestored& restored);

}  // namespace korvo::app::history
