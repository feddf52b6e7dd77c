// Send planning: when the change comes back split, and how the real fee of
// each split can still refuse it.
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <map>

#include "smart_outputs.hpp"
#include "transfer_test_support.hpp"

namespace korvo::app::desk::transfer {
namespace {

using R = SmartOutputsReason;

// Builds an estimate with a fixed amount of one coin, 100'000'000. The change-output count follows
// from the change, 1 when it is positive and 0 otherwise.
SendEstimate est(std::int64_t change, int inputs, std::int64_t fee = 1'000'000) {
    SendEstimate e;
    e.amount = 100'000'000;
    e.fee = fee;
    e.inputs = inputs;
    e.change = change;
    e.changeOutputs = change > 0 ? 1 : 0;
    return e;
}

// Each wanted decision lists the output count, the reason and the outputs left over. Left is
// spendable minus inputs, so 4 spendable and 1 input leave 3, and it stays at 0 where 2 inputs
// meet 1 spendable.
TEST(SmartOutputs, Decisions) {
    const struct {
        const char* what;
        std::int64_t change;
        int inputs, spendable;
        bool smart;
        SmartOutputsDecision want;
    } cases[] = {
        {"off", 500'000'000, 1, 1, false, {1, R::off, 0}},
        {"no change", 0, 1, 1, true, {1, R::noChange, 0}},
        {"three outputs stay", 900'000'000, 1, 4, true, {1, R::enoughOutputs, 3}},
        {"just under a coin", 99'999'999, 1, 1, true, {1, R::smallChange, 0}},
        {"exactly a coin, nothing left", 100'000'000, 2, 1, true, {2, R::split, 0}},
        {"2.5 coins, nothing left: four", 250'000'000, 1, 1, true, {4, R::split, 0}},
        {"2.5 coins, two left: two", 250'000'000, 1, 3, true, {2, R::split, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(smartOutputs(est(c.change, c.inputs), c.smart, c.spendable), c.want) << c.what;
    // The text names the count, the reason and the outputs left in that order, so a change of
    // wording shows up here.
    EXPECT_EQ(smartOutputs(est(100'000'000, 2), true, 1).text(),
              QStringLiteral("SmartOutputsDecision(2, split, left 0)"));
}

/// Estimates by change-output count; every extra output costs 0.05 MURA.
struct Wallet {
    std::int64_t change{0};
    std::map<int, DeskError> fails;
    std::vector<SendOptions> asked;
    // The returned function holds a pointer to this Wallet, so the Wallet must outlive each plan
    // that calls it.
    EstimateFor fn() {
        return [this](SendOptions o) -> DeskTask<SendEstimate> {
            // Recorded before the failure lookup, so that a refused estimate counts among the asks
            // too.
            asked.push_back(o);
            const auto f = fails.find(o.changeOutputs);
            if (f != fails.end()) co_return std::unexpected(f->second);
            // What the extra outputs cost moves from the change to the fee. With 250'000'000 of
            // change, four outputs leave 235'000'000 and raise the fee from 1'000'000 to
            // 16'000'000.
            SendEstimate e =
                est(change - (o.changeOutputs - 1) * 5'000'000, 1, 1'000'000 + (o.changeOutputs - 1) * 5'000'000);
            e.changeOutputs = o.changeOutputs;
            co_return e;
        };
    }
};

// The first ask is for one output and later asks price a split. For 2.1 coins, four outputs look
// possible at 52'500'000 each, but their fee leaves 195'000'000, or 48'750'000 each, under half a
// coin. Three outputs share 200'000'000 and pass, which makes three asks.
TEST(SmartOutputs, PlansCheckTheRealFeeOfEachSplit) {
    DeskError unbuildable = DeskError::of(QStringLiteral("This send cannot be built from the coins available."));
    unbuildable.kind = DeskErrorKind::unbuildable;
    const struct {
        const char* what;
        std::int64_t change;
        SelectionStrategy strategy;
        std::map<int, DeskError> fails;
        int wantOutputs;
        std::size_t wantAsks;
    } cases[] = {
        // A coin of change splits in two by the first estimate, but the second
        // output's fee leaves each half under half a coin.
        {"a coin: the split's fee refuses it", 100'000'000, SelectionStrategy::smallest, {}, 1, 2},
        {"2.5 coins: four outputs", 250'000'000, SelectionStrategy::smallest, {}, 4, 2},
        {"2.1 coins: four too few, three", 210'000'000, SelectionStrategy::smallest, {}, 3, 3},
        {"unbuildable split: one output, no error", 250'000'000, SelectionStrategy::smallest, {{4, unbuildable}}, 1, 2},
        {"strategy all: never split", 900'000'000, SelectionStrategy::all, {}, 1, 1},
    };
    for (const auto& c : cases) {
        Wallet w;
        w.change = c.change;
        w.fails = c.fails;
        const auto plan = QCoro::waitFor(planSend(w.fn(), true, 1, c.strategy));
        // A failed ASSERT leaves the whole test, which keeps the lines below from reading a plan
        // that is not there.
        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(plan->options.changeOutputs, c.wantOutputs) << c.what;
        EXPECT_EQ(plan->options.sendAll, c.strategy == SelectionStrategy::all) << c.what;
        EXPECT_EQ(w.asked.size(), c.wantAsks) << c.what;
        // The split fee is the part of the fee that the extra outputs add: 15'000'000 for four
        // outputs, 0 for one.
        EXPECT_EQ(plan->splitFee(), (c.wantOutputs - 1) * 5'000'000) << c.what;
    }
    // Any other failure of a split is the caller's.
    Wallet w;
    // The same change as in the unbuildable case and a failure at the same count, so the error's
    // kind alone makes the difference.
    w.change = 250'000'000;
    w.fails = {{4, DeskError::of(QStringLiteral("Node not answering"))}};
    const auto plan = QCoro::waitFor(planSend(w.fn(), true, 1, SelectionStrategy::smallest));
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().logText(), QStringLiteral("Node not answering"));
}

}  // namespace
}  // namespace korvo::app::desk::transfer
