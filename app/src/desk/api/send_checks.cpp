#include "send_checks.hpp"

namespace korvo::app::desk {

std::optional<SendFailed> sendRefusal(SendRequest& request, SendTor tor) {
    if (request.amount <= 0) return SendFailed{sendTexts::amountNotAbove0};
    if (request.method == TxMethod::file) return std::nullopt;
    if (!request.address || request.address->trimmed().isEmpty()) {
        if (request.pairingId) return std::nullopt;
        return SendFailed{sendTexts::noAddress};
    }
    const QString address = request.address->trimmed();
    if (request.method == TxMethod::http && isOnionAddress(address)) request.method = TxMethod::tor;
    if (request.method == TxMethod::tor) {
        if (!isOnionAddress(address)) return SendFailed{sendTexts::notOnion};
        if (!tor.on) return SendFailed{sendTexts::torOffSend};
        if (!tor.reached) return SendFailed{sendTexts::torConnecting};
    }
    return std::nullopt;
}

}  // namespace korvo::app::desk
