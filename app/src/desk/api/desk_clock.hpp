#pragma once
// The clock of the desktop layer: wall time for what the views show, a
// monotonic count for stopwatches, and timers on the UI thread. Everything
// of the desktop that waits or ticks takes one, so tests drive time by hand.
#include <QDateTime>
#include <QObject>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

namespace korvo::app::desk {

using Millis = std::chrono::milliseconds;

class DeskClock {
  public:
    virtual ~DeskClock() = default;
    virtual QDateTime now() const = 0;
    /// A monotonic count of milliseconds.
    virtual qint64 elapsedMs() const = 0;
    /// Runs `callback` once after `delay` on the UI thread; the id cancels it.
    virtual int callAfter(Millis delay, std::function<void()> callback) = 0;
    virtual void cancel(int id) = 0;

    /// Suspends the caller for `delay`.
    QCoro::Task<void> sleep(Millis delay);
};

using DeskClockPtr = std::shared_ptr<DeskClock>;

/// The system's clocks and Qt's timers.
class SystemDeskClock : public DeskClock {
  public:
    SystemDeskClock();
    ~SystemDeskClock() override;
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 elapsedMs() const override;
    int callAfter(Millis delay, std::function<void()> callback) override;
    void cancel(int id) override;

  private:
    std::unique_ptr<QObject> context_;
    std::map<int, QObject*> timers_;
    int next_{1};
};

/// A clock that moves only when told: timers fire in deadline order (then in
/// the order they were set) as `advance` passes their deadlines.
class ManualDeskClock : public DeskClock {
  public:
    explicit ManualDeskClock(QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC))
        : start_(std::move(start)) {}
    QDateTime now() const override { return start_.addMSecs(elapsed_); }
    qint64 elapsedMs() const override { return elapsed_; }
    int callAfter(Millis delay, std::function<void()> callback) override;
    void cancel(int id) override { pending_.erase(id); }

    /// Moves time on by `by`, firing every timer that falls due on the way.
    void advance(Millis by);
    /// Fires what is due now without moving time.
    void settle() { advance(Millis(0)); }
    std::size_t pendingTimers() const { return pending_.size(); }

  private:
    struct Pending {
        qint64 due;
        std::function<void()> callback;
    };
    QDateTime start_;
    qint64 elapsed_{0};
    std::map<int, Pending> pending_;
    int next_{1};
};

DeskClockPtr systemDeskClock();

}  // namespace korvo::app::desk
