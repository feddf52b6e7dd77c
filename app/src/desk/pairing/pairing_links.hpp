#pragma once
// What the pair screen reads from the pairing list around the texts that
// travel between two wallets: a live words invite to show again instead of
// making a new one, the older in-person pairings a new one replaces, and the
// pairings whose reply is being finished on screen right now.
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "pairing_api.hpp"

namespace korvo::app::desk {

/// The first pending words invite for `contactId` (none matches none) with
/// at least 120 seconds left at `nowMs`.
std::optional<PairingRecord> openWordsInvite(const std::vector<PairingRecord>& records,
                                             const std::optional<QString>& contactId, std::int64_t nowMs);

/// Removes, one after the other, the in-person pairings that `fresh`
/// replaces: paired (not verified, no changed keys), in no contact, under
/// the same trimmed name. The first failure ends the walk; nothing fails.
QCoro::Task<void> dropOlderInPersonPairings(std::shared_ptr<PairingApi> api, PairingRecord fresh);

/// The ids of the pairings whose reply is being finished on screen; a reply
/// event for one of them is left to that screen.
QSet<QString>& deskPairingFinishing();

/// The ids of the pairings whose steps a screen or dialog on display shows;
/// a finish link opened elsewhere for one of them is left to that screen.
QSet<QString>& deskPairingStepsOnScreen();

}  // namespace korvo::app::desk
