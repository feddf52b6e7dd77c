// The user's rescan of the chain: one at a time, never beside a lock or a
// wallet switch, reported step by step and stoppable; a sync follows a
// rescan that ran to its end or was stopped.
#include "desk_errors.hpp"
#include "facade_history.hpp"
#include "local_address.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk::facade {

namespace {

const QString kTag = QStringLiteral("desk");

ScanCounts countsOf(const core::ScanResult& r) {
    return ScanCounts{r.counts[0], r.counts[1], r.counts[2], r.counts[3], r.counts[4], r.flag};
}

}  // namespace

// Every refusal is made before rescanning_ is set, so a refused call leaves no state to undo.
// After the scan, the flag, the gate and the busy count are released before the result is looked
// at.
DeskTask<void> FacadeHistory::rescan(bool deleteUnconfirmed, std::optional<std::int64_t> from, ScanListener onStep) {
    const auto nodeUrl = c_.openConfig_ ? c_.openConfig_->nodeUrl : std::nullopt;
    if (net::NetGate::offline() && !net::isLocalAddressUrl(nodeUrl))
        co_return std::unexpected(deskFailure(refusals::offline));
    bool waitedForStop = false;
    // After either wait the checks run again from the top, since a lock or another switch can
    // begin while this coroutine sleeps.
    for (;;) {
        if (c_.locking_) co_return std::unexpected(deskFailure(refusals::walletLocking));
        if (c_.switching_ && !c_.switching_->isOpen()) {
            auto running = c_.switching_;
            co_await Gate::wait(running);
            continue;
        }
        if (c_.rescanning_ && rescanStopped_ && !waitedForStop) {
            // The stopping rescan gets a while to end; once.
            waitedForStop = true;
            const auto until = c_.in_.clock->elapsedMs() + kRescanStopWait.count();
            while (c_.rescanning_ && c_.in_.clock->elapsedMs() < until) {
                auto pausing = c_.in_.clock->sleep(FacadeContext::kBusyRetry);
                co_await pausing;
            }
            continue;
        }
        break;
    }
    if (c_.rescanning_) co_return std::unexpected(deskFailure(refusals::scanRunning));
    auto opening = c_.open();
    auto session = co_await opening;
    if (!session) co_return std::unexpected(session.error());
    // Taken before the scan, because openEntry_ may name another wallet by the time the scan ends.
    const QString key = c_.metaKeyOf(c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt);
    c_.rescanning_ = true;
    rescanStopped_ = false;
    auto doneGate = std::make_shared<Gate>();
    rescanDone_ = doneGate;
    // Counted, so a lock waits for it (and cancels it); `busy` leaves it out.
    ++c_.busyCount_;
    bool done = false;
    bool cancelled = false;
    core::SessionPtr s = *session;
    // done and cancelled are captured by reference. They live in this coroutine's frame, which
    // stays suspended on the scan while steps arrive.
    std::function<void(const core::ScanProgress&)> progress = [&done, &cancelled, onStep,
                                                               s](const core::ScanProgress& p) {
        // Steps that arrive after the listener said stop are dropped, so a late final step cannot
        // set done.
        if (cancelled) return;
        if (p.flag) done = true;
        if (onStep && !onStep(ScanStep{p.step, p.percent, p.flag,
                                       p.result ? std::optional<ScanCounts>(countsOf(*p.result)) : std::nullopt})) {
            cancelled = true;
            (void)s->cancelScan();
        }
    };
    std::optional<std::uint64_t> start;
    // A negative height counts as none given: -1 leaves start empty, while 0 is passed on as
    // height 0.
    if (from && *from >= 0) start = static_cast<std::uint64_t>(*from);
    platform::logInfo(kTag, QStringLiteral("rescan started"));
    auto scanning = s->scan(start, progress, deleteUnconfirmed);
    auto scanned = co_await scanning;
    // Cleared before the gate opens, so whoever wakes on it no longer finds a rescan running. A
    // failed scan passes through here too.
    c_.rescanning_ = false;
    rescanDone_.reset();
    c_.opEnded();
    doneGate->open();
    if (!scanned) {
        if (scanned.error().isWallet(core::WalletErrorKind::walletBusy))
            co_return std::unexpected(deskFailure(refusals::scanRunning));
        co_return std::unexpected(deskError(scanned.error()));
    }
    // A stop by the listener ends here as success, without the finishing step or the sync. A stop
    // through stopRescan leaves cancelled false and goes on to the sync.
    if (cancelled) co_return DeskResult<void>{};
    if (done && c_.session_.get() == s.get()) {
        auto ending = c_.rescanFinished(s, key);
        co_await ending;
    }
    platform::logInfo(kTag, done ? QStringLiteral("rescan finished") : QStringLiteral("rescan stopped"));
    // If the wallet was closed or switched during the scan, there is no sync. A failed sync is
    // only logged, and the rescan still counts as done.
    if (c_.session_.get() == s.get()) {
        auto syncing = c_.sync();
        auto synced = co_await syncing;
        if (!synced) platform::logWarn(kTag, QStringLiteral("sync after rescan: ") + synced.error().logText());
    }
    co_return DeskResult<void>{};
}

DeskTask<void> FacadeHistory::stopRescan() {
    platform::logInfo(kTag, QStringLiteral("rescan stop asked"));
    // Set only while a rescan runs. It lets the next rescan() wait for this one to end instead of
    // refusing at once.
    rescanStopped_ = c_.rescanning_;
    if (c_.session_) {
        if (auto r = c_.session_->cancelScan(); !r)
            platform::logWarn(kTag, QStringLiteral("stop rescan: ") + r.error().text());
    }
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
