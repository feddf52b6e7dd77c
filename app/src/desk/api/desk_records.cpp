// The error of the port: its text in a language, and the answers callers
// give when a backend leaves a capability null.
#include "desk_records.hpp"

#include <array>
#include <iterator>

#include "l10n/app_localizations.h"
#include "records/wallet_error.hpp"

namespace korvo::app::desk {

using K = DeskErrorKind;
using L = ::AppLocalizations;

namespace {

// Names failure kinds and gives them words through one constant table indexed by the enumerator's
// number, and builds and renders DeskError values on top of it. An error made from a catalogue
// function keeps that function, so text() can run it later for whichever language the view passes
// in, while its English result is taken at creation for the logs. An error made from fixed English
// keeps no function, so text() falls back to its kind's row. The two range predicates depend on
// the enumerators' order as well.
struct KindEntry {
    K kind;
    const char* name;
    DeskError::Key words;
};

// The kinds with their names and the catalogue's words, in the enum's order.
constexpr KindEntry kKinds[] = {
    {K::other, "other", &L::deskErrSomethingWrong},
    {K::wrongPassword, "wrongPassword", &L::deskErrWrongPassword},
    {K::wrongPhrase, "wrongPhrase", &L::deskErrPhraseInvalid},
    {K::newPasswordNeeded, "newPasswordNeeded", &L::deskErrNewPasswordNeeded},
    {K::unbuildable, "unbuildable", &L::deskErrSendUnbuildable},
    {K::sameWallet, "sameWallet", &L::deskErrWalletExists},
    {K::locked, "locked", &L::deskErrWalletLocked},
    {K::insufficientFunds, "insufficientFunds", &L::deskErrNotEnoughFunds},
    {K::cancelRefused, "cancelRefused", &L::deskErrCancelRefused},
    {K::nothingToConsolidate, "nothingToConsolidate", &L::deskErrNothingToConsolidate},
    {K::resetUnverifiable, "resetUnverifiable", &L::deskErrResetUnverifiable},
    {K::notPosted, "notPosted", &L::deskTxNowNotPosted},
    {K::unavailable, "unavailable", &L::deskErrNotAvailable},
    {K::sendAmountNotAbove0, "sendAmountNotAbove0", &L::deskErrAmountNotAbove0},
    {K::sendNoAddress, "sendNoAddress", &L::deskErrNoAddress},
    {K::sendNotOnion, "sendNotOnion", &L::deskErrNotOnion},
    {K::sendTorOff, "sendTorOff", &L::deskErrTorOffSend},
    {K::sendTorConnecting, "sendTorConnecting", &L::deskErrTorConnecting},
    {K::sendFailed, "sendFailed", &L::deskErrNotAccepted},
    {K::sendNotDelivered, "sendNotDelivered", &L::deskErrWaitsInActivity},
    {K::relayDown, "relayDown", &L::deskErrMuraboxUnreachable},
    {K::notDelivered, "notDelivered", &L::deskErrInvoiceNotDelivered},
    {K::nodeDown, "nodeDown", &L::deskErrNodeNotAnswering},
    {K::expired, "expired", &L::reqFileEnded},
    {K::alreadyAnswered, "alreadyAnswered", &L::deskErrInvoicePaid},
    {K::lockedAboveTip, "lockedAboveTip", &L::deskErrInvoiceLocked},
    {K::amountMismatch, "amountMismatch", &L::deskErrAmountMismatch},
    {K::invalid, "invalid", &L::deskErrNotAccepted},
    {K::onItsWay, "onItsWay", &L::deskErrOnItsWay},
    {K::cannotCheck, "cannotCheck", &L::deskSetAboutCouldNotCheck},
};

// Evaluated at compile time because entryOf() indexes the table without searching. If the rows for
// wrongPassword (1) and wrongPhrase (2) were swapped, row 1 would hold kind 2 and the build would
// stop.
constexpr bool inEnumOrder() {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        if (static_cast<std::size_t>(kKinds[i].kind) != i) return false;
    return true;
}
static_assert(inEnumOrder(), "kKinds follows DeskErrorKind");
// The order check alone would pass a table cut short at its end, so the last enumerator (29) is
// tied to the row count (30). A kind added after cannotCheck has to replace it here.
static_assert(static_cast<std::size_t>(K::cannotCheck) + 1 == std::size(kKinds), "every kind is in kKinds");

// A value outside the enum gets the row of `other`; a negative one turns into a huge index and
// lands there too.
const KindEntry& entryOf(K kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < std::size(kKinds) ? kKinds[i] : kKinds[0];
}

constexpr auto kindsOnly() {
    std::array<K, std::size(kKinds)> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = kKinds[i].kind;
    return kinds;
}
// Has static storage, so the span handed out by deskErrorKinds() stays valid for the whole run.
constexpr auto kAllKinds = kindsOnly();

}  // namespace

std::span<const DeskErrorKind> deskErrorKinds() { return kAllKinds; }

QString deskErrorKindName(DeskErrorKind kind) { return QString::fromLatin1(entryOf(kind).name); }

QString deskErrorKindText(DeskErrorKind kind, const L& catalogue) { return (catalogue.*entryOf(kind).words)(); }

// An inclusive range, 20 to 29: a new invoice kind belongs between these two enumerators.
bool isInvoiceProblem(DeskErrorKind kind) { return kind >= K::relayDown && kind <= K::cannotCheck; }

QString walletKindName(const DeskError& error) {
    return error.walletKind ? core::walletErrorKindName(*error.walletKind) : QStringLiteral("DeskError");
}

// Covers 13 to 19, so insufficientFunds and unbuildable, which come earlier in the enum, do not
// count.
bool isSendFailure(DeskErrorKind kind) { return kind >= K::sendAmountNotAbove0 && kind <= K::sendNotDelivered; }

DeskError DeskError::l10n(DeskErrorKind kind, TextOf textOf) {
    DeskError e;
    e.kind = kind;
    // Must run before the move on the next line, which leaves textOf unusable. An empty function
    // would throw here.
    e.logText_ = textOf(L::english());
    // Copies of the error share this one immutable function. Equality ignores it and compares the
    // log text instead.
    e.localized.of = std::make_shared<const TextOf>(std::move(textOf));
    return e;
}

DeskError DeskError::keyed(DeskErrorKind kind, Key key) {
    return l10n(kind, [key](const L& c) { return (c.*key)(); });
}

QString DeskError::text(const L& catalogue) const {
    if (localized.of) {
        // An empty result counts as no words, so the kind's own are used.
        if (QString t = (*localized.of)(catalogue); !t.isEmpty()) return t;
    }
    return deskErrorKindText(kind, catalogue);
}

namespace {
// A non-empty `why` replaces only the log text; the view still gets the words of `key`. When it is
// empty, the log keeps the key's English.
DeskError keyedWhy(DeskError::Key key, const QString& why) {
    DeskError e = DeskError::keyed(K::other, key);
    if (!why.isEmpty()) e.setLogText(why);
    return e;
}
}  // namespace

DeskError settingsNotSaved(const QString& why) { return keyedWhy(&L::deskErrSettingsNotSaved, why); }
DeskError settingsNotRead(const QString& why) { return keyedWhy(&L::deskErrSettingsNotRead, why); }

DeskError historyBackupUnavailable() {
    // This sentence reaches only the logs; a view shows the catalogue's words for `unavailable`.
    return DeskError::of(K::unavailable, QStringLiteral("The history backup is not available in this wallet."));
}
DeskError oldWalletsUnavailable() {
    return DeskError::of(K::unavailable, QStringLiteral("Older wallets cannot be imported into this wallet."));
}
DeskError rescanUnavailable() {
    return DeskError::of(K::unavailable, QStringLiteral("This wallet cannot read the chain again."));
}
DeskError filesUnavailable() {
    return DeskError::of(K::unavailable, QStringLiteral("Payment by file is not available in this wallet."));
}

}  // namespace korvo::app::desk
