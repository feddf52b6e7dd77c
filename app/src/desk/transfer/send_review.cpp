/*
 * Holds the one draft under review and derives the dialog's texts and consent questions from it.
 * open() starts a review; the confirm then marks it busy and finishes through replanned(),
 * rejectPassword() or end(). The first two keep a review open for another try, while end() and
 * close() drop the draft, which empties the texts. State changes emit the single changed() signal,
 * on which all properties are read again.
 */
#include "send_review.hpp"

#include "amount.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk::transfer {

std::optional<CheckCharacters> checkCharacters(const QString& address) {
    // The key ends before the first "@" (a relay address) or before ".onion".
    qsizetype headEnd = address.size();
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // An "@" in first place leaves no key before it, so neither branch applies and the whole text
    // counts as the key.
    if (at >= 1) {
        headEnd = at;
    } else if (at < 0 && address.endsWith(QLatin1String(".onion"), Qt::CaseInsensitive)) {
        // 6 is the length of ".onion", which then goes into the tail.
        headEnd = address.size() - 6;
    }
    const QString head = address.left(headEnd);
    // Longer keys leave at least three characters between the two marked groups: 15 characters
    // split into 6, 3 and 6. The test for "http" is case-sensitive.
    if (head.size() <= 14 || head.startsWith(QLatin1String("http"))) return std::nullopt;
    // A key of 20 characters followed by "@relay" gives 6, 8 and 6 characters, with "@relay" as
    // the tail.
    return CheckCharacters{head.left(6), head.mid(6, head.size() - 12), head.right(6), address.mid(headEnd)};
}

void SendReview::setL10n(AppLocalizations* catalogue) {
    if (l10n_ == catalogue) return;
    // Without this the old catalogue would go on triggering changed() after it was replaced.
    if (l10n_) disconnect(l10n_, nullptr, this, nullptr);
    l10n_ = catalogue;
    if (l10n_) connect(l10n_, &AppLocalizations::revisionChanged, this, &SendReview::changed);
    emit changed();
}

// l10n_ is a QPointer, so English also returns when the catalogue is destroyed.
const AppLocalizations& SendReview::l10n() const { return l10n_ ? *l10n_ : AppLocalizations::english(); }

QString SendReview::amount() const { return draft_ ? localDecimal(exactMura(draft_->amount), l10n()) : QString(); }
QString SendReview::fee() const { return draft_ ? localDecimal(exactMura(draft_->fee), l10n()) : QString(); }
QString SendReview::total() const {
    return draft_ ? localDecimal(exactMura(draft_->amount + draft_->fee), l10n()) : QString();
}

QString SendReview::to() const {
    if (!draft_) return {};
    if (draft_->pairing) return draft_->name;
    return draft_->address.value_or(QString());
}

QString SendReview::via() const {
    if (!draft_) return {};
    const auto& t = l10n();
    switch (draft_->method) {
        case TxMethod::murabox: return t.deskSendViaMurabox();
        case TxMethod::http: return t.deskSendViaDirect();
        case TxMethod::tor: return t.deskSendViaTor();
        case TxMethod::file: return t.slateFileTitle();
    }
    return {};
}

QString SendReview::pairingLine() const {
    return draft_ && draft_->pairing ? l10n().sendRecipientPairing(draft_->name) : QString();
}

QVariantMap SendReview::check() const {
    if (!draft_ || !draft_->address) return {};
    const auto c = checkCharacters(*draft_->address);
    // Without check characters the map has just "marked" and "first", so a reader must test
    // "marked" before using the other keys. Without an address the map is empty.
    if (!c) return {{QStringLiteral("marked"), false}, {QStringLiteral("first"), *draft_->address}};
    return {{QStringLiteral("marked"), true},
            {QStringLiteral("first"), c->first},
            {QStringLiteral("middle"), c->middle},
            {QStringLiteral("last"), c->last},
            {QStringLiteral("tail"), c->tail}};
}

QString SendReview::busyText() const {
    if (!draft_) return {};
    const auto& t = l10n();
    if (draft_->method == TxMethod::file) return t.deskSendBusyFile();
    if (draft_->method == TxMethod::tor) return t.deskSendBusyTor();
    return t.deskSendBusy();
}

QString SendReview::confirmLabel() const {
    if (!draft_) return {};
    const auto& t = l10n();
    // Busy comes before queueing, so a queued send also shows the sending label while its confirm
    // runs.
    if (busy_) return t.deskSendSending();
    if (draft_->queues) return t.sendQueue();
    return t.deskSendConfirm(localDecimal(displayMura(draft_->amount), t));
}

QString SendReview::feeChangedText() const {
    // earlierFee_ is set by replanned() alone, so a review that was just opened never shows this
    // text.
    if (!draft_ || !earlierFee_) return {};
    return l10n().deskSendFeeChangedText(localDecimal(displayMura(draft_->fee), l10n()),
                                         localDecimal(displayMura(*earlierFee_), l10n()));
}

void SendReview::setChecking(bool on) {
    if (checking_ == on) return;
    checking_ = on;
    emit changed();
}

void SendReview::open(SendDraft draft) {
    draft_ = std::move(draft);
    earlierFee_.reset();
    passwordError_.clear();
    // Consents belong to one review: without these resets, accepting one recipient would carry
    // over to the next.
    unverifiedAccepted_ = false;
    plainHttpAccepted_ = false;
    emit changed();
}

void SendReview::close() {
    draft_.reset();
    passwordError_.clear();
    earlierFee_.reset();
    emit changed();
}

void SendReview::acceptUnverified() {
    unverifiedAccepted_ = true;
    emit changed();
}

void SendReview::acceptPlainHttp() {
    plainHttpAccepted_ = true;
    emit changed();
}

void SendReview::clearPasswordError() {
    if (passwordError_.isEmpty()) return;
    passwordError_.clear();
    emit changed();
}

void SendReview::setBusy(bool on) {
    if (busy_ == on) return;
    busy_ = on;
    emit changed();
}

// Unlike open(), this keeps the consents already given. Clearing busy_ lets the user confirm again
// with the new fee in view.
void SendReview::replanned(SendDraft draft, std::int64_t earlierFee) {
    earlierFee_ = earlierFee;
    draft_ = std::move(draft);
    busy_ = false;
    emit changed();
}

void SendReview::rejectPassword(QString error) {
    // The draft is left in place, so the review stays active and the password can be entered
    // again.
    busy_ = false;
    passwordError_ = std::move(error);
    emit changed();
}

void SendReview::end() {
    busy_ = false;
    draft_.reset();
    earlierFee_.reset();
    emit changed();
}

}  // namespace korvo::app::desk::transfer
