#pragma once
// What one linked device's notices go through on arrival, before any is
// applied: a payload that is too large, unreadable or sent in another
// device's name is refused; a repeat (the same notice through a second link
// server) or an old number changes nothing; a notice that came early waits
// for its turn; and notices come out strictly in the order of their numbers,
// each once. A gap is given up after an hour so later notices are not held
// back for good. Pure functions on the device's record.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "devices/device_book.hpp"
#include "devices/device_notice.hpp"

namespace korvo::app::devices {

enum class IntakeOutcome {
    /// Kept: it waits for its turn or is ready now.
    kept,
    /// Its id was seen before.
    repeat,
    /// Its number was applied already.
    old,
    tooLarge,
    unreadable,
    /// It names another device than the one owning its pairing.
    otherSender,
    /// More than 64 numbers ahead of the last one applied.
    tooFarAhead,
};

inline constexpr std::int64_t kNoticeWindow = 64;
inline constexpr int kSeenIdsKept = 200;
inline constexpr Millis kGapWait = 3600LL * 1000;

struct Intake {
    IntakeOutcome outcome{IntakeOutcome::kept};
    LinkedDevice device;
    /// The log line of a refusal ("notice too large", ...); none when kept or ignored.
    std::optional<QString> dropped;
};

/// One payload that came on a pairing of `device`.
Intake takeNotice(LinkedDevice device, const QByteArray& payload, Millis now);

struct Released {
    LinkedDevice device;
    /// The notices whose turn came, in order; each comes out once.
    std::vector<Notice> notices;
    /// Gaps given up ("notices 2..2 never came; going on").
    QStringList warnings;
};

/// Takes the waiting notices whose turn has come, in order of their numbers.
Released releaseInOrder(LinkedDevice device, Millis now);

/// The last 200 ids.
QStringList keepIds(QStringList ids);

}  // namespace korvo::app::devices
