#pragma once
// The facade's failures as the screens see them: the English texts of the
// facade's own refusals, kept in one place, and the mapping of a wallet
// service failure onto a `DeskError`.
#include <QString>

#include "desk_wallet_api.hpp"
#include "l10n/app_localizations.h"
#include "records/wallet_error.hpp"
#include "send_checks.hpp"
#include "session/wallet_registry.hpp"

namespace korvo::app::desk::facade {

namespace texts {
inline const QString walletLocked = QStringLiteral("The wallet is locked");
inline const QString walletLocking = QStringLiteral("The wallet is locking");
inline const QString passwordShort = QStringLiteral("Use at least 8 characters");
inline const QString walletNotFound = QStringLiteral("No wallet found");
inline const QString walletNotListed = QStringLiteral("Wallet not in the list");
inline const QString openToDelete = QStringLiteral("Open the wallet to delete it");
inline const QString enterPassword = QStringLiteral("Enter the password");
inline const QString phraseInvalid = QStringLiteral("Recovery phrase not valid");
inline const QString alreadyHere = QStringLiteral("This wallet is already here: ");
inline const QString updateApp = QStringLiteral("Update the app to change the list");
inline const QString listNotChanged = QStringLiteral("Wallet list not changed");
inline const QString passwordNotChanged =
    QStringLiteral("Password not changed. The current password still opens the wallet.");
inline const QString wrongPassword = QStringLiteral("Wrong password");
inline const QString walletBusy = QStringLiteral("Wallet busy. Try again in a moment.");
inline const QString dbDamaged = QStringLiteral("Wallet database damaged, rebuilding");
inline const QString dbDamagedDetail = QStringLiteral("Wallet database damaged. ");
inline const QString somethingWrong = QStringLiteral("Something went wrong");
inline const QString newPhraseFromCreate = QStringLiteral("the phrase comes from createWallet");
inline const QString notTxFile = QStringLiteral("Not a transaction file for this wallet");
inline const QString txNotFound = QStringLiteral("Transaction not found");
inline const QString notAvailable = QStringLiteral("Not available in this version");
inline const QString& waitsInActivity = sendTexts::waitsInActivity;
inline const QString cannotCancel = QStringLiteral("This payment cannot be cancelled");
inline const QString cancelRefused = QStringLiteral("Not cancelled: the node already has this payment.");
inline const QString notPosted = QStringLiteral("Not posted");
inline const QString nothingToSpend = QStringLiteral("Nothing to spend");
inline const QString nodeNotAnswering = QStringLiteral("Node not answering");
inline const QString nodeNoAnswer = QStringLiteral("The node did not answer");
inline const QString folderNotFound = QStringLiteral("Wallet folder not found");
inline const QString scanRunning = QStringLiteral("A scan is already running.");
inline const QString offline = QStringLiteral("Offline");
inline const QString sendUnbuildable = QStringLiteral("This send cannot be built from the coins available.");
inline const QString& nothingToConsolidate = sendTexts::nothingToConsolidate;
inline const QString torOnlyNeedsTor =
    QStringLiteral("Every connection goes through Tor. Without Tor, the wallet stays offline.");
inline const QString torMissing = QStringLiteral("Tor not included in this build");
inline const QString torNetwork = QStringLiteral("Cannot reach the Tor network");
inline const QString torClock = QStringLiteral("The computer’s clock is wrong");
inline const QString onionNotPublished = QStringLiteral("Onion address not published");
inline const QString torStart = QStringLiteral("Tor did not start");
inline const QString torStopped = QStringLiteral("Tor stopped");
inline const QString& notOnion = sendTexts::notOnion;
inline const QString& torOffSend = sendTexts::torOffSend;
inline const QString& torConnecting = sendTexts::torConnecting;
inline const QString localNodeNotStarted = QStringLiteral("Local node not started: ");
inline const QString localNodeStopped = QStringLiteral("Local node stopped");
inline const QString notChangedLocked = QStringLiteral("Not changed: the wallet was locked");
inline const QString minConfAtLeast1 = QStringLiteral("Not accepted: at least 1 confirmation");
inline const QString notServerName = QStringLiteral("Not a server name");
inline const QString noNodeAddress = QStringLiteral("Not accepted: no node address");
inline const QString muraboxOff = QStringLiteral("Murabox is off in Settings › Transactions.");
inline const QString histTooLarge = QStringLiteral("The file is too large to be one.");
inline const QString histOtherNetwork = QStringLiteral("The file is from another network.");
inline const QString histOtherPhrase =
    QStringLiteral("The file was exported from a wallet with a different recovery phrase.");
inline const QString histNewer =
    QStringLiteral("A newer version of the app made this file. Update the app, then import it.");
inline const QString histDamaged = QStringLiteral("The file is incomplete or was changed.");
inline const QString histNotMade = QStringLiteral("The file was not made by Mura Razo Desktop or Mura Razo Mobile.");
inline const QString repostRefused =
    QStringLiteral("Signed by both wallets, but the node refused it. Cancel it in Activity to free the coins.");
}  // namespace texts

/// A refusal of the facade's own in the catalogue's words: the key it is made with, and its kind.
struct Refusal {
    DeskError::Key key;
    DeskErrorKind kind{DeskErrorKind::other};
};

/// The refusals above that the catalogue words (their English is the catalogue's).
namespace refusals {
using L = ::AppLocalizations;
using K = DeskErrorKind;
inline constexpr Refusal walletLocked{&L::deskErrWalletLocked, K::locked};
inline constexpr Refusal walletLocking{&L::deskErrWalletLocking, K::locked};
/// The core refused the lock: the wallet is still open.
inline constexpr Refusal lockFailed{&L::deskErrLockFailed};
inline constexpr Refusal wrongPassword{&L::deskErrWrongPassword, K::wrongPassword};
inline constexpr Refusal walletNotFound{&L::deskErrWalletNotFound};
inline constexpr Refusal phraseInvalid{&L::deskErrPhraseInvalid};
inline constexpr Refusal walletBusy{&L::deskErrWalletBusy};
inline constexpr Refusal dbDamaged{&L::deskErrDbDamaged};
inline constexpr Refusal somethingWrong{&L::deskErrSomethingWrong};
inline constexpr Refusal notTxFile{&L::deskErrNotTxFile};
inline constexpr Refusal nodeNotAnswering{&L::deskErrNodeNotAnswering};
inline constexpr Refusal nodeNoAnswer{&L::deskErrNodeNoAnswer};
inline constexpr Refusal scanRunning{&L::deskErrScanRunning};
inline constexpr Refusal offline{&L::deskShellOffline};
inline constexpr Refusal sendUnbuildable{&L::deskErrSendUnbuildable, K::unbuildable};
inline constexpr Refusal nothingToConsolidate{&L::deskErrNothingToConsolidate, K::nothingToConsolidate};
inline constexpr Refusal torOnlyNeedsTor{&L::deskSetAdvModeTorOnlyText};
inline constexpr Refusal notOnion{&L::deskErrNotOnion};
inline constexpr Refusal enterPassword{&L::deskErrEnterPassword};
inline constexpr Refusal txNotFound{&L::deskErrTxNotFound};
inline constexpr Refusal cancelRefused{&L::deskErrCancelRefused, K::cancelRefused};
inline constexpr Refusal notAvailable{&L::deskErrNotAvailable, K::unavailable};
inline constexpr Refusal notPosted{&L::deskErrNotPosted, K::notPosted};
inline constexpr Refusal passwordNotChanged{&L::deskErrPasswordNotChanged};
inline constexpr Refusal passwordOutcomeUnknown{&L::deskSetDlgPwOutcomeUnknown};
inline constexpr Refusal passwordShort{&L::deskErrPasswordShort};
inline constexpr Refusal walletNotListed{&L::deskErrWalletNotListed};
inline constexpr Refusal openToDelete{&L::deskErrOpenToDelete};
inline constexpr Refusal updateApp{&L::deskErrUpdateApp};
inline constexpr Refusal listNotChanged{&L::deskErrListNotChanged};
inline constexpr Refusal cannotCancel{&L::deskErrCannotCancel};
inline constexpr Refusal nothingToSpend{&L::deskErrNothingToSpend};
inline constexpr Refusal folderNotFound{&L::deskErrFolderNotFound};
inline constexpr Refusal notChangedLocked{&L::deskErrNotChangedLocked};
inline constexpr Refusal tooFewOutputs{&L::deskErrTooFewOutputs};
inline constexpr Refusal localNodeStopped{&L::deskErrLocalNodeStopped};
inline constexpr Refusal minConfAtLeast1{&L::deskErrMinConfAtLeast1};
inline constexpr Refusal notServerName{&L::deskErrNotServerName};
inline constexpr Refusal noNodeAddress{&L::deskErrNoNodeAddress};
inline constexpr Refusal muraboxOff{&L::netBlockMuraboxOff};
inline constexpr Refusal torOffSend{&L::deskErrTorOffSend};
inline constexpr Refusal histTooLarge{&L::deskErrHistTooLarge};
inline constexpr Refusal histOtherNetwork{&L::deskErrHistChains};
inline constexpr Refusal histOtherPhrase{&L::deskErrHistOtherWalletText};
inline constexpr Refusal histNewer{&L::deskErrHistNewerText};
inline constexpr Refusal histDamaged{&L::deskErrHistDamagedText};
inline constexpr Refusal histNotMade{&L::deskErrHistNotOursText};
inline constexpr Refusal repostRefused{&L::deskErrNodeRefused};
/// The keyring that holds the remembered passwords could not be read.
inline constexpr Refusal rememberedUnavailable{&L::deskOnbUnlockRememberedUnavailable, K::unavailable};
}  // namespace refusals

/// The text shown for a failure of the wallet's Tor, in `l`'s language.
std::optional<QString> torFailureText(const ::AppLocalizations& l,
                                      std::optional<korvo::bridge::TorFailureKind> failure);
/// The same as a line the status carries (told in the window's language when shown).
DeskText torFailureLine(std::optional<korvo::bridge::TorFailureKind> failure);
/// The name a log line gives a wallet service failure: its kind's name, else its text.
QString errorKindName(const core::AppError& error);
/// The name a log line gives the failure that ended a stream.
QString streamFailureName(const bridge::BridgeError& error);

/// The text a user reads for a wallet service failure, in English or in the catalogue's language.
QString deskErrorText(const core::AppError& error);
QString deskErrorText(const core::AppError& error, const ::AppLocalizations& catalogue);
/// A wallet service failure as a `DeskError` (flags set by its kind).
DeskError deskError(const core::AppError& error);
/// Whether the node client refused the node's tip as far above one it reported before: the node answered, with a
/// chain that cannot be right yet, and is not down.
bool tipJumpRefused(const core::AppError& error);
/// A node's chain the wallet refused while it stays at `held`, the last height it took; with no height known, that
/// it shows what it held before.
DeskError chainRefused(const core::AppError& error, std::optional<std::int64_t> held);
/// A send the wallet refused, in its words: a `DeskErrorKind::sendFailed`.
DeskError sendFailure(const core::AppError& error);
/// The way a send to an address went out, as its failure is told.
enum class SendWay { relay, http, tor };
/// A send to an address that failed, told by the way it went, the failure
/// and whether the wallet stored the payment before it failed (it then
/// waits in Activity: `DeskErrorKind::sendNotDelivered`). A send through a
/// paired contact is told in the failure's own words.
DeskError sendFailureOf(SendWay way, const core::AppError& error, bool stored, const QString& address,
                        bool throughContact = false);
/// A failed password change as the user reads it: the wrong password and a
/// busy wallet in their own words, a refused new password as too short, a
/// change whose last write the store reported failed and could not read back
/// (either password may open the wallet after the next lock) as that, every
/// other failure as not changed (the current password still opens it).
DeskError passwordChangeError(const core::AppError& error);
/// Whether the core could not tell if a password change's last write holds.
bool passwordChangeOutcomeUnknown(const core::AppError& error);
/// A registry failure as a `DeskError`.
DeskError listError(const core::RegistryError& error);
/// A fixed refusal; told by the catalogue when it has the text.
DeskError deskFailure(QString text, DeskErrorKind kind = DeskErrorKind::other);
/// One of the refusals the catalogue words.
DeskError deskFailure(Refusal refusal);
/// A file or folder that could not be written or read: "Disk error: " and what the system said.
DeskError diskFailure(QString detail);
/// A slate file the core could not write in `folder`, so that nothing was
/// sent: a full disk told as such, any other failure as a disk error there.
DeskError fileNotWritten(const core::AppError& error, const QString& folder);

}  // namespace korvo::app::desk::facade
