#pragma once
// Planning a send: the wallet's estimate for one change output, and whether
// the change comes back split into several outputs so the wallet keeps
// enough spendable outputs for the next send while this one confirms.
#include <QString>

#include <cstdint>
#include <functional>

#include "desk_wallet_api.hpp"

namespace korvo::app::desk::transfer {

inline constexpr std::int64_t kOneCoin = 100'000'000;
inline constexpr std::int64_t kHalfCoin = 50'000'000;

enum class SmartOutputsReason { off, noChange, enoughOutputs, smallChange, split, allStrategy };
QString smartOutputsReasonName(SmartOutputsReason r);

struct SmartOutputsDecision {
    int count{1};
    SmartOutputsReason reason{SmartOutputsReason::off};
    /// Spendable outputs left after the send, never negative.
    int left{0};
    /// "SmartOutputsDecision(2, split, left 0)", for logs.
    QString text() const;
    bool operator==(const SmartOutputsDecision&) const = default;
};

/// How many change outputs the change comes back in; pure.
SmartOutputsDecision smartOutputs(const SendEstimate& estimate, bool smart, int spendableOutputs);

struct SmartSendPlan {
    SendEstimate base;    ///< the send with one change output
    SendEstimate chosen;  ///< the one the send uses
    SendOptions options;
    std::int64_t splitFee() const { return chosen.fee - base.fee; }
    bool operator==(const SmartSendPlan&) const = default;
};

using EstimateFor = std::function<DeskTask<SendEstimate>(SendOptions)>;
/// The base estimate, then, when the change is to be split, estimates for
/// fewer and fewer change outputs until each gets at least half a coin.
/// A split the wallet cannot build falls back to one change output.
DeskTask<SmartSendPlan> planSend(EstimateFor estimate, bool smart, int spendableOutputs, SelectionStrategy strategy);

}  // namespace korvo::app::desk::transfer
