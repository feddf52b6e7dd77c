// Sync and the tip watch: the wallet's sync with the node, run once at a time and
// followed by its progress, the node's tip read on a timer against its time limit, and a
// restore's scan as the screens show it.
#include <QUrl>

#include <utility>

#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_desk_wallet_local.hpp"
#include "local_address.hpp"
#include "net_gate.hpp"
#include "onb_parts.hpp"
#include "session/worker_task.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::desk::facade {

using core::AppError;
using core::WalletErrorKind;

// ---------------------------------------------------------------- sync

void KorvoDeskWallet::startSync() {
    if (syncRun_ && !syncRun_->isOpen()) {
        syncAgain_ = true;
        return;
    }
    syncRun_ = std::make_shared<Gate>();
    auto t = runSync(this, life_);
    (void)t;  // runs on; it checks the facade is still there after each wait
}

void KorvoDeskWallet::syncEnded(const std::shared_ptr<Gate>& gate) {
    if (syncRun_ == gate) syncRun_.reset();
    // The follow-up starts before the waiters resume, so a caller that asked
    // meanwhile finds it running and waits for it too.
    if (syncAgain_ && session_) {
        syncAgain_ = false;
        startSync();
    }
    gate->open();
}

QCoro::Task<void> KorvoDeskWallet::runSync(KorvoDeskWallet* self, std::weak_ptr<int> life) {
    auto gate = self->syncRun_;
    auto session = self->session_;
    auto config = self->openConfig_;
    std::optional<DeskError> error;
    bool refreshBehind = false;
    if (session && config && net::NetGate::offline() && !net::isLocalAddressUrl(config->nodeUrl)) {
        // Offline with a node elsewhere: what the wallet holds is read again, the node is not asked.
        auto loading = self->reload();
        co_await loading;
        if (life.expired()) co_return;
        self->syncEnded(gate);
        co_return;
    }
    if (session && config) {
        self->showSyncProgress(0);
        const QString key =
            self->metaKeyOf(self->openEntry_ ? std::optional<QString>(self->openEntry_->id) : std::nullopt);
        // Whether a restore scan is owed: the core's word, else the wallet's record.
        auto flagAsking = self->restoreFlag(session);
        const bool wanted = co_await flagAsking;
        if (life.expired()) co_return;
        auto reading = self->meta(key);
        auto record = co_await reading;
        if (life.expired()) co_return;
        if (self->session_.get() == session.get())
            self->scanPending_ =
                wanted || (record.value.contains("scanPending") && record.value["scanPending"] == true);
        if (self->session_.get() == session.get() && self->scanPending_ && !self->rescanning_ && !self->scanFailed_) {
            // The record's start height first; when the core still wants a scan after that one, the whole chain.
            std::optional<std::uint64_t> from;
            if (record.value.contains("scanFrom") && record.value["scanFrom"].is_number_integer() &&
                record.value["scanFrom"].get<std::int64_t>() >= 0)
                from = record.value["scanFrom"].get<std::uint64_t>();
            if (from && record.value.contains("scanFromDay") && record.value["scanFromDay"].is_number_integer()) {
                // A start picked as a day: where the node's chain reached that day, at most the estimate.
                const auto day = QDateTime::fromMSecsSinceEpoch(record.value["scanFromDay"].get<std::int64_t>());
                auto asking = self->nodeTipOf(*config);
                auto tip = co_await asking;
                if (life.expired()) co_return;
                if (tip && *tip && (**tip).timeMs) {
                    const auto start = onboarding::dayStartOnChain(static_cast<std::int64_t>(*from), day,
                                                                   (**tip).height, *(**tip).timeMs);
                    if (std::cmp_not_equal(start, *from))
                        info(
                            QStringLiteral("restore scan start lowered to the day on the node's chain: %1").arg(start));
                    from = static_cast<std::uint64_t>(start);
                    if (self->session_.get() == session.get()) self->scanFrom_ = start;
                }
            }
            self->scanWaitsForNode_ = false;
            for (;;) {
                // Only a scan that reports its end settles the owed scan: a
                // cancelled or cut-off one ends without error but is still owed.
                auto reachedEnd = std::make_shared<bool>(false);
                std::function<void(const core::ScanProgress&)> seen = [self, life,
                                                                       reachedEnd](const core::ScanProgress& p) {
                    if (p.flag) *reachedEnd = true;
                    if (life.expired() || p.percent == self->restorePercent_) return;
                    self->restorePercent_ = p.percent;
                    // The owed scan fills the first half of the sync's progress.
                    if (p.percent) self->showSyncProgress(std::clamp(*p.percent, 0, 100) / 200.0);
                    self->changed();
                };
                self->restoreScanning_ = true;
                self->restorePercent_.reset();
                self->changed();
                auto scanning = session->scan(from, seen);
                auto scanned = co_await scanning;
                if (life.expired()) co_return;
                self->restoreScanning_ = false;
                self->restorePercent_.reset();
                if (!scanned && scanned.error().isWallet(WalletErrorKind::walletBusy)) {
                    info(QStringLiteral("due scan skipped: a scan is already running"));
                    break;
                }
                if (!scanned) {
                    // The sync ends here; the owed scan waits for the node to answer again.
                    self->scanWaitsForNode_ = true;
                    const auto& e = scanned.error();
                    warn(QStringLiteral("sync: ") +
                         (e.what == AppError::What::wallet ? core::walletErrorKindName(e.wallet.kind) : e.text()));
                    if (tipJumpRefused(e)) {
                        auto holding = self->heldHeight(session);
                        const auto held = co_await holding;
                        if (life.expired()) co_return;
                        error = chainRefused(e, held);
                    } else if (e.isWallet(WalletErrorKind::nodeUnreachable))
                        self->nodeHealth_ = ServiceHealth::down;
                    if (!error) error = deskError(e);
                    break;
                }
                if (!*reachedEnd || self->session_.get() != session.get()) break;
                auto ending = self->scanEnded(session, key);
                co_await ending;
                if (life.expired()) co_return;
                if (!self->scanPending_ || self->session_.get() != session.get()) break;
                if (!from) {
                    warn(QStringLiteral("restore scan finished, the core still wants one"));
                    self->scanFailed_ = true;
                    break;
                }
                self->scanFrom_ = static_cast<std::int64_t>(*from);
                from.reset();
            }
        }
        // A restore scan that failed ends the sync: the refresh would ask the same node.
        if (!error) {
            // The last step of the refresh tells whether the node answered.
            auto last = std::make_shared<std::optional<bool>>();
            std::function<void(const core::RefreshProgress&)> progress = [self, life,
                                                                          last](const core::RefreshProgress& p) {
                if (p.summary) *last = p.summary->refreshed;
                // The refresh fills the second half of the sync's progress.
                if (!life.expired()) self->showSyncProgress(0.5 + std::clamp(p.percent, 0, 100) / 200.0);
            };
            auto refreshing = self->in_.refresh ? self->in_.refresh(session, progress) : session->refresh(progress);
            auto refreshed = co_await refreshing;
            if (life.expired()) co_return;
            if (!refreshed) {
                const auto& e = refreshed.error();
                warn(QStringLiteral("sync: refresh failed: ") +
                     (e.what == AppError::What::wallet ? core::walletErrorKindName(e.wallet.kind) : e.text()));
                if (!error && tipJumpRefused(e)) {
                    auto holding = self->heldHeight(session);
                    const auto held = co_await holding;
                    if (life.expired()) co_return;
                    error = chainRefused(e, held);
                }
                if (!error) error = deskError(e);
            }
            // Only a node that did not answer is down: a refresh refused for
            // what the node answered (a chain that cannot be right yet, a tip
            // behind the wallet's, a tip its client refused as far above the
            // one before) or for the wallet's own reasons leaves the health to
            // the tip read below, and its error to the warning.
            if (*last && **last)
                self->nodeHealth_ = ServiceHealth::ok;
            else if (!refreshed && refreshed.error().isWallet(WalletErrorKind::nodeUnreachable) &&
                     !tipJumpRefused(refreshed.error()))
                self->nodeHealth_ = ServiceHealth::down;
            {
                auto asking = self->nodeTipOf(*config);
                auto tip = co_await asking;
                if (life.expired()) co_return;
                if (tip && *tip) {
                    self->tipHeight_ = static_cast<std::int64_t>((*tip)->height);
                    self->nodeHealth_ = ServiceHealth::ok;
                } else if (tip && tipJumpRefused(tip->error())) {
                    // The node answered with a tip its client refused: the refresh, answered from what the
                    // wallet held, took nothing either, and the warning names the height the wallet stays at.
                    self->nodeHealth_ = ServiceHealth::ok;
                    if (!error) {
                        auto holding = self->heldHeight(session);
                        const auto held = co_await holding;
                        if (life.expired()) co_return;
                        error = chainRefused(tip->error(), held);
                    }
                } else if (tip && !tip->error().text().contains(QStringLiteral("is not built into this library yet"))) {
                    self->nodeHealth_ = ServiceHealth::down;
                }
            }
            if (self->openEntry_ && self->session_.get() == session.get()) {
                auto importing = self->historyPart_.importHistoryOnce(session, self->metaKeyOf(self->openEntry_->id));
                co_await importing;
                if (life.expired()) co_return;
            }
            auto reloading = self->reload();
            co_await reloading;
            if (life.expired()) co_return;
            self->syncedAt_ = self->in_.clock->now();
            // The refresh answered from what the wallet held: the node did not.
            if (!error && self->nodeHealth_ == ServiceHealth::down) error = deskFailure(refusals::nodeNoAnswer);
            // The tip read after the refresh counts as seen, so blocks that came
            // after the refresh took its own tip are in no tip check's rise: one
            // more sync finds them, once for each tip a sync ends below. So does
            // a sync that failed: a refresh cut short while blocks came in (the
            // node's answers changed under it, the store busy with a payment
            // being posted) would otherwise leave the wallet below a tip that
            // no tip check sees rise again until the next block.
            if (self->lastSummary_ && self->session_.get() == session.get()) {
                const auto reached = static_cast<std::int64_t>(self->lastSummary_->lastConfirmedHeight);
                if (self->tipHeight_ > reached && self->tipHeight_ > self->followedTip_) {
                    self->followedTip_ = self->tipHeight_;
                    self->syncAgain_ = true;
                }
                // A refresh that failed, or answered from what the wallet held
                // (the node not reached), below the tip the node then told.
                refreshBehind = !(refreshed && last->value_or(true)) && self->tipHeight_ > reached;
            }
        }
    }
    self->syncError_ = error;
    if (self->session_.get() == session.get()) self->refreshBehind_ = refreshBehind;
    const bool announce = self->syncProgress_ && self->session_.get() == session.get();
    if (announce) self->syncProgress_.reset();
    self->syncEnded(gate);
    // Told once the sync is over: the status read then says no sync runs
    // (unless the follow-up started), also when the sync failed.
    if (announce && !life.expired()) self->changed();
}

// ---------------------------------------------------------------- tip watch

transfer::TipPacer& KorvoDeskWallet::tipPace() {
    if (!tipPace_) {
        std::chrono::seconds slow{0};
        if (auto s = settings::hostSettings())
            slow = s->config().seconds(QStringLiteral("payments.watch_slow_every_s"));
        tipPace_.emplace(pollEvery_, watchFastEvery_, Millis(slow));
    }
    return *tipPace_;
}

void KorvoDeskWallet::armTipTimer() {
    if (tipTimer_) in_.clock->cancel(tipTimer_);
    std::weak_ptr<int> life = life_;
    tipTimer_ = in_.clock->callAfter(tipPace().step(), [this, life] {
        if (life.expired()) return;
        tipTimer_ = 0;
        // The next step is armed first: a tick never stops the timer.
        armTipTimer();
        tipTick();
    });
}

void KorvoDeskWallet::stopTipWatch() {
    if (tipTimer_) in_.clock->cancel(tipTimer_);
    tipTimer_ = 0;
}

void KorvoDeskWallet::tipTick() {
    checkStillOpen();
    if (!session_) return;
    const std::int64_t now = in_.clock->now().toSecsSinceEpoch();
    refreshWatch(now);
    if (tipPace().tick(pace())) {
        auto checking = runTipCheck(this, life_);
        (void)checking;  // one at a time; it announces what changed
    }
    if (!entries_) return;
    // A row's reason for waiting changes with time alone: the screens hear of it.
    // Rows left out of the watch wait for no block.
    std::size_t hash = entries_->size();
    for (const core::TxEntry* e : watched_)
        hash = hash * 31 + qHash(e->key) * 4 +
               static_cast<std::size_t>(blockWatch_.waitOf(*e, now, tipHeight_, watchTimes_.window));
    if (waitsHash_ && *waitsHash_ != hash) changed();
    waitsHash_ = hash;
}

void KorvoDeskWallet::refreshWatch(std::int64_t now) {
    if (!entries_) {
        watched_.clear();
        core::releaseOnWorker(std::exchange(watchedOf_, nullptr));
        return;
    }
    if (watchedOf_ != entries_) {
        blockWatch_.saw(*entries_, tipHeight_, now);
        watched_.clear();
        const auto steps = blockWatch_.steps();
        for (const auto& e : *entries_)
            if (transfer::mayBeWatched(e, now, steps, watchTimes_)) watched_.push_back(&e);
        // The list read before is freed on a worker: ten thousand rows take long to free.
        core::releaseOnWorker(std::exchange(watchedOf_, entries_));
        return;
    }
    // Rows only leave the watch by time until the list changes.
    const auto steps = blockWatch_.steps();
    std::erase_if(watched_,
                  [&](const core::TxEntry* e) { return !transfer::mayBeWatched(*e, now, steps, watchTimes_); });
    blockWatch_.sawAgain(watched_, tipHeight_, now);
}

transfer::WatchPace KorvoDeskWallet::pace() const {
    // Rows left out of the watch have no pace.
    const int minConfs = static_cast<int>(minConf());
    const std::int64_t now = in_.clock->now().toSecsSinceEpoch();
    const auto steps = blockWatch_.steps();
    transfer::WatchPace pace = transfer::WatchPace::none;
    for (const core::TxEntry* e : watched_) {
        pace = std::max(pace, transfer::watchPace(*e, minConfs, now, steps, tipHeight_, watchTimes_));
        if (pace == transfer::WatchPace::fast) break;
    }
    return pace;
}

namespace {

/// A tip read against its time limit: whichever ends first opens `done`; a late answer is dropped.
struct TipRead {
    std::shared_ptr<Gate> done{std::make_shared<Gate>()};
    std::optional<core::AppResult<core::NodeTip>> answer;
};

QCoro::Task<void> askTip(std::function<QCoro::Task<core::AppResult<core::NodeTip>>(core::WalletConfig)> ask,
                         core::WalletConfig config, std::shared_ptr<TipRead> read) {
    auto asking = ask(std::move(config));
    auto answer = co_await asking;
    if (read->done->isOpen()) co_return;
    read->answer = std::move(answer);
    read->done->open();
}

}  // namespace

QCoro::Task<std::optional<core::AppResult<core::NodeTip>>> KorvoDeskWallet::nodeTipOf(core::WalletConfig config) {
    std::function<QCoro::Task<core::AppResult<core::NodeTip>>(core::WalletConfig)> ask = in_.nodeTip;
    // The open wallet asks through its own session (its mode and node rules); before one opens, the service.
    if (!ask && session_)
        ask = [session = session_](core::WalletConfig c) { return session->nodeTipFor(std::move(c)); };
    if (!ask && korvo_) ask = [service = korvo_](core::WalletConfig c) { return service->nodeTip(std::move(c)); };
    if (!ask) co_return std::nullopt;
    Millis limit = checkTimeout_;
    if (!session_) {
        // Before a wallet opens a node is not asked past Tor that is wanted but not running.
        const bool torOn = settings_.torAutostart || settings_.tor;
        const QUrl u(config.nodeUrl.value_or(QString()));
        if (torOn && !(u.isValid() && net::isLoopbackUrl(u))) co_return std::nullopt;
    } else if (receiving_.nodeOverTor(config.nodeUrl) && receiving_.torCheckTimeout() > limit) {
        limit = receiving_.torCheckTimeout();
    }
    auto read = std::make_shared<TipRead>();
    const DeskClockPtr clock = in_.clock;
    const int timer = clock->callAfter(limit, [read] { read->done->open(); });
    auto asking = askTip(std::move(ask), std::move(config), read);
    (void)asking;
    auto ended = Gate::wait(read->done);
    co_await ended;
    clock->cancel(timer);
    if (!read->answer)
        co_return core::AppResult<core::NodeTip>(std::unexpected(core::AppError::of(core::WalletError{
            WalletErrorKind::nodeUnreachable, QStringLiteral("no answer within %1 s").arg(limit.count() / 1000)})));
    co_return std::move(read->answer);
}

QCoro::Task<void> KorvoDeskWallet::runTipCheck(KorvoDeskWallet* self, std::weak_ptr<int> life) {
    if (!self->session_ || !self->openConfig_ || self->tipChecking_) co_return;
    if (net::NetGate::offline() && !net::isLocalAddressUrl(self->openConfig_->nodeUrl)) co_return;
    const bool overTor = self->receiving_.nodeOverTor(self->openConfig_->nodeUrl);
    self->tipChecking_ = true;
    const int lockCount = self->lockCount_;
    auto asking = self->nodeTipOf(*self->openConfig_);
    auto tip = co_await asking;
    if (life.expired()) co_return;
    self->tipChecking_ = false;
    if (lockCount != self->lockCount_ || !tip) co_return;
    if (!*tip) {
        // A node (or core) that does not tell its tip: a sync asks it instead.
        if (tip->error().text().contains(QStringLiteral("is not built into this library yet"))) {
            self->startSync();
            self->startRepairsAfterTip();
            co_return;
        }
        const auto& e = tip->error();
        if (tipJumpRefused(e)) {
            // The node answered, with a tip its client refused as far above the one it told before: it is not
            // down. Until a tip is taken again the overview says the height the wallet stays at.
            warn(QStringLiteral("node check: the node's tip was refused as a jump"));
            self->nodeHealth_ = ServiceHealth::ok;
            // Right after an unlock the check can come before the wallet's summary was read: the height
            // the wallet stays at is read for the words, or they could not name it.
            const auto session = self->session_;
            auto holding = self->heldHeight(session);
            const auto held = co_await holding;
            if (life.expired() || lockCount != self->lockCount_ || self->session_.get() != session.get()) co_return;
            self->syncError_ = chainRefused(e, held);
            self->changed();
            co_return;
        }
        self->tipPace().failed();
        const QString reason = e.what == AppError::What::wallet ? core::walletErrorKindName(e.wallet.kind) : e.text();
        // Over a Tor connection that is new, a failed check does not count yet.
        if (overTor && self->receiving_.torGrace(self->nodeAnsweredAt_)) {
            info(QStringLiteral("node check over Tor failed: ") + reason +
                 QStringLiteral("; not counted while tor settles or the node syncs"));
            co_return;
        }
        if (self->nodeHealth_ != ServiceHealth::down) {
            warn(QStringLiteral("node check failed: ") + reason);
            self->nodeHealth_ = ServiceHealth::down;
            self->changed();
        }
        co_return;
    }
    const core::NodeTip answer = **tip;
    self->nodeAnsweredAt_ = self->in_.clock->elapsedMs();
    if (self->tipPace().answered()) self->stallRetry()->nodeBack();
    const auto height = static_cast<std::int64_t>(answer.height);
    const bool risen = self->tipHeight_ < height;
    self->tipHeight_ = height;
    self->nodeSyncing_ = answer.readyForTxs.has_value() && !*answer.readyForTxs;
    ServiceHealth health = ServiceHealth::ok;
    if (self->nodeSyncing_) {
        health = ServiceHealth::slow;
    } else if (height <= 0) {
        auto asking2 = self->nodes_.builtInOn();
        const bool builtIn = co_await asking2;
        if (life.expired() || lockCount != self->lockCount_) co_return;
        health = builtIn ? ServiceHealth::slow : ServiceHealth::ok;
    }
    if (health != self->nodeHealth_) {
        self->nodeHealth_ = health;
        self->changed();
    }
    const std::int64_t now = self->in_.clock->now().toSecsSinceEpoch();
    if (risen && self->lastSummary_) {
        // A new block: confirmations move, and the wallet syncs.
        self->startSync();
        self->changed();
    } else if (self->refreshBehind_) {
        // The last refresh failed below the tip: it is tried again at the
        // watch's pace, not only when another block comes (a sync that runs
        // decides it again).
        if (!self->syncRun_ || self->syncRun_->isOpen()) self->startSync();
    } else if (self->entries_) {
        // A payment being posted is read again: only watched rows post.
        self->refreshWatch(now);
        const auto steps = self->blockWatch_.steps();
        if (std::any_of(self->watched_.begin(), self->watched_.end(),
                        [&](const core::TxEntry* e) { return transfer::postingNow(*e, now, steps); })) {
            auto reloading = self->reload();
            (void)reloading;  // announces the change when it ends
        }
    }
    self->startRepairsAfterTip();
}

DeskTask<void> KorvoDeskWallet::sync() {
    // Failures of a sync land in its error and the node's health, never with the caller.
    if (!session_) co_return DeskResult<void>{};
    const std::weak_ptr<int> life = life_;
    const bool joined = syncRun_ && !syncRun_->isOpen();
    startSync();
    auto running = syncRun_;
    if (!running) co_return DeskResult<void>{};
    co_await Gate::wait(running);
    if (life.expired()) co_return DeskResult<void>{};
    // Asked for while a sync ran: the follow-up it started is this caller's sync.
    if (joined) {
        if (auto followUp = syncRun_; followUp && !followUp->isOpen()) co_await Gate::wait(followUp);
    }
    co_return DeskResult<void>{};
}

void KorvoDeskWallet::showSyncProgress(double part) {
    // Announced per whole percent: the screens need no more.
    const bool moved = !syncProgress_ || static_cast<int>(*syncProgress_ * 100) != static_cast<int>(part * 100);
    syncProgress_ = part;
    if (moved) changed();
}

std::optional<RestoreScan> KorvoDeskWallet::restoreView() const {
    if (!session_) return std::nullopt;
    if (restoreScanning_) return RestoreScan{RestoreScanState::running, restorePercent_, scanFrom_, false};
    if (!scanPending_) return std::nullopt;
    const auto nodeUrl = openConfig_ ? openConfig_->nodeUrl : std::nullopt;
    if (net::NetGate::offline() && !net::isLocalAddressUrl(nodeUrl))
        return RestoreScan{RestoreScanState::waiting, std::nullopt, scanFrom_, true};
    // A scan owed that could not run: it waits while the node it needs is down, else it failed.
    if (scanWaitsForNode_ && nodeHealth_ == ServiceHealth::down)
        return RestoreScan{RestoreScanState::waiting, std::nullopt, scanFrom_, false};
    if (scanWaitsForNode_ || scanFailed_) return RestoreScan{RestoreScanState::failed, std::nullopt, scanFrom_, false};
    return RestoreScan{RestoreScanState::running, std::nullopt, scanFrom_, false};
}

// ---------------------------------------------------------------- the core's events

void KorvoDeskWallet::tellWalletEvent(const core::WalletEventNote& e) {
    if (disposed_) return;
    const QString& kind = e.kind;
    if (kind == QStringLiteral("transaction")) {
        TxChange change;
        if (e.txId) change.txId = *e.txId;
        if (e.slateId) change.slateId = *e.slateId;
        if (!change.txId && !change.slateId) {
            auto t = reload();
            (void)t;  // runs on; reload checks the session after each wait
            return;
        }
        // The list held misses the change: the next read of the list asks the core again.
        entriesBehind_ = true;
        emit transactionChanged(change);
        // A payment's new status moves its amounts between the balance's parts.
        emit balanceChanged();
    } else if (kind == QStringLiteral("balance")) {
        emit balanceChanged();
    } else if (kind == QStringLiteral("sync")) {
        emit nodeStatusChanged();
    } else if (kind == QStringLiteral("transport")) {
        emit listenersChanged();
    } else if (kind == QStringLiteral("invoicePosted") || kind == QStringLiteral("invoiceFinalized") ||
               kind == QStringLiteral("invoiceExpired")) {
        // A request's end moves payments and the book: both are read again.
        emit invoicesChanged();
        auto t = reload();
        (void)t;
    }
}

void KorvoDeskWallet::releaseSenderCancelled() {
    // The sender cancelled a payment this wallet received: the list is read
    // again, then the payment freed.
    auto releasing = [](KorvoDeskWallet* self, std::weak_ptr<int> life, core::SessionPtr session) -> QCoro::Task<void> {
        auto reloading = self->reload();
        co_await reloading;
        if (life.expired() || self->session_.get() != session.get()) co_return;
        auto running = runReleaseSenderCancelled(self, life);
        co_await running;
    };
    auto t = releasing(this, life_, session_);
    (void)t;
}

DeskTask<void> KorvoDeskWallet::retrySync() {
    if (!session_) co_return fail<void>(refusals::walletLocked);
    const std::weak_ptr<int> life = life_;
    // The user's retry tries a failed restore scan again.
    scanFailed_ = false;
    auto syncing = sync();
    (void)co_await syncing;
    if (life.expired()) co_return DeskResult<void>{};
    // The node is asked again as well: what the window says of it follows its answer now.
    auto checking = runTipCheck(this, life);
    co_await checking;
    if (life.expired()) co_return DeskResult<void>{};
    if (syncError_) co_return std::unexpected(*syncError_);
    co_return DeskResult<void>{};
}

void KorvoDeskWallet::tellSync(ServiceStatus& s) const {
    s.syncing = (syncRun_ && !syncRun_->isOpen()) || rescanning_;
    s.syncProgress = syncProgress_;
    s.restoreScan = restoreView();
    s.lastSync = syncedAt_;
    if (syncError_) s.nodeProblem = DeskText([e = *syncError_](const ::AppLocalizations& c) { return e.text(c); });
}

// ---------------------------------------------------------------- the end of a scan

QCoro::Task<void> KorvoDeskWallet::scanEnded(core::SessionPtr session, QString metaKey) {
    const std::weak_ptr<int> life = life_;
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["scanPending"] = false;
    v.value["scanFrom"] = nullptr;
    v.value["scanFromDay"] = nullptr;
    auto marking = setMeta(metaKey, v);
    (void)co_await marking;
    if (life.expired()) co_return;
    if (session_.get() == session.get() && startNotice_) {
        startNotice_.reset();
        changed();
    }
    auto asking = restoreFlag(session);
    const bool required = co_await asking;
    if (life.expired() || session_.get() != session.get()) co_return;
    scanPending_ = required;
    if (!scanPending_) scanFrom_.reset();
}

QCoro::Task<bool> KorvoDeskWallet::restoreFlag(core::SessionPtr session) {
    auto asking = in_.restoreFlag ? in_.restoreFlag(session) : session->restoreScanRequired();
    auto required = co_await asking;
    if (required) co_return *required;
    const auto& e = required.error();
    platform::logWarn(
        kTag, QStringLiteral("restore flag: ") +
                  (e.what == core::AppError::What::wallet ? core::walletErrorKindName(e.wallet.kind) : e.text()));
    co_return false;
}

QCoro::Task<void> KorvoDeskWallet::rescanFinished(core::SessionPtr session, QString metaKey) {
    auto ending = scanEnded(session, metaKey);
    co_await ending;
    // A finished rescan lets the owed restore scan run again by itself.
    if (session_.get() == session.get()) scanFailed_ = scanWaitsForNode_ = false;
}

QCoro::Task<std::optional<std::int64_t>> KorvoDeskWallet::heldHeight(core::SessionPtr session) {
    if (auto counted = countedTip()) co_return counted;
    if (!session) co_return std::nullopt;
    auto reading = session->summary();
    const auto summary = co_await reading;
    if (!summary) co_return std::nullopt;
    co_return static_cast<std::int64_t>(summary->lastConfirmedHeight);
}

}  // namespace korvo::app::desk::facade
