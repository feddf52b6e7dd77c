// The fee rule, input selection, change and the estimates' plans, on the
// examples the wallet's behaviour is defined by.
#include <gtest/gtest.h>

#include "korvo/keychain/mnemonic.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/estimate.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "wallet_env_fixture.hpp"

using namespace korvo;
using namespace korvo::wallet;
using namespace korvo::wallet::selection;
using Record = store::WalletOutputRecord;

namespace {

constexpr std::uint64_t kBase = 100000;

// Builds unspent outputs in the given order. The counter in the second commitment byte keeps them
// distinct, which holds for up to 255 values.
std::vector<Record> outputs(std::initializer_list<std::uint64_t> values, std::uint64_t height = 1) {
    std::vector<Record> out;
    std::uint8_t n = 0;
    for (auto v : values) {
        Record r;
        r.commitment[0] = 8;
        r.commitment[1] = ++n;
        r.amount = v;
        r.status = store::OutputStatus::Unspent;
        r.height = height;
        out.push_back(r);
    }
    return out;
}

// The index is spread over two commitment bytes because one byte would repeat after 256 outputs,
// and the tests ask for up to 600.
std::vector<Record> many(std::size_t count, std::uint64_t value) {
    std::vector<Record> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i].amount = value;
        out[i].commitment[1] = static_cast<std::uint8_t>(i);
        out[i].commitment[2] = static_cast<std::uint8_t>(i >> 8);
        out[i].status = store::OutputStatus::Unspent;
    }
    return out;
}

}  // namespace

// With one kernel the fee is the base times 4 per output plus 1, less 1 per input: 2 inputs and 2
// outputs give 8 + 1 - 2 = 7, so 700,000. For 10 inputs and 2 outputs that would be -1, and the
// floor of 1 applies, so 100,000.
TEST(FeeRule, ExamplesAndTheFloor) {
    struct Case {
        std::uint64_t in, out, fee;
    };
    for (const auto& c : std::vector<Case>{{1, 1, 400000}, {2, 2, 700000}, {10, 2, 100000}, {1, 2, 800000}}) {
        EXPECT_EQ(tx_fee(c.in, c.out, 1, kBase).value(), c.fee) << c.in << " inputs, " << c.out << " outputs";
    }
    // The product of weight and base does not fit in 64 bits, and this has to be an error: a
    // wrapped result would look like a small valid fee.
    EXPECT_EQ(tx_fee(1, 1, 1, UINT64_MAX).error().kind, SelectionError::Kind::Arithmetic);
    // Here each input counts 1, and one output with one kernel counts 24, so 39,952 inputs land
    // exactly on the limit.
    EXPECT_EQ(tx_weight(39976 - 24, 1, 1), 39976u);  // the largest weight allowed
}

TEST(Selection, WindowAndSmallestFirstBeyondTheInputLimit) {
    // 100 outputs of 1 and 500 of 1000: the 500 smallest hold 400,100.
    auto c = many(100, 1);
    auto big = many(500, 1000);
    c.insert(c.end(), big.begin(), big.end());
    sort_by_value(c);
    auto window = select_inputs(c, 450000, 500, SelectionStrategy::Smallest);
    ASSERT_TRUE(window);
    const auto ones = std::count_if(window->begin(), window->end(), [](const Record& r) { return r.amount == 1; });
    // Moving the window up by one swaps a 1 for a 1000 and adds 999. After 49 steps it holds
    // 449,051, after 50 it holds 450,050, so 50 of the ones are left.
    EXPECT_EQ(ones, 50);  // the first window that reaches the amount starts at the 51st output
    EXPECT_EQ(window->size(), 500u);

    // No window of 500 reaches 550, all 600 do: smallest first, more than 500 inputs.
    auto units = many(600, 1);
    auto all = select_inputs(units, 550, 500, SelectionStrategy::All);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 550u);

    // Not enough at all: the largest, largest first.
    auto few = outputs({5, 7, 9});
    sort_by_value(few);
    auto short_of = select_inputs(few, 100, 2, SelectionStrategy::Smallest);
    ASSERT_TRUE(short_of);
    // All three make 21, short of 100. Selection still returns a result of two outputs, so the
    // caller has to compare the sum itself.
    ASSERT_EQ(short_of->size(), 2u);
    EXPECT_EQ((*short_of)[0].amount, 9u);
}

TEST(Selection, ChangeSplitAndItsRefusals) {
    // Exactly amount plus the one-output fee: no change.
    auto exact = outputs({1'400'000});
    auto p = plan_send(exact, 1'000'000, 1, 500, SelectionStrategy::Smallest, kBase);
    ASSERT_TRUE(p);
    // 1 input and 1 output cost 400,000, which uses up the 1,400,000 exactly.
    EXPECT_EQ(p->fee, 400'000u);
    EXPECT_TRUE(p->change.empty());
    EXPECT_EQ(estimate_of(*p).change_outputs, 0u);

    // Change split over three outputs, the remainder on the last.
    auto split = outputs({10'000'000});
    p = plan_send(split, 1'000'000, 3, 500, SelectionStrategy::Smallest, kBase);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->fee, 1'600'000u);  // 1 input, 4 outputs
    ASSERT_EQ(p->change.size(), 3u);
    // 10,000,000 less the amount and the fee leaves 7,400,000. A third of that is 2,466,666 with 2
    // over, and the last output takes those 2.
    EXPECT_EQ(p->change[0], 2'466'666u);
    EXPECT_EQ(p->change[2], 2'466'668u);
    const auto e = estimate_of(*p);
    // Nothing is lost in the split: the inputs locked equal what is paid, charged and returned.
    EXPECT_EQ(e.amount + e.fee + e.change, e.locked);

    // A change of 3 cannot be split into 4 outputs.
    auto tiny = outputs({1'000'000 + 2'000'000 + 3});
    // 1 input and 5 outputs cost 2,000,000, so 3 is left. Divided by 4 that gives outputs of zero,
    // which is refused.
    auto r = plan_send(tiny, 1'000'000, 4, 500, SelectionStrategy::Smallest, kBase);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, SelectionError::Kind::ChangeTooSmall);
    EXPECT_EQ(r.error().change, 3u);
    EXPECT_EQ(r.error().message(), "change cannot be split into 4 outputs");

    auto none = std::vector<Record>{};
    auto nf = plan_send(none, 1, 1, 500, SelectionStrategy::Smallest, kBase);
    ASSERT_FALSE(nf);
    EXPECT_EQ(nf.error().kind, SelectionError::Kind::NotEnoughFunds);
    EXPECT_EQ(nf.error().available, 0u);
}

TEST(Selection, MaximumAndSelfSendPlans) {
    auto two = outputs({1'000'000, 1'000'000});
    auto m = plan_max(two, 1, 500, SelectionStrategy::Smallest, kBase);
    ASSERT_TRUE(m);
    // 2 inputs and 1 output cost 300,000. The whole rest of the 2,000,000 is sent, so there is no
    // change.
    EXPECT_EQ(m->amount, 1'700'000u);
    EXPECT_EQ(m->fee, 300'000u);
    EXPECT_TRUE(m->change.empty());

    auto one = outputs({5'000'000});
    auto c = plan_self_send(one, 0, 500, kBase);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().message(), "1 spendable outputs are too few to consolidate");

    // Two inputs into three outputs cost 1,100,000; 1,000,010 is left to split.
    auto funds = outputs({1'000'000, 1'100'010});
    auto s = plan_self_send(funds, 3, 500, kBase);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fee, 1'100'000u);
    // The amount is one of the three equal parts and `change` holds the other two. 1,000,010
    // divided by 3 leaves 2, which again goes to the last.
    EXPECT_EQ(s->amount, 333'336u);
    ASSERT_EQ(s->change.size(), 2u);
    EXPECT_EQ(s->change[0], 333'336u);
    EXPECT_EQ(s->change[1], 333'338u);
}

TEST(Selection, SpendableOutputsAndStoredMinimumConfirmations) {
    korvo::wallet::testing::WalletFixture w;
    struct Case {
        const char* stored;
        std::uint64_t effective;
    };
    // A stored value that cannot be used gives the 1 passed in below. That covers text without
    // digits and also 50, which is a number but is not accepted, while a leading plus sign is.
    for (const auto& c : std::vector<Case>{{"5", 5}, {"50", 1}, {"abc", 1}, {"+3", 3}, {"-", 1}}) {
        ASSERT_TRUE(write_transaction(*w.env->store, [&](store::StoreTx& s) {
            return s.set_setting(balance::kMinimumConfirmationsKey, c.stored);
        }));
        auto eff = read_transaction(*w.env->store,
                                    [](store::StoreTx& s) { return balance::apply_minimum_confirmations(s, 1); });
        ASSERT_TRUE(eff);
        EXPECT_EQ(*eff, c.effective) << c.stored;
    }
    // At tip 10: an output of height 7 has 4 confirmations, one of height 6 has 5.
    auto rows = outputs({100, 200}, 7);
    rows[1].height = 6;
    // At tip 10 an output whose lock height is 10 may be spent, one of lock
    // height 11 (the next block's) not yet.
    auto locked = outputs({300, 500}, 1);
    locked[0].lock_height = 11;
    locked[1].lock_height = 10;
    auto unconfirmed = outputs({400}, 1);
    unconfirmed[0].status = store::OutputStatus::Unconfirmed;
    rows.insert(rows.end(), locked.begin(), locked.end());
    rows.insert(rows.end(), unconfirmed.begin(), unconfirmed.end());
    auto five = spendable_candidates(rows, 0, 10, 5);
    // With 5 confirmations required, 100 is too recent, 300 is still locked and 400 is
    // unconfirmed, although its height alone would give it enough confirmations.
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(five[0].amount, 200u);
    EXPECT_EQ(five[1].amount, 500u);
    // Lowering the requirement to 1 adds just the output of 100. The lock and the status still
    // exclude the other two.
    EXPECT_EQ(spendable_candidates(rows, 0, 10, 1).size(), 3u);
    EXPECT_EQ(confirmations(10, 10), 1u);
    // A height above the tip gives zero; plain unsigned subtraction would wrap to a huge count
    // here.
    EXPECT_EQ(confirmations(11, 10), 0u);
}

// An output whose key and amount do not reproduce its commitment could not be spent, so it is left
// out and the plan is made from the others.
TEST(Selection, InputsWhoseKeyDoesNotDeriveTheirCommitmentAreSkipped) {
    const crypto::Bytes entropy(16, 0x05);
    auto seed = keychain::mnemonic::entropy_from_bytes(entropy);
    auto keys = keychain::Keychain::from_seed(*seed, crypto::Chain::Zevadev);
    ASSERT_TRUE(keys);
    std::vector<Record> rows;
    for (std::uint32_t i = 1; i <= 3; ++i) {
        Record r;
        r.key_id = keychain::Identifier::from_path(3, {0, 0, i, 0});
        r.amount = 1'000'000 * i;
        r.commitment = keys->commit(r.amount, r.key_id, keychain::SwitchType::Regular)->bytes();
        r.status = store::OutputStatus::Unspent;
        rows.push_back(r);
    }
    // Changed after the commitment was computed, and by 1 only. It stays the smallest, so it is
    // the first candidate the smallest-first strategy meets.
    rows[0].amount = 999'999;  // the stored value no longer matches its commitment
    sort_by_value(rows);
    auto p = plan_derivable(rows, *keys, [](std::span<const Record> c) {
        return plan_send(c, 500'000, 1, 500, SelectionStrategy::Smallest, kBase);
    });
    ASSERT_TRUE(p);
    ASSERT_EQ(p->inputs.size(), 1u);
    // One input with a change output costs 800,000, so 1,300,000 is needed. The output of
    // 2,000,000 covers that alone once the altered one is dropped.
    EXPECT_EQ(p->inputs[0].amount, 2'000'000u);
}
