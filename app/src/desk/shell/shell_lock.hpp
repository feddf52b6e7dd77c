#pragma once
// The one way the open wallet is locked from the shell: the lock shortcut,
// the shell's lock button, the auto-lock, the close road and a wallet switch
// all come here. A second request while one runs does nothing, and the lock
// waits for the wallet at most `kLockLimit`: a call that hangs in the wallet
// never keeps the window on a wallet page. A wallet closed under the user
// takes the same way back to the unlock page.
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <chrono>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

enum class LockOutcome { locked, timedOut, failed, alreadyLocking };

class DeskShellLock : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool locking READ locking NOTIFY lockingChanged)
  public:
    /// The wallet facade's own limit for locking an open wallet.
    static constexpr std::chrono::seconds kLockLimit{30};

    DeskShellLock(DeskController* controller, DeskNav* nav, DeskClockPtr clock, QObject* parent = nullptr);

    bool locking() const { return locking_; }
    DeskController* controller() const { return controller_; }
    DeskNav* nav() const { return nav_; }
    const DeskClockPtr& clock() const { return clock_; }
    /// The catalogue a failed lock is told in (the window's); English without one.
    void setTexts(const AppLocalizations* texts) { texts_ = texts; }

    /// A wallet closed under the user (its reopening failed): every dialog
    /// and the tour close, the history is reset to the unlock page with the
    /// reason as its argument, and the reason is cleared once told.
    void showClosed();

    /// Locks through the controller, then closes every dialog and resets the
    /// history to the unlock page with `then` as its argument. On a failure
    /// of the lock nothing moves.
    QCoro::Task<LockOutcome> lockWallet(QVariant then = {});
    /// The same for QML and key handlers; the outcome is not awaited.
    Q_INVOKABLE void lock(const QVariant& then = {});

  signals:
    void lockingChanged();
    /// Every dialog, menu and the tour close (the unlock page follows).
    void closeOverlays();
    /// A short message to show, by catalogue key.
    void notice(const QString& key);
    /// A lock that failed, in the window's words.
    void failed(const QString& message);

  private:
    void setLocking(bool on);

    QPointer<DeskController> controller_;
    QPointer<DeskNav> nav_;
    DeskClockPtr clock_;
    const AppLocalizations* texts_{nullptr};
    bool locking_{false};
};

}  // namespace korvo::app::desk
