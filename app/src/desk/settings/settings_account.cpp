/*
 * Holds the state of the wallet's settings page and saves what the user changes there. Each change
 * of the controller's state runs follow(), which fills the label and asks about the remembered
 * password once, then signals a change. User actions check their input first and then start a
 * coroutine, whose outcome is told through notice() when texts are set. The page can be destroyed
 * while a coroutine waits, so each one tests a guarded pointer to the model before it touches a
 * member again. Preferences must be set before the first state with an account, because the label
 * is not filled a second time.
 */
#include "settings_account.hpp"

#include <QDateTime>
#include <QFileInfo>

#include "file_chip.hpp"
#include "l10n/app_localizations.h"
#include "l10n/locale_format.h"
#include "settings_frame.hpp"

namespace korvo::app::desk {

const std::vector<int>& autoLockChoices() {
    // Every entry but the last is positive; runAutoLock() relies on that sign to tell minutes from
    // never.
    static const std::vector<int> choices{1, 2, 5, 10, 15, 30, 45, 60, -1};
    return choices;
}

SettingsAccountModel::SettingsAccountModel(QObject* parent) : QObject(parent), devicesRun_(DeskDeviceRun::installed()) {
    if (devicesRun_) connect(devicesRun_, &DeskDeviceRun::serviceChanged, this, &SettingsAccountModel::followDevices);
    followDevices();
}

// Runs again whenever the service is replaced. The old connection is cut first, so only the
// current service refreshes the row, and without a service nothing is watched.
void SettingsAccountModel::followDevices() {
    disconnect(devicesWatch_);
    if (devicesRun_ && devicesRun_->service())
        devicesWatch_ = connect(devicesRun_->service().get(), &devices::DeviceService::changed, this,
                                &SettingsAccountModel::changed);
    emit changed();
}

void SettingsAccountModel::setController(DeskController* c) {
    if (controller_ == c) return;
    disconnect(stateWatch_);
    controller_ = c;
    if (c) stateWatch_ = connect(c, &DeskController::stateChanged, this, &SettingsAccountModel::follow);
    // Called directly because a controller that already has an account may not signal again soon,
    // and the page would stay in its loading state.
    follow();
}

void SettingsAccountModel::setTexts(AppLocalizations* t) {
    if (texts_ == t) return;
    texts_ = t;
    emit changed();
}

// The model's own preferences win over the installed ones. The result can be null, so callers test
// it.
SettingsPrefsController* SettingsAccountModel::prefs() const {
    return prefs_ ? prefs_.data() : SettingsPrefsController::installed();
}

void SettingsAccountModel::follow() {
    const auto account = controller_ ? controller_->state().account : std::nullopt;
    if (account && !filled_) {
        // Set once for the life of the model: later states, even from another controller, leave
        // the field alone.
        filled_ = true;
        const auto* p = prefs();
        const auto stored = p ? p->prefs().walletLabel : std::nullopt;
        // The stored label counts only for a wallet without an id. With "Savings" stored, such a
        // wallet shows "Savings", while one with an id shows the name from its account.
        label_ = stored && !stored->isEmpty() && !account->id ? *stored : account->name;
        emit labelFilled();
    }
    if (account && !askedRemembered_) {
        // Marked before the question is sent, so states that arrive while it is pending do not ask
        // again.
        askedRemembered_ = true;
        readRemembered();
    }
    emit changed();
}

// The getters below call this before they read the account, which is what makes their dereferences
// valid.
bool SettingsAccountModel::loading() const { return !controller_ || !controller_->state().account; }

QString SettingsAccountModel::name() const { return loading() ? QString() : controller_->state().account->name; }

bool SettingsAccountModel::devices() const {
    // loading() has to come first: it also covers a missing controller, which the next terms
    // dereference.
    return !loading() && controller_->state().settings.advanced.linkedDevicesOn() && controller_->hasDeviceService() &&
           settingsPageOffered(DeskRoute::settingsDevices);
}

QString SettingsAccountModel::devicesLine() const {
    const auto& l = texts_ ? *texts_ : AppLocalizations::english();
    const auto service = devicesRun_ ? devicesRun_->service() : nullptr;
    // Stands in for the device book while there is no service, so the line is worded as for a book
    // with no devices.
    static const std::vector<devices::LinkedDevice> none;
    return devicesStateLine(l, service ? service->book().devices : none, QDateTime::currentMSecsSinceEpoch());
}

void SettingsAccountModel::openDevices() {
    // Tests the row's condition again, as the feature or service can go away after the row was
    // drawn.
    if (nav_ && devices()) nav_->go(DeskRoute::settingsDevices);
}

QString SettingsAccountModel::walletFolder() const {
    return loading() ? QString() : controller_->state().account->folder;
}

QString SettingsAccountModel::appFolder() const {
    const QString root = loading() ? QString() : controller_->state().account->rootFolder;
    return root.isEmpty() ? QStringLiteral("~/.config/mura-wallet") : root;
}

// An empty result means a wallet without an id; runSave() chooses the label's place by it.
QString SettingsAccountModel::walletId() const {
    if (loading()) return {};
    return controller_->state().account->id.value_or(QString());
}

QString SettingsAccountModel::errorOf(const DeskError& e) const {
    return e.text(texts_ ? *texts_ : AppLocalizations::english());
}

QVariantList SettingsAccountModel::autoLockItems() const {
    QVariantList out;
    for (int v : autoLockChoices()) {
        const QString label = !texts_
                                  ? QString::number(v)
                                  : ::korvo::l10n::autoLockLabel(*texts_, v < 0 ? std::nullopt : std::optional<int>(v));
        out << QVariantMap{{QStringLiteral("value"), v}, {QStringLiteral("label"), label}};
    }
    return out;
}

int SettingsAccountModel::autoLock() const {
    // Shown only until a controller is set; pickAutoLock() does nothing in that time.
    if (!controller_) return 15;
    const auto& s = controller_->state().settings;
    return s.autoLockOn ? s.autoLockMinutes : -1;
}

// Needs a controller, which follow() guarantees by calling it only with an account at hand. A
// failed answer changes nothing, so remembered_ keeps its initial false.
QCoro::Task<void> SettingsAccountModel::readRemembered() {
    QPointer<SettingsAccountModel> self(this);
    QPointer<DeskController> controller(controller_);
    DeskWalletApi& api = controller->api();
    const QString id = walletId();
    auto asking = api.wallets.isRemembered(id);
    auto r = co_await asking;
    if (!self || !r) co_return;
    remembered_ = *r;
    emit changed();
}

void SettingsAccountModel::saveLabel(const QString& text) {
    // Blanks around the label are not saved, and a label of blanks alone is refused like an empty
    // one.
    const QString label = text.trimmed();
    if (label.isEmpty()) {
        if (texts_)
            emit notice(QStringLiteral("warn"), texts_->deskSetAcctLabelNotSaved(), texts_->deskSetAcctEnterLabel());
        return;
    }
    if (!controller_ || loading()) return;
    runSave(label);
}

// Takes the label by value, since a reference could be dead once the coroutine resumes. A wallet
// with an id is renamed through the controller; one without an id skips that step and keeps its
// label in the preferences alone.
QCoro::Task<void> SettingsAccountModel::runSave(QString label) {
    QPointer<SettingsAccountModel> self(this);
    QPointer<DeskController> controller(controller_);
    const QString id = walletId();
    if (!id.isEmpty()) {
        auto renaming = controller->renameWallet(id, label);
        auto r = co_await renaming;
        if (!self) co_return;
        if (!r) {
            if (texts_) emit notice(QStringLiteral("risk"), texts_->deskSetAcctLabelNotSaved(), errorOf(r.error()));
            co_return;
        }
    }
    if (auto* p = prefs()) {
        SettingsPrefs next = p->prefs();
        // Reached only after a successful rename when there is an id. The preference is then
        // cleared, so the label lives in one place. Starting from a copy of the current
        // preferences keeps the other fields.
        next.walletLabel = id.isEmpty() ? label : QString();
        p->set(next);
    }
    if (texts_) emit notice(QStringLiteral("ok"), texts_->deskSetAcctLabelSaved(), label);
}

void SettingsAccountModel::forget() {
    if (!controller_) return;
    runForget();
}

QCoro::Task<void> SettingsAccountModel::runForget() {
    QPointer<SettingsAccountModel> self(this);
    QPointer<DeskController> controller(controller_);
    DeskWalletApi& api = controller->api();
    const QString id = walletId();
    auto forgetting = api.wallets.forgetRemembered(id);
    auto r = co_await forgetting;
    if (!self) co_return;
    if (!r) {
        if (texts_) emit notice(QStringLiteral("risk"), texts_->deskSetAcctNotForgotten(), errorOf(r.error()));
        co_return;
    }
    // Cleared only after success, so the page goes on showing the password as remembered when
    // forgetting it failed.
    remembered_ = false;
    emit changed();
    if (texts_) emit notice(QStringLiteral("ok"), texts_->deskSetAcctForgotten(), texts_->deskSetAcctForgottenText());
}

void SettingsAccountModel::pickAutoLock(int value) {
    // Picking the value already in force saves nothing.
    if (!controller_ || value == autoLock()) return;
    runAutoLock(value);
}

QCoro::Task<void> SettingsAccountModel::runAutoLock(int value) {
    QPointer<SettingsAccountModel> self(this);
    QPointer<DeskController> controller(controller_);
    DeskSettings next = controller->state().settings;
    next.autoLockOn = value > 0;
    // Switching to never leaves the minutes untouched: from 30, a pick of -1 turns auto-lock off
    // and still stores 30.
    if (value > 0) next.autoLockMinutes = value;
    auto saving = controller->saveSettings(next);
    auto r = co_await saving;
    if (!self) co_return;
    if (!r && texts_) emit notice(QStringLiteral("risk"), texts_->deskSetAcctAutoLockNotSaved(), errorOf(r.error()));
    // Sent after a failure as well, so that a selector which already moved to the new choice reads
    // the value in force again.
    emit changed();
}

void SettingsAccountModel::openFolder(const QString& path) {
    // A path that is missing or names a file ends here with a warning, before the system is asked
    // to open anything.
    if (path.isEmpty() || !QFileInfo(path).isDir()) {
        if (texts_) emit notice(QStringLiteral("warn"), texts_->deskSetAcctFolderNotFound(), path);
        return;
    }
    runOpen(path);
}

QCoro::Task<void> SettingsAccountModel::runOpen(QString path) {
    QPointer<SettingsAccountModel> self(this);
    auto opening = transfer::openFolder(path);
    const bool opened = co_await opening;
    // Success stays silent, as the opened folder speaks for itself; only a refusal gives a notice.
    if (!self || opened) co_return;
    if (texts_) emit notice(QStringLiteral("warn"), texts_->deskSetLnodeFolderNotOpened(), path);
}

void SettingsAccountModel::runSetup() {
    if (nav_) nav_->go(DeskRoute::setup);
}

}  // namespace korvo::app::desk
