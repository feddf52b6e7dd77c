/*
 * Holds the result of the last confirm and turns it into text on demand, so a language change
 * needs only the changed signal. A result (kind, text, id) and a failure are kept apart: sent and
 * fileWritten replace both, while failed sets only the failure. clear resets both before another
 * send.
 */
#include "send_outcome.hpp"

#include "l10n/app_localizations.h"

namespace korvo::app::desk::transfer {

void SendOutcome::setL10n(AppLocalizations* catalogue) {
    if (l10n_ == catalogue) return;
    // Without this the replaced catalogue would go on triggering changed.
    if (l10n_) disconnect(l10n_, nullptr, this, nullptr);
    l10n_ = catalogue;
    if (l10n_) connect(l10n_, &AppLocalizations::revisionChanged, this, &SendOutcome::changed);
    emit changed();
}

// The pointer empties itself when the catalogue is destroyed, and the texts then fall back to
// English.
const AppLocalizations& SendOutcome::l10n() const { return l10n_ ? *l10n_ : AppLocalizations::english(); }

QString SendOutcome::failureText() const {
    if (!failure_) return {};
    // The page's own entry wins over the failure's text; failureKind still comes from the failure.
    if (failureKey_) return (l10n().*failureKey_)();
    return failure_->text(l10n());
}

QString SendOutcome::title() const {
    if (!isSent()) return {};
    return queuedName_.isEmpty() ? l10n().deskSendSent() : l10n().sendQueuedHeadline();
}

QString SendOutcome::body() const {
    if (!isSent()) return {};
    const auto& t = l10n();
    if (!queuedName_.isEmpty()) return t.sendQueuedBody(queuedName_);
    if (method_ == TxMethod::http || method_ == TxMethod::tor) return t.deskSendDoneViaDirect();
    return t.deskSendDoneViaMurabox();
}

void SendOutcome::sent(QString amountText, std::optional<qint64> txId, TxMethod method, QString queuedName) {
    failure_.reset();
    failureKey_ = nullptr;
    kind_ = QStringLiteral("sent");
    text_ = std::move(amountText);
    txId_ = txId;
    method_ = method;
    queuedName_ = std::move(queuedName);
    emit changed();
}

void SendOutcome::fileWritten(QString path, std::optional<qint64> txId) {
    failure_.reset();
    failureKey_ = nullptr;
    kind_ = QStringLiteral("file");
    text_ = std::move(path);
    txId_ = txId;
    queuedName_.clear();
    emit changed();
}

void SendOutcome::failed(DeskError failure, Key key) {
    failure_ = std::move(failure);
    failureKey_ = key;
    emit changed();
}

void SendOutcome::edited() {
    // Taken before the resets below, which would make it false and lose the signal.
    const bool shown = failure_ || isSent();
    failure_.reset();
    failureKey_ = nullptr;
    // Only a sent panel is dropped; a written file's result stays through edits.
    if (isSent()) {
        kind_.clear();
        text_.clear();
    }
    if (shown) emit changed();
}

void SendOutcome::clearFailure() {
    if (!failure_) return;
    failure_.reset();
    failureKey_ = nullptr;
    emit changed();
}

void SendOutcome::clear() {
    kind_.clear();
    text_.clear();
    txId_.reset();
    queuedName_.clear();
    failure_.reset();
    failureKey_ = nullptr;
    emit changed();
}

}  // namespace korvo::app::desk::transfer
