/*
 * Drives the dialog that takes one wallet off the list or deletes it, and the side path that
 * unlocks that wallet first. start() resets the form and picks the initial removal from mode_ and
 * whether the wallet is open; choose() may change it, and ready() gates remove(). Removing and
 * unlocking run as coroutines under the shared busy_ flag, which blocks a second action until the
 * first ends. Each coroutine checks through a QPointer that the model still exists after waiting.
 */
#include "remove_wallet_model.hpp"

#include "l10n/app_localizations.h"
#include "onb_parts.hpp"

namespace korvo::app::desk::onboarding {

std::optional<RemoveMode> removeModeOf(const QString& name) {
    if (name == QLatin1String("list")) return RemoveMode::list;
    if (name == QLatin1String("app")) return RemoveMode::app;
    if (name == QLatin1String("everything")) return RemoveMode::everything;
    return std::nullopt;
}

// Deletion is preselected only for an open wallet: "everything" gives remove when open and list
// when closed. With no recognised mode, an open wallet gets no preselection, so ready() stays
// false until choose() is called.
std::optional<WalletRemoval> firstRemoval(std::optional<RemoveMode> mode, bool isOpen) {
    if (!mode) return isOpen ? std::nullopt : std::optional(WalletRemoval::list);
    if (*mode == RemoveMode::list) return WalletRemoval::list;
    return isOpen ? WalletRemoval::remove : WalletRemoval::list;
}

void RemoveWalletModel::setWalletId(const QString& id) {
    if (id == walletId_) return;
    walletId_ = id;
    emit changed();
}

void RemoveWalletModel::setMode(const QString& mode) {
    if (mode == mode_) return;
    mode_ = mode;
    emit changed();
}

void RemoveWalletModel::setTexts(AppLocalizations* texts) {
    if (texts_ == texts) return;
    texts_ = texts;
    emit changed();
}

// Looked up anew on each call and null while the list is not loaded or lacks the id; callers use
// the pointer at once and don't keep it.
const WalletEntry* RemoveWalletModel::entry() const {
    if (!controller() || !controller()->state().wallets) return nullptr;
    for (const auto& w : *controller()->state().wallets)
        if (w.id == walletId_) return &w;
    return nullptr;
}

QString RemoveWalletModel::name() const {
    const auto* e = entry();
    return e ? e->name : QString();
}

QString RemoveWalletModel::folder() const {
    const auto* e = entry();
    return e ? e->path : QString();
}

QString RemoveWalletModel::choice() const {
    if (!removal_) return {};
    return *removal_ == WalletRemoval::list ? QStringLiteral("list") : QStringLiteral("delete");
}

void RemoveWalletModel::setTypedName(const QString& text) {
    if (text == typedName_) return;
    typedName_ = text;
    emit changed();
}

void RemoveWalletModel::setPassword(const QString& text) {
    if (text == password_) return;
    password_ = text;
    // The shown error belongs to the previous attempt, so a new password drops it.
    error_.clear();
    emit changed();
}

void RemoveWalletModel::setPhraseWritten(bool on) {
    if (on == phraseWritten_) return;
    phraseWritten_ = on;
    emit changed();
}

bool RemoveWalletModel::nameOk() const {
    const auto* e = entry();
    // Only the typed side is trimmed, and case matters: " Main " matches "Main", "main" does not.
    return e && typedName_.trimmed() == e->name;
}

bool RemoveWalletModel::ready() const {
    if (busy_ || !removal_ || !entry()) return false;
    // A list removal asks for no confirmation; the name, the phrase tick and the password guard
    // deletion alone.
    if (*removal_ == WalletRemoval::list) return true;
    return nameOk() && phraseWritten_ && !password_.isEmpty();
}

QString RemoveWalletModel::errorOf(const DeskError& e) const {
    return e.text(texts_ ? *texts_ : AppLocalizations::english());
}

// Needs walletId_ and mode_ set beforehand, since their setters don't recompute isOpen_ or
// removal_.
void RemoveWalletModel::start() {
    const auto account = controller() ? controller()->state().account : std::nullopt;
    isOpen_ = account && account->id && *account->id == walletId_;
    removal_ = firstRemoval(removeModeOf(mode_), isOpen_);
    typedName_.clear();
    password_.clear();
    phraseWritten_ = false;
    busy_ = false;
    error_.clear();
    emit changed();
    // The unlock page lists the wallets itself: the state may not hold them yet.
    if (!entry() && controller()) loadList();
}

QCoro::Task<void> RemoveWalletModel::loadList() {
    QPointer<RemoveWalletModel> self(this);
    QPointer<DeskController> controller(this->controller());
    auto loading = controller->loadWallets();
    (void)co_await loading;
    // The load's result is ignored; the signal makes name and folder be read again, and they stay
    // empty if the wallet is still not listed.
    if (self) emit changed();
}

void RemoveWalletModel::choose(const QString& removal) {
    if (busy_) return;
    if (removal == QLatin1String("list")) {
        removal_ = WalletRemoval::list;
    } else if (removal == QLatin1String("delete") && isOpen_) {
        removal_ = WalletRemoval::remove;
    } else {
        return;
    }
    error_.clear();
    emit changed();
}

void RemoveWalletModel::remove() {
    if (!ready() || !controller()) return;
    // Set before the coroutine starts, so a second call fails in ready().
    busy_ = true;
    error_.clear();
    emit changed();
    runRemove(*removal_);
}

QCoro::Task<void> RemoveWalletModel::runRemove(WalletRemoval removal) {
    QPointer<RemoveWalletModel> self(this);
    QPointer<DeskController> controller(this->controller());
    // Copied before the wait, because the entry may be gone from the list once the removal
    // succeeds, and the notice still needs the name.
    const QString name = this->name();
    const QString id = walletId_;
    // Only a deletion is given the password; a list removal needs none.
    const std::optional<QString> password =
        removal == WalletRemoval::remove ? std::optional<QString>(password_) : std::nullopt;
    auto removing = controller->removeWallet(id, removal, password);
    auto r = co_await removing;
    if (!self) co_return;
    busy_ = false;
    // A failure keeps the typed name, tick and password, so the user can try again from the same
    // form.
    if (!r) {
        error_ = errorOf(r.error());
        emit changed();
        co_return;
    }
    password_.clear();
    emit changed();
    emit closeRequested();
    const bool listed = removal == WalletRemoval::list;
    // Without texts the title is the bare name. The line about kept files goes only with a list
    // removal.
    const QString title = !texts_  ? name
                          : listed ? texts_->deskSetDlgRemoveToastList(name)
                                   : texts_->deskSetDlgRemoveToastDeleted(name);
    emit notice(title, listed && texts_ ? texts_->deskSetDlgRemoveFilesKept() : QString());
    emit removed(listed ? QStringLiteral("list") : QStringLiteral("delete"), name);
}

void RemoveWalletModel::unlockThis() {
    if (busy_ || isOpen_ || walletId_.isEmpty() || !controller()) return;
    busy_ = true;
    error_.clear();
    emit changed();
    runUnlock();
}

QCoro::Task<void> RemoveWalletModel::runUnlock() {
    QPointer<RemoveWalletModel> self(this);
    QPointer<DeskController> controller(this->controller());
    const QString id = walletId_;
    // An open wallet is locked before the other is selected; if locking fails, the selection is
    // never attempted.
    if (controller->state().account) {
        auto locking = controller->lock();
        auto locked = co_await locking;
        if (!self) co_return;
        if (!locked) {
            busy_ = false;
            error_ = errorOf(locked.error());
            emit changed();
            co_return;
        }
    }
    DeskWalletApi& walletApi = controller->api();
    auto selecting = walletApi.wallets.selectWallet(id);
    auto picked = co_await selecting;
    if (!self) co_return;
    busy_ = false;
    // By now any open wallet has been locked, so a failed selection leaves the dialog showing the
    // error with no return to the earlier wallet.
    if (!picked) {
        error_ = errorOf(picked.error());
        emit changed();
        co_return;
    }
    emit changed();
    emit closeRequested();
    // The argument carries the wallet id and the account settings route to the unlock page.
    if (nav()) nav()->reset(DeskRoute::unlock, unlockPickArg(id, deskRouteName(DeskRoute::settingsAccount), false));
}

// Drops the typed secrets without touching the choice or the phrase tick, which start() resets.
void RemoveWalletModel::finish() {
    password_.clear();
    typedName_.clear();
    emit changed();
}

}  // namespace korvo::app::desk::onboarding
