#pragma once
// What the linked-devices service needs of the open wallet: the carrier of
// its notices (the wallet's private pairings), whether it may talk to relays
// now, the wallet's rows and outputs, the tip, the first chain point the
// two installations share, cancelling one of its transactions and the coins
// it must leave alone. The facade answers it over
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

#include "devices/device_book.hpp"
#include "records/chain_point.hpp"
#include "records/models.hpp"
#include "records/pairing_models.hpp"
#include "records/wallet_error.hpp"
#include "secrets/secret_store.hpp"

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

    // What linking uses; a carrier that cannot link answers "other" errors.
    /// A private invite on `homeRelay`, valid for an hour; the record has its link and expiry.
    virtual QCoro::Task<AppResult<core::PairingRecord>> makePrivateInvite(QString homeRelay, QString name);
    /// Answers a private invite; refused when it is used already or expired.
    virtual QCoro::Task<AppResult<core::PairingRecord>> acceptPrivateInvite(QString link, QString name);
    virtual QCoro::Task<AppResult<std::vector<core::PairingRecord>>> privatePairings();
    virtual QCoro::Task<AppResult<void>> removePairing(QString id);
    virtual QCoro::Task<AppResult<void>> checkWords(QString id, core::PairingCheck check);
};

/// The error of a carrier or host that cannot do what was asked.
core::AppError unsupportedHere(const QString& what);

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

    // What linking uses; a host that cannot link answers "other" errors.
    /// This wallet's relay address key, which both installations share.
    virtual QCoro::Task<AppResult<QString>> walletKey();
    /// The signature of `message` with that key; the same every time for the same message.
    virtual QCoro::Task<AppResult<QString>> signProof(QByteArray message);
    virtual AppResult<bool> verifyProof(QString key, QByteArray message, QString proof);
    /// The link server of the relay this wallet fetches its mailbox from; none when unknown.
    virtual std::optional<QString> walletRelay() { return std::nullopt; }

    // The first chain point both installations bound node tips from.
    /// The wallet's first accepted node tip; none before it has one (and here: none).
    virtual QCoro::Task<AppResult<std::optional<core::ChainPoint>>> chainFirst();
    /// The linked installation's first point offered to the wallet: true
    /// when the wallet took it as its own; a host that cannot answers "other".
    virtual QCoro::Task<AppResult<bool>> offerChainFirst(core::ChainPoint point);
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

/// What the application's backend gives the linked-devices service: the open
/// wallet's device host (none when no wallet is open), the book the wallet's
/// balance, rows and outputs follow (none disconnects) and the store the book
/// is kept in.
struct DeviceBackend {
    using BookSource = std::function<std::optional<DeviceBook>()>;
    std::function<std::shared_ptr<DeviceHost>(std::function<bool()> online)> host;
    std::function<void(BookSource)> useDevices;
    core::SecretStorePtr secrets;
};

/// The backend of this run, set by start-up once; none in a run without one.
void setDeviceBackend(std::shared_ptr<DeviceBackend> backend);
std::shared_ptr<DeviceBackend> deviceBackend();

/// The event loop's timers.
std::shared_ptr<DeviceTimers> qtDeviceTimers();

}  // namespace korvo::app::devices
