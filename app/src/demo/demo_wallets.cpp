// The demonstration's wallets: the list, making and restoring, renaming and removing,
// unlocking and locking, and the password and phrase checks.
#include "demo_wallets.hpp"

#include "l10n/app_localizations.h"

#include <QDateTime>

#include <algorithm>

#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"
#include "phrase_check.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

DeskTask<std::vector<WalletEntry>> DemoWallets::wallets() {
    // The first read is the start's, which picks the first page before the
    // window is made: it answers at once. Later reads keep the simulated
    // wait, so the list still shows itself loading.
    if (listed_) co_await run_.wait(0.5);
    listed_ = true;
    // The current mark is worked out on a copy from selectedId, which is what decides the
    // selection; the marks stored in the ledger are not relied on.
    std::vector<WalletEntry> list = run_.ledger.wallets;
    for (auto& e : list) e.current = e.id == run_.ledger.selectedId;
    co_return list;
}

DeskTask<void> DemoWallets::selectWallet(QString id) {
    run_.ledger.selectedId = id;
    co_return DeskResult<void>();
}

// Adds the entry and also selects it. restoreWallet depends on that second effect to learn the new
// wallet's id.
void DemoWallets::addWallet(const QString& name) {
    // Finds the lowest free number for a wallet without a name: with Wallet 1 and Wallet 3 in the
    // list, the new one becomes Wallet 2. The result is used only when the given name is blank.
    int n = 1;
    auto named = [&](int k) {
        return std::any_of(run_.ledger.wallets.begin(), run_.ledger.wallets.end(),
                           [&](const WalletEntry& e) { return e.name == QStringLiteral("Wallet %1").arg(k); });
    };
    while (named(n)) ++n;
    WalletEntry e;
    e.name = name.trimmed().isEmpty() ? QStringLiteral("Wallet %1").arg(n) : name.trimmed();
    // The list's size is part of the id, so two wallets added one after the other within the same
    // millisecond still get different ids.
    e.id =
        QStringLiteral("new-%1-%2").arg(run_.ledger.wallets.size()).arg(run_.clock->now().toMSecsSinceEpoch() * 1000);
    e.path = QStringLiteral("~/.mura_cash_desktop/wallets/") + e.id;
    run_.ledger.wallets.push_back(e);
    run_.ledger.selectedId = e.id;
}

// The password is ignored and the phrase returned is the same sample each time.
DeskTask<QStringList> DemoWallets::createWallet(QString name, QString) {
    co_await run_.wait(3);
    addWallet(name);
    co_return MockDeskWallet::samplePhrase();
}

DeskTask<QStringList> DemoWallets::newPhrase() {
    co_await run_.wait(1);
    co_return MockDeskWallet::samplePhrase().mid(0, 24);
}

DeskTask<void> DemoWallets::restoreWallet(QString name, QString, QStringList words, std::optional<std::int64_t>) {
    // The duplicate check comes before the long wait and before the list changes, so a refused
    // restore leaves no trace.
    auto same = co_await walletWithPhrase(words);
    // Two layers are tested: whether the lookup succeeded, and whether it found a wallet.
    if (same && *same) {
        DeskError e =
            DeskError::l10n([name = (*same)->name](const AppLocalizations& c) { return c.deskErrAlreadyHere(name); });
        e.kind = DeskErrorKind::sameWallet;
        co_return std::unexpected(e);
    }
    co_await run_.wait(3);
    addWallet(name);
    // Must follow addWallet, which has just made the new wallet the selected one; earlier, the
    // phrase would be booked to the wallet selected before. The words are joined by single spaces
    // here and in walletWithPhrase, as both must yield the same fingerprint.
    run_.ledger.phraseOwners[phraseFingerprint(words.join(' '), run_.ledger.phraseSalt)] = run_.ledger.selectedId;
    co_return DeskResult<void>();
}

DeskTask<std::optional<WalletEntry>> DemoWallets::walletWithPhrase(QStringList words) {
    // An invalid phrase is answered like an unknown one, with no wallet and no error.
    if (!bip39PhraseValid(words)) co_return std::optional<WalletEntry>();
    auto owner = run_.ledger.phraseOwners.find(phraseFingerprint(words.join(' '), run_.ledger.phraseSalt));
    if (owner == run_.ledger.phraseOwners.end()) co_return std::optional<WalletEntry>();
    // The owner map can name a wallet that removeWallet has since taken off the list. The loop
    // then finds nothing, and the phrase counts as free to be restored again. Each entry is a
    // copy, so setting its current mark leaves the ledger alone.
    for (WalletEntry e : run_.ledger.wallets)
        if (e.id == owner->second) {
            e.current = e.id == run_.ledger.selectedId;
            co_return std::optional<WalletEntry>(e);
        }
    co_return std::optional<WalletEntry>();
}

// Only the first word decides, compared without regard to case or blanks; the id is ignored. The
// test for an empty list must come first, because first() needs an element.
DeskTask<std::optional<bool>> DemoWallets::phraseIsOf(QString, QStringList words) {
    co_return std::optional<bool>(words.isEmpty() ||
                                  words.first().trimmed().toLower() != QLatin1String(MockDeskWallet::kFailingWord));
}

bool DemoWallets::checkPhrase(const QStringList& words) const { return bip39PhraseValid(words); }

DeskTask<void> DemoWallets::renameWallet(QString id, QString name) {
    co_await run_.wait(0.5);
    // An id that is not in the list changes nothing and still counts as success.
    for (auto& e : run_.ledger.wallets)
        if (e.id == id) e.name = name.trimmed();
    co_return DeskResult<void>();
}

DeskTask<void> DemoWallets::removeWallet(QString id, WalletRemoval removal, QString password) {
    co_await run_.wait(2);
    // Checked before the first change, so a wrong password leaves the list, the selection and the
    // remembered entries as they were.
    if (password == QLatin1String(MockDeskWallet::kFailingPassword)) co_return std::unexpected(wrongPassword());
    // The entry has to be copied before it is erased below. Only this kind of removal keeps one,
    // so only these wallets can be found by findRemoved and brought back by addBack.
    if (removal == WalletRemoval::list)
        for (const auto& e : run_.ledger.wallets)
            if (e.id == id) removed_.push_back(e);
    std::erase_if(run_.ledger.wallets, [&](const WalletEntry& e) { return e.id == id; });
    remembered_.remove(id);
    // front() needs an element, so removing the last wallet leaves the selected id unchanged.
    // Otherwise the selection passes to the first wallet left, but only if the removed one was
    // selected.
    if (run_.ledger.selectedId == id && !run_.ledger.wallets.empty())
        run_.ledger.selectedId = run_.ledger.wallets.front().id;
    co_return DeskResult<void>();
}

DeskTask<std::vector<WalletEntry>> DemoWallets::findRemoved() { co_return std::vector<WalletEntry>(removed_); }

DeskTask<void> DemoWallets::addBack(QString id) {
    co_await run_.wait(2);
    const auto it = std::find_if(removed_.begin(), removed_.end(), [&](const WalletEntry& e) { return e.id == id; });
    if (it == removed_.end())
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrFolderNotFound));
    // Copied first, because the erase below invalidates the iterator. The wallet returns at the
    // end of the list without being selected.
    WalletEntry back = *it;
    back.current = false;
    run_.ledger.wallets.push_back(back);
    removed_.erase(it);
    co_return DeskResult<void>();
}

DeskTask<WalletAccount> DemoWallets::account() {
    WalletAccount a;
    a.id = QStringLiteral("legacy-mainnet");
    // The name is filled in only while a wallet with this id is in the list; the id and the folder
    // are fixed.
    for (const auto& e : run_.ledger.wallets)
        if (e.id == *a.id) a.name = e.name;
    a.folder = QStringLiteral("~/.mura_cash_desktop/wallet");
    co_return a;
}

// Passwords and the remembered ones

DeskTask<bool> DemoWallets::unlock(QString password, bool remember) {
    co_await run_.wait(2);
    notRemembered_ = false;
    if (password.isEmpty() || password == QLatin1String(MockDeskWallet::kFailingPassword)) {
        // From the fifth failure in a row the selected wallet is no longer remembered. Four
        // failures and then a success start the count again from zero.
        if (++failedUnlocks_ >= 5) remembered_.remove(run_.ledger.selectedId);
        co_return false;
    }
    // Unlocking without `remember` also withdraws an earlier remembering, so the latest unlock
    // decides.
    failedUnlocks_ = 0;
    if (remember)
        remembered_.insert(run_.ledger.selectedId);
    else
        remembered_.remove(run_.ledger.selectedId);
    co_return true;
}

// The loop sleeps on the clock and does not use wait(), which is no wait at all with a zero step;
// the loop would then spin without giving the payments a chance to finish.
DeskTask<void> DemoWallets::lock() {
    // Running payments finish first.
    const Millis pause(10);
    while (run_.running > 0) co_await run_.clock->sleep(pause);
    co_await run_.wait(0.5);
    co_return DeskResult<void>();
}

DeskTask<bool> DemoWallets::checkPassword(QString password) {
    co_await run_.wait(1);
    // An empty password is wrong here as well, as it is in unlock. Failures here do not count
    // towards unlock's limit.
    co_return !password.isEmpty() && password != QLatin1String(MockDeskWallet::kFailingPassword);
}

DeskTask<void> DemoWallets::changePassword(QString oldPassword, QString newPassword) {
    co_await run_.wait(2);
    // The old password is judged first, so a wrong one is reported even when the new one is too
    // short.
    if (oldPassword == QLatin1String(MockDeskWallet::kFailingPassword)) co_return std::unexpected(wrongPassword());
    if (!passwordLongEnough(newPassword))
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrPasswordShort));
    // What was remembered belonged to the old password, so the wallet has to be unlocked with
    // `remember` again.
    remembered_.remove(run_.ledger.selectedId);
    co_return DeskResult<void>();
}

DeskTask<QStringList> DemoWallets::revealPhrase(QString password) {
    co_await run_.wait(2);
    if (password == QLatin1String(MockDeskWallet::kFailingPassword))
        co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWrongPassword));
    co_return MockDeskWallet::samplePhrase();
}

DeskTask<bool> DemoWallets::isRemembered(QString id) {
    // An empty id means the selected wallet, here and in forgetRemembered.
    co_return remembered_.contains(id.isEmpty() ? run_.ledger.selectedId : id);
}

DeskTask<void> DemoWallets::forgetRemembered(QString id) {
    remembered_.remove(id.isEmpty() ? run_.ledger.selectedId : id);
    co_return DeskResult<void>();
}

DeskTask<void> DemoWallets::restoreWalletFromDay(QString name, QString password, QStringList words,
                                                 std::int64_t estimate, QDateTime) {
    // The day is dropped and the estimate passed as the start, so this restore gives the same
    // refusals and the same result as a plain one.
    auto restoring = restoreWallet(std::move(name), std::move(password), std::move(words), estimate);
    co_return co_await restoring;
}

}  // namespace korvo::app::desk
