/*
 * Sums up the run's invoice book for a card: what is to be paid, what is awaited and what needs
 * the user. New cards start from a shared default, and setInvoices can point a card elsewhere. The
 * figures are computed from the book on each read, with zero or empty values while no book is
 * loaded.
 */
#include "invoices_card_model.hpp"

#include "wallet_words.hpp"

namespace korvo::app::desk::wallet {
namespace {
QPointer<DeskInvoices>& defaultInvoicesSlot() {
    static QPointer<DeskInvoices> invoices;
    return invoices;
}
}  // namespace

void InvoicesCardModel::setDefaultInvoices(DeskInvoices* invoices) { defaultInvoicesSlot() = invoices; }
DeskInvoices* InvoicesCardModel::defaultInvoices() { return defaultInvoicesSlot(); }

InvoicesCardModel::InvoicesCardModel(QObject* parent) : WalletViewModel(parent) { setInvoices(defaultInvoicesSlot()); }

void InvoicesCardModel::setInvoices(DeskInvoices* invoices) {
    // Without this the former book would go on driving the card.
    disconnect(bookConn_);
    invoices_ = invoices;
    // The book moves on by itself (its clock every 20 s), not only with the state.
    if (invoices) bookConn_ = connect(invoices, &DeskInvoices::bookChanged, this, &InvoicesCardModel::changed);
    emit changed();
}

const InvoiceBook* InvoicesCardModel::book() const {
    if (!invoices_ || !invoices_->book()) return nullptr;
    return &*invoices_->book();
}

int InvoicesCardModel::toPay() const {
    const InvoiceBook* b = book();
    return b ? int(b->waiting().size()) : 0;
}

QString InvoicesCardModel::toPayText() const { return texts().deskInvActOverviewToPay(toPay()); }

QString InvoicesCardModel::toPaySum() const {
    const InvoiceBook* b = book();
    if (!b) return QString();
    if (hideAmounts()) return QStringLiteral("••••••");
    std::int64_t sum = 0;
    for (const IncomingInvoice& i : b->waiting()) sum += i.amount;
    // Shown negative with at least 4 decimals: a sum needing 2 gets 4, one needing 6 keeps 6.
    return formatMuraL(texts(), -sum, significantDecimals(sum) < 4 ? 4 : significantDecimals(sum));
}

QString InvoicesCardModel::waitingText() const {
    const InvoiceBook* b = book();
    return texts().deskInvActOverviewWaiting(b ? int(b->openRequests().size()) : 0);
}

int InvoicesCardModel::attention() const {
    const InvoiceBook* b = book();
    return b ? int(b->needsAction().size()) : 0;
}

// Empty at 0, so no line claims attention.
QString InvoicesCardModel::attentionText() const {
    const int k = attention();
    return k > 0 ? texts().deskInvActOverviewAttention(k) : QString();
}

}  // namespace korvo::app::desk::wallet
