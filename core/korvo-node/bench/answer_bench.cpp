// Reading node answers at the 8 MiB limit: time, and the peak of live
// allocations while one answer is read (counter "peak_MiB"), for the shapes
// that cost a reader the most.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "korvo/node/client.hpp"
#include "korvo/node/rpc.hpp"
#include "peak_allocations.hpp"

namespace {

using namespace korvo::node;
using test_alloc::filled;
using test_alloc::kOk;

// Runs f over the same body in each iteration and keeps the highest peak seen, so a lighter pass
// cannot hide a heavier one. The callers' lambdas drop the result, so a refused answer is measured
// just like an accepted one.
void read(benchmark::State& state, const std::string& body, const std::function<void(const std::string&)>& f) {
    std::int64_t peak = 0;
    for (auto _ : state) peak = std::max(peak, test_alloc::peak_of([&] { f(body); }));
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["answer_MiB"] = static_cast<double>(body.size()) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_NumbersWhereOutputsBelong(benchmark::State& state) {
    // Static, so the large body is built once even when the library calls this function again to
    // settle its iteration count. An element takes two bytes with its comma, so 8 MiB holds about
    // four million values of the wrong type.
    static const auto body = filled(kOk + "[", "0", "]}}");
    read(state, body, [](const std::string& b) { (void)rpc::read_answer<std::vector<WireOutput>>("get_outputs", b); });
}
void BM_SmallestOutputs(benchmark::State& state) {
    static const auto body = filled(kOk + "[", R"(["Coinbase","",false,null,null,0])", "]}}");
    read(state, body, [](const std::string& b) { (void)rpc::read_answer<std::vector<WireOutput>>("get_outputs", b); });
}
void BM_ListingWithProofs(benchmark::State& state) {
    // Nearly all of an entry is its 1350-character proof; at about 1448 bytes each, 8 MiB holds
    // some 5,800 outputs.
    static const auto body = filled(
        kOk + R"({"highest_index":9,"last_retrieved_index":9,"outputs":[)",
        R"(["Transaction",")" + std::string(66, 'a') + R"(",false,")" + std::string(1350, 'b') + R"(",1,2])", "]}}}");
    read(state, body,
         [](const std::string& b) { (void)rpc::read_answer<WireOutputListing>("get_unspent_outputs", b); });
}
void BM_SmallestPoolKernels(benchmark::State& state) {
    // A single pool entry holds all the kernels. At 19 bytes each with the comma, 8 MiB holds
    // about 441,000, far above kMaxPoolKernels.
    static const auto body = filled(kOk + R"([{"tx":{"body":{"kernels":[)", R"(["Coinbase","",""])", "]}}}]}}");
    read(state, body, [](const std::string& b) { (void)client::judge_unconfirmed(b); });
}
void BM_UnknownMembers(benchmark::State& state) {
    // The filler sits in the extra member x, as about 2.8 million empty objects.
    static const auto body = filled(kOk + R"({"height":1,"last_block_pushed":"ab","x":[)", "{}", "]}}}");
    read(state, body, [](const std::string& b) { (void)rpc::read_answer<WireTip>("get_tip", b); });
}

BENCHMARK(BM_NumbersWhereOutputsBelong)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallestOutputs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingWithProofs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallestPoolKernels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnknownMembers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
