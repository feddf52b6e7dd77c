#pragma once
// The small texts the pairing screens show around a running pairing: the
// coarse time an invite has left, the clock of a words invite, and the
// words in one line as they are copied out.
#include <QString>

#include <chrono>
#include <vector>

#include "records/pairing_models.hpp"

class AppLocalizations;

namespace korvo::app::desk::pairing {

/// "under a minute", "12 min", "1 h 1 min" or "1 d 5 h"; divisions truncate.
QString pairingSpan(const AppLocalizations& l, std::chrono::milliseconds left);
/// "m:ss", minutes neither padded nor capped; a negative time reads 0:00.
QString pairingClock(std::chrono::milliseconds left);
/// The words (not their pictures) joined by single spaces.
QString pairingWordsText(const std::vector<core::SasWord>& words);

}  // namespace korvo::app::desk::pairing
