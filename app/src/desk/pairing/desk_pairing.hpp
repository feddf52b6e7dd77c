#pragma once
// The pairing state the contact and pairing screens watch: which pairing API
// is in use, its pairing records and the lists made from them, the name
// shown for a pairing, whether the network lets pairing messages travel, the
// pairing texts already offered from the clipboard, this wallet's own card,
// and one wrapper through which the screens run pairing commands.
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "desk_state.hpp"
#include "log/app_log.hpp"
#include "pairing_api.hpp"

namespace korvo::app::desk {

class DeskController;

/// Whether the network lets pairing messages travel now.
enum class DeskPairNet { online, offline, muraboxOff };
DeskPairNet deskPairNet(const DeskSettings& settings);

/// Pairing (or invoices) switched on in the advanced preferences.
bool deskPairingOn(const DeskState& state);

/// The name shown for a pairing: its contact's name, else its label, else the other side's name.
QString deskPairingName(const PairingRecord& record, const std::optional<std::vector<Contact>>& contacts);

/// SHA-256 of the trimmed text, in 64 lowercase hexadecimal digits.
QString pairingClipHash(const QString& text);

/// The pairing texts already offered from the clipboard: at most 32 hashes, oldest first.
struct PairingClipSeen {
    static constexpr int kKept = 32;
    QStringList hashes;
    static PairingClipSeen decode(const std::optional<QString>& text);
    QString encode() const;
    bool has(const QString& text) const;
    /// Seen again moves it to the newest place; beyond 32 the oldest fall away.
    PairingClipSeen add(const QString& text) const;
    bool operator==(const PairingClipSeen&) const = default;
};

/// What this wallet waits for from the clipboard.
struct PairingClipPending {
    bool inviteOut{false};
    bool replyOut{false};
    bool cardOut{false};
    static PairingClipPending of(const std::vector<PairingRecord>& records, bool cardOut, std::int64_t nowMs);
    bool operator==(const PairingClipPending&) const = default;
};

/// This wallet's card while the application runs, so that the screens reuse it.
class DeskOwnCard : public QObject {
    Q_OBJECT
  public:
    const std::optional<PairingCard>& value() const { return card_; }
    /// The name the kept card was made for.
    const QString& seenAs() const { return seenAs_; }
    void set(std::optional<PairingCard> card, QString seenAs = {});
    /// The kept card when it was made for `name`, else a new one from `api` (then kept).
    QCoro::Task<AppResult<PairingCard>> cardFor(std::shared_ptr<PairingApi> api, QString name);
    /// A pairing made from the card was accepted: the next pairing gets a fresh card.
    void accepted() { set(std::nullopt); }

  signals:
    void changed();

  private:
    std::optional<PairingCard> card_;
    QString seenAs_;
    /// Counts the times the kept card was dropped; a card asked for before
    /// the last drop is not kept when it comes.
    std::uint64_t drops_{0};
};

class DeskPairing : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pairs READ pairs NOTIFY apiChanged)
  public:
    /// The open wallet's pairing API for a state; none when the wallet has none.
    using ApiFor = std::function<std::shared_ptr<PairingApi>(const DeskState&)>;
    explicit DeskPairing(ApiFor apiFor, QObject* parent = nullptr);

    /// Follows the controller's state from now on.
    void watch(DeskController* controller);
    /// Takes a new desktop state: a new API when pairing is switched, another
    /// wallet opens or the session changes; the list is read again then.
    void follow(const DeskState& state);

    const std::shared_ptr<PairingApi>& api() const { return api_; }
    bool pairs() const { return api_->supported(); }
    /// The wallet whose service is in use (its id, else its folder); none
    /// while no wallet is open, as behind the unlock page.
    std::optional<QString> wallet() const;
    /// The loaded records; empty while none were read or the last read failed.
    const std::vector<PairingRecord>& records() const { return records_; }
    const std::optional<core::AppError>& loadError() const { return loadError_; }
    /// Reads the list again.
    QCoro::Task<void> reload();

    std::optional<PairingRecord> byId(const QString& id) const;
    /// The empty text for an unknown pairing.
    QString name(const QString& id) const;
    /// Paired, verified or with changed keys, in list order.
    std::vector<PairingRecord> paired() const;
    /// Waiting for the other side, or paired with the check words neither compared nor skipped.
    std::vector<PairingRecord> pending() const;
    /// Paired ones without a contact of the address book.
    std::vector<PairingRecord> orphans() const;
    std::optional<PairingRecord> contactPairing(const QString& contactId) const;
    DeskPairNet pairNet() const { return deskPairNet(state_.settings); }
    PairingClipSeen clipSeen() const { return PairingClipSeen::decode(state_.settings.pairingClipSeen); }

    /// Contacts whose keys came back and whose notice is still open.
    const QSet<QString>& keysBack() const { return keysBack_; }
    void closeKeysBack(const QString& id);

    DeskOwnCard& ownCard() { return ownCard_; }

    /// Runs a pairing command: a failure is logged ("call failed: ") and
    /// passed on; the list is read again either way.
    template <typename T>
    QCoro::Task<AppResult<T>> call(std::function<QCoro::Task<AppResult<T>>(PairingApi&)> action) {
        auto api = api_;
        auto running = action(*api);
        auto r = co_await running;
        if (!r) platform::logWarn(QStringLiteral("pairing"), QStringLiteral("call failed: ") + failureKind(r.error()));
        startReload();
        co_return r;
    }

    /// The contact payment or withdrawal a slate belongs to; none without pairing.
    QCoro::Task<AppResult<std::optional<PairingSlate>>> slateOf(QString slateId);

  signals:
    void apiChanged();
    void recordsChanged();
    void keysBackChanged();
    /// Every event of the API in use, passed on.
    void pairingEvent(const korvo::app::core::PairingEvent& event);

  private:
    static QString failureKind(const core::AppError& e);
    void use(std::shared_ptr<PairingApi> api);
    /// Hands the relays where pairings meet to the API in use when they changed.
    void useServers(std::optional<QStringList> servers);
    void startReload();

    ApiFor apiFor_;
    DeskState state_;
    std::shared_ptr<PairingApi> api_;
    /// The meeting relays last handed to the API in use.
    std::optional<QStringList> servers_;
    QMetaObject::Connection events_;
    std::vector<PairingRecord> records_;
    std::optional<core::AppError> loadError_;
    std::uint64_t generation_{0};
    QSet<QString> keysBack_;
    DeskOwnCard ownCard_;
    bool watching_{false};
};

/// Remembers that a pairing text was offered from the clipboard; failures are swallowed.
QCoro::Task<void> deskMarkPairingLinkSeen(DeskController& controller, QString text);

}  // namespace korvo::app::desk
