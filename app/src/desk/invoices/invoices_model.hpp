#pragma once
// The Invoices page and its Pay tab: which tab shows, the check status of
// the relay, and the three lists of the Pay tab (payments that need the
// user, an answered invoice opened by id, invoices waiting for an answer),
// each row with its words ready. The page holds no invoices of its own: it
// follows the run's invoice book.
#include <QVariantList>

#include "invoice_view_model.hpp"

namespace korvo::app::desk::invoices {

/// The tab shown while the user chose none: the one that holds the focus
/// id, else Pay while something needs the user, else Issue when only
/// issued requests exist, else Pay.
InvoicesTab invoicesTabFor(const InvoiceBook& book, const std::optional<QString>& focusId);

class InvoicesModel : public InvoiceViewModel {
    Q_OBJECT
    /// The route's argument: "pay" or "issue", an invoice or request id, or nothing.
    Q_PROPERTY(QVariant argument READ argument WRITE setArgument NOTIFY changed)
    /// "pay" or "issue".
    Q_PROPERTY(QString tab READ tab NOTIFY changed)
    Q_PROPERTY(int payBadge READ payBadge NOTIFY changed)
    Q_PROPERTY(int issueBadge READ issueBadge NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool checkFailed READ checkFailed NOTIFY changed)
    Q_PROPERTY(QString checkText READ checkText NOTIFY changed)
    Q_PROPERTY(QVariantList needs READ needs NOTIFY changed)
    Q_PROPERTY(QVariantMap paid READ paid NOTIFY changed)
    Q_PROPERTY(QVariantList waiting READ waiting NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    /// The Issue tab: one row per issued request, and the one shown in detail.
    Q_PROPERTY(QVariantList requests READ requests NOTIFY changed)
    Q_PROPERTY(QVariantMap requestDetail READ requestDetail NOTIFY changed)
    /// The pages the tab's links lead to exist in this build.
    Q_PROPERTY(bool issueShown READ issueShown CONSTANT)
    Q_PROPERTY(bool issueActionShown READ issueActionShown CONSTANT)
    Q_PROPERTY(bool trustSettingsShown READ trustSettingsShown CONSTANT)
  public:
    explicit InvoicesModel(QObject* parent = nullptr);

    QVariant argument() const { return argument_; }
    void setArgument(const QVariant& argument);
    QString tab() const;
    Q_INVOKABLE void chooseTab(const QString& tab);
    int payBadge() const;
    int issueBadge() const;
    bool checking() const;
    bool checkFailed() const;
    QString checkText() const;
    QVariantList needs() const { return needs_; }
    QVariantMap paid() const { return paid_; }
    QVariantList waiting() const { return waiting_; }
    bool empty() const { return needs_.isEmpty() && paid_.isEmpty() && waiting_.isEmpty(); }
    QVariantList requests() const { return requests_; }
    QVariantMap requestDetail() const { return detail_; }
    /// Shows a request in detail (a tap on its row).
    Q_INVOKABLE void selectRequest(const QString& id);
    bool issueShown() const;
    bool issueActionShown() const;
    bool trustSettingsShown() const;

    /// Asks the relay for news once (the page calls it after its first frame).
    Q_INVOKABLE void check();

  protected:
    void rebuild() override;

  private:
    std::optional<QString> focusId() const;
    QVariantMap needsRow(const IncomingInvoice& invoice) const;

    QVariant argument_;
    std::optional<InvoicesTab> chosen_;
    QVariantList needs_;
    QVariantMap paid_;
    QVariantList waiting_;
    QVariantList requests_;
    QVariantMap detail_;
    /// The request chosen for the detail; it stays while the request is gone from the book.
    std::optional<QString> selectedRequest_;
};

}  // namespace korvo::app::desk::invoices
