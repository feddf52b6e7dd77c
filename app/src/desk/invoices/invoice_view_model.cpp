#include "invoice_view_model.hpp"

#include "invoices_card_model.hpp"
#include "peer_text.hpp"
#include "wallet_words.hpp"

namespace korvo::app::desk::invoices {

InvoiceViewModel::InvoiceViewModel(QObject* parent) : WalletViewModel(parent) {
    setInvoices(wallet::InvoicesCardModel::defaultInvoices());
}

void InvoiceViewModel::setInvoices(DeskInvoices* invoices) {
    disconnect(bookConn_);
    invoices_ = invoices;
    // The book moves on by itself (its clock every 20 s), not only with the state.
    if (invoices)
        bookConn_ = connect(invoices, &DeskInvoices::bookChanged, this, [this] {
            rebuild();
            emit changed();
        });
    rebuild();
    emit changed();
}

const InvoiceBook* InvoiceViewModel::book() const {
    if (!invoices_ || !invoices_->book()) return nullptr;
    return &*invoices_->book();
}

std::optional<IncomingInvoice> InvoiceViewModel::incoming(const QString& id) const {
    const InvoiceBook* b = book();
    return b ? b->invoice(id) : std::nullopt;
}

int InvoiceViewModel::minConfirmations() const {
    const DeskState* s = state();
    return s && s->balance ? int(s->balance->minConfirmations) : kDefaultMinConfirmations;
}

std::optional<PairingRecord> InvoiceViewModel::pairingOf(const IncomingInvoice& invoice) const {
    const DeskPairing* p = pairing();
    if (!p || !invoice.pairingId) return std::nullopt;
    return p->byId(*invoice.pairingId);
}

bool InvoiceViewModel::senderVerified(const IncomingInvoice& invoice) const {
    const auto record = pairingOf(invoice);
    return record && record->state == core::PairingState::verified;
}

QString InvoiceViewModel::money(std::int64_t atomic) const {
    if (hideAmounts()) return QStringLiteral("••••••");
    return wallet::formatMuraL(texts(), atomic) + QStringLiteral(" MURA");
}

QVariantMap InvoiceViewModel::invoiceFields(const IncomingInvoice& invoice) const {
    const QString message = cleanInvoiceText(invoice.message, 120);
    const bool fromPairing = pairingOf(invoice).has_value();
    return {
        {QStringLiteral("id"), invoice.id},
        {QStringLiteral("name"), invoice.payeeName},
        {QStringLiteral("message"), message.isEmpty() ? texts().deskInvPayerNoMessage() : message},
        {QStringLiteral("noMessage"), message.isEmpty()},
        {QStringLiteral("amount"), money(invoice.amount)},
        {QStringLiteral("txId"), invoice.txId ? QVariant(qint64(*invoice.txId)) : QVariant()},
        // An invoice whose sender's check words were never compared is marked.
        {QStringLiteral("unverified"), !senderVerified(invoice)},
        {QStringLiteral("paired"), fromPairing},
    };
}

void InvoiceViewModel::retry(const QString& id) {
    retryTask(id).then([] {});
}

QCoro::Task<void> InvoiceViewModel::retryTask(QString id) {
    if (!invoices_) co_return;
    QPointer<InvoiceViewModel> self(this);
    auto retrying = invoices_->retry(id);
    const DeskResult<IncomingInvoice> done = co_await std::move(retrying);
    if (!self) co_return;
    const AppLocalizations& t = texts();
    if (!done || done->state == PayState::notDelivered)
        emit toast(int(Tone::risk), t.deskInvPayerRetryFailed(), t.deskInvPayerRetryFailedText());
    else
        emit toast(int(Tone::ok), t.invoicePaidNotice(done->payeeName), QString());
}

void InvoiceViewModel::openCancel() {
    cancelBusy_ = false;
    cancelError_.clear();
    cancelOnItsWay_ = false;
    emit changed();
}

QString InvoiceViewModel::cancelWho(const QString& id) const {
    const auto invoice = incoming(id);
    if (!invoice) return {};
    return texts().deskInvPayerCancelWho(wallet::formatMuraL(texts(), invoice->amount + invoice->fee),
                                         invoice->payeeName);
}

void InvoiceViewModel::cancelPayment(const QString& id) {
    cancelTask(id).then([] {});
}

QCoro::Task<void> InvoiceViewModel::cancelTask(QString id) {
    if (!invoices_ || cancelBusy_ || cancelOnItsWay_) co_return;
    cancelBusy_ = true;
    cancelError_.clear();
    emit changed();
    QPointer<InvoiceViewModel> self(this);
    auto cancelling = invoices_->cancelPayment(id);
    const DeskResult<void> done = co_await std::move(cancelling);
    if (!self) co_return;
    cancelBusy_ = false;
    const AppLocalizations& t = texts();
    if (done) {
        emit changed();
        emit cancelled();
        emit toast(int(Tone::ok), t.deskInvPayerCancelled(), t.deskInvPayerCancelledText());
        co_return;
    }
    if (done.error().kind == DeskErrorKind::onItsWay) {
        cancelOnItsWay_ = true;
        cancelError_ = t.deskInvPayerOnItsWay();
    } else {
        cancelError_ = t.deskInvPayerCannotCheck();
    }
    emit changed();
}

}  // namespace korvo::app::desk::invoices
