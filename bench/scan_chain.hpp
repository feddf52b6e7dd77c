#pragma once
// The chain the scan benchmarks run over: the wanted number of outputs of
// phrase P on the node stand-in, 499 to a transaction, optionally with one
// output in `share_every` paid to another phrase; built once per run, or
// kept between runs in a folder. KORVO_SCAN_BENCH_OUTPUTS sets the number
// of outputs (100000); KORVO_SCAN_BENCH_CHAIN=DIR keeps the chain in DIR
// (with the chain's suffix appended).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "standin.hpp"

namespace bench_scan {

using korvo::wallet::sync_testing::Keys;
using korvo::wallet::sync_testing::StandIn;

inline constexpr std::size_t kPerTx = 500;

inline std::size_t wanted_outputs() {
    if (const char* n = std::getenv("KORVO_SCAN_BENCH_OUTPUTS")) return std::max<std::size_t>(kPerTx, std::stoul(n));
    return 100000;
}

inline StandIn make_node(const std::string& suffix) {
    using korvo::wallet::sync_testing::kPhraseP;
    if (const char* kept = std::getenv("KORVO_SCAN_BENCH_CHAIN"))
        return StandIn(kPhraseP, std::filesystem::path(std::string(kept) + suffix));
    return StandIn(kPhraseP);
}

/// A chain of the wanted number of outputs of phrase P; with `share_every`
/// set, every `share_every`-th output goes to `other` instead.
struct BenchChain {
    StandIn node;
    std::vector<korvo::node::ScannedOutput> outputs;

    explicit BenchChain(const std::string& suffix = "", std::size_t share_every = 0, const Keys* other = nullptr)
        : node(make_node(suffix)) {
        list();
        if (outputs.size() >= wanted_outputs()) return;
        if (!outputs.empty()) {
            std::fprintf(stderr, "the kept chain has %zu outputs, fewer than wanted\n", outputs.size());
            std::exit(1);
        }
        build(other ? share_every : 0, other);
        list();
    }

    void build(std::size_t share_every, const Keys* other) {
        using namespace korvo::wallet::sync_testing;
        const std::size_t txs = (wanted_outputs() + kPerTx - 1) / kPerTx;
        const auto keys = Keys::of(kPhraseP);
        node.mine(txs + 4);
        std::vector<korvo::crypto::tx::Transaction> built(txs);
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < txs; i = next++) {
                    std::vector<Planned> plan;
                    for (std::size_t k = 0; k + 1 < kPerTx; ++k) {
                        const std::size_t n = i * kPerTx + k;
                        plan.push_back({static_cast<std::uint32_t>(k % 3), static_cast<std::uint32_t>(0x100000 + n),
                                        1'000'000 + k, share_every && n % share_every == 0 ? other : nullptr});
                    }
                    built[i] = fan_out(keys, i + 1, kReward, plan, static_cast<std::uint32_t>(0x300000 + i)).first;
                }
            });
        }
        for (auto& w : workers) w.join();
        for (std::size_t i = 0; i < txs; ++i) {
            node.push(built[i]);
            if (i % 8 == 7) node.mine(1);
        }
        node.mine(1);
    }

    void list() {
        outputs.clear();
        std::uint64_t start = 1;
        for (;;) {
            auto l = node.io.run(korvo::node::client::get_unspent_outputs(*node.client, start, std::nullopt, 1000));
            if (!l || l->outputs.empty()) break;
            outputs.insert(outputs.end(), l->outputs.begin(), l->outputs.end());
            if (l->last_retrieved_index >= l->highest_index) break;
            start = l->last_retrieved_index + 1;
        }
    }
};

/// The one chain of phrase P a program's benchmarks share.
inline BenchChain& chain() {
    static BenchChain c;
    return c;
}

}  // namespace bench_scan
