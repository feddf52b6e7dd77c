/*
 * Tests a send in a fixed order and returns the first refusal as a keyed error, possibly changing
 * the request's method on the way.
 */
#include "send_checks.hpp"

#include "l10n/app_localizations.h"

namespace korvo::app::desk {

std::optional<DeskError> sendRefusal(SendRequest& request, SendTor tor) {
    using K = DeskErrorKind;
    using L = ::AppLocalizations;
    if (request.amount <= 0) return DeskError::keyed(K::sendAmountNotAbove0, &L::deskErrAmountNotAbove0);
    // Comes after the amount test, so a file send of 0 is refused too.
    if (request.method == TxMethod::file) return std::nullopt;
    if (!request.address || request.address->trimmed().isEmpty()) {
        if (request.pairingId) return std::nullopt;
        return DeskError::keyed(K::sendNoAddress, &L::deskErrNoAddress);
    }
    const QString address = request.address->trimmed();
    // Must precede the Tor block, so that a switched request also meets the Tor state tests.
    if (request.method == TxMethod::http && isOnionAddress(address)) request.method = TxMethod::tor;
    if (request.method == TxMethod::tor) {
        if (!isOnionAddress(address)) return DeskError::keyed(K::sendNotOnion, &L::deskErrNotOnion);
        // Tested before `reached`, so a Tor that is off is not reported as still connecting.
        if (!tor.on) return DeskError::keyed(K::sendTorOff, &L::deskErrTorOffSend);
        if (!tor.reached) return DeskError::keyed(K::sendTorConnecting, &L::deskErrTorConnecting);
    }
    return std::nullopt;
}

DeskError sendNotDelivered(TxMethod method) {
    using L = ::AppLocalizations;
    return DeskError::keyed(DeskErrorKind::sendNotDelivered,
                            method == TxMethod::murabox ? &L::deskErrNotDelivered : &L::deskErrRecipientNoAnswerWaits);
}

}  // namespace korvo::app::desk
