// The user's rescan of the chain: one at a time, never beside a lock or a
// wallet switch, reported step by step and stoppable; a sync follows a
// rescan that ran to its end or was stopped.
#include "desk_errors.hpp"
#include "korvo_desk_wallet.hpp"
#include "local_address.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk::facade {

namespace {

// Runs a rescan as one coroutine: it waits out a server switch or a stopping rescan, opens the
// session, scans while a callback feeds the listener, then clears the owed-scan record and syncs.
// rescanning_, rescanStopped_ and rescanDone_ carry its state between calls; stopRescan only sets
// a flag and cancels the scan, and the running rescan then ends itself. As the open wallet can
// change during a wait, session_ is compared with the scanned session before the scan's outcome
// touches shared state.
const QString kTag = QStringLiteral("desk");

ScanCounts countsOf(const core::ScanResult& r) {
    return ScanCounts{r.counts[0], r.counts[1], r.counts[2], r.counts[3], r.counts[4], r.flag};
}

}  // namespace

// metaKey was taken before the scan, so the cleared record lands on the scanned wallet even if
// another one is open by now. The members follow only while that session is still the open one.
QCoro::Task<void> KorvoDeskWallet::scanEnded(core::SessionPtr session, QString metaKey) {
    const std::weak_ptr<int> life = life_;
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["scanPending"] = false;
    v.value["scanFrom"] = nullptr;
    v.value["scanFromDay"] = nullptr;
    auto marking = setMeta(metaKey, v);
    (void)co_await marking;
    // The wallet object may be gone after a wait; an expired life_ means no member may be read.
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

// A flag that cannot be read counts as not required: the error is logged and false returned, so
// scanEnded then drops scanFrom_.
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

DeskTask<void> KorvoDeskWallet::rescan(bool deleteUnconfirmed, std::optional<std::int64_t> from, ScanListener onStep) {
    const auto nodeUrl = openConfig_ ? openConfig_->nodeUrl : std::nullopt;
    if (net::NetGate::offline() && !net::isLocalAddressUrl(nodeUrl))
        co_return std::unexpected(deskFailure(refusals::offline));
    bool waitedForStop = false;
    // Starts over after each wait, because a lock or another switch may have begun meanwhile.
    for (;;) {
        if (locking_) co_return std::unexpected(deskFailure(refusals::walletLocking));
        if (switching_ && !switching_->isOpen()) {
            auto running = switching_;
            co_await Gate::wait(running);
            continue;
        }
        if (rescanning_ && rescanStopped_ && !waitedForStop) {
            // The stopping rescan gets a while to end; once.
            waitedForStop = true;
            const auto until = in_.clock->elapsedMs() + kRescanStopWait.count();
            while (rescanning_ && in_.clock->elapsedMs() < until) {
                auto pausing = in_.clock->sleep(kBusyRetry);
                co_await pausing;
            }
            continue;
        }
        break;
    }
    if (rescanning_) co_return std::unexpected(deskFailure(refusals::scanRunning));
    auto opening = open();
    auto session = co_await opening;
    if (!session) co_return std::unexpected(session.error());
    const QString key = metaKeyOf(openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt);
    rescanning_ = true;
    rescanStopped_ = false;
    // Held locally too, because rescanDone_ is reset before the gate opens.
    auto doneGate = std::make_shared<Gate>();
    rescanDone_ = doneGate;
    // Counted, so a lock waits for it (and cancels it); `busy` leaves it out.
    ++busyCount_;
    bool done = false;
    bool cancelled = false;
    core::SessionPtr s = *session;
    // Two locals are captured by reference, which holds because this coroutine's frame lives on
    // while it awaits the scan. A listener that returns false cancels the scan, and later steps
    // are dropped.
    std::function<void(const core::ScanProgress&)> progress = [&done, &cancelled, onStep,
                                                               s](const core::ScanProgress& p) {
        if (cancelled) return;
        if (p.flag) done = true;
        if (onStep && !onStep(ScanStep{p.step, p.percent, p.flag,
                                       p.result ? std::optional<ScanCounts>(countsOf(*p.result)) : std::nullopt})) {
            cancelled = true;
            (void)s->cancelScan();
        }
    };
    std::optional<std::uint64_t> start;
    // Zero is kept as a start; a negative or missing one leaves it empty: 0 gives 0, -5 gives
    // none.
    if (from && *from >= 0) start = static_cast<std::uint64_t>(*from);
    platform::logInfo(kTag, QStringLiteral("rescan started"));
    auto scanning = s->scan(start, progress, deleteUnconfirmed);
    auto scanned = co_await scanning;
    // State is cleared before the gate opens, so whoever waits on it finds this rescan gone.
    rescanning_ = false;
    rescanDone_.reset();
    opEnded();
    doneGate->open();
    if (!scanned) {
        if (scanned.error().isWallet(core::WalletErrorKind::walletBusy))
            co_return std::unexpected(deskFailure(refusals::scanRunning));
        co_return std::unexpected(deskError(scanned.error()));
    }
    // Stopped by the listener: this counts as success, but the record is not cleared and no sync
    // follows.
    if (cancelled) co_return DeskResult<void>{};
    if (done && session_.get() == s.get()) {
        auto ending = scanEnded(s, key);
        co_await ending;
        // A finished rescan lets the owed restore scan run again by itself.
        if (session_.get() == s.get()) scanFailed_ = scanWaitsForNode_ = false;
    }
    platform::logInfo(kTag, done ? QStringLiteral("rescan finished") : QStringLiteral("rescan stopped"));
    if (session_.get() == s.get()) {
        auto syncing = sync();
        auto synced = co_await syncing;
        if (!synced) platform::logWarn(kTag, QStringLiteral("sync after rescan: ") + synced.error().message);
    }
    co_return DeskResult<void>{};
}

DeskTask<void> KorvoDeskWallet::stopRescan() {
    platform::logInfo(kTag, QStringLiteral("rescan stop asked"));
    // With no rescan running the flag becomes false, so a later rescan has no stop to wait for.
    rescanStopped_ = rescanning_;
    if (session_) {
        if (auto r = session_->cancelScan(); !r)
            platform::logWarn(kTag, QStringLiteral("stop rescan: ") + r.error().text());
    }
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
