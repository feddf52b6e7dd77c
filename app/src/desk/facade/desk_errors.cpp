#include "desk_errors.hpp"

namespace korvo::app::desk::facade {

using core::AppError;
using core::WalletErrorKind;
using K = WalletErrorKind;

namespace {

QString firstLine(const QString& message) {
    const auto cut = message.indexOf(QLatin1Char('\n'));
    return (cut < 0 ? message : message.left(cut)).trimmed();
}

QString walletText(const core::WalletError& e) {
    const QString detail = firstLine(e.message);
    switch (e.kind) {
        case K::wrongPassword: return texts::wrongPassword;
        case K::invalidMnemonic: return texts::phraseInvalid;
        case K::walletAlreadyExists: return QStringLiteral("A wallet exists already");
        case K::walletNotFound: return texts::walletNotFound;
        case K::nodeUnreachable: return QStringLiteral("Node not answering");
        case K::notEnoughFunds: return QStringLiteral("Not enough MURA");
        case K::invalidSlate:
        case K::notQrSlate:
        case K::foreignQrCode:
        case K::mixedQrCodes:
        case K::invalidQrCode:
        case K::qrCodeTooLarge: return texts::notTxFile;
        case K::transportFailed: return QStringLiteral("Murabox server not reachable");
        case K::httpUrlInvalid: return QStringLiteral("Not an http(s) address");
        case K::plainHttpNotAllowed: return QStringLiteral("Plain HTTP not confirmed");
        case K::onionAddressInvalid: return QStringLiteral("Not an onion address");
        case K::torNotRunning: return QStringLiteral("Tor is not connected");
        case K::onionUnreachable:
            return QStringLiteral("The recipient’s wallet is not reachable over Tor. Murabox delivers a payment while it is offline");
        case K::chainBusy:
        case K::walletBusy: return texts::walletBusy;
        case K::damagedDatabase: return texts::dbDamaged;
        case K::paymentExpired: return detail.isEmpty() ? QStringLiteral("Payment expired") : detail;
        case K::invoiceNotFound: return QStringLiteral("Invoice not found");
        case K::amountMismatch: return QStringLiteral("Amount differs from the invoice");
        case K::invoiceAlreadyPaid: return QStringLiteral("Invoice already paid");
        case K::invoiceLockedAboveTip: return QStringLiteral("Invoice locked until a later block");
        case K::invoiceChanged: return QStringLiteral("Invoice changed");
        case K::invoiceNotForThisChain:
            return QStringLiteral("This invoice is for another Mura network, or its time limit does not fit this one. Nothing was paid.");
        case K::invalidArgument:
            if (detail == texts::sendUnbuildable || detail == texts::nothingToConsolidate) return detail;
            return detail.isEmpty() ? QStringLiteral("Not accepted") : QStringLiteral("Not accepted: ") + detail;
        case K::io: return detail.isEmpty() ? QStringLiteral("Disk error") : QStringLiteral("Disk error: ") + detail;
        case K::pairingFailed: return detail.isEmpty() ? texts::somethingWrong : detail;
        case K::restoreScanRequired:
            return QStringLiteral("Restore not finished. Receiving and sending open when the scan of the chain ends.");
        case K::inputsSpentElsewhere:
            return QStringLiteral("The node shows these coins already spent, and this wallet did not spend them. Most likely another wallet using your recovery phrase did.");
        case K::phraseMismatch:
            return QStringLiteral("This phrase belongs to another wallet, not to this wallet. Nothing was changed.");
        case K::other: return detail.isEmpty() ? texts::somethingWrong : detail;
    }
    return texts::somethingWrong;
}

}  // namespace

QString deskErrorText(const AppError& error) {
    switch (error.what) {
        case AppError::What::wallet: return walletText(error.wallet);
        case AppError::What::blocked:
            if (error.blocked.localOnly) return QStringLiteral("Offline: only local addresses.");
            if (error.blocked.mode == platform::NetworkMode::offline) return QStringLiteral("Offline");
            if (error.blocked.methodOff) return QStringLiteral("Not accepted: ") + error.blocked.text();
            return QStringLiteral("Every connection goes through Tor. Without Tor, the wallet stays offline.");
        default: return texts::somethingWrong;
    }
}

DeskError deskError(const AppError& error) {
    DeskError e = DeskError::of(deskErrorText(error));
    if (error.what == AppError::What::wallet) {
        e.wrongPassword = error.wallet.kind == K::wrongPassword;
        e.walletKind = core::walletErrorKindName(error.wallet.kind);
        const bool refused = error.wallet.kind == K::invalidArgument;
        const QString detail = firstLine(error.wallet.message);
        e.unbuildable = refused && detail == texts::sendUnbuildable;
        e.nothingToConsolidate = refused && detail == texts::nothingToConsolidate;
        e.insufficientFunds = error.wallet.kind == K::notEnoughFunds;
    }
    return e;
}

DeskError listError(const core::RegistryError& error) {
    using R = core::RegistryError::Kind;
    if (error.kind == R::newerVersion) return DeskError::of(texts::updateApp);
    if (error.kind == R::notListed) return DeskError::of(texts::walletNotListed);
    if (error.kind == R::service && error.cause) return deskError(*error.cause);
    if (error.message.isEmpty()) return DeskError::of(texts::listNotChanged);
    QString m = error.message;
    m[0] = m[0].toUpper();
    return DeskError::of(m);
}

DeskError deskFailure(QString text, bool locked) {
    DeskError e = DeskError::of(std::move(text));
    e.locked = locked;
    e.wrongPassword = e.message == texts::wrongPassword;
    return e;
}

QString errorKindName(const core::AppError& error) {
    return error.what == core::AppError::What::wallet ? core::walletErrorKindName(error.wallet.kind) : error.text();
}

QString streamFailureName(const bridge::BridgeError& error) {
    return error.isWallet() ? core::walletErrorKindName(core::mapKorvoError(error.wallet).kind)
                            : QStringLiteral("BridgeError");
}

}  // namespace korvo::app::desk::facade
