#pragma once
// The application's wallet errors: every core error kind is translated into
// one of the application's kinds before anything above the wallet service
// sees it.
#include <QString>

#include <expected>
#include <variant>

#include "bridge/bridge_error.hpp"
#include "net_gate.hpp"

namespace korvo::app::core {

enum class WalletErrorKind {
    invalidMnemonic,
    wrongPassword,
    walletAlreadyExists,
    walletNotFound,
    nodeUnreachable,
    notEnoughFunds,
    invalidSlate,
    invalidArgument,
    transportFailed,
    chainBusy,
    walletBusy,
    paymentExpired,
    io,
    other,
    restoreScanRequired,
    damagedDatabase,
    httpUrlInvalid,
    plainHttpNotAllowed,
    onionAddressInvalid,
    torNotRunning,
    onionUnreachable,
    invoiceNotFound,
    amountMismatch,
    invoiceAlreadyPaid,
    invoiceLockedAboveTip,
    invoiceChanged,
    invoiceNotForThisChain,
    inputsSpentElsewhere,
    phraseMismatch,
    notQrSlate,
    foreignQrCode,
    mixedQrCodes,
    invalidQrCode,
    qrCodeTooLarge,
    pairingFailed,
    /// Finalized and stored; the node did not take the transaction.
    notPosted,
    /// The node's data cannot be true (a tip above the highest height the clock allows, say): nothing of it was
    /// taken; a refused tip's message names the height the wallet stays at.
    implausibleNodeData,
};
QString walletErrorKindName(WalletErrorKind kind);

/// Which of the core's refusals an invalidArgument error is, where the
/// screens treat it apart (the kind alone, never its words, tells them).
enum class WalletRefusal : std::uint8_t {
    none,
    unbuildable,           ///< the change is too small or the transaction too heavy
    nothingToConsolidate,  ///< fewer than two spendable outputs
    diskFull,              ///< a slate file not written for a full disk: nothing was sent
};

/// The application's WalletError: a kind and a message.
struct WalletError {
    WalletErrorKind kind{WalletErrorKind::other};
    QString message;
    WalletRefusal refusal{WalletRefusal::none};
    /// "WalletError(kind): message".
    QString text() const;
    bool operator==(const WalletError&) const = default;
};

/// The core's error as the application's.
WalletError mapKorvoError(const korvo::bridge::WalletError& core);

/// What a wallet service or session operation can fail with.
struct AppError {
    enum class What {
        wallet,   ///< a WalletError (the core's, translated, or the application's own)
        blocked,  ///< the network gate refused the action before any call
        state,    ///< a state error of the service ("settings.toml is not loaded yet: ...")
        bridge,   ///< the bridge itself failed (a panic, a broken reply, an unbuilt core)
        store,    ///< the secret store refused
    };
    What what{What::wallet};
    WalletError wallet{};
    net::NetBlocked blocked{};
    QString message;

    static AppError of(WalletError e) { return AppError{What::wallet, std::move(e), {}, {}}; }
    static AppError of(net::NetBlocked b) { return AppError{What::blocked, {}, std::move(b), {}}; }
    static AppError state(QString text) { return AppError{What::state, {}, {}, std::move(text)}; }
    static AppError store(QString text) { return AppError{What::store, {}, {}, std::move(text)}; }
    /// A bridge failure: a core WalletError goes through `mapKorvoError`.
    static AppError of(const bridge::BridgeError& e);
    bool isWallet(WalletErrorKind k) const { return what == What::wallet && wallet.kind == k; }
    QString text() const;
};

template <typename T>
using AppResult = std::expected<T, AppError>;

}  // namespace korvo::app::core
