#include "desk_errors.hpp"

#include <QRegularExpression>

#include <optional>

#include "l10n/app_localizations.h"
#include "l10n/locale_format.h"
#include "net/net_gate.hpp"
#include "pairing_failure_text.hpp"
#include "records/pairing_models.hpp"
#include "session/contact_store.hpp"

namespace korvo::app::desk::facade {

using core::AppError;
using core::WalletErrorKind;
using K = WalletErrorKind;
using L = ::AppLocalizations;

namespace {

QString firstLine(const QString& message) {
    const auto cut = message.indexOf(QLatin1Char('\n'));
    return (cut < 0 ? message : message.left(cut)).trimmed();
}

/// The tip the core's refusal of a node's chain says the wallet stays at; none when the wallet holds no tip.
std::optional<std::int64_t> heldHeight(const QString& message) {
    static const QRegularExpression stays(QStringLiteral("the wallet stays at height (\\d+)"));
    const auto m = stays.match(message);
    bool ok = false;
    const qlonglong height = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
    return ok ? std::optional<std::int64_t>(height) : std::nullopt;
}

/// Whether the node client refused the node's tip as far above one it reported before: the node answered, with a
/// chain that cannot be right yet. The wallet took nothing from that answer and keeps what it held.
bool tipJumpIn(const QString& message) {
    static const QRegularExpression jump(QStringLiteral("node reported tip \\d+, implausibly far above tip \\d+"));
    return jump.match(message).hasMatch();
}

/// Whether `c` is the English catalogue: the only one the core's own English words may show in.
bool english(const L& c) { return c.localeName() == QLatin1String("en"); }

QString walletText(const core::WalletError& e, const L& c) {
    // The core's words are English: another language tells the failure by its kind alone.
    const QString detail = english(c) ? firstLine(e.message) : QString();
    switch (e.kind) {
        case K::wrongPassword: return c.deskErrWrongPassword();
        case K::invalidMnemonic: return c.deskErrPhraseInvalid();
        case K::walletAlreadyExists: return c.deskErrWalletExists();
        case K::walletNotFound: return c.deskErrWalletNotFound();
        case K::nodeUnreachable:
            // The client's words name no height the wallet took: the text says it keeps what it held.
            return tipJumpIn(e.message) ? c.deskErrNodeImplausibleKept() : c.deskErrNodeNotAnswering();
        case K::implausibleNodeData: {
            // A wallet that holds a tip took something: it says which height it stays at.
            const auto held = heldHeight(e.message);
            return held ? c.deskErrNodeImplausibleHeld(::korvo::l10n::localInt(c, *held)) : c.deskErrNodeImplausible();
        }
        case K::notEnoughFunds: return c.deskErrNotEnoughFunds();
        case K::invalidSlate:
        case K::notQrSlate:
        case K::foreignQrCode:
        case K::mixedQrCodes:
        case K::invalidQrCode:
        case K::qrCodeTooLarge: return c.deskErrNotTxFile();
        case K::transportFailed: return c.deskErrMuraboxUnreachable();
        case K::httpUrlInvalid: return c.deskErrNotHttpAddress();
        case K::plainHttpNotAllowed: return c.deskErrPlainHttp();
        case K::onionAddressInvalid: return c.deskErrNotOnion();
        case K::torNotRunning: return c.deskErrTorNotConnected();
        case K::onionUnreachable: return c.deskErrOnionUnreachable();
        case K::chainBusy:
        case K::walletBusy: return c.deskErrWalletBusy();
        case K::damagedDatabase: return c.deskErrDbDamaged();
        case K::paymentExpired: return detail.isEmpty() ? c.deskErrPaymentExpired() : detail;
        case K::invoiceNotFound: return c.deskErrInvoiceNotFound();
        case K::amountMismatch: return c.deskErrAmountMismatch();
        case K::invoiceAlreadyPaid: return c.deskErrInvoicePaid();
        case K::invoiceLockedAboveTip: return c.deskErrInvoiceLocked();
        case K::invoiceChanged: return c.deskErrInvoiceChanged();
        case K::invoiceNotForThisChain: return c.reqOtherChain();
        case K::invalidArgument:
            // The core's two refusals the screens tell apart are the catalogue's; any other is shown as the core
            // words it.
            if (e.refusal == core::WalletRefusal::unbuildable) return c.deskErrSendUnbuildable();
            if (e.refusal == core::WalletRefusal::nothingToConsolidate) return c.deskErrNothingToConsolidate();
            // The address book's refusal of a change past its limit: nothing of it was saved.
            if (core::contactBookFull(e)) return c.contactsBookFull();
            return detail.isEmpty() ? c.deskErrNotAccepted() : c.deskErrNotAcceptedDetail(detail);
        case K::io: return detail.isEmpty() ? c.deskErrDisk() : c.deskErrDiskDetail(detail);
        // Told by the pairing failure it names: the name itself is never the user's.
        case K::pairingFailed:
            return pairingFailureText(c, core::pairingFailureNamed(e.message).value_or(core::PairingFailure::invalid));
        case K::restoreScanRequired: return c.deskErrRestoreScanRequired();
        case K::inputsSpentElsewhere: return c.deskErrInputsSpentElsewhere();
        case K::phraseMismatch: return c.deskOnbForgotOtherWallet(c.deskOnbUnlockThisWallet());
        case K::notPosted: return detail.isEmpty() ? c.deskErrSomethingWrong() : detail;
        case K::other:
            // The refresh's fixed words for a node below the tip the wallet saw.
            if (e.message.startsWith(QStringLiteral("the node's tip is below the tip this wallet holds")))
                return c.deskErrNodeBehindWallet();
            return detail.isEmpty() ? c.deskErrSomethingWrong() : detail;
    }
    return c.deskErrSomethingWrong();
}

}  // namespace

QString deskErrorText(const AppError& error) { return deskErrorText(error, L::english()); }

QString deskErrorText(const AppError& error, const L& c) {
    switch (error.what) {
        case AppError::What::wallet: return walletText(error.wallet, c);
        case AppError::What::blocked:
            if (error.blocked.localOnly) return c.deskErrOfflineOnlyLocal();
            if (error.blocked.mode == platform::NetworkMode::offline) return c.deskShellOffline();
            if (error.blocked.methodOff)
                return english(c) ? c.deskErrNotAcceptedDetail(error.blocked.text()) : c.deskErrNotAccepted();
            return c.deskSetAdvModeTorOnlyText();
        default: return c.deskErrSomethingWrong();
    }
}

DeskError deskError(const AppError& error) {
    DeskErrorKind kind = DeskErrorKind::other;
    if (error.what == AppError::What::wallet) {
        const bool refused = error.wallet.kind == K::invalidArgument;
        if (error.wallet.kind == K::wrongPassword)
            kind = DeskErrorKind::wrongPassword;
        else if (error.wallet.kind == K::notEnoughFunds)
            kind = DeskErrorKind::insufficientFunds;
        else if (refused && error.wallet.refusal == core::WalletRefusal::unbuildable)
            kind = DeskErrorKind::unbuildable;
        else if (refused && error.wallet.refusal == core::WalletRefusal::nothingToConsolidate)
            kind = DeskErrorKind::nothingToConsolidate;
    }
    DeskError e = DeskError::l10n(kind, [error](const L& c) { return deskErrorText(error, c); });
    if (error.what == AppError::What::wallet) e.walletKind = error.wallet.kind;
    return e;
}

bool tipJumpRefused(const AppError& error) {
    return error.isWallet(K::nodeUnreachable) && tipJumpIn(error.wallet.message);
}

DeskError chainRefused(const AppError& error, std::optional<std::int64_t> held) {
    if (!held) return deskError(error);
    DeskError e = DeskError::l10n(DeskErrorKind::other, [height = *held](const L& c) {
        return c.deskErrNodeImplausibleHeld(::korvo::l10n::localInt(c, height));
    });
    if (error.what == AppError::What::wallet) e.walletKind = error.wallet.kind;
    return e;
}

DeskError sendFailure(const AppError& error) {
    DeskError e = deskError(error);
    e.kind = DeskErrorKind::sendFailed;
    return e;
}

namespace {

/// The wallet lock cancelled the call under way.
bool cancelledByLock(const AppError& error) {
    return error.what == AppError::What::wallet && error.wallet.kind == K::other &&
           error.wallet.message.trimmed().endsWith(QStringLiteral("was cancelled"));
}

/// The relay a relay address names after its "@", as the user reads it.
std::optional<QString> relayNamed(const QString& address) {
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at < 0) return std::nullopt;
    const auto relay = net::MuraboxRelay::parse(address.mid(at + 1));
    if (!relay) return std::nullopt;
    return relay->label();
}

}  // namespace

DeskError sendFailureOf(SendWay way, const AppError& error, bool stored, const QString& address, bool throughContact) {
    using DK = DeskErrorKind;
    const bool transport = error.what == AppError::What::wallet && error.wallet.kind == K::transportFailed;
    if (throughContact && !stored) return sendFailure(error);
    if (transport && way != SendWay::relay)
        return stored ? DeskError::keyed(DK::sendNotDelivered, &L::deskErrRecipientNoAnswerWaits)
                      : DeskError::keyed(DK::sendFailed, &L::deskErrRecipientNoAnswer);
    if (transport && stored) {
        if (const auto relay = relayNamed(address.trimmed()))
            return DeskError::l10n(DK::sendNotDelivered,
                                   [label = *relay](const L& c) { return c.deskErrNotDeliveredRelay(label); });
        return DeskError::keyed(DK::sendNotDelivered, &L::deskErrNotDelivered);
    }
    if (cancelledByLock(error)) return DeskError::keyed(DK::sendNotDelivered, &L::deskErrInterruptedLock);
    if (stored)
        return DeskError::l10n(DK::sendNotDelivered, [error](const L& c) {
            QString reason = deskErrorText(error, c);
            if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
            return c.deskErrStoredWaits(reason);
        });
    return sendFailure(error);
}

DeskError listError(const core::RegistryError& error) {
    using R = core::RegistryError::Kind;
    if (error.kind == R::newerVersion) return deskFailure(refusals::updateApp);
    if (error.kind == R::notListed) return deskFailure(refusals::walletNotListed);
    if (error.kind == R::service && error.cause) return deskError(*error.cause);
    // The registry's own English words go to the log; the user reads the catalogue's.
    auto told = [&error](DeskError e) {
        if (!error.message.isEmpty()) e.setLogText(error.message);
        return e;
    };
    switch (error.kind) {
        case R::nameMarks: return told(DeskError::keyed(DeskErrorKind::other, &L::deskErrWalletNameMarks));
        case R::nameLength: return told(DeskError::keyed(DeskErrorKind::other, &L::deskErrWalletNameLength));
        case R::unsafePath: return told(DeskError::keyed(DeskErrorKind::other, &L::deskErrWalletFolderUnsafe));
        case R::fileSystem:
            return DeskError::l10n([detail = error.message](const L& c) {
                // The system's words are English: another language reads the failure's kind alone.
                return english(c) && !detail.isEmpty() ? c.deskErrDiskDetail(detail) : c.deskErrDisk();
            });
        default: return told(deskFailure(refusals::listNotChanged));
    }
}

bool passwordChangeOutcomeUnknown(const AppError& error) {
    // The core's fixed words for a change it cannot tell the outcome of: its
    // store kind reaches the application as io, so only they tell it apart.
    static const QString unknown = QStringLiteral("the app's store may or may not hold the new password");
    return error.what == AppError::What::wallet && error.wallet.kind == K::io &&
           error.wallet.message.startsWith(unknown);
}

DeskError passwordChangeError(const AppError& error) {
    if (error.what != AppError::What::wallet) return deskError(error);
    switch (error.wallet.kind) {
        case K::wrongPassword:
        case K::chainBusy:
        case K::walletBusy: return deskError(error);
        case K::invalidArgument: return deskFailure(refusals::passwordShort);
        case K::io:
            if (passwordChangeOutcomeUnknown(error)) return deskFailure(refusals::passwordOutcomeUnknown);
            return deskFailure(refusals::passwordNotChanged);
        default: return deskFailure(refusals::passwordNotChanged);
    }
}

DeskError deskFailure(QString text, DeskErrorKind kind) { return DeskError::of(kind, std::move(text)); }

DeskError deskFailure(Refusal refusal) { return DeskError::keyed(refusal.kind, refusal.key); }

DeskError diskFailure(QString detail) {
    return DeskError::l10n([detail = std::move(detail)](const L& c) { return c.deskErrDiskDetail(detail); });
}

DeskError fileNotWritten(const AppError& error, const QString& folder) {
    if (error.what == AppError::What::wallet && error.wallet.refusal == core::WalletRefusal::diskFull)
        return DeskError::l10n([folder](const L& c) { return c.deskErrDiskFull(folder); });
    return diskFailure(folder);
}

QString errorKindName(const core::AppError& error) {
    return error.what == core::AppError::What::wallet ? core::walletErrorKindName(error.wallet.kind) : error.text();
}

QString streamFailureName(const bridge::BridgeError& error) {
    return error.isWallet() ? core::walletErrorKindName(core::mapKorvoError(error.wallet).kind)
                            : QStringLiteral("BridgeError");
}

}  // namespace korvo::app::desk::facade
