#pragma once
// The device book of one wallet and chain in the application's secret store,
// under "devices.<chain>.<wallet id or legacy>". A store that could not read
// its key writes nothing for the rest of its life, and a stored text that does
// not read is kept aside under the key with ".damaged" before a fresh book
// may replace it: what was stored is never lost to a save.
#include <QString>

#include <expected>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "devices/device_book.hpp"
#include "secrets/secret_store.hpp"

namespace korvo::app::devices {

struct DeviceStoreError {
    QString message;
};

class DeviceStore {
  public:
    DeviceStore(core::SecretStorePtr secrets, QString key, std::function<Millis()> now);

    /// "devices." + chain + "." + the wallet id, or "legacy" without one.
    static QString keyFor(const QString& chain, const std::optional<QString>& walletId);
    const QString& key() const { return key_; }
    /// Whether saves are skipped (a read failed, or damaged text could not be kept aside).
    bool unwritable() const { return unwritable_; }

    /// The stored book, or a fresh one named `freshName` when none is stored
    /// or the stored one does not read. A book holding a value of the wrong
    /// kind is an error: it is left as it is and the store writes nothing.
    QCoro::Task<std::expected<DeviceBook, DeviceStoreError>> load(QString freshName);
    QCoro::Task<std::expected<void, DeviceStoreError>> save(DeviceBook book);

  private:
    core::SecretStorePtr secrets_;
    QString key_;
    std::function<Millis()> now_;
    bool unwritable_{false};
};

}  // namespace korvo::app::devices
