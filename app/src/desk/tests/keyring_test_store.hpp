#pragma once
// Test support: a secret store over the Secret Service through QtKeychain,
// for tests that run against a real keyring daemon on a private session bus.
// It stands in for the application's own Secret Service store.
#include "core/secret_store.hpp"

namespace korvo::app::desk::testing {

class KeyringTestStore : public core::SecretStore {
public:
    explicit KeyringTestStore(QString service) : service_(std::move(service)) {}
    QCoro::Task<core::SecretResult<std::optional<QString>>> read(QString key) override;
    QCoro::Task<core::SecretResult<void>> write(QString key, QString value) override;
    QCoro::Task<core::SecretResult<void>> remove(QString key) override;

private:
    QString service_;
};

}  // namespace korvo::app::desk::testing
