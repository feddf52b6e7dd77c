/*
 * Decides from a payment's times, status and height how eagerly the chain tip is read, and turns
 * that pace into timer intervals. The pace functions rest on sinceLastStep, with all times in
 * seconds. TipPacer keeps the only state here: the time since the last read and the failures in a
 * row.
 */
#include "watch_pace.hpp"

#include <algorithm>
#include <numeric>

namespace korvo::app::desk::transfer {

using core::TxEntry;
using core::TxKind;
using core::TxSource;
using core::TxStatus;

// Times ahead of the clock are passed over, so the result is not negative for a clock past zero. A
// creation time in the future counts as 0, which makes the payment look very old unless another
// step is known.
std::int64_t sinceLastStep(const TxEntry& tx, std::int64_t now, const StepAt& stepAt) {
    std::int64_t last = tx.createdAt > now ? 0 : tx.createdAt;
    const std::optional<std::int64_t> times[] = {tx.finalizedAt, tx.senderPostedAt,
                                                 stepAt ? stepAt(tx.key) : std::nullopt};
    for (const auto& t : times)
        if (t && *t > last && *t <= now) last = *t;
    return now - last;
}

WatchPace watchPace(const TxEntry& tx, int minConfirmations, std::int64_t now, const StepAt& stepAt, std::int64_t tip,
                    const WatchTimes& times) {
    if (tx.source != TxSource::wallet || tx.status == TxStatus::cancelled) return WatchPace::none;
    const std::int64_t s = sinceLastStep(tx, now, stepAt);
    if (tx.confirmedHeight) {
        const auto height = static_cast<std::int64_t>(*tx.confirmedHeight);
        // The block holding the payment counts as its first confirmation: height 100 and tip 105
        // give 6. Below the minimum the pace is fast, but only within half an hour of the last
        // step.
        if (tip > 0 && height <= tip && s < 1800)
            return tip - height + 1 < minConfirmations ? WatchPace::fast : WatchPace::none;
        return WatchPace::none;
    }
    if (tx.status != TxStatus::confirmed) {
        if (s < times.fastFor.count()) return WatchPace::fast;
        if (s < times.window.count()) return WatchPace::slow;
    }
    return WatchPace::none;
}

WatchPace listPace(const std::vector<TxEntry>& txs, int minConfirmations, std::int64_t now, const StepAt& stepAt,
                   std::int64_t tip, const WatchTimes& times) {
    WatchPace pace = WatchPace::none;
    for (const auto& tx : txs) {
        // max relies on WatchPace being declared from none to fast.
        pace = std::max(pace, watchPace(tx, minConfirmations, now, stepAt, tip, times));
        if (pace == WatchPace::fast) break;
    }
    return pace;
}

bool postingNow(const TxEntry& tx, std::int64_t now, const StepAt& stepAt) {
    return tx.unposted && sinceLastStep(tx, now, stepAt) < 30;
}

bool waitsForBlock(const TxEntry& tx, std::int64_t now) {
    if (tx.source != TxSource::wallet || tx.status != TxStatus::awaitingConfirmation || tx.confirmedHeight ||
        tx.unposted)
        return false;
    if (tx.awaitingPayer()) return false;
    if (tx.kind == TxKind::sent && tx.kernelExcess) return true;
    // A payment received over the relay whose sender reported it posted within the hour.
    return tx.kind == TxKind::received && tx.senderPostedAt && *tx.senderPostedAt <= now &&
           now - *tx.senderPostedAt < 3600;
}

bool mayBeWatched(const TxEntry& tx, std::int64_t now, const StepAt& stepAt, const WatchTimes& times) {
    if (tx.unposted) return true;
    if (tx.source != TxSource::wallet || tx.status == TxStatus::cancelled) return false;
    // A time still ahead of the clock shortens the time since the last step once it is reached.
    const std::optional<std::int64_t> step = stepAt ? stepAt(tx.key) : std::nullopt;
    // Must come before the checks below, which then need no test for times ahead of now.
    for (const auto& t : {std::optional<std::int64_t>(tx.createdAt), tx.finalizedAt, tx.senderPostedAt, step})
        if (t && *t > now) return true;
    if (tx.status == TxStatus::awaitingConfirmation && !tx.confirmedHeight && !tx.awaitingPayer()) {
        if (tx.kind == TxKind::sent && tx.kernelExcess) return true;
        if (tx.kind == TxKind::received && tx.senderPostedAt && now - *tx.senderPostedAt < 3600) return true;
    }
    const std::int64_t s = sinceLastStep(tx, now, stepAt);
    if (tx.confirmedHeight) return s < 1800;
    // watchPace tests the two spans one after the other, so the longer one decides when the watch
    // ends.
    return tx.status != TxStatus::confirmed && s < std::max(times.fastFor, times.window).count();
}

// The step is the greatest common divisor of the positive intervals, so each is a whole number of
// steps: 60 s, 10 s and 15 s give 5 s. With none positive it is one second.
TipPacer::TipPacer(ms base, ms fast, ms slow) : base_(base), fast_(fast), slow_(slow) {
    std::int64_t g = 0;
    for (ms v : {base, fast, slow})
        if (v.count() > 0) g = std::gcd(g, static_cast<std::int64_t>(v.count()));
    step_ = ms(g == 0 ? 1000 : g);
}

TipPacer::ms TipPacer::every(WatchPace pace) const {
    if (pace == WatchPace::none) return base_;
    const ms interval = pace == WatchPace::fast ? fast_ : slow_;
    // Each failure doubles the interval, up to 16 times, and never beyond the base: 5 s after
    // three failures becomes 40 s if the base allows it.
    return std::min(interval * (1 << std::min(failures_, 4)), base_);
}

bool TipPacer::tick(WatchPace pace) {
    elapsed_ += step_;
    // The pace may differ from tick to tick; time already elapsed counts towards the new interval,
    // so a turn to fast can fire at once.
    if (elapsed_ < every(pace)) return false;
    elapsed_ = ms(0);
    return true;
}

bool TipPacer::answered() {
    const bool back = failures_ >= 2;
    failures_ = 0;
    return back;
}

}  // namespace korvo::app::desk::transfer
