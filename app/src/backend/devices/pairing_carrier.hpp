/*
 * Adapts a pairing service to the DeviceCarrier interface by forwarding calls to one shared
 * object. Most calls return the service's own task directly, while checkWords awaits the result to
 * change its type.
 */
#pragma once
// The notices' carrier over a wallet's pairing service: any service with the
// private-pairing calls of the desktop's pairing interface, so that each
// backend carries its own service without this floor knowing the port.
#include <memory>
#include <utility>

#include "devices/device_host.hpp"

namespace korvo::app::devices {

// Pairing needs no common base class, only methods whose names, arguments and results fit the
// calls below. The pointer must not be null, since the calls use it without a check. Ownership is
// shared, so the service lives at least as long as this carrier.
template <class Pairing>
class PairingCarrierOver : public DeviceCarrier {
  public:
    explicit PairingCarrierOver(std::shared_ptr<Pairing> pairing) : pairing_(std::move(pairing)) {}
    QCoro::Task<int> collectPrivate(QStringList ids) override { return pairing_->collectPrivate(std::move(ids)); }
    QCoro::Task<AppResult<std::vector<core::PairingPayload>>> payloads() override { return pairing_->payloads(); }
    QCoro::Task<AppResult<void>> ackPayloads(QStringList ids) override { return pairing_->ackPayloads(std::move(ids)); }
    QCoro::Task<AppResult<void>> postPayload(QByteArray bytes, QString id) override {
        return pairing_->postPayload(std::move(bytes), std::move(id));
    }
    QCoro::Task<AppResult<core::PairingRecord>> makePrivateInvite(QString homeRelay, QString name) override {
        return pairing_->makePrivateInvite(std::move(homeRelay), std::move(name));
    }
    QCoro::Task<AppResult<core::PairingRecord>> acceptPrivateInvite(QString link, QString name) override {
        return pairing_->acceptPrivateInvite(std::move(link), std::move(name));
    }
    QCoro::Task<AppResult<std::vector<core::PairingRecord>>> privatePairings() override {
        return pairing_->privatePairings();
    }
    QCoro::Task<AppResult<void>> removePairing(QString id) override { return pairing_->removePairing(std::move(id)); }
    QCoro::Task<AppResult<void>> checkWords(QString id, core::PairingCheck check) override {
        // This method is a coroutine and may outlive the carrier while suspended. The local copy
        // keeps the service alive until the awaited task is done.
        auto pairing = pairing_;
        auto checking = pairing->checkWords(std::move(id), check);
        auto checked = co_await checking;
        // The error is passed on as it is; a successful value is dropped, because the interface
        // reports success without one.
        if (!checked) co_return std::unexpected(checked.error());
        co_return AppResult<void>();
    }

  private:
    std::shared_ptr<Pairing> pairing_;
};

}  // namespace korvo::app::devices
