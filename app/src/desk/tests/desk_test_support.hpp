#pragma once
// Test support for the desktop layer: a secret store whose failures a test
// switches on, over an in-memory store, and small helpers to read documents.
#include <QString>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "secrets/memory_secret_store.hpp"

namespace korvo::app::desk::testing {

/// Passes to an inner store unless `locked`, when every call fails as a locked keyring does.
class SwitchableStore : public core::SecretStore {
  public:
    explicit SwitchableStore(core::SecretStorePtr inner = std::make_shared<MemorySecretStore>())
        : inner_(std::move(inner)) {}
    bool locked{false};
    int reads{0};
    int writes{0};

    QCoro::Task<core::SecretResult<std::optional<QString>>> read(QString key) override {
        ++reads;
        if (locked) co_return std::unexpected(core::SecretStoreError{QStringLiteral("keyring locked")});
        co_return co_await inner_->read(key);
    }
    QCoro::Task<core::SecretResult<void>> write(QString key, QString value) override {
        ++writes;
        if (locked) co_return std::unexpected(core::SecretStoreError{QStringLiteral("keyring locked")});
        co_return co_await inner_->write(key, value);
    }
    QCoro::Task<core::SecretResult<void>> remove(QString key) override {
        if (locked) co_return std::unexpected(core::SecretStoreError{QStringLiteral("keyring locked")});
        co_return co_await inner_->remove(key);
    }

    /// Direct access for a test's set-up and checks.
    std::optional<QString> get(const QString& key) { return *QCoro::waitFor(inner_->read(key)); }
    void put(const QString& key, const QString& value) { (void)QCoro::waitFor(inner_->write(key, value)); }
    nlohmann::json json(const QString& key) {
        auto t = get(key);
        return t ? nlohmann::json::parse(t->toStdString(), nullptr, false) : nlohmann::json();
    }

  private:
    core::SecretStorePtr inner_;
};

}  // namespace korvo::app::desk::testing
