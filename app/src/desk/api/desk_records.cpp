// The error of the port: its text in a language, and the answers callers
// give when a backend leaves a capability null.
#include "desk_records.hpp"

#include "l10n/app_localizations.h"

namespace korvo::app::desk {

DeskError DeskError::l10n(TextOf textOf) {
    DeskError e;
    e.message = textOf(::AppLocalizations::english());
    e.localized.of = std::make_shared<const TextOf>(std::move(textOf));
    return e;
}

QString DeskError::text(const ::AppLocalizations& catalogue) const {
    if (localized.of) {
        if (QString t = (*localized.of)(catalogue); !t.isEmpty()) return t;
    }
    return message;
}

DeskError historyBackupUnavailable() {
    return DeskError::of(QStringLiteral("The history backup is not available in this wallet."));
}
DeskError oldWalletsUnavailable() {
    return DeskError::of(QStringLiteral("Older wallets cannot be imported into this wallet."));
}
DeskError rescanUnavailable() { return DeskError::of(QStringLiteral("This wallet cannot read the chain again.")); }
DeskError filesUnavailable() {
    return DeskError::of(QStringLiteral("Payment by file is not available in this wallet."));
}

}  // namespace korvo::app::desk
