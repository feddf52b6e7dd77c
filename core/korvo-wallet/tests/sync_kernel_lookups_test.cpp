// The refresh against a scripted loopback node: the kernel lookups of one
// pass run side by side, never more at once than the node client allows,
// each asked once.
#include <gtest/gtest.h>

#include <ctime>

#include "fake_node.hpp"
#include "korvo/wallet/refresh.hpp"
#include "ops_fixture.hpp"

#ifndef KORVO_TEST_DATA_DIR
#define KORVO_TEST_DATA_DIR ""
#endif
#include "fixtures.hpp"

namespace korvo::wallet {
namespace {

using namespace std::chrono_literals;
using node::test::Reply;
using node::test::SeenRequest;

// Runs one wallet refresh against a scripted node and then judges it by the requests the node saw.
// `method_of` picks the scripted reply while the pass runs and sorts the recorded requests
// afterwards, and `answer` wraps a result in the JSON-RPC envelope. The expired transactions and
// their watches have to be in the store before the refresh starts, because they are what makes it
// ask for kernels.
std::string method_of(const SeenRequest& r) { return nlohmann::json::parse(r.body).at("method"); }
std::string answer(const std::string& result) { return R"({"id":1,"jsonrpc":"2.0","result":)" + result + "}"; }

TEST(RefreshLookups, KernelLookupsOfAPassRunSideBySideUpToTheClientsLimit) {
    // The runtime outlives the client, whose connections belong to it.
    ops_testing::Env env;
    ops_testing::Folder folder;
    node::test::FakeNode fake([](const SeenRequest& r, int) -> Reply {
        const auto m = method_of(r);
        if (m == "get_tip")
            return {.body = answer(R"({"Ok":{"height":100,"last_block_pushed":")" + std::string(64, 'a') +
                                   R"(","total_difficulty":1}})")};
        if (m == "get_outputs" || m == "get_unconfirmed_transactions") return {.body = answer(R"({"Ok":[]})")};
        // The delay holds each lookup open long enough for others to start beside it; with instant
        // replies the peak could stay at one even when lookups run in parallel.
        if (m == "get_kernel") return {.body = answer(R"({"Err":"NotFound"})"), .delay = 100ms};
        return {.status = 500};
    });
    node::http::TransportSettings ts;
    auto transport = node::http::new_transport(fake.url(), std::move(ts), nullptr, nullptr);
    ASSERT_TRUE(transport);
    node::ClientSettings cs;
    // One attempt per call, so retries cannot add to the count of eight.
    cs.retry_attempts = 1;
    // Fewer than the eight watches, so the limit has to be reached and shows in the peak.
    cs.concurrent_requests = 3;
    auto client = std::make_shared<node::NodeClient>(cs, *transport);

    auto w = env.wallet(folder.path, std::make_shared<MemorySecretStorage>(), client, Network::Zevadev);
    ASSERT_TRUE(env.run(create(*w, crypto::Secret("pass-word"), WordCount::Words12)));
    // Eight expired payments still watched by their kernels, and a tip the
    // wallet already accepted.
    auto store = w->open_state().value()->env->store;
    {
        auto r = write_transaction(*store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            // The height matches the scripted tip of 100; change both together.
            if (auto p = s.set_setting("chain.reference", "100 " + std::to_string(std::time(nullptr))); !p) return p;
            for (int k = 1; k <= 8; ++k) {
                store::TxRecord t;
                t.direction = store::TxDirection::Incoming;
                t.state = store::TxStatus::Expired;
                // `k` also picks the excess below, giving eight different kernels to ask for.
                t.slate_id = store::SlateId{static_cast<std::uint8_t>(k)};
                t.amount_credited = 1000;
                auto id = s.create_transaction(t);
                if (!id) return std::unexpected(id.error());
                store::TxWatch watch;
                watch.excess = transport::testing::point_commit(k).bytes();
                watch.min_height = 50;
                watch.ended_at = 90;
                if (auto p = s.put_tx_watch(*id, watch); !p) return p;
            }
            return {};
        });
        ASSERT_TRUE(r) << r.error().message();
    }

    auto done = env.run(refresh::refresh(*w));
    ASSERT_TRUE(done) << done.error().message();
    const auto seen = fake.seen();
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& r) { return method_of(r) == "get_kernel"; }), 8);
    // Equality checks both sides: lookups run one by one would peak at 1, unlimited ones could
    // reach 8.
    EXPECT_EQ(fake.max_in_flight(), 3);
}

}  // namespace
}  // namespace korvo::wallet
