#pragma once
// What every view model of the wallet screens shares: the controller it
// reads the desktop state from and acts through, the catalogue its texts
// come from (English until a screen hands it the shown one), the clock of
// "now", and the toast signal the screen turns into a message.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include "desk_controller.hpp"
#include "desk_pairing.hpp"
#include "l10n/app_localizations.h"
#include "wallet_words.hpp"

namespace korvo::app::desk::wallet {

/// Offers to link another device show only while linked devices are
/// switched on and the open wallet has a linked-devices service to link them.
bool deskLinkOffersOn(const DeskController& controller);

class WalletViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        korvo::app::desk::DeskController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(AppLocalizations* texts READ textsObject WRITE setTexts NOTIFY changed)
    Q_PROPERTY(bool hideAmounts READ hideAmounts NOTIFY changed)
  public:
    explicit WalletViewModel(QObject* parent = nullptr);

    DeskController* controller() const { return controller_; }
    void setController(DeskController* c);
    AppLocalizations* textsObject() const { return texts_; }
    void setTexts(AppLocalizations* t);
    const AppLocalizations& texts() const { return texts_ ? *texts_ : AppLocalizations::english(); }
    void setClock(DeskClockPtr clock) { clock_ = std::move(clock); }
    /// The clock view models made from now on start with: the run's clock
    /// (start-up sets it to the providers' clock), the system's by default.
    static void setDefaultClock(DeskClockPtr clock);
    static DeskClockPtr defaultClock();
    const DeskClockPtr& clock() const { return clock_; }
    QDateTime now() const { return clock_->now(); }

    bool hideAmounts() const { return controller_ && controller_->state().settings.hideAmounts; }
    /// A change of one payment's row comes as `rowChanged` instead of `changed`.
    void setRowsInPlace(bool on) { rowsInPlace_ = on; }
    /// Stores the settings with the amounts shown or hidden the other way.
    Q_INVOKABLE void toggleHideAmounts();

    /// The open wallet's pairing state, the one the send page follows; none
    /// without a controller.
    DeskPairing* pairing() const;
    /// The paired contact whose mailbox carries `tx`, and whether pairing
    /// messages wait because relay payments are off.
    TxMailbox mailboxOf(const Tx& tx) const;
    /// `mailboxOf` for a payment row: besides the payment's own pairing, a
    /// sent payment without an address that waits is named by the pairing
    /// its slate went through. The slate is asked once, and again after the
    /// pairing records changed; until the answer is in, the row shows no
    /// name, and an answer that names another pairing redraws the row.
    TxMailbox rowMailboxOf(const Tx& tx) const;

  signals:
    void controllerChanged();
    /// Anything shown may have changed: the state, the language or the clock.
    void changed();
    /// Only the payment `key` of the state's list changed (new, changed or
    /// gone); told instead of `changed` to a model that updates rows in place.
    void rowChanged(const QString& key);
    /// A message for the user: `tone` is a design tone (E.Tone*).
    void toast(int tone, QString title, QString text);

  protected:
    /// Called whenever the state or the language changed.
    virtual void rebuild() {}
    /// Called when the pairing records changed (a pairing event came), just
    /// before the rebuild: what was looked up from them may be asked again.
    virtual void pairingRecordsChanged() {}
    const DeskState* state() const { return controller_ ? &controller_->state() : nullptr; }
    void refresh();

  private:
    QPointer<DeskController> controller_;
    QPointer<AppLocalizations> texts_;
    DeskClockPtr clock_{defaultClock()};
    /// A change of one payment is told as `rowChanged`.
    bool rowsInPlace_{false};
    QMetaObject::Connection stateConn_;
    QMetaObject::Connection textsConn_;
    QMetaObject::Connection pairingConn_;
    QMetaObject::Connection pairingApiConn_;
    /// Slate id → the pairing id its pairing slate names (empty: none), once answered.
    mutable QHash<QString, QString> slatePairing_;
    /// Slates asked since the pairing records last changed.
    mutable QSet<QString> slateAsked_;
};

}  // namespace korvo::app::desk::wallet
