/*
 * Turns errors of the core into the application's kinds and renders them as text. A core error
 * arrives through AppError::of or straight at mapKorvoError, where it is tried as a pairing
 * failure first and then sent through one switch that keeps, renames or merges its kind. The
 * pairing test swaps the core's message for a short failure name; the switch passes the message
 * on, except in two branches that bring a sentence of their own. Only a constant name table is
 * shared, and it is indexed by the enumeration's value.
 */
#include "records/wallet_error.hpp"

namespace korvo::app::core {

namespace {
using CK = korvo::bridge::WalletErrorKind;
using AK = WalletErrorKind;

// Position is meaning here: a name is found by the numeric value of its kind, so the list must
// keep the order of WalletErrorKind. For example invalidMnemonic is entry 0 and pairingFailed
// entry 34.
constexpr const char* kNames[] = {"invalidMnemonic",
                                  "wrongPassword",
                                  "walletAlreadyExists",
                                  "walletNotFound",
                                  "nodeUnreachable",
                                  "notEnoughFunds",
                                  "invalidSlate",
                                  "invalidArgument",
                                  "transportFailed",
                                  "chainBusy",
                                  "walletBusy",
                                  "paymentExpired",
                                  "io",
                                  "other",
                                  "restoreScanRequired",
                                  "damagedDatabase",
                                  "httpUrlInvalid",
                                  "plainHttpNotAllowed",
                                  "onionAddressInvalid",
                                  "torNotRunning",
                                  "onionUnreachable",
                                  "invoiceNotFound",
                                  "amountMismatch",
                                  "invoiceAlreadyPaid",
                                  "invoiceLockedAboveTip",
                                  "invoiceChanged",
                                  "invoiceNotForThisChain",
                                  "inputsSpentElsewhere",
                                  "phraseMismatch",
                                  "notQrSlate",
                                  "foreignQrCode",
                                  "mixedQrCodes",
                                  "invalidQrCode",
                                  "qrCodeTooLarge",
                                  "pairingFailed",
                                  "notPosted",
                                  "implausibleNodeData"};
// Checks the number of names, 36 + 1 = 37, not their order: two swapped names still compile. It
// counts from the last enumerator, so a kind appended after implausibleNodeData needs both its
// name above and this line changed.
static_assert(std::size(kNames) == static_cast<std::size_t>(AK::implausibleNodeData) + 1);

/// The pairing failure a core error names, or none.
std::optional<QString> pairingFailure(CK kind, const QString& message) {
    // The strings returned are names of PairingFailure values, spelled exactly as the enumerators,
    // because the message of a pairingFailed error is where the failure is looked up.
    switch (kind) {
        case CK::invalidPairingText:
            // The core has one kind for several causes, so its wording decides. The search is
            // case-sensitive and runs in order: a text holding both phrases gives wrongNetwork,
            // and one with neither falls to invalid. A change of the core's wording would end
            // there too.
            if (message.contains(QStringLiteral("other network"))) return QStringLiteral("wrongNetwork");
            if (message.contains(QStringLiteral("newer wallet"))) return QStringLiteral("newerVersion");
            return QStringLiteral("invalid");
        case CK::invalidPairingWords: return QStringLiteral("invalid");
        case CK::inviteExpired: return QStringLiteral("expired");
        case CK::alreadyPaired: return QStringLiteral("alreadyUsed");
        case CK::pairingWordsNotFound:
        case CK::pairingNotFound: return QStringLiteral("notFound");
        case CK::pairingWordsUnavailable: return QStringLiteral("noRelay");
        case CK::contactsOffline:
        case CK::muraboxOff: return QStringLiteral("relayUnreachable");
        case CK::sealedForAnotherWallet: return QStringLiteral("sealedForOther");
        case CK::sealedUnopenable: return QStringLiteral("changedOnTheWay");
        // No pairing failure: mapKorvoError goes on to its own switch. This default also takes in
        // a kind newly added to the core, so a new pairing kind has to be entered here by hand.
        default: return std::nullopt;
    }
}

}  // namespace

// The index is not checked, so the kind must be a declared enumerator, not a number cast from
// elsewhere.
QString walletErrorKindName(WalletErrorKind kind) {
    return QString::fromLatin1(kNames[static_cast<std::size_t>(kind)]);
}

// An io error with the message "no file" gives "WalletError(io): no file". Both arguments go into
// one arg call, so a "%1" inside the message is left as it is. The refusal is not shown.
QString WalletError::text() const {
    return QStringLiteral("WalletError(%1): %2").arg(walletErrorKindName(kind), message);
}

// Where a branch names no refusal, the result carries WalletRefusal::none from the member's
// default.
WalletError mapKorvoError(const korvo::bridge::WalletError& core) {
    const auto message = QString::fromStdString(core.message);
    // Has to come before the switch, which has no translation for these kinds and would let them
    // end as other. An inviteExpired error leaves here as pairingFailed with the message
    // "expired".
    if (auto failure = pairingFailure(core.kind, message)) return {AK::pairingFailed, *failure};
    switch (core.kind) {
        // The pairing test does not know this kind, so the message stays the core's text instead
        // of a failure name.
        case CK::wrongPairingClass: return {AK::pairingFailed, message};
        case CK::invalidMnemonic: return {AK::invalidMnemonic, message};
        case CK::wrongPassword: return {AK::wrongPassword, message};
        case CK::walletAlreadyExists: return {AK::walletAlreadyExists, message};
        case CK::walletNotFound: return {AK::walletNotFound, message};
        case CK::nodeUnreachable: return {AK::nodeUnreachable, message};
        case CK::implausibleNodeData: return {AK::implausibleNodeData, message};
        case CK::notEnoughFunds: return {AK::notEnoughFunds, message};
        case CK::invalidSlate: return {AK::invalidSlate, message};
        case CK::invalidArgument: return {AK::invalidArgument, message};
        // The kind is transportFailed either way; a full disk shows only in the refusal. The match
        // is on the start of the message, so the same words further in do not count.
        case CK::transportFailed:
            // The core's words for a file it could not write on a full disk.
            if (message.startsWith(QStringLiteral("nothing was sent: the disk is full")) ||
                message.startsWith(QStringLiteral("nothing was paid: the disk is full")))
                return {AK::transportFailed, message, WalletRefusal::diskFull};
            return {AK::transportFailed, message};
        case CK::chainBusy: return {AK::chainBusy, message};
        case CK::walletBusy: return {AK::walletBusy, message};
        case CK::paymentExpired: return {AK::paymentExpired, message};
        case CK::inputsSpentElsewhere: return {AK::inputsSpentElsewhere, message};
        case CK::io: return {AK::io, message};
        case CK::damagedDatabase: return {AK::damagedDatabase, message};
        case CK::httpUrlInvalid: return {AK::httpUrlInvalid, message};
        case CK::plainHttpNotAllowed: return {AK::plainHttpNotAllowed, message};
        case CK::onionAddressInvalid: return {AK::onionAddressInvalid, message};
        case CK::torNotRunning: return {AK::torNotRunning, message};
        case CK::onionUnreachable: return {AK::onionUnreachable, message};
        case CK::phraseMismatch: return {AK::phraseMismatch, message};
        case CK::invoiceNotFound: return {AK::invoiceNotFound, message};
        case CK::amountMismatch: return {AK::amountMismatch, message};
        case CK::invoiceAlreadyPaid: return {AK::invoiceAlreadyPaid, message};
        case CK::invoiceLockedAboveTip: return {AK::invoiceLockedAboveTip, message};
        case CK::invoiceChanged: return {AK::invoiceChanged, message};
        case CK::invoiceNotForThisChain: return {AK::invoiceNotForThisChain, message};
        case CK::restoreScanRequired: return {AK::restoreScanRequired, message};
        case CK::other: return {AK::other, message};
        // This kind and the next four change only their names, from the core's Ur to the
        // application's Qr; the message passes through.
        case CK::notUrCode: return {AK::notQrSlate, message};
        case CK::foreignUrCode: return {AK::foreignQrCode, message};
        case CK::mixedUrCodes: return {AK::mixedQrCodes, message};
        case CK::invalidUrCode: return {AK::invalidQrCode, message};
        case CK::urCodeTooLarge: return {AK::qrCodeTooLarge, message};
        // Thirteen kinds become a plain invalidArgument without a refusal, so above this point
        // only the message still tells them apart.
        case CK::invalidContactName:
        case CK::contactNotFound:
        case CK::contactNotVerified:
        case CK::sealingOff:
        case CK::noSlateToSend:
        case CK::keyCheckRefused:
        case CK::contactRefusesInvoices:
        case CK::foreignWallet:
        case CK::onChain:
        case CK::inPool:
        case CK::notReleasable:
        case CK::foreignAppData:
        case CK::damagedAppData: return {AK::invalidArgument, message};
        // Both causes get the same fixed sentence and the core's own text is dropped. The refusal
        // is what sets this apart from other invalidArgument errors.
        case CK::changeTooSmall:
        case CK::tooHeavy:
            return {AK::invalidArgument, QStringLiteral("This send cannot be built from the coins available."),
                    WalletRefusal::unbuildable};
        case CK::nothingToConsolidate:
            return {AK::invalidArgument, QStringLiteral("Nothing to consolidate: fewer than two spendable outputs."),
                    WalletRefusal::nothingToConsolidate};
        // A failure of the secret store is reported as io, not as What::store, which is set by
        // AppError::store.
        case CK::secretStore: return {AK::io, message};
        // Joins transportFailed without the full-disk test above, so its refusal is none whatever
        // the message says.
        case CK::notDelivered: return {AK::transportFailed, message};
        case CK::notPosted: return {AK::notPosted, message};
        // Kinds with no counterpart in the application; the message is all that remains of them.
        case CK::changedDuringCancel:
        case CK::locked:
        case CK::cancelled:
        case CK::unsupported:
        case CK::panic: return {AK::other, message};
        // Folded into the pairing test above; listed so the switch covers every kind.
        case CK::invalidPairingText:
        case CK::invalidPairingWords:
        case CK::inviteExpired:
        case CK::alreadyPaired:
        case CK::pairingWordsNotFound:
        case CK::pairingNotFound:
        case CK::pairingWordsUnavailable:
        case CK::contactsOffline:
        case CK::muraboxOff:
        case CK::sealedForAnotherWallet:
        case CK::sealedUnopenable: break;
    }
    // Ends the function for a value that is none of the listed kinds. The switch has no default,
    // so a compiler that warns about unhandled enumerators can point out a new core kind.
    return {AK::other, message};
}

// A wallet error inside the bridge error is translated and becomes What::wallet. Anything else
// stays What::bridge with its message, and the wallet and blocked members keep their defaults.
AppError AppError::of(const bridge::BridgeError& e) {
    if (e.isWallet()) return of(mapKorvoError(e.wallet));
    return AppError{What::bridge, {}, {}, e.message};
}

// Only the member that belongs to `what` is read. The default covers state, bridge and store,
// which carry their text in `message`.
QString AppError::text() const {
    switch (what) {
        case What::wallet: return wallet.text();
        case What::blocked: return blocked.text();
        default: return message;
    }
}

}  // namespace korvo::app::core
