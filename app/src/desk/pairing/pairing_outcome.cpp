/*
 * Turns a pairing failure into the title, explanation and tone of its dialog. The failure comes in
 * as a name, which is matched back to its enum value whenever a text or the tone is read, so
 * nothing derived is stored. The three setters share one change signal, which makes bindings read
 * title, body and tone again. An unknown or empty name reads as the invalid failure.
 */
#include "pairing_outcome.hpp"

#include "shell/pairing_notices.hpp"

namespace korvo::app::desk::pairing {

using F = core::PairingFailure;

std::optional<QString> pairingFailureBody(const AppLocalizations& l, F failure, const QString& name) {
    switch (failure) {
        case F::expired: return l.pairExpiredBody(name);
        case F::alreadyUsed: return l.pairUsedBody();
        case F::cancelled: return l.pairCancelledBody();
        case F::noAnswer: return l.pairNoAnswerBody();
        case F::notCompleted: return l.pairNotCompletedBody(name);
        case F::changedOnTheWay: return l.pairChangedBody(name);
        case F::newerVersion: return l.pairNewerInviteBody();
        case F::invalid: return l.pairInvalidBody();
        case F::relayUnreachable: return l.pairRelayUnreachableBody();
        case F::ownCard: return l.pairOwnCodeBody();
        case F::sealedForOther: return l.openSealedOtherBody();
        case F::wrongNetwork: return l.pairWrongNetworkBody();
        // These have no explanation of their own; body() turns the missing value into an empty
        // string.
        case F::notFound:
        case F::noRelay:
        case F::relaysBlocked: return std::nullopt;
    }
    return std::nullopt;
}

int pairingOutcomeTone(F failure) {
    constexpr int kWarn = 2, kRisk = 3, kInfo = 4;
    switch (failure) {
        case F::changedOnTheWay:
        case F::sealedForOther: return kRisk;
        case F::cancelled:
        case F::newerVersion: return kInfo;
        default: return kWarn;
    }
}

// Tries the values from 0 to wrongNetwork in turn, so a failure numbered after wrongNetwork would
// not be found by its name.
std::optional<F> pairingFailureNamed(const QString& name) {
    for (int i = 0; i <= int(F::wrongNetwork); ++i)
        if (core::pairingFailureName(F(i)) == name) return F(i);
    return std::nullopt;
}

void PairingOutcome::setFailure(const QString& f) {
    // Setting the same value again stays silent, so bindings are not evaluated anew for nothing.
    if (f == failure_) return;
    failure_ = f;
    emit changed();
}
void PairingOutcome::setName(const QString& n) {
    if (n == name_) return;
    name_ = n;
    emit changed();
}
void PairingOutcome::setTexts(AppLocalizations* t) {
    if (t == texts_) return;
    texts_ = t;
    emit changed();
}
QString PairingOutcome::title() const { return pairingFailureText(catalogue(), value(), name_); }
QString PairingOutcome::body() const { return pairingFailureBody(catalogue(), value(), name_).value_or(QString()); }
int PairingOutcome::tone() const { return pairingOutcomeTone(value()); }

}  // namespace korvo::app::desk::pairing
