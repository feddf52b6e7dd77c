#pragma once
// The remove dialog's model: takes a wallet off this computer's list (its
// files stay) or, for the wallet open now, deletes it after the user typed
// its name, gave its password and said the phrase is written down. For a
// wallet that is not open it offers the way to unlock it (deleting needs
// the wallet open). The caller's request (`mode`) and whether the wallet is
// the open one are read once, when the dialog opens.
#include <QString>

#include <optional>

#include "l10n/app_localizations.h"
#include "onb_model.hpp"

namespace korvo::app::desk::onboarding {

/// What the caller asks the dialog for.
enum class RemoveMode { list, app, everything };
std::optional<RemoveMode> removeModeOf(const QString& name);
/// The removal chosen at first use: none when the user must pick.
std::optional<WalletRemoval> firstRemoval(std::optional<RemoveMode> mode, bool isOpen);

class RemoveWalletModel : public OnbModel {
    Q_OBJECT
    /// The wallet to act on, by id (its name and folder come from the list).
    Q_PROPERTY(QString walletId READ walletId WRITE setWalletId NOTIFY changed)
    /// "list", "app", "everything", or empty for no mode.
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ texts WRITE setTexts NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    /// The wallet was the open one when the dialog opened.
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
    /// "list", "delete", or empty while the user has not picked.
    Q_PROPERTY(QString choice READ choice NOTIFY changed)
    Q_PROPERTY(QString typedName READ typedName WRITE setTypedName NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool phraseWritten READ phraseWritten WRITE setPhraseWritten NOTIFY changed)
    Q_PROPERTY(bool nameOk READ nameOk NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  public:
    using OnbModel::OnbModel;

    QString walletId() const { return walletId_; }
    void setWalletId(const QString& id);
    QString mode() const { return mode_; }
    void setMode(const QString& mode);
    AppLocalizations* texts() const { return texts_; }
    void setTexts(AppLocalizations* texts);
    QString name() const;
    QString folder() const;
    bool isOpen() const { return isOpen_; }
    QString choice() const;
    QString typedName() const { return typedName_; }
    void setTypedName(const QString& text);
    QString password() const { return password_; }
    void setPassword(const QString& text);
    bool phraseWritten() const { return phraseWritten_; }
    void setPhraseWritten(bool on);
    bool nameOk() const;
    bool ready() const;
    bool busy() const { return busy_; }
    QString errorText() const { return error_; }

    /// The dialog opens: the fields empty, whether the wallet is open and the
    /// first removal read now and kept while it is shown.
    Q_INVOKABLE void start();
    /// The user picks "list" or "delete" (ignored while busy).
    Q_INVOKABLE void choose(const QString& removal);
    Q_INVOKABLE void remove();
    /// Locks an open wallet, picks this one and goes to the unlock page,
    /// which opens the account page after unlocking.
    Q_INVOKABLE void unlockThis();
    /// The dialog closed: the password is dropped.
    Q_INVOKABLE void finish();

  signals:
    void changed();
    /// The dialog closes (a removal went through, or the unlock page opens).
    void closeRequested();
    /// The removal went through: "list" or "delete", and the wallet's name.
    void removed(const QString& removal, const QString& name);
    /// An ok notice for the shell's toast.
    void notice(const QString& title, const QString& text);

  private:
    const WalletEntry* entry() const;
    QString errorOf(const DeskError& e) const;
    QCoro::Task<void> runRemove(WalletRemoval removal);
    QCoro::Task<void> runUnlock();
    QCoro::Task<void> loadList();

    QString walletId_;
    QString mode_;
    QPointer<AppLocalizations> texts_;
    bool isOpen_{false};
    std::optional<WalletRemoval> removal_;
    QString typedName_;
    QString password_;
    bool phraseWritten_{false};
    bool busy_{false};
    QString error_;
};

}  // namespace korvo::app::desk::onboarding
