#pragma once
// The invoices card at the end of the overview: what waits to be paid and
// its sum, the issued invoices still waiting for their payers, and the
// payments that need the user, from the run's invoice book. It takes no
// space before the book is loaded (and while invoices are off).
#include <QPointer>

#include "desk_invoices.hpp"
#include "wallet_view_model.hpp"

namespace korvo::app::desk::wallet {

class InvoicesCardModel : public WalletViewModel {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int toPay READ toPay NOTIFY changed)
    Q_PROPERTY(QString toPayText READ toPayText NOTIFY changed)
    /// The sum of the invoices to pay as a negative amount ("-1.5"), or "••••••".
    Q_PROPERTY(QString toPaySum READ toPaySum NOTIFY changed)
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY changed)
    Q_PROPERTY(int attention READ attention NOTIFY changed)
    Q_PROPERTY(QString attentionText READ attentionText NOTIFY changed)
    /// "Review" leads to the pay tab; otherwise "Open Invoices".
    Q_PROPERTY(bool review READ review NOTIFY changed)
  public:
    explicit InvoicesCardModel(QObject* parent = nullptr);

    /// The run's invoice state, which every card made from now on reads.
    static void setDefaultInvoices(DeskInvoices* invoices);
    /// The run's invoice state; none before start-up set it.
    static DeskInvoices* defaultInvoices();
    void setInvoices(DeskInvoices* invoices);

    bool shown() const { return book() != nullptr; }
    int toPay() const;
    QString toPayText() const;
    QString toPaySum() const;
    QString waitingText() const;
    int attention() const;
    QString attentionText() const;
    bool review() const { return toPay() > 0 || attention() > 0; }

  private:
    const InvoiceBook* book() const;

    QPointer<DeskInvoices> invoices_;
    QMetaObject::Connection bookConn_;
};

}  // namespace korvo::app::desk::wallet
