#pragma once
// How often the chain tip is read while payments are on their way: fast
// right after a step, slowly for a while after, at the ordinary interval
// otherwise, with a back-off while the node fails.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "records/models.hpp"

namespace korvo::app::desk::transfer {

enum class WatchPace { none, slow, fast };

struct WatchTimes {
    std::chrono::seconds fastFor{120};  ///< watched fast this long after the last step
    std::chrono::seconds window{3600};  ///< watched at all this long after the last step
};

/// The time the block watch last saw a payment change, by key.
using StepAt = std::function<std::optional<std::int64_t>(const QString& key)>;

std::int64_t sinceLastStep(const core::TxEntry& tx, std::int64_t nowSecs, const StepAt& stepAt);
WatchPace watchPace(const core::TxEntry& tx, int minConfirmations, std::int64_t nowSecs, const StepAt& stepAt,
                    std::int64_t tipHeight, const WatchTimes& times);
WatchPace listPace(const std::vector<core::TxEntry>& txs, int minConfirmations, std::int64_t nowSecs,
                   const StepAt& stepAt, std::int64_t tipHeight, const WatchTimes& times);
bool postingNow(const core::TxEntry& tx, std::int64_t nowSecs, const StepAt& stepAt);
/// Whether a posted payment should be in a block by now.
bool waitsForBlock(const core::TxEntry& tx, std::int64_t nowSecs);
/// Whether the tip watch may still find the row paced, waiting for a block or
/// posting, at `nowSecs` or later while its step times stay: false only for a
/// row none of those can come back to by time or tip alone (settled, cancelled,
/// past every window), which the watch leaves out until the list changes.
bool mayBeWatched(const core::TxEntry& tx, std::int64_t nowSecs, const StepAt& stepAt, const WatchTimes& times);

class TipPacer {
  public:
    using ms = std::chrono::milliseconds;
    TipPacer(ms base, ms fast, ms slow);
    ms step() const { return step_; }
    ms every(WatchPace pace) const;
    /// Called at every timer step: whether to read the tip now.
    bool tick(WatchPace pace);
    void failed() { ++failures_; }
    /// True when the node was failing (two or more in a row) and is back.
    bool answered();

  private:
    ms base_, fast_, slow_, step_;
    ms elapsed_{0};
    int failures_{0};
};

}  // namespace korvo::app::desk::transfer
