// The refresh against the node stand-in: a wallet restored from its phrase
// pays another by file; once the payment is mined, each wallet's refresh
// confirms its side and the balances match the amount and fee exactly.
#include <gtest/gtest.h>

#include "korvo/transport/files.hpp"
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

}  // namespace
}  // namespace korvo::wallet
