#pragma once
// Locks the open wallet after a time without input. Only alive while a
// wallet page shows: key events anywhere restart the countdown, pointer
// input at most once a second. When the period ends during a wallet scan the
// wallet locks all the same: the lock stops the scan, which keeps the
// progress it has saved, so a long scan never keeps an idle wallet open.
#include <QObject>

#include <functional>
#include <optional>

#include "desk_clock.hpp"

namespace korvo::app::desk {

class DeskAutoLock : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  public:
    static constexpr Millis kThrottle{1000};

    /// `lock` runs the shell's one lock path; `scanning` tells whether a
    /// wallet scan runs now (for the log).
    DeskAutoLock(DeskClockPtr clock, std::function<void()> lock, std::function<bool()> scanning,
                 QObject* parent = nullptr);
    ~DeskAutoLock() override;

    bool active() const { return active_; }
    /// On while the shell shows; turning it off cancels both timers.
    void setActive(bool on);
    /// The period in minutes, none when auto-lock is off. A change restarts the countdown.
    void setPeriod(std::optional<int> minutes);
    std::optional<int> period() const { return minutes_; }

    /// A key event: restarts the countdown every time.
    Q_INVOKABLE void key();
    /// Pointer input: restarts the countdown unless it was restarted less than a second ago.
    Q_INVOKABLE void poke();
    /// Whether a lock countdown runs.
    bool counting() const { return lockTimer_ != 0; }

    /// Watches the application's input while active (keys and pointer of
    /// every window of the process).
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    void activeChanged();

  private:
    void restart();
    void stopTimers();
    void fire();

    DeskClockPtr clock_;
    std::function<void()> lock_;
    std::function<bool()> scanning_;
    std::optional<int> minutes_{15};
    bool active_{false};
    int lockTimer_{0};
    int throttleTimer_{0};
    bool filtering_{false};
};

}  // namespace korvo::app::desk
