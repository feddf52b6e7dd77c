#pragma once
// The demonstration wallet's invoices: three invoices to pay and three
// requests issued, moved through their states the way an exchange between
// two wallets would move them, on a clock of their own that starts at the
// demonstration's reference moment. Every invoice and request is mirrored
// into the wallet's transaction list, so the activity shows them. Nothing
// leaves the process.
#include <QDateTime>
#include <QSet>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "desk_clock.hpp"
#include "desk_models.hpp"
#include "desk_wallet_api.hpp"
#include "invoice_book.hpp"

namespace korvo::app::desk {

/// A paired contact as far as requests need it: whether it may be sent
/// requests (verified) and where its payments go.
struct DemoPairing {
    QString pairingId;
    QString contactId;
    bool verified{false};
    QString paymentsAddress;
};

/// The sample people and places the canned invoices and requests name.
struct DemoInvoiceParties {
    QString exchangeAddress;
    QString exchangeName;
    QString exchangePairing;
    QString merchantAddress;
    QString merchantName;
    QString merchantPairing;
    QString friendName;    ///< the payer of the first request
    QString lunchName;     ///< the payer of the request behind transaction 39
    QString payerAddress;  ///< the payers' relay address
};

class InvoiceProto {
  public:
    /// What the protocol uses of its wallet.
    struct Wallet {
        /// The wallet's transaction list, newest first.
        std::function<std::vector<Tx>&()> txs;
        /// Takes the wallet's next transaction id.
        std::function<std::int64_t()> takeId;
        /// The pairing record of a pairing id, when there is one.
        std::function<std::optional<DemoPairing>(const QString&)> pairing;
    };

    static constexpr std::chrono::seconds kDefaultExpiry{24 * 3600};

    /// `reference` is the demonstration's reference moment; the protocol's
    /// clock is it plus the wall time elapsed since construction.
    InvoiceProto(Wallet wallet, DeskClockPtr wall, QDateTime reference, DemoInvoiceParties parties);

    QDateTime now() const;
    void reset();

    InvoiceBook book() const;
    /// A check of the relay: expires what is due, then the book.
    InvoiceBook drain();

    DeskResult<IncomingInvoice> pay(const QString& id, std::int64_t amount, const QString& password);
    void decline(const QString& id);
    DeskResult<IncomingInvoice> retry(const QString& id);
    DeskResult<void> cancelPayment(const QString& id);
    /// The cancelled payment as it was, once; its coins are then the wallet's again.
    DeskResult<IncomingInvoice> spendToSelf(const QString& id);

    DeskResult<IssuedRequest> request(const PaymentRequestDraft& draft);
    IssuedRequest requestFile(std::int64_t amount, std::optional<QString> message);
    void withdraw(const QString& id);
    void repost(const QString& id);
    void cancelRequestPayment(const QString& id);

    // Request files: the one sample request, paid once (`paid` holds the ids paid).
    RequestFile sampleRequest(const QString& path, const QSet<QString>& paid) const;
    /// A sent file payment put first in the list, waiting for the request's issuer.
    DeskResult<SendFileReady> payRequestFile(const RequestFile& file, const QString& password, QSet<QString>& paid);

    /// Stores the expiry of new requests, at most two days.
    void setExpiry(std::chrono::seconds expiry);
    std::chrono::seconds expiry() const { return expiry_; }

    // What the invoices add to the demonstration balance.
    std::int64_t lockDelta() const;
    std::int64_t confirmingDelta(int minConfirmations) const;
    std::int64_t spendDelta(int minConfirmations) const;

  private:
    QString newSlate();
    void syncTxs();
    void putTx(Tx tx);
    void setInv(const QString& id, const IncomingInvoice::Change& change, bool sync = true);
    void setReq(const QString& id, const std::function<IssuedRequest(const IssuedRequest&)>& change, bool sync = true);
    void sweep();
    std::optional<QString> slateOfTx(std::int64_t id) const;

    Wallet wallet_;
    DeskClockPtr wall_;
    QDateTime reference_;
    qint64 startedMs_{0};
    DemoInvoiceParties parties_;
    std::chrono::seconds expiry_{kDefaultExpiry};
    QDateTime checkedAt_;
    InvoiceCheck check_{InvoiceCheck::ok};
    std::optional<QString> problem_;
    std::vector<IncomingInvoice> invoices_;
    std::vector<IssuedRequest> requests_;
    int slateCount_{0};
};

}  // namespace korvo::app::desk
