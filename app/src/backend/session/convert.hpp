#pragma once
// Core records into the application's models: every record the core
// returns is converted here before anything above the session sees it.
#include <expected>

#include "korvo/bridge/records.hpp"
#include "records/models.hpp"
#include "records/wallet_error.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::core {

namespace wire = ::korvo::bridge;

inline const QString kTxKeyPrefix = QStringLiteral("l:");

TxEntry korvoTxEntry(const wire::TransactionDetails& d, bool sending, std::optional<QString> pairingId = {});
QString importedDetail(const wire::TransactionDetails& d, const wire::ImportedTx& imported);
std::vector<SlateMessage> korvoMessages(const std::vector<wire::SlateMessage>& messages);
/// The core transaction id of a key "l:<id>"; an invalidArgument WalletError otherwise.
std::expected<std::uint32_t, WalletError> korvoTxId(const QString& key);
WalletOutput korvoWalletOutput(const wire::WalletOutput& o);
SelfSentTx korvoSelfSentTx(const wire::SelfSentTx& t);
SlateInfo korvoSlateInfo(const wire::SlateInfo& s);
SlateStage korvoSlateStage(wire::SlateStage s);
FeeEstimate korvoFeeEstimate(const wire::FeeEstimate& e);
wire::SendOptions korvoSendOptions(const SendOptions& options, const QSet<QString>& held);
ReceivedSlate korvoReceivedSlate(const wire::ReceivedSlate& r);
WalletSummary korvoSummary(const wire::WalletSummary& s);
/// The node's height, the text the core gives second and whether it takes transactions.
NodeTip korvoNodeTip(const wire::NodeTip& t);
RefreshProgress korvoRefreshProgress(const wire::RefreshProgress& p);
ScanProgress korvoScanProgress(const wire::ScanProgress& p);
/// The routes the core takes: those with TLS on their onion service.
wire::List<wire::OnionRoute> korvoOnionRoutes(const std::vector<settings::OnionRoute>& routes);

}  // namespace korvo::app::core
