#pragma once
// The models of the account page's two wallet dialogs: deleting the wallet
// open now (its password and the written-down phrase first), and changing
// its password. Each is busy while its operation runs; the dialog cannot
// be dismissed then. A failure stays in the dialog as its error text,
// except a deletion that ended with the wallet locked, which leaves.
#include <QObject>
#include <QPointer>
#include <QString>

#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

/// The controller, the navigation and the texts a dialog model acts with.
class WalletDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY changed)
    Q_PROPERTY(korvo::app::desk::DeskNav* nav READ nav WRITE setNav NOTIFY changed)
    Q_PROPERTY(AppLocalizations* texts READ texts WRITE setTexts NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  public:
    using QObject::QObject;
    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    DeskNav* nav() const { return nav_; }
    void setNav(DeskNav* n);
    AppLocalizations* texts() const { return texts_; }
    void setTexts(AppLocalizations* t);
    bool busy() const { return busy_; }
    QString errorText() const { return error_; }

  signals:
    void changed();
    void closeRequested();
    /// A notice for the shell's toast: tone ("ok", "warn"), title and text.
    void notice(const QString& tone, const QString& title, const QString& text);

  protected:
    QString errorOf(const DeskError& e) const;
    QPointer<DeskController> controller_;
    QPointer<DeskNav> nav_;
    QPointer<AppLocalizations> texts_;
    bool busy_{false};
    QString error_;
};

class DeleteWalletModel : public WalletDialogModel {
    Q_OBJECT
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool phraseWritten READ phraseWritten WRITE setPhraseWritten NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
  public:
    using WalletDialogModel::WalletDialogModel;
    QString password() const { return password_; }
    void setPassword(const QString& text);
    bool phraseWritten() const { return phraseWritten_; }
    void setPhraseWritten(bool on);
    bool ready() const { return !busy_ && phraseWritten_ && !password_.isEmpty(); }

    /// The dialog opens or closes: the fields empty.
    Q_INVOKABLE void clear();
    Q_INVOKABLE void deleteWallet();

  private:
    QCoro::Task<void> run(QString id);
    /// A refused or failed deletion: told inside the dialog, or, when the
    /// wallet is locked by now, the dialog closes, the page leaves and a
    /// toast says why.
    void failed(const DeskError& e);
    /// The welcome page with no wallet left, else the unlock page.
    void leave();
    QString password_;
    bool phraseWritten_{false};
};

class ChangePasswordModel : public WalletDialogModel {
    Q_OBJECT
    Q_PROPERTY(QString current READ current WRITE setCurrent NOTIFY changed)
    Q_PROPERTY(QString fresh READ fresh WRITE setFresh NOTIFY changed)
    Q_PROPERTY(QString repeat READ repeat WRITE setRepeat NOTIFY changed)
    /// The field messages: "" or the text under the field.
    Q_PROPERTY(QString freshMessage READ freshMessage NOTIFY changed)
    Q_PROPERTY(QString repeatMessage READ repeatMessage NOTIFY changed)
    Q_PROPERTY(bool wrongPassword READ wrongPassword NOTIFY changed)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)
  public:
    using WalletDialogModel::WalletDialogModel;
    QString current() const { return current_; }
    void setCurrent(const QString& text);
    QString fresh() const { return fresh_; }
    void setFresh(const QString& text);
    QString repeat() const { return repeat_; }
    void setRepeat(const QString& text);
    QString freshMessage() const;
    QString repeatMessage() const;
    bool wrongPassword() const { return wrong_; }
    bool valid() const;

    Q_INVOKABLE void clear();
    Q_INVOKABLE void save();

  private:
    QCoro::Task<void> run();
    QString current_;
    QString fresh_;
    QString repeat_;
    bool wrong_{false};
};

}  // namespace korvo::app::desk
