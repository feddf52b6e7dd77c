/*
 * Turns a wallet's estimate for one change output into a decision on splitting the change, then
 * tests that decision against further estimates. The decision function only does arithmetic; the
 * planning coroutine awaits one estimate at a time and keeps the first split that holds up, else
 * the single-output plan.
 */
#include "smart_outputs.hpp"

#include <algorithm>

namespace korvo::app::desk::transfer {

QString smartOutputsReasonName(SmartOutputsReason r) {
    switch (r) {
        case SmartOutputsReason::off: return QStringLiteral("off");
        case SmartOutputsReason::noChange: return QStringLiteral("noChange");
        case SmartOutputsReason::enoughOutputs: return QStringLiteral("enoughOutputs");
        case SmartOutputsReason::smallChange: return QStringLiteral("smallChange");
        case SmartOutputsReason::split: return QStringLiteral("split");
        case SmartOutputsReason::allStrategy: return QStringLiteral("allStrategy");
    }
    return {};
}

QString SmartOutputsDecision::text() const {
    return QStringLiteral("SmartOutputsDecision(%1, %2, left %3)")
        .arg(count)
        .arg(smartOutputsReasonName(reason))
        .arg(left);
}

// The order of the checks decides which reason is reported. Past them, change is at least one coin
// and `left` at most 2, so the count is 2 to 4: change 170'000'000 with `left` 1 gives min(3, 3) =
// 3.
SmartOutputsDecision smartOutputs(const SendEstimate& estimate, bool smart, int spendableOutputs) {
    const int left = std::max(0, spendableOutputs - estimate.inputs);
    if (!smart) return {1, SmartOutputsReason::off, left};
    if (estimate.change < 1) return {1, SmartOutputsReason::noChange, left};
    if (left > 2) return {1, SmartOutputsReason::enoughOutputs, left};
    if (estimate.change < kOneCoin) return {1, SmartOutputsReason::smallChange, left};
    const int n = static_cast<int>(std::min<std::int64_t>(estimate.change / kHalfCoin, 4 - left));
    return {n, SmartOutputsReason::split, left};
}

// `estimate` is taken by value because it is called again after suspension.
DeskTask<SmartSendPlan> planSend(EstimateFor estimate, bool smart, int spendableOutputs, SelectionStrategy strategy) {
    const bool all = strategy == SelectionStrategy::all;
    const SendOptions one{all, 1};
    auto asking = estimate(one);
    const DeskResult<SendEstimate> base = co_await std::move(asking);
    if (!base) co_return std::unexpected(base.error());
    const SmartSendPlan single{*base, *base, one};
    const SmartOutputsDecision d = all ? SmartOutputsDecision{1, SmartOutputsReason::allStrategy, 0}
                                       : smartOutputs(*base, smart, spendableOutputs);
    // A count of 1 skips the loop.
    for (int i = d.count; i >= 2; --i) {
        const SendOptions options{all, i};
        auto splitting = estimate(options);
        const DeskResult<SendEstimate> split = co_await std::move(splitting);
        if (!split) {
            // Ends the search without trying smaller counts; other errors reach the caller.
            if (split.error().kind == DeskErrorKind::unbuildable) co_return single;
            co_return std::unexpected(split.error());
        }
        // Checked on the split's own change: 99'990'000 over 2 is 49'995'000, too little.
        if (split->change / i >= kHalfCoin) co_return SmartSendPlan{*base, *split, options};
    }
    co_return single;
}

}  // namespace korvo::app::desk::transfer
