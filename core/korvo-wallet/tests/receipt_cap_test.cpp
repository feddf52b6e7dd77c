// The open-receipt cap over stored receipts: 10 per sender and 100 per
// transport, the refusals, and which receipt gives way at the total cap.
// The tip was refreshed a moment ago, so the cap decides on the stored state.
#include <gtest/gtest.h>

#include "korvo/wallet/db_tasks/relay_inbox.hpp"
#include "korvo/wallet/db_tasks/time_text.hpp"
#include "korvo/wallet/receipt_cap.hpp"
#include "ops_fixture.hpp"

namespace korvo::wallet {
namespace {

using namespace ops_testing;
using Kind = receipt_cap::CapRefusal::Kind;

class ReceiptCapTable : public ::testing::Test {
  protected:
    Env env;
    Folder folder;
    std::shared_ptr<Wallet> w;
    std::uint8_t next_slate{0};

    void SetUp() override {
        w = env.wallet(folder.path, std::make_shared<MemorySecretStorage>());
        ASSERT_TRUE(env.run(create(*w, crypto::Secret("pass-word"), WordCount::Words12)));
        auto r = write_transaction(store(), [&](store::StoreTx& s) {
            return s.set_setting(db_tasks::kTipRefreshedKey, db_tasks::rfc3339(w->context().clock->now()));
        });
        ASSERT_TRUE(r);
    }
    store::WalletStore& store() { return *w->open_state().value()->env->store; }

    static store::SlateId slate(std::uint8_t a, std::uint8_t b) {
        store::SlateId id{};
        id[0] = a;
        id[1] = b;
        return id;
    }
    /// An open receipt: received, answered with an S2, from `sender`.
    TxId receipt(const std::optional<std::string>& sender, std::string transport = "murabox") {
        const auto id = slate(1, next_slate++);
        auto r = write_transaction(store(), [&](store::StoreTx& s) -> store::StoreResult<TxId> {
            store::TxRecord t;
            t.direction = store::TxDirection::Incoming;
            t.state = store::TxStatus::Received;
            t.slate_id = id;
            t.transport = transport;
            t.amount_credited = 1000;
            auto tx = s.create_transaction(t);
            if (!tx) return tx;
            if (sender) {
                if (auto c = s.set_counterparty(*tx, *sender); !c) return std::unexpected(c.error());
            }
            if (auto p = s.put_slate({id, store::SlateStage::S2, "legacy-v3", crypto::Bytes{'{', '}'}}); !p) {
                return std::unexpected(p.error());
            }
            return tx;
        });
        EXPECT_TRUE(r);
        return r ? *r : 0;
    }
    /// The relay inbox's check: its verified sender may make room.
    std::expected<void, receipt_cap::CapRefusal> check(std::optional<std::string> sender,
                                                       std::string transport = "murabox") {
        return env.run(
            receipt_cap::enforce_cap(*w, std::move(transport), slate(9, next_slate++), std::move(sender), true));
    }
};

TEST_F(ReceiptCapTable, TenPerSenderAndAHundredPerTransport) {
    for (int i = 0; i < 9; ++i) receipt("alice");
    for (int i = 0; i < 20; ++i) receipt("other-" + std::to_string(i), "http");  // another transport
    EXPECT_TRUE(check("alice"));                                                 // the tenth
    receipt("alice");
    auto eleventh = check("alice");
    ASSERT_FALSE(eleventh);
    EXPECT_EQ(eleventh.error().kind, Kind::FromSender);
    EXPECT_EQ(eleventh.error().message(), "sender already has the most open receipts allowed");
    EXPECT_TRUE(check("bob"));
    EXPECT_TRUE(check(std::nullopt));

    for (int i = 0; i < 89; ++i) receipt("fresh-" + std::to_string(i));
    EXPECT_TRUE(check("carol"));  // 99 open
    const TxId newest = receipt("fresh-last");
    // The hundred-and-first without a verified sender: refused, nothing cancelled.
    auto unnamed = check(std::nullopt);
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().kind, Kind::AtCap);
    EXPECT_EQ(state_of(*w, newest), store::TxStatus::Received);
    // A listener's slate counts its peer address but never makes room.
    auto listener =
        env.run(receipt_cap::enforce_cap(*w, "murabox", slate(9, next_slate++), std::string("mallory"), false));
    ASSERT_FALSE(listener);
    EXPECT_EQ(listener.error().kind, Kind::AtCap);
    EXPECT_EQ(state_of(*w, newest), store::TxStatus::Received);
    // With a verified relay sender: the newest receipt gives way, never an older one.
    EXPECT_TRUE(check("mallory"));
    EXPECT_EQ(state_of(*w, newest), store::TxStatus::Cancelled);
    EXPECT_EQ(state_of(*w, newest - 1), store::TxStatus::Received);
    EXPECT_EQ(state_of(*w, 1), store::TxStatus::Received);
}

TEST_F(ReceiptCapTable, ASlateAlreadyReceivedPassesEvenAtTheCap) {
    for (int i = 0; i < 100; ++i) receipt("s-" + std::to_string(i % 50));
    auto known = env.run(receipt_cap::enforce_cap(*w, "murabox", slate(1, 0), std::string("s-0"), true));
    EXPECT_TRUE(known);
    auto at_cap = check(std::nullopt);
    ASSERT_FALSE(at_cap);
    EXPECT_EQ(at_cap.error().kind, Kind::AtCap);
}

}  // namespace
}  // namespace korvo::wallet
