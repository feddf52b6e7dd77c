// Opening and closing a wallet: unlocking with a password or a remembered one, locking
// (at once, on the idle timer, or within a limit when the application closes), the
// password's check, change and reset from the phrase, the phrase shown again, and a
// wallet removed.
#include <QDir>
#include <QFileInfo>

#include <utility>

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "l10n/app_localizations.h"
#include "local_address.hpp"
#include "net_gate.hpp"
#include "onb_parts.hpp"
#include "session/worker_task.hpp"

namespace korvo::app::desk::facade {

using core::AppError;
using core::WalletErrorKind;

// ---------------------------------------------------------------- unlocking

DeskTask<bool> KorvoDeskWallet::openEntryWith(core::WalletEntry entry, QString password) {
    // The result has three forms: true once the wallet is open, false only for a wrong password,
    // and an error for everything else. The session fields are filled only after the core has
    // opened the wallet, so a refused open leaves them as they were.
    const auto config = configOf(entry);
    const QString key = metaKeyOf(entry.id);
    auto opening = in_.service.wallets->open(config, password);
    auto opened = co_await opening;
    // A damaged database gets one second attempt with the same password. The scan marks are stored
    // before it, so a stop between the two still leaves the next opening with a scan to do.
    if (!opened && opened.error().isWallet(WalletErrorKind::damagedDatabase)) {
        warn(QStringLiteral("wallet database damaged; rebuilding"));
        // Shown with the status until something else replaces it.
        startNotice_ = DeskText([](const ::AppLocalizations& l) { return l.deskErrDbDamaged(); });
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["scanPending"] = true;
        // Null is not an integer, so the read further down turns it into an empty scanFrom_: the
        // pending scan then has no start height.
        v.value["scanFrom"] = nullptr;
        v.value["historyOffer"] = true;
        auto marking = setMeta(key, v);
        (void)co_await marking;
        auto again = in_.service.wallets->open(config, password);
        auto second = co_await again;
        opened = std::move(second);
        // A wrong password on the second attempt is let through to the check below, which answers
        // false as it does for the first attempt. Other failures are told inside the message about
        // the damaged database.
        if (!opened && !opened.error().isWallet(WalletErrorKind::wrongPassword))
            co_return std::unexpected(DeskError::l10n([e = opened.error()](const ::AppLocalizations& c) {
                return c.deskErrDbDamagedDetail(deskErrorText(e, c));
            }));
    }
    if (!opened) {
        if (opened.error().isWallet(WalletErrorKind::wrongPassword)) co_return false;
        co_return std::unexpected(deskError(opened.error()));
    }
    session_ = *opened;
    // The session learns here of the held outputs the facade already has; lockNow clears that list
    // again.
    session_->setHeldOutputs(heldOutputs_);
    ++revision_;
    routeMurabox(session_);
    auto required = restoreFlag(session_);
    const bool req = co_await required;
    auto reading = meta(key);
    auto m = co_await reading;
    // Either source is enough: the session's own restore flag or the stored mark. With
    // {"scanPending": true, "scanFrom": 1200} this gives true and 1200; a scanFrom stored as text
    // gives true and no height.
    scanPending_ = req || (m.value.contains("scanPending") && m.value["scanPending"] == true);
    scanFrom_ = m.value.contains("scanFrom") && m.value["scanFrom"].is_number_integer()
                    ? std::optional<std::int64_t>(m.value["scanFrom"].get<std::int64_t>())
                    : std::nullopt;
    openConfig_ = config;
    // Held while the wallet is open: changePassword replaces it and lockNow clears it.
    openPassword_ = core::keptSecret(password);
    openEntry_ = entry;
    takeSessionHistory();
    invoicesPart_.usePairing();
    // lockNow fills this only when it is empty, so it has to be cleared here for the next lock to
    // record the wallet now opened.
    lastWalletId_.reset();
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["opened"] = in_.clock->now().toSecsSinceEpoch();
    auto marking = setMeta(key, v);
    (void)co_await marking;
    // Keeping the list up to date is not a condition for opening: each failure in this block is
    // logged and the unlock goes on.
    if (registryLoaded_ && registry_) {
        if (!entry.walletFingerprint) {
            // A pointer of its own keeps the session for the call, because a lock during the wait
            // resets session_.
            auto s = session_;
            auto asking = s->fingerprint();
            auto fp = co_await asking;
            if (fp) {
                auto setting = registry_->setWalletFingerprint(entry.id, *fp);
                auto r = co_await setting;
                if (!r) warn(QStringLiteral("wallet fingerprint not kept: ") + r.error().text());
            } else {
                warn(QStringLiteral("wallet fingerprint not kept: ") + fp.error().text());
            }
        }
        auto marking2 = registry_->markOpened(entry.id);
        auto marked = co_await marking2;
        if (marked)
            openEntry_ = *marked;
        else
            warn(QStringLiteral("wallet list not saved: ") + marked.error().text());
    }
    auto prefs = receiving_.loadTorPrefs(entry.id);
    co_await prefs;
    auto seeding = seeds_.seedContacts();
    co_await seeding;
    invoicesPart_.startInvoices();
    co_return true;
}

// The remember argument has three meanings: true stores the password, false forgets a stored one,
// and no value leaves the stored one alone and only notes the success. A wrong password returns
// false after being counted against the entry.
DeskTask<bool> KorvoDeskWallet::unlockWith(QString password, std::optional<bool> remember) {
    // A wallet that refused its lock is still open: no other opens over it.
    auto locking = lock();
    if (auto locked = co_await locking; !locked) co_return std::unexpected(locked.error());
    auto listing = allEntries();
    const auto entries = co_await listing;
    const auto entry = pick(entries);
    if (!entry) co_return fail<bool>(refusals::walletNotFound);
    auto opening = openEntryWith(*entry, password);
    auto opened = co_await opening;
    if (!opened) co_return std::unexpected(opened.error());
    // Reset once the password has been answered, right or wrong, so that it can only become true
    // again when keeping the password fails in this unlock.
    notRemembered_ = false;
    if (!*opened) {
        auto counting = remembered_.failed(entry->id);
        co_await counting;
        co_return false;
    }
    if (remember && *remember) {
        auto keeping = remembered_.remember(entry->id, password);
        const bool kept = co_await keeping;
        notRemembered_ = !kept;
    } else if (remember) {
        auto forgetting = remembered_.forget(entry->id, true);
        co_await forgetting;
    } else {
        auto resetting = remembered_.succeeded(entry->id);
        co_await resetting;
    }
    receiving_.resetTorRestarts();
    // Being offline alone does not stop the sync: with a node at a local address the tip check and
    // sync still run. Only offline with another node does the unlock load the held data and wait
    // for it.
    if (net::NetGate::offline() && !net::isLocalAddressUrl(openConfig_ ? openConfig_->nodeUrl : std::nullopt)) {
        // Offline with a node elsewhere: only what the wallet holds is shown.
        auto loading = reload();
        co_await loading;
    } else {
        armTipTimer();
        // Started but not awaited, so the unlock does not wait for the node to answer. life_ goes
        // along because the facade may be gone before the check ends.
        auto checking = runTipCheck(this, life_);
        (void)checking;
        startSync();
    }
    if (!net::NetGate::offline()) {
        auto resending = runResendUndelivered(this, life_);
        (void)resending;  // runs on; it stops when the session changes
    }
    changed();
    co_return true;
}

// The plain flag always reaches unlockWith as a value, so false here removes a remembered password
// instead of leaving it.
DeskTask<bool> KorvoDeskWallet::unlock(QString password, bool remember) {
    auto unlocking = unlockWith(password, remember);
    co_return co_await unlocking;
}

// False covers three cases: no wallet to pick, no password remembered, and a remembered password
// the wallet refused. An unreadable store is an error instead, so it is not mistaken for nothing
// being remembered.
DeskTask<bool> KorvoDeskWallet::unlockRemembered() {
    auto listing = allEntries();
    const auto entries = co_await listing;
    const auto entry = pick(entries);
    if (!entry) co_return false;
    auto recalling = remembered_.recall(entry->id);
    auto recalled = co_await recalling;
    if (!recalled) {
        // The keyring could not be read: the unlock page asks for the password in its own words.
        DeskError unreadable = deskFailure(refusals::rememberedUnavailable);
        unreadable.setLogText(recalled.error().text());
        co_return std::unexpected(std::move(unreadable));
    }
    // Two layers are unpacked: the outer one says whether the store could be read, the inner one
    // whether it held a password.
    if (!*recalled) co_return false;
    QString password = **recalled;
    auto unlocking = unlockWith(password, std::nullopt);
    auto opened = co_await unlocking;
    // Done before the result is looked at, so that the error return below does not skip it.
    wipe(password);
    if (!opened) co_return std::unexpected(opened.error());
    if (!*opened) {
        // A password the wallet refused is dropped, otherwise each later start would try it again.
        auto forgetting = remembered_.forget(entry->id);
        co_await forgetting;
    }
    info(*opened ? QStringLiteral("unlocked with the remembered password")
                 : QStringLiteral("remembered password refused"));
    co_return *opened;
}

DeskTask<bool> KorvoDeskWallet::isRemembered(QString id) { co_return remembered_.isRemembered(id); }

DeskTask<void> KorvoDeskWallet::forgetRemembered(QString id) {
    auto forgetting = remembered_.forget(id);
    co_await forgetting;
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- locking

void KorvoDeskWallet::armLockTimer(Millis limit) {
    // One timer at a time: a new limit replaces the one running, counted from now.
    if (lockTimer_) in_.clock->cancel(lockTimer_);
    // The callback holds the gate of the lock it was armed for, since runLock resets the member
    // when it ends. A late call can then open only that gate, not one of a later lock.
    auto waiter = lockWaiter_;
    // Used for the log line only, and cut to whole seconds: a limit of 1500 ms is logged as 1 s
    // while the timer still runs the full 1500 ms.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    lockTimer_ = in_.clock->callAfter(limit, [this, waiter, seconds] {
        lockTimer_ = 0;
        if (!waiter || waiter->isOpen()) return;
        warn(QStringLiteral("closing: a payment still ran after %1 s; locking anyway").arg(seconds));
        waiter->open();
    });
}

QCoro::Task<void> KorvoDeskWallet::runLock(std::optional<Millis> limit, bool evenIfRefused) {
    const std::weak_ptr<int> life = life_;
    // Locks do not run side by side. A second caller may put a limit on the one under way, then
    // waits for its end; lock() reads the outcome from lockFailed_ afterwards.
    if (locking_) {
        if (limit) armLockTimer(*limit);
        auto done = lockDone_;
        co_await Gate::wait(done);
        co_return;
    }
    locking_ = true;
    // Two gates with different jobs: lockDone_ holds back callers who joined this lock,
    // lockWaiter_ holds back this run while calls are still under way. The timer opens the second
    // one when the limit is reached.
    lockDone_ = std::make_shared<Gate>();
    lockWaiter_ = std::make_shared<Gate>();
    auto done = lockDone_;
    auto waiter = lockWaiter_;
    if (limit) armLockTimer(*limit);
    // The scan is asked to stop before the wait begins, so that the lock need not sit through the
    // rest of it. A refusal is logged and the lock goes on.
    if (session_ && rescanning_) {
        if (auto r = session_->cancelScan(); !r) warn(QStringLiteral("stop due scan: ") + r.error().text());
    }
    // Without a limit no timer is armed, and the wait lasts as long as the calls do. After it the
    // facade may no longer exist, which is why life is tested before any member is touched.
    if (busyCount_ > 0) {
        info(QStringLiteral("lock waits for %1 call(s) under way").arg(busyCount_));
        co_await Gate::wait(waiter);
        if (life.expired()) co_return;
    }
    lockFailed_ = !lockNow(evenIfRefused);
    if (lockTimer_) in_.clock->cancel(lockTimer_);
    lockTimer_ = 0;
    // The state is cleared before the gate opens, so a caller resumed by it finds no lock in
    // progress and can start a new one. The local copy of the gate is needed because the member is
    // already empty by then.
    lockWaiter_.reset();
    lockDone_.reset();
    locking_ = false;
    done->open();
    changed();
}

// False means the core refused and nothing here was changed: the wallet stays open with all its
// state. With evenIfRefused the refusal is only logged and everything below is still cleared.
bool KorvoDeskWallet::lockNow(bool evenIfRefused) {
    // The core locks first: a lock it refuses leaves the wallet open (its
    // keys may still be held), so the desktop does not show it locked.
    if (session_) {
        if (auto locked = session_->lockWallet(); !locked) {
            warn(QStringLiteral("lock failed: ") + locked.error().text());
            if (!evenIfRefused) return false;
        }
    }
    ++lockCount_;
    invoicesPart_.stopInvoices(true);
    if (tipTimer_) in_.clock->cancel(tipTimer_);
    tipTimer_ = 0;
    // Taken out of the member first, so that the facade counts as closed while the steps below
    // still have a session for stopping Tor and for the final dispose.
    auto session = std::move(session_);
    session_.reset();
    heldOutputs_.clear();
    if (history_) history_->close();
    history_.reset();
    historyFile_.reset();
    historyPart_.dropOldHistoryConflict();
    openPassword_.clear();
    // Must come before openEntry_ is reset, as the id is read from it.
    if (!lastWalletId_ && openEntry_) lastWalletId_ = openEntry_->id;
    openEntry_.reset();
    openConfig_.reset();
    lastSummary_.reset();
    ownEdit_ = {};
    // The list can be long, so freeing it is left to a worker instead of holding up this thread.
    core::releaseOnWorker(std::exchange(entries_, nullptr));
    outputs_.reset();
    scanPending_ = false;
    scanFrom_.reset();
    restoreScanning_ = scanWaitsForNode_ = scanFailed_ = false;
    restorePercent_.reset();
    syncProgress_.reset();
    nodeHealth_ = ServiceHealth::checking;
    senderCancelOnNetwork_.clear();
    senderCancelRunning_ = false;
    // A sync asked for before the lock belongs to the wallet that closed.
    syncAgain_ = false;
    followedTip_ = 0;
    refreshBehind_ = false;
    receiving_.endListeners();
    // Tor has to be stopped through the session before dispose, and torRunning asked before endTor
    // ends the receiving side's part.
    if (session && receiving_.torRunning()) {
        if (auto r = session->stopTor(); !r) warn(QStringLiteral("stop tor: ") + errorKindName(r.error()));
    }
    receiving_.endTor();
    settings_.tor = false;
    nodeAnsweredAt_.reset();
    // A lock ends the watch's memory of the wallet; a running retry keeps the retrier it began with.
    stallRetry_.reset();
    blockWatch_ = BlockWatch{};
    watched_.clear();
    core::releaseOnWorker(std::exchange(watchedOf_, nullptr));
    waitsHash_.reset();
    nodeSyncing_ = false;
    if (session) session->dispose();
    return true;
}

DeskTask<void> KorvoDeskWallet::lock() {
    auto locking = runLock(std::nullopt, false);
    co_await locking;
    if (lockFailed_) co_return fail<void>(refusals::lockFailed);
    co_return DeskResult<void>{};
}

// For closing the application: after the limit it locks even with a call still running, and even
// if the core refuses. It therefore reports success in either case, unlike lock().
DeskTask<void> KorvoDeskWallet::lockWithin(Millis limit) {
    auto locking = runLock(limit, true);
    co_await locking;
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- passwords

DeskTask<bool> KorvoDeskWallet::checkPassword(QString password) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // The password-only check: the phrase never leaves the core for this.
    auto checking = (*session)->checkPassword(password);
    auto ok = co_await checking;
    if (!ok) co_return std::unexpected(deskError(ok.error()));
    co_return *ok;
}

// Order matters here: the new length is checked before the wallet is asked for, and the remembered
// password is forgotten only once the core has answered. A failure with a known outcome leaves the
// remembered password in place.
DeskTask<void> KorvoDeskWallet::changePassword(QString oldPassword, QString newPassword) {
    if (!passwordLongEnough(newPassword)) co_return fail<void>(refusals::passwordShort);
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // Read before the change is awaited, because a lock in the meantime would empty openEntry_.
    const auto id = openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt;
    info(QStringLiteral("password change asked"));
    auto changing = (*session)->changePassword(oldPassword, newPassword);
    auto r = co_await changing;
    if (!r) {
        const auto& e = r.error();
        if (e.what == AppError::What::wallet) warn(QStringLiteral("password change: ") + e.wallet.message);
        const DeskError told = passwordChangeError(e);
        // With the outcome unknown the remembered password may no longer open the wallet.
        if (id && passwordChangeOutcomeUnknown(e)) {
            auto forgetting = remembered_.forget(*id);
            co_await forgetting;
        }
        co_return std::unexpected(told);
    }
    // If the wallet was locked or another opened during the change, the kept password is not
    // touched: it would belong to the wrong session or bring back one a lock had cleared.
    if (session_.get() == session->get()) openPassword_ = core::keptSecret(newPassword);
    info(QStringLiteral("password changed"));
    // The remembered copy is the old password now. It is forgotten, not replaced, so the user has
    // to ask for remembering again.
    if (id) {
        auto forgetting = remembered_.forget(*id);
        co_await forgetting;
    }
    co_return DeskResult<void>{};
}

// Takes the wallet by id, open or not. Length and phrase are checked before anything is locked or
// asked of the core, so a typing error does not close an open wallet.
DeskTask<void> KorvoDeskWallet::resetPassword(QString id, QString newPassword, QStringList words) {
    if (!passwordLongEnough(newPassword)) co_return fail<void>(refusals::passwordShort);
    const QString phrase = mnemonicOf(words);
    if (!bip39PhraseValid(wordsOf(phrase))) {
        DeskError e = deskFailure(refusals::phraseInvalid);
        e.kind = DeskErrorKind::wrongPhrase;
        co_return std::unexpected(e);
    }
    auto finding = entryOf(id);
    auto entry = co_await finding;
    if (!entry) co_return std::unexpected(entry.error());
    // Only the wallet being reset is locked; a different one that is open stays open.
    if (session_ && openEntry_ && openEntry_->id == id) {
        auto locking = lock();
        if (auto locked = co_await locking; !locked) co_return std::unexpected(locked.error());
    }
    const auto config = configOf(*entry);
    info(QStringLiteral("password reset asked"));
    const auto deadline = in_.clock->elapsedMs() + kDeleteWaitAtMost.count();
    while (true) {
        auto resetting = in_.service.wallets->resetPassword(config, phrase, newPassword);
        auto r = co_await resetting;
        if (r) break;
        const auto& e = r.error();
        // Only a busy wallet is tried again. The deadline is looked at after an attempt, so there
        // is at least one, and a busy answer just before the deadline still gets a pause and one
        // more.
        if (e.isWallet(WalletErrorKind::walletBusy) && in_.clock->elapsedMs() < deadline) {
            auto pausing = in_.clock->sleep(kBusyRetry);
            co_await pausing;
            continue;
        }
        if (e.what == AppError::What::wallet) warn(QStringLiteral("password reset: ") + e.wallet.message);
        DeskError d = deskError(e);
        // The general error is the starting point, and the kinds below replace it with words that
        // fit a reset. The length was checked above, so a refused argument is told as a password
        // that is too short.
        if (e.isWallet(WalletErrorKind::invalidArgument)) d = deskFailure(refusals::passwordShort);
        if (e.isWallet(WalletErrorKind::walletNotFound)) {
            d = DeskError::l10n(DeskErrorKind::resetUnverifiable, [name = entry->label](const ::AppLocalizations& c) {
                return c.deskOnbForgotNoCheck() + QLatin1Char(' ') + c.deskOnbForgotRestoreHint(name);
            });
        } else if (e.isWallet(WalletErrorKind::damagedDatabase)) {
            // The files cannot confirm the phrase either: the reset screen takes the same step.
            d = DeskError::l10n(DeskErrorKind::resetUnverifiable, [name = entry->label](const ::AppLocalizations& c) {
                return c.deskErrDbDamagedDetail(c.deskOnbForgotRestoreHint(name));
            });
        } else if (e.isWallet(WalletErrorKind::phraseMismatch)) {
            d = DeskError::l10n(
                [name = entry->label](const ::AppLocalizations& c) { return c.deskOnbForgotOtherWallet(name); });
            d.kind = DeskErrorKind::wrongPhrase;
        } else if (e.isWallet(WalletErrorKind::invalidMnemonic)) {
            d = deskFailure(refusals::phraseInvalid);
            d.kind = DeskErrorKind::wrongPhrase;
        }
        co_return std::unexpected(d);
    }
    info(QStringLiteral("password reset"));
    auto forgetting = remembered_.forget(id);
    co_await forgetting;
    // Set after the lock above, which records the id only if none was there, so the wallet just
    // reset is the one remembered last.
    lastWalletId_ = id;
    // The core has just accepted this phrase for the wallet, so its fingerprint can fill a gap in
    // the list. An existing one is not overwritten, and a failure does not undo the reset.
    if (!entry->phraseFingerprint && registry_) {
        auto fpReading = phraseFingerprintOf(phrase);
        const auto fp = co_await fpReading;
        if (fp) {
            auto setting = registry_->setPhraseFingerprint(id, *fp);
            auto r = co_await setting;
            if (!r) warn(QStringLiteral("wallet list not saved: ") + r.error().text());
        }
    }
    changed();
    co_return DeskResult<void>{};
}

DeskTask<QStringList> KorvoDeskWallet::revealPhrase(QString password) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto revealing = (*session)->mnemonic(password);
    auto phrase = co_await revealing;
    if (!phrase) co_return std::unexpected(deskError(phrase.error()));
    auto words = wordsOf(*phrase);
    // Runs after the split, since the words are taken from this string; the caller then holds the
    // words.
    wipe(*phrase);
    co_return words;
}

// ---------------------------------------------------------------- removing

DeskTask<void> KorvoDeskWallet::removeWallet(QString id, WalletRemoval removal, QString password) {
    // Two removals share this method. Deleting needs the wallet open and its password given;
    // taking it off the list needs neither and does not delete its files. Both end in the same
    // closing steps.
    auto loading = registry();
    auto reg = co_await loading;
    if (!reg) co_return std::unexpected(listError(*reg.error));
    const auto entry = reg->byId(id);
    if (!entry || entry->chain != core::WalletChain::mainnet) co_return fail<void>(refusals::walletNotListed);
    // Worked out before any lock, because locking clears the fields it is read from.
    const bool isOpenOne = session_ && openEntry_ && openEntry_->id == id;
    if (removal == WalletRemoval::remove && !isOpenOne) co_return fail<void>(refusals::openToDelete);
    if (removal == WalletRemoval::remove) {
        if (password.isEmpty()) co_return fail<void>(refusals::enterPassword);
        // The password-only check: nothing secret is fetched to test it.
        auto checking = session_->checkPassword(password);
        auto ok = co_await checking;
        if (!ok) co_return std::unexpected(deskError(ok.error()));
        if (!*ok) co_return fail<void>(refusals::wrongPassword);
    }
    const auto config = configOf(*entry);
    std::optional<DeskError> failure;
    if (removal == WalletRemoval::remove) {
        // The session is closed before its files are deleted. The core may still report the wallet
        // as busy for a while, which is what the loop below waits out.
        auto locking = lock();
        if (auto locked = co_await locking; !locked) co_return std::unexpected(locked.error());
        const auto deadline = in_.clock->elapsedMs() + kDeleteWaitAtMost.count();
        while (true) {
            auto deleting = reg->remove(id, config, *in_.service.wallets);
            auto r = co_await deleting;
            if (r) break;
            const bool busy = r.error().cause && r.error().cause->isWallet(WalletErrorKind::walletBusy);
            if (busy && in_.clock->elapsedMs() < deadline) {
                info(QStringLiteral("delete waits for the core to close the wallet"));
                auto pausing = in_.clock->sleep(kBusyRetry);
                co_await pausing;
                continue;
            }
            // Kept rather than returned, so that the shared steps after both branches still run
            // before it is told.
            failure = listError(r.error());
            break;
        }
        // What the application stored under this id goes only after the deletion succeeded; a
        // failed one leaves the wallet with its settings and remembered password.
        if (!failure) {
            auto forgetting = remembered_.forget(id);
            co_await forgetting;
            const WalletId keyId = DeskStore::keyIdOf(id);
            QStringList keys{metaKeyOf(id), DeskStore::favouritesKeyOf(keyId)};
            if (!entry->isLegacy()) keys << DeskStore::httpKeyOf(id);
            keys << DeskStore::torKeyOf(keyId) << DeskStore::outputsKeyOf(keyId) << DeskStore::autostartKeyOf(keyId);
            for (const auto& k : keys) {
                auto removing = store_.remove(k);
                (void)co_await removing;
            }
            for (const char* name : {"WALLET.txt", "WALLET.txt.tmp", "SETUP-DONE"}) {
                const QString p = config.dataDir + QLatin1Char('/') + QLatin1String(name);
                // A symbolic link under one of these names is left where it is.
                if (!QFileInfo(p).isSymLink()) QFile::remove(p);
            }
            // rmdir removes only an empty folder, so one holding anything else stays. For other
            // than legacy entries the folder above is tried too: with /w/ab/data as the data
            // folder, that is /w/ab.
            QDir().rmdir(config.dataDir);
            if (!entry->isLegacy()) QDir().rmdir(QFileInfo(config.dataDir).path());
        }
    } else {
        auto forgetting = reg->forget(id);
        auto r = co_await forgetting;
        if (!r) {
            failure = listError(r.error());
        } else {
            auto forgettingPw = remembered_.forget(id);
            co_await forgettingPw;
            if (entry->isLegacy()) {
                StoredObject v{nlohmann::ordered_json::object()};
                v.value["unlisted"] = true;
                auto marking = setMeta(metaKeyOf(std::nullopt), v);
                (void)co_await marking;
            }
        }
    }
    std::optional<DeskError> refusedLock;
    // When only taken off the list, an open wallet is locked here, after its entry is gone. A
    // refusal is put aside so that the list change is still announced.
    if (isOpenOne) {
        auto locking = lock();
        if (auto locked = co_await locking; !locked) refusedLock = locked.error();
    }
    if (failure) co_return std::unexpected(*failure);
    // The lock may have just recorded this id as the last wallet; left there, it would name one
    // that is no longer listed.
    if (lastWalletId_ == id) lastWalletId_.reset();
    info(QStringLiteral("wallet ") +
         (removal == WalletRemoval::list ? QStringLiteral("removed from the list") : QStringLiteral("deleted")));
    changed();
    // Off the list, but the wallet refused its lock and is still open: that is told.
    if (refusedLock) co_return std::unexpected(*refusedLock);
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
