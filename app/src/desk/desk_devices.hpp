#pragma once
// The open wallet's linked-devices service: built while linked devices are on
// and a wallet is open, over the backend's device host and a device store in
// the secret store, disposed when the wallet closes, another one opens or the
// feature goes off. The send path reaches it through the device handle; the
// backend's balance, rows and outputs follow its book.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "devices/device_book.hpp"
#include "devices/device_host.hpp"
#include "devices/device_service.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

struct DeskDeviceHandle;

using DeskDeviceBackend = devices::DeviceBackend;

/// The wallet a service is built for.
struct DeskDeviceWallet {
    /// Registry id; none (or a "legacy-" id) for the first wallet.
    std::optional<QString> id;
    QString network;
    bool operator==(const DeskDeviceWallet&) const = default;
};

/// "devices." + "zevadev" or "mainnet" + "." + the wallet id, "legacy" for the first wallet.
QString deskDeviceStoreKey(const DeskDeviceWallet& wallet);

/// "not seen yet", "seen just now", minutes under an hour, days from a day, hours otherwise.
QString deviceSeenLine(const AppLocalizations& l, std::optional<devices::Millis> seen, devices::Millis now);
/// The one-line summary of the linked devices: none linked, else the one
/// device's name (or how many) with when the most recently heard of was seen.
QString devicesStateLine(const AppLocalizations& l, const std::vector<devices::LinkedDevice>& devices,
                         devices::Millis now);
/// The linked device's name, else the name kept in its first hold, else empty.
QString deviceNameOf(const devices::DeviceBook& book, const QString& deviceId);
/// The first open hold (held or posted) of the book that covers the coin.
std::optional<devices::HeldPayment> holdOf(const devices::DeviceBook& book, const QString& commitment);

class DeskDeviceRun : public QObject {
    Q_OBJECT
  public:
    struct Parts {
        std::shared_ptr<DeskDeviceBackend> backend;
        std::shared_ptr<DeskDeviceHandle> handle;
        /// Whether the service may talk to relays now.
        std::function<bool()> online;
        /// This device's name in a fresh book.
        std::function<QString()> name;
        /// Reads the wallet again: the book changed what the balance and rows show.
        std::function<void()> reload;
        devices::DeviceServiceOptions options;
    };
    explicit DeskDeviceRun(Parts parts);
    ~DeskDeviceRun() override;

    /// The run start-up made, which the pages read; none before.
    static DeskDeviceRun* installed();
    static void install(DeskDeviceRun* run);

    /// The wallet open now with linked devices on, none otherwise: a service
    /// for another wallet (or none) is disposed, and one is built when needed.
    void follow(std::optional<DeskDeviceWallet> open);
    const std::shared_ptr<devices::DeviceService>& service() const { return service_; }

  signals:
    void serviceChanged();

  private:
    void stop();

    Parts parts_;
    std::optional<DeskDeviceWallet> wallet_;
    std::shared_ptr<devices::DeviceService> service_;
    std::optional<devices::DeviceBook> seen_;
    QMetaObject::Connection changes_;
};

}  // namespace korvo::app::desk
