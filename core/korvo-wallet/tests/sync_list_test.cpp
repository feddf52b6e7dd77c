// The transaction list: an unreadable stored slate marks its own row and
// hides nothing else.
#include <gtest/gtest.h>

#include "korvo/wallet/tx_list.hpp"
#include "wallet_env_fixture.hpp"

namespace korvo::wallet {
namespace {

using store::TxStatus;

TEST(TransactionList, AnUnreadableSlateMarksOnlyItsRow) {
    testing::WalletFixture f;
    TxId broken = 0, found = 0, spent = 0;
    testing::seed(*f.env->store, [&](store::StoreTx& s) {
        ASSERT_TRUE(s.save_account({0, "default", 0}));
        store::TxRecord t;
        t.direction = store::TxDirection::Outgoing;
        t.state = TxStatus::Sent;
        t.slate_id = store::SlateId{};
        t.slate_id->fill(7);
        t.transport = "file";
        t.amount_debited = 5000;
        t.created_at = {1'700'000'000, 250'000'000};
        broken = *s.create_transaction(t);
        ASSERT_TRUE(s.put_slate({*t.slate_id, store::SlateStage::S1, "legacy-v3", crypto::Bytes{'{', 'x'}}));
        store::TxRecord g;
        g.direction = store::TxDirection::Incoming;
        g.state = TxStatus::Confirmed;
        g.amount_credited = 900;
        found = *s.create_transaction(g);
        ASSERT_TRUE(s.set_confirmed_height(found, 42));
        store::TxRecord o;
        o.direction = store::TxDirection::Outgoing;
        o.state = TxStatus::Confirmed;
        o.amount_debited = 300;
        spent = *s.create_transaction(o);
        store::OtherWalletSpend sp;
        sp.open = true;
        sp.spent.push_back(store::CommitmentBytes{});
        sp.spent.back().fill(9);
        ASSERT_TRUE(s.put_other_wallet_spend(spent, sp));
    });
    auto rows = read_transaction(*f.env->store, [&](store::StoreTx& s) -> std::expected<std::vector<tx_list::TransactionDetails>, errors::WalletError> {
        std::vector<tx_list::TransactionDetails> out;
        auto txs = errors::lift(s.list_transactions(0));
        if (!txs) return std::unexpected(txs.error());
        for (const auto& t : *txs) {
            auto d = tx_list::details_of(s, t);
            if (!d) return std::unexpected(d.error());
            out.push_back(*d);
        }
        return out;
    });
    ASSERT_TRUE(rows) << rows.error().message();
    ASSERT_EQ(rows->size(), 3u);
    const auto& b = (*rows)[0];
    EXPECT_EQ(b.id, broken);
    EXPECT_EQ(b.problem, std::optional<std::string>("stored slate S1 cannot be read"));
    EXPECT_EQ(b.amount_debited, 5000u);
    EXPECT_EQ(b.created_at, 1'700'000'000'250);
    EXPECT_EQ(b.slate_id, std::optional<std::string>("07070707-0707-0707-0707-070707070707"));
    EXPECT_FALSE(b.kernel_excess);
    const auto& g = (*rows)[1];
    EXPECT_FALSE(g.problem);
    EXPECT_EQ(g.origin, tx_list::TxOrigin::FoundByScan);
    EXPECT_EQ(g.confirmed_height, 42u);
    EXPECT_TRUE(g.confirmed_at);
    const auto& o = (*rows)[2];
    EXPECT_EQ(o.origin, tx_list::TxOrigin::OtherWallet);
    EXPECT_TRUE(o.other_wallet_open);
    ASSERT_EQ(o.spent_outputs.size(), 1u);
    std::string nines;
    for (int i = 0; i < 33; ++i) nines += "09";
    EXPECT_EQ(o.spent_outputs[0], nines);
}

}  // namespace
}  // namespace korvo::wallet
