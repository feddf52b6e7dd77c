// The answers of a wallet that lacks an operation of the desktop interface.
#include "desk_wallet_api.hpp"

#include "l10n/app_localizations.h"
#include "self_send.hpp"

namespace korvo::app::desk {

// The English message has to be made before textOf is moved into the shared pointer, since the
// moved-from callable can no longer be relied on.
DeskError DeskError::l10n(TextOf textOf) {
    DeskError e;
    e.message = textOf(::AppLocalizations::english());
    e.localized.of = std::make_shared<const TextOf>(std::move(textOf));
    return e;
}

// The text is made afresh for the catalogue given, so one error can be shown in whichever language
// is current. An empty result falls back to the stored message, which for errors made by l10n is
// the English text.
QString DeskError::text(const ::AppLocalizations& catalogue) const {
    if (localized.of) {
        if (QString t = (*localized.of)(catalogue); !t.isEmpty()) return t;
    }
    return message;
}

// Answers at once with the url it was given and the state `checking`; no connection is tried, so
// the reply says nothing about whether the node can be reached.
DeskTask<NodeServer> DeskWalletApi::checkNode(QString url) {
    NodeServer n;
    n.url = std::move(url);
    n.health = ServiceHealth::checking;
    co_return n;
}
DeskTask<wallet::SelfSend> DeskWalletApi::spendCancelledToSelf(QString) {
    co_return std::unexpected(invoicesUnavailable());
}
// One function builds this error so that the history operations below all fail with the same
// wording.
DeskError historyBackupUnavailable() {
    return DeskError::of(QStringLiteral("The history backup is not available in this wallet."));
}
DeskTask<QString> DeskWalletApi::exportHistoryCsv(std::optional<QDate>, std::optional<QDate>) {
    co_return std::unexpected(historyBackupUnavailable());
}
DeskTask<HistoryBackupState> DeskWalletApi::historyBackupState() {
    co_return std::unexpected(historyBackupUnavailable());
}
DeskTask<void> DeskWalletApi::dismissHistoryReminder(QDateTime) {
    co_return std::unexpected(historyBackupUnavailable());
}
DeskTask<void> DeskWalletApi::markHistoryExported(QDateTime) { co_return std::unexpected(historyBackupUnavailable()); }
DeskTask<void> DeskWalletApi::dismissHistoryImportOffer() { co_return std::unexpected(historyBackupUnavailable()); }
DeskError oldWalletsUnavailable() {
    return DeskError::of(QStringLiteral("Older wallets cannot be imported into this wallet."));
}
DeskError rescanUnavailable() { return DeskError::of(QStringLiteral("This wallet cannot read the chain again.")); }
// Fails before any step, so the listener is not called. stopRescan succeeds all the same, because
// there is no scan to stop.
DeskTask<void> DeskWalletApi::rescan(bool, std::optional<std::int64_t>, ScanListener) {
    co_return std::unexpected(rescanUnavailable());
}
DeskTask<void> DeskWalletApi::stopRescan() { co_return DeskResult<void>(); }
// Searching gives an empty list, not an error, so a caller sees "nothing found"; only
// importOldWallet reports that importing is impossible.
DeskTask<std::vector<OldWallet>> DeskWalletApi::findOldWallets() { co_return std::vector<OldWallet>{}; }
DeskTask<std::optional<FolderFind>> DeskWalletApi::pickFolder() { co_return std::optional<FolderFind>{}; }
DeskTask<OldWalletUse> DeskWalletApi::checkOldWallet(QString) { co_return OldWalletUse::unknown; }
DeskTask<ImportedWallet> DeskWalletApi::importOldWallet(QString, std::optional<QString>, QString) {
    co_return std::unexpected(oldWalletsUnavailable());
}
DeskTask<void> DeskWalletApi::cancelImport() { co_return DeskResult<void>(); }
DeskTask<void> DeskWalletApi::keepOldRelay(QString, bool) { co_return DeskResult<void>(); }
DeskTask<std::optional<HttpReach>> DeskWalletApi::httpReach(bool) { co_return std::optional<HttpReach>{}; }
// The answer is an error and not an empty optional, which keeps "cannot read requests" apart from
// a successful call without a file.
DeskTask<std::optional<RequestFile>> DeskWalletApi::readRequestText(QString) {
    co_return std::unexpected(invoicesUnavailable());
}
DeskTask<std::optional<RequestFile>> DeskWalletApi::readRequestFile(QString) {
    co_return std::unexpected(invoicesUnavailable());
}
DeskTask<SendFileReady> DeskWalletApi::payRequestFile(RequestFile, QString) {
    co_return std::unexpected(invoicesUnavailable());
}

}  // namespace korvo::app::desk
