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

#include "records/pairing_models.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::core {
class KorvoPairing;
}

namespace korvo::app::desk {

using core::AppResult;
using core::PairingCard;
using core::PairingCollectTrigger;
using core::PairingEvent;
using core::PairingInvitePreview;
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
    /// Collects the contacts' mail: the number of pairings that failed on
    /// the way. A failure is logged by the service and gives 0.
    virtual QCoro::Task<int> collect(PairingCollectTrigger trigger) = 0;

    // Pairing from a text the user brought: an invite link, the answer to
    // one of this wallet's invites, and the finish link of such an answer.
    // An API that cannot pair refuses them (`NoPairing::refusal`).
    /// What an invite link offers, before anything is stored.
    virtual QCoro::Task<AppResult<PairingInvitePreview>> openInvite(QString link);
    /// Answers an opened invite; `offline` when the answer cannot travel now.
    virtual QCoro::Task<AppResult<PairingRecord>> acceptInvite(bool allowInvoices, bool offline,
                                                               std::optional<QString> contactId, QString name,
                                                               QString link);
    virtual QCoro::Task<AppResult<PairingRecord>> openReply(QString link);
    virtual QCoro::Task<AppResult<PairingRecord>> openConfirm(QString link);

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
    QCoro::Task<int> collect(PairingCollectTrigger) override;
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
    QCoro::Task<int> collect(PairingCollectTrigger trigger) override;
    QCoro::Task<AppResult<PairingInvitePreview>> openInvite(QString link) override;
    QCoro::Task<AppResult<PairingRecord>> acceptInvite(bool allowInvoices, bool offline,
                                                       std::optional<QString> contactId, QString name,
                                                       QString link) override;
    QCoro::Task<AppResult<PairingRecord>> openReply(QString link) override;
    QCoro::Task<AppResult<PairingRecord>> openConfirm(QString link) override;

  private:
    std::shared_ptr<core::KorvoPairing> pairing_;
};

}  // namespace korvo::app::desk
