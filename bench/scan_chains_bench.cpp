// The restore scan on three chains, each against what bounds it, in the
// same run and on the same cores:
//   own        every output is the scanning wallet's (phrase P on P's chain),
//   foreign    none is (phrase Q on P's chain: the common case of a real chain),
//   one-in-100 one output in a hundred is the wallet's (Q on a chain of P's
//              outputs with every hundredth paid to Q).
// For each chain and width: the curve library's bare bullet-proof rewind of
// the outputs, the wallet's recognition alone, the node's bare listing and
// the scan itself; a table of ratios is printed after the runs.
// KORVO_SCAN_BENCH_OUTPUTS sets the outputs per chain (100000);
// KORVO_SCAN_BENCH_CHAIN=DIR keeps both chains (DIR and DIR-mixed) between runs;
// KORVO_SCAN_BENCH_BATCH sets the scan's batch size (1000).
// --benchmark_repetitions=N runs every measurement N times; the table of
// ratios takes the best run of each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "korvo/wallet/scan.hpp"
#include "korvo/wallet/wallet.hpp"

#include "korvo/transport/files.hpp"
#include "scan_chain.hpp"
#include "standin.hpp"

using namespace korvo;
using namespace korvo::wallet;
using namespace korvo::wallet::sync_testing;

namespace {

/// Every hundredth output of the mixed chain goes to Q.
constexpr std::size_t kShareEvery = 100;
const std::string kPhraseQ = "legal winner thank year wave sausage worth useful legal winner thank yellow";

using bench_scan::BenchChain;

const Keys& keys_p() {
    static const Keys k = Keys::of(kPhraseP);
    return k;
}
const Keys& keys_q() {
    static const Keys k = Keys::of(kPhraseQ);
    return k;
}

BenchChain& chain_p() {
    static BenchChain c("", 0);
    return c;
}
BenchChain& chain_mixed() {
    static BenchChain c("-mixed", kShareEvery, &keys_q());
    return c;
}

enum Kind : int { Own = 0, Foreign = 1, Mixed = 2 };
constexpr const char* kKindNames[] = {"own", "foreign", "one-in-100"};

struct Case {
    BenchChain& chain;
    const Keys& keys;
    const std::string& phrase;
};
Case case_of(std::int64_t kind) {
    switch (kind) {
        case Own: return {chain_p(), keys_p(), kPhraseP};
        case Foreign: return {chain_p(), keys_q(), kPhraseQ};
        default: return {chain_mixed(), keys_q(), kPhraseQ};
    }
}

std::size_t width(std::int64_t arg) {
    return static_cast<std::size_t>(arg == 0 ? std::max(1u, std::thread::hardware_concurrency()) : arg);
}

/// Outputs per second of each measurement, by chain, what and width, for
/// the table of ratios printed at the end: the best of its runs when
/// --benchmark_repetitions asks for several (a run on a shared machine is
/// only ever slowed down by what else runs, so the best is the least
/// disturbed).
std::mutex rates_mu;
std::map<std::tuple<int, std::string, std::size_t>, double> rates;
void record(std::int64_t kind, const std::string& what, std::size_t cores, std::size_t outputs,
            std::chrono::steady_clock::duration took) {
    const double secs = std::chrono::duration<double>(took).count();
    if (secs <= 0) return;
    std::lock_guard lk(rates_mu);
    auto& best = rates[{static_cast<int>(kind), what, cores}];
    best = std::max(best, static_cast<double>(outputs) / secs);
}

/// Runs `one(output)` over all outputs of the chain on `cores` threads.
template <typename F>
std::chrono::steady_clock::duration spread(const std::vector<node::ScannedOutput>& outputs, std::size_t cores, F one) {
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0}, hits{0};
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < cores; ++t) {
        pool.emplace_back([&] {
            std::size_t own = 0;
            for (std::size_t i = next++; i < outputs.size(); i = next++) own += one(outputs[i]) ? 1 : 0;
            hits += own;
        });
    }
    for (auto& t : pool) t.join();
    benchmark::DoNotOptimize(hits.load());
    return std::chrono::steady_clock::now() - t0;
}

/// The curve library's rewind alone: the rewind nonce of each commitment
/// and the bullet proof's rewind, nothing of the wallet around it.
void BM_BareRewind(benchmark::State& state) {
    auto c = case_of(state.range(0));
    const auto cores = width(state.range(1));
    for (auto _ : state) {
        const auto took = spread(c.chain.outputs, cores, [&](const node::ScannedOutput& o) {
            auto nonce = c.keys.builders.current.rewind_nonce(o.commitment);
            return nonce && crypto::rewind_range_proof(o.proof, o.commitment, *nonce).has_value();
        });
        record(state.range(0), "rewind", cores, c.chain.outputs.size(), took);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.chain.outputs.size()));
    state.SetLabel(kKindNames[state.range(0)]);
}

/// The wallet's recognition alone, as the scan calls it.
void BM_Recognise(benchmark::State& state) {
    auto c = case_of(state.range(0));
    const auto cores = width(state.range(1));
    for (auto _ : state) {
        const auto took = spread(c.chain.outputs, cores, [&](const node::ScannedOutput& o) {
            auto r = keychain::proof::recognise(c.keys.builders, o.commitment, o.proof);
            return r && std::holds_alternative<keychain::proof::Mine>(*r);
        });
        record(state.range(0), "recognise", cores, c.chain.outputs.size(), took);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.chain.outputs.size()));
    state.SetLabel(kKindNames[state.range(0)]);
}

/// The node's listing of the chain, one batch after another.
void BM_NodeListing(benchmark::State& state) {
    auto c = case_of(state.range(0));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::size_t n = 0;
        std::uint64_t start = 1;
        for (;;) {
            auto l =
                c.chain.node.io.run(node::client::get_unspent_outputs(*c.chain.node.client, start, std::nullopt, 1000));
            if (!l || l->outputs.empty()) break;
            n += l->outputs.size();
            if (l->last_retrieved_index >= l->highest_index) break;
            start = l->last_retrieved_index + 1;
        }
        benchmark::DoNotOptimize(n);
        record(state.range(0), "listing", 1, c.chain.outputs.size(), std::chrono::steady_clock::now() - t0);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.chain.outputs.size()));
    state.SetLabel(kKindNames[state.range(0)]);
}

/// The restore scan rewinding on `cores` cores, with the wallet runtime's
/// one spare blocking thread for store jobs.
void BM_RestoreScan(benchmark::State& state) {
    auto c = case_of(state.range(0));
    const auto cores = width(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto runtime = std::make_shared<TaskRuntime>(cores + 1);
        mura_test::TempDir dir;
        auto w = bench_standin::bench_wallet(dir.path, runtime, c.chain.node.wallet_client());
        auto run = [&](auto aw) {
            return boost::asio::co_spawn(runtime->executor(), std::move(aw), boost::asio::use_future).get();
        };
        if (!run(restore(*w, korvo::crypto::Secret("bench-password"), korvo::crypto::Secret(c.phrase))))
            state.SkipWithError("restore failed");
        auto o = scan::default_options(Network::Zevadev);
        o.start = scan::ScanStart::Genesis;
        o.parallelism = cores;
        if (const char* b = std::getenv("KORVO_SCAN_BENCH_BATCH")) o.batch_size = std::stoul(b);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        auto r = run(scan::scan(*w, o, scan::new_cancel_flag()));
        const auto took = std::chrono::steady_clock::now() - t0;
        state.PauseTiming();
        if (!r)
            state.SkipWithError(r.error().message().c_str());
        else
            record(state.range(0), "scan", cores, c.chain.outputs.size(), took);
        w.reset();
        runtime->shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * c.chain.outputs.size()));
    state.SetLabel(kKindNames[state.range(0)]);
}

void print_ratios() {
    std::lock_guard lk(rates_mu);
    auto rate = [](int kind, const char* what, std::size_t cores) {
        auto it = rates.find({kind, what, cores});
        return it == rates.end() ? 0.0 : it->second;
    };
    std::printf(
        "\nchain       cores  rewind/s  recognise/s  scan/s  listing/s  scan:recognise  recognise cost:rewind  "
        "scan:scan(1)\n");
    for (int kind : {Own, Foreign, Mixed}) {
        std::set<std::size_t> widths;
        for (const auto& [key, v] : rates)
            if (std::get<0>(key) == kind && std::get<1>(key) != "listing") widths.insert(std::get<2>(key));
        for (auto cores : widths) {
            const double rw = rate(kind, "rewind", cores), rc = rate(kind, "recognise", cores),
                         sc = rate(kind, "scan", cores), one = rate(kind, "scan", 1), li = rate(kind, "listing", 1);
            std::printf("%-11s %5zu %9.0f %12.0f %7.0f %10.0f %14.2f %22.2f %13.2f\n", kKindNames[kind], cores, rw, rc,
                        sc, li, rc > 0 ? sc / rc : 0.0, rc > 0 ? rw / rc : 0.0, one > 0 ? sc / one : 0.0);
        }
    }
}

}  // namespace

BENCHMARK(BM_BareRewind)
    ->ArgsProduct({{Own, Foreign, Mixed}, {1, 2, 4, 8, 0}})
    ->ArgNames({"chain", "cores"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_Recognise)
    ->ArgsProduct({{Own, Foreign, Mixed}, {1, 2, 4, 8, 0}})
    ->ArgNames({"chain", "cores"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_NodeListing)
    ->DenseRange(Own, Mixed)
    ->ArgName("chain")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_RestoreScan)
    ->ArgsProduct({{Own, Foreign, Mixed}, {1, 2, 4, 8, 0}})
    ->ArgNames({"chain", "cores"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    return 0;
}
