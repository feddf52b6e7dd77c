/*
 * Answers reads, writes and removals from one in-memory hash, without ever suspending or reporting
 * an error; a key that is absent reads as none, not as a failure.
 */
#include "secrets/memory_secret_store.hpp"

namespace korvo::app::desk {

QCoro::Task<core::SecretResult<std::optional<QString>>> MemorySecretStore::read(QString key) {
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) co_return std::optional<QString>();
    co_return std::optional<QString>(*it);
}

QCoro::Task<core::SecretResult<void>> MemorySecretStore::write(QString key, QString value) {
    values_.insert(key, value);
    co_return core::SecretResult<void>();
}

QCoro::Task<core::SecretResult<void>> MemorySecretStore::remove(QString key) {
    // An absent key changes nothing and still counts as success.
    values_.remove(key);
    co_return core::SecretResult<void>();
}

}  // namespace korvo::app::desk
