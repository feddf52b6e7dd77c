#pragma once
// The application's one key-value secret store: every secret of every wallet
// and the application's own sealed preferences live behind this interface.
// The desktop keeps them in the Secret Service; the demonstration wallet and
// the tests keep them in memory. A wallet sees only its own key space through
// a prefixed view.
#include <qcoro/qcorotask.h>
#include <QString>
#include <expected>
#include <memory>
#include <optional>

namespace korvo::app::core {

/// Why the platform store refused an operation (a locked keyring, no
/// Secret Service, a D-Bus failure). The text is for the log, never a secret.
struct SecretStoreError {
    QString message;
};

template <typename T>
using SecretResult = std::expected<T, SecretStoreError>;

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    /// The value under `key`, or none when the key was never written.
    virtual QCoro::Task<SecretResult<std::optional<QString>>> read(QString key) = 0;
    virtual QCoro::Task<SecretResult<void>> write(QString key, QString value) = 0;
    /// Deleting a key that is absent succeeds.
    virtual QCoro::Task<SecretResult<void>> remove(QString key) = 0;
};

using SecretStorePtr = std::shared_ptr<SecretStore>;

}  // namespace korvo::app::core
