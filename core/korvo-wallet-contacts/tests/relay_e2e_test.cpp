// The sealed payment between two wallets with their contact mailboxes on
// the relay stand-in and the transaction on the node stand-in: pairing,
// the sealed slate, its answer and the posted notice all travel through
// the relay's mailboxes.
#if defined(KORVO_MURA_BIN) && defined(KORVO_RELAY_BIN)
#include <gtest/gtest.h>

#include "korvo/murabox/client.hpp"
#include "korvo/murabox/connection.hpp"
#include "korvo/murabox/tunnel.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "korvo/wallet_contacts/sealed.hpp"
#include "onchain_fixture.hpp"
#include "relay_process.hpp"

namespace korvo::wallet_contacts::testing {
namespace {

namespace mt = murabox::testing;
using wallet::WalletEventKind;
using wallet::ops_testing::state_of;
using wallet::ops_testing::total_of;

struct OnRelay : OnChain {
    void SetUp() override {
        mt::relay().fault("clear");
        const auto live = transport::address::relay_endpoint("127.0.0.1", mt::relay().plain_port(), true);
        auto cfg = murabox::client::new_config(live, mt::quick_tuning());
        cfg.answer_limit = std::chrono::seconds(10);
        cfg.connect_limit = std::chrono::seconds(5);
        auto tunnel = murabox::tunnel::new_tunnel(murabox::relay_connect::tls_settings(mt::relay().root_pem()).value(),
                                                  nullptr, nullptr, {});
        env.ctx.relays.own = live;
        env.ctx.relay = std::make_shared<MuraboxMailboxRelay>(cfg, tunnel, crypto::os_random());
        OnChain::SetUp();
    }
    void TearDown() override { mt::relay().fault("clear"); }
};

TEST_F(OnRelay, SealedPaymentTravelsThroughTheRelaysMailboxes) {
    const std::uint64_t a_before = total_of(*a->w);
    wallet::SendParams params;
    params.amount = 120'000'000;
    params.time_to_live = 1440;
    auto sent = env.run(wallet::send(*a->w, params, wallet::SlateTarget::export_to("file", files.path / "r.slate")));
    ASSERT_TRUE(sent) << sent.error().chain();
    auto posted = env.run(contact_post_slate(env.ctx, *a->cw, b_at_a.id, sent->tx_id, std::nullopt));
    ASSERT_TRUE(posted) << posted.error().message();
    EXPECT_EQ(a->count(WalletEventKind::OutboxDelivered), 1u);

    auto rb = collect(*b);
    EXPECT_EQ(rb.messages, 1u);
    EXPECT_EQ(rb.outbox, 1u);
    auto ra = collect(*a);
    EXPECT_EQ(ra.messages, 1u);
    EXPECT_EQ(state_of(*a->w, sent->tx_id), store::TxStatus::Posted);
    EXPECT_EQ(pool_size(node), 1u);
    EXPECT_EQ(collect(*b).messages, 1u);
    EXPECT_EQ(b->count(WalletEventKind::PaymentPosted), 1u);
    // Everything was acknowledged: nothing comes twice.
    EXPECT_EQ(collect(*a).messages, 0u);
    EXPECT_EQ(collect(*b).messages, 0u);

    ASSERT_EQ(node.mine(1), 6u);
    ASSERT_TRUE(env.run(wallet::refresh::refresh(*a->w)));
    ASSERT_TRUE(env.run(wallet::refresh::refresh(*b->w)));
    EXPECT_EQ(total_of(*a->w), a_before - params.amount - sent->fee);
    EXPECT_EQ(total_of(*b->w), params.amount);
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing
#endif
