#pragma once
// What the onboarding pages share: the default wallet name, the password
// rules of the account form, wallet rows of the unlock page, the start height
// of a restore, the unlock back-off and the hand-off of a new wallet to the
// first setup.
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "desk_models.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk::onboarding {

/// "Wallet n" in the catalogue's language with the smallest n no listed
/// wallet is named (exact comparison).
QString defaultWalletName(const AppLocalizations& l, const std::vector<WalletEntry>& wallets);

/// At least 8 Unicode code points (an emoji counts once; blanks count).
bool passwordLongEnough(const QString& password);

struct AccountErrors {
    bool passwordShort{false};  ///< non-empty and not long enough
    bool repeatDiffers{false};  ///< non-empty repeat that differs
    bool operator==(const AccountErrors&) const = default;
};
AccountErrors accountErrors(const QString& password, const QString& repeat);
/// Long enough, equal repeat, no error.
bool accountOk(const QString& password, const QString& repeat);

/// Inside the application's own wallet folders (".../.mura_cash_desktop/wallets/<chain>/<id>").
bool inWalletsFolder(const QString& folder);
/// The folder with the home folder written "~"; unchanged outside it.
QString shortFolder(const QString& folder, const QString& home);

/// How long ago a wallet was opened, in the largest whole unit.
struct OpenedAge {
    enum class Unit { justNow, minutes, hours, days };
    Unit unit{Unit::justNow};
    qint64 count{0};
    bool operator==(const OpenedAge&) const = default;
};
OpenedAge openedAge(const QDateTime& lastOpened, const QDateTime& now);

/// Estimated mainnet height of a moment: one block a minute from the chain's
/// start, two days early, never below 1.
std::int64_t mainnetHeightForDate(const QDateTime& moment);
/// 3 September 2019 at local midnight, the first day a restore may start from.
QDateTime mainnetFirstDay();
/// Where a scan from a picked day starts on the chain a node holds: the
/// day's estimate, lowered when that chain does not keep the estimate's
/// schedule (one a minute since the chain's start, which a young or a slow
/// chain falls behind). Counting back one block a minute from the node's tip
/// to two days before the day lands before the day unless the chain made
/// two days' worth of blocks more than one a minute since; a tip mined
/// before that moment caps the start at the tip. Never below 1.
std::int64_t dayStartOnChain(std::int64_t estimate, const QDateTime& day, std::uint64_t tipHeight,
                             std::int64_t tipTimeMs);
/// Empty (the whole chain) or decimal digits only, blanks around allowed.
bool startHeightTextOk(const QString& text);
/// The height of an acceptable non-empty text; absent for an empty one.
std::optional<std::int64_t> startHeightOf(const QString& text);

/// The text without one final full stop ("." or "。").
QString noStop(const QString& text);

/// How long the wallet core holds back a password attempt made after
/// `failures` wrong ones in a row: three free, then 30 s doubling up to an
/// hour (a shorter base from 1 s when KORVO_UNLOCK_HOLD_SECONDS says so, as
/// for the core). The core waits before it checks the password, at every attempt,
/// however long ago the last wrong one was.
std::chrono::seconds unlockBackoff(std::uint32_t failures);

/// Wrong passwords in a row typed on the unlock page, per wallet: the count
/// the core holds its next attempt back by. A run learns a wallet's count
/// from the services, which keep it across runs.
class UnlockThrottle {
  public:
    /// The count, when this run knows it.
    std::optional<std::uint32_t> known(const QString& walletId) const;
    /// Takes a count kept from an earlier run, unless this run counts already.
    void seed(const QString& walletId, std::uint32_t failures);
    /// One more wrong password; the new count.
    std::uint32_t failed(const QString& walletId);
    void succeeded(const QString& walletId);
    std::uint32_t failures(const QString& walletId) const;

    /// The one throttle of the application's run.
    static UnlockThrottle& shared();

  private:
    std::map<QString, std::uint32_t> counts_;
};

/// The process-wide facts of the onboarding flow for this run.
struct OnbSession {
    /// Wallets whose first setup was saved or skipped in this run.
    QSet<QString> setupSkipped;
    /// The first wallet-list load of an unlock page has happened.
    bool autoUnlockOffered{false};
    /// The fallback question was answered in this run (the node panel asks it no more).
    bool fallbackAnswered{false};
    static OnbSession& shared();
};

/// Route arguments of the onboarding pages, as QVariantMaps tagged by "kind"
/// so that pages tell them apart: "unlockAdded", "unlockPick",
/// "setupFirstRun", "resetPassword". A recovery phrase never travels in one:
/// it stays with the page that holds it (see OnbPhraseHandOff).
QVariantMap unlockAddedArg(const std::optional<QString>& walletId, const std::optional<QString>& notice = {});
QVariantMap unlockPickArg(const QString& walletId, const std::optional<QString>& route = {}, bool autoUnlock = false);
QVariantMap setupFirstRunArg(const QVariantMap& added, bool hasOtherWallets, bool resumed);
QVariantMap resetPasswordArg(const QString& walletId, bool withPhrase);
/// The restore page takes its phrase from the hand-off.
QVariantMap restoreSampleArg();
QString argKind(const QVariant& arg);

/// A recovery phrase handed from one onboarding page to the next (reset
/// password ⇄ restore). It is held here, in memory, for one taker only, and
/// never in a route argument, so the navigation history never keeps it.
class OnbPhraseHandOff {
  public:
    static void put(const QString& target, QStringList words);
    /// The phrase left for `target`, removed as it is taken.
    static QStringList take(const QString& target);
    static bool holds(const QString& target);
};

}  // namespace korvo::app::desk::onboarding
