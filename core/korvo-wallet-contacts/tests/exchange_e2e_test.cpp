// Two paired wallets on the node stand-in, their contact mailboxes on the
// relay kept in memory: A pays B by a sealed slate queued to B's mailbox,
// B's collection answers, A's collection finalizes and posts, B applies the
// posted notice, and once mined both balances are exact.
#ifdef KORVO_MURA_BIN
#include <gtest/gtest.h>

#include "korvo/transport/files.hpp"
#include "korvo/wallet/contact_edits.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "korvo/wallet_contacts/collect.hpp"
#include "korvo/wallet_contacts/sealed.hpp"
#include "onchain_fixture.hpp"

namespace korvo::wallet_contacts::testing {
namespace {

using wallet::WalletEventKind;
using wallet::ops_testing::state_of;
using wallet::ops_testing::total_of;

TEST_F(OnChain, SealedPaymentIsAnsweredFinalizedPostedOnceAndConfirmedOnBothSides) {
    const std::uint64_t a_before = total_of(*a->w);
    wallet::SendParams params;
    params.amount = 150'000'000;
    params.time_to_live = 1440;
    const auto s1 = files.path / "pay.slate";
    auto sent = env.run(wallet::send(*a->w, params, wallet::SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    auto posted = env.run(contact_post_slate(env.ctx, *a->cw, b_at_a.id, sent->tx_id, std::nullopt));
    ASSERT_TRUE(posted) << posted.error().message();
    EXPECT_EQ(env.relay->held(), 1u);

    // B answers; the answer waits in A's mailbox.
    auto rb = collect(*b);
    EXPECT_EQ(rb.messages, 1u);
    EXPECT_EQ(rb.outbox, 1u);
    EXPECT_EQ(b->count(WalletEventKind::SealedReceived), 1u);
    auto b_txs = wallet::db_tasks::read_transactions(b->env(), 0);
    ASSERT_TRUE(b_txs);
    ASSERT_EQ(b_txs->size(), 1u);
    const auto b_tx = b_txs->front().tx.id;

    // A finalizes and posts: the node's pool holds exactly one transaction.
    auto ra = collect(*a);
    EXPECT_EQ(ra.messages, 1u);
    EXPECT_EQ(state_of(*a->w, sent->tx_id), store::TxStatus::Posted);
    EXPECT_EQ(a->count(WalletEventKind::ContactPaymentFinalized), 1u);
    EXPECT_EQ(pool_size(node), 1u);

    // B learns that it was posted; a second run finds nothing more.
    auto rb2 = collect(*b);
    EXPECT_EQ(rb2.messages, 1u);
    EXPECT_EQ(b->count(WalletEventKind::PaymentPosted), 1u);
    EXPECT_EQ(collect(*a).messages, 0u);
    EXPECT_EQ(collect(*b).messages, 0u);
    EXPECT_EQ(pool_size(node), 1u);

    ASSERT_EQ(node.mine(1), 6u);
    ASSERT_TRUE(env.run(wallet::refresh::refresh(*a->w)));
    ASSERT_TRUE(env.run(wallet::refresh::refresh(*b->w)));
    EXPECT_EQ(state_of(*a->w, sent->tx_id), store::TxStatus::Confirmed);
    EXPECT_EQ(state_of(*b->w, b_tx), store::TxStatus::Confirmed);
    EXPECT_EQ(total_of(*a->w), a_before - params.amount - sent->fee);
    EXPECT_EQ(total_of(*b->w), params.amount);
}

// A plain fallback marks sealing with the contact as degraded, so the next
// sealed envelope from it turns it on again; a contact the user turned
// sealing off for stays off, its choice not undone by the contact's mail.
TEST_F(OnChain, APlainFallbackDegradesSealingButNeverUndoesTheUsersOff) {
    wallet::SendParams params;
    params.amount = 50'000'000;
    params.time_to_live = 1440;
    auto sent = env.run(wallet::send(*a->w, params, wallet::SlateTarget::export_to("file", files.path / "f.slate")));
    ASSERT_TRUE(sent) << sent.error().chain();
    ASSERT_TRUE(env.run(contact_post_slate(env.ctx, *a->cw, b_at_a.id, sent->tx_id, std::nullopt)));
    const auto seal_at_a = [&] {
        return a->read([&](store::StoreTx& s) { return sc::get_contact(s, b_at_a.id); }).value().value().seal;
    };
    for (const auto& [on, after] :
         {std::pair{false, store::SealState::Off}, std::pair{true, store::SealState::Degraded}}) {
        ASSERT_TRUE(wallet::db_tasks::set_contact_seal(a->env(), b_at_a.id, on));
        auto plain = env.run(contact_plain_fallback(*a->cw, sent->tx_id));
        ASSERT_TRUE(plain) << plain.error().message();
        EXPECT_EQ(seal_at_a(), after) << on;
    }
}

// The answer B queued is lost on its way; A sends the same S1 again and B
// answers with the stored answer instead of dropping it as already received.
TEST_F(OnChain, RepeatedSlateFromTheSameContactIsAnsweredAgain) {
    wallet::SendParams params;
    params.amount = 90'000'000;
    params.time_to_live = 1440;
    auto sent = env.run(wallet::send(*a->w, params, wallet::SlateTarget::export_to("file", files.path / "s.slate")));
    ASSERT_TRUE(sent) << sent.error().chain();
    ASSERT_TRUE(env.run(contact_post_slate(env.ctx, *a->cw, b_at_a.id, sent->tx_id, std::nullopt)));
    EXPECT_EQ(collect(*b).messages, 1u);
    EXPECT_EQ(b->count(WalletEventKind::SealedReceived), 1u);

    // The answer never reaches A: A's mailbox is emptied by hand.
    env.relay->clear();
    ASSERT_EQ(env.relay->held(), 0u);

    ASSERT_TRUE(env.run(contact_post_slate(env.ctx, *a->cw, b_at_a.id, sent->tx_id, std::nullopt)));
    auto again = collect(*b);
    EXPECT_EQ(again.messages, 1u);
    EXPECT_EQ(again.outbox, 1u);  // the stored answer, queued again
    EXPECT_EQ(b->count(WalletEventKind::SealedReceived), 0u);
    EXPECT_EQ(wallet::db_tasks::read_transactions(b->env(), 0)->size(), 1u);

    EXPECT_EQ(collect(*a).messages, 1u);
    EXPECT_EQ(state_of(*a->w, sent->tx_id), store::TxStatus::Posted);
}

// The node refuses A's push: the answer stays on the relay, and the next
// run finalizes it again, which posts it; the payment's event comes once.
struct RefusingNode : OnChain {
    HidingNode proxy{node.process->port()};
    std::shared_ptr<node::NodeClient> client_for_a() override { return node_client(proxy.url()); }
};

TEST_F(RefusingNode, AnswerNotPostedIsKeptAndPostedByTheNextRun) {
    wallet::SendParams params;
    params.amount = 60'000'000;
    params.time_to_live = 1440;
    auto sent = env.run(wallet::send(*a->w, params, wallet::SlateTarget::export_to("file", files.path / "p.slate")));
    ASSERT_TRUE(sent) << sent.error().chain();
    ASSERT_TRUE(env.run(contact_post_slate(env.ctx, *a->cw, b_at_a.id, sent->tx_id, std::nullopt)));
    collect(*b);

    proxy.refuse("push_transaction");
    collect(*a);
    EXPECT_EQ(a->count(WalletEventKind::ContactPaymentFinalized), 1u);
    EXPECT_NE(state_of(*a->w, sent->tx_id), store::TxStatus::Posted);
    EXPECT_EQ(pool_size(node), 0u);
    EXPECT_EQ(env.relay->held(), 1u);

    proxy.allow("push_transaction");
    auto again = collect(*a);
    EXPECT_EQ(again.messages, 1u);
    EXPECT_EQ(state_of(*a->w, sent->tx_id), store::TxStatus::Posted);
    EXPECT_EQ(pool_size(node), 1u);
    EXPECT_EQ(a->count(WalletEventKind::ContactPaymentFinalized), 0u);
    EXPECT_EQ(collect(*b).messages, 1u);
    EXPECT_EQ(b->count(WalletEventKind::PaymentPosted), 1u);
    EXPECT_EQ(collect(*a).messages, 0u);
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing
#endif
