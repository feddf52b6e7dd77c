#pragma once
// The secret stores behind the application's one `SecretStore` interface:
// the desktop Secret Service, the prefixed view that gives each wallet its
// own key space, and the adapter that hands such a view to the core.
#include <QMap>
#include "bridge/call.hpp"

#include "secrets/secret_store.hpp"

namespace korvo::app::core {

/// The desktop Secret Service (through QtKeychain). Each key is one item of
/// the service "korvo-wallet"; the keyring's defaults apply.
class PlatformSecretStore : public SecretStore {
  public:
    static inline const QString kService = QStringLiteral("korvo-wallet");
    QCoro::Task<SecretResult<std::optional<QString>>> read(QString key) override;
    QCoro::Task<SecretResult<void>> write(QString key, QString value) override;
    QCoro::Task<SecretResult<void>> remove(QString key) override;
};

/// Every key is the prefix followed by the caller's key.
class PrefixedSecretStore : public SecretStore {
  public:
    PrefixedSecretStore(SecretStorePtr inner, QString prefix) : inner_(std::move(inner)), prefix_(std::move(prefix)) {}
    const QString& prefix() const noexcept { return prefix_; }
    QCoro::Task<SecretResult<std::optional<QString>>> read(QString key) override;
    QCoro::Task<SecretResult<void>> write(QString key, QString value) override;
    QCoro::Task<SecretResult<void>> remove(QString key) override;

  private:
    SecretStorePtr inner_;
    QString prefix_;
};

/// A store in memory (tests, the demonstration wallet).
class MemorySecretStore : public SecretStore {
  public:
    QCoro::Task<SecretResult<std::optional<QString>>> read(QString key) override;
    QCoro::Task<SecretResult<void>> write(QString key, QString value) override;
    QCoro::Task<SecretResult<void>> remove(QString key) override;
    QMap<QString, QString> items;
    bool refusing{false};  ///< every operation fails, as a locked keyring does
};

/// The core's `AppSecretStore` over `store`: get, set and delete answer
/// from it; any failure answers a failed reply (the core then reports
/// "app secret store failed"). The failure itself is never passed on.
bridge::CallResult<bridge::StoreRef> korvoSecretStore(SecretStorePtr store);

}  // namespace korvo::app::core
