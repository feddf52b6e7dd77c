// The restore scan's store work alone, as the scan does it for one commit:
// the look-up of the recognised outputs in a read transaction, then their
// apply with the checkpoint in one deferred write transaction; eight
// batches of 1,000 new outputs of account 0 per commit, as an own chain's
// scan groups them. The argument is how many outputs the wallet already
// holds (found by earlier commits of the same restore). The figure to read
// is `us_per_output`: one writer thread's time per new output.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>

#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/step_frame.hpp"
#include "korvo/wallet/wallet.hpp"

#include "standin.hpp"

using namespace korvo;
using namespace korvo::wallet;

namespace {

constexpr std::size_t kPerBatch = 1000;
constexpr std::size_t kBatchesPerCommit = 8;
constexpr std::size_t kOutputsPerHeight = 4000;

struct RestoringWallet {
    std::shared_ptr<TaskRuntime> runtime = std::make_shared<TaskRuntime>(2);
    mura_test::TempDir dir;
    std::shared_ptr<Wallet> w;
    std::shared_ptr<const WalletEnv> env;
    std::mt19937_64 rng{42};
    std::uint64_t next{0};  // outputs handed out so far

    RestoringWallet() {
        w = bench_standin::bench_wallet(dir.path, runtime, nullptr);
        const std::string phrase = sync_testing::kPhraseP;
        auto r = boost::asio::co_spawn(runtime->executor(),
                                       restore(*w, crypto::Secret("bench-password"), crypto::Secret(phrase)),
                                       boost::asio::use_future)
                     .get();
        if (!r) std::abort();
        env = w->open_state().value()->env;
    }
    ~RestoringWallet() {
        env.reset();
        w.reset();
        runtime->shutdown();
    }

    /// The next `n` outputs of the chain, as recognition hands them over.
    scan::BatchInput batch(std::size_t n) {
        scan::BatchInput in;
        in.scanned.reserve(n);
        for (std::size_t i = 0; i < n; ++i, ++next) {
            scan::ScannedOutput o;
            o.commitment[0] = 0x08 + (rng() & 1);
            for (std::size_t b = 1; b < o.commitment.size(); b += 8) {
                const auto v = rng();
                for (std::size_t k = 0; k < 8 && b + k < o.commitment.size(); ++k)
                    o.commitment[b + k] = static_cast<std::uint8_t>(v >> (8 * k));
            }
            o.account = 0;
            o.child = static_cast<std::uint32_t>(0x100000 + next);
            o.on_account_path = true;
            o.key_id = keychain::Identifier::from_path(3, {0, 0, o.child, 0});
            o.value = 1'000'000 + next % 500;
            o.height = 1 + next / kOutputsPerHeight;
            o.lock_height = o.height;
            o.mmr_index = next + 1;
            in.block_times.emplace(o.height, 1'700'000'000 + static_cast<std::int64_t>(o.height) * 60);
            in.scanned.push_back(std::move(o));
        }
        in.now = {1'800'000'000, 0};
        in.tip = next / kOutputsPerHeight + 10;
        in.checkpoint = {0, 1, next + 1, false};
        return in;
    }

    /// One commit's store work, as the scan does it.
    bool commit(scan::BatchInput& in) {
        auto looked = in_store_transaction(*env, false, [&](store::StoreTx& s) -> std::expected<bool, scan::ScanError> {
            auto stored = scan::look_up_stored(s, in.scanned);
            if (!stored) return std::unexpected(stored.error());
            in.looked_up = std::move(*stored);
            return true;
        });
        if (!looked) return false;
        auto applied = in_store_transaction(
            *env, true, [&](store::StoreTx& s) { return scan::apply_scanned_outputs(s, in); },
            store::Durability::Deferred);
        return applied.has_value();
    }
};

void BM_ScanStoreWrite(benchmark::State& state) {
    RestoringWallet r;
    const auto held = static_cast<std::size_t>(state.range(0));
    for (std::size_t n = 0; n < held; n += kPerBatch * kBatchesPerCommit) {
        auto in = r.batch(std::min(kPerBatch * kBatchesPerCommit, held - n));
        if (!r.commit(in)) {
            state.SkipWithError("seeding failed");
            return;
        }
    }
    double secs = 0;
    std::size_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto in = r.batch(kPerBatch * kBatchesPerCommit);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!r.commit(in)) state.SkipWithError("commit failed");
        secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        written += in.scanned.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(written));
    state.counters["us_per_output"] = written ? secs * 1e6 / static_cast<double>(written) : 0.0;
}

}  // namespace

BENCHMARK(BM_ScanStoreWrite)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(12)->UseRealTime();

BENCHMARK_MAIN();
