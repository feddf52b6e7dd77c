// The refresh's kernel passes against the node stand-in: a received payment
// past its time to live expires (not while the node refuses its kernel
// lookup), and the ended-transactions watch restores it once the payment is
// mined after all; and a received payment whose sender spent the inputs
// elsewhere is superseded.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "korvo/transport/fields.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/cancel.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/scan.hpp"
#include "sync_wallets_fixture.hpp"

namespace korvo::wallet {
namespace {

using namespace sync_testing;
using ops_testing::Env;
using ops_testing::Folder;
using ops_testing::state_of;
using ops_testing::total_of;

/// How the watch finds the late payment: by its kernel, or (once the
/// kernel phase is over) by its output.
void expired_receipt_mined_late(bool by_output) {
    TwoWallets t;
    t.fund();
    HidingNode front(t.node.process->port());
    t.open(front.url(), front.url());

    const std::uint64_t a_before = total_of(*t.a);
    SendParams params;
    params.amount = 150'000'000;
    params.time_to_live = 3;  // cutoff at height 8
    const auto s1 = t.files.path / "pay.slate";
    auto sent = t.env.run(send(*t.a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    auto got = t.env.run(receive_file(*t.b, s1));
    ASSERT_TRUE(got) << got.error().chain();
    // A finalizes, but its post does not reach the node.
    front.refuse("push_transaction");
    auto done = t.env.run(finalize(*t.a, "file", transport::file::response_path(s1).string(), true));
    ASSERT_FALSE(done);
    EXPECT_EQ(state_of(*t.a, sent->tx_id), store::TxStatus::Finalized);

    completed(t.env, *t.b);  // at the cutoff's eve nothing expires
    EXPECT_EQ(state_of(*t.b, got->tx_id), store::TxStatus::Received);

    ASSERT_EQ(t.node.mine(3), 8u);
    // Past its TTL, but the node refuses the kernel lookup: undecided.
    front.refuse("get_kernel");
    refresh::Completed refused;
    auto events = logged([&] { refused = completed(t.env, *t.b); });
    EXPECT_EQ(refused.transactions_expired, 0u);
    EXPECT_EQ(state_of(*t.b, got->tx_id), store::TxStatus::Received);
    auto warned = std::find_if(events.begin(), events.end(), [&](const store::LogEvent& e) {
        return e.message == "kernel lookup refused" && e.level == store::LogLevel::Warn;
    });
    ASSERT_NE(warned, events.end());
    EXPECT_NE(
        std::find(warned->fields.begin(), warned->fields.end(), store::LogField{"tx_id", std::to_string(got->tx_id)}),
        warned->fields.end());

    front.allow("get_kernel");
    auto expired = completed(t.env, *t.b);
    EXPECT_EQ(expired.transactions_expired, 1u);
    EXPECT_EQ(expired.height, 8u);
    EXPECT_EQ(state_of(*t.b, got->tx_id), store::TxStatus::Expired);
    EXPECT_EQ(total_of(*t.b), 0u);

    if (by_output) {
        // As if the kernel phase had ended: the watch goes on by the output.
        auto env_b = t.b->open_state().value()->env;
        auto moved = write_transaction(*env_b->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            auto w = s.get_tx_watch(got->tx_id);
            if (!w) return std::unexpected(w.error());
            EXPECT_TRUE(w->has_value());
            if (!*w) return {};
            auto row = **w;
            row.phase = store::WatchPhase::Outputs;
            return s.put_tx_watch(got->tx_id, row);
        });
        ASSERT_TRUE(moved) << moved.error().message();
    }

    // The sender's final transaction reaches the chain after all.
    auto transaction = t.final_transaction(sent->slate_id);
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(t.node.push(*transaction));
    ASSERT_EQ(t.node.mine(1), 9u);

    refresh::Completed restored;
    events = logged([&] { restored = completed(t.env, *t.b); });
    EXPECT_EQ(restored.transactions_confirmed, 1u);
    const std::string_view found_by =
        by_output ? "ended transaction found by its output" : "released send found on chain";
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.message == found_by; }));
    EXPECT_EQ(state_of(*t.b, got->tx_id), store::TxStatus::Confirmed);
    EXPECT_EQ(total_of(*t.b), params.amount);
    auto details = db_tasks::read_transaction_details(*t.b->open_state().value()->env, got->tx_id);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->confirmed_height, 9u);
    // The next refresh finds the restored output where it is.
    auto again = completed(t.env, *t.b);
    EXPECT_EQ(again.transactions_confirmed, 0u);
    EXPECT_EQ(total_of(*t.b), params.amount);

    // The sender's side confirms through its change output.
    auto ra = completed(t.env, *t.a);
    EXPECT_EQ(ra.transactions_confirmed, 1u);
    EXPECT_EQ(state_of(*t.a, sent->tx_id), store::TxStatus::Confirmed);
    EXPECT_EQ(total_of(*t.a), a_before - params.amount - sent->fee);
}

TEST(WatchOnStandIn, AnExpiredReceiptMinedLateIsRestoredByItsKernel) { expired_receipt_mined_late(false); }
TEST(WatchOnStandIn, AnExpiredReceiptMinedLateIsRestoredByItsOutput) { expired_receipt_mined_late(true); }

TEST(WatchOnStandIn, AReceiptWhoseInputsTheSenderSpentElsewhereIsSuperseded) {
    TwoWallets t;
    t.fund();
    const auto url = t.node.process->url();
    t.open(url, url);

    SendParams params;
    params.amount = 150'000'000;
    const auto s1 = t.files.path / "pay.slate";
    auto sent = t.env.run(send(*t.a, params, SlateTarget::export_to("file", s1)));
    ASSERT_TRUE(sent) << sent.error().chain();
    auto got = t.env.run(receive_file(*t.b, s1));
    ASSERT_TRUE(got) << got.error().chain();
    completed(t.env, *t.b);  // sees the sender's inputs unspent

    // The sender gives the payment up and spends its input elsewhere.
    auto outputs = db_tasks::read_outputs(*t.a->open_state().value()->env, 0);
    ASSERT_TRUE(outputs);
    std::optional<SpentOutput> input;
    for (const auto& o : *outputs)
        if (o.output.status == store::OutputStatus::Locked)
            input = SpentOutput{crypto::tx::OutputFeatures::Plain, o.output.key_id, o.output.amount};
    ASSERT_TRUE(input);
    ASSERT_TRUE(t.env.run(cancel::cancel(*t.a, sent->tx_id)));
    ASSERT_TRUE(t.node.push(spend_one(t.keys, *input, {{0, 0x100300u, 100'000'000}}, 0x100301u).first));
    ASSERT_EQ(t.node.mine(1), 6u);

    auto listener = t.b->subscribe();
    std::vector<store::LogEvent> events;
    refresh::Completed r;
    events = logged([&] { r = completed(t.env, *t.b); });
    EXPECT_EQ(state_of(*t.b, got->tx_id), store::TxStatus::Cancelled);
    EXPECT_EQ(total_of(*t.b), 0u);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return e.message == "received payment superseded"; }),
              1);
    // The transaction event first, then the superseded payment.
    auto seen = ops_testing::drain(listener);
    auto changed = std::find_if(seen.begin(), seen.end(), [&](const WalletEvent& e) {
        return e.kind == std::variant<WalletEventKind, InternalEvent>(WalletEventKind::Transaction) &&
               e.tx_id == got->tx_id && e.status == store::TxStatus::Cancelled;
    });
    ASSERT_NE(changed, seen.end());
    auto superseded = std::find_if(changed, seen.end(), [](const WalletEvent& e) {
        return e.kind == std::variant<WalletEventKind, InternalEvent>(WalletEventKind::ReceiveSuperseded);
    });
    ASSERT_NE(superseded, seen.end());
    EXPECT_EQ(superseded->slate_id, transport::slate_id_text(got->slate_id));
}

}  // namespace
}  // namespace korvo::wallet
