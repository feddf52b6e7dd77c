// The send summary and the review's lines about outputs: what a send locks,
// what stays spendable, and how its change comes back.
#include <gtest/gtest.h>

#include "l10n/app_localizations.h"
#include "send_summary.hpp"
#include "transfer_test_support.hpp"

namespace korvo::app::desk::transfer {
namespace {

constexpr std::int64_t M = 100'000'000;
using S = SelectionStrategy;

SendEstimate est(std::int64_t amount, std::int64_t fee, int inputs, std::int64_t change, int changeOutputs,
                 std::int64_t locked) {
    SendEstimate e;
    e.amount = amount;
    e.fee = fee;
    e.inputs = inputs;
    e.change = change;
    e.changeOutputs = changeOutputs;
    e.locked = locked;
    return e;
}

const AppLocalizations& en() { return AppLocalizations::english(); }

TEST(SendSummary, FiguresFromTheEstimateAndTheBalance) {
    // The estimate names what it locks; the balance after is what stays
    // spendable less amount and fee (maturing coins are not in it).
    auto s = SendSummary::of(est(2 * M, M / 100, 2, 8 * M, 3, 10 * M + M / 100), 30 * M);
    EXPECT_TRUE(s.exactLock);
    EXPECT_EQ(s.locked, 10 * M + M / 100);
    EXPECT_EQ(s.balanceAfter, 30 * M - 2 * M - M / 100);
    EXPECT_EQ(s.spendableAfter, 30 * M - s.locked);
    EXPECT_EQ(s.changeOutputs, 3);
    // Without a locked amount the amount and fee are locked; nothing goes below 0.
    s = SendSummary::of(est(2 * M, M / 100, 1, 0, 1, 0), M);
    EXPECT_FALSE(s.exactLock);
    EXPECT_EQ(s.locked, 2 * M + M / 100);
    EXPECT_EQ(s.balanceAfter, 0);
    EXPECT_EQ(s.spendableAfter, 0);
    EXPECT_EQ(s.changeOutputs, 0) << "no change, no change outputs";
}

TEST(SendSummary, LockCaptionAndReviewLocks) {
    const struct {
        const char* what;
        SendEstimate e;
        std::int64_t spendable;
        S strategy;
        int confirmations;
        QString caption;
        bool all;
        QString locks;
    } cases[] = {
        {"spent exactly", est(3 * M, M / 100, 1, 0, 0, 3 * M + M / 100), 10 * M, S::smallest, 10,
         QStringLiteral("No change: 1 output spent exactly, nothing waits."), false,
         QStringLiteral("3.0100 MURA in 1 output; no change comes back.")},
        {"some stays spendable", est(2 * M, M / 100, 2, 3 * M, 1, 5 * M + M / 100), 20 * M, S::smallest, 10,
         QStringLiteral("2 outputs locked, 5.0100 MURA, about 10 blocks."), false,
         QStringLiteral(
             "5.0100 MURA in 2 outputs until the change confirms (10 blocks). 14.9900 MURA stays spendable.")},
        {"all of it, by choice", est(2 * M, M / 100, 4, 8 * M, 1, 10 * M), 10 * M, S::all, 1,
         QStringLiteral("Everything is locked: 4 outputs, 10.0000 MURA, about 1 block."), true,
         QStringLiteral(
             "Everything: 10.0000 MURA in 4 outputs until the change confirms (1 block). Nothing stays spendable.")},
        {"all of it, smallest", est(2 * M, M / 100, 1, 8 * M, 1, 10 * M), 10 * M, S::smallest, 6,
         QStringLiteral("Everything is locked: 1 output, 10.0000 MURA, about 6 blocks."), true,
         QStringLiteral(
             "10.0000 MURA in 1 output until the change confirms (6 blocks). Nothing else is spendable meanwhile.")},
        // Without a locked amount a send without change is never "No change".
        {"no locked amount", est(2 * M, M / 100, 1, 0, 0, 0), 2 * M + M / 100, S::smallest, 6,
         QStringLiteral("Everything is locked: 1 output, 2.0100 MURA, about 6 blocks."), true,
         QStringLiteral(
             "2.0100 MURA in 1 output until the change confirms (6 blocks). Nothing else is spendable meanwhile.")},
    };
    for (const auto& c : cases) {
        const auto s = SendSummary::of(c.e, c.spendable);
        const auto [caption, all] = lockCaption(en(), s, c.confirmations);
        EXPECT_EQ(caption, c.caption) << c.what;
        EXPECT_EQ(all, c.all) << c.what;
        EXPECT_EQ(reviewLocks(en(), s, c.strategy, c.confirmations), c.locks) << c.what;
    }
}

TEST(SendSummary, ChangeSplitAndStrategyLines) {
    // Change split into 3: each output is the change divided by 3, the remainder dropped.
    const auto split = SendSummary::of(est(M, M / 100, 2, 10 * M, 3, 11 * M), 50 * M);
    EXPECT_EQ(splitLine(en(), split, 2'000'000), QStringLiteral("Change split into 3 outputs (+0.0200 MURA fee)"));
    EXPECT_EQ(splitWhy(en(), split), QStringLiteral("So the next send does not wait for this one to confirm. Change "
                                                    "comes back as 3 outputs of about 3.3333 MURA instead of one."));
    const auto one = SendSummary::of(est(M, M / 100, 2, 10 * M, 1, 11 * M), 50 * M);
    EXPECT_FALSE(splitLine(en(), one, 0));

    auto [rows, note] = reviewOutputLines(en(), split, 10, S::smallest, 2'000'000, S::smallest);
    EXPECT_EQ(note, QStringLiteral("Change split into 3 outputs (+0.0200 MURA)."));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].label, QStringLiteral("Locks"));
    // Everything sent while the default is Smallest: the strategy row and line; uses-all wins the note.
    std::tie(rows, note) = reviewOutputLines(en(), one, 10, S::smallest, 0, S::all);
    EXPECT_EQ(note, QStringLiteral("Uses all 2 outputs · change 1 output"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].value, QStringLiteral("All outputs, for this send"));
    EXPECT_EQ(strategyLine(en(), one, S::all, S::smallest), QStringLiteral("Strategy for this send: All · 2 outputs."));
    // With the default All, neither.
    std::tie(rows, note) = reviewOutputLines(en(), one, 10, S::all, 0, S::all);
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_FALSE(strategyLine(en(), one, S::all, S::all));
    const auto single = SendSummary::of(est(M, M / 100, 1, 5 * M, 1, 6 * M), 50 * M);
    EXPECT_EQ(reviewOutputLines(en(), single, 10, S::smallest, 0, S::all).second,
              QStringLiteral("Uses its 1 output · change 1 output"));
}

}  // namespace
}  // namespace korvo::app::desk::transfer
