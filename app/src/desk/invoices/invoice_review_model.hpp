#pragma once
// The review of one incoming invoice before anything is paid: who asks, the
// amount with its fee and the balance after, where it goes, the warnings
// that apply, and the answers (approve with the password, decline). An
// approval pays exactly what was reviewed: an invoice whose amount or fee
// changed since the approve dialog opened is not paid but reviewed again.
#include "invoice_view_model.hpp"

namespace korvo::app::desk::invoices {

/// What the approve dialog showed: the payment is made on these figures only.
struct ReviewedFigures {
    std::int64_t amount{0};
    std::int64_t fee{0};
    bool feeKnown{false};
    bool operator==(const ReviewedFigures&) const = default;
};

class InvoiceReviewModel : public InvoiceViewModel {
    Q_OBJECT
    Q_PROPERTY(QString invoiceId READ invoiceId WRITE setInvoiceId NOTIFY changed)
    /// The book is there and has no such invoice.
    Q_PROPERTY(bool gone READ gone NOTIFY changed)
    Q_PROPERTY(QVariantMap invoice READ invoiceMap NOTIFY changed)
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(bool isShort READ isShort NOTIFY changed)
    Q_PROPERTY(bool nodeDown READ nodeDown NOTIFY changed)
    Q_PROPERTY(QString blockedTip READ blockedTip NOTIFY changed)
    Q_PROPERTY(QString shortText READ shortText NOTIFY changed)
    Q_PROPERTY(QString sameBillTitle READ sameBillTitle NOTIFY changed)
    Q_PROPERTY(QString endedText READ endedText NOTIFY changed)
    Q_PROPERTY(bool technicalDetails READ technicalDetails NOTIFY changed)
    // The approve dialog.
    Q_PROPERTY(QString approveTitle READ approveTitle NOTIFY changed)
    Q_PROPERTY(QString approveText READ approveText NOTIFY changed)
    Q_PROPERTY(QVariantList approveFigures READ approveFigures NOTIFY changed)
    Q_PROPERTY(bool paying READ paying NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(QString payProblem READ payProblem NOTIFY changed)
    Q_PROPERTY(QString payEnded READ payEnded NOTIFY changed)
    Q_PROPERTY(bool declining READ declining NOTIFY changed)
  public:
    explicit InvoiceReviewModel(QObject* parent = nullptr);

    QString invoiceId() const { return id_; }
    void setInvoiceId(const QString& id);
    bool gone() const { return loaded() && !current(); }
    QVariantMap invoiceMap() const;
    /// Waiting and not expired by the book's clock.
    bool open() const;
    /// Open, the balance known, and less spendable than amount and fee.
    bool isShort() const;
    bool nodeDown() const;
    /// Why Approve is disabled; empty while it is not.
    QString blockedTip() const;
    QString shortText() const;
    QString sameBillTitle() const;
    QString endedText() const;
    bool technicalDetails() const;

    /// The approve dialog opens on the invoice as it stands now.
    Q_INVOKABLE void openApprove();
    /// Pays with the password; only what the open dialog showed.
    Q_INVOKABLE void pay(const QString& password);
    Q_INVOKABLE void clearPasswordError();
    Q_INVOKABLE void decline();
    QString approveTitle() const;
    QString approveText() const;
    /// The amount, fee, total and balance after, as the send review shows them.
    QVariantList approveFigures() const;
    bool paying() const { return paying_; }
    QString passwordError() const { return passwordError_; }
    QString payProblem() const { return payProblem_; }
    QString payEnded() const;
    bool declining() const { return declining_; }
    const std::optional<ReviewedFigures>& reviewed() const { return reviewed_; }

  signals:
    /// The payment was made: `notDelivered` tells that it waits to be delivered.
    void paid(bool notDelivered);
    /// The decline dialog closes; `done` when the invoice was declined.
    void declined(bool done);

  private:
    /// Under "Pays to" for a paired sender: its trust badge, whether its name
    /// is only the one it claimed, and the sealed-and-signed line; empty
    /// without a pairing.
    QVariantMap paysToMap(const IncomingInvoice& invoice) const;
    std::optional<IncomingInvoice> current() const;
    std::optional<std::int64_t> spendable() const;
    QCoro::Task<void> payTask(QString password);
    QCoro::Task<void> declineTask();

    QString id_;
    std::optional<ReviewedFigures> reviewed_;
    bool paying_{false};
    QString passwordError_;
    QString payProblem_;
    QString payEnded_;
    bool declining_{false};
};

}  // namespace korvo::app::desk::invoices
