// What reading a node answer costs in memory: answers at the size limit,
// shaped to make a reader that builds a tree of parsed values pay the most,
// are read with at most a small multiple of their own size in live
// allocations.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "korvo/node/client.hpp"
#include "korvo/node/http.hpp"
#include "korvo/node/rpc.hpp"

namespace {

// Live bytes allocated through operator new while counting, and their peak.
std::atomic<bool> g_counting{false};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void counted(void* p) {
    if (!g_counting.load(std::memory_order_relaxed)) return;
    const auto now = g_live += static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void* allocate(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    counted(p);
    return p;
}

void release(void* p) noexcept {
    if (p == nullptr) return;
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

namespace korvo::node {
namespace {

/// The peak of live allocations while `f` runs, above what was live before.
template <class F>
std::int64_t peak_of(F&& f) {
    g_live = 0;
    g_peak = 0;
    g_counting = true;
    f();
    g_counting = false;
    return g_peak.load();
}

// `prefix`, then `item` repeated with commas, then `suffix`, filling the
// answer limit.
std::string filled(const std::string& prefix, const std::string& item, const std::string& suffix) {
    std::string out = prefix;
    const std::size_t room = http::kResponseLimit - prefix.size() - suffix.size();
    out.reserve(http::kResponseLimit);
    bool first = true;
    while (out.size() - prefix.size() + item.size() + 1 <= room) {
        if (!first) out.push_back(',');
        first = false;
        out += item;
    }
    out += suffix;
    return out;
}

TEST(AnswerMemory, AnswersAtTheLimitCostASmallMultipleOfTheirSize) {
    const std::string ok = R"({"id":1,"jsonrpc":"2.0","result":{"Ok":)";
    struct Case {
        const char* what;
        std::string body;
        std::function<void(const std::string&)> read;
    };
    auto outputs = [](const std::string& b) { (void)rpc::read_answer<std::vector<WireOutput>>("get_outputs", b); };
    auto listing = [](const std::string& b) { (void)rpc::read_answer<WireOutputListing>("get_unspent_outputs", b); };
    auto tip = [](const std::string& b) { (void)rpc::read_answer<WireTip>("get_tip", b); };
    auto pool = [](const std::string& b) { (void)client::judge_unconfirmed(b); };
    const Case cases[] = {
        {"numbers where outputs belong", filled(ok + "[", "0", "]}}"), outputs},
        {"empty lists where outputs belong", filled(ok + "[", "[]", "]}}"), outputs},
        {"the smallest outputs that read", filled(ok + "[", R"(["Coinbase","",false,null,null,0])", "]}}"), outputs},
        {"listed outputs with proofs",
         filled(ok + R"({"highest_index":9,"last_retrieved_index":9,"outputs":[)",
              R"(["Transaction",")" + std::string(66, 'a') + R"(",false,")" + std::string(1350, 'b') + R"(",1,2])",
              "]}}}"),
         listing},
        {"the smallest pool kernels that read",
         filled(ok + R"([{"tx":{"body":{"kernels":[)", R"(["Coinbase","",""])", "]}}}]}}"), pool},
        {"unknown members of a record", filled(ok + R"({"height":1,"last_block_pushed":"ab","x":[)", "{}", "]}}}"), tip},
        {"a string in an unknown member",
         ok + R"({"height":1,"last_block_pushed":"ab","x":")" + std::string(http::kResponseLimit - 120, 'c') + "\"}}}",
         tip},
    };
    for (const auto& c : cases) {
        ASSERT_LE(c.body.size(), http::kResponseLimit) << c.what;
        const auto peak = peak_of([&] { c.read(c.body); });
        EXPECT_LE(peak, static_cast<std::int64_t>(6 * c.body.size()))
            << c.what << ": " << peak / (1 << 20) << " MiB for " << c.body.size() / (1 << 20) << " MiB";
    }
}

}  // namespace
}  // namespace korvo::node
