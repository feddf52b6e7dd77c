// The answers of a wallet that lacks an operation of the desktop interface.
#include "desk_wallet_api.hpp"

#include "wallet/self_send.hpp"

namespace korvo::app::desk {

// Asks no node: the answer is only the given address marked as still being checked, and it never
// takes the error side.
DeskTask<NodeServer> DeskWalletApi::checkNode(QString url) {
    NodeServer n;
    n.url = std::move(url);
    n.health = ServiceHealth::checking;
    co_return n;
}
DeskTask<wallet::SelfSend> DeskWalletApi::spendCancelledToSelf(QString) {
    co_return std::unexpected(invoicesUnavailable());
}
// The five history operations below share this one refusal, so they all fail with the same fixed
// text.
DeskError historyBackupUnavailable() {
    return DeskError::of(QStringLiteral("The history backup is not available in this wallet."));
}
DeskTask<QString> DeskWalletApi::exportHistoryCsv(std::optional<QDate>, std::optional<QDate>) {
    co_return std::unexpected(historyBackupUnavailable());
}
DeskTask<HistoryBackupState> DeskWalletApi::historyBackupState() { co_return std::unexpected(historyBackupUnavailable()); }
// Putting a reminder away fails too, so a caller can't take it as remembered.
DeskTask<void> DeskWalletApi::dismissHistoryReminder(QDateTime) { co_return std::unexpected(historyBackupUnavailable()); }
DeskTask<void> DeskWalletApi::markHistoryExported(QDateTime) { co_return std::unexpected(historyBackupUnavailable()); }
DeskTask<void> DeskWalletApi::dismissHistoryImportOffer() { co_return std::unexpected(historyBackupUnavailable()); }
// The refusal travels as the error, not as an empty optional, so a caller can tell it from a
// successful answer that holds no request.
DeskTask<std::optional<RequestFile>> DeskWalletApi::readRequestText(QString) {
    co_return std::unexpected(invoicesUnavailable());
}
DeskTask<std::optional<RequestFile>> DeskWalletApi::readRequestFile(QString) {
    co_return std::unexpected(invoicesUnavailable());
}
// The request is dropped unread.
DeskTask<SendFileReady> DeskWalletApi::payRequestFile(RequestFile, QString) {
    co_return std::unexpected(invoicesUnavailable());
}

}  // namespace korvo::app::desk
