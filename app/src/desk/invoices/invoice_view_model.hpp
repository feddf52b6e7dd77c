#pragma once
// What the invoice screens' view models share: the run's invoice book, the
// open wallet's minimum confirmations, the names of the invoice's sender
// and whether its pairing was verified, and the follow-up answers of a
// payment made for an invoice (retry its delivery, cancel it), each
// reported by toast.
#include <QPointer>
#include <QVariantMap>

#include "desk_invoices.hpp"
#include "invoice_parts.hpp"
#include "wallet_view_model.hpp"

namespace korvo::app::desk::invoices {

class InvoiceViewModel : public wallet::WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool cancelBusy READ cancelBusy NOTIFY changed)
    Q_PROPERTY(QString cancelError READ cancelError NOTIFY changed)
    Q_PROPERTY(bool cancelOnItsWay READ cancelOnItsWay NOTIFY changed)
  public:
    explicit InvoiceViewModel(QObject* parent = nullptr);

    void setInvoices(DeskInvoices* invoices);
    DeskInvoices* invoices() const { return invoices_; }
    bool loaded() const { return book() != nullptr; }

    /// Sends a signed payment again; tells by toast whether it arrived.
    Q_INVOKABLE void retry(const QString& id);
    /// The cancel dialog opens: no error, not on its way.
    Q_INVOKABLE void openCancel();
    /// Cancels the payment of an incoming invoice, and with `sendBack` then
    /// moves its coins back to this wallet; `cancelled` tells the dialog to close.
    Q_INVOKABLE void cancelPayment(const QString& id, bool sendBack = false);
    /// Moves the coins of a cancelled payment back to this wallet; tells by toast.
    Q_INVOKABLE void spendBack(const QString& id);
    /// The cancel dialog's line: the amount with its fee and whom it went to.
    Q_INVOKABLE QString cancelWho(const QString& id) const;
    bool cancelBusy() const { return cancelBusy_; }
    QString cancelError() const { return cancelError_; }
    bool cancelOnItsWay() const { return cancelOnItsWay_; }

    /// The issuer's answers to a request this wallet issued; each tells by toast.
    Q_INVOKABLE void withdrawRequest(const QString& id);
    Q_INVOKABLE void repostRequest(const QString& id);
    Q_INVOKABLE void cancelRequestPayment(const QString& id);
    /// Whom a request asks, for the issuer's questions.
    Q_INVOKABLE QString requestPayer(const QString& id) const;

  signals:
    void cancelled();

  protected:
    const InvoiceBook* book() const;
    std::optional<IncomingInvoice> incoming(const QString& id) const;
    int minConfirmations() const;
    /// The pairing record of the invoice's sender, when it came from one this wallet has.
    std::optional<PairingRecord> pairingOf(const IncomingInvoice& invoice) const;
    /// The sender's pairing is verified (its check words compared).
    bool senderVerified(const IncomingInvoice& invoice) const;
    /// An amount to pay, cut to 4 decimals, or the mask while amounts are hidden.
    QString money(std::int64_t atomic) const;
    /// The row fields every list shows of an incoming invoice.
    QVariantMap invoiceFields(const IncomingInvoice& invoice) const;

  private:
    QCoro::Task<void> retryTask(QString id);
    QCoro::Task<void> cancelTask(QString id, bool sendBack);
    QCoro::Task<void> spendBackTask(QString id);
    /// The toast after coins of a cancelled payment were (or were not) moved back.
    void tellSpent(bool spent);
    enum class IssuerAction { withdraw, repost, cancel };
    QCoro::Task<void> issuerTask(IssuerAction action, QString id);

    QPointer<DeskInvoices> invoices_;
    QMetaObject::Connection bookConn_;
    bool cancelBusy_{false};
    QString cancelError_;
    bool cancelOnItsWay_{false};
};

}  // namespace korvo::app::desk::invoices
