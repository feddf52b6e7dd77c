// The refresh against the node stand-in: a wallet restored from its phrase
// pays another by file; once the payment is mined, each wallet's refresh
// confirms its side and the balances match the amount and fee exactly. The
// first scan of a wallet whose phrase was made here starts a little before
// the tip the node had when it was made, however long it stayed closed
// before that scan (the whole chain when that tip is not known or the
// node's chain does not reach it), the next
// one resumes from where it ended (so blocks mined while the wallet was
// closed are scanned), and a wallet that took a payment before its first
// scan scans the whole chain.
#include <gtest/gtest.h>

#include "korvo/keychain/mnemonic.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/chain_constants.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/scan.hpp"
#include "ops_fixture.hpp"
#include "sync_fixture.hpp"
#include "sync_wallets_fixture.hpp"

namespace korvo::wallet {
namespace {

using namespace sync_testing;
using ops_testing::Env;
using ops_testing::Folder;
using ops_testing::state_of;
using ops_testing::total_of;

TEST(RefreshOnStandIn, ConfirmsTheSendAndTheReceiveToTheLastUnit) {
    StandIn node(kPhraseP);
    ASSERT_TRUE(node.fund(Keys::of(kPhraseP), 5, 400'000'000, 5));

    Env env;
    Folder fa, fb, files;
    auto a = env.wallet(fa.path, std::make_shared<MemorySecretStorage>(), node.wallet_client(), Network::Zevadev);
    auto b = env.wallet(fb.path, std::make_shared<MemorySecretStorage>(), node.wallet_client(), Network::Zevadev);
    ASSERT_TRUE(env.run(restore(*a, crypto::Secret("pass-word-a"), crypto::Secret(kPhraseP))));
    ASSERT_TRUE(env.run(create(*b, crypto::Secret("pass-word-b"), WordCount::Words12)));
    auto o = scan::default_options(Network::Zevadev);
    o.start = scan::ScanStart::Genesis;
    auto scanned = env.run(scan::scan(*a, o, scan::new_cancel_flag()));
    ASSERT_TRUE(scanned) << scanned.error().message();
    const std::uint64_t a_before = total_of(*a);
    // Coinbases 2 to 5 (block 5's holds the fan-out's fee), the fanned-out
    // outputs and their change: five rewards in all.
    EXPECT_EQ(a_before, 5 * kReward);

    SendParams params;
    params.amount = 150'000'000;
    params.time_to_live = 1440;
    const auto s1 = files.path / "pay.slate";
    auto sent = env.run(send(*a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    auto got = env.run(receive_file(*b, s1));
    ASSERT_TRUE(got) << got.error().chain();
    auto done = env.run(finalize(*a, "file", transport::file::response_path(s1).string(), true));
    ASSERT_TRUE(done) << done.error().chain();
    ASSERT_TRUE(done->posted);

    // Before the block: nothing is confirmed yet.
    auto early = env.run(refresh::refresh(*a));
    ASSERT_TRUE(early) << early.error().message();
    EXPECT_EQ(state_of(*a, sent->tx_id), store::TxStatus::Posted);

    ASSERT_EQ(node.mine(1), 6u);
    auto ra = env.run(refresh::refresh(*a));
    ASSERT_TRUE(ra) << ra.error().message();
    auto* ca = std::get_if<refresh::Completed>(&*ra);
    ASSERT_NE(ca, nullptr);
    EXPECT_EQ(ca->height, 6u);
    EXPECT_EQ(ca->transactions_confirmed, 1u);
    EXPECT_EQ(ca->outputs_confirmed, 1u);  // the change
    EXPECT_GE(ca->outputs_spent, 1u);      // the locked inputs
    EXPECT_EQ(state_of(*a, sent->tx_id), store::TxStatus::Confirmed);
    EXPECT_EQ(total_of(*a), a_before - params.amount - sent->fee);

    auto rb = env.run(refresh::refresh(*b));
    ASSERT_TRUE(rb) << rb.error().message();
    EXPECT_EQ(state_of(*b, got->tx_id), store::TxStatus::Confirmed);
    EXPECT_EQ(total_of(*b), params.amount);

    // A second refresh changes nothing.
    auto again = env.run(refresh::refresh(*a));
    ASSERT_TRUE(again) << again.error().message();
    auto* c2 = std::get_if<refresh::Completed>(&*again);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2->transactions_confirmed, 0u);
    EXPECT_EQ(c2->outputs_spent, 0u);
    EXPECT_EQ(total_of(*a), a_before - params.amount - sent->fee);
}

/// A refresh followed by its short scan, as the session runs them.
std::variant<scan::ScanResult, refresh::NotScanned> refresh_and_scan(Env& env, Wallet& w) {
    auto r = env.run(refresh::refresh(w));
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    auto s = env.run(refresh::refresh_scan(w));
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return s.value_or(refresh::NotScanned{});
}

const balance::AccountBalance& balance_of(const std::vector<balance::AccountBalance>& all) { return all.at(0); }

TEST(RefreshOnStandIn, AWalletMadeFromANewPhraseFindsTheRewardsMinedToItAfterwards) {
    // The stand-in mines to the phrase of the wallet made below; nothing is
    // mined before the wallet exists.
    const std::string phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
    StandIn node(phrase);
    Env env;
    Folder made_dir, created_dir, restored_dir;
    auto made = env.wallet(made_dir.path, std::make_shared<MemorySecretStorage>(), node.wallet_client());
    auto seed = keychain::mnemonic::parse_phrase(crypto::Secret(phrase));
    ASSERT_TRUE(seed);
    ASSERT_TRUE(env.run(create_from_seed(*made, *seed, false)));
    // The same for a wallet whose phrase the core draws itself, and none for
    // a restored one: it owes its restore scan first.
    auto created = env.wallet(created_dir.path, std::make_shared<MemorySecretStorage>(), node.wallet_client());
    ASSERT_TRUE(env.run(create(*created, crypto::Secret("pass-word-c"), WordCount::Words12)));
    auto restored = env.wallet(restored_dir.path, std::make_shared<MemorySecretStorage>(), node.wallet_client());
    ASSERT_TRUE(env.run(restore(*restored, crypto::Secret("pass-word-r"), crypto::Secret(phrase))));

    EXPECT_TRUE(std::holds_alternative<scan::ScanResult>(refresh_and_scan(env, *made)));
    EXPECT_TRUE(std::holds_alternative<scan::ScanResult>(refresh_and_scan(env, *created)));
    EXPECT_TRUE(std::holds_alternative<refresh::NotScanned>(refresh_and_scan(env, *restored)));
    EXPECT_EQ(total_of(*made), 0u);

    // Three rewards: none has matured at tip 3 (the wallet counts its
    // network's maturity, not the stand-in's).
    const std::uint64_t maturity = chain_constants::coinbase_maturity(Network::Zevadev);
    ASSERT_GT(maturity, 3u);
    ASSERT_EQ(node.mine(3), 3u);
    auto found = refresh_and_scan(env, *made);
    ASSERT_TRUE(std::holds_alternative<scan::ScanResult>(found));
    EXPECT_EQ(std::get<scan::ScanResult>(found).counters.restored, 3u);
    auto rows = read_transaction(*made->open_state().value()->env->store,
                                 [](store::StoreTx& s) { return s.list_outputs(0, std::nullopt); });
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    for (const auto& o : *rows) {
        SCOPED_TRACE(o.height);
        EXPECT_TRUE(balance::is_coinbase(o));
        EXPECT_EQ(o.amount, kReward);
        EXPECT_EQ(o.status, store::OutputStatus::Unspent);
        EXPECT_EQ(o.lock_height, o.height + maturity);
    }
    auto early = db_tasks::read_summary(*made->open_state().value()->env);
    ASSERT_TRUE(early) << early.error().message();
    EXPECT_EQ(balance_of(*early).immature, 3 * kReward);
    EXPECT_EQ(balance_of(*early).total, 3 * kReward);
    EXPECT_EQ(balance_of(*early).spendable, 0u);

    // Blocks up to the first three's maturity: those three have matured
    // (six confirmations and more), the new ones have not (the oldest is at
    // its 30th confirmation, its tip one below its lock height); the next
    // scan finds only the new ones and keeps what it found before.
    ASSERT_EQ(node.mine(maturity), 3 + maturity);
    auto later = refresh_and_scan(env, *made);
    ASSERT_TRUE(std::holds_alternative<scan::ScanResult>(later));
    EXPECT_EQ(std::get<scan::ScanResult>(later).counters.restored, maturity);
    auto after = db_tasks::read_summary(*made->open_state().value()->env);
    ASSERT_TRUE(after) << after.error().message();
    EXPECT_EQ(balance_of(*after).immature, maturity * kReward);
    EXPECT_EQ(balance_of(*after).spendable, 3 * kReward);
    EXPECT_EQ(balance_of(*after).total, (3 + maturity) * kReward);
}

/// Where the short scan after a refresh started (none when it did not run).
std::optional<std::uint64_t> scan_start_after_refresh(Env& env, Wallet& w) {
    auto r = refresh_and_scan(env, w);
    const auto* scanned = std::get_if<scan::ScanResult>(&r);
    if (!scanned) return std::nullopt;
    return scanned->start_height;
}

TEST(FirstScanOfANewWallet, StartsNearTheFirstTipItSeesAndResumesFromWhereItEnded) {
    TwoWallets t;
    t.fund();
    ASSERT_EQ(t.node.mine(295), 300u);
    t.open(t.node.process->url(), t.node.process->url());

    EXPECT_EQ(scan_start_after_refresh(t.env, *t.b), 200u);
    // Closed while 150 blocks are mined: the next scan covers them.
    ASSERT_EQ(t.node.mine(150), 450u);
    const auto next = scan_start_after_refresh(t.env, *t.b);
    ASSERT_TRUE(next);
    EXPECT_LE(*next, 301u);
}

TEST(FirstScanOfANewWallet, StartsAtTheTipOfItsCreationThoughItStayedClosedUntilLater) {
    // Made at tip 150, closed before any scan, paid by the 200 blocks mined
    // meanwhile, opened: every one of those rewards is found.
    const std::string phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
    StandIn node(phrase);
    Env env;
    Folder dir;
    ASSERT_EQ(node.mine(150), 150u);
    auto w = env.wallet(dir.path, std::make_shared<MemorySecretStorage>(), node.wallet_client());
    auto seed = keychain::mnemonic::parse_phrase(crypto::Secret(phrase));
    ASSERT_TRUE(seed);
    ASSERT_TRUE(env.run(create_from_seed(*w, *seed, false)));
    w->lock();
    ASSERT_EQ(node.mine(200), 350u);
    ASSERT_TRUE(env.run(open_from_seed(*w, *seed)));
    auto r = refresh_and_scan(env, *w);
    const auto* scanned = std::get_if<scan::ScanResult>(&r);
    ASSERT_NE(scanned, nullptr);
    EXPECT_EQ(scanned->start_height, 50u);
    // Blocks 50 to 350: the 200 mined while it was closed among them.
    EXPECT_EQ(scanned->counters.restored, 301u);
    EXPECT_EQ(total_of(*w), 301 * kReward);
}

TEST(FirstScanOfANewWallet, StartsBelowItsCreationHeightOnlyOnAChainThatReachesIt) {
    // The creation height kept with the wallet is the tip of the node it
    // was made on. A node whose chain is shorter holds another chain (a
    // stand-in the wallet was made on, a node since reset): the first scan
    // there reads it from its start, or the rewards on it would never be found.
    const std::string phrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
    const struct {
        const char* what;
        std::string made_at;
        std::uint64_t start;
        std::uint64_t restored;
    } cases[] = {
        {"the tip at the creation height", "350", 250, 101},
        {"the tip one below it", "351", 0, 350},
        {"a far longer chain it was made on", "5000", 0, 350},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StandIn node(phrase);
        Env env;
        Folder dir;
        auto w = env.wallet(dir.path, std::make_shared<MemorySecretStorage>(), node.wallet_client());
        auto seed = keychain::mnemonic::parse_phrase(crypto::Secret(phrase));
        ASSERT_TRUE(seed);
        ASSERT_TRUE(env.run(create_from_seed(*w, *seed, false)));
        auto& st = *w->open_state().value()->env->store;
        auto kept =
            write_transaction(st, [&](store::StoreTx& s) { return s.set_setting(chain::kMadeAtHeightKey, c.made_at); });
        ASSERT_TRUE(kept) << kept.error().message();
        ASSERT_EQ(node.mine(350), 350u);
        auto r = refresh_and_scan(env, *w);
        const auto* scanned = std::get_if<scan::ScanResult>(&r);
        ASSERT_NE(scanned, nullptr);
        EXPECT_EQ(scanned->start_height, c.start);
        EXPECT_EQ(scanned->counters.restored, c.restored);
        EXPECT_EQ(total_of(*w), c.restored * kReward);
        // The next scan resumes from where this one ended, on either chain.
        ASSERT_EQ(node.mine(10), 360u);
        EXPECT_EQ(scan_start_after_refresh(env, *w), 250u);
        EXPECT_EQ(total_of(*w), (c.restored + 10) * kReward);
    }
}

TEST(FirstScanOfANewWallet, OfAWalletMadeWithAPasswordStartsAtItsCreationTip) {
    TwoWallets t;
    t.fund();
    ASSERT_EQ(t.node.mine(295), 300u);
    t.open(t.node.process->url(), t.node.process->url());
    t.b->lock();
    ASSERT_EQ(t.node.mine(150), 450u);
    ASSERT_TRUE(t.env.run(open(*t.b, crypto::Secret("pass-word-b"))));
    EXPECT_EQ(scan_start_after_refresh(t.env, *t.b), 200u);
}

TEST(FirstScanOfANewWallet, WithoutAKnownCreationTipScansTheWholeChain) {
    // A wallet made before the creation tip was kept (or while no node
    // answered) has only the mark that it is new.
    TwoWallets t;
    t.fund();
    ASSERT_EQ(t.node.mine(95), 100u);
    t.open(t.node.process->url(), t.node.process->url());
    auto& st = *t.b->open_state().value()->env->store;
    auto cleared = write_transaction(st, [](store::StoreTx& s) { return s.delete_setting(chain::kMadeAtHeightKey); });
    ASSERT_TRUE(cleared) << cleared.error().message();
    ASSERT_EQ(t.node.mine(150), 250u);
    EXPECT_EQ(scan_start_after_refresh(t.env, *t.b), 0u);
}

TEST(FirstScanOfANewWallet, AfterAPaymentTakenBeforeItScansTheWholeChain) {
    TwoWallets t;
    t.fund();
    ASSERT_EQ(t.node.mine(195), 200u);
    t.open(t.node.process->url(), t.node.process->url());

    SendParams params;
    params.amount = 150'000'000;
    const auto s1 = t.files.path / "pay.slate";
    auto sent = t.env.run(send(*t.a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    auto got = t.env.run(receive_file(*t.b, s1));
    ASSERT_TRUE(got) << got.error().chain();
    auto done = t.env.run(finalize(*t.a, "file", transport::file::response_path(s1).string(), true));
    ASSERT_TRUE(done) << done.error().chain();
    ASSERT_EQ(t.node.mine(150), 350u);

    EXPECT_EQ(scan_start_after_refresh(t.env, *t.b), 0u);
    EXPECT_EQ(total_of(*t.b), 150'000'000u);
}

// One wallet restored on two computers: the first pays by file and its
// payment is mined. Both copies, refreshing as the session does (a refresh,
// its short scan, and a refresh again when the scan found something), end
// with the same balance, the chain's; the copy that did not pay shows the
// coins the other spent as spent, without waiting a reorg's depth, and no
// refresh of either says the node's answers look wrong.
TEST(RefreshOnStandIn, TwoCopiesOfOneWalletAgreeOnceOnePaymentOfOneIsMined) {
    TwoWallets t;
    t.fund();
    ASSERT_EQ(t.node.mine(40), 45u);
    t.open(t.node.process->url(), t.node.process->url());
    Folder fc;
    auto copy = t.env.wallet(fc.path, std::make_shared<MemorySecretStorage>(), node_client(t.node.process->url()),
                             Network::Zevadev);
    ASSERT_TRUE(t.env.run(restore(*copy, crypto::Secret("pass-word-c"), crypto::Secret(kPhraseP))));
    auto o = scan::default_options(Network::Zevadev);
    o.start = scan::ScanStart::Genesis;
    ASSERT_TRUE(t.env.run(scan::scan(*copy, o, scan::new_cancel_flag())));
    for (auto* w : {t.a.get(), copy.get()}) EXPECT_EQ(completed(t.env, *w).outputs_held, 0u);
    ASSERT_EQ(total_of(*t.a), total_of(*copy));

    SendParams params;
    params.amount = 150'000'000;
    const auto s1 = t.files.path / "pay.slate";
    auto sent = t.env.run(send(*t.a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    auto got = t.env.run(receive_file(*t.b, s1));
    ASSERT_TRUE(got) << got.error().chain();
    auto done = t.env.run(finalize(*t.a, "file", transport::file::response_path(s1).string(), true));
    ASSERT_TRUE(done) << done.error().chain();
    auto inputs = read_transaction(*t.a->open_state().value()->env->store,
                                   [&](store::StoreTx& s) { return s.list_transaction_outputs(sent->tx_id); });
    ASSERT_TRUE(inputs);
    std::vector<store::CommitmentBytes> spent;
    for (const auto& i : *inputs)
        if (i.status == store::OutputStatus::Locked) spent.push_back(i.commitment);
    ASSERT_FALSE(spent.empty());
    // The copy refreshes while the payment waits in the pool: nothing moves.
    completed(t.env, *copy);
    ASSERT_EQ(t.node.mine(2), 47u);

    for (auto* w : {t.a.get(), copy.get()}) {
        SCOPED_TRACE(w == t.a.get() ? "the copy that paid" : "the other copy");
        auto first = completed(t.env, *w);
        auto s = t.env.run(refresh::refresh_scan(*w));
        ASSERT_TRUE(s) << s.error().message();
        auto second = completed(t.env, *w);
        EXPECT_EQ(second.outputs_held, 0u) << "held before the scan: " << first.outputs_held;
    }
    EXPECT_EQ(state_of(*t.a, sent->tx_id), store::TxStatus::Confirmed);
    EXPECT_EQ(total_of(*copy), total_of(*t.a));
    auto& cs = *copy->open_state().value()->env->store;
    for (const auto& c : spent) {
        auto row = read_transaction(cs, [&](store::StoreTx& s) { return s.get_output(c); });
        ASSERT_TRUE(row && *row);
        EXPECT_EQ((*row)->status, store::OutputStatus::Spent);
    }
    // And the next refreshes of both hold nothing either.
    for (auto* w : {t.a.get(), copy.get()}) EXPECT_EQ(completed(t.env, *w).outputs_held, 0u);
    EXPECT_EQ(total_of(*copy), total_of(*t.a));
}

}  // namespace
}  // namespace korvo::wallet
