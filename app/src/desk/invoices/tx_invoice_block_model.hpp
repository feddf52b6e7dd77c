#pragma once
// The invoice block of a payment's detail: which invoice the payment
// belongs to (a request this wallet issued, or an invoice it paid), one
// sentence on where that payment stands, the follow-up actions the
// Invoices page offers for it, and the invoice to open there. It follows
// the run's invoice book, so an answer made elsewhere changes it in place.
#include <QStringList>

#include "invoice_view_model.hpp"

namespace korvo::app::desk::invoices {

class TxInvoiceBlockModel : public InvoiceViewModel {
    Q_OBJECT
    Q_PROPERTY(qint64 txId READ txId WRITE setTxId NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool incoming READ incomingInvoice NOTIFY changed)
    Q_PROPERTY(QString targetId READ targetId NOTIFY changed)
    Q_PROPERTY(QVariantMap badge READ badge NOTIFY changed)
    Q_PROPERTY(QString sentence READ sentence NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)
    Q_PROPERTY(QString billedBy READ billedBy NOTIFY changed)
    Q_PROPERTY(QString messageLabel READ messageLabel NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QStringList actions READ actions NOTIFY changed)
    Q_PROPERTY(QString cancelNote READ cancelNote NOTIFY changed)
  public:
    explicit TxInvoiceBlockModel(QObject* parent = nullptr);

    qint64 txId() const { return txId_; }
    void setTxId(qint64 id);

    /// The payment is of the invoice flow and its invoice is in the loaded book.
    bool shown() const { return incoming_.has_value() || request_.has_value(); }
    /// This wallet paid the invoice (else it issued the request).
    bool incomingInvoice() const { return incoming_.has_value(); }
    /// The id the Invoices page opens with.
    QString targetId() const;
    /// The state badge: `word` and `tone`.
    QVariantMap badge() const;
    QString sentence() const;
    /// The paragraph under the sentence of a delivered payment.
    QString help() const;
    /// The issuer of an incoming invoice; empty for a request.
    QString billedBy() const;
    QString messageLabel() const;
    /// The incoming invoice's message, cleaned; empty when there is none.
    QString message() const;
    /// In order, of "retry", "sendAgain", "cancel", "spendToSelf", "withdraw", "repost".
    QStringList actions() const;
    QString cancelNote() const;

  protected:
    void rebuild() override;

  private:
    qint64 txId_{-1};
    std::optional<IncomingInvoice> incoming_;
    std::optional<IssuedRequest> request_;
};

}  // namespace korvo::app::desk::invoices
