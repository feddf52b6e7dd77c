/*
 * Translates between the core's wire types and the application's pairing types, in both
 * directions, and keeps no state of its own. Records, states and events from the core become
 * application values, while choices made in the application go back as wire enums. The pairing and
 * the invoice converters take the same wallet event, and an empty optional means that the event
 * does not concern that side. Only the relay mode depends on the current network settings, and
 * only the fault conversion calls an installed hook.
 */
#include "session/contact_convert.hpp"

#include "net_gate.hpp"

namespace korvo::app::core {

namespace {
constexpr std::int64_t kDaySeconds = 86400;
QString text(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

std::vector<SasWord> korvoSasWords(const std::vector<wire::SasEntry>& entries) {
    std::vector<SasWord> out;
    out.reserve(entries.size());
    // The core sends each entry as its word, then its picture.
    for (const auto& e : entries) out.push_back(SasWord{text(e.companion), text(e.word)});
    return out;
}

// A value without a case here reads as keysChanged, so a state added to the wire enum would never
// pass for paired or verified.
PairingState korvoPairingState(wire::PairingState s) {
    switch (s) {
        case wire::PairingState::pendingInvite: return PairingState::pendingInvite;
        case wire::PairingState::pendingReply: return PairingState::pendingReply;
        case wire::PairingState::paired: return PairingState::paired;
        case wire::PairingState::verified: return PairingState::verified;
        default: return PairingState::keysChanged;
    }
}

PairingParty korvoParty(wire::ContactKind k) {
    switch (k) {
        case wire::ContactKind::shop: return PairingParty::shop;
        case wire::ContactKind::exchange: return PairingParty::exchange;
        default: return PairingParty::person;
    }
}

// A state without a case reads as degraded: sealing shows as on only when the core says on.
SealMode korvoSealMode(wire::SealState s) {
    switch (s) {
        case wire::SealState::on: return SealMode::on;
        case wire::SealState::off: return SealMode::off;
        default: return SealMode::degraded;
    }
}

PendingInvoice korvoPendingInvoice(const wire::ContactInvoiceView& v) {
    PendingInvoice p;
    p.id = text(v.slate_id);
    p.contactId = text(v.contact_id);
    // The core lays out the reference before the expiry and the message after it.
    if (v.message) p.message = text(*v.message);
    if (v.reference) p.reference = text(*v.reference);
    p.amount = v.amount;
    // Milliseconds become seconds, the unit kDaySeconds is added in below: 1700000000999 gives
    // 1700000000, with the remainder dropped.
    p.receivedAt = v.received_at / 1000;
    // A given expiry is taken over undivided. The fallback reads p.receivedAt, so it has to come
    // after the line above: a receipt at 1700000000 expires at 1700086400.
    p.expiresAt = v.expires ? static_cast<std::int64_t>(*v.expires) : p.receivedAt + kDaySeconds;
    return p;
}

// refused leaves the switch and shares the last return with any value outside the enum. As there
// is no default, a compiler that warns about unhandled enumerators can point here when a reason is
// added.
PairingFailure korvoPairingFailureReason(wire::PairingFailureReason r) {
    switch (r) {
        case wire::PairingFailureReason::changedOnTheWay: return PairingFailure::changedOnTheWay;
        case wire::PairingFailureReason::expired: return PairingFailure::noAnswer;
        case wire::PairingFailureReason::notConfirmed: return PairingFailure::notCompleted;
        case wire::PairingFailureReason::refused: break;
    }
    return PairingFailure::alreadyUsed;
}

std::optional<PairingEventKind> korvoPairingEventKind(wire::WalletEventKind k) {
    using W = wire::WalletEventKind;
    using P = PairingEventKind;
    switch (k) {
        case W::pairingReplied: return P::replied;
        case W::pairingConfirmed: return P::confirmed;
        case W::pairingFailed: return P::failed;
        case W::contactUpdated: return P::contactUpdated;
        case W::homeRelayUnreachable: return P::homeRelayUnreachable;
        case W::contactKeysRestored: return P::keysRestored;
        case W::contactKeysChanged: return P::keysChanged;
        case W::invoiceFromContact: return P::invoiceFromContact;
        case W::withdrawalFromContact: return P::withdrawalFromContact;
        case W::sealedReceived: return P::sealedReceived;
        case W::sealedUnopenable: return P::sealedUnopenable;
        case W::outboxDelivered: return P::outboxDelivered;
        case W::outboxStuck: return P::outboxStuck;
        case W::contactPaymentFinalized: return P::paymentFinalized;
        case W::contactUnpaired: return P::unpaired;
        case W::invoiceFromContactRefused: return P::invoiceRefused;
        // invoiceWithdrawn ends here too, because the kind alone cannot decide it; the overload
        // for a whole event does.
        default: return std::nullopt;
    }
}

// A withdrawn invoice is settled before the kind is looked up, and without both a contact and the
// cancelled status it announces nothing. Callers that hold the whole event need this overload,
// since the other one answers none for every withdrawal.
std::optional<PairingEventKind> korvoPairingEventKind(const wire::WalletEvent& e) {
    if (e.kind == wire::WalletEventKind::invoiceWithdrawn)
        return e.contact_id && e.status == wire::TxStatus::cancelled
                   ? std::optional<PairingEventKind>(PairingEventKind::requestWithdrawn)
                   : std::nullopt;
    return korvoPairingEventKind(e.kind);
}

std::optional<InvoiceEvent> korvoInvoiceEvent(const wire::WalletEvent& e) {
    using W = wire::WalletEventKind;
    using K = InvoiceEventKind;
    // An event without a slate id is dropped whatever its kind, and the dereference of slate_id
    // below relies on this.
    if (!e.slate_id) return std::nullopt;
    std::optional<K> kind;
    switch (e.kind) {
        case W::invoiceReceived: kind = K::received; break;
        case W::invoicePosted: kind = K::posted; break;
        case W::invoiceWithdrawn: kind = K::withdrawn; break;
        case W::invoiceExpired:
            // With a transaction id the kind stays empty, and the check after the switch turns the
            // event into none.
            if (!e.tx_id) kind = K::expired;
            break;
        case W::unknownSlate:
            // Presence is tested before the text is compared, so an event with no stage counts as
            // the answer to a send.
            kind = e.stage && *e.stage == "I2" ? K::unknownInvoicePayment : K::unknownSendAnswer;
            break;
        case W::receiveSuperseded: kind = K::receiveSuperseded; break;
        case W::paymentPosted: kind = K::paymentPosted; break;
        case W::paymentCancelled: kind = K::paymentCancelled; break;
        default: break;
    }
    if (!kind) return std::nullopt;
    InvoiceEvent out{*kind, QString::fromStdString(*e.slate_id), std::nullopt};
    // An excess that is present but empty is left out, so a kernelExcess that is set always holds
    // some text.
    if ((*kind == K::posted || *kind == K::paymentPosted) && e.kernel_excess && !e.kernel_excess->empty())
        out.kernelExcess = QString::fromStdString(*e.kernel_excess);
    return out;
}

AppError pairingFault(const bridge::BridgeError& e, bool words) {
    // The hook is tested before it is called because calling an empty std::function throws. Errors
    // of any other kind, and all errors when words is false, skip this and are converted as they
    // are.
    if (words && e.isWallet() && e.wallet.kind == wire::WalletErrorKind::transportFailed)
        return AppError::of(
            pairingError(relayRefusedHandshake && relayRefusedHandshake(QString::fromStdString(e.wallet.message))
                             ? PairingFailure::relaysBlocked
                             : PairingFailure::noRelay));
    return AppError::of(e);
}

wire::ContactRelayMode korvoRelayMode() {
    // Offline is asked first, so it wins even while relay payments are on. Both settings are read
    // on each call and not remembered here.
    if (net::NetGate::offline()) return wire::ContactRelayMode::offline;
    return net::NetGate::murabox() ? wire::ContactRelayMode::online : wire::ContactRelayMode::muraboxOff;
}

// Each bound belongs to the shorter choice: exactly 1 hour gives oneHour and exactly 24 hours
// gives oneDay, while one microsecond more gives oneDay and sevenDays. Zero and negative lifetimes
// also give oneHour.
wire::InviteExpiry korvoInviteExpiry(std::chrono::microseconds lifetime) {
    if (lifetime <= std::chrono::hours(1)) return wire::InviteExpiry::oneHour;
    if (lifetime > std::chrono::hours(24)) return wire::InviteExpiry::sevenDays;
    return wire::InviteExpiry::oneDay;
}

// Whatever is neither match nor mismatch goes out as skip, so an undecided check is never sent as
// a match.
wire::SasDecision korvoSasDecision(PairingCheck c) {
    switch (c) {
        case PairingCheck::match: return wire::SasDecision::match;
        case PairingCheck::mismatch: return wire::SasDecision::mismatch;
        default: return wire::SasDecision::skip;
    }
}

wire::KeysDecision korvoKeysDecision(KeysChoice c) {
    return c == KeysChoice::keepOld ? wire::KeysDecision::keepOld : wire::KeysDecision::useNew;
}

wire::CollectTrigger korvoCollectTrigger(PairingCollectTrigger t) {
    switch (t) {
        case PairingCollectTrigger::open: return wire::CollectTrigger::open;
        case PairingCollectTrigger::foreground: return wire::CollectTrigger::foreground;
        case PairingCollectTrigger::pull: return wire::CollectTrigger::pull;
        default: return wire::CollectTrigger::push;
    }
}

}  // namespace korvo::app::core
