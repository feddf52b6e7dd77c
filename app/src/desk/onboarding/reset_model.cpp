/*
 * Drives a password reset through the steps words, password, working, failed and unverifiable.
 * Words in the grid must pass the checksum and then a check against the wallet before the password
 * step opens, while a phrase handed over in memory needs only the checksum to get there. The reset
 * locks the wallet first when it is the open one, then leaves for the unlock page or picks the
 * step that fits the error. The coroutines hold a QPointer to the model and test it after each
 * wait, because the page may be gone by then.
 */
#include "reset_model.hpp"

#include "log/app_log.hpp"
#include "onb_parts.hpp"

namespace korvo::app::desk::onboarding {

ResetModel::ResetModel(QObject* parent)
    : OnbModel(parent),
      entry_(new PhraseEntry(
          [this](const QStringList& words) { return api() ? api()->wallets.checkPhrase(words) : false; }, this)) {
    // Every edit emits changed so that phraseNote() is read again: a note raised for other words
    // disappears with the edit.
    connect(entry_, &PhraseEntry::changed, this, [this] {
        nothingToPaste_ = false;
        emit changed();
    });
}

ResetModel::~ResetModel() { entry_->wipe(); }

// An argument of another kind changes nothing. The argument carries only a flag for the phrase,
// never its words; ready() fetches those.
void ResetModel::setArg(const QVariant& arg) {
    if (argKind(arg) != QLatin1String("resetPassword")) return;
    const QVariantMap m = arg.toMap();
    walletId_ = m.value(QStringLiteral("walletId")).toString();
    withPhrase_ = m.value(QStringLiteral("withPhrase")).toBool();
    emit changed();
}

void ResetModel::ready() {
    // The checker needs the wallet, so the handed phrase waits for the controller.
    if (withPhrase_) {
        // Cleared before the hand-off is taken, so a later call does not look for the phrase
        // again.
        withPhrase_ = false;
        QStringList words = OnbPhraseHandOff::take(QStringLiteral("reset:") + walletId_);
        if (!words.isEmpty()) {
            entry_->paste(words.join(QLatin1Char(' ')));
            // A handed phrase that fails the checksum stays in the grid on the words step. One
            // that passes has not been compared with the wallet yet; a mismatch then comes back
            // from runReset() as wrongPhrase.
            if (entry_->checksumOk() == true) step_ = QStringLiteral("password");
        }
        for (auto& w : words) w.fill(QChar(0));
    }
    emit changed();
    loadWallet();
}

// Finds the name to show for walletId_. A failed listing or an unknown id leaves the name as it
// was, and the reset itself goes by the id.
QCoro::Task<void> ResetModel::loadWallet() {
    QPointer<ResetModel> self(this);
    DeskApiPointer api(this->api());
    if (!api || walletId_.isEmpty()) co_return;
    auto list = co_await api->wallets.wallets();
    if (!self) co_return;
    if (!list) {
        platform::logWarn(QStringLiteral("desk"),
                          QStringLiteral("reset password: wallet list: %1").arg(deskErrorKindName(list.error().kind)));
        co_return;
    }
    for (const auto& w : *list)
        if (w.id == walletId_) {
            name_ = w.name;
            break;
        }
    emit changed();
}

// A note counts only for the exact phrase it was raised for. Raised for "a b c", it is empty once
// the grid holds "a b d" and shows again if the user returns to "a b c".
QString ResetModel::phraseNote() const {
    if (noteKind_.isEmpty() || noteFor_ != entry_->phrase().join(QLatin1Char(' '))) return {};
    return noteKind_;
}

bool ResetModel::passwordOk(const QString& password, const QString& repeat) const {
    return passwordLongEnough(password) && repeat == password;
}

void ResetModel::pasteText(const QString& text) {
    if (PhraseEntry::split(text).isEmpty()) {
        nothingToPaste_ = true;
        emit changed();
        return;
    }
    entry_->pasteAndFocus(text);
}

void ResetModel::toPassword() {
    if (walletId_.isEmpty() || busy_ || entry_->checksumOk() != true || !api()) return;
    runToPassword();
}

QCoro::Task<void> ResetModel::runToPassword() {
    QPointer<ResetModel> self(this);
    DeskApiPointer api(this->api());
    busy_ = true;
    emit changed();
    const QStringList phrase = entry_->phrase();
    auto of = co_await api->wallets.phraseIsOf(walletId_, phrase);
    if (!self) co_return;
    busy_ = false;
    // Only a definite no stops the user here. An error or an undecided answer lets the password
    // step open, since resetPassword gets the phrase too and can still refuse it.
    if (of && of->has_value() && !**of) {
        noteKind_ = QStringLiteral("otherWallet");
        noteFor_ = phrase.join(QLatin1Char(' '));
        emit changed();
        co_return;
    }
    step_ = QStringLiteral("password");
    emit changed();
}

void ResetModel::backToWords() {
    step_ = QStringLiteral("words");
    error_.clear();
    emit changed();
}

void ResetModel::backToPassword() {
    step_ = QStringLiteral("password");
    error_.clear();
    emit changed();
}

void ResetModel::reset(const QString& password, const QString& repeat) {
    if (walletId_.isEmpty() || !passwordOk(password, repeat) || step_ == QLatin1String("working")) return;
    runReset(password);
}

QCoro::Task<void> ResetModel::runReset(QString password) {
    QPointer<ResetModel> self(this);
    QPointer<DeskController> controller(this->controller());
    auto services = this->services();
    // Read before the lock, which may change the account in the controller's state. It is set
    // before changed is emitted, so the page sees it together with the working step.
    locking_ = controller && controller->state().account && controller->state().account->id == walletId_;
    step_ = QStringLiteral("working");
    error_.clear();
    emit changed();
    if (locking_ && controller) {
        auto locked = co_await controller->lock();
        if (!self) co_return;
        if (!locked) {
            platform::logWarn(QStringLiteral("desk"),
                              QStringLiteral("password not reset: %1").arg(deskErrorKindName(locked.error().kind)));
            step_ = QStringLiteral("failed");
            error_ = shown(locked.error());
            emit changed();
            co_return;
        }
    }
    const QStringList phrase = entry_->phrase();
    auto r = co_await services->resetPassword(walletId_, password, phrase);
    // Overwritten before the check of self, so that this happens even when the model went away
    // during the wait.
    password.fill(QChar(0));
    if (!self) co_return;
    if (r) {
        leave(QStringLiteral("deskOnbPasswordChanged"));
        co_return;
    }
    const DeskError& e = r.error();
    platform::logWarn(QStringLiteral("desk"), QStringLiteral("password not reset: %1").arg(deskErrorKindName(e.kind)));
    if (e.kind == DeskErrorKind::resetUnverifiable) {
        step_ = QStringLiteral("unverifiable");
        error_ = shown(e);
    } else if (e.kind == DeskErrorKind::wrongPhrase) {
        // Back to the grid with the error as a note tied to the phrase that was sent, so the first
        // edit hides it.
        step_ = QStringLiteral("words");
        noteKind_ = QStringLiteral("text");
        noteText_ = shown(e);
        noteFor_ = phrase.join(QLatin1Char(' '));
    } else {
        step_ = QStringLiteral("failed");
        error_ = shown(e);
    }
    emit changed();
}

void ResetModel::restoreInstead() {
    if (walletId_.isEmpty() || busy_ || !controller()) return;
    runRestoreInstead();
}

QCoro::Task<void> ResetModel::runRestoreInstead() {
    QPointer<ResetModel> self(this);
    QPointer<DeskController> controller(this->controller());
    busy_ = true;
    emit changed();
    // The list entry goes first and the phrase is handed over only after that succeeded, so a
    // failure leaves nothing waiting in the hand-off. On success busy_ stays set, because the page
    // is being left.
    auto r = co_await controller->removeWallet(walletId_, WalletRemoval::list, std::nullopt);
    if (!self) co_return;
    if (!r) {
        busy_ = false;
        error_ = shown(r.error());
        emit changed();
        co_return;
    }
    if (!nav()) co_return;
    // The phrase goes along in memory, never in the route argument.
    OnbPhraseHandOff::put(QStringLiteral("restore"), entry_->phrase());
    nav()->reset(DeskRoute::restore, restoreSampleArg());
}

void ResetModel::toUnlock() { leave(std::nullopt); }

// Without a wallet id the unlock page opens plainly. With one it opens on that wallet, together
// with the notice if there is one.
void ResetModel::leave(const std::optional<QString>& notice) {
    if (!nav()) return;
    if (walletId_.isEmpty())
        nav()->reset(DeskRoute::unlock);
    else if (notice)
        nav()->reset(DeskRoute::unlock, unlockAddedArg(walletId_, notice));
    else
        nav()->reset(DeskRoute::unlock, unlockPickArg(walletId_));
}

}  // namespace korvo::app::desk::onboarding
