#pragma once
// A secret store that lives in memory for the life of the process: the
// demonstration wallet's store, where nothing may reach the user's keyring.
#include <QHash>

#include "secrets/secret_store.hpp"

namespace korvo::app::desk {

class MemorySecretStore : public core::SecretStore {
  public:
    QCoro::Task<core::SecretResult<std::optional<QString>>> read(QString key) override;
    QCoro::Task<core::SecretResult<void>> write(QString key, QString value) override;
    QCoro::Task<core::SecretResult<void>> remove(QString key) override;

    /// The stored keys (for views of the demonstration and for tests).
    QStringList keys() const { return values_.keys(); }

  private:
    QHash<QString, QString> values_;
};

}  // namespace korvo::app::desk
