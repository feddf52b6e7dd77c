// The sealed payment between two wallets with their contact mailboxes on
// the relay stand-in and the transaction on the node stand-in: pairing,
// the sealed slate, its answer and the posted notice all travel through
// the relay's mailboxes; and the log spans of a payment and an invoice
// that travel there.
#if defined(KORVO_MURA_BIN) && defined(KORVO_RELAY_BIN)
#include <gtest/gtest.h>

#include "korvo/murabox/client.hpp"
#include "korvo/murabox/connection.hpp"
#include "korvo/murabox/tunnel.hpp"
#include "korvo/store/settings_keys.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/wallet/contact_edits.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "korvo/wallet_contacts/invoices.hpp"
#include "korvo/wallet_contacts/outbox.hpp"
#include "korvo/wallet_contacts/sealed.hpp"
#include "onchain_fixture.hpp"
#include "relay_process.hpp"
#include "span_capture.hpp"

namespace korvo::wallet_contacts::testing {
namespace {

namespace mt = murabox::testing;
using wallet::WalletEventKind;
using wallet::ops_testing::in_span;
using wallet::ops_testing::SpanCapture;
using wallet::ops_testing::SpanCheck;
using wallet::ops_testing::state_of;
using wallet::ops_testing::total_of;
using wallet::ops_testing::with;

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

// A payment and an invoice between the two through the relay's mailboxes,
// each call inside the span its body opens: every event of each call, those
// of its store steps on the blocking pool, its relay calls, the wallet
// operations it runs (receive, finalize, post, pay) and its node calls
// included, is in the call's span with the call's fields.
TEST_F(OnRelay, EveryEventOfEachContactExchangeIsInItsSpan) {
    auto span = [](TestWallet& t, std::string name, std::vector<log::Field> fields = {}) {
        return wallet::operation_span(*t.w, std::move(name), std::move(fields));
    };
    auto of = [](TestWallet& t) { return std::vector<log::Field>{{"wallet", t.w->config().name}}; };
    ASSERT_TRUE(wallet::db_tasks::set_contact_allow_invoices(a->env(), b_at_a.id, true));
    wallet::SendParams params;
    params.amount = 50'000'000;
    params.time_to_live = 1440;
    auto sent = env.run(wallet::send(*a->w, params, wallet::SlateTarget::export_to("file", files.path / "s.slate")));
    ASSERT_TRUE(sent) << sent.error().chain();
    SpanCapture capture;
    SpanCheck check;
    auto collect_in_span = [&](TestWallet& t, CollectTrigger trigger = CollectTrigger::Pull) {
        auto r = env.run(
            in_span(span(t, "contacts_collect_only"), contacts_collect_only(env.ctx, *t.cw, trigger, std::nullopt)));
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        check.operation(capture.take(), "contacts_collect_only", of(t));
        return r ? r->messages : 0u;
    };

    // Off line the sealed slate is only queued; the outbox delivery sends it.
    auto offline = env.ctx;
    offline.mode = ContactRelayMode::Offline;
    const std::vector<log::Field> tx{{"tx_id", sent->tx_id}};
    auto posted = env.run(in_span(span(*a, "contact_post_slate", tx),
                                  contact_post_slate(offline, *a->cw, b_at_a.id, sent->tx_id, std::nullopt)));
    ASSERT_TRUE(posted) << posted.error().message();
    check.operation(capture.take(), "contact_post_slate", with(of(*a), tx));
    auto delivered = env.run(in_span(span(*a, "contacts_outbox_deliver"), contacts_outbox_deliver(env.ctx, *a->cw)));
    ASSERT_TRUE(delivered) << delivered.error().message();
    EXPECT_EQ(delivered->delivered, 1u);
    check.operation(capture.take(), "contacts_outbox_deliver", of(*a));

    // B receives and answers, its relays' state found damaged on the pool
    // (a foreground run reads it); A finalizes and posts on the node.
    ASSERT_TRUE(b->write([](store::StoreTx& s) { return s.set_setting(store::settings_keys::kContactBackoff, "{"); }));
    EXPECT_EQ(collect_in_span(*b, CollectTrigger::Foreground), 1u);
    EXPECT_GT(check.pool_events, 0u) << "the damaged state is told from the blocking pool";
    EXPECT_EQ(collect_in_span(*a), 1u);
    EXPECT_EQ(state_of(*a->w, sent->tx_id), store::TxStatus::Posted);

    // B invoices A; A parks and pays it; B takes the posted notice and the
    // answer, and finalizes and posts on the node.
    IssueInvoiceRequest req;
    req.contact = a_at_b.id;
    req.amount = 40'000'000;
    auto issued = env.run(in_span(span(*b, "contact_issue_invoice"), contact_issue_invoice(env.ctx, *b->cw, req)));
    ASSERT_TRUE(issued) << issued.error().message();
    check.operation(capture.take(), "contact_issue_invoice", of(*b));
    EXPECT_EQ(collect_in_span(*a), 1u);
    PayContactInvoiceRequest pay;
    pay.slate_id = transport::parse_slate_id(issued->slate_id).value();
    pay.expected_amount = req.amount;
    const std::vector<log::Field> slate{{"slate_id", issued->slate_id}};
    auto paid = env.run(in_span(span(*a, "contact_pay_invoice", slate), contact_pay_invoice(env.ctx, *a->cw, pay)));
    ASSERT_TRUE(paid) << paid.error().message();
    check.operation(capture.take(), "contact_pay_invoice", with(of(*a), slate));
    EXPECT_EQ(collect_in_span(*b), 2u);
    EXPECT_EQ(state_of(*b->w, issued->tx_id), store::TxStatus::Posted);

    EXPECT_GT(check.node_events, 0u);
    EXPECT_GT(check.relay_events, 0u);
}

}  // namespace
}  // namespace korvo::wallet_contacts::testing
#endif
