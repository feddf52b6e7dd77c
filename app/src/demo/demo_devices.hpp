#pragma once
// The demonstration's linked devices: the device host its device service
// reaches the wallet through (the wallet's pairing service, its outputs and
// relay, a stand-in signature over the wallet's relay key), the payments the
// book's holds add to the history, and the book the demonstration starts
// from: one linked computer holding a coin for a payment on its way and one
// payment of it that was released.
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "desk_models.hpp"
#include "devices/device_book.hpp"
#include "devices/device_host.hpp"

namespace korvo::app::desk {

class PairingApi;

class DemoDeviceHost : public devices::DeviceHost {
  public:
    struct Parts {
        std::shared_ptr<PairingApi> pairing;
        std::function<bool()> online;
        /// The wallet's outputs as the device service reads them.
        std::function<std::vector<core::WalletOutput>()> outputs;
        /// The relay domain of the wallet's address.
        std::function<QString()> relayDomain;
    };
    explicit DemoDeviceHost(Parts parts) : parts_(std::move(parts)) {}

    std::shared_ptr<devices::DeviceCarrier> pairing() override;
    bool online() const override { return parts_.online && parts_.online(); }
    QCoro::Task<core::AppResult<void>> cancelTransaction(std::int64_t id) override;
    QCoro::Task<core::AppResult<std::optional<std::int64_t>>> tipHeight() override;
    /// The demonstration reads the holds from the book at every call.
    void setHeldOutputs(QSet<QString>) override {}
    QCoro::Task<core::AppResult<std::vector<core::TxEntry>>> transactions() override;
    QCoro::Task<core::AppResult<std::vector<core::WalletOutput>>> outputs() override;
    QCoro::Task<core::AppResult<QString>> walletKey() override;
    QCoro::Task<core::AppResult<QString>> signProof(QByteArray message) override;
    core::AppResult<bool> verifyProof(QString key, QByteArray message, QString proof) override;
    std::optional<QString> walletRelay() override;

    /// The stand-in signature: the same for the same key and message, another for any other.
    static QString signatureOf(const QString& key, const QByteArray& message);

  private:
    Parts parts_;
};

/// The payments of the book's holds, in the book's order: ids −100, −101, …
std::vector<Tx> demoDeviceRows(const devices::DeviceBook& book);

/// The book the demonstration's first wallet starts from, its times before `now`.
devices::DeviceBook demoDeviceBook(devices::Millis now, const QString& relayServer);

}  // namespace korvo::app::desk
