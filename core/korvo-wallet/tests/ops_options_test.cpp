// The numeric options of sends and estimates are checked by the operations
// themselves, and a send draws its randomness before its write transaction,
// a bounded number of times.
#include <atomic>

#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/estimate.hpp"
#include "korvo/wallet/payments.hpp"
#include "ops_fixture.hpp"

using namespace korvo;
using namespace korvo::wallet;
using namespace korvo::wallet::ops_testing;

namespace {

/// The operating system's randomness until `broken` is set; then every
/// draw is 32 bytes of 0xff, which are no secret key (above the group order).
class BreakableRandom final : public crypto::RandomSource {
  public:
    std::atomic<bool> broken{false};
    std::atomic<int> fills{0};
    void fill(std::span<std::uint8_t> out) override {
        if (!broken) {
            crypto::os_random()->fill(out);
            return;
        }
        ++fills;
        std::fill(out.begin(), out.end(), 0xff);
    }
};

std::shared_ptr<Wallet> wallet_with(Env& env, const fs::path& dir, std::shared_ptr<crypto::RandomSource> random) {
    WalletConfig cfg;
    cfg.name = "options";
    cfg.network = Network::Zevadev;
    cfg.directory = dir;
    cfg.transports = {"file"};
    cfg.kdf = test_kdf();
    WalletContext ctx;
    ctx.runtime = env.runtime;
    ctx.transports = env.registry;
    ctx.random = std::move(random);
    ctx.clock = std::make_shared<crypto::SystemClock>();
    ctx.secrets = std::make_shared<MemorySecretStorage>();
    auto w = Wallet::make(std::move(cfg), std::move(ctx));
    if (!w) {
        ADD_FAILURE() << w.error().message();
        std::abort();
    }
    return *w;
}

class Options : public ::testing::Test {
  protected:
    Env env;
    Folder dir, files;
    std::shared_ptr<BreakableRandom> random = std::make_shared<BreakableRandom>();
    std::shared_ptr<Wallet> w = wallet_with(env, dir.path, random);
    void SetUp() override { ASSERT_TRUE(env.run(create(*w, korvo::crypto::Secret("pw"), WordCount::Words12))); }
};

}  // namespace

// Out-of-range options are refused with the rule's text before the node or
// the database is asked (this wallet has no node, so a check that came
// later would fail with "node request failed" instead).
TEST_F(Options, OutOfRangeOptionsAreRefusedByEveryOperation) {
    struct Case {
        const char* what;
        std::function<void(SendParams&)> edit;
        std::uint64_t split;
        std::string error;  // empty: the options pass
    };
    const std::vector<Case> cases = {
        {"no change outputs", [](SendParams& p) { p.change_outputs = 0; }, 0, "change outputs must be from 1 to 10"},
        {"eleven change outputs", [](SendParams& p) { p.change_outputs = 11; }, 0,
         "change outputs must be from 1 to 10"},
        {"a huge number of change outputs", [](SendParams& p) { p.change_outputs = UINT64_MAX; }, 0,
         "change outputs must be from 1 to 10"},
        {"501 excluded outputs", [](SendParams& p) { p.excluded.resize(501); }, 0,
         "at most 500 outputs may be excluded"},
        {"ten change outputs and 500 excluded",
         [](SendParams& p) {
             p.change_outputs = 10;
             p.excluded.resize(500);
         },
         0, ""},
    };
    for (const auto& c : cases) {
        SendParams p;
        p.amount = 1000;
        c.edit(p);
        auto fee = env.run(estimate_fee(*w, p));
        auto max = env.run(estimate_max(*w, p));
        auto split = env.run(estimate_self_send(*w, p, 2));
        auto sent = env.run(send(*w, p, SlateTarget::export_to("file", files.path / "s.slate")));
        for (const auto* r : {&fee, &max}) {
            ASSERT_FALSE(*r) << c.what;
            EXPECT_EQ(r->error().message(), c.error.empty() ? "node request failed" : c.error) << c.what;
            if (!c.error.empty()) {
                EXPECT_EQ(r->error().kind, SendError::Kind::InvalidOption) << c.what;
            }
        }
        ASSERT_FALSE(split);
        EXPECT_EQ(split.error().message(), c.error.empty() ? "node request failed" : c.error) << c.what;
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().message(), c.error.empty() ? "node request failed" : c.error) << c.what;
    }
    // The split count: 0 consolidates, 2 to 10 split.
    for (std::uint64_t n : {1ull, 11ull, 1'000'000'000'000ull}) {
        auto r = env.run(estimate_self_send(*w, SendParams{}, n));
        ASSERT_FALSE(r) << n;
        EXPECT_EQ(r.error().message(), "a split makes from 2 to 10 outputs") << n;
    }
    for (std::uint64_t n : {0ull, 2ull, 10ull}) {
        EXPECT_EQ(env.run(estimate_self_send(*w, SendParams{}, n)).error().message(), "node request failed") << n;
    }
    // The plan itself never divides by zero, whoever calls it.
    std::vector<store::WalletOutputRecord> one(1);
    one[0].amount = 10'000'000;
    EXPECT_EQ(selection::plan_send(one, 1000, 0, 500, SelectionStrategy::Smallest, 100'000).error().kind,
              SelectionError::Kind::Arithmetic);
}

// A random source that gives no valid key ends the send after four draws of
// each key, before its write transaction: nothing is stored or locked.
TEST_F(Options, BrokenRandomnessFailsTheSendBeforeItsTransaction) {
    auto open = w->open_state().value();
    random->broken = true;
    SendParams p;
    p.amount = 1000;
    auto r = prepare_send(*w, *open, p, SlateTarget::export_to("file", files.path / "s.slate"), 100);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "transaction key operation failed: random source gave no valid secret key in 4 draws");
    // One draw for the slate id, then four for the first key.
    EXPECT_EQ(random->fills.load(), 5);
    auto txs = db_tasks::read_transactions(*open->env, 0);
    ASSERT_TRUE(txs);
    EXPECT_TRUE(txs->empty());
}
