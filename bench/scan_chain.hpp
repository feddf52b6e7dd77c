#pragma once
// The chain the restore-scan benchmarks scan: the node stand-in holding many
// outputs of phrase P (KORVO_SCAN_BENCH_OUTPUTS, 100000 by default), built
// once per program in fan-outs of 500. KORVO_SCAN_BENCH_CHAIN names a folder
// that keeps the chain from one run to the next, so it is built only once.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "standin.hpp"

namespace bench_scan {

using namespace korvo;
using namespace korvo::wallet::sync_testing;

inline constexpr std::size_t kPerTx = 500;

inline std::size_t wanted_outputs() {
    if (const char* n = std::getenv("KORVO_SCAN_BENCH_OUTPUTS")) return std::max<std::size_t>(kPerTx, std::stoul(n));
    return 100000;
}

/// KORVO_SCAN_BENCH_CHAIN names a folder that keeps the node's chain from
/// one run to the next, so that the outputs are built only once.
inline StandIn make_node() {
    if (const char* kept = std::getenv("KORVO_SCAN_BENCH_CHAIN")) return StandIn(kPhraseP, std::filesystem::path(kept));
    return StandIn(kPhraseP);
}

/// A chain holding the wanted number of outputs of phrase P, built once.
struct BenchChain {
    StandIn node = make_node();
    std::vector<node::ScannedOutput> outputs;

    BenchChain() {
        list();
        if (outputs.size() >= wanted_outputs()) return;
        if (!outputs.empty()) {
            std::fprintf(stderr, "the kept chain has %zu outputs, fewer than wanted\n", outputs.size());
            std::exit(1);
        }
        build();
        list();
    }

    void build() {
        const std::size_t txs = (wanted_outputs() + kPerTx - 1) / kPerTx;
        auto keys = Keys::of(kPhraseP);
        node.mine(txs + 4);
        std::vector<crypto::tx::Transaction> built(txs);
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
            workers.emplace_back([&] {
                for (std::size_t i = next++; i < txs; i = next++) {
                    std::vector<Planned> plan;
                    for (std::size_t k = 0; k + 1 < kPerTx; ++k)
                        plan.push_back({static_cast<std::uint32_t>(k % 3), static_cast<std::uint32_t>(0x100000 + i * kPerTx + k),
                                        1'000'000 + k});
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
            auto l = node.io.run(node::client::get_unspent_outputs(*node.client, start, std::nullopt, 1000));
            if (!l || l->outputs.empty()) break;
            outputs.insert(outputs.end(), l->outputs.begin(), l->outputs.end());
            if (l->last_retrieved_index >= l->highest_index) break;
            start = l->last_retrieved_index + 1;
        }
    }
};

inline BenchChain& chain() {
    static BenchChain c;
    return c;
}

}  // namespace bench_scan
