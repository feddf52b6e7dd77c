/*
 * Finds the one invoice record behind a selected payment and derives the displayed properties from
 * it on demand. Setting the id reruns the lookup, which fills at most one of two optionals: the
 * issued request for a received payment, the paid invoice otherwise. The getters read whichever is
 * set and answer empty when neither is. Since they cache nothing, those two records and the id are
 * the only state to keep in step before changed() is emitted.
 */
#include "tx_invoice_block_model.hpp"

#include <algorithm>

#include "issue_rows.hpp"
#include "peer_text.hpp"

namespace korvo::app::desk::invoices {

TxInvoiceBlockModel::TxInvoiceBlockModel(QObject* parent) : InvoiceViewModel(parent) {}

void TxInvoiceBlockModel::setTxId(qint64 id) {
    // Setting the current id again does no lookup and emits nothing; on a fresh model that
    // includes -1.
    if (id == txId_) return;
    txId_ = id;
    // Must come before the signal: bindings reread the getters when changed() arrives and would
    // otherwise get the previous payment's invoice.
    rebuild();
    emit changed();
}

void TxInvoiceBlockModel::rebuild() {
    // Both are cleared first, so each early return below hides the block instead of leaving the
    // last payment's record in it.
    incoming_.reset();
    request_.reset();
    const DeskState* s = state();
    const InvoiceBook* b = book();
    if (!s || !s->txs || !b || txId_ < 0) return;
    const auto tx = std::ranges::find_if(*s->txs, [this](const Tx& t) { return t.fallbackId == txId_; });
    // The end test has to stay first, because the flow is read through the iterator.
    if (tx == s->txs->end() || tx->flow != TxFlow::invoice) return;
    // A payment received settled a request of this wallet; any other paid an invoice.
    if (tx->direction == TxDirection::received)
        request_ = b->requestOfTx(txId_);
    else
        incoming_ = b->invoiceOfTx(txId_);
}

QString TxInvoiceBlockModel::targetId() const {
    if (request_) return request_->id;
    return incoming_ ? incoming_->id : QString();
}

QVariantMap TxInvoiceBlockModel::badge() const {
    // Past this guard one of the two is set, so an empty request_ means incoming_ can be
    // dereferenced.
    if (!shown()) return {};
    const StateWord w = request_ ? requestStateWord(texts(), *request_, minConfirmations())
                                 : payStateWord(texts(), *incoming_, minConfirmations());
    return {{QStringLiteral("word"), w.word}, {QStringLiteral("tone"), w.tone}};
}

QString TxInvoiceBlockModel::sentence() const {
    const AppLocalizations& t = texts();
    if (request_) {
        const QString name = payerOf(*request_);
        switch (request_->state) {
            case RequestState::waiting: return t.deskInvIssuerWaitingText(name);
            case RequestState::paid:
            case RequestState::confirming:
            case RequestState::completed: return t.deskInvIssuerPaidText(name);
            case RequestState::notPosted: return t.deskInvIssuerNotPostedText();
            case RequestState::bounced: return t.deskInvIssuerBounced(name);
            case RequestState::declined:
            case RequestState::expired:
            case RequestState::withdrawn:
            case RequestState::cancelled: return t.deskInvIssuerEnded();
        }
        // Reached only by a state the switch does not list. The issuer's side then has no
        // sentence, while the payer's side falls back to the badge word.
        return {};
    }
    if (!incoming_) return {};
    const QString& name = incoming_->payeeName;
    switch (incoming_->state) {
        case PayState::notDelivered: return t.invoiceDetailsReplyFailed(name);
        case PayState::delivered: return t.invoiceDetailsReplied(name);
        case PayState::stalled: return t.deskInvPayerStalledText();
        case PayState::posted:
        case PayState::confirming:
        case PayState::completed: return t.invoiceDetailsPosted(name);
        case PayState::withdrawnAfterPay: return t.invoiceDetailsWithdrawn(name);
        case PayState::cancelled: return t.deskInvPayerCancelText();
        // States without a sentence of their own, such as pastTtl, repeat the word shown in the
        // badge.
        default: return payStateWord(t, *incoming_, minConfirmations()).word;
    }
}

QString TxInvoiceBlockModel::help() const {
    if (!incoming_ || incoming_->state != PayState::delivered) return {};
    return texts().invoiceDetailsRepliedHelp(incoming_->payeeName);
}

QString TxInvoiceBlockModel::billedBy() const { return incoming_ ? incoming_->payeeName : QString(); }

QString TxInvoiceBlockModel::messageLabel() const {
    return incoming_ ? texts().invoiceReviewMessageLabel(incoming_->payeeName) : QString();
}

QString TxInvoiceBlockModel::message() const { return incoming_ ? cleanInvoiceText(incoming_->message) : QString(); }

QStringList TxInvoiceBlockModel::actions() const {
    QStringList out;
    if (request_) {
        if (request_->state == RequestState::waiting) out << QStringLiteral("withdraw");
        if (request_->state == RequestState::notPosted) out << QStringLiteral("repost");
        return out;
    }
    if (!incoming_) return out;
    const PayState s = incoming_->state;
    if (s == PayState::notDelivered) out << QStringLiteral("retry");
    if (s == PayState::delivered || s == PayState::stalled) out << QStringLiteral("sendAgain");
    // The tests are independent and add up in this order: notDelivered gives "retry", "cancel";
    // pastTtl gives "cancel" alone; stalled gives "sendAgain" alone. A set spendToSelf then adds
    // its action at the end.
    if (s == PayState::notDelivered || s == PayState::withdrawnAfterPay || s == PayState::pastTtl)
        out << QStringLiteral("cancel");
    // Whatever the state, while the cancelled payment's coins can still come back.
    if (incoming_->spendToSelf) out << QStringLiteral("spendToSelf");
    return out;
}

QString TxInvoiceBlockModel::cancelNote() const {
    // Waiting is also the only state in which actions() offers "withdraw", so this note goes with
    // that action.
    if (request_) return request_->state == RequestState::waiting ? texts().cancelNoteRequestWithdraw() : QString();
    if (!incoming_) return {};
    const PayState s = incoming_->state;
    // The same three states that add "cancel" in actions(). Change both tests together, or the
    // action and its note stop matching.
    if (s == PayState::notDelivered || s == PayState::withdrawnAfterPay || s == PayState::pastTtl)
        return texts().cancelNoteRequestPaid();
    return {};
}

}  // namespace korvo::app::desk::invoices
