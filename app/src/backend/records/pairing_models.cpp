/*
 * Translates pairing failures and events to and from stable names, and picks the one pairing
 * record that speaks for a contact. A failure travels inside a WalletError as its name in the
 * message field, and is read back from there by the same table. The name tables are indexed by
 * enumerator value, so they must follow the order of their enums.
 */
#include "records/pairing_models.hpp"

#include <iterator>

namespace korvo::app::core {

namespace {

constexpr const char* kFailureNames[] = {"expired",      "alreadyUsed",      "cancelled",    "noAnswer",
                                         "notCompleted", "changedOnTheWay",  "newerVersion", "notFound",
                                         "invalid",      "relayUnreachable", "noRelay",      "relaysBlocked",
                                         "ownCard",      "sealedForOther",   "wrongNetwork"};
// Checks the length only; two swapped names would still compile, so a new enumerator needs its
// name at the same position.
static_assert(std::size(kFailureNames) == static_cast<std::size_t>(PairingFailure::wrongNetwork) + 1);

constexpr const char* kEventNames[] = {
    "replied",         "confirmed",        "failed",          "contactUpdated",     "homeRelayUnreachable",
    "keysRestored",    "keysChanged",      "keyCheckRefused", "invoiceFromContact", "withdrawalFromContact",
    "sealedReceived",  "sealedUnopenable", "outboxDelivered", "outboxStuck",        "paymentFinalized",
    "unpaired",        "invoiceRefused",   "secondReply",     "duplicateRequests",  "tooManyRequests",
    "requestWithdrawn"};
static_assert(std::size(kEventNames) == static_cast<std::size_t>(PairingEventKind::requestWithdrawn) + 1);

// The states in which a record may represent a contact; contactPairingOf ignores records in other
// states.
bool completed(PairingState s) {
    return s == PairingState::paired || s == PairingState::verified || s == PairingState::keysChanged;
}

}  // namespace

QString pairingFailureName(PairingFailure f) { return QString::fromLatin1(kFailureNames[static_cast<std::size_t>(f)]); }

std::optional<PairingFailure> pairingFailureNamed(const QString& name) {
    for (std::size_t i = 0; i < std::size(kFailureNames); ++i)
        if (name == QLatin1String(kFailureNames[i])) return static_cast<PairingFailure>(i);
    return std::nullopt;
}

QString pairingEventKindName(PairingEventKind k) {
    return QString::fromLatin1(kEventNames[static_cast<std::size_t>(k)]);
}

int PairingCaps::bits() const {
    int b = 0;
    // Flag i becomes bit i, so flags 0 and 2 alone give 1 + 4 = 5.
    for (int i = 0; i < 5; ++i)
        if (caps[i]) b |= 1 << i;
    return b;
}

std::optional<PairingFailure> pairingFailureOf(const AppError& e) {
    if (!e.isWallet(WalletErrorKind::pairingFailed)) return std::nullopt;
    // A pairing error whose message matches no known name still counts as a pairing failure,
    // reported as invalid; an empty result means another kind of error.
    return pairingFailureNamed(e.wallet.message).value_or(PairingFailure::invalid);
}

WalletError pairingError(PairingFailure f) {
    return WalletError{WalletErrorKind::pairingFailed, pairingFailureName(f)};
}

std::optional<PairingRecord> contactPairingOf(const std::vector<PairingRecord>& records, const QString& contactId) {
    std::vector<const PairingRecord*> attached;
    for (const auto& r : records)
        if (r.contactId == contactId && completed(r.state)) attached.push_back(&r);
    if (attached.empty()) return std::nullopt;
    std::vector<const PairingRecord*> live;
    for (const auto* r : attached)
        if (!r->removedByPeer) live.push_back(r);
    // When the peer removed every attached pairing, the first in record order is returned, not the
    // latest.
    if (live.empty()) return *attached.front();
    // A key change outranks recency and a pending key check, so a newer record cannot hide it.
    for (const auto* r : live)
        if (r->state == PairingState::keysChanged) return *r;
    std::vector<const PairingRecord*> settled;
    for (const auto* r : live)
        if (!r->keyCheckPending) settled.push_back(r);
    // Records with a pending key check compete only when no live record is free of one.
    const auto& pick = settled.empty() ? live : settled;
    const PairingRecord* best = pick.front();
    // The strict comparison keeps the earlier record when two times are equal.
    for (const auto* r : pick)
        if (r->latestMs() > best->latestMs()) best = r;
    return *best;
}

}  // namespace korvo::app::core
