#pragma once
// The pairing interface the desktop state and the pairing screens use: the
// open wallet's pairing service, or the one that does nothing while pairing
// is switched off or the wallet has none.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/pairing_models.hpp"
#include "core/wallet_error.hpp"

namespace korvo::app::core {
class KorvoPairing;
}

namespace korvo::app::desk {

using core::AppResult;
using core::PairingCard;
using core::PairingEvent;
using core::PairingRecord;
using core::PairingSlate;

class PairingApi : public QObject {
    Q_OBJECT
public:
    ~PairingApi() override = default;
    /// Whether this API can pair at all.
    virtual bool supported() const = 0;
    virtual QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings() = 0;
    /// This wallet's card for pairing in person, shown under `name`.
    virtual QCoro::Task<AppResult<PairingCard>> showCard(QString name) = 0;
    /// The contact payment or withdrawal a transaction slate belongs to.
    virtual QCoro::Task<AppResult<std::optional<PairingSlate>>> slateOf(QString slateId) = 0;
    /// The relays where pairings meet; none for the settings' pairing servers.
    virtual void setConnectionServers(std::optional<QStringList> servers) = 0;

signals:
    void pairingEvent(const korvo::app::core::PairingEvent& event);
};

/// Pairing switched off or not offered: every operation fails, nothing is listed.
class NoPairing : public PairingApi {
    Q_OBJECT
public:
    /// "<operation> needs KORVO with pairing (RFC 0002, U-24)".
    static core::AppError refusal(const QString& operation);
    bool supported() const override { return false; }
    QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings() override;
    QCoro::Task<AppResult<PairingCard>> showCard(QString name) override;
    QCoro::Task<AppResult<std::optional<PairingSlate>>> slateOf(QString slateId) override;
    void setConnectionServers(std::optional<QStringList>) override {}
};

/// The open wallet's pairing service.
class KorvoPairingApi : public PairingApi {
    Q_OBJECT
public:
    explicit KorvoPairingApi(std::shared_ptr<core::KorvoPairing> pairing);
    bool supported() const override;
    QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings() override;
    QCoro::Task<AppResult<PairingCard>> showCard(QString name) override;
    QCoro::Task<AppResult<std::optional<PairingSlate>>> slateOf(QString slateId) override;
    void setConnectionServers(std::optional<QStringList> servers) override;

private:
    std::shared_ptr<core::KorvoPairing> pairing_;
};

}  // namespace korvo::app::desk
