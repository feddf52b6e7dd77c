/*
 * Turns the book of a DeskInvoices object into texts and row fields for the screens, and runs the
 * user's follow-up actions as coroutines. A book change runs rebuild() and then changed(), so a
 * subclass renews its cached rows before bindings read them. Each action waits for the invoices
 * object and then checks that this view model still exists before it touches a member. Outcomes go
 * out as toasts, except that a failed cancel is kept in the fields the cancel dialog reads.
 */
#include "invoice_view_model.hpp"

#include "invoices_card_model.hpp"
#include "issue_rows.hpp"
#include "peer_text.hpp"
#include "send_pairing.hpp"
#include "wallet_words.hpp"

namespace korvo::app::desk::invoices {

InvoiceViewModel::InvoiceViewModel(QObject* parent) : WalletViewModel(parent) {
    // The virtual rebuild() reached from here is not a subclass override, because the subclass
    // part does not exist yet while this constructor runs. A subclass has to fill its own rows
    // later.
    setInvoices(wallet::InvoicesCardModel::defaultInvoices());
}

void InvoiceViewModel::setInvoices(DeskInvoices* invoices) {
    // The old connection goes first, so that after a switch, or after a null, the previous
    // invoices object can no longer trigger a rebuild here.
    disconnect(bookConn_);
    invoices_ = invoices;
    // The book moves on by itself (its clock every 20 s), not only with the state.
    if (invoices)
        bookConn_ = connect(invoices, &DeskInvoices::bookChanged, this, [this] {
            rebuild();
            emit changed();
        });
    // The rebuild comes before the signal: bindings read again on changed() and would otherwise
    // get the rows a subclass cached from the previous book.
    rebuild();
    emit changed();
}

const InvoiceBook* InvoiceViewModel::book() const {
    // invoices_ is a QPointer and turns null when its object is destroyed, so a vanished object
    // and a book that is not there yet look the same to callers.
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
    // No record counts the same as a record in another state: both give false, and invoiceFields
    // then sets "unverified".
    return record && record->state == core::PairingState::verified;
}

QString InvoiceViewModel::money(std::int64_t atomic) const {
    // The mask has a fixed length, so it gives no hint of how large the amount is.
    if (hideAmounts()) return QStringLiteral("••••••");
    return wallet::formatMuraL(texts(), atomic) + QStringLiteral(" MURA");
}

QVariantMap InvoiceViewModel::invoiceFields(const IncomingInvoice& invoice) const {
    // Emptiness is tested on the cleaned text, so a message that cleans to nothing also gets the
    // placeholder words and "noMessage".
    const QString message = cleanInvoiceText(invoice.message, 120);
    const auto record = pairingOf(invoice);
    const bool fromPairing = record.has_value();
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
        // The sender's pairing as it stands: verified, paired, keys changed, removed.
        {QStringLiteral("trust"), record ? transfer::trustBadge(texts(), *record, true) : QVariantMap()},
    };
}

void InvoiceViewModel::retry(const QString& id) {
    retryTask(id).then([] {});
}

// The id is taken by value: the copy lives in the coroutine, while a reference to the caller's
// string could dangle once co_await suspends. The other tasks here do the same.
QCoro::Task<void> InvoiceViewModel::retryTask(QString id) {
    if (!invoices_) co_return;
    QPointer<InvoiceViewModel> self(this);
    auto retrying = invoices_->retry(id);
    const DeskResult<IncomingInvoice> done = co_await std::move(retrying);
    if (!self) co_return;
    const AppLocalizations& t = texts();
    // A result without an error can still carry an invoice in state notDelivered, so both are
    // checked before the payment is reported as paid.
    if (!done || done->state == PayState::notDelivered)
        emit toast(int(Tone::risk), t.deskInvPayerRetryFailed(), t.deskInvPayerRetryFailedText());
    else
        emit toast(int(Tone::ok), t.invoicePaidNotice(done->payeeName), QString());
}

void InvoiceViewModel::openCancel() {
    cancelBusy_ = false;
    cancelError_.clear();
    // This is the one place that clears the flag. While it is set, cancelTask returns at once.
    cancelOnItsWay_ = false;
    emit changed();
}

QString InvoiceViewModel::cancelWho(const QString& id) const {
    const auto invoice = incoming(id);
    if (!invoice) return {};
    // Amount and fee are added in atomic units before formatting, so 500 with a fee of 20 is
    // formatted once, as 520.
    return texts().deskInvPayerCancelWho(wallet::formatMuraL(texts(), invoice->amount + invoice->fee),
                                         invoice->payeeName);
}

void InvoiceViewModel::cancelPayment(const QString& id, bool sendBack) {
    cancelTask(id, sendBack).then([] {});
}

QCoro::Task<void> InvoiceViewModel::cancelTask(QString id, bool sendBack) {
    // The busy flag is set before the first wait, so a second press during a running cancel ends
    // here.
    if (!invoices_ || cancelBusy_ || cancelOnItsWay_) co_return;
    cancelBusy_ = true;
    cancelError_.clear();
    emit changed();
    QPointer<InvoiceViewModel> self(this);
    auto cancelling = invoices_->cancelPayment(id);
    const DeskResult<void> done = co_await std::move(cancelling);
    if (!self) co_return;
    // invoices_ is tested again because the object may have gone during the wait. In that case the
    // finished cancel is reported below as a plain one.
    if (done && sendBack && invoices_) {
        // The cancel stands whatever the move back does; only the toast tells the two apart.
        auto spending = invoices_->spendToSelf(id);
        const DeskResult<wallet::SelfSend> spent = co_await std::move(spending);
        if (!self) co_return;
        // Busy lasts through both steps, so the dialog is told to close only after the move back
        // has an answer, good or bad.
        cancelBusy_ = false;
        emit changed();
        emit cancelled();
        tellSpent(spent.has_value());
        co_return;
    }
    cancelBusy_ = false;
    const AppLocalizations& t = texts();
    if (done) {
        emit changed();
        emit cancelled();
        emit toast(int(Tone::ok), t.deskInvPayerCancelled(), t.deskInvPayerCancelledText());
        co_return;
    }
    // Only this error blocks further tries. After any other one cancelOnItsWay_ stays false and
    // the user may press cancel again.
    if (done.error().kind == DeskErrorKind::onItsWay) {
        cancelOnItsWay_ = true;
        cancelError_ = t.deskInvPayerOnItsWay();
    } else {
        cancelError_ = t.deskInvPayerCannotCheck();
    }
    emit changed();
}

void InvoiceViewModel::spendBack(const QString& id) {
    spendBackTask(id).then([] {});
}

QCoro::Task<void> InvoiceViewModel::spendBackTask(QString id) {
    if (!invoices_) co_return;
    QPointer<InvoiceViewModel> self(this);
    auto spending = invoices_->spendToSelf(id);
    const DeskResult<wallet::SelfSend> spent = co_await std::move(spending);
    if (self) tellSpent(spent.has_value());
}

void InvoiceViewModel::tellSpent(bool spent) {
    const AppLocalizations& t = texts();
    if (spent)
        emit toast(int(Tone::ok), t.deskInvPayerCancelled(), t.deskInvPayerSpentText());
    else
        emit toast(int(Tone::warn), t.deskInvPayerCancelled(), t.deskInvPayerSpendFailedText());
}

QString InvoiceViewModel::requestPayer(const QString& id) const {
    const InvoiceBook* b = book();
    const auto r = b ? b->request(id) : std::nullopt;
    return r ? payerOf(*r) : QString();
}

void InvoiceViewModel::withdrawRequest(const QString& id) {
    issuerTask(IssuerAction::withdraw, id).then([] {});
}
void InvoiceViewModel::repostRequest(const QString& id) {
    issuerTask(IssuerAction::repost, id).then([] {});
}
void InvoiceViewModel::cancelRequestPayment(const QString& id) {
    issuerTask(IssuerAction::cancel, id).then([] {});
}

// Shared by the three issuer actions, which differ in the call made and in the words of the toast.
QCoro::Task<void> InvoiceViewModel::issuerTask(IssuerAction action, QString id) {
    if (!invoices_) co_return;
    QPointer<InvoiceViewModel> self(this);
    auto running = action == IssuerAction::withdraw ? invoices_->withdraw(id)
                   : action == IssuerAction::repost ? invoices_->repost(id)
                                                    : invoices_->cancelRequestPayment(id);
    const DeskResult<void> done = co_await std::move(running);
    // Nothing more once the page that asked is gone.
    if (!self) co_return;
    const AppLocalizations& t = texts();
    if (done) {
        switch (action) {
            case IssuerAction::withdraw: emit toast(int(Tone::neutral), t.deskInvIssuerWithdrawn(), QString()); break;
            case IssuerAction::repost: emit toast(int(Tone::ok), t.deskInvIssuerReposted(), QString()); break;
            case IssuerAction::cancel: emit toast(int(Tone::neutral), t.deskInvPayerCancelled(), QString()); break;
        }
        co_return;
    }
    const DeskErrorKind kind = done.error().kind;
    // The general text stands unless one of the pairs below matches. A withdraw that fails with
    // nodeDown keeps it, while a repost with the same error names the node and a cancel says that
    // it cannot check.
    QString text = t.deskInvFailed();
    if (action == IssuerAction::repost && kind == DeskErrorKind::nodeDown) text = t.deskInvIssuerNodeDown();
    if (action == IssuerAction::cancel && kind == DeskErrorKind::onItsWay) text = t.deskInvPayerOnItsWay();
    if (action == IssuerAction::cancel && (kind == DeskErrorKind::cannotCheck || kind == DeskErrorKind::nodeDown))
        text = t.deskInvPayerCannotCheck();
    emit toast(int(Tone::risk), text, QString());
}

}  // namespace korvo::app::desk::invoices
