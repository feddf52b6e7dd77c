#pragma once
// The pairing interface the desktop state and the pairing screens use: the
// open wallet's pairing service, or the one that does nothing while pairing
// is switched off or the wallet has none.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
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
using core::KeysChoice;
using core::PairingCard;
using core::PairingCheck;
using core::PairingCollectTrigger;
using core::PairingEvent;
using core::PairingInvitePreview;
using core::PairingPayload;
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

    // The steps of a pairing below have a body that refuses them
    // (`NoPairing::refusal` of the step's name): an API that cannot pair,
    // and a test's API that needs only some of them, leave them as they are.

    // Invites, answers and cards.
    /// A new invite by link, or by five words with `words`: pendingInvite,
    /// with the link, the expiry and, for words, the invite words. `name` is
    /// what the other side sees, `label` this wallet's own name for it.
    virtual QCoro::Task<AppResult<PairingRecord>> makeInvite(std::optional<QString> contactId,
                                                             std::chrono::microseconds validity,
                                                             std::optional<QString> label, QString name,
                                                             bool words = false);
    /// What an invite link offers, before anything is stored.
    virtual QCoro::Task<AppResult<PairingInvitePreview>> openInvite(QString link);
    /// The invite that five words find on the meeting relays.
    virtual QCoro::Task<AppResult<PairingInvitePreview>> openWords(QStringList words);
    /// Answers an opened invite; `offline` when the answer cannot travel now.
    virtual QCoro::Task<AppResult<PairingRecord>> acceptInvite(bool allowInvoices, bool offline,
                                                               std::optional<QString> contactId, QString name,
                                                               QString link);
    /// The reply text the invitee sends back by hand.
    virtual QCoro::Task<AppResult<QString>> replyLink(QString id);
    virtual QCoro::Task<AppResult<PairingRecord>> openReply(QString link);
    /// The finish text the inviter sends back by hand once the reply was opened.
    virtual QCoro::Task<AppResult<QString>> confirmLink(QString id);
    virtual QCoro::Task<AppResult<PairingRecord>> openConfirm(QString link);
    /// Pairs at once from the other wallet's card; `cardId` is this wallet's card shown to them.
    virtual QCoro::Task<AppResult<PairingRecord>> scanCard(QString cardId, QString text);
    /// Drops a pending invite or pending reply.
    virtual QCoro::Task<AppResult<void>> cancelInvite(QString id);

    // Completed pairings.
    /// The user's verdict on the check words: the record after it, none after
    /// a mismatch (the pairing is gone).
    virtual QCoro::Task<AppResult<std::optional<PairingRecord>>> checkWords(QString id, PairingCheck check);
    /// Links the pairing to a contact of the address book.
    virtual QCoro::Task<AppResult<PairingRecord>> attach(QString id, QString contactId);
    /// Ends a pairing.
    virtual QCoro::Task<AppResult<void>> removePairing(QString id);
    virtual QCoro::Task<AppResult<PairingRecord>> resolveKeysChanged(QString id, KeysChoice choice);
    virtual QCoro::Task<AppResult<PairingRecord>> setSeal(QString id, bool on);
    /// The number of the contact's waiting invoices that switching off dropped.
    virtual QCoro::Task<AppResult<int>> setAllowInvoices(QString id, bool allow);
    /// The number of pairings that came from another installation.
    virtual QCoro::Task<AppResult<int>> useImportedPairings();

    // Private pairings between two installations of one wallet.
    virtual QCoro::Task<AppResult<PairingRecord>> makePrivateInvite(QString homeRelay, QString name);
    virtual QCoro::Task<AppResult<PairingRecord>> acceptPrivateInvite(QString link, QString name);
    virtual QCoro::Task<AppResult<std::vector<PairingRecord>>> privatePairings();
    /// The number of items handled for those pairings; 0 without any.
    virtual QCoro::Task<int> collectPrivate(QStringList ids);
    virtual QCoro::Task<AppResult<void>> postPayload(QByteArray bytes, QString id);
    virtual QCoro::Task<AppResult<std::vector<PairingPayload>>> payloads();
    virtual QCoro::Task<AppResult<void>> ackPayloads(QStringList ids);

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
    /// Reads give empty answers; every step refuses.
    QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings() override;
    QCoro::Task<AppResult<PairingCard>> showCard(QString name) override;
    QCoro::Task<AppResult<std::optional<PairingSlate>>> slateOf(QString slateId) override;
    void setConnectionServers(std::optional<QStringList>) override {}
    QCoro::Task<int> collect(PairingCollectTrigger) override;
    QCoro::Task<AppResult<int>> useImportedPairings() override;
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
    QCoro::Task<AppResult<PairingRecord>> makeInvite(std::optional<QString> contactId,
                                                     std::chrono::microseconds validity, std::optional<QString> label,
                                                     QString name, bool words = false) override;
    QCoro::Task<AppResult<PairingInvitePreview>> openWords(QStringList words) override;
    QCoro::Task<AppResult<QString>> replyLink(QString id) override;
    QCoro::Task<AppResult<QString>> confirmLink(QString id) override;
    QCoro::Task<AppResult<PairingRecord>> scanCard(QString cardId, QString text) override;
    QCoro::Task<AppResult<void>> cancelInvite(QString id) override;
    QCoro::Task<AppResult<std::optional<PairingRecord>>> checkWords(QString id, PairingCheck check) override;
    QCoro::Task<AppResult<PairingRecord>> attach(QString id, QString contactId) override;
    QCoro::Task<AppResult<void>> removePairing(QString id) override;
    QCoro::Task<AppResult<PairingRecord>> resolveKeysChanged(QString id, KeysChoice choice) override;
    QCoro::Task<AppResult<PairingRecord>> setSeal(QString id, bool on) override;
    QCoro::Task<AppResult<int>> setAllowInvoices(QString id, bool allow) override;
    QCoro::Task<AppResult<int>> useImportedPairings() override;
    QCoro::Task<AppResult<PairingRecord>> makePrivateInvite(QString homeRelay, QString name) override;
    QCoro::Task<AppResult<PairingRecord>> acceptPrivateInvite(QString link, QString name) override;
    QCoro::Task<AppResult<std::vector<PairingRecord>>> privatePairings() override;
    QCoro::Task<int> collectPrivate(QStringList ids) override;
    QCoro::Task<AppResult<void>> postPayload(QByteArray bytes, QString id) override;
    QCoro::Task<AppResult<std::vector<PairingPayload>>> payloads() override;
    QCoro::Task<AppResult<void>> ackPayloads(QStringList ids) override;

  private:
    std::shared_ptr<core::KorvoPairing> pairing_;
};

}  // namespace korvo::app::desk
