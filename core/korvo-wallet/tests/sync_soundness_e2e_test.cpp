// The refresh against a node that misses answers or moves on while the
// refresh runs: a payment mined between the lookups of one pass is not
// ended, the ended-transactions watch asks a bounded share per refresh and
// ends, and a store step that fails does not stop the others.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <set>

#include "korvo/crypto/bytes.hpp"
#include "korvo/store/testing/raw_sql.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/chain_constants.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/watch.hpp"
#include "sync/refresh_context.hpp"
#include "sync_wallets_fixture.hpp"

namespace korvo::wallet {
namespace {

using namespace sync_testing;
using ops_testing::state_of;
using ops_testing::total_of;

/// Funds the stand-in and opens both wallets, A asking through a node in
/// front of it (B asks the stand-in itself).
std::unique_ptr<HidingNode> fund_behind(TwoWallets& t) {
    t.fund();
    auto front = std::make_unique<HidingNode>(t.node.process->port());
    t.open(front->url(), t.node.process->url());
    return front;
}

/// A payment from A to B whose final transaction A could not post: it
/// waits for the test to post it.
struct HeldPayment {
    TwoWallets t;
    std::unique_ptr<HidingNode> front;
    SentTx sent;
    ReceiveOutcome got;
    SendParams params;

    explicit HeldPayment(std::optional<std::uint64_t> ttl) {
        t.fund();
        front = std::make_unique<HidingNode>(t.node.process->port());
        t.open(front->url(), front->url());
        params.amount = 150'000'000;
        params.time_to_live = ttl;
        const auto s1 = t.files.path / "pay.slate";
        auto s = t.env.run(send(*t.a, params, SlateTarget::export_to("file", s1)));
        EXPECT_TRUE(s) << s.error().chain();
        if (!s) return;
        sent = *s;
        auto g = t.env.run(receive_file(*t.b, s1));
        EXPECT_TRUE(g) << g.error().chain();
        if (!g) return;
        got = *g;
        front->refuse("push_transaction");
        auto done = t.env.run(finalize(*t.a, "file", transport::file::response_path(s1).string(), true));
        EXPECT_FALSE(done);
        front->allow("push_transaction");
    }
    bool post() {
        auto tx = t.final_transaction(sent.slate_id);
        return tx && t.node.push(*tx);
    }
};

TEST(RefreshMidRefreshBlock, APaymentMinedBetweenTheLookupsOfAPassIsNotEnded) {
    struct Case {
        const char* what;
        std::optional<std::uint64_t> ttl;
        std::uint64_t mine_to;  // the tip before the refresh
        const char* method;     // the call before which the payment is mined
        std::size_t nth;
    };
    const std::vector<Case> cases = {
        // Past its TTL, in the pool when the refresh starts; mined just
        // before the pool is asked, so only the chain above the working
        // tip holds its kernel.
        {"expiry", 3, 8, "get_unconfirmed_transactions", 1},
        // The sender's inputs are seen spent because the payment itself was
        // mined just before they were asked about.
        {"received payment", std::nullopt, 5, "get_outputs", 2},
    };
    for (const auto& c : cases) {
        HeldPayment p(c.ttl);
        auto& t = p.t;
        completed(t.env, *t.b);  // sees the sender's inputs unspent
        if (c.mine_to > 5) {
            ASSERT_EQ(t.node.mine(c.mine_to - 5), c.mine_to) << c.what;
        }
        ASSERT_TRUE(p.post()) << c.what;
        p.front->before_call(c.method, c.nth, [&] { t.node.mine(1); });
        auto r = completed(t.env, *t.b);
        EXPECT_EQ(r.transactions_expired, 0u) << c.what;
        EXPECT_NE(state_of(*t.b, p.got.tx_id), store::TxStatus::Expired) << c.what;
        EXPECT_NE(state_of(*t.b, p.got.tx_id), store::TxStatus::Cancelled) << c.what;
        completed(t.env, *t.b);
        EXPECT_EQ(state_of(*t.b, p.got.tx_id), store::TxStatus::Confirmed) << c.what;
        EXPECT_EQ(total_of(*t.b), p.params.amount) << c.what;
    }
}

TEST(RefreshNodeData, AnAnswerAboveTheNodesOwnTipIsNodeDataWithinThreeTipRequests) {
    TwoWallets t;
    auto front = fund_behind(t);
    completed(t.env, *t.a);
    SendParams params;
    params.amount = 150'000'000;
    const auto s1 = t.files.path / "pay.slate";
    auto sent = t.env.run(send(*t.a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    ASSERT_TRUE(t.env.run(receive_file(*t.b, s1)));
    auto done = t.env.run(finalize(*t.a, "file", transport::file::response_path(s1).string(), true));
    ASSERT_TRUE(done && done->posted);
    ASSERT_EQ(t.node.mine(1), 6u);

    // The node says its tip is 5 while it reports A's change at 6.
    front->tip_offset(-1);
    const auto tips = front->calls("get_tip");
    auto r = t.env.run(refresh::refresh(*t.a));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, refresh::RefreshError::Kind::ChainData) << r.error().message();
    EXPECT_EQ(r.error().message(), "node reported an output at height 6 above its tip 5");
    EXPECT_LE(front->calls("get_tip") - tips, 3u);

    front->tip_offset(0);
    const auto honest_tips = front->calls("get_tip");
    completed(t.env, *t.a);
    EXPECT_LE(front->calls("get_tip") - honest_tips, 3u);
    EXPECT_EQ(state_of(*t.a, sent->tx_id), store::TxStatus::Confirmed);
}

/// `count` cancelled receipts of B watched by their outputs since height 1,
/// each with one output no chain holds.
void seed_watches(Wallet& w, std::uint32_t count) {
    auto env = w.open_state().value()->env;
    auto r = write_transaction(*env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
        for (std::uint32_t i = 0; i < count; ++i) {
            store::TxRecord tx;
            tx.direction = store::TxDirection::Incoming;
            tx.state = store::TxStatus::Cancelled;
            tx.amount_credited = 1000 + i;
            auto id = s.create_transaction(tx);
            if (!id) return std::unexpected(id.error());
            auto row = unseen_watch(store::WatchPhase::Outputs, 1000 + i, 1);
            if (auto p = s.put_tx_watch(*id, row); !p) return std::unexpected(p.error());
        }
        return {};
    });
    ASSERT_TRUE(r) << r.error().message();
}

std::size_t watches_of(Wallet& w) {
    auto env = w.open_state().value()->env;
    auto rows = read_transaction(*env->store, [](store::StoreTx& s) { return s.list_tx_watches(); });
    EXPECT_TRUE(rows);
    return rows ? rows->size() : 0;
}

TEST(RefreshWatch, EachRefreshAsksABoundedShareAndTheOutputsPhaseEnds) {
    TwoWallets t;
    t.fund();
    HidingNode front(t.node.process->port());
    t.open(front.url(), front.url());
    constexpr std::uint32_t kWatched = 100;
    seed_watches(*t.b, kWatched);
    completed(t.env, *t.b);

    // Every refresh asks about at most one share of the watched outputs,
    // and a few refreshes have asked about all of them.
    const std::size_t rounds = (kWatched + release::kWatchEntriesPerRefresh - 1) / release::kWatchEntriesPerRefresh;
    const auto asked_before = front.commitments_asked();
    for (std::size_t i = 0; i < rounds; ++i) {
        const auto before = front.commitments_asked();
        completed(t.env, *t.b);
        EXPECT_LE(front.commitments_asked() - before, release::kWatchEntriesPerRefresh) << i;
    }
    EXPECT_GE(front.commitments_asked() - asked_before, kWatched);
    EXPECT_EQ(watches_of(*t.b), kWatched);

    // Once the outputs phase is over (twice the window after the end), an
    // entry whose outputs never showed is no longer watched. The wallet is
    // taken to have confirmed that height (a chain that long cannot be
    // mined here in plausible time), and the passes run on their own.
    const auto end = 1 + 2 * release::kIncomingWatchWindow;
    auto env = t.b->open_state().value()->env;
    auto set = write_transaction(*env->store, [&](store::StoreTx& s) {
        return s.set_setting(chain::kLastConfirmedKey, std::to_string(end - 1));
    });
    ASSERT_TRUE(set);
    auto passes = [&] {
        refresh::detail::Context ctx;
        ctx.tip = t.node.io.run(node::client::get_tip(*t.node.client))->height;
        ctx.now = env->clock->now();
        ctx.network = env->network;
        refresh::Completed out;
        std::optional<refresh::RefreshError> failed;
        auto r = t.env.run(refresh::detail::kernel_passes(*t.b, env, *t.b->context().node, ctx, out, failed));
        EXPECT_TRUE(r && !failed);
    };
    passes();
    EXPECT_EQ(watches_of(*t.b), kWatched);  // one block short
    ASSERT_TRUE(write_transaction(
        *env->store, [&](store::StoreTx& s) { return s.set_setting(chain::kLastConfirmedKey, std::to_string(end)); }));
    for (std::size_t i = 0; i < rounds; ++i) passes();
    EXPECT_EQ(watches_of(*t.b), 0u);
}

TEST(RefreshStoreFailure, AFailingStepIsReportedWhileTheOtherPassesStillConfirm) {
    HeldPayment p(std::nullopt);
    auto& t = p.t;
    completed(t.env, *t.b);  // sees the sender's inputs unspent
    ASSERT_TRUE(p.post());
    ASSERT_EQ(t.node.mine(1), 6u);

    // B's outputs cannot be written: the answers step fails.
    auto exec = [&](const char* sql) {
        auto store = t.b->open_state().value()->env->store;
        auto r = write_transaction(*store, [&](store::StoreTx& s) { return store::testing::exec_sql(s, sql); });
        ASSERT_TRUE(r) << r.error().message();
    };
    exec("CREATE TRIGGER no_output_updates BEFORE UPDATE ON outputs BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto r = t.env.run(refresh::refresh(*t.b));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, refresh::RefreshError::Kind::Wallet);
    // The received payment was confirmed by its kernel all the same.
    EXPECT_EQ(state_of(*t.b, p.got.tx_id), store::TxStatus::Confirmed);

    exec("DROP TRIGGER no_output_updates");
    completed(t.env, *t.b);
    EXPECT_EQ(total_of(*t.b), p.params.amount);
}

}  // namespace
}  // namespace korvo::wallet

namespace korvo::wallet {
namespace {

using namespace sync_testing;

std::string hex_of(const store::CommitmentBytes& c) { return crypto::to_hex(crypto::ByteView(c.data(), c.size())); }

/// The seeds to run, in order: KORVO_SCHEDULE_SEEDS="7,8" replays a run.
std::vector<std::uint64_t> schedule_seeds() {
    std::vector<std::uint64_t> out;
    if (const char* v = std::getenv("KORVO_SCHEDULE_SEEDS")) {
        std::string text(v);
        std::size_t at = 0;
        while (at < text.size()) {
            auto end = text.find(',', at);
            if (end == std::string::npos) end = text.size();
            out.push_back(std::stoull(text.substr(at, end - at)));
            at = end + 1;
        }
        return out;
    }
    return {1, 2, 3};
}

/// Random schedules of a node that misbehaves (hidden outputs, hidden
/// kernels, answers a block behind, blocks mined in the middle of a
/// refresh) interleaved with honest refreshes, while A pays B, some of the
/// payments posted late or never. After a few honest refreshes B's
/// outputs, balance and transaction states are the chain's, and no refresh
/// ever failed twice in a row.
TEST(RefreshSchedules, AMisbehavingNodeNeverCostsMoneyOrStopsTheWallet) {
    TwoWallets t;
    ASSERT_TRUE(t.node.fund(t.keys, 8, 200'000'000, 5));
    HidingNode front_a(t.node.process->port());
    HidingNode front_b(t.node.process->port());
    t.open(front_a.url(), front_b.url());
    auto env_b = t.b->open_state().value()->env;

    std::string log;  // the schedules so far, printed on failure
    struct Payment {
        store::SlateId slate{};
        std::string excess;
        bool posted{false};
    };
    std::vector<Payment> payments;
    bool failed_last = false;
    std::uint32_t paid = 0;

    auto refresh_b = [&](const char* what) {
        auto r = t.env.run(refresh::refresh(*t.b));
        log += fmt::format("    refresh ({}): {}\n", what, r ? "ok" : r.error().message());
        if (!r) {
            EXPECT_FALSE(failed_last) << "two refreshes in a row failed";
        }
        failed_last = !r;
    };
    auto honest = [&] {
        front_b.show_all();
        front_b.show_all_kernels();
        front_b.lag(false);
    };

    for (const auto seed : schedule_seeds()) {
        std::mt19937_64 rng(seed);
        auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
        log += fmt::format("seed {}\n", seed);
        for (int round = 0; round < 12; ++round) {
            log += fmt::format("  round {}\n", round);
            if (paid < 7 && chance(30)) {
                SendParams params;
                params.amount = 10'000'000 + paid;
                const bool held = chance(40);
                params.time_to_live = chance(50) ? std::optional<std::uint64_t>(2 + rng() % 4) : std::nullopt;
                const auto s1 = t.files.path / fmt::format("pay-{}-{}.slate", seed, round);
                auto sent = t.env.run(send(*t.a, params, SlateTarget::export_to("file", s1)));
                ASSERT_TRUE(sent) << sent.error().chain() << "\n" << log;
                auto got = t.env.run(receive_file(*t.b, s1));
                ASSERT_TRUE(got) << got.error().chain() << "\n" << log;
                if (held) front_a.refuse("push_transaction");
                (void)t.env.run(finalize(*t.a, "file", transport::file::response_path(s1).string(), true));
                front_a.allow("push_transaction");
                auto tx = t.final_transaction(sent->slate_id);
                ASSERT_TRUE(tx && !tx->body.kernels.empty()) << log;
                payments.push_back({sent->slate_id, tx->body.kernels[0].excess.hex(), !held});
                ++paid;
                log += fmt::format("    pay {} ttl {} {}\n", params.amount,
                                   params.time_to_live ? std::to_string(*params.time_to_live) : "none",
                                   held ? "held" : "posted");
            }
            for (auto& p : payments) {
                if (p.posted || !chance(30)) continue;
                auto tx = t.final_transaction(p.slate);
                p.posted = tx && t.node.push(*tx);
                log += fmt::format("    post late {}\n", p.excess.substr(0, 10));
            }
            if (const auto n = rng() % 3; n > 0) {
                t.node.mine(n);
                log += fmt::format("    mine {}\n", n);
            }

            // The misbehaving refresh.
            auto outs = db_tasks::read_outputs(*env_b, 0);
            ASSERT_TRUE(outs);
            for (const auto& o : *outs) {
                if (!chance(30)) continue;
                front_b.hide(hex_of(o.output.commitment));
                log += fmt::format("    hide output {}\n", hex_of(o.output.commitment).substr(0, 10));
            }
            for (const auto& p : payments) {
                if (!chance(30)) continue;
                front_b.hide_kernel(p.excess);
                log += fmt::format("    hide kernel {}\n", p.excess.substr(0, 10));
            }
            if (chance(20)) {
                front_b.lag(true);
                log += "    lag a block\n";
            }
            if (chance(30)) {
                static const char* kMethods[] = {"get_tip", "get_outputs", "get_kernel",
                                                 "get_unconfirmed_transactions"};
                const std::string method = kMethods[rng() % 4];
                const std::size_t nth = 1 + rng() % 3;
                front_b.before_call(method, nth, [&] { t.node.mine(1); });
                log += fmt::format("    mine before {} #{}\n", method, nth);
            }
            refresh_b("misbehaving");
            honest();
            if (chance(50)) refresh_b("honest");
        }

        // A few honest refreshes, with whatever was posted mined.
        honest();
        t.node.mine(1);
        for (int i = 0; i < 3; ++i) refresh_b("final");

        // The chain's truth about every output B ever stored.
        auto outs = db_tasks::read_outputs(*env_b, 0);
        ASSERT_TRUE(outs);
        std::vector<crypto::Commitment> ask;
        for (const auto& o : *outs)
            ask.push_back(*crypto::commitment_from_bytes(
                crypto::ByteView(o.output.commitment.data(), o.output.commitment.size())));
        auto chain = t.node.io.run(node::client::get_outputs(*t.node.client, ask));
        ASSERT_TRUE(chain) << log;
        std::set<store::CommitmentBytes> on_chain;
        for (const auto& c : *chain) on_chain.insert(c.commitment.bytes());
        std::uint64_t expected_total = 0;
        std::set<TxId> confirmed_by_chain;
        for (const auto& o : *outs) {
            const bool there = on_chain.contains(o.output.commitment);
            EXPECT_EQ(o.output.status == store::OutputStatus::Unspent, there)
                << hex_of(o.output.commitment) << " status " << static_cast<int>(o.output.status) << "\n"
                << log;
            if (there) expected_total += o.output.amount;
            if (there && o.output.tx_id) confirmed_by_chain.insert(*o.output.tx_id);
        }
        EXPECT_EQ(ops_testing::total_of(*t.b), expected_total) << log;
        auto txs = read_transaction(*env_b->store, [](store::StoreTx& s) { return s.list_transactions(0); });
        ASSERT_TRUE(txs);
        for (const auto& tx : *txs) {
            // B never spends: any spend is a false one that must be gone.
            EXPECT_EQ(tx.direction, store::TxDirection::Incoming) << tx.id << "\n" << log;
            EXPECT_EQ(tx.state == store::TxStatus::Confirmed, confirmed_by_chain.contains(tx.id))
                << tx.id << " state " << static_cast<int>(tx.state) << "\n"
                << log;
        }
        if (HasFailure()) {
            std::cout << "schedules (replay with KORVO_SCHEDULE_SEEDS):\n" << log;
            return;
        }
    }
    if (std::getenv("KORVO_SCHEDULE_PRINT")) std::cout << log;
}

// A node whose answers leave out every confirmed output of the wallet, deeper
// than any reorg reaches: the refresh keeps them and says so, and the
// balance stays; an answer that holds them again ends the doubt, and only
// answers that go on leaving them out for a reorg's depth, in blocks and in
// the wallet's own time, are taken.
TEST(RefreshNodeData, AnswersLeavingOutMoreThanAReorgCouldKeepTheBalanceUntilLaterAnswersAgree) {
    TwoWallets t;
    auto clock = std::make_shared<ShiftedClock>();
    t.env.clock = clock;
    auto front = fund_behind(t);
    const auto depth = chain_constants::final_depth(Network::Zevadev);
    t.node.mine(depth + 10);
    completed(t.env, *t.a);
    const auto before = total_of(*t.a);
    ASSERT_GT(before, 0u);
    auto hide_all = [&] {
        auto outs = db_tasks::read_outputs(*t.a->open_state().value()->env, 0);
        ASSERT_TRUE(outs);
        for (const auto& o : *outs)
            if (o.output.status == store::OutputStatus::Unspent) front->hide(hex_of(o.output.commitment));
    };

    hide_all();
    auto doubted = completed(t.env, *t.a);
    EXPECT_EQ(total_of(*t.a), before);
    EXPECT_GT(doubted.outputs_held, 0u);
    EXPECT_EQ(doubted.outputs_spent, 0u);

    front->show_all();
    auto honest = completed(t.env, *t.a);
    EXPECT_EQ(honest.outputs_held, 0u);
    EXPECT_EQ(total_of(*t.a), before);

    hide_all();
    EXPECT_GT(completed(t.env, *t.a).outputs_held, 0u);
    t.node.mine(depth - 1);
    EXPECT_GT(completed(t.env, *t.a).outputs_held, 0u);
    EXPECT_EQ(total_of(*t.a), before);
    t.node.mine(1);
    // A reorg's depth of blocks, come faster than the chain makes them.
    EXPECT_GT(completed(t.env, *t.a).outputs_held, 0u);
    EXPECT_EQ(total_of(*t.a), before);
    clock->shift += static_cast<std::int64_t>(depth) * 60;
    auto taken = completed(t.env, *t.a);
    EXPECT_EQ(taken.outputs_held, 0u);
    EXPECT_GT(taken.outputs_spent, 0u);
    EXPECT_EQ(total_of(*t.a), 0u);
}

// A node that claims tips above the chain's, the wallet's outputs left out
// or not, in one jump or in steps adding up, and then answers honestly at
// its real, lower tip. No lie takes an output or the balance; the wallet
// follows the honest node back down at its next refresh (which says the
// node was behind rather than completing), and the refresh after that
// completes at the node's tip with the balance whole and up to date: the
// claimed tips held no block of the wallet.
TEST(RefreshNodeData, TipsAboveTheChainNeverTakeOutputsAndTheWalletFollowsTheHonestTipDown) {
    struct Answer {
        std::int64_t offset;
        bool hide;
    };
    struct Case {
        const char* name;
        std::vector<Answer> lies;
    };
    const auto depth = static_cast<std::int64_t>(chain_constants::final_depth(Network::Zevadev));
    const Case cases[] = {
        {"outputs left out, then a tip a reorg's depth above", {{0, true}, {depth, true}}},
        {"a tip a reorg's depth above, outputs all shown", {{depth, false}}},
        {"outputs left out, smaller jumps adding up past a reorg's depth",
         {{0, true}, {depth / 3, true}, {2 * depth / 3, true}, {depth, true}, {depth + depth / 3, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoWallets t;
        auto front = fund_behind(t);
        const std::uint64_t tip = t.node.mine(static_cast<int>(depth) + 10);
        completed(t.env, *t.a);
        const auto before = total_of(*t.a);
        ASSERT_GT(before, 0u);
        auto wallet_tip = [&] {
            auto b = db_tasks::read_balance(*t.a->open_state().value()->env, 0);
            EXPECT_TRUE(b);
            return b ? b->tip_height : 0;
        };
        std::vector<std::string> unspent;
        const auto outputs = db_tasks::read_outputs(*t.a->open_state().value()->env, 0);
        ASSERT_TRUE(outputs);
        for (const auto& o : *outputs)
            if (o.output.status == store::OutputStatus::Unspent) unspent.push_back(hex_of(o.output.commitment));

        for (const auto& lie : c.lies) {
            SCOPED_TRACE(lie.offset);
            front->tip_offset(lie.offset);
            for (const auto& h : unspent)
                if (lie.hide) front->hide(h);
            auto r = completed(t.env, *t.a);
            EXPECT_EQ(r.outputs_spent, 0u);
            EXPECT_EQ(total_of(*t.a), before);
            front->show_all();
        }
        const auto claimed = wallet_tip();
        EXPECT_GT(claimed, tip) << "the lies were taken as the tip";

        front->tip_offset(0);
        auto behind = t.env.run(refresh::refresh(*t.a));
        ASSERT_TRUE(behind) << behind.error().message();
        EXPECT_TRUE(std::holds_alternative<refresh::NodeBehind>(*behind)) << "not up to date above the node";
        EXPECT_EQ(wallet_tip(), tip);
        auto honest = completed(t.env, *t.a);
        EXPECT_EQ(honest.outputs_held, 0u);
        EXPECT_EQ(honest.outputs_spent, 0u);
        // The claimed tip holds no block of the wallet: the honest node is
        // not told behind it, now or later.
        EXPECT_EQ(honest.behind_seen_tip, std::nullopt) << "a claimed tip outlived itself";
        EXPECT_EQ(wallet_tip(), tip);
        EXPECT_EQ(total_of(*t.a), before);
        t.node.mine(static_cast<int>(claimed - tip));
        EXPECT_EQ(completed(t.env, *t.a).behind_seen_tip, std::nullopt);
    }
}

// Nodes whose answers leave out a few of the wallet's outputs, in the ways a
// liar can pick them: one output, a different half on each refresh, the
// outputs younger than a reorg's depth. No answer that hides them moves one
// to spent (every refresh says the answers look wrong instead), and once
// the node answers honestly the balance is the one a copy of the same
// wallet on an honest node shows.
TEST(RefreshNodeData, AnswersThatHideSomeOutputsNeverSpendThem) {
    using Outs = std::vector<store::WalletOutputRecord>;
    struct Case {
        const char* name;
        /// The outputs to hide at the refresh with this index.
        std::function<bool(const store::WalletOutputRecord&, std::size_t nth, int refresh, std::uint64_t tip)> hide;
    };
    const auto depth = chain_constants::final_depth(Network::Zevadev);
    const Case cases[] = {
        {"hide one output", [](const auto&, std::size_t nth, int, std::uint64_t) { return nth == 0; }},
        {"hide half the outputs each refresh",
         [](const auto&, std::size_t nth, int refresh, std::uint64_t) {
             return nth % 2 == static_cast<std::size_t>(refresh % 2);
         }},
        {"hide young outputs",
         [depth](const auto& o, std::size_t, int, std::uint64_t tip) { return o.height + depth > tip; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoWallets t;
        auto front = fund_behind(t);
        std::uint64_t tip = t.node.mine(depth + 10);
        // Both copies know every reward so far, the young ones included.
        ops_testing::Folder fc;
        auto control = t.env.wallet(fc.path, std::make_shared<MemorySecretStorage>(),
                                    node_client(t.node.process->url()), Network::Zevadev);
        ASSERT_TRUE(t.env.run(restore(*control, crypto::Secret("pass-word-c"), crypto::Secret(kPhraseP))));
        auto o = scan::default_options(Network::Zevadev);
        o.start = scan::ScanStart::Genesis;
        ASSERT_TRUE(t.env.run(scan::scan(*control, o, scan::new_cancel_flag())));
        ASSERT_TRUE(t.env.run(scan::scan(*t.a, o, scan::new_cancel_flag())));
        completed(t.env, *t.a);

        auto unspent = [&] {
            auto outs = db_tasks::read_outputs(*t.a->open_state().value()->env, 0);
            EXPECT_TRUE(outs);
            Outs out;
            if (outs)
                for (const auto& r : *outs)
                    if (r.output.status == store::OutputStatus::Unspent) out.push_back(r.output);
            return out;
        };
        const auto first = unspent();
        ASSERT_GT(first.size(), 2u);
        for (int refresh = 0; refresh < 5; ++refresh) {
            SCOPED_TRACE(refresh);
            front->show_all();
            std::size_t hidden = 0;
            for (std::size_t i = 0; i < first.size(); ++i) {
                if (!c.hide(first[i], i, refresh, tip)) continue;
                front->hide(hex_of(first[i].commitment));
                ++hidden;
            }
            ASSERT_GT(hidden, 0u);
            auto r = completed(t.env, *t.a);
            EXPECT_EQ(r.outputs_spent, 0u);
            EXPECT_EQ(r.outputs_held, hidden);
            EXPECT_EQ(unspent().size(), first.size());
            tip = t.node.mine(1);
        }

        front->show_all();
        auto honest = completed(t.env, *t.a);
        EXPECT_EQ(honest.outputs_held, 0u);
        completed(t.env, *control);
        EXPECT_EQ(total_of(*t.a), total_of(*control));
    }
}

}  // namespace
}  // namespace korvo::wallet
