/*
 * Searches the pairing records for a words invite that can be shown again, removes in-person
 * pairings that a new one replaces, and holds two id sets shared by the whole process.
 */
#include "pairing_links.hpp"

namespace korvo::app::desk {

using core::PairingState;

std::optional<PairingRecord> openWordsInvite(const std::vector<PairingRecord>& records,
                                             const std::optional<QString>& contactId, std::int64_t nowMs) {
    constexpr std::int64_t kReuseMs = 120'000;
    for (const auto& r : records) {
        if (r.state != PairingState::pendingInvite || r.words.empty() || r.contactId != contactId) continue;
        // An invite with exactly 120,000 ms left is still reused, one with 119,999 is not; one
        // without an expiry is skipped.
        if (r.expiresAtMs && *r.expiresAtMs - nowMs >= kReuseMs) return r;
    }
    return std::nullopt;
}

QCoro::Task<void> dropOlderInPersonPairings(std::shared_ptr<PairingApi> api, PairingRecord fresh) {
    const QString name = fresh.name.value_or(QString()).trimmed();
    // Without a name there is nothing to match on, and an empty one would match every unnamed
    // pairing.
    if (name.isEmpty()) co_return;
    auto listing = api->pairings();
    auto all = co_await listing;
    if (!all) co_return;
    for (const auto& r : *all) {
        // The fresh pairing is in the listing too and must not remove itself.
        if (r.id == fresh.id || r.way != core::PairingWay::inPerson || r.state != PairingState::paired) continue;
        if ((r.contactId && !r.contactId->isEmpty()) || r.name.value_or(QString()).trimmed() != name) continue;
        auto removing = api->removePairing(r.id);
        auto removed = co_await removing;
        if (!removed) co_return;
    }
}

QSet<QString>& deskPairingFinishing() {
    static QSet<QString> finishing;
    return finishing;
}

QSet<QString>& deskPairingStepsOnScreen() {
    static QSet<QString> shown;
    return shown;
}

}  // namespace korvo::app::desk
