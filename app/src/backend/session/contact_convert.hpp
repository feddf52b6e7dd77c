#pragma once
// The core's contact, pairing and contact-invoice records into the
// application's pairing values, and the choices the application hands the
// core on every contact call.
#include <chrono>
#include <functional>
#include <optional>

#include "bridge/bridge_error.hpp"
#include "korvo/bridge/records.hpp"
#include "records/pairing_models.hpp"

namespace korvo::app::core {

namespace wire = ::korvo::bridge;

std::vector<SasWord> korvoSasWords(const std::vector<wire::SasEntry>& entries);
PairingState korvoPairingState(wire::PairingState s);
PairingParty korvoParty(wire::ContactKind k);
SealMode korvoSealMode(wire::SealState s);
/// A contact's invoice waiting for this wallet's answer; without an expiry it expires a day after it came.
PendingInvoice korvoPendingInvoice(const wire::ContactInvoiceView& v);
/// How a pairing failed, as the other side's notice says.
PairingFailure korvoPairingFailureReason(wire::PairingFailureReason r);
/// The pairing event of a wallet event, none for the kinds the pairing service does not announce.
std::optional<PairingEventKind> korvoPairingEventKind(wire::WalletEventKind k);
/// The same for a whole event: a contact's invoice withdrawn after this
/// wallet paid it, whose payment the core gave up (it carries the cancelled
/// status), is requestWithdrawn.
std::optional<PairingEventKind> korvoPairingEventKind(const wire::WalletEvent& e);
/// The invoice event of a wallet event that has a slate id, none for the
/// other kinds: an expiry is the payer's only without a transaction id (the
/// issuer's carries one), an answer for a slate this installation does not
/// know is an invoice payment at stage "I2" and a send's answer otherwise,
/// and the kernel excess travels with posted and paymentPosted only.
std::optional<InvoiceEvent> korvoInvoiceEvent(const wire::WalletEvent& e);

/// A core error as the pairing service reports it. With `words` (invites
/// by words) a transport failure becomes relaysBlocked when the relay
/// refused the handshake, else noRelay.
AppError pairingFault(const bridge::BridgeError& e, bool words);
/// Whether a relay connection failure is a refused handshake: the relay
/// client's rule, installed by the layer that links it; none reads every
/// failure as no relay reached.
inline std::function<bool(const QString&)> relayRefusedHandshake;

/// offline while the network mode is offline, else online while relay payments are on, else muraboxOff.
wire::ContactRelayMode korvoRelayMode();
/// An invite's lifetime: one hour for at most an hour, seven days for more than a day, else one day.
wire::InviteExpiry korvoInviteExpiry(std::chrono::microseconds lifetime);
wire::SasDecision korvoSasDecision(PairingCheck c);
wire::KeysDecision korvoKeysDecision(KeysChoice c);
wire::CollectTrigger korvoCollectTrigger(PairingCollectTrigger t);

}  // namespace korvo::app::core
