#pragma once
// Two paired, verified wallets on the node stand-in with their contact
// mailboxes on the relay kept in memory: A restored from the stand-in's
// phrase and scanned (five rewards), B new.
#include "contacts_fixture.hpp"
#include "korvo/wallet/scan.hpp"
#include "korvo/wallet_contacts/collect.hpp"
#include "sync_fixture.hpp"

namespace korvo::wallet_contacts::testing {

using namespace wallet::sync_testing;

inline std::uint64_t pool_size(const StandIn& node) {
    nlohmann::json req{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "get_pool_size"}, {"params", nlohmann::json::array()}};
    auto a = mura_test::http_call(node.process->port(), "POST", "/v2/foreign", req.dump(),
                                  mura_test::basic(node.process->secret()));
    EXPECT_EQ(a.status, 200u) << a.body;
    return nlohmann::json::parse(a.body)["result"]["Ok"].get<std::uint64_t>();
}

struct OnChain : ::testing::Test {
    StandIn node{kPhraseP};
    ContactsEnv env;
    std::unique_ptr<TestWallet> a, b;
    sc::ContactRecord b_at_a, a_at_b;
    wallet::ops_testing::Folder files;

    /// The node A talks to (the stand-in itself unless a test puts something between).
    virtual std::shared_ptr<node::NodeClient> client_for_a() { return node.wallet_client(); }

    void SetUp() override {
        ASSERT_TRUE(node.fund(Keys::of(kPhraseP), 2, 400'000'000, 5));
        a = env.wallet(client_for_a(), kPhraseP);
        b = env.wallet(node.wallet_client());
        auto o = wallet::scan::default_options(wallet::Network::Zevadev);
        o.start = wallet::scan::ScanStart::Genesis;
        auto scanned = env.run(wallet::scan::scan(*a->w, o, wallet::scan::new_cancel_flag()));
        ASSERT_TRUE(scanned) << scanned.error().message();
        std::tie(b_at_a, a_at_b) = env.pair(*a, *b);
    }

    ContactCollectReport collect(TestWallet& t) {
        auto r = env.run(contacts_collect_only(env.ctx, *t.cw, CollectTrigger::Pull, std::nullopt));
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        return r ? *r : ContactCollectReport{};
    }
};

}  // namespace korvo::wallet_contacts::testing
