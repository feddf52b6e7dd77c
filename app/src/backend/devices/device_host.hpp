#pragma once
// What the linked-devices service needs of the open wallet: the carrier of
// its notices (the wallet's private pairings), whether it may talk to relays
// now, the wallet's rows and outputs, the tip, cancelling one of its
// transactions and the coins it must leave alone. The facade answers it over
// the open session, the demonstration with its own wallet. The timers the
// service keeps come through `DeviceTimers`, so tests tick them by hand.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "records/models.hpp"
#include "records/pairing_models.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::devices {

using core::AppResult;

/// The private pairings between two installations of one wallet, as far as
/// the notices use them.
class DeviceCarrier {
  public:
    virtual ~DeviceCarrier() = default;
    /// Fetches what the relays hold for these pairings; the number of items handled.
    virtual QCoro::Task<int> collectPrivate(QStringList ids) = 0;
    /// What was fetched and not yet acknowledged; `contactId` is the pairing's id.
    virtual QCoro::Task<AppResult<std::vector<core::PairingPayload>>> payloads() = 0;
    virtual QCoro::Task<AppResult<void>> ackPayloads(QStringList ids) = 0;
    virtual QCoro::Task<AppResult<void>> postPayload(QByteArray bytes, QString id) = 0;
};

class DeviceHost {
  public:
    virtual ~DeviceHost() = default;
    /// The open wallet's private pairings.
    virtual std::shared_ptr<DeviceCarrier> pairing() = 0;
    /// Whether the wallet may talk to relays now.
    virtual bool online() const = 0;
    virtual QCoro::Task<AppResult<void>> cancelTransaction(std::int64_t id) = 0;
    /// The chain height as the wallet knows it, without asking the node.
    virtual QCoro::Task<AppResult<std::optional<std::int64_t>>> tipHeight() = 0;
    /// The coins linked devices hold now: no send of the wallet may use them.
    virtual void setHeldOutputs(QSet<QString> held) = 0;
    /// The wallet's rows, without asking the node.
    virtual QCoro::Task<AppResult<std::vector<core::TxEntry>>> transactions() = 0;
    virtual QCoro::Task<AppResult<std::vector<core::WalletOutput>>> outputs() = 0;
};

/// A running periodic timer; dropping it stops it.
class DeviceTicker {
  public:
    virtual ~DeviceTicker() = default;
};

class DeviceTimers {
  public:
    virtual ~DeviceTimers() = default;
    /// Calls `tick` every `period` until the answer is dropped.
    virtual std::unique_ptr<DeviceTicker> every(std::chrono::milliseconds period, std::function<void()> tick) = 0;
    /// Completes once `wait` has passed.
    virtual QCoro::Task<void> after(std::chrono::milliseconds wait) = 0;
};

/// The event loop's timers.
std::shared_ptr<DeviceTimers> qtDeviceTimers();

}  // namespace korvo::app::devices
