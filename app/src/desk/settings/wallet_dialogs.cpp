/*
 * Drives the dialogs through one pattern: text setters store the input, drop the old error and
 * emit changed(). A start method then checks its preconditions, sets busy_ and hands over to a
 * coroutine that waits for the wallet operation. After the wait the coroutine checks that the
 * model still exists before it touches a member. Success closes the dialog; failure clears busy_
 * and usually leaves an error for another try.
 */
#include "wallet_dialogs.hpp"

#include "l10n/app_localizations.h"
#include "onb_parts.hpp"

namespace korvo::app::desk {

void WalletDialogModel::setController(DeskController* c) {
    if (controller_ == c) return;
    controller_ = c;
    emit changed();
}

void WalletDialogModel::setNav(DeskNav* n) {
    if (nav_ == n) return;
    nav_ = n;
    emit changed();
}

void WalletDialogModel::setTexts(AppLocalizations* t) {
    if (texts_ == t) return;
    texts_ = t;
    emit changed();
}

// With no texts set, the English catalogue is used, so an error is worded in either case.
QString WalletDialogModel::errorOf(const DeskError& e) const {
    return e.text(texts_ ? *texts_ : AppLocalizations::english());
}

// ---------------------------------------------------------------- deleting

void DeleteWalletModel::setPassword(const QString& text) {
    if (text == password_) return;
    password_ = text;
    error_.clear();
    emit changed();
}

void DeleteWalletModel::setPhraseWritten(bool on) {
    if (on == phraseWritten_) return;
    phraseWritten_ = on;
    emit changed();
}

void DeleteWalletModel::clear() {
    password_.clear();
    phraseWritten_ = false;
    error_.clear();
    emit changed();
}

// ready() also covers busy_, so a second call during a removal does nothing. busy_ is set before
// the id is looked up because failed() is the shared way out and resets it.
void DeleteWalletModel::deleteWallet() {
    if (!ready() || !controller_) return;
    busy_ = true;
    error_.clear();
    emit changed();
    const auto& account = controller_->state().account;
    const QString id = account && account->id ? *account->id : QString();
    // An account without an id keeps the dialog open with this error; no account at all makes
    // failed() close it.
    if (id.isEmpty()) {
        failed(DeskError::keyed(DeskErrorKind::locked, &AppLocalizations::deskErrWalletLocked));
        return;
    }
    run(id);
}

void DeleteWalletModel::failed(const DeskError& e) {
    busy_ = false;
    if (controller_ && !controller_->state().account) {
        // The wallet is locked (the removal locked it, or it was locked
        // before): nothing is left to do here.
        password_.clear();
        emit changed();
        emit closeRequested();
        leave();
        emit notice(QStringLiteral("warn"), errorOf(e), QString());
        return;
    }
    error_ = errorOf(e);
    emit changed();
}

// The id is taken by value because a coroutine's reference parameter could dangle once it
// suspends. The password is likewise held in a local, which lives as long as the wait.
QCoro::Task<void> DeleteWalletModel::run(QString id) {
    QPointer<DeleteWalletModel> self(this);
    QPointer<DeskController> controller(controller_);
    const std::optional<QString> password(password_);
    auto removing = controller->removeWallet(id, WalletRemoval::remove, password);
    auto r = co_await removing;
    if (!self) co_return;
    if (r) {
        busy_ = false;
        password_.clear();
        emit changed();
        emit closeRequested();
        leave();
        co_return;
    }
    failed(r.error());
}

// A wallet list that is absent counts like an empty one: both lead to the welcome page, while one
// remaining wallet leads to unlock.
void DeleteWalletModel::leave() {
    if (!nav_ || !controller_) return;
    const auto& wallets = controller_->state().wallets;
    nav_->reset(!wallets || wallets->empty() ? DeskRoute::welcome : DeskRoute::unlock);
}

// ---------------------------------------------------------------- password

void ChangePasswordModel::setCurrent(const QString& text) {
    if (text == current_) return;
    current_ = text;
    wrong_ = false;
    error_.clear();
    emit changed();
}

void ChangePasswordModel::setFresh(const QString& text) {
    if (text == fresh_) return;
    fresh_ = text;
    error_.clear();
    emit changed();
}

void ChangePasswordModel::setRepeat(const QString& text) {
    if (text == repeat_) return;
    repeat_ = text;
    error_.clear();
    emit changed();
}

QString ChangePasswordModel::freshMessage() const {
    if (!onboarding::accountErrors(fresh_, repeat_).passwordShort || !texts_) return {};
    return texts_->deskSetupPasswordShort();
}

QString ChangePasswordModel::repeatMessage() const {
    if (!onboarding::accountErrors(fresh_, repeat_).repeatDiffers || !texts_) return {};
    return texts_->deskSetupPasswordsDiffer();
}

// Tests the values themselves, not the messages, which are empty while no texts are set and so
// can't tell whether the input is good.
bool ChangePasswordModel::valid() const {
    return !current_.isEmpty() && onboarding::passwordLongEnough(fresh_) && repeat_ == fresh_;
}

void ChangePasswordModel::clear() {
    current_.clear();
    fresh_.clear();
    repeat_.clear();
    wrong_ = false;
    error_.clear();
    emit changed();
}

void ChangePasswordModel::save() {
    if (!valid() || busy_ || !controller_) return;
    busy_ = true;
    wrong_ = false;
    error_.clear();
    emit changed();
    run();
}

// Works on copies of both passwords, since the setters still accept edits while busy_ is true.
QCoro::Task<void> ChangePasswordModel::run() {
    QPointer<ChangePasswordModel> self(this);
    QPointer<DeskController> controller(controller_);
    DeskWalletApi& api = controller->api();
    const QString current = current_;
    const QString fresh = fresh_;
    auto changing = api.wallets.changePassword(current, fresh);
    auto r = co_await changing;
    if (!self) co_return;
    // Must come before clear(), which leaves busy_ alone but emits the changed() that announces
    // both.
    busy_ = false;
    if (r) {
        clear();
        emit closeRequested();
        emit notice(QStringLiteral("ok"), texts_ ? texts_->deskSetDlgPwChanged() : QString(), QString());
        co_return;
    }
    // A wrong password is reported through wrong_ alone, any other failure through error_; save()
    // emptied both, so they are never set together here.
    wrong_ = r.error().kind == DeskErrorKind::wrongPassword;
    if (!wrong_) error_ = errorOf(r.error());
    emit changed();
}

}  // namespace korvo::app::desk
