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
