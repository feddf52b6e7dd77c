#pragma once
// Pairing with contacts over the core, for one open wallet: invites by link,
// words and card, the check of the short authentication words, attaching
// pairings to the application's contacts, key checks, the contacts'
// mailboxes and the wallet events that concern pairings. The tables here
// live only as long as the session: the core keeps the pairings themselves.
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "bridge/call.hpp"
#include "records/invoice_models.hpp"
#include "records/pairing_models.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::core {

class KorvoWalletSession;

class KorvoPairing : public QObject, public std::enable_shared_from_this<KorvoPairing> {
    Q_OBJECT
  public:
    KorvoPairing(KorvoWalletSession* session, bridge::WalletRef wallet);

    /// True while the wallet handle has not been released.
    bool supported() const { return wallet_ && !wallet_->isDisposed(); }

    // Invites, answers and cards.
    QCoro::Task<AppResult<PairingRecord>> makeInvite(std::optional<QString> contactId,
                                                     std::chrono::microseconds duration, std::optional<QString> label,
                                                     QString name, bool words = false);
    QCoro::Task<AppResult<PairingInvitePreview>> openInvite(QString link);
    QCoro::Task<AppResult<PairingInvitePreview>> openWords(QStringList words);
    QCoro::Task<AppResult<PairingRecord>> acceptInvite(bool allowInvoices, bool offline,
                                                       std::optional<QString> contactId, QString name, QString link);
    QCoro::Task<AppResult<PairingCard>> showCard(QString name);
    QCoro::Task<AppResult<PairingRecord>> scanCard(QString cardId, QString scanned);
    QCoro::Task<AppResult<PairingRecord>> openReply(QString link);
    QCoro::Task<AppResult<PairingRecord>> openConfirm(QString link);
    AppResult<QString> replyLink(const QString& id) const;
    AppResult<QString> confirmLink(const QString& id) const;
    QCoro::Task<AppResult<void>> cancelInvite(QString id);

    // Completed pairings.
    /// The record after the check; none after a mismatch.
    QCoro::Task<AppResult<std::optional<PairingRecord>>> checkWords(QString id, PairingCheck check);
    QCoro::Task<AppResult<PairingRecord>> attach(QString id, QString contactId);
    QCoro::Task<AppResult<void>> removePairing(QString id);
    QCoro::Task<AppResult<PairingRecord>> resolveKeysChanged(QString id, KeysChoice choice);
    QCoro::Task<AppResult<PairingRecord>> setSeal(QString id, bool on);
    /// The number of waiting invoices the change dropped.
    QCoro::Task<AppResult<int>> setAllowInvoices(QString id, bool allow);

    // Lists and lookups.
    /// Pending pairings first, newest first; pairings with a running key check last.
    QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings();
    QCoro::Task<AppResult<std::optional<PairingRecord>>> pairing(QString id);
    QCoro::Task<AppResult<std::optional<PairingSlate>>> slateOf(QString slateId);
    /// The number of pairings that came in a backup from the other installation.
    QCoro::Task<AppResult<int>> useImportedPairings();
    /// The relays invites by words meet on; none falls back to the settings' pairing servers.
    void setConnectionServers(std::optional<QStringList> servers);

    // The contacts' mailboxes.
    /// Collects when the wallet is open, online and relay payments are on; a failure is logged and gives 0.
    QCoro::Task<int> collect(PairingCollectTrigger trigger = PairingCollectTrigger::foreground);
    QCoro::Task<AppResult<int>> collectOrFail(PairingCollectTrigger trigger);

    // Raw payloads and private pairings, for linked devices.
    QCoro::Task<AppResult<std::vector<PairingPayload>>> payloads();
    QCoro::Task<AppResult<void>> ackPayloads(QStringList ids);
    QCoro::Task<AppResult<void>> postPayload(QByteArray bytes, QString contactId);
    QCoro::Task<int> collectPrivate(QStringList ids);
    QCoro::Task<AppResult<PairingRecord>> makePrivateInvite(QString homeRelay, QString name);
    QCoro::Task<AppResult<PairingRecord>> acceptPrivateInvite(QString link, QString name);
    QCoro::Task<AppResult<std::vector<PairingRecord>>> privatePairings();

    // Payments and invoices with a paired contact (the session's operations).
    QCoro::Task<AppResult<TxEntry>> sendViaMailbox(Amount amount, QString contactId, std::optional<QString> message,
                                                   std::uint64_t minConf, std::optional<SendOptions> options = {});
    QCoro::Task<AppResult<IssuedInvoice>> requestPayment(Amount amount, QString contactId,
                                                         std::optional<QString> message,
                                                         std::chrono::seconds lifetime = std::chrono::seconds(86400));

    // The contact book inside a history backup.
    /// None without contacts, else {"korvo": the core's export}.
    QCoro::Task<AppResult<std::optional<QJsonObject>>> exportBackup();
    /// The number of contacts taken in; 0 when the object has no "korvo" text.
    QCoro::Task<AppResult<int>> importBackup(std::optional<QJsonObject> backup);

    /// The name of an application contact by id, for the names of events.
    std::function<std::optional<QString>(const QString&)> contactName;

    /// Every wallet event of the session, in order.
    void onWalletEvent(const korvo::bridge::WalletEvent& event);
    /// Remembers a slate exchanged with a contact.
    void noteSlate(const QString& slateId, PairingSlate slate) { slates_.insert(slateId, std::move(slate)); }
    /// No event is announced once closed.
    void close() { closed_ = true; }
    bool closed() const { return closed_; }

  signals:
    void pairingEvent(const korvo::app::core::PairingEvent& event);
    /// An attach of a waiting pairing ended (done or failed).
    void pendingAttachEnded(const QString& id);
    /// A switch of invoices on after the check of the words ended.
    void invoicesSwitchEnded(const QString& id);

  private:
    QCoro::Task<> handle(korvo::bridge::WalletEvent event);
    QCoro::Task<QString> nameOf(std::optional<QString> id);
    QCoro::Task<AppResult<PairingRecord>> enterLink(QString link);
    QCoro::Task<void> attachPending(QString id);
    QCoro::Task<AppResult<void>> refuseOwn(QString link, PairingInvitePreview preview);
    QCoro::Task<AppResult<PairingRecord>> privateOf(QString id);
    QCoro::Task<AppResult<PairingRecord>> contactRecord(QString id);
    /// Switches invoices on for a pairing accepted with that wish once its
    /// words matched on both sides; nothing before.
    QCoro::Task<AppResult<void>> allowInvoicesOnceVerified(QString id);
    PairingRecord record(const korvo::bridge::ContactView& v, std::optional<QString> inviteLink = {},
                         std::optional<bool> inviter = {}, std::optional<PairingWay> way = {}) const;
    PairingRecord pending(const korvo::bridge::PendingPairingView& v) const;
    QStringList meetingRelays() const;
    void announce(PairingEvent event);

    /// The session, none once it is gone.
    KorvoWalletSession* session() const;
    QPointer<QObject> session_;
    bridge::WalletRef wallet_;
    bool closed_{false};
    std::optional<QStringList> servers_;

    QHash<QString, QString> ownLinks_;
    QHash<QString, std::vector<SasWord>> inviteWords_;
    QHash<QString, QString> replyLinks_;
    QHash<QString, QString> confirmLinks_;
    QHash<QString, PairingWay> ways_;
    QHash<QString, QString> pendingAttach_;
    /// Pairings whose waiting attach runs now; a second route waits for its end.
    QSet<QString> attaching_;
    QSet<QString> invoicesAfterCheck_;
    QSet<QString> allowing_;  ///< pairings whose switch of invoices on runs now
    QSet<QString> waitingOnRelay_;
    QSet<QString> unreachableRelays_;
    QHash<QString, PairingSlate> slates_;
    QHash<QString, QString> keyChecks_;  ///< new pairing id -> older pairing id
    QSet<QString> superseded_;
    QHash<QString, QString> ownPrivateLinks_;

    std::deque<korvo::bridge::WalletEvent> events_;
    bool handling_{false};
};

}  // namespace korvo::app::core
