// The restore scan over many outputs on the node stand-in, with 1, 2 and
// all cores rewinding, beside the raw rewind of the same outputs (on one
// core, and split over 2 and all cores) and the node's bare listing of them.
// The scan should reach at least 90 % of the one-core raw rewind rate per
// core. KORVO_SCAN_BENCH_OUTPUTS sets the number of outputs (100000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/wallet.hpp"

#include "scan_chain.hpp"

using namespace korvo;
using namespace korvo::wallet;
using namespace korvo::wallet::sync_testing;

namespace {

void BM_RawRewindOneCore(benchmark::State& state) {
    auto& c = bench_scan::chain();
    auto keys = Keys::of(kPhraseP);
    for (auto _ : state) {
        std::size_t mine = 0;
        for (const auto& o : c.outputs) {
            auto r = keychain::proof::recognise(keys.builders, o.commitment, o.proof);
            mine += r && std::holds_alternative<keychain::proof::Mine>(*r);
        }
        benchmark::DoNotOptimize(mine);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.outputs.size()));
}

/// The same rewinds split over 2 and all cores: what the machine gives
/// at that width, against which the scan's per-core rate can be read.
void BM_RawRewindThreads(benchmark::State& state) {
    auto& c = bench_scan::chain();
    auto keys = Keys::of(kPhraseP);
    const auto threads =
        static_cast<std::size_t>(state.range(0) == 0 ? std::thread::hardware_concurrency() : state.range(0));
    for (auto _ : state) {
        std::atomic<std::size_t> next{0}, mine{0};
        std::vector<std::thread> pool;
        for (std::size_t t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                std::size_t own = 0;
                for (std::size_t i = next++; i < c.outputs.size(); i = next++) {
                    const auto& o = c.outputs[i];
                    auto r = keychain::proof::recognise(keys.builders, o.commitment, o.proof);
                    own += r && std::holds_alternative<keychain::proof::Mine>(*r);
                }
                mine += own;
            });
        }
        for (auto& t : pool) t.join();
        benchmark::DoNotOptimize(mine.load());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.outputs.size()));
    state.counters["cores"] = static_cast<double>(threads);
}

/// The node's listing of the same outputs, batch after batch: the most a
/// scan that asks one batch at a time can reach.
void BM_NodeListing(benchmark::State& state) {
    auto& c = bench_scan::chain();
    for (auto _ : state) {
        std::size_t n = 0;
        std::uint64_t start = 1;
        for (;;) {
            auto l = c.node.io.run(node::client::get_unspent_outputs(*c.node.client, start, std::nullopt, 1000));
            if (!l || l->outputs.empty()) break;
            n += l->outputs.size();
            if (l->last_retrieved_index >= l->highest_index) break;
            start = l->last_retrieved_index + 1;
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.outputs.size()));
}

/// The scan rewinding on `cores` cores (0: all). The second argument is the
/// blocking pool's one spare thread for store jobs, as the wallet's runtime
/// has it (1), or a pool of exactly `cores` threads in which store jobs take
/// turns with the rewinds (0).
void BM_RestoreScan(benchmark::State& state) {
    auto& c = bench_scan::chain();
    const auto cores =
        static_cast<std::size_t>(state.range(0) == 0 ? std::thread::hardware_concurrency() : state.range(0));
    const auto spare = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto runtime = std::make_shared<TaskRuntime>(cores + spare);
        mura_test::TempDir dir;
        auto w = bench_standin::bench_wallet(dir.path, runtime, c.node.wallet_client());
        auto run = [&](auto aw) {
            return boost::asio::co_spawn(runtime->executor(), std::move(aw), boost::asio::use_future).get();
        };
        if (!run(restore(*w, korvo::crypto::Secret("bench-password"), korvo::crypto::Secret(kPhraseP))))
            state.SkipWithError("restore failed");
        auto o = scan::default_options(Network::Zevadev);
        o.start = scan::ScanStart::Genesis;
        o.parallelism = cores;
        state.ResumeTiming();
        auto r = run(scan::scan(*w, o, scan::new_cancel_flag()));
        state.PauseTiming();
        if (!r) state.SkipWithError(r.error().message().c_str());
        w.reset();
        runtime->shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.outputs.size()));
    state.counters["cores"] = static_cast<double>(cores);
}

}  // namespace

BENCHMARK(BM_RawRewindOneCore)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawRewindThreads)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_NodeListing)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_RestoreScan)
    ->ArgsProduct({{1, 2, 0}, {1, 0}})
    ->ArgNames({"cores", "spare"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_MAIN();
