#pragma once
// The linked-devices service of one open wallet: it keeps the device book,
// runs the sync pass (collect and read the linked device's notices, announce
// this wallet's payments, post the queue, sweep the holds, cancel answers the
// other installation got posted instead), one pass at a time, on a poll timer
// while the application has it in the foreground, and hands the held coins to
// the wallet after every change of the book. Everything runs on the UI thread.
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "devices/device_book.hpp"
#include "devices/device_host.hpp"
#include "devices/device_notice.hpp"
#include "devices/device_store.hpp"

namespace korvo::app::devices {

inline constexpr std::chrono::milliseconds kLinkPollEvery{2000};
inline constexpr std::chrono::milliseconds kDevicePollEvery{5000};
inline constexpr std::chrono::milliseconds kBeforeSendWait{3000};

struct DeviceServiceOptions {
    std::function<Millis()> clock;
    std::shared_ptr<DeviceTimers> timers;
    /// The number of link servers a notice may name ("murabox.link_servers").
    int maxLinkServers{2};
};

/// The end of one sync pass, awaited by every caller that joined it.
class DevicePass : public QObject {
    Q_OBJECT
  public:
    bool done() const { return done_; }
    void finish() {
        done_ = true;
        emit finished();
    }
  signals:
    void finished();

  private:
    bool done_{false};
};

class DeviceService : public QObject, public std::enable_shared_from_this<DeviceService> {
    Q_OBJECT
  public:
    /// `defaultName` names this device in a fresh book. Nothing is read yet.
    DeviceService(std::shared_ptr<DeviceHost> host, std::shared_ptr<DeviceStore> store, QString defaultName,
                  DeviceServiceOptions options = {});
    ~DeviceService() override;

    /// The loaded book; before `load` a blank one that is not stored.
    const DeviceBook& book() const { return book_ ? *book_ : blank_; }
    bool loaded() const { return book_.has_value(); }
    /// The poll period the timer runs at; none without a timer.
    std::optional<std::chrono::milliseconds> pollPeriod() const { return period_; }

    /// Reads the stored book once; every call tells the wallet the held coins.
    QCoro::Task<void> load();
    /// Runs one sync pass, or joins the one running.
    QCoro::Task<void> sync();
    /// Syncs first when a device is linked, waiting at most 3 s; never fails.
    QCoro::Task<void> beforeSend();
    /// Announces this wallet's payments now; a failure is logged.
    QCoro::Task<void> announceNow();
    /// Pauses or resumes all traffic; resuming starts a pass.
    QCoro::Task<void> setPaused(bool paused);
    /// Frees the coins of one payment of that device here.
    QCoro::Task<void> releaseByHandOf(QString deviceId, QString slateId);
    /// Allows polling.
    void setForeground();
    /// Stops the timer; nothing is saved or told from now on.
    void dispose();
    bool disposed() const { return disposed_; }

  signals:
    /// The book changed.
    void changed();

  private:
    std::shared_ptr<DevicePass> startOrJoin();
    QCoro::Task<void> runPass(std::shared_ptr<DeviceService> keepAlive, std::shared_ptr<DevicePass> done);
    QCoro::Task<void> pass();
    QCoro::Task<AppResult<void>> readBlock(bool mayTalk);
    QCoro::Task<AppResult<void>> checkBlock(bool mayTalk);
    QCoro::Task<AppResult<void>> readPayloads(std::shared_ptr<DeviceCarrier> carrier);
    QCoro::Task<AppResult<void>> announce();
    QCoro::Task<AppResult<void>> flush();
    QCoro::Task<AppResult<void>> sweep();
    QCoro::Task<AppResult<void>> dropAnswersTakenThere();
    QCoro::Task<AppResult<void>> dispatch(QString deviceId, Notice notice);
    QCoro::Task<void> put(DeviceBook book);
    QCoro::Task<AppResult<QSet<QString>>> spent();
    bool mayTalk() const;
    void schedule();
    void tellChanged();
    Millis now() const;

    std::shared_ptr<DeviceHost> host_;
    std::shared_ptr<DeviceStore> store_;
    QString defaultName_;
    DeviceServiceOptions options_;
    DeviceBook blank_;
    std::optional<DeviceBook> book_;
    std::optional<QString> lastSaved_;
    std::shared_ptr<DevicePass> running_;
    std::unique_ptr<DeviceTicker> ticker_;
    std::optional<std::chrono::milliseconds> period_;
    bool foreground_{false};
    bool disposed_{false};
};

}  // namespace korvo::app::devices
