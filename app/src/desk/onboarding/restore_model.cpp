/*
 * Makes a wallet from an entered phrase, through the steps words, account, restoring and failed.
 * Leaving the words step first looks for a listed wallet with the same phrase and offers that one
 * instead of a copy. The restore notes which wallets exist, makes the new one, locks a wallet that
 * was open, marks the setup as pending and goes to the setup page. The phrase stays in the
 * PhraseEntry until the restore has succeeded or the model is destroyed, so a failed attempt can
 * be repeated.
 */
#include "restore_model.hpp"

#include "log/app_log.hpp"
#include "onb_parts.hpp"

namespace korvo::app::desk::onboarding {

RestoreModel::RestoreModel(QObject* parent)
    : OnbModel(parent),
      entry_(new PhraseEntry(
          [this](const QStringList& words) { return api() ? api()->wallets.checkPhrase(words) : false; }, this)) {
    connect(entry_, &PhraseEntry::changed, this, [this] {
        // The entry reports each edit, but the model has news only when the paste hint was
        // showing.
        if (nothingToPaste_) {
            nothingToPaste_ = false;
            emit changed();
        }
    });
    connect(this, &OnbModel::wired, this, &RestoreModel::changed);
}

RestoreModel::~RestoreModel() { entry_->wipe(); }

void RestoreModel::setArg(const QVariant& arg) { sample_ = argKind(arg) == QLatin1String("restoreSample"); }

void RestoreModel::ready() {
    readNames();
    // The checker needs the wallet, so the sample waits for the controller.
    if (!sample_) return;
    sample_ = false;
    QStringList words = OnbPhraseHandOff::take(QStringLiteral("restore"));
    if (!words.isEmpty()) entry_->paste(words.join(QLatin1Char(' ')));
    for (auto& w : words) w.fill(QChar(0));
}

void RestoreModel::setName(const QString& name) {
    // The comparison uses the trimmed text, so " Savings " after "Savings" emits nothing. A name
    // of spaces only becomes empty, and runRestore() then takes the default name.
    const QString n = name.trimmed();
    if (n == name_) return;
    name_ = n;
    emit changed();
}

QString RestoreModel::defaultName() const { return nextWalletName(); }

// Without the API the answer is mainnet, which also makes datesOk() true.
QString RestoreModel::network() const { return api() ? api()->wallets.network() : QStringLiteral("mainnet"); }

void RestoreModel::setStartOpen(bool on) {
    startOpen_ = on;
    emit changed();
}

void RestoreModel::setByDate(bool on) {
    byDate_ = on;
    emit changed();
}

void RestoreModel::setStartDate(const QDateTime& day) {
    startDate_ = day;
    emit changed();
}

void RestoreModel::setHeightText(const QString& text) {
    if (text == heightText_) return;
    heightText_ = text;
    emit changed();
}

bool RestoreModel::fromHeightOk() const {
    // Only a typed height can be wrong. A closed start section or the use of a date passes, even
    // if unusable text is left in the height field.
    if (!startOpen_ || usesDate()) return true;
    return startHeightTextOk(heightText_);
}

qint64 RestoreModel::dateHeight() const { return startDate_.isValid() ? mainnetHeightForDate(startDate_) : -1; }

// Gives no value when the section is closed, whatever the fields hold, and also in date mode
// without a valid day. Otherwise the height comes from the day or from the typed text.
std::optional<std::int64_t> RestoreModel::startHeight() const {
    if (!startOpen_) return std::nullopt;
    if (usesDate()) {
        if (!startDate_.isValid()) return std::nullopt;
        return mainnetHeightForDate(startDate_);
    }
    return startHeightOf(heightText_);
}

bool RestoreModel::accountOk(const QString& password, const QString& repeat) const {
    return passwordLongEnough(password) && repeat == password && fromHeightOk();
}

void RestoreModel::pasteText(const QString& text) {
    if (PhraseEntry::split(text).isEmpty()) {
        nothingToPaste_ = true;
        emit changed();
        return;
    }
    nothingToPaste_ = false;
    entry_->pasteAndFocus(text);
}

void RestoreModel::toAccount() {
    if (checking_ || !entry_->complete() || !api()) return;
    runToAccount();
}

QCoro::Task<void> RestoreModel::runToAccount() {
    QPointer<RestoreModel> self(this);
    DeskApiPointer api(this->api());
    checking_ = true;
    emit changed();
    QStringList words = entry_->phrase();
    auto found = co_await api->wallets.walletWithPhrase(std::move(words));
    if (!self) co_return;
    checking_ = false;
    // A lookup that failed is treated like one that found nothing, so it does not hold the user
    // up. The restore can still answer sameWallet later.
    if (found && found->has_value()) {
        offer(**found);
        co_return;
    }
    step_ = QStringLiteral("account");
    emit changed();
}

// Returns to the words step before the offer shows, because runRestore() also comes here, from the
// restoring step. A filled same_ is what announces the offer.
void RestoreModel::offer(const WalletEntry& w) {
    step_ = QStringLiteral("words");
    same_ = {{QStringLiteral("id"), w.id}, {QStringLiteral("name"), w.name}, {QStringLiteral("folder"), w.path}};
    emit changed();
}

void RestoreModel::backToWords() {
    if (step_ != QLatin1String("account")) return;
    step_ = QStringLiteral("words");
    emit changed();
}

void RestoreModel::restore(const QString& password) {
    if (step_ == QLatin1String("restoring") || !api() || !controller()) return;
    runRestore(password);
}

// The password is taken by value, since the coroutine goes on after the caller's string may be
// gone.
QCoro::Task<void> RestoreModel::runRestore(QString password) {
    QPointer<RestoreModel> self(this);
    DeskApiPointer api(this->api());
    QPointer<DeskController> controller(this->controller());
    // Remembered now and acted on only after the new wallet is made, so a failed restore leaves
    // the open wallet unlocked.
    const bool wasOpen = walletOpen();
    step_ = QStringLiteral("restoring");
    error_.clear();
    locking_ = wasOpen;
    emit changed();
    auto listing = listWalletsOrFail();
    const auto listed = co_await std::move(listing);
    if (!self || !api) co_return;
    if (!listed) {
        // Without the wallets before it, the restored one could not be told from them.
        password.fill(QChar(0));
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("wallet not restored: DeskError"));
        step_ = QStringLiteral("failed");
        error_ = shown(listed.error());
        emit changed();
        co_return;
    }
    // The ids listed before the restore tell the new wallet apart: with a and b here and a, b and
    // c afterwards, c is the new one.
    QSet<QString> before;
    for (const WalletEntry& w : *listed) before.insert(w.id);
    // A picked day travels along: the wallet may find it lower on its node's chain.
    const bool fromDay = startOpen_ && usesDate() && startDate_.isValid();
    // A wallet left unnamed takes the default name in the window's language.
    const QString name = name_.isEmpty() ? defaultName() : name_;
    // A picked day is sent along with its height. In the other case startHeight() supplies the
    // typed height, or nothing for the whole chain.
    auto restoring = fromDay ? api->wallets.restoreWalletFromDay(name, password, entry_->phrase(),
                                                                 mainnetHeightForDate(startDate_), startDate_)
                             : api->wallets.restoreWallet(name, password, entry_->phrase(), startHeight());
    auto made = co_await restoring;
    password.fill(QChar(0));
    if (!self) co_return;
    if (!made) {
        platform::logWarn(QStringLiteral("desk"), QStringLiteral("wallet not restored: DeskError"));
        // The error only says that such a wallet exists, so it is looked up again to have its id,
        // name and folder for the offer. If the lookup finds none, the ordinary failure is shown.
        if (made.error().kind == DeskErrorKind::sameWallet) {
            QStringList words = entry_->phrase();
            auto same = co_await api->wallets.walletWithPhrase(std::move(words));
            if (!self) co_return;
            if (same && same->has_value()) {
                offer(**same);
                co_return;
            }
        }
        step_ = QStringLiteral("failed");
        error_ = shown(made.error());
        emit changed();
        co_return;
    }
    if (wasOpen && controller) {
        locking_ = true;
        emit changed();
        co_await controller->lock();
        if (!self) co_return;
    }
    const std::optional<QString> notice = QStringLiteral("deskOnbRestoreDone");
    const QVariantMap added = co_await addedWallet(api, before, notice);
    if (!self) co_return;
    auto onbServices = services();
    co_await markSetupPending(std::move(onbServices), added, true);
    if (!self || !nav()) co_return;
    // Wiped only when the wallet is made and the page can be left; the earlier returns for errors
    // keep the words for another try.
    entry_->wipe();
    nav()->reset(DeskRoute::setup, setupFirstRunArg(added, !before.isEmpty(), false));
}

void RestoreModel::backFromFailure() {
    if (step_ != QLatin1String("failed")) return;
    step_ = QStringLiteral("account");
    error_.clear();
    emit changed();
}

void RestoreModel::sameWalletChosen(const QString& choice) {
    const QString id = same_.value(QStringLiteral("id")).toString();
    // Cleared for every answer, which takes the offer away; "cancel" needs nothing more. The id
    // was copied out first because it is read from this map.
    same_.clear();
    emit changed();
    if (id.isEmpty() || !nav()) return;
    if (choice == QLatin1String("newPassword")) {
        // The phrase goes along in memory, never in the route argument.
        OnbPhraseHandOff::put(QStringLiteral("reset:") + id, entry_->phrase());
        nav()->go(DeskRoute::resetPassword, resetPasswordArg(id, true));
    } else if (choice == QLatin1String("open")) {
        runOpen(id);
    }
}

// The id is a copy, so it stays valid across the wait for the lock.
QCoro::Task<void> RestoreModel::runOpen(QString id) {
    QPointer<RestoreModel> self(this);
    QPointer<DeskController> controller(this->controller());
    if (walletOpen() && controller) {
        co_await controller->lock();
        if (!self) co_return;
    }
    if (!nav()) co_return;
    nav()->reset(DeskRoute::unlock, unlockPickArg(id));
}

}  // namespace korvo::app::desk::onboarding
