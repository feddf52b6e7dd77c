/*
 * Chooses the toast for a pairing event, if it gets one, and tells whether a screen already shows
 * the words for it. Function-local statics hold the state for the whole run: two sets of pairing
 * ids that stop repeats, and a table of filters by owner. Asking `pairingNoticeOf` can itself mark
 * a notice as told, so ask once per event and show what comes back. The screen check is a separate
 * call that the caller combines with it.
 */
#include "pairing_notices.hpp"

#include <QSet>

#include <map>

namespace korvo::app::desk {

namespace {

/// Pairings whose "no answer" notice was given in this run.
QSet<QString>& noAnswerSaid() {
    // Created at first use and not emptied, so a pairing can be told of again only after a
    // restart.
    static QSet<QString> said;
    return said;
}

/// Contacts whose refused invoice was told in this run: a contact that keeps
/// sending invoices it may not send is told of once, not once per invoice.
QSet<QString>& refusedInvoiceSaid() {
    static QSet<QString> said;
    return said;
}

// Keyed by the owner's address, which serves only as an identity and is not dereferenced.
std::map<const void*, PairingEventFilter>& wordsOnScreen() {
    static std::map<const void*, PairingEventFilter> filters;
    return filters;
}

}  // namespace

// An empty result means no toast. Without `amountText` the amount appears as the bare atomic
// number, and an event without an amount leaves the text empty.
std::optional<PairingNotice> pairingNoticeOf(const AppLocalizations& l, const core::PairingEvent& e,
                                             const std::function<QString(std::int64_t)>& amountText) {
    using K = core::PairingEventKind;
    using L = PairingNoticeLevel;
    const QString& name = e.name;
    QString amount;
    if (e.amount) {
        const auto atomic = static_cast<std::int64_t>(*e.amount);
        amount = amountText ? amountText(atomic) : QString::number(atomic);
    }
    switch (e.kind) {
        // Both ask the two sides to verify: the toast opens the check words.
        case K::replied: return PairingNotice{L::success, l.noticePairingReplied(name), e.pairingId};
        case K::confirmed: return PairingNotice{L::success, l.noticePairingConfirmed(name), e.pairingId};
        case K::failed: {
            // A failure event that carries no reason is treated as `invalid`.
            const core::PairingFailure failure = e.failure.value_or(core::PairingFailure::invalid);
            if (failure == core::PairingFailure::noAnswer) {
                // Checked before the id is remembered, so a nameless event does not use up the one
                // notice: a later one with a name is still told.
                if (name.trimmed().isEmpty()) return std::nullopt;
                // An empty id cannot tell pairings apart, so such events are told each time.
                if (!e.pairingId.isEmpty()) {
                    if (noAnswerSaid().contains(e.pairingId)) return std::nullopt;
                    noAnswerSaid().insert(e.pairingId);
                }
            }
            // No pairing id is passed on here; only the replied and confirmed notices carry one.
            return PairingNotice{L::warning, pairingFailureText(l, failure, name)};
        }
        case K::keysRestored:
            return PairingNotice{L::success, l.contactKeysBack(name) + QLatin1Char(' ') + l.contactKeysBackBody()};
        case K::keysChanged: return PairingNotice{L::warning, l.noticeKeysChanged(name)};
        case K::keyCheckRefused: return PairingNotice{L::warning, l.noticeKeyCheckRefused(name)};
        case K::invoiceFromContact: return PairingNotice{L::info, l.noticeRequest(name, amount)};
        case K::withdrawalFromContact: return PairingNotice{L::success, l.noticeWithdrawal(amount, name)};
        case K::homeRelayUnreachable: return PairingNotice{L::warning, relayDownNoticeText(l, name)};
        case K::outboxStuck: return PairingNotice{L::warning, l.noticeOutboxStuck(name)};
        case K::sealedUnopenable: return PairingNotice{L::warning, l.openSealedOtherTitle()};
        case K::unpaired: return PairingNotice{L::warning, l.noticeUnpaired(name)};
        case K::invoiceRefused:
            if (!e.pairingId.isEmpty()) {
                if (refusedInvoiceSaid().contains(e.pairingId)) return std::nullopt;
                refusedInvoiceSaid().insert(e.pairingId);
            }
            return PairingNotice{L::warning, l.noticeInvoiceRefused(name)};
        case K::secondReply: return PairingNotice{L::warning, l.pairSecondReplyTitle(name)};
        case K::duplicateRequests: return PairingNotice{L::warning, l.reqTwoSame(name, e.count, amount)};
        case K::tooManyRequests: return PairingNotice{L::warning, l.noticeTooMany(name)};
        case K::requestWithdrawn: return PairingNotice{L::info, l.noticeWithdrew(name)};
        case K::contactUpdated:
        case K::sealedReceived:
        case K::outboxDelivered:
        case K::paymentFinalized: return std::nullopt;
    }
    return std::nullopt;
}

// An owner has one filter, and adding again replaces it. An empty filter is turned away because
// calling it would throw. The owner has to remove itself before anything its filter captures is
// destroyed.
void addPairingWordsOnScreen(const void* owner, PairingEventFilter accepts) {
    if (owner && accepts) wordsOnScreen()[owner] = std::move(accepts);
}

// Removing an owner that was not added does nothing.
void removePairingWordsOnScreen(const void* owner) { wordsOnScreen().erase(owner); }

bool pairingEventOnScreen(const core::PairingEvent& e) {
    // Only these two kinds lead to the check words, so for the others the filters are not asked.
    if (e.kind != core::PairingEventKind::replied && e.kind != core::PairingEventKind::confirmed) return false;
    for (const auto& [owner, accepts] : wordsOnScreen())
        if (accepts(e)) return true;
    return false;
}

}  // namespace korvo::app::desk
