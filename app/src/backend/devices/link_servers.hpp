#pragma once
// The link servers beyond the first: the check words a further pairing is
// compared by, how long one may take, and the name of an error's kind for the
// devices log. The service's steps (tending the pairings in every pass, the
// further invites and their answers, the proposals of a new server list) are
// members of `DeviceService`, in link_servers.cpp.
#include <QString>
#include <QStringList>

#include <vector>

#include "devices/device_json.hpp"
#include "records/pairing_models.hpp"
#include "records/wallet_error.hpp"

namespace korvo::app::devices {

/// A further pairing not adopted within this time is removed; the inviter invites again.
inline constexpr Millis kFurtherPairingTime = 300'000;

/// The names of the check words, in order.
QStringList sasNames(const std::vector<core::SasWord>& words);
/// Whether `list` (a notice's "sas") names exactly `words`: as many entries
/// as words, at least one word, each entry the name of the word in its place.
bool sameSas(const std::vector<core::SasWord>& words, const Json& list);
/// Paired, verified or with changed keys: the pairing carries notices.
bool pairedState(core::PairingState s);
/// The check words of a paired record.
const std::vector<core::SasWord>& recordSas(const core::PairingRecord& record);

/// The name of an error's kind for the log: a wallet error's kind, else what failed.
QString kindOf(const core::AppError& e);

}  // namespace korvo::app::devices
