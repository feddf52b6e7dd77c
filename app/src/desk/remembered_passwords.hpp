#pragma once
// A wallet's password remembered on this computer for 30 days, split over
// two places so that neither alone reveals it: a fresh random key in the
// Secret Service, and a record in the data folder sealed with that key
// (AES-256-GCM, bound to the wallet id and the end of validity).
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "desk_clock.hpp"
#include "random_bytes.hpp"
#include "secrets/secret_store.hpp"

namespace korvo::app::desk {

/// The keyring could not be read while a record exists.
struct RememberUnavailable {
    QString text() const { return QStringLiteral("Remembered password unavailable"); }
};

class RememberedPasswords {
  public:
    static constexpr qint64 kValidForMs = 2'592'000'000;  // 30 days
    static constexpr int kForgetAfterFails = 5;

    RememberedPasswords(core::SecretStorePtr store, std::function<QString()> folder,
                        DeskClockPtr clock = systemDeskClock(), RandomBytes random = secureRandomBytes);

    QCoro::Task<bool> remember(QString wallet, QString password);
    QCoro::Task<std::expected<std::optional<QString>, RememberUnavailable>> recall(QString wallet);
    /// A valid record that has not expired; reads no key and decrypts nothing.
    bool isRemembered(const QString& wallet) const;
    QCoro::Task<void> succeeded(QString wallet);
    QCoro::Task<void> failed(QString wallet);
    QCoro::Task<void> forget(QString wallet, bool quiet = false);

    static QString keyOf(const QString& wallet) { return QStringLiteral("desk.remember.") + wallet; }
    /// The first 24 hex digits of the SHA-256 of the wallet id, and ".json".
    static QString fileNameOf(const QString& wallet);
    QString recordPath(const QString& wallet) const;

  private:
    std::optional<nlohmann::ordered_json> readRecord(const QString& wallet) const;
    std::expected<void, QString> writeRecord(const QString& wallet, const nlohmann::ordered_json& record) const;
    core::SecretStorePtr store_;
    std::function<QString()> folder_;
    DeskClockPtr clock_;
    RandomBytes random_;
};

}  // namespace korvo::app::desk
