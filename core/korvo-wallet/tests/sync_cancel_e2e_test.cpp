// Cancel and release against the node stand-in: a kernel in the pool, a
// kernel on chain, a send never answered, release before and after its
// release height, and a locked input a node missed that comes back once
// its send is cancelled.
#include <gtest/gtest.h>

#include "korvo/transport/files.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/scan.hpp"
#include "ops_fixture.hpp"
#include "sync_fixture.hpp"

namespace korvo::wallet {
namespace {

using namespace sync_testing;
using ops_testing::Env;
using ops_testing::Folder;
using ops_testing::state_of;

std::size_t count_status(const Wallet& w, store::OutputStatus st) {
    auto outs = db_tasks::read_outputs(*w.open_state().value()->env, 0);
    std::size_t n = 0;
    if (outs)
        for (const auto& o : *outs) n += o.output.status == st;
    return n;
}

void set_kernel_absent(const Wallet& w, TxId id, std::int64_t height) {
    auto env = w.open_state().value()->env;
    auto r = write_transaction(*env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
        auto m = s.get_tx_marks(id);
        if (!m) return std::unexpected(m.error());
        m->kernel_absent_at = height;
        return s.put_tx_marks(id, *m);
    });
    ASSERT_TRUE(r) << r.error().message();
}

TEST(CancelOnStandIn, PoolChainAndReleaseHeightDecide) {
    StandIn node(kPhraseP);
    ASSERT_TRUE(node.fund(Keys::of(kPhraseP), 4, 500'000'000, 5));

    Env env;
    Folder fa, fb, files;
    auto a = env.wallet(fa.path, std::make_shared<MemorySecretStorage>(), node.wallet_client(), Network::Zevadev);
    auto b = env.wallet(fb.path, std::make_shared<MemorySecretStorage>(), node.wallet_client(), Network::Zevadev);
    ASSERT_TRUE(env.run(restore(*a, crypto::Secret("pass-word-a"), crypto::Secret(kPhraseP))));
    ASSERT_TRUE(env.run(create(*b, crypto::Secret("pass-word-b"), WordCount::Words12)));
    auto o = scan::default_options(Network::Zevadev);
    o.start = scan::ScanStart::Genesis;
    ASSERT_TRUE(env.run(scan::scan(*a, o, scan::new_cancel_flag())));

    // A send never answered has no kernel: cancelled without asking the
    // node, and its locked input is unspent again.
    SendParams params;
    params.amount = 100'000'000;
    params.time_to_live = 1440;
    auto lone = env.run(send(*a, params, SlateTarget::export_to("file", files.path / "lone.slate")));
    ASSERT_TRUE(lone) << lone.error().chain();
    EXPECT_EQ(count_status(*a, store::OutputStatus::Locked), 1u);
    auto c0 = env.run(cancel::cancel(*a, lone->tx_id));
    ASSERT_TRUE(c0) << c0.error().chain();
    EXPECT_EQ(state_of(*a, lone->tx_id), store::TxStatus::Cancelled);
    EXPECT_EQ(count_status(*a, store::OutputStatus::Locked), 0u);
    auto c0again = env.run(cancel::cancel(*a, lone->tx_id));
    EXPECT_TRUE(c0again) << c0again.error().chain();

    // A payment finalized and posted: its kernel waits in the pool.
    const auto s1 = files.path / "pay.slate";
    auto sent = env.run(send(*a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    auto got = env.run(receive_file(*b, s1));
    ASSERT_TRUE(got) << got.error().chain();
    auto done = env.run(finalize(*a, "file", transport::file::response_path(s1).string(), true));
    ASSERT_TRUE(done && done->posted) << (done ? "not posted" : done.error().chain());

    struct Case {
        const char* what;
        std::shared_ptr<Wallet> wallet;
        TxId id;
        bool release;
        errors::WalletErrorKind expected;
    };
    // Posted: cancel refuses it before any node call; release is too early.
    // The receiver's payment: its kernel is in the pool.
    const std::vector<Case> pooled = {
        {"cancel of a posted send", a, sent->tx_id, false, errors::WalletErrorKind::Transition},
        {"release before the release height", a, sent->tx_id, true, errors::WalletErrorKind::NotReleasable},
        {"cancel of a pooled receipt", b, got->tx_id, false, errors::WalletErrorKind::InPool},
    };
    for (const auto& c : pooled) {
        auto r = env.run(c.release ? cancel::release(*c.wallet, c.id) : cancel::cancel(*c.wallet, c.id));
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind(), c.expected) << c.what << ": " << r.error().chain();
    }
    EXPECT_EQ(state_of(*b, got->tx_id), store::TxStatus::Received);

    ASSERT_EQ(node.mine(1), 6u);
    // Past the release height as far as the marks go, but on chain: release
    // searches from below the slate height and refuses; so does cancel.
    set_kernel_absent(*a, sent->tx_id, 1'000'000);
    const std::vector<Case> mined = {
        {"release of a mined send", a, sent->tx_id, true, errors::WalletErrorKind::OnChain},
        {"cancel of a mined receipt", b, got->tx_id, false, errors::WalletErrorKind::OnChain},
    };
    for (const auto& c : mined) {
        auto r = env.run(c.release ? cancel::release(*c.wallet, c.id) : cancel::cancel(*c.wallet, c.id));
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind(), c.expected) << c.what << ": " << r.error().chain();
    }
    EXPECT_EQ(state_of(*a, sent->tx_id), store::TxStatus::Posted);
    EXPECT_EQ(state_of(*b, got->tx_id), store::TxStatus::Received);
}

TEST(CancelOnStandIn, ReleaseFindsAKernelMinedJustBelowTheSlateHeight) {
    StandIn node(kPhraseP);
    ASSERT_TRUE(node.fund(Keys::of(kPhraseP), 2, 500'000'000, 5));
    // A's node runs five blocks ahead while A makes the slate, so the slate
    // height is 10 and the payment is mined at 6: within the margin of ten
    // blocks below the slate height.
    HidingNode front(node.process->port());
    Env env;
    Folder fa, fb, files;
    auto a = env.wallet(fa.path, std::make_shared<MemorySecretStorage>(), node_client(front.url()), Network::Zevadev);
    auto b = env.wallet(fb.path, std::make_shared<MemorySecretStorage>(), node.wallet_client(), Network::Zevadev);
    ASSERT_TRUE(env.run(restore(*a, crypto::Secret("pass-word-a"), crypto::Secret(kPhraseP))));
    ASSERT_TRUE(env.run(create(*b, crypto::Secret("pass-word-b"), WordCount::Words12)));
    auto o = scan::default_options(Network::Zevadev);
    o.start = scan::ScanStart::Genesis;
    ASSERT_TRUE(env.run(scan::scan(*a, o, scan::new_cancel_flag())));

    front.tip_offset(5);
    SendParams params;
    params.amount = 100'000'000;
    const auto s1 = files.path / "pay.slate";
    auto sent = env.run(send(*a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    front.tip_offset(0);
    auto got = env.run(receive_file(*b, s1));
    ASSERT_TRUE(got) << got.error().chain();
    auto done = env.run(finalize(*a, "file", transport::file::response_path(s1).string(), true));
    ASSERT_TRUE(done && done->posted) << (done ? "not posted" : done.error().chain());
    ASSERT_EQ(node.mine(1), 6u);

    set_kernel_absent(*a, sent->tx_id, 1'000'000);
    auto r = env.run(cancel::release(*a, sent->tx_id));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), errors::WalletErrorKind::OnChain) << r.error().chain();
    EXPECT_EQ(state_of(*a, sent->tx_id), store::TxStatus::Posted);
}

balance::AccountBalance balance_of(const Wallet& w) {
    auto b = db_tasks::read_balance(*w.open_state().value()->env, 0);
    EXPECT_TRUE(b) << b.error().message();
    return b ? *b : balance::AccountBalance{};
}

std::vector<store::WalletOutputRecord> outputs_in(const Wallet& w, store::OutputStatus st) {
    std::vector<store::WalletOutputRecord> out;
    auto outs = db_tasks::read_outputs(*w.open_state().value()->env, 0);
    EXPECT_TRUE(outs);
    if (outs)
        for (const auto& o : *outs)
            if (o.output.status == st) out.push_back(o.output);
    return out;
}

std::string hex_of(const store::CommitmentBytes& c) { return crypto::to_hex(crypto::ByteView(c.data(), c.size())); }

TEST(CancelOnStandIn, AnInputTheNodeMissedComesBackOnceTheSendIsCancelled) {
    StandIn node(kPhraseP);
    ASSERT_TRUE(node.fund(Keys::of(kPhraseP), 3, 700'000'000, 15));  // past the minimum confirmations
    HidingNode missing(node.process->port());

    Env env;
    Folder fa, files;
    auto a = env.wallet(fa.path, std::make_shared<MemorySecretStorage>(), node_client(missing.url()), Network::Zevadev);
    ASSERT_TRUE(env.run(restore(*a, crypto::Secret("pass-word-a"), crypto::Secret(kPhraseP))));
    auto o = scan::default_options(Network::Zevadev);
    o.start = scan::ScanStart::Genesis;
    ASSERT_TRUE(env.run(scan::scan(*a, o, scan::new_cancel_flag())));
    auto first = env.run(refresh::refresh(*a));
    ASSERT_TRUE(first) << first.error().message();
    const auto before = balance_of(*a);
    ASSERT_GT(before.spendable, 0u);

    SendParams params;
    params.amount = 100'000'000;
    params.time_to_live = 1440;
    auto sent = env.run(send(*a, params, SlateTarget::export_to("file", files.path / "pay.slate")));
    ASSERT_TRUE(sent) << sent.error().chain();
    const auto locked = outputs_in(*a, store::OutputStatus::Locked);
    ASSERT_EQ(locked.size(), 1u);
    const auto input = locked[0].commitment;

    // The node misses the locked input in both requests of a refresh: it
    // becomes spent, and no spend by another wallet is booked for it.
    missing.hide(hex_of(input));
    auto missed = env.run(refresh::refresh(*a));
    ASSERT_TRUE(missed) << missed.error().message();
    EXPECT_EQ(missing.left_out(), 2u);
    ASSERT_EQ(outputs_in(*a, store::OutputStatus::Spent).size(), 1u);
    EXPECT_EQ(outputs_in(*a, store::OutputStatus::Spent)[0].commitment, input);
    auto listed = db_tasks::read_transactions(*a->open_state().value()->env, 0);
    ASSERT_TRUE(listed);
    const auto transactions = listed->size();

    // The send is given up (never answered: no node call); its input stays
    // spent while the node still misses it.
    auto cancelled = env.run(cancel::cancel(*a, sent->tx_id));
    ASSERT_TRUE(cancelled) << cancelled.error().chain();
    EXPECT_EQ(state_of(*a, sent->tx_id), store::TxStatus::Cancelled);
    auto still = env.run(refresh::refresh(*a));
    ASSERT_TRUE(still) << still.error().message();
    EXPECT_EQ(outputs_in(*a, store::OutputStatus::Spent).size(), 1u);
    EXPECT_LT(balance_of(*a).total, before.total);

    // The node has it again: unspent, and the balance is what it was.
    missing.show_all();
    auto back = env.run(refresh::refresh(*a));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(outputs_in(*a, store::OutputStatus::Spent).empty());
    const auto after = balance_of(*a);
    EXPECT_EQ(after.total, before.total);
    EXPECT_EQ(after.spendable, before.spendable);
    listed = db_tasks::read_transactions(*a->open_state().value()->env, 0);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), transactions);

    // And it can be spent: the same send again takes the same input.
    auto again = env.run(send(*a, params, SlateTarget::export_to("file", files.path / "again.slate")));
    ASSERT_TRUE(again) << again.error().chain();
    const auto relocked = outputs_in(*a, store::OutputStatus::Locked);
    ASSERT_EQ(relocked.size(), 1u);
    EXPECT_EQ(relocked[0].commitment, input);
}

}  // namespace
}  // namespace korvo::wallet
