#pragma once
// The desktop state the screens watch: one immutable record, replaced as a
// whole by the controller, and the small notifiers beside it (running sends,
// why the wallet was closed, the linked-devices handle).
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_models.hpp"
#include "desk_settings.hpp"
#include "desk_store.hpp"
#include "desk_wallet_api.hpp"

namespace korvo::app::devices {
class DeviceService;
}

namespace korvo::app::desk {

class DeskFiles;
class DeskHistoryFiles;

struct DeskState {
    std::optional<WalletAccount> account;
    std::optional<Balance> balance;
    std::optional<std::vector<Tx>> txs;
    std::optional<std::vector<Contact>> contacts;
    std::optional<ServiceStatus> status;
    std::optional<std::vector<NodeServer>> nodes;
    std::optional<std::vector<MuraboxServer>> muraboxes;
    DeskSettings settings;
    std::optional<QString> muraboxAddress;
    std::optional<std::vector<WalletEntry>> wallets;
    std::vector<ImportConflict> oldHistory;
    qint64 session{0};

    /// File payments sent or issued here whose answer has not come back.
    int pendingFiles() const;
    /// The state after a lock: only the server lists and the settings stay.
    DeskState locked() const;
    bool operator==(const DeskState&) const = default;
};

/// The count of sends now running; the close guard reads it.
class DeskSending : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value NOTIFY valueChanged)
  public:
    int value() const { return value_; }
    /// Counts `task` while it runs, also when it fails.
    template <typename T>
    QCoro::Task<T> during(QCoro::Task<T> task) {
        set(value_ + 1);
        struct Lower {
            DeskSending* s;
            ~Lower() { s->set(s->value_ - 1); }
        } lower{this};
        co_return co_await std::move(task);
    }

  signals:
    void valueChanged();

  private:
    void set(int v) {
        if (v == value_) return;
        value_ = v;
        emit valueChanged();
    }
    int value_{0};
};

/// Why the wallet was closed under the user; the root view shows it on the unlock page.
class DeskClosed : public QObject {
    Q_OBJECT
  public:
    const std::optional<QString>& value() const { return value_; }
    void set(std::optional<QString> v) {
        value_ = std::move(v);
        emit valueChanged();
    }
  signals:
    void valueChanged();

  private:
    std::optional<QString> value_;
};

/// What a send needs of the open wallet's linked-devices service.
class DeskDeviceService {
  public:
    virtual ~DeskDeviceService() = default;
    /// Syncs with linked devices for at most 3 s; never fails.
    virtual QCoro::Task<void> beforeSend() = 0;
    virtual void announceNow() = 0;
    virtual void sync() = 0;
    /// Another installation is linked to the open wallet.
    virtual bool linked() const { return false; }
};

/// The open wallet's linked-devices service as the send path uses it: a
/// sync or an announcement it starts runs on without the caller waiting.
class DeskDevices : public DeskDeviceService {
  public:
    explicit DeskDevices(std::shared_ptr<devices::DeviceService> service);
    QCoro::Task<void> beforeSend() override;
    void announceNow() override;
    void sync() override;
    bool linked() const override;
    const std::shared_ptr<devices::DeviceService>& service() const { return service_; }

  private:
    std::shared_ptr<devices::DeviceService> service_;
};

struct DeskDeviceHandle {
    std::shared_ptr<DeskDeviceService> service;
};

/// The settings-file value the controller follows: whether the status site is used.
class DeskHostSettings : public QObject {
    Q_OBJECT
  public:
    virtual bool statusSite() const = 0;
    /// Writes `online.status_site` into the settings file.
    virtual QCoro::Task<void> setStatusSite(bool on) = 0;
  signals:
    void statusSiteChanged(bool on);
};

/// The service objects of one run of the desktop: built at start-up, each
/// with its dependencies, and replaced as a whole by tests.
struct DeskProviders {
    std::shared_ptr<DeskWalletApi> api;
    std::shared_ptr<DeskStore> store;  ///< none in the demonstration
    DeskBoot boot;
    DeskClockPtr clock{systemDeskClock()};
    std::shared_ptr<DeskHostSettings> hostSettings;
    /// The process-wide status-site switch.
    std::function<void(bool)> statusSiteSwitch;
    /// Empties the clipboard when it still holds a copied recovery phrase.
    std::function<void()> clearCopiedPhrase;
    std::shared_ptr<DeskDeviceHandle> deviceHandle{std::make_shared<DeskDeviceHandle>()};
    std::shared_ptr<DeskSending> sending{std::make_shared<DeskSending>()};
    std::shared_ptr<DeskClosed> closed{std::make_shared<DeskClosed>()};
    /// The slate chooser; none until start-up puts the system's there.
    std::shared_ptr<DeskFiles> files;
    /// History files picked and saved; the demonstration's own until start-up
    /// puts the system's there (`deskHistoryFiles` gives the one in use).
    std::shared_ptr<DeskHistoryFiles> historyFiles;
    /// The folder chooser (a chosen folder's path, none when cancelled); none
    /// until start-up puts the system's there.
    std::function<QCoro::Task<std::optional<QString>>(QString title)> chooseFolder;
};

}  // namespace korvo::app::desk
