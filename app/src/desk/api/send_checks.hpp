#pragma once
// What every backend refuses a send for before it makes anything, in the
// same words: an amount of zero or less, no address, a Tor send to what is
// no onion address, while Tor is off or still connecting. An onion address
// typed as a web address goes over Tor.
#include <QString>

#include <optional>

#include "desk_records.hpp"

namespace korvo::app::desk {

/// The English words of the refusals (the catalogue has them in every language).
namespace sendTexts {
inline const QString amountNotAbove0 = QStringLiteral("Not accepted: the amount must be above 0");
inline const QString noAddress = QStringLiteral("Not accepted: no address");
inline const QString notOnion = QStringLiteral("Not an onion address");
inline const QString torOffSend = QStringLiteral("Tor is off. Turn on Tor to send to an onion address.");
inline const QString torConnecting = QStringLiteral("Tor is still connecting. Try again in a moment.");
inline const QString waitsInActivity = QStringLiteral("The payment was made but not delivered: it waits in Activity.");
inline const QString recipientNoAnswerWaits = QStringLiteral(
    "The recipient’s wallet did not answer or refused. The payment waits in Activity; cancel it there to free the "
    "coins.");
inline const QString notDelivered =
    QStringLiteral("Not delivered. The payment waits in Activity; cancel it there to free the coins.");
inline const QString tooFewOutputs = QStringLiteral("Not accepted: at least 2 outputs");
inline const QString nothingToConsolidate = QStringLiteral("Nothing to consolidate: fewer than two spendable outputs.");
}  // namespace sendTexts

/// The wallet's Tor as a send needs it.
struct SendTor {
    bool on{false};
    /// Tor reached the network.
    bool reached{false};
};

/// The refusal of `request`, none when it may go on; switches an onion
/// address typed as HTTP to Tor in `request`. A file send needs no address;
/// one to a pairing without an address is left to the backend, which may
/// know the pairing's address.
std::optional<DeskError> sendRefusal(SendRequest& request, SendTor tor);
/// A payment made and kept that did not reach the recipient: it waits in
/// Activity. Told by the way it went: a relay did not take it, or the
/// recipient's wallet at a direct address did not answer.
DeskError sendNotDelivered(TxMethod method);

}  // namespace korvo::app::desk
