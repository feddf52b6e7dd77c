// The demonstration's wallets: the list, making and restoring, renaming and removing,
// unlocking and locking, and the password and phrase checks.
#include <QDateTime>

#include <algorithm>

#include "mock_canned.hpp"
#include "mock_desk_wallet.hpp"
#include "phrase_check.hpp"

namespace korvo::app::desk {

using namespace mock_canned;

// The current flag is worked out on a copy at each call from the selected id, so selectedId is
// what decides and the flag stored in the ledger does not matter here.
DeskTask<std::vector<WalletEntry>> MockDeskWallet::wallets() {
    co_await wait(0.5);
    std::vector<WalletEntry> list = ledger_.wallets;
    for (auto& e : list) e.current = e.id == ledger_.selectedId;
    co_return list;
}

// The id is taken as given, without a look at the wallet list.
DeskTask<void> MockDeskWallet::selectWallet(QString id) {
    ledger_.selectedId = id;
    co_return DeskResult<void>();
}

// Adds an entry and selects it, which restoreWallet relies on. A blank name becomes the lowest
// free numbered one: with "Wallet 1" and "Wallet 3" present, the new wallet is "Wallet 2". A given
// name is trimmed but not checked for duplicates.
void MockDeskWallet::addWallet(const QString& name) {
    int n = 1;
    auto named = [&](int k) {
        return std::any_of(ledger_.wallets.begin(), ledger_.wallets.end(),
                           [&](const WalletEntry& e) { return e.name == QStringLiteral("Wallet %1").arg(k); });
    };
    while (named(n)) ++n;
    WalletEntry e;
    e.name = name.trimmed().isEmpty() ? QStringLiteral("Wallet %1").arg(n) : name.trimmed();
    // The id joins the list size and the clock's time, so wallets added one after another at the
    // same clock reading still differ by the size.
    e.id = QStringLiteral("new-%1-%2").arg(ledger_.wallets.size()).arg(clock_->now().toMSecsSinceEpoch() * 1000);
    e.path = QStringLiteral("~/.mura_cash_desktop/wallets/") + e.id;
    ledger_.wallets.push_back(e);
    ledger_.selectedId = e.id;
}

// The password is not used, and the phrase returned is the canned sample.
DeskTask<QStringList> MockDeskWallet::createWallet(QString name, QString) {
    co_await wait(3);
    addWallet(name);
    co_return samplePhrase();
}

DeskTask<QStringList> MockDeskWallet::newPhrase() {
    co_await wait(1);
    co_return samplePhrase().mid(0, 24);
}

// Refuses a phrase whose wallet is still in the list and names that wallet in the error. The
// password and the optional number are not used.
DeskTask<void> MockDeskWallet::restoreWallet(QString name, QString, QStringList words, std::optional<std::int64_t>) {
    auto same = co_await walletWithPhrase(words);
    if (same && *same) {
        DeskError e = DeskError::of(QStringLiteral("This wallet is already here: ") + (*same)->name);
        e.kind = DeskErrorKind::sameWallet;
        co_return std::unexpected(e);
    }
    co_await wait(3);
    addWallet(name);
    // Must follow addWallet, because selectedId is the new wallet only from then on. The phrase is
    // remembered by its salted fingerprint, not as words.
    ledger_.phraseOwners[phraseFingerprint(words.join(' '), ledger_.phraseSalt)] = ledger_.selectedId;
    co_return DeskResult<void>();
}

// Gives an empty result, not an error, in three cases: the phrase is not valid, its fingerprint is
// unknown, or its owner is no longer in the list.
DeskTask<std::optional<WalletEntry>> MockDeskWallet::walletWithPhrase(QStringList words) {
    if (!bip39PhraseValid(words)) co_return std::optional<WalletEntry>();
    auto owner = ledger_.phraseOwners.find(phraseFingerprint(words.join(' '), ledger_.phraseSalt));
    if (owner == ledger_.phraseOwners.end()) co_return std::optional<WalletEntry>();
    // removeWallet leaves the fingerprint's entry behind, so the owner has to be looked up in the
    // list. This lets the phrase of a removed wallet be restored again.
    for (WalletEntry e : ledger_.wallets)
        if (e.id == owner->second) {
            e.current = e.id == ledger_.selectedId;
            co_return std::optional<WalletEntry>(e);
        }
    co_return std::optional<WalletEntry>();
}

// Answers yes unless the first word is the canned failing word, compared without regard to case or
// outer spaces. An empty list also gives yes, and the test for it keeps first() from being called
// on nothing.
DeskTask<std::optional<bool>> MockDeskWallet::phraseIsOf(QString, QStringList words) {
    co_return std::optional<bool>(words.isEmpty() || words.first().trimmed().toLower() != QLatin1String(kFailingWord));
}

bool MockDeskWallet::checkPhrase(const QStringList& words) const { return bip39PhraseValid(words); }

DeskTask<void> MockDeskWallet::renameWallet(QString id, QString name) {
    co_await wait(0.5);
    for (auto& e : ledger_.wallets)
        if (e.id == id) e.name = name.trimmed();
    co_return DeskResult<void>();
}

DeskTask<void> MockDeskWallet::removeWallet(QString id, WalletRemoval, QString password) {
    co_await wait(2);
    // Checked before anything is changed, so a refused removal leaves the wallet, its remembered
    // state and the selection as they were.
    if (password == QLatin1String(kFailingPassword)) co_return std::unexpected(wrongPassword());
    std::erase_if(ledger_.wallets, [&](const WalletEntry& e) { return e.id == id; });
    remembered_.remove(id);
    // When the selected wallet goes, the selection moves to the first one left.
    if (ledger_.selectedId == id && !ledger_.wallets.empty()) ledger_.selectedId = ledger_.wallets.front().id;
    co_return DeskResult<void>();
}

// The id is fixed. The name is filled in only when the list has an entry with that id, so it
// follows a rename.
DeskTask<WalletAccount> MockDeskWallet::account() {
    WalletAccount a;
    a.id = QStringLiteral("legacy-mainnet");
    for (const auto& e : ledger_.wallets)
        if (e.id == *a.id) a.name = e.name;
    a.folder = QStringLiteral("~/.mura_cash_desktop/wallet");
    co_return a;
}

// Passwords

DeskTask<bool> MockDeskWallet::unlock(QString password, bool remember) {
    co_await wait(2);
    notRemembered_ = false;
    if (password.isEmpty() || password == QLatin1String(kFailingPassword)) {
        // The count goes up before the comparison, so the fifth failure in a row is the one that
        // makes the selected wallet forgotten.
        if (++failedUnlocks_ >= 5) remembered_.remove(ledger_.selectedId);
        co_return false;
    }
    // A success starts the count again: four failures, a success and four more failures do not
    // reach the limit.
    failedUnlocks_ = 0;
    // Unlocking without the remember choice also clears an earlier one.
    if (remember)
        remembered_.insert(ledger_.selectedId);
    else
        remembered_.remove(ledger_.selectedId);
    co_return true;
}

DeskTask<void> MockDeskWallet::lock() {
    // Running payments finish first.
    const Millis pause(10);
    while (running_ > 0) co_await clock_->sleep(pause);
    co_await wait(0.5);
    co_return DeskResult<void>();
}

DeskTask<bool> MockDeskWallet::checkPassword(QString password) {
    co_await wait(1);
    co_return !password.isEmpty() && password != QLatin1String(kFailingPassword);
}

// The old password is checked before the length of the new one, so a wrong old password is the
// error reported when both are bad.
DeskTask<void> MockDeskWallet::changePassword(QString oldPassword, QString newPassword) {
    co_await wait(2);
    if (oldPassword == QLatin1String(kFailingPassword)) co_return std::unexpected(wrongPassword());
    if (!passwordLongEnough(newPassword))
        co_return std::unexpected(DeskError::of(QStringLiteral("Use at least 8 characters")));
    // What was remembered belonged to the old password, so the wallet has to be unlocked with the
    // new one.
    remembered_.remove(ledger_.selectedId);
    co_return DeskResult<void>();
}

DeskTask<QStringList> MockDeskWallet::revealPhrase(QString password) {
    co_await wait(2);
    if (password == QLatin1String(kFailingPassword))
        co_return std::unexpected(DeskError::of(QStringLiteral("Wrong password")));
    co_return samplePhrase();
}

// An empty id stands for the selected wallet, as it does in forgetRemembered.
DeskTask<bool> MockDeskWallet::isRemembered(QString id) {
    co_return remembered_.contains(id.isEmpty() ? ledger_.selectedId : id);
}

DeskTask<void> MockDeskWallet::forgetRemembered(QString id) {
    remembered_.remove(id.isEmpty() ? ledger_.selectedId : id);
    co_return DeskResult<void>();
}

// Settings

DeskTask<void> MockDeskWallet::restoreWalletFromDay(QString name, QString password, QStringList words,
                                                    std::int64_t estimate, QDateTime) {
    // The day itself is not used; the call is handed on to restoreWallet with the estimate, so its
    // refusals apply here as well.
    auto restoring = restoreWallet(std::move(name), std::move(password), std::move(words), estimate);
    co_return co_await restoring;
}

}  // namespace korvo::app::desk
