// The refresh of a wallet with a long history against one with a short
// one, on the node stand-in behind a counting proxy: node calls and
// commitments asked per refresh (counters), the whole refresh's time, and
// the time of its read steps alone (the database work that grows with the
// history). Arguments: confirmed and ended transactions each (10 and
// 10,000); the ended ones are watched, half by kernel, half by outputs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/refresh_passes.hpp"
#include "korvo/wallet/wallet.hpp"
#include "korvo/wallet/watch.hpp"

#include "korvo/transport/files.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "standin.hpp"

using namespace korvo;
using namespace korvo::wallet;
using namespace korvo::wallet::sync_testing;

namespace {

/// One stand-in for every case, with a short chain.
StandIn& chain_node() {
    static auto node = [] {
        auto n = std::make_unique<StandIn>(kPhraseP);
        n->mine(20);
        return n;
    }();
    return *node;
}

/// A wallet behind a counting proxy whose history holds `count` confirmed
/// receipts (their outputs long spent) and `count` cancelled ones still
/// watched.
struct HistoryWallet {
    std::unique_ptr<HidingNode> front;
    std::shared_ptr<TaskRuntime> runtime = std::make_shared<TaskRuntime>(4);
    mura_test::TempDir dir;
    std::shared_ptr<Wallet> w;

    template <class T>
    T run(boost::asio::awaitable<T> aw) {
        return boost::asio::co_spawn(runtime->executor(), std::move(aw), boost::asio::use_future).get();
    }

    explicit HistoryWallet(std::uint32_t count) {
        auto& node = chain_node();
        front = std::make_unique<HidingNode>(node.process->port());
        w = bench_standin::bench_wallet(dir.path, runtime, node_client(front->url()));
        if (!run(create(*w, korvo::crypto::Secret("bench-password"), WordCount::Words12))) std::abort();
        seed(count);
        // The first refresh records the tip; later ones are the steady state.
        (void)run(refresh::refresh(*w));
    }
    ~HistoryWallet() {
        w.reset();
        runtime->shutdown();
    }

    void seed(std::uint32_t count) {
        auto env = w->open_state().value()->env;
        auto r = write_transaction(*env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            for (std::uint32_t i = 0; i < count; ++i) {
                store::TxRecord tx;
                tx.direction = store::TxDirection::Incoming;
                tx.state = store::TxStatus::Confirmed;
                tx.amount_credited = 1000 + i;
                auto id = s.create_transaction(tx);
                if (!id) return std::unexpected(id.error());
                store::WalletOutputRecord o;
                o.commitment = crypto::commit(1000 + i, crypto::SecretKey::random())->bytes();
                o.key_id = keychain::Identifier::from_path(3, {0, 0, 0x200000u + i, 0});
                o.amount = 1000 + i;
                o.status = store::OutputStatus::Spent;
                o.height = 2;
                o.tx_id = *id;
                if (auto p = s.insert_output(o); !p) return std::unexpected(p.error());
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                store::TxRecord tx;
                tx.direction = store::TxDirection::Incoming;
                tx.state = store::TxStatus::Cancelled;
                tx.amount_credited = 1000 + i;
                auto id = s.create_transaction(tx);
                if (!id) return std::unexpected(id.error());
                auto row = unseen_watch(i % 2 ? store::WatchPhase::Outputs : store::WatchPhase::Kernel, 1000 + i, 10);
                if (auto p = s.put_tx_watch(*id, row); !p) return std::unexpected(p.error());
            }
            return {};
        });
        if (!r) std::abort();
    }

    std::size_t calls() const {
        std::size_t n = 0;
        for (const auto* m : {"get_tip", "get_outputs", "get_kernel", "get_unconfirmed_transactions"})
            n += front->calls(m);
        return n;
    }
};

void BM_Refresh(benchmark::State& state) {
    HistoryWallet h(static_cast<std::uint32_t>(state.range(0)));
    const auto calls_before = h.calls();
    const auto asked_before = h.front->commitments_asked();
    for (auto _ : state) {
        auto r = h.run(refresh::refresh(*h.w));
        if (!r) state.SkipWithError(r.error().message().c_str());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["node_calls"] = static_cast<double>(h.calls() - calls_before) / n;
    state.counters["commitments"] = static_cast<double>(h.front->commitments_asked() - asked_before) / n;
}

/// The refresh's read steps alone, in one go: what it looks up, the
/// candidates of the kernel passes, the watch's share and the balance.
void BM_RefreshReads(benchmark::State& state) {
    HistoryWallet h(static_cast<std::uint32_t>(state.range(0)));
    auto env = h.w->open_state().value()->env;
    const store::Timestamp now = env->clock->now();
    for (auto _ : state) {
        auto r =
            read_transaction(*env->store, [&](store::StoreTx& s) -> std::expected<std::size_t, errors::WalletError> {
                tx_kernels::SlateCache cache;
                auto in = refresh::load_inputs(s, 21, now);
                if (!in) return std::unexpected(in.error());
                auto k = refresh::kernel_candidates(s, &cache);
                if (!k) return std::unexpected(k.error());
                auto rc = refresh::received_candidates(s, &cache);
                if (!rc) return std::unexpected(rc.error());
                auto e = refresh::expiry_candidates(s, 21, &cache);
                if (!e) return std::unexpected(e.error());
                auto p = refresh::pending_kernel_candidates(s, 21, &cache);
                if (!p) return std::unexpected(p.error());
                return in->items.size() + k->size() + rc->size() + e->size() + p->entries.size();
            });
        if (!r) state.SkipWithError(r.error().message().c_str());
        auto watch = db_tasks::ended_watch(*env);
        if (!watch) state.SkipWithError(watch.error().message().c_str());
        auto balance = db_tasks::read_refresh_balance(*env);
        if (!balance) state.SkipWithError(balance.error().message().c_str());
        benchmark::DoNotOptimize(r);
    }
}

}  // namespace

BENCHMARK(BM_Refresh)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RefreshReads)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

BENCHMARK_MAIN();
