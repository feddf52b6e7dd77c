#pragma once
// The demonstration's pairing service: every pairing screen can be walked
// through without a wallet core, a relay or a second wallet. The service
// plays the other side itself: the reply link it hands out answers in the
// name of a sample peer, and the links it writes follow the application's
// pairing-link grammar, so the screens find them on the clipboard. Nothing
// waits and nothing is stored; expiries are judged against the clock when
// an operation runs.
#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "pairing_api.hpp"
#include "pairing_link.hpp"
#include "records/pairing_models.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::desk {

using core::KeysChoice;
using core::PairingCheck;
using core::PairingCollectTrigger;
using core::PairingInvitePreview;
using core::PairingParty;
using core::PairingState;
using core::SasWord;

/// The entry of the check-word table at a position (0 to 255).
SasWord sasWordAt(int position);
/// The table entry whose word is the trimmed, lower-cased text.
std::optional<SasWord> sasWordNamed(const QString& text);
/// The table entry whose emoji is the trimmed text.
std::optional<SasWord> sasWordOfEmoji(const QString& text);

/// Check words from a seed: FNV-1a of its UTF-8, one table word a step.
std::vector<SasWord> fakeSasWords(const QString& seed, int count = 4);
/// A 52-character relay key made from a seed, "@" and `host`.
QString fakePairedAddress(const QString& seed, const QString& host);
/// "ravideri://" kind "/1/" and the fields as base64url JSON without padding.
QString fakePairingLink(const QString& kind, const nlohmann::ordered_json& fields);

class FakePairing;

/// The relay that carries the private pairings' invites in memory. Each
/// service makes its own; two services given the same one pair with each
/// other and carry mail between them.
struct FakePrivateNet {
    struct Invite {
        QPointer<FakePairing> fake;
        QString id;
    };
    /// Private invite token → the inviting service and its pairing id.
    QHash<QString, Invite> invites;
    QSet<QString> usedTokens;
    /// Numbers tokens and payload ids.
    int counter{0};
    /// The prefix, "-" and the next number ("t-1", "t-2", …).
    QString next(const QString& prefix) { return prefix + QLatin1Char('-') + QString::number(++counter); }
};

class FakePairing : public PairingApi {
    Q_OBJECT
  public:
    /// The sample peer who answers this wallet's invites.
    static inline const QString kPeerName = QStringLiteral("Robin");
    /// The name written into the reply links this service hands out.
    static inline const QString kReplyName = QStringLiteral("Sasha");

    /// Milliseconds since 1970 (UTC).
    using Clock = std::function<std::int64_t()>;

    /// A word operation and the connection servers of that moment.
    struct ServerCall {
        QString call;
        std::optional<QStringList> servers;
        bool operator==(const ServerCall&) const = default;
    };

    /// What a seeded pairing may differ in.
    struct Seed {
        PairingParty kind{PairingParty::person};
        core::PairingCaps caps{};
        bool allowInvoices{false};
        std::optional<QString> paymentsAddress;
        std::optional<QString> relay;
        std::optional<std::int64_t> verifiedAtMs;
        PairingState state{PairingState::verified};
        core::SealMode seal{core::SealMode::on};
        bool checkSkipped{false};
        /// The default seed in a state of its own.
        static Seed in(PairingState state) {
            Seed s;
            s.state = state;
            return s;
        }
    };

    /// Reads the relay in use of the loaded settings file; fails before it is loaded.
    static std::expected<std::shared_ptr<FakePairing>, settings::SettingsStateError> create();
    /// `relay` is both the default relay and the host of made-up payment addresses.
    explicit FakePairing(QString relay);

    void setClock(Clock clock) { clock_ = std::move(clock); }
    void setDefaultRelay(QString relay) { defaultRelay_ = std::move(relay); }
    const QString& defaultRelay() const { return defaultRelay_; }

    // The interface the desktop state uses.
    bool supported() const override { return true; }
    QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings() override;
    QCoro::Task<AppResult<PairingCard>> showCard(QString name) override;
    QCoro::Task<AppResult<std::optional<PairingSlate>>> slateOf(QString slateId) override;
    void setConnectionServers(std::optional<QStringList> servers) override;

    // Invites, answers and cards.
    QCoro::Task<AppResult<PairingRecord>> makeInvite(std::optional<QString> contactId,
                                                     std::chrono::microseconds validity, std::optional<QString> label,
                                                     QString name, bool words = false) override;
    QCoro::Task<AppResult<PairingInvitePreview>> openInvite(QString text) override;
    QCoro::Task<AppResult<PairingInvitePreview>> openWords(QStringList words) override;
    QCoro::Task<AppResult<PairingRecord>> acceptInvite(bool invoicesOnCheck, bool offline,
                                                       std::optional<QString> contactId, QString name,
                                                       QString token) override;
    QCoro::Task<AppResult<QString>> replyLink(QString id) override { co_return replyLinkText(id); }
    /// The reply text at once.
    AppResult<QString> replyLinkText(const QString& id) const;
    QCoro::Task<AppResult<PairingRecord>> openReply(QString text) override;
    QCoro::Task<AppResult<QString>> confirmLink(QString id) override { co_return confirmLinkText(id); }
    /// The finish text at once.
    AppResult<QString> confirmLinkText(const QString& id) const;
    QCoro::Task<AppResult<PairingRecord>> openConfirm(QString text) override;
    QCoro::Task<AppResult<PairingRecord>> scanCard(QString name, QString text) override;
    QCoro::Task<AppResult<void>> cancelInvite(QString id) override;

    // Completed pairings.
    /// The record after the check; none after a mismatch (the pairing is gone).
    QCoro::Task<AppResult<std::optional<PairingRecord>>> checkWords(QString id, PairingCheck check) override;
    QCoro::Task<AppResult<PairingRecord>> attach(QString id, QString contactId) override;
    QCoro::Task<AppResult<void>> removePairing(QString id) override;
    QCoro::Task<AppResult<PairingRecord>> resolveKeysChanged(QString id, KeysChoice choice) override;
    QCoro::Task<AppResult<PairingRecord>> setSeal(QString id, bool on) override;
    /// Always 0: the demonstration drops no waiting invoices.
    QCoro::Task<AppResult<int>> setAllowInvoices(QString id, bool allow) override;
    /// Fails the pending replies whose time is up; never fails itself.
    QCoro::Task<int> collect(PairingCollectTrigger trigger = PairingCollectTrigger::foreground) override;
    QCoro::Task<AppResult<int>> useImportedPairings() override;

    // Private pairings between two installations of one wallet. The answer,
    // the confirm, payloads and the notice of a removal travel as mail into
    // the other service's inbox, where they wait until it collects them.
    QCoro::Task<AppResult<PairingRecord>> makePrivateInvite(QString homeRelay, QString name) override;
    QCoro::Task<AppResult<PairingRecord>> acceptPrivateInvite(QString link, QString name) override;
    QCoro::Task<AppResult<std::vector<PairingRecord>>> privatePairings() override;
    /// The answers, confirms and removal notices applied for those pairings.
    QCoro::Task<int> collectPrivate(QStringList ids) override;
    QCoro::Task<AppResult<void>> postPayload(QByteArray bytes, QString id) override;
    QCoro::Task<AppResult<std::vector<PairingPayload>>> payloads() override;
    QCoro::Task<AppResult<void>> ackPayloads(QStringList ids) override;

    // The demonstration wallet's side.
    PairingRecord seedPaired(const QString& contactId, const QString& pairingId, const QString& name, Seed seed);
    PairingRecord seedPaired(const QString& contactId, const QString& pairingId, const QString& name) {
        return seedPaired(contactId, pairingId, name, Seed{});
    }
    const std::vector<PairingRecord>& records() const { return records_; }
    /// A private pairing, paired on `homeRelay`, that a seeded linked device uses.
    void seedPrivate(const QString& pairingId, const QString& homeRelay);
    /// The relay of the private pairings; a service given another's pairs with it.
    const std::shared_ptr<FakePrivateNet>& privateNet() const { return net_; }
    void usePrivateNet(std::shared_ptr<FakePrivateNet> net) { net_ = std::move(net); }
    /// What was posted, whether or not a peer took it: (bytes, pairing id).
    const std::vector<std::pair<QByteArray, QString>>& postedPayloads() const { return postedPayloads_; }
    std::optional<PairingRecord> record(const QString& id) const;
    /// Keeps a slate exchanged with a contact.
    void noteSlate(const QString& slateId, PairingSlate slate) { slates_.insert(slateId, std::move(slate)); }
    /// An invite that five words find (`openWords`); nothing in the application makes one.
    void offerWords(const QStringList& words, PairingInvitePreview preview);
    /// A pairing as it stood before its keys changed, for `keepOld`.
    void keepBeforeKeyChange(PairingRecord record);

    // What happened, for tests and tools.
    const QStringList& calls() const { return calls_; }
    const std::vector<ServerCall>& serverCalls() const { return serverCalls_; }
    const std::vector<PairingCollectTrigger>& collectTriggers() const { return collectTriggers_; }

  private:
    /// One message between two services' private pairings.
    enum class MailKind { answer, confirm, payload, unpaired };
    struct PrivateMail {
        MailKind kind{MailKind::answer};
        QString toId;
        QPointer<FakePairing> sender;
        QString senderId;
        QString senderName;
        QString token;
        QByteArray bytes;
    };
    struct PrivatePeer {
        QPointer<FakePairing> fake;
        QString id;
    };

    std::int64_t now() const { return clock_(); }
    QString nextId(const QString& prefix);
    void put(PairingRecord record);
    AppResult<PairingRecord> get(const QString& id) const;
    /// A new pairing this wallet answers (not the inviter), made now.
    PairingRecord otherSide(PairingState state, core::PairingWay way, QString name, PairingParty kind);
    static QString nameOf(const PairingRecord& record);
    void emitEvent(core::PairingEventKind kind, const PairingRecord& record,
                   std::optional<core::PairingFailure> failure = std::nullopt);
    /// The fields of the first link of `kind` in the text; none when there is none or it does not read.
    static std::optional<nlohmann::json> readLink(const QString& text, const QString& kind);
    PairingRecord answerInvite(const QString& id, std::optional<QString> name);
    PairingRecord confirmAnswer(const QString& id);
    /// The pairing paired now, with its check words and payments address; `announced` is emitted.
    PairingRecord pairedNow(PairingRecord record, core::PairingEventKind announced);
    int privateIndex(const QString& id) const;
    AppResult<PairingRecord> privateRecord(const QString& id) const;
    /// Replaces the private pairing of the same id in place, else puts it first.
    void putPrivate(PairingRecord record);
    void mail(PrivateMail m) { inbox_.push_back(std::move(m)); }
    AppResult<std::optional<PairingRecord>> checkPrivate(const QString& id, PairingCheck check);
    void removePrivate(const QString& id);

    Clock clock_;
    QString defaultRelay_;
    QString addressHost_;
    std::optional<QStringList> connectionServers_;
    std::vector<ServerCall> serverCalls_;
    QStringList calls_;
    std::vector<PairingRecord> records_;
    std::vector<PairingRecord> private_;
    std::shared_ptr<FakePrivateNet> net_{std::make_shared<FakePrivateNet>()};
    QHash<QString, PrivatePeer> privatePeers_;
    std::vector<PrivateMail> inbox_;
    std::vector<PairingPayload> receivedPayloads_;
    /// Own private pairing id (invitee side) → the invite's relay and ":443".
    QHash<QString, QString> meetingRelays_;
    std::vector<std::pair<QByteArray, QString>> postedPayloads_;
    QHash<QString, PairingInvitePreview> wordInvites_;
    QHash<QString, PairingInvitePreview> openedInvites_;
    QHash<QString, QString> shownCards_;
    QSet<QString> repliedInvites_;
    int idCounter_{0};
    QHash<QString, PairingRecord> savedBeforeKeyChange_;
    std::vector<PairingCollectTrigger> collectTriggers_;
    QHash<QString, PairingSlate> slates_;
};

}  // namespace korvo::app::desk
