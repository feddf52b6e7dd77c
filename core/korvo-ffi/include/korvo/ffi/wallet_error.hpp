#pragma once
// The error of every wallet call across the bridge: a kind, the kind's fixed
// code and a cleaned message.
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace korvo::ffi {

/// The 70 kinds, numbered 0 to 69 in this order (the application's
/// enumeration uses the same names in the same order).
enum class WalletErrorKind : std::uint8_t {
    invalidMnemonic, wrongPassword, walletAlreadyExists, walletNotFound, nodeUnreachable, notEnoughFunds,
    invalidSlate, invalidArgument, transportFailed, chainBusy, walletBusy, paymentExpired, io, other, locked,
    foreignWallet, secretStore, notPosted, cancelled, unsupported, panic, restoreScanRequired, changedDuringCancel,
    onChain, foreignAppData, damagedAppData, inPool, notReleasable, invoiceNotFound, amountMismatch, notDelivered,
    damagedDatabase, httpUrlInvalid, plainHttpNotAllowed, onionAddressInvalid, torNotRunning, onionUnreachable,
    changeTooSmall, tooHeavy, nothingToConsolidate, invoiceAlreadyPaid, invoiceLockedAboveTip, invoiceChanged,
    notUrCode, foreignUrCode, mixedUrCodes, invalidUrCode, urCodeTooLarge, contactsOffline, muraboxOff,
    invalidPairingText, invalidContactName, inviteExpired, alreadyPaired, contactNotFound, pairingNotFound,
    contactNotVerified, pairingWordsUnavailable, sealingOff, noSlateToSend, sealedForAnotherWallet, sealedUnopenable,
    keyCheckRefused, pairingWordsNotFound, invalidPairingWords, contactRefusesInvoices, phraseMismatch,
    invoiceNotForThisChain, inputsSpentElsewhere, wrongPairingClass,
};
inline constexpr std::size_t kWalletErrorKinds = 70;
/// Longest message a `WalletError` carries, in characters.
inline constexpr std::size_t kWalletErrorMessageMax = 4128;

std::string_view kind_name(WalletErrorKind kind) noexcept;

struct WalletError {
    WalletErrorKind kind{WalletErrorKind::other};
    std::int32_t code{14};
    std::string message;

    bool operator==(const WalletError&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const WalletError& e) {
    return os << kind_name(e.kind) << " (" << e.code << "): " << e.message;
}

namespace boundary {
/// The code of a kind: n + 1 for 0..30, 37 for 31, n + 8 for 32..69.
std::int32_t kind_code(WalletErrorKind kind) noexcept;
/// Drops control and invisible formatting characters and cuts at `limit` characters.
std::string clean_message(std::string_view text, std::size_t limit = kWalletErrorMessageMax);
WalletError wallet_error_static(WalletErrorKind kind, std::string_view text);
WalletError wallet_error_new(WalletErrorKind kind, std::string text);
}  // namespace boundary

}  // namespace korvo::ffi
