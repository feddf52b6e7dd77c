#pragma once
// One open wallet in the application: it owns the core's wallet handle and
// offers every wallet operation to the desktop facade. Every bridge call
// runs behind a guard, so callers see only the application's errors.
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "bridge/call.hpp"
#include "core/models.hpp"
#include "core/wallet_error.hpp"

namespace korvo::app::core {

/// One wallet event as the application sees it.
struct WalletEventNote {
    QString kind;  ///< the event's kind name ("balance", "transaction", ...)
    std::optional<QString> slateId;
    std::optional<std::int64_t> txId;
    std::optional<WalletSummary> summary;
    bool operator==(const WalletEventNote&) const = default;
};

class KorvoWalletSession : public QObject {
    Q_OBJECT
public:
    static AppResult<bridge::Shared<KorvoWalletSession>> openOn(bridge::WalletRef wallet, QString folder);
    ~KorvoWalletSession() override;

    /// Stops the event watch, locks the wallet and lets the handle go; once.
    void dispose();
    bool disposed() const noexcept { return !wallet_ || wallet_->isDisposed(); }
    const QString& folder() const noexcept { return folder_; }
    void setNodeUrl(std::optional<QString> url) { nodeUrl_ = std::move(url); }
    const std::optional<QString>& nodeUrl() const noexcept { return nodeUrl_; }
    bool sending() const noexcept { return sendsInFlight_ > 0; }
    void setHeldOutputs(QSet<QString> held) { heldOutputs_ = std::move(held); }

    // Events: the core's wallet events, delivered on the UI thread in order.
    void watchEvents();

    // Reads.
    QCoro::Task<AppResult<WalletSummary>> summary();
    QCoro::Task<AppResult<std::vector<TxEntry>>> transactions();
    QCoro::Task<AppResult<std::vector<WalletOutput>>> outputs();
    QCoro::Task<AppResult<QString>> fingerprint();
    QCoro::Task<AppResult<QString>> muraboxAddress();
    QCoro::Task<AppResult<bool>> restoreScanRequired();
    QCoro::Task<AppResult<std::uint64_t>> minimumConfirmations();
    QCoro::Task<AppResult<void>> setMinimumConfirmations(std::uint64_t n);

    // Secrets.
    /// Whether `password` is the wallet's, without fetching anything secret.
    QCoro::Task<AppResult<bool>> checkPassword(QString password);
    QCoro::Task<AppResult<QString>> mnemonic(QString password);
    QCoro::Task<AppResult<void>> changePassword(QString oldPassword, QString newPassword);

    // Streams: each runs to its end and reports every progress to `progress`.
    QCoro::Task<AppResult<void>> refresh(std::function<void(const RefreshProgress&)> progress = {});
    QCoro::Task<AppResult<void>> scan(std::optional<std::uint64_t> startHeight,
                                      std::function<void(const ScanProgress&)> progress = {},
                                      bool deleteUnconfirmed = false);
    AppResult<void> cancelScan();

    // Estimates.
    QCoro::Task<AppResult<FeeEstimate>> estimateFee(Amount amount, std::uint64_t minConf,
                                                    std::optional<SendOptions> options = {});
    QCoro::Task<AppResult<FeeEstimate>> estimateMax(std::uint64_t minConf);

    // Payments.
    QCoro::Task<AppResult<TxEntry>> sendMurabox(QString address, Amount amount, std::optional<QString> message,
                                                std::uint64_t minConf, std::optional<SendOptions> options = {});
    QCoro::Task<AppResult<void>> resendMurabox(QString key);
    /// Pays the wallet listening at an http(s) address; plain HTTP needs `plainHttpConsent`.
    QCoro::Task<AppResult<TxEntry>> sendHttp(QString url, Amount amount, std::optional<QString> message,
                                             std::uint64_t minConf, bool plainHttpConsent,
                                             std::optional<SendOptions> options = {});
    /// Pays the wallet listening at an onion address over Tor.
    QCoro::Task<AppResult<TxEntry>> sendTor(QString address, Amount amount, std::optional<QString> message,
                                            std::uint64_t minConf, std::optional<SendOptions> options = {});
    QCoro::Task<AppResult<Slate>> createSendSlate(Amount amount, std::optional<QString> message, std::uint64_t minConf,
                                                  std::optional<SendOptions> options = {});
    QCoro::Task<AppResult<ReceivedSlate>> receiveSlate(QString slate);
    QCoro::Task<AppResult<TxEntry>> finalizeAndPost(QString slate);
    QCoro::Task<AppResult<void>> repostTransaction(QString key);
    QCoro::Task<AppResult<void>> cancelTransaction(std::uint32_t txId);

signals:
    void walletEvent(const korvo::app::core::WalletEventNote& event);
    void walletEventsEnded(const QString& why);

private:
    KorvoWalletSession(bridge::WalletRef wallet, QString folder);
    QCoro::Task<AppResult<std::vector<TxEntry>>> live();
    QCoro::Task<AppResult<TxEntry>> entry(std::uint32_t txId);
    QCoro::Task<AppResult<std::optional<korvo::bridge::SendOptions>>> optionsFor(Amount amount, std::uint64_t minConf,
                                                                                 std::optional<SendOptions> options);
    korvo::bridge::SendOptions sendAll() const;

    bridge::WalletRef wallet_;
    QString folder_;
    std::optional<QString> nodeUrl_;
    QSet<QString> heldOutputs_;
    std::int64_t sendsInFlight_{0};
    std::optional<Amount> maxSendable_;
    bridge::StreamRef<korvo::bridge::WalletEvent> events_;
};

}  // namespace korvo::app::core
