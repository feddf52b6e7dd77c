// Balances, output categories, minimum confirmations, estimate inputs and the
// chain reference reads.
#include <variant>

#include "korvo/keychain/mnemonic.hpp"
#include "korvo/wallet/db_tasks/chain.hpp"
#include "korvo/wallet/db_tasks/estimate.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using balance::OutputCategory;
using store::OutputStatus;
using testing::output;
using testing::WalletFixture;

// ASSERT needs a function returning void, and a failure leaves only this helper; the test that
// called it runs on.
void add_account(store::StoreOps& s, std::uint32_t idx) {
    ASSERT_TRUE(s.save_account({idx, idx == 0 ? "default" : "acct" + std::to_string(idx), 0}).has_value());
}

// Writes the setting's text directly, so a test can choose any tip without going through the
// plausibility check in confirmed_tip.
void set_tip(store::StoreOps& s, std::uint64_t tip) {
    ASSERT_TRUE(s.set_setting("refresh.last_confirmed_height", std::to_string(tip)).has_value());
}

// One output in an otherwise empty wallet. A `tip` of 0 means that no tip is stored at all, and an
// absent `minimum` leaves the setting unwritten.
struct CategoryCase {
    const char* name;
    OutputStatus status;
    std::uint8_t features;
    std::uint64_t height;
    std::uint64_t lock_height;
    std::uint64_t tip;
    std::optional<std::string> minimum;  // stored setting
    OutputCategory expected;
};

// Confirmations count the output's own block: at tip 100, height 95 has 100 - 95 + 1 = 6 and
// height 96 has 5, one on each side of the default. The settings read as six all use height 97,
// with 4 confirmations, so a setting of 0 wrongly taken at its word would show as spendable. "+4"
// at the same height passes exactly.
TEST(Balance, CategoryOfOutputByStatusCoinbaseHeightsTipAndSetting) {
    const CategoryCase cases[] = {
        {"six confirmations at the default", OutputStatus::Unspent, 0, 95, 0, 100, std::nullopt,
         OutputCategory::Spendable},
        {"five confirmations at the default", OutputStatus::Unspent, 0, 96, 0, 100, std::nullopt,
         OutputCategory::AwaitingConfirmation},
        {"above the tip", OutputStatus::Unspent, 0, 101, 0, 100, std::nullopt, OutputCategory::AwaitingConfirmation},
        {"setting of one", OutputStatus::Unspent, 0, 100, 0, 100, "1", OutputCategory::Spendable},
        {"setting with plus", OutputStatus::Unspent, 0, 97, 0, 100, "+4", OutputCategory::Spendable},
        {"setting zero counts as six", OutputStatus::Unspent, 0, 97, 0, 100, "0", OutputCategory::AwaitingConfirmation},
        {"setting 31 counts as six", OutputStatus::Unspent, 0, 97, 0, 100, "31", OutputCategory::AwaitingConfirmation},
        {"setting word counts as six", OutputStatus::Unspent, 0, 97, 0, 100, "abc",
         OutputCategory::AwaitingConfirmation},
        // A reward of block 10 (lock height 1,450) is spent once the tip has
        // reached its lock height, at its 1,441st confirmation.
        {"coinbase at 1,439 confirmations", OutputStatus::Unspent, 1, 10, 1450, 1448, std::nullopt,
         OutputCategory::Immature},
        {"coinbase at 1,440 confirmations", OutputStatus::Unspent, 1, 10, 1450, 1449, std::nullopt,
         OutputCategory::Immature},
        {"coinbase at 1,441 confirmations", OutputStatus::Unspent, 1, 10, 1450, 1450, std::nullopt,
         OutputCategory::Spendable},
        {"coinbase unconfirmed", OutputStatus::Unconfirmed, 1, 0, 0, 100, std::nullopt, OutputCategory::None},
        {"change of a send", OutputStatus::Unconfirmed, 0, 0, 0, 100, std::nullopt,
         OutputCategory::AwaitingFinalization},
        {"locked input", OutputStatus::Locked, 0, 50, 0, 100, std::nullopt, OutputCategory::Locked},
        {"spent", OutputStatus::Spent, 0, 50, 0, 100, std::nullopt, OutputCategory::None},
        {"no tip at all", OutputStatus::Unspent, 0, 1, 0, 0, std::nullopt, OutputCategory::AwaitingConfirmation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new wallet for each case, so no setting or output carries over to the next.
        WalletFixture w;
        testing::seed(*w.env->store, [&](store::StoreTx& s) {
            add_account(s, 0);
            if (c.tip) set_tip(s, c.tip);
            if (c.minimum) {
                ASSERT_TRUE(s.set_setting("wallet.minimum_confirmations", *c.minimum).has_value());
            }
            ASSERT_TRUE(s.insert_output(output(1, 1000, c.status, c.height, c.lock_height, c.features)).has_value());
        });
        auto views = db_tasks::read_outputs(*w.env, 0);
        ASSERT_TRUE(views.has_value()) << views.error().message();
        // Must stop the case here, because the next line indexes the first view.
        ASSERT_EQ(views->size(), 1u);
        EXPECT_EQ((*views)[0].category, c.expected) << balance::category_name((*views)[0].category);
    }
}

// Each output of account 0 falls in a different category or in none, and the amounts differ, so an
// amount added to the wrong field shows up in the comparison.
TEST(Balance, TotalsPerCategoryAndAccountOrder) {
    WalletFixture w;
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        add_account(s, 0);
        add_account(s, 1);
        set_tip(s, 100);
        // An issued, unpaid invoice: incoming, received, with an I1 slate.
        store::TxRecord inv;
        // The output of 1000 below is unconfirmed, just like the plain one of 5. What sets it
        // apart is the transaction it belongs to: incoming, received, with its slate stored at
        // stage I1.
        inv.direction = store::TxDirection::Incoming;
        inv.state = store::TxStatus::Received;
        inv.slate_id = store::SlateId{1};
        auto inv_id = s.create_transaction(inv);
        ASSERT_TRUE(inv_id.has_value());
        ASSERT_TRUE(s.put_slate({*inv.slate_id, store::SlateStage::I1, "default", {1, 2}}).has_value());
        ASSERT_TRUE(s.insert_output(output(1, 10, OutputStatus::Unspent, 50)).has_value());           // spendable
        // Height 99 under tip 100 gives 2 confirmations, short of the default six.
        ASSERT_TRUE(s.insert_output(output(2, 20, OutputStatus::Unspent, 99)).has_value());           // awaiting
        ASSERT_TRUE(s.insert_output(output(3, 5, OutputStatus::Unconfirmed)).has_value());            // finalization
        ASSERT_TRUE(s.insert_output(output(4, 7, OutputStatus::Locked, 40)).has_value());             // locked
        // Old enough by confirmations, 91 of them, but its lock height of 200 is above the tip,
        // and that alone keeps it immature.
        ASSERT_TRUE(s.insert_output(output(5, 300, OutputStatus::Unspent, 10, 200, 1)).has_value());  // immature
        ASSERT_TRUE(s.insert_output(output(6, 1000, OutputStatus::Unconfirmed, 0, 0, 0, *inv_id)).has_value());
        ASSERT_TRUE(s.insert_output(output(7, 99, OutputStatus::Spent, 10)).has_value());
        // Belongs to account 1. It must be missing from every figure of account 0 and show up only
        // in the summary's second entry.
        ASSERT_TRUE(s.insert_output(output(8, 4, OutputStatus::Unspent, 10, 0, 0, std::nullopt, 1)).has_value());
    });
    auto b = db_tasks::read_balance(*w.env, 0);
    ASSERT_TRUE(b.has_value()) << b.error().message();
    // The total of 337 leaves out the 5 awaiting finalization, the 1000 of the unpaid invoice and
    // the 99 already spent. Locked and immature amounts do count towards it.
    EXPECT_EQ(*b, (balance::AccountBalance{.tip_height = 100,
                                           .minimum_confirmations = 6,
                                           .total = 10 + 20 + 7 + 300,
                                           .spendable = 10,
                                           .awaiting_confirmation = 20,
                                           .awaiting_finalization = 5,
                                           .immature = 300,
                                           .locked = 7,
                                           .account = 0}));
    auto all = db_tasks::read_summary(*w.env);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 2u);
    // The summary must agree field for field with the single-account read, and list accounts in
    // index order.
    EXPECT_EQ((*all)[0], *b);
    EXPECT_EQ((*all)[1].account, 1u);
    EXPECT_EQ((*all)[1].spendable, 4u);
    auto views = db_tasks::read_outputs(*w.env, 0);
    ASSERT_TRUE(views.has_value());
    // The invoice is in no figure of the balance, so the output list is the one place where its
    // category can be checked. It is found by amount, which no other output here shares.
    auto invoice = std::find_if(views->begin(), views->end(), [](const auto& v) { return v.output.amount == 1000; });
    ASSERT_NE(invoice, views->end());
    EXPECT_EQ(invoice->category, OutputCategory::UnpaidInvoice);
    EXPECT_EQ(invoice->confirmations, 0u);
}

// The two amounts sit in different categories, spendable and locked, and each fits by itself. Only
// their sum in the total passes 64 bits, and the read must then fail as a whole instead of
// returning a wrapped total.
TEST(Balance, OverflowIsBalanceOutOfRange) {
    WalletFixture w;
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        add_account(s, 0);
        set_tip(s, 100);
        ASSERT_TRUE(s.insert_output(output(1, UINT64_MAX, OutputStatus::Unspent, 10)).has_value());
        ASSERT_TRUE(s.insert_output(output(2, 1, OutputStatus::Locked, 10)).has_value());
    });
    auto b = db_tasks::read_balance(*w.env, 0);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().message(), "balance out of range");
}

TEST(Balance, MissingAccountIsRejectedByEveryAccountRead) {
    WalletFixture w;
    testing::seed(*w.env->store, [&](store::StoreTx& s) { add_account(s, 0); });
    // `chain()` joins the outer message with its cause, while `message()` is the outer part alone;
    // the cause names the account asked for.
    EXPECT_EQ(db_tasks::read_balance(*w.env, 3).error().chain(), "account rejected: account 3 does not exist");
    EXPECT_EQ(db_tasks::read_outputs(*w.env, 3).error().message(), "account rejected");
    EXPECT_EQ(db_tasks::read_transactions(*w.env, 3).error().message(), "account rejected");
    // The counterpart: an account that exists but has no outputs is a success with zeros and an
    // empty list, not a rejection.
    auto empty = db_tasks::read_balance(*w.env, 0);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->total, 0u);
    EXPECT_TRUE(db_tasks::read_outputs(*w.env, 0)->empty());
}

TEST(Balance, MinimumConfirmationsReadingAndSetting) {
    // Stored text is read leniently: whatever isn't a number from 1 to 30 counts as six, including
    // the empty text, a bare sign and a number too long for 64 bits. A leading plus is accepted.
    const std::pair<std::optional<std::string>, std::uint64_t> reads[] = {
        {"10", 10}, {"+10", 10}, {"0", 6},          {"31", 6},  {"-3", 6}, {"abc", 6},
        {"+", 6},   {"", 6},     {std::nullopt, 6}, {"30", 30}, {"1", 1},  {"99999999999999999999999", 6},
    };
    for (const auto& [stored, expected] : reads) {
        WalletFixture w;
        if (stored) {
            testing::seed(*w.env->store, [&](store::StoreTx& s) {
                ASSERT_TRUE(s.set_setting("wallet.minimum_confirmations", *stored).has_value());
            });
        }
        // No case expects 0, so a failed read, turned into 0 here, can't pass unnoticed.
        EXPECT_EQ(db_tasks::read_minimum_confirmations(*w.env).value_or(0), expected) << stored.value_or("(absent)");
    }

    WalletFixture w;
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        add_account(s, 0);
        add_account(s, 1);
    });
    // The values just outside the range. Unlike reading, setting refuses them with an error
    // instead of falling back to six.
    for (std::uint64_t bad : {0u, 31u}) {
        auto r = db_tasks::set_minimum_confirmations(*w.env, bad);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "minimum confirmations must be between 1 and 30");
    }
    // The refused calls have stored nothing: the default still applies.
    EXPECT_EQ(db_tasks::read_minimum_confirmations(*w.env).value_or(0), 6u);
    auto events = db_tasks::set_minimum_confirmations(*w.env, 30);
    ASSERT_TRUE(events.has_value());
    // One event for each account, in index order, each carrying the new minimum, because the
    // setting is shared by the whole wallet while balances are reported by account.
    ASSERT_EQ(events->size(), 2u);
    EXPECT_EQ((*events)[0].account, 0u);
    EXPECT_EQ((*events)[1].minimum_confirmations, 30u);
}

// Gives the tests a real keychain, since these reads recompute commitments and would turn away
// made-up ones. The entropy is fixed, so keys and commitments are the same on every run.
class EstimateInputs : public ::testing::Test {
  protected:
    void SetUp() override {
        std::array<std::uint8_t, 16> entropy{};
        entropy.fill(0x42);
        auto seed = keychain::mnemonic::entropy_from_bytes(entropy);
        ASSERT_TRUE(seed.has_value());
        auto k = keychain::Keychain::from_seed(*seed, crypto::Chain::Mainnet);
        ASSERT_TRUE(k.has_value());
        keys.emplace(std::move(*k));
    }
    // Builds an output that this keychain really derives: the commitment is computed from the
    // amount and the key path and replaces the one from `output`. Changing the amount or key id
    // afterwards breaks that match, which is how the tests make a forged output. `child` must
    // differ between outputs of one wallet and fit in a byte.
    store::WalletOutputRecord derived(std::uint32_t child, std::uint64_t amount, std::uint64_t height) {
        store::WalletOutputRecord o = output(static_cast<std::uint8_t>(child), amount, OutputStatus::Unspent, height);
        o.key_id = keychain::Identifier::from_path(3, {0, 0, child, 0});
        auto c = keys->commit(amount, o.key_id, keychain::SwitchType::Regular);
        EXPECT_TRUE(c.has_value());
        std::copy(c->bytes().begin(), c->bytes().end(), o.commitment.begin());
        return o;
    }
    // Filled in SetUp, because making a keychain can fail. If an assertion there fails, the test
    // body isn't run, so the tests may dereference it without a check.
    std::optional<keychain::Keychain> keys;
};

TEST_F(EstimateInputs, FloorOfMinimumConfirmationsAndDerivableOutputs) {
    struct Case {
        std::optional<std::string> stored;
        std::uint64_t requested;
        std::uint64_t expected;
    };
    // The result is the greater of the stored minimum and the requested one: 12 against 10 stays
    // 12, against 15 becomes 15. A missing or unreadable setting counts as 1 here, not as the six
    // that read_minimum_confirmations gives.
    const Case cases[] = {{"12", 10, 12}, {"12", 15, 15}, {std::nullopt, 0, 1}, {"abc", 0, 1}, {"3", 0, 3}};
    for (const auto& c : cases) {
        WalletFixture w;
        testing::seed(*w.env->store, [&](store::StoreTx& s) {
            add_account(s, 0);
            if (c.stored) {
                ASSERT_TRUE(s.set_setting("wallet.minimum_confirmations", *c.stored).has_value());
            }
        });
        auto in = db_tasks::read_estimate_inputs(*w.env, *keys,
                                                 {.account = 0, .excluded = {}, .minimum_confirmations = c.requested});
        ASSERT_TRUE(in.has_value());
        EXPECT_EQ(in->minimum_confirmations, c.expected) << c.stored.value_or("(absent)") << " " << c.requested;
        EXPECT_TRUE(in->outputs.empty());
    }

    WalletFixture w;
    const auto good = derived(1, 500, 10);
    const auto excluded = derived(2, 700, 10);
    auto forged = derived(3, 900, 10);
    forged.amount = 901;  // its commitment no longer matches key id and amount
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        add_account(s, 0);
        add_account(s, 1);
        for (const auto& o : {good, excluded, forged}) ASSERT_TRUE(s.insert_output(o).has_value());
    });
    std::vector<store::LogEvent> events;
    // The sink is shared by the whole process and holds a reference to the local `events`.
    store::set_log_sink([&](const store::LogEvent& e) { events.push_back(e); });
    auto in = db_tasks::read_estimate_inputs(
        *w.env, *keys, {.account = 0, .excluded = {excluded.commitment}, .minimum_confirmations = 0});
    // Removed before the first assertion that could leave the test; otherwise later log events
    // would be written to a vector that no longer exists.
    store::set_log_sink({});
    ASSERT_TRUE(in.has_value());
    // Of the three stored outputs one is left: 700 was excluded by its commitment and 901 doesn't
    // match its commitment.
    ASSERT_EQ(in->outputs.size(), 1u);
    EXPECT_EQ(in->outputs[0], good);
    // One event for two missing outputs: the forged one is logged, while the one the caller
    // excluded is dropped silently.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "output not derived for spending skipped");
    EXPECT_EQ(db_tasks::read_estimate_inputs(*w.env, *keys, {.account = 7, .excluded = {}, .minimum_confirmations = 0})
                  .error()
                  .message(),
              "account rejected");
}

// Three answers: none when there is nothing to judge by, false when no stored output matches the
// keychain, true as soon as one does. The forged output is still stored at the last check, so a
// single match outweighs it.
TEST_F(EstimateInputs, SeedProofAnswersOnlyWhenOutputsExist) {
    WalletFixture w;
    EXPECT_EQ(db_tasks::read_seed_proof(*w.env, *keys).value(), std::nullopt);
    auto forged = derived(3, 900, 10);
    forged.amount = 901;
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        add_account(s, 0);
        ASSERT_TRUE(s.insert_output(forged).has_value());
    });
    EXPECT_EQ(db_tasks::read_seed_proof(*w.env, *keys).value(), std::optional<bool>{false});
    testing::seed(*w.env->store,
                  [&](store::StoreTx& s) { ASSERT_TRUE(s.insert_output(derived(4, 5, 1)).has_value()); });
    EXPECT_EQ(db_tasks::read_seed_proof(*w.env, *keys).value(), std::optional<bool>{true});
}

TEST(ChainReference, PointsTipAndPlausibleNodeTip) {
    WalletFixture w;
    const std::int64_t now = 1'791'011'820 + 600;  // ten minutes after the mainnet base time
    // The clock is set by hand because the plausible height depends on the present time.
    w.clock->set(now);
    // With no settings stored, the read succeeds with all three points absent.
    EXPECT_EQ(db_tasks::read_chain_reference(*w.env).value(), chain::ChainReference{});
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        // A point is stored as its height and its time in seconds, separated by a space. The plus
        // sign in the next one is accepted, as it is for the minimum confirmations.
        ASSERT_TRUE(s.set_setting("chain.first", "3738000 1791011820").has_value());
        ASSERT_TRUE(s.set_setting("chain.reference", "+3738010 1791011880").has_value());
        ASSERT_TRUE(s.set_setting("chain.pending", "12 34 56").has_value());  // unreadable: absent
        ASSERT_TRUE(s.set_setting("refresh.last_confirmed_height", "3738005").has_value());
    });
    auto ref = db_tasks::read_chain_reference(*w.env);
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(ref->first, (chain::ChainPoint{3738000, 1791011820}));
    EXPECT_EQ(ref->reference, (chain::ChainPoint{3738010, 1791011880}));
    EXPECT_EQ(ref->pending, std::nullopt);
    // The confirmed height is the greater of the last confirmed height and the reference.
    testing::seed(*w.env->store, [&](store::StoreTx& s) { add_account(s, 0); });
    // Here the reference at 3,738,010 wins over the last confirmed height of 3,738,005.
    EXPECT_EQ(db_tasks::read_balance(*w.env, 0)->tip_height, 3738010u);

    // Clock limit: 600 s after the base time is 10 blocks above 3,738,613; the
    // first point allows up to 3,738,000 + 1,440 + 10, so the clock decides.
    EXPECT_EQ(db_tasks::confirmed_tip(*w.env, 3738623).value_or(0), 3738623u);
    // One block above the limit. The message still gives 3,738,010 as the wallet's height although
    // 3,738,623 was just accepted, so accepting a tip here doesn't by itself store it.
    auto refused = db_tasks::confirmed_tip(*w.env, 3738624);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().chain(),
              "node data rejected: node tip 3738624 is above the highest plausible height 3738623; the wallet stays "
              "at height 3738010");
    EXPECT_EQ(refused.error().kind(), errors::WalletErrorKind::Implausible);

    // A first point far below the clock estimate lowers the limit.
    testing::seed(*w.env->store,
                  [&](store::StoreTx& s) { ASSERT_TRUE(s.set_setting("chain.first", "100 1791011820").has_value()); });
    // The first point is 600 s old, which allows 10 blocks, plus the fixed 1,440: 100 + 1,450 =
    // 1,550 is the last height accepted and 1,551 the first refused. The clock's own limit, still
    // in the millions, plays no part.
    EXPECT_TRUE(db_tasks::confirmed_tip(*w.env, 100 + 1440 + 10).has_value());
    EXPECT_FALSE(db_tasks::confirmed_tip(*w.env, 100 + 1440 + 11).has_value());
}

// The first point a linked copy offers: the tighter of the two anchors wins on
// both copies, a looser one changes nothing, an impossible one is refused, and
// the heights the wallet already holds stay where they are.
TEST(ChainReference, AnOfferedFirstPointIsTakenOnlyWhenItBoundsTipsLower) {
    constexpr std::int64_t kBase = 1'791'011'820;  // the mainnet base time
    constexpr std::uint64_t kAtBase = 3'738'613;   // the clock limit at that time
    // A day after the base time, so the clock alone would now allow 1,440 blocks more than
    // kAtBase. The cases judge a point by its own time, and this gap makes the difference visible.
    const std::int64_t now = kBase + 86'400;
    using P = chain::ChainPoint;
    using K = errors::ImplausibleNodeData::Kind;
    // The stored points are kept as text, so a case can also hold an unreadable one. `outcome` is
    // either whether the point was taken or the kind of refusal; `first_after` is what must be
    // stored afterwards in both situations.
    struct Case {
        const char* name;
        std::optional<std::string> first, reference;
        P offered;
        std::variant<bool, K> outcome;  // taken or not, or the refusal
        std::optional<P> first_after;
    };
    // The desktop's first point, and the laptop's, restored ten minutes later
    // after 1,600 blocks were mined in a burst.
    const P desktop{kAtBase - 5'000, kBase};
    const P laptop{kAtBase - 3'400, kBase + 600};
    const auto text = [](const P& p) { return chain::format_point(p); };
    // Without a readable first point the offer is compared with the reference, and with neither it
    // is taken as it comes. An equal point isn't taken. The height in the "above the clock" case
    // would be plausible today, but it is one block too high for the time the point is dated.
    const Case cases[] = {
        {"the laptop hears the desktop's earlier point", text(laptop), text(laptop), desktop, true, desktop},
        {"the desktop hears the laptop's looser point", text(desktop), text(desktop), laptop, false, desktop},
        {"its own point again", text(desktop), text(desktop), desktop, false, desktop},
        {"no point yet: the offered one is taken", std::nullopt, std::nullopt, laptop, true, laptop},
        {"no first point: held against the reference", std::nullopt, text(desktop), laptop, false, std::nullopt},
        {"no first point: tighter than the reference", std::nullopt, text(laptop), desktop, true, desktop},
        {"an unreadable first point counts as none", "12 x", text(laptop), desktop, true, desktop},
        // One block lower now but dated 57 s earlier: looser for good, so two
        // copies never swap their points.
        {"lower now, higher for good", text(P{kAtBase, now}), std::nullopt, P{kAtBase - 1, now - 57}, false,
         P{kAtBase, now}},
        {"lower now and for good", text(P{kAtBase, now}), std::nullopt, P{kAtBase - 1, now - 56}, true,
         P{kAtBase - 1, now - 56}},
        {"dated a second from now", text(laptop), std::nullopt, P{kAtBase, now + 1}, K::PointInFuture, laptop},
        {"above the clock at its time", text(laptop), std::nullopt, P{kAtBase + 1, kBase}, K::PointAboveClock, laptop},
        {"at the clock's limit at its time", std::nullopt, std::nullopt, P{kAtBase, kBase}, true, P{kAtBase, kBase}},
    };
    for (const auto& c : cases) {
        WalletFixture w;
        w.clock->set(now);
        testing::seed(*w.env->store, [&](store::StoreTx& s) {
            if (c.first) {
                ASSERT_TRUE(s.set_setting("chain.first", *c.first).has_value());
            }
            if (c.reference) {
                ASSERT_TRUE(s.set_setting("chain.reference", *c.reference).has_value());
            }
            // The pending point and the confirmed height are there to be left alone. Every case,
            // taken or refused, is checked against them at the end.
            ASSERT_TRUE(s.set_setting("chain.pending", "9999999 1791011820").has_value());
            ASSERT_TRUE(s.set_setting("refresh.last_confirmed_height", "3738000").has_value());
        });
        // Read back through the same function as the state afterwards, so the two compare as
        // parsed points and not as text.
        const auto before = db_tasks::read_chain_reference(*w.env).value();
        const auto got = db_tasks::offer_first_point(*w.env, c.offered);
        // The variant decides which half applies: a bool expects success with that answer, a kind
        // expects a refusal.
        if (const auto* taken = std::get_if<bool>(&c.outcome)) {
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().chain();
            EXPECT_EQ(*got, *taken) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error().kind(), errors::WalletErrorKind::Implausible) << c.name;
            // The kind of refusal sits in the error's source. The pointer is null if the source
            // holds something else, so it is asserted before use.
            const auto* data = std::get_if<errors::ImplausibleNodeData>(&got.error().source());
            ASSERT_NE(data, nullptr) << c.name;
            EXPECT_EQ(data->kind, std::get<K>(c.outcome)) << c.name;
        }
        const auto after = db_tasks::read_chain_reference(*w.env).value();
        // After a refusal this is the old first point, so a refused offer must not have replaced
        // anything.
        EXPECT_EQ(after.first, c.first_after) << c.name;
        EXPECT_EQ(after.reference, before.reference) << c.name;
        EXPECT_EQ(after.pending, before.pending) << c.name;
        testing::seed(*w.env->store, [&](store::StoreTx& s) {
            // Reads the raw setting, because the chain reference doesn't include the last
            // confirmed height.
            EXPECT_EQ(s.get_setting("refresh.last_confirmed_height").value(), std::optional<std::string>("3738000"))
                << c.name;
        });
    }
}

TEST(ChainReference, RefusalsOfAnOfferedPointSayWhatIsWrong) {
    WalletFixture w;
    const std::int64_t now = 1'791'011'820;
    w.clock->set(now);
    // The height is far below the clock's limit, so the date is the only thing wrong with this
    // point.
    const auto future = db_tasks::offer_first_point(*w.env, {3'700'000, now + 90});
    ASSERT_FALSE(future.has_value());
    EXPECT_EQ(future.error().chain(),
              "node data rejected: chain point at height 3700000 is dated 90 s after the present");
    // Dated a minute before the base time, yet the limit named is still 3,738,613, the height at
    // the base time itself: the limit doesn't sink for earlier times.
    const auto high = db_tasks::offer_first_point(*w.env, {3'738'700, now - 60});
    ASSERT_FALSE(high.has_value());
    EXPECT_EQ(high.error().chain(),
              "node data rejected: chain point at height 3738700 is above the highest height 3738613 the clock allowed "
              "at its time");
}

// A copy that had taken a tip above the bound it now shares keeps that tip
// and counts confirmations from it, and takes no higher one until the clock
// allows it.
TEST(ChainReference, ATipAboveTheSharedBoundIsKeptAndNoHigherOneTaken) {
    WalletFixture w;
    // An hour past the base time, so the clock's limit is above 3,738,613, far over every height
    // used here. In this test the first point alone sets the bound.
    const std::int64_t t = 1'791'011'820 + 3'600;
    w.clock->set(t + 600);
    testing::seed(*w.env->store, [&](store::StoreTx& s) {
        add_account(s, 0);
        // Ten minutes after this point the bound is 3,001,000 + 1,440 + 10 = 3,002,450, which
        // leaves room for the reference at 3,002,000 and for the tip tried next.
        ASSERT_TRUE(s.set_setting("chain.first", "3001000 " + std::to_string(t)).has_value());
        ASSERT_TRUE(s.set_setting("chain.reference", "3002000 " + std::to_string(t + 600)).has_value());
    });
    ASSERT_TRUE(db_tasks::confirmed_tip(*w.env, 3'002'001).has_value()) << "its own bound allows it";
    // Same time but 3,000 blocks lower, so it is the tighter point and gets taken. It brings the
    // bound down to 2,999,450, below the height the wallet already holds.
    ASSERT_EQ(db_tasks::offer_first_point(*w.env, {2'998'000, t}).value_or(false), true);
    // The kept reference still supplies the tip for balances; taking the tighter point doesn't
    // lower it.
    EXPECT_EQ(db_tasks::read_balance(*w.env, 0)->tip_height, 3'002'000u);
    // 2,998,000 + 1,440 + 10 blocks in ten minutes.
    EXPECT_TRUE(db_tasks::confirmed_tip(*w.env, 2'999'450).has_value());
    EXPECT_FALSE(db_tasks::confirmed_tip(*w.env, 2'999'451).has_value());
    // The same tip was accepted before the offer. It is refused now although it is just one block
    // above the height the wallet keeps.
    EXPECT_FALSE(db_tasks::confirmed_tip(*w.env, 3'002'001).has_value());
}
}  // namespace
}  // namespace korvo::wallet
