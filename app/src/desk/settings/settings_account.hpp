#pragma once
// Settings › This wallet: the open wallet's label, where its files are, the
// setup assistant and the security rows (auto-lock, the remembered
// password, the password change and deleting the wallet). The label field
// is filled once per page, so a later rename elsewhere does not overwrite
// what the user typed.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "desk_controller.hpp"
#include "desk_devices.hpp"
#include "desk_nav.hpp"
#include "l10n/app_localizations.h"
#include "settings_prefs.hpp"

namespace korvo::app::desk {

/// The auto-lock choices in their order: minutes, then -1 for never.
const std::vector<int>& autoLockChoices();

class SettingsAccountModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::DeskNav* nav READ nav WRITE setNav NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ texts WRITE setTexts NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    /// What the label field starts with: filled once per page.
    Q_PROPERTY(QString label READ label NOTIFY labelFilled)
    Q_PROPERTY(QString walletFolder READ walletFolder NOTIFY changed)
    Q_PROPERTY(QString appFolder READ appFolder NOTIFY changed)
    Q_PROPERTY(bool remembered READ remembered NOTIFY changed)
    /// { value, label } per auto-lock choice.
    Q_PROPERTY(QVariantList autoLockItems READ autoLockItems NOTIFY changed)
    /// Minutes while auto-lock is on, else -1.
    Q_PROPERTY(int autoLock READ autoLock NOTIFY changed)
    /// Whether the Linked devices row shows: the feature on, its page in the
    /// program and a device service for the open wallet.
    Q_PROPERTY(bool devices READ devices NOTIFY changed)
    /// The Linked devices row's state line: who is linked and when last heard of.
    Q_PROPERTY(QString devicesLine READ devicesLine NOTIFY changed)
  public:
    explicit SettingsAccountModel(QObject* parent = nullptr);
    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    DeskNav* nav() const { return nav_; }
    void setNav(DeskNav* n) {
        nav_ = n;
        emit changed();
    }
    AppLocalizations* texts() const { return texts_; }
    void setTexts(AppLocalizations* t);
    void setPrefs(SettingsPrefsController* prefs) { prefs_ = prefs; }

    bool loading() const;
    QString name() const;
    QString label() const { return label_; }
    QString walletFolder() const;
    QString appFolder() const;
    bool remembered() const { return remembered_; }
    QVariantList autoLockItems() const;
    int autoLock() const;
    bool devices() const;
    QString devicesLine() const;

    /// Saves the typed label: the registry's name when the wallet has an id,
    /// else the page's own preference.
    Q_INVOKABLE void saveLabel(const QString& text);
    Q_INVOKABLE void forget();
    Q_INVOKABLE void pickAutoLock(int value);
    /// Opens a folder of the page's, or says why not.
    Q_INVOKABLE void openFolder(const QString& path);
    Q_INVOKABLE void runSetup();
    Q_INVOKABLE void openDevices();

  signals:
    void changed();
    void labelFilled();
    /// A notice for the shell's toast: tone ("ok", "warn", "risk"), title and text.
    void notice(const QString& tone, const QString& title, const QString& text);

  private:
    void follow();
    void followDevices();
    QString walletId() const;
    QString errorOf(const DeskError& e) const;
    SettingsPrefsController* prefs() const;
    QCoro::Task<void> readRemembered();
    QCoro::Task<void> runSave(QString label);
    QCoro::Task<void> runForget();
    QCoro::Task<void> runAutoLock(int value);
    QCoro::Task<void> runOpen(QString path);

    QPointer<DeskController> controller_;
    QPointer<DeskNav> nav_;
    QPointer<AppLocalizations> texts_;
    QPointer<SettingsPrefsController> prefs_;
    QMetaObject::Connection stateWatch_;
    QPointer<DeskDeviceRun> devicesRun_;
    QMetaObject::Connection devicesWatch_;
    QString label_;
    bool filled_{false};
    bool remembered_{false};
    bool askedRemembered_{false};
};

}  // namespace korvo::app::desk
