// The demonstration's older wallets: the canned wallets found and picked, checked and
// imported.
#include "demo_older_wallets.hpp"

#include <algorithm>

#include "l10n/app_localizations.h"
#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

// Plays the import of older wallets over a fixed list, changing only the ledger and reading no
// folder. findOldWallets() begins a run of imports by forgetting the earlier ones,
// importOldWallet() adds an entry to the ledger and selects it, and cancelImport() takes back what
// the run added. The ids "sav", "eve", "cli" and "bak" steer the canned outcomes, so they must
// stay the same here and in the checks below.
const std::vector<OldWallet>& DemoOlderWallets::oldWallets() {
    static const std::vector<OldWallet> list = [] {
        constexpr std::int64_t MiB = 1024 * 1024;
        auto old = [](const char* id, const char* name, const char* folder, OldWalletGroup group, int days,
                      std::int64_t size, std::optional<DeskText> same = std::nullopt) {
            OldWallet w;
            w.id = QString::fromLatin1(id);
            w.name = QString::fromUtf8(name);
            w.folder = QString::fromLatin1(folder);
            w.group = group;
            w.changedAt = ago(days);
            w.size = size;
            w.sameWallet = std::move(same);
            return w;
        };
        return std::vector<OldWallet>{
            old("sav", "Savings", "~/.mura/main/Savings", OldWalletGroup::gui, 39, 38 * MiB),
            old("eve", "Everyday", "~/.mura/Everyday/main", OldWalletGroup::gui, 19, 112 * MiB),
            old("cli", "Wallet (mura program)", "~/.mura/main", OldWalletGroup::cli, 54, 21 * MiB,
                DeskText([](const AppLocalizations& c) { return c.deskErrSameWalletAs(QStringLiteral("Everyday")); })),
        };
    }();
    return list;
}

namespace {
// The id "bak" is not in oldWallets(), so importOldWallet() falls back to its own default name;
// that name and this one must stay equal.
OldWallet pickedOldWallet() {
    OldWallet w;
    w.id = QStringLiteral("bak");
    w.name = QStringLiteral("Backup 2024");
    w.folder = QStringLiteral("~/Documents/old-wallet-backup");
    w.group = OldWalletGroup::picked;
    w.changedAt = ago(232);
    w.size = 19 * 1024 * 1024;
    return w;
}
}  // namespace

DeskTask<std::vector<OldWallet>> DemoOlderWallets::findOldWallets() {
    co_await run_.wait(3);
    // Wallets imported before this search are kept for good: a later cancelImport() no longer
    // knows them.
    importedNow_.clear();
    co_return std::vector<OldWallet>(oldWallets());
}

DeskTask<std::optional<FolderFind>> DemoOlderWallets::pickFolder() {
    co_await run_.wait(1);
    co_return std::optional<FolderFind>(FolderFind{{pickedOldWallet()}, std::nullopt});
}

DeskTask<OldWalletUse> DemoOlderWallets::checkOldWallet(QString id) {
    co_await run_.wait(2);
    // The first check of "cli" reports it in use and later ones report it free, so trying again
    // succeeds. The flag lasts as long as this object, across searches.
    if (id == QLatin1String("cli") && !oldInUse_) {
        oldInUse_ = true;
        co_return OldWalletUse::inUse;
    }
    co_return OldWalletUse::free;
}

DeskTask<ImportedWallet> DemoOlderWallets::importOldWallet(QString id, std::optional<QString> newPassword,
                                                           QString oldPassword) {
    co_await run_.wait(3);
    // Tested before the length, so a failing old password is refused even when a good new one is
    // given.
    if (oldPassword.startsWith(QLatin1String(MockDeskWallet::kFailingPassword))) {
        co_return std::unexpected(
            DeskError::keyed(DeskErrorKind::wrongPassword, &AppLocalizations::deskErrWrongOldPassword));
    }
    // Without a new password the old one is kept and must itself be long enough: an old one of 7
    // characters gives newPasswordNeeded, and the import can be repeated with a new one of 8.
    const QString password = newPassword ? *newPassword : oldPassword;
    if (password.size() < 8) {
        co_return std::unexpected(DeskError::l10n(
            DeskErrorKind::newPasswordNeeded, [](const AppLocalizations& c) { return c.deskErrOldPasswordShort(8); }));
    }
    QString name = QStringLiteral("Backup 2024");
    for (const auto& w : oldWallets())
        if (w.id == id) name = w.name;
    WalletEntry e;
    // The id follows from the old wallet's, so "sav" becomes "imp-sav" each time and a repeated
    // import can find its earlier entry.
    e.id = QStringLiteral("imp-") + id;
    e.name = name;
    e.path = QStringLiteral("~/.mura_cash_desktop/wallets/imp-") + id;
    // A second import of the same wallet replaces the first's entry.
    std::erase_if(run_.ledger.wallets, [&](const WalletEntry& w) { return w.id == e.id; });
    run_.ledger.wallets.push_back(e);
    run_.ledger.selectedId = e.id;
    if (!importedNow_.contains(e.id)) importedNow_ << e.id;
    ImportedWallet r;
    r.id = e.id;
    r.name = name;
    // Keeps the key rather than the text, so the line is worded when shown, in the localization
    // passed in then.
    const auto line = [](DeskError::Key key) {
        return DeskText([key](const AppLocalizations& c) { return (c.*key)(); });
    };
    r.proofs = {{line(&AppLocalizations::deskErrProofSeedRead), true},
                {line(&AppLocalizations::deskErrProofWalletCreated), true},
                {line(&AppLocalizations::deskErrProofFolderUnchanged), true}};
    if (id == QLatin1String("sav")) r.oldRelay = mockBoxAt(run_.host, 2);
    r.currentRelay = run_.ledger.relayDomain;
    // Tells whether a new password was given; it is not compared with the old one.
    r.passwordChanged = newPassword.has_value();
    co_return r;
}

DeskTask<void> DemoOlderWallets::cancelImport() {
    co_await run_.wait(1);
    // importedNow_ is read here and by the selection test below, so it may be cleared only after
    // both.
    std::erase_if(run_.ledger.wallets, [&](const WalletEntry& w) { return importedNow_.contains(w.id); });
    // The selection moves to the first wallet left only if the selected one was just removed; a
    // selection made elsewhere stays.
    if (importedNow_.contains(run_.ledger.selectedId) && !run_.ledger.wallets.empty())
        run_.ledger.selectedId = run_.ledger.wallets.front().id;
    importedNow_.clear();
    co_return DeskResult<void>();
}

}  // namespace korvo::app::desk
