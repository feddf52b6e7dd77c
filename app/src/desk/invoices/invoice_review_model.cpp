/*
 * Serves the review of one incoming invoice and carries out its payment or decline. The invoice is
 * looked up by id in the current book on each read, so the properties follow reloads, while the
 * approve dialog works on a snapshot of the figures. That fixes the order of calls: openApprove
 * takes the snapshot, pay compares it with the invoice as it now stands, and a successful payment
 * drops it. Answers run as coroutines on the shared DeskInvoices, and their outcome comes back
 * through the properties and signals.
 */
#include "invoice_review_model.hpp"

#include <algorithm>

#include "address_display.hpp"
#include "amount.hpp"
#include "l10n/locale_format.h"
#include "peer_text.hpp"
#include "send_pairing.hpp"
#include "wallet_words.hpp"

namespace korvo::app::desk::invoices {
namespace {

// One row of the approve dialog; approveFigures builds its list from these two keys.
QVariantMap figure(const QString& label, const QString& value) {
    return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

}  // namespace

InvoiceReviewModel::InvoiceReviewModel(QObject* parent) : InvoiceViewModel(parent) {}

void InvoiceReviewModel::setInvoiceId(const QString& id) {
    if (id == id_) return;
    id_ = id;
    // A review belongs to one invoice: without this, figures seen for the previous id could stand
    // for the new one. With none, payTask does nothing until openApprove runs again.
    reviewed_.reset();
    emit changed();
}

std::optional<IncomingInvoice> InvoiceReviewModel::current() const { return incoming(id_); }

// An unknown balance is nullopt and not 0, so that isShort does not report a shortage before a
// balance has arrived.
std::optional<std::int64_t> InvoiceReviewModel::spendable() const {
    const DeskState* s = state();
    if (!s || !s->balance) return std::nullopt;
    return s->balance->spendable;
}

bool InvoiceReviewModel::open() const {
    const auto i = current();
    // The expiry is compared with the book's clock, the same one the countdown uses; an expiry
    // equal to now is already closed.
    return i && i->state == PayState::waiting && book()->now < i->expiresAt;
}

bool InvoiceReviewModel::isShort() const {
    const auto i = current();
    const auto have = spendable();
    // An unknown fee counts as 0, so the amount alone can already be too much. With 102 spendable,
    // an amount of 100 and a fee of 5, the invoice is short once the fee is known and not before;
    // a balance that matches exactly is enough.
    return open() && have && *have < i->amount + (i->feeKnown ? i->fee : 0);
}

bool InvoiceReviewModel::nodeDown() const {
    const DeskState* s = state();
    // No state or status yet counts as down, so approval stays blocked until the node has been
    // heard from.
    if (!s || !s->status) return true;
    if (s->status->nodeHealth == ServiceHealth::ok) return false;
    // A slow node still counts as usable once it has reported a tip height above 0.
    return !(s->status->nodeHealth == ServiceHealth::slow && s->status->tipHeight > 0);
}

QString InvoiceReviewModel::blockedTip() const {
    // The node comes first: when both reasons apply, only this one is shown.
    if (nodeDown()) return texts().deskInvPayerNodeDownTitle();
    if (isShort()) return texts().deskInvPayerShort();
    return {};
}

QString InvoiceReviewModel::shortText() const {
    if (!isShort()) return {};
    // isShort has just proved that both the invoice and the balance are there, which makes the
    // dereferences below valid.
    const auto i = current();
    const AppLocalizations& t = texts();
    return t.deskInvPayerShortText(wallet::formatMuraL(t, i->amount + (i->feeKnown ? i->fee : 0)),
                                   wallet::formatMuraL(t, *spendable()), minConfirmations());
}

QString InvoiceReviewModel::sameBillTitle() const {
    if (!open()) return {};
    const auto i = current();
    const auto earlier = book()->samePaidBefore(*i);
    if (!earlier) return {};
    // An earlier payment without an answer time is dated by when its invoice was received.
    const QDateTime at = earlier->answeredAt.value_or(earlier->receivedAt);
    return texts().deskInvPayerSameBillTitle(i->payeeName,
                                             agoText(texts(), std::chrono::seconds(at.secsTo(book()->now))));
}

QString InvoiceReviewModel::endedText() const {
    const auto i = current();
    // A missing invoice gives no text here, since the gone property reports that case.
    if (!i || open()) return {};
    return invoiceEndedText(texts(), *i);
}

bool InvoiceReviewModel::technicalDetails() const {
    const DeskState* s = state();
    return s && s->settings.advanced.has(platform::AdvancedFeature::technicalDetails);
}

QVariantMap InvoiceReviewModel::invoiceMap() const {
    const auto i = current();
    if (!i) return {};
    const AppLocalizations& t = texts();
    QVariantMap m = invoiceFields(*i);
    const QString message = cleanInvoiceText(i->message);
    m.insert(QStringLiteral("message"), message);
    m.insert(QStringLiteral("fee"), i->feeKnown ? money(i->fee) : QStringLiteral("—"));
    m.insert(QStringLiteral("total"), i->feeKnown ? money(i->amount + i->fee) : QStringLiteral("—"));
    QString after;
    const auto have = spendable();
    // The balance after is filled in only for an open invoice with a known balance. With 500
    // spendable, an amount of 300 and a fee of 20 it is 180; with the fee unknown it stays empty,
    // unless the amount alone is already too much.
    if (have && open() && (i->feeKnown || isShort()))
        after = isShort() ? t.deskInvPayerShort() : money(*have - i->amount - i->fee);
    m.insert(QStringLiteral("balanceAfter"), after);
    m.insert(QStringLiteral("balanceAfterShort"), isShort());
    m.insert(QStringLiteral("payee"), i->payeeAddress);
    m.insert(QStringLiteral("payeeShort"), transfer::shortAddress(i->payeeAddress));
    m.insert(QStringLiteral("reference"), cleanInvoiceText(i->reference));
    m.insert(QStringLiteral("expires"),
             open() ? countdownText(t, i->expiresAt, book()->now) : invWhen(t, i->expiresAt));
    m.insert(QStringLiteral("received"), invWhen(t, i->receivedAt));
    const StateWord w = payStateWord(t, *i, minConfirmations());
    m.insert(QStringLiteral("word"), w.word);
    m.insert(QStringLiteral("tone"), w.tone);
    m.insert(QStringLiteral("paysTo"), paysToMap(*i));
    return m;
}

QVariantMap InvoiceReviewModel::paysToMap(const IncomingInvoice& invoice) const {
    const auto record = pairingOf(invoice);
    if (!record) return {};
    const AppLocalizations& t = texts();
    QString line = t.reqSealedSigned(invoice.payeeName);
    if (record->verifiedAtMs)
        line += QStringLiteral(" · ") + t.contactWordsChecked(korvo::l10n::localDayMonth(
                                            t, QDateTime::fromMSecsSinceEpoch(*record->verifiedAtMs)));
    // The name is the one the issuer chose until the pairing is one of this wallet's contacts.
    bool linked = false;
    // A contactId alone is not enough: it must match an entry in the current contact list, so an
    // id without one still shows the name as claimed.
    if (const DeskState* s = state(); s && s->contacts && record->contactId)
        linked = std::ranges::any_of(*s->contacts, [&](const Contact& c) { return c.id == *record->contactId; });
    return {{QStringLiteral("trust"), transfer::trustBadge(t, *record, false)},
            {QStringLiteral("claimed"), !linked},
            {QStringLiteral("line"), line}};
}

void InvoiceReviewModel::openApprove() {
    const auto i = current();
    if (!i || !open()) return;
    // The snapshot that payTask later checks against. Texts left from an earlier attempt are
    // cleared with it, above all payEnded_, which would otherwise keep blocking the payment.
    reviewed_ = ReviewedFigures{i->amount, i->fee, i->feeKnown};
    paying_ = false;
    passwordError_.clear();
    payProblem_.clear();
    payEnded_.clear();
    emit changed();
}

// The figures come from the snapshot, the payee's name from the invoice as it is now, so both must
// be there.
QString InvoiceReviewModel::approveTitle() const {
    const auto i = current();
    if (!reviewed_ || !i) return {};
    const AppLocalizations& t = texts();
    return t.deskInvPayerApproveTitle(
        transfer::localDecimal(transfer::exactMura(reviewed_->amount), t),
        reviewed_->feeKnown ? transfer::localDecimal(transfer::exactMura(reviewed_->fee), t) : QStringLiteral("—"),
        i->payeeName);
}

QString InvoiceReviewModel::approveText() const {
    if (!reviewed_) return {};
    return texts().deskInvPayerApproveText(
        transfer::localDecimal(transfer::exactMura(reviewed_->amount + reviewed_->fee), texts()));
}

QVariantList InvoiceReviewModel::approveFigures() const {
    if (!reviewed_) return {};
    const AppLocalizations& t = texts();
    auto exact = [&](std::int64_t v) { return transfer::localDecimal(transfer::exactMura(v), t) + " MURA"; };
    QVariantList rows{figure(t.deskInvYouPay(), exact(reviewed_->amount)),
                      figure(t.deskInvPayerFee(), reviewed_->feeKnown ? exact(reviewed_->fee) : QStringLiteral("—")),
                      figure(t.deskInvPayerTotal(), exact(reviewed_->amount + reviewed_->fee))};
    // The balance is read live while the amount and fee are the reviewed ones, so this row can
    // move while the dialog is open.
    if (const auto have = spendable(); have && reviewed_->feeKnown)
        rows.push_back(figure(
            t.deskInvPayerBalanceAfter(),
            transfer::localDecimal(transfer::displayMura(*have - reviewed_->amount - reviewed_->fee), t) + " MURA"));
    return rows;
}

QString InvoiceReviewModel::payEnded() const {
    if (!payEnded_.isEmpty()) return payEnded_;
    // Answered elsewhere while the dialog is open (not while it pays): nothing more can be paid.
    const auto i = current();
    // While paying, the state may leave waiting because of this very payment, and that must not
    // read as an answer given elsewhere.
    if (!paying_ && i && i->state != PayState::waiting) return invoiceEndedText(texts(), *i);
    return {};
}

void InvoiceReviewModel::clearPasswordError() {
    if (passwordError_.isEmpty()) return;
    passwordError_.clear();
    emit changed();
}

void InvoiceReviewModel::pay(const QString& password) {
    payTask(password).then([] {});
}

// The password is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<void> InvoiceReviewModel::payTask(QString password) {
    // Nothing is paid without a review: the dialog's figures must be there.
    if (paying_ || !reviewed_ || !payEnded().isEmpty() || !invoices()) co_return;
    const AppLocalizations& t = texts();
    const auto i = current();
    if (!i) co_return;
    if (password.isEmpty()) {
        passwordError_ = t.deskInvPayerEnterPassword();
        emit changed();
        co_return;
    }
    // The invoice changed since it was reviewed: it is reviewed again, never paid on the old figures.
    if (ReviewedFigures{i->amount, i->fee, i->feeKnown} != *reviewed_) {
        // feeKnown is compared too, so a fee that was unknown at review and has since arrived
        // counts as a change. Setting payEnded_ also refuses further attempts until openApprove
        // takes new figures.
        payEnded_ = t.deskInvPayerChanged();
        emit changed();
        co_return;
    }
    // Set before the wait, so that a second press during the payment returns at the first check.
    paying_ = true;
    passwordError_.clear();
    payProblem_.clear();
    emit changed();
    // The screen may destroy this model while the payment runs; no member may be touched after the
    // wait until this pointer has been checked.
    QPointer<InvoiceReviewModel> self(this);
    auto paying = invoices()->pay(i->id, reviewed_->amount, std::move(password));
    const DeskResult<IncomingInvoice> done = co_await std::move(paying);
    if (!self) co_return;
    paying_ = false;
    if (done) {
        // Dropped before the signals go out, so a listener that calls pay again finds no review to
        // pay on.
        reviewed_.reset();
        emit changed();
        // A payment still waiting for delivery counts as made: it ends the review like any other
        // and differs only in its toast and the flag passed to paid.
        const bool notDelivered = done->state == PayState::notDelivered;
        if (notDelivered)
            emit toast(int(Tone::risk), t.deskInvPayerNotDeliveredToast(), t.deskInvPayerNotDeliveredToastText());
        else
            emit toast(int(Tone::ok), t.invoicePaidNotice(done->payeeName), QString());
        emit paid(notDelivered);
        co_return;
    }
    // The kind decides whether the dialog can go on. passwordError_ and payProblem_ leave the
    // review in place for another try, while payEnded_, also used for unlisted kinds, blocks
    // payTask until the dialog is opened anew.
    switch (done.error().kind) {
        case DeskErrorKind::wrongPassword: passwordError_ = t.deskInvPayerWrongPassword(); break;
        case DeskErrorKind::relayDown: payProblem_ = t.deskInvPayerRelayDownPay(); break;
        case DeskErrorKind::nodeDown: payProblem_ = t.deskInvPayerNodeDownPay(); break;
        case DeskErrorKind::notDelivered: payProblem_ = t.deskInvPayerNotDeliveredToastText(); break;
        case DeskErrorKind::alreadyAnswered: payEnded_ = t.deskInvPayerAlreadyAnswered(); break;
        case DeskErrorKind::expired: payEnded_ = t.invoiceExpired(); break;
        case DeskErrorKind::lockedAboveTip: payEnded_ = t.deskInvPayerLocked(); break;
        default: payEnded_ = t.deskInvPayerCannotPay(); break;
    }
    emit changed();
}

void InvoiceReviewModel::decline() {
    declineTask().then([] {});
}

// Needs no snapshot, since a decline moves no money. It keeps to the same pattern as payTask: a
// flag against a second start, and a check after the wait that the model still exists.
QCoro::Task<void> InvoiceReviewModel::declineTask() {
    if (declining_ || !invoices()) co_return;
    declining_ = true;
    emit changed();
    QPointer<InvoiceReviewModel> self(this);
    auto declining = invoices()->decline(id_);
    const DeskResult<void> done = co_await std::move(declining);
    if (!self) co_return;
    declining_ = false;
    emit changed();
    if (done) emit toast(int(Tone::neutral), texts().deskInvPayerDeclined(), QString());
    // Sent after a failure as well, with false, so a listener hears of the end either way; only
    // the toast is kept for success.
    emit declined(done.has_value());
}

}  // namespace korvo::app::desk::invoices
