#pragma once
// Coins held for the linked installation's payments. When the other
// installation starts a payment it announces the coins it spends; this one
// keeps those coins out of its own sends until the payment ends one way or
// another. A hold is an immutable value; every rule here makes a new one.
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "devices/device_json.hpp"
#include "records/models.hpp"

namespace korvo::app::devices {

using core::Amount;

/// `held` and `posted` are open; `spent` is final; the rest have ended.
enum class HoldState { held, posted, spent, released, expired, timedOut, unlinked, byHand };
/// How a hold ended, as the history rows tell it.
enum class DeviceEnding { releasedHere, cancelled, failed, expired };

QString holdStateName(HoldState s);
std::optional<HoldState> holdStateNamed(const QString& name);
QString deviceEndingName(DeviceEnding e);

inline constexpr Millis kHoldTimeout = 7LL * 24 * 3600 * 1000;
inline constexpr Millis kEndedHoldKept = 30LL * 24 * 3600 * 1000;
inline constexpr std::int64_t kCutoffGrace = 10;
inline constexpr std::int64_t kPostedBlocks = 1440;

struct HeldPayment {
    QString deviceId;
    QString slateId;
    /// This wallet's coins the payment spends, held here.
    QStringList commits;
    /// Sent without the fee.
    Amount amount{0};
    Millis lockedAt{0};
    HoldState state{HoldState::held};
    std::optional<std::int64_t> txId;
    std::optional<Amount> fee;
    std::optional<QString> recipient;
    std::optional<QString> method;
    std::optional<QString> message;
    std::optional<std::int64_t> cutoffHeight;
    std::optional<std::int64_t> postedHeight;
    std::optional<QString> kernel;
    std::optional<Millis> createdAt;
    /// The other installation's name when the hold was made.
    std::optional<QString> deviceName;
    std::optional<Millis> changedAt;
    /// The status word that released the hold.
    std::optional<QString> reason;
    /// Why a failed payment failed.
    std::optional<QString> why;
    /// The payment answers an invoice (the other installation paid it as one).
    bool invoice{false};

    bool open() const { return state == HoldState::held || state == HoldState::posted; }
    std::optional<DeviceEnding> ending() const;
    Json toJson() const;
    /// None for a damaged hold (no device or slate text, no whole amount);
    /// an error for a value of the wrong kind under a key it reads.
    static DeviceRead<HeldPayment> fromJson(const Json& v);
    bool operator==(const HeldPayment&) const = default;
};

/// The commitments of every open hold: what this wallet must not spend.
QSet<QString> heldCommitments(const std::vector<HeldPayment>& holds);

/// The hold a `send` notice's body makes, keeping only the inputs this
/// wallet can spend (`spendable`), its recipient and message cleaned as
/// untrusted text; none when none of them is.
std::optional<HeldPayment> holdFromSend(const Json& body, const QString& deviceId,
                                        const std::optional<QString>& deviceName, Millis now,
                                        const QSet<QString>& spendable);
/// Some coin of the hold is in `spent`.
bool holdSpent(const HeldPayment& hold, const QSet<QString>& spent);
/// The spent coins that count for `hold`: a coin held again by a later hold
/// counts only for the later one.
QSet<QString> spentFor(const HeldPayment& hold, const std::vector<HeldPayment>& all, const QSet<QString>& spent);
/// A `status` notice on a hold; `spent` is `spentFor` of the hold.
HeldPayment applyStatus(HeldPayment hold, const QString& word, std::optional<std::int64_t> height,
                        const std::optional<QString>& kernel, Millis now, const QSet<QString>& spent,
                        const std::optional<QString>& why);
/// One hold on a sync round; `spent` is `spentFor` of the hold.
HeldPayment sweepHold(HeldPayment hold, Millis now, const QSet<QString>& spent, std::optional<std::int64_t> tip);
/// Every hold on a sync round, in order.
std::vector<HeldPayment> sweepHolds(const std::vector<HeldPayment>& holds, Millis now, const QSet<QString>& spent,
                                    std::optional<std::int64_t> tip);
/// Drops holds that ended 30 days ago or more; open and spent holds stay.
std::vector<HeldPayment> pruneHolds(const std::vector<HeldPayment>& holds, Millis now);
/// Ends every open hold of a device that is no longer linked.
std::vector<HeldPayment> unlinkHolds(const std::vector<HeldPayment>& holds, const QString& deviceId, Millis now,
                                     const QSet<QString>& spent);

}  // namespace korvo::app::devices
