// Reading node answers at the 8 MiB limit: time, and the peak of live
// allocations while one answer is read (counter "peak_MiB"), for the shapes
// that cost a reader the most.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "korvo/node/client.hpp"
#include "korvo/node/http.hpp"
#include "korvo/node/rpc.hpp"

namespace {

// Replaces the program's global new and delete so that heap use can be followed while one answer
// is read. The counters move only while g_counting is set, and read() sets it just around the call
// it measures. The benchmarks differ in the body that filled() packs up to the response limit and
// in the reader they hand it to; read() does the timing and reports the peak.
std::atomic<bool> g_counting{false};
// Signed, because a block allocated before counting began may be freed during it, which takes the
// total below zero.
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void* allocate(std::size_t n) {
    // malloc(0) may return null, which would look like a failure here, while operator new must
    // return a real pointer even for size zero.
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    if (g_counting.load(std::memory_order_relaxed)) {
        // Counts the block's usable size, which can exceed n. release() asks for the same figure,
        // so both sides agree without storing a size.
        const auto now = g_live += static_cast<std::int64_t>(malloc_usable_size(p));
        auto peak = g_peak.load();
        // Raises the peak without a lock. A failed exchange reloads peak: with now = 120, if
        // another thread has just stored 130, peak becomes 130 and the loop ends.
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
    // The size has to be read before free, after which the block may no longer be touched.
    if (g_counting.load(std::memory_order_relaxed)) g_live -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

using namespace korvo::node;

// Joins as many copies of item as fit between prefix and suffix without passing kResponseLimit.
// The two together must be shorter than the limit, since room is unsigned.
std::string filled(const std::string& prefix, const std::string& item, const std::string& suffix) {
    std::string out = prefix;
    const std::size_t room = http::kResponseLimit - prefix.size() - suffix.size();
    bool first = true;
    // The extra 1 is the comma, counted for the first item too. With room 10 and item "0", five
    // items make 9 bytes, and a sixth would need 11.
    while (out.size() - prefix.size() + item.size() + 1 <= room) {
        if (!first) out.push_back(',');
        first = false;
        out += item;
    }
    return out + suffix;
}

const std::string kOk = R"({"id":1,"jsonrpc":"2.0","result":{"Ok":)";

void read(benchmark::State& state, const std::string& body, const std::function<void(const std::string&)>& f) {
    std::int64_t peak = 0;
    for (auto _ : state) {
        // Each iteration starts from zero. f must drop its result before it returns, because frees
        // made after counting stops are not subtracted.
        g_live = 0;
        g_peak = 0;
        g_counting = true;
        f(body);
        g_counting = false;
        peak = std::max(peak, g_peak.load());
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["answer_MiB"] = static_cast<double>(body.size()) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_NumbersWhereOutputsBelong(benchmark::State& state) {
    // Built while g_counting is still off, so the body itself is not part of the peak. An item and
    // its comma take 2 bytes, which gives about four million elements.
    static const auto body = filled(kOk + "[", "0", "]}}");
    read(state, body, [](const std::string& b) { (void)rpc::read_answer<std::vector<WireOutput>>("get_outputs", b); });
}
void BM_SmallestOutputs(benchmark::State& state) {
    // The output is written as an array of values without member names. At 34 bytes with its
    // comma, nearly 247,000 of them fit.
    static const auto body = filled(kOk + "[", R"(["Coinbase","",false,null,null,0])", "]}}");
    read(state, body, [](const std::string& b) { (void)rpc::read_answer<std::vector<WireOutput>>("get_outputs", b); });
}
void BM_ListingWithProofs(benchmark::State& state) {
    static const auto body =
        filled(kOk + R"({"highest_index":9,"last_retrieved_index":9,"outputs":[)",
               R"(["Transaction",")" + std::string(66, 'a') + R"(",false,")" + std::string(1350, 'b') + R"(",1,2])", "]}}}");
    read(state, body, [](const std::string& b) { (void)rpc::read_answer<WireOutputListing>("get_unspent_outputs", b); });
}
void BM_SmallestPoolKernels(benchmark::State& state) {
    // All kernels sit in a single pool entry, so the list grows in kernels and not in
    // transactions.
    static const auto body = filled(kOk + R"([{"tx":{"body":{"kernels":[)", R"(["Coinbase","",""])", "]}}}]}}");
    read(state, body, [](const std::string& b) { (void)client::judge_unconfirmed(b); });
}
void BM_UnknownMembers(benchmark::State& state) {
    // The tip's own members come first, then x fills the rest with about 2.8 million empty
    // objects.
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
