// Cancel and release against the node stand-in: a kernel in the pool, a
// kernel on chain, a send never answered, and release before and after
// its release height.
#include <gtest/gtest.h>

#include "ops_fixture.hpp"
#include "sync_fixture.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/scan.hpp"

namespace korvo::wallet {
namespace {

using namespace sync_testing;
using ops_testing::Env;
using ops_testing::Folder;

store::TxStatus state_of(const Wallet& w, TxId id) {
    auto d = db_tasks::read_transaction_details(*w.open_state().value()->env, id);
    EXPECT_TRUE(d) << d.error().message();
    return d ? d->tx.state : store::TxStatus::Sent;
}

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
    auto keys = Keys::of(kPhraseP);
    ASSERT_EQ(node.mine(4), 4u);
    std::vector<Planned> plan;
    for (std::uint32_t i = 0; i < 4; ++i) plan.push_back({0, 0x100100u + i, 500'000'000ull + i});
    ASSERT_TRUE(node.push(fan_out(keys, 1, kReward, plan, 0x100200u).first));
    ASSERT_EQ(node.mine(1), 5u);

    Env env;
    Folder fa, fb, files;
    auto a = env.wallet(fa.path, std::make_shared<MemorySecretStorage>(), node.wallet_client(), Network::Zevadev);
    auto b = env.wallet(fb.path, std::make_shared<MemorySecretStorage>(), node.wallet_client(), Network::Zevadev);
    ASSERT_TRUE(env.run(restore(*a, "pass-word-a", kPhraseP)));
    ASSERT_TRUE(env.run(create(*b, "pass-word-b", WordCount::Words12)));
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

}  // namespace
}  // namespace korvo::wallet
