#pragma once
// Payment by file and by text: the receiver signs the sender's slate and
// writes the response, the sender finalizes the response and posts it, and
// slates travel as animated-QR text parts. Every slate, read from a file or
// pasted, goes through the one slate check before it reaches the wallet.
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

#include "desk_wallet_api.hpp"
#include "facade_context.hpp"

namespace korvo::app::desk::facade {

class FacadeSlates : public SlatesApi {
  public:
    /// `invoiceExpiry`: how long the requests this wallet issues wait for their payer.
    FacadeSlates(FacadeContext& context, std::function<std::chrono::seconds()> invoiceExpiry)
        : c_(context), invoiceExpiry_(std::move(invoiceExpiry)) {}
    FacadeSlates(const FacadeSlates&) = delete;
    FacadeSlates& operator=(const FacadeSlates&) = delete;

    DeskTask<ReceivedFile> receiveFile(QString path) override;
    DeskTask<ReceivedFile> receiveText(QString text) override;
    DeskTask<Tx> finalizeFile(QString path) override;
    DeskTask<Tx> finalizeText(QString text) override;
    DeskTask<bool> isResponseText(QString text) override;
    /// Bytes of the slate's compressed form in one QR part.
    static constexpr std::uint32_t kQrPartBytes{200};
    DeskTask<QStringList> slateQrParts(QString path) override;
    DeskTask<QrPartsRead> readQrParts(QStringList parts) override;

  private:
    /// Signs a checked slate; the response goes beside `slatePath` when given.
    DeskTask<ReceivedFile> receiveSlate(QString slate, std::optional<QString> slatePath);
    DeskTask<Tx> finalizeSlate(QString slate);
    /// The refusal of an answer to a request this wallet issued that no longer
    /// waits for it (unknown, paid or ended); none for any other slate.
    QCoro::Task<std::optional<DeskError>> answerRefusal(core::SessionPtr session, QString slate);

    FacadeContext& c_;
    std::function<std::chrono::seconds()> invoiceExpiry_;
};

}  // namespace korvo::app::desk::facade
