/*
 * Turns a failure code or a relay's name into a localised title or notice. The functions keep no
 * state: the language comes from the `AppLocalizations` passed in, and the relay texts choose
 * their wording by whether a name is there.
 */
#include "pairing_failure_text.hpp"

namespace korvo::app::desk {

QString pairingFailureText(const AppLocalizations& l, core::PairingFailure failure, const QString& name) {
    using F = core::PairingFailure;
    switch (failure) {
        case F::expired: return l.pairExpiredTitle();
        case F::alreadyUsed: return l.pairUsedTitle();
        case F::cancelled: return l.pairCancelledTitle(name);
        case F::noAnswer: return l.pairNoAnswerTitle(name);
        case F::notCompleted: return l.pairNotCompletedTitle();
        case F::changedOnTheWay: return l.pairChangedTitle();
        case F::newerVersion: return l.pairNewerTitle();
        case F::notFound: return l.pairEnterNotFound();
        case F::invalid: return l.pairInvalidLink();
        case F::relayUnreachable: return l.pairRelayUnreachableTitle();
        case F::noRelay: return l.pairNoRelay();
        case F::relaysBlocked: return l.pairRelaysBlocked();
        case F::ownCard: return l.pairOwnCode();
        case F::sealedForOther: return l.openSealedOtherTitle();
        case F::wrongNetwork: return l.scanWrongNetworkTitle();
    }
    // Reached only by a value outside the cases above, which then reads as an invalid link, so the
    // user still gets a text.
    return l.pairInvalidLink();
}

QString relayDownNoticeText(const AppLocalizations& l, const QString& name) {
    // Trimming serves the test only: "  " counts as no name, while " Ann " is passed on with its
    // blanks.
    return name.trimmed().isEmpty() ? l.noticeRelayDownNoName() : l.noticeRelayDown(name);
}

QString relayDownTitle(const AppLocalizations& l, const QString& name) {
    return name.trimmed().isEmpty() ? l.contactRelayDownTitleNoName() : l.contactRelayDownTitle(name);
}

}  // namespace korvo::app::desk
