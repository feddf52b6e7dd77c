// Bulk work of one wallet: 10,000 transactions and 100,000 outputs written in
// one write transaction each, then read back whole.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "korvo/store/wallet_store.hpp"

namespace {

using namespace korvo::store;
namespace fs = std::filesystem;

// With 100,000 outputs this gives ten outputs to each transaction.
constexpr std::uint32_t kTransactions = 10000;
constexpr std::uint32_t kOutputs = 100000;

// A store in its own temporary directory, made afresh for each iteration so that inserts always
// start from an empty database.
struct Wallet {
    fs::path dir;
    std::optional<WalletStore> store;
    Wallet() {
        // mkdtemp overwrites the X's in place, so it needs a writable string and not a constant.
        std::string tmpl = (fs::temp_directory_path() / "korvo-store-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        StoreKey key;
        key.data()[0] = 1;
        store.emplace(std::move(*open_or_create(dir / "wallet.sqlite3", std::move(key))));
    }
    ~Wallet() {
        // The store is closed before its files are removed. The error_code overload keeps a failed
        // removal from throwing out of the destructor.
        store.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Holds the store's lock for the whole transaction and commits only if body succeeds. Any failure
// aborts the process, so a partial write never yields a figure.
template <typename F>
void in_write(WalletStore& store, F&& body) {
    auto lock = store.lock();
    auto tx = StoreTx::begin_write(*lock);
    if (!body(*tx) || !tx->commit()) std::abort();
}

TxRecord tx_record(std::uint32_t i) {
    TxRecord t;
    t.direction = i % 2 ? TxDirection::Incoming : TxDirection::Outgoing;
    t.state = TxStatus::Confirmed;
    SlateId s{};
    // Spreads i over the first four bytes, lowest first, so every slate id is distinct: 258 gives
    // 2, 1, 0, 0.
    for (int b = 0; b < 4; ++b) s[b] = static_cast<std::uint8_t>(i >> (8 * b));
    t.slate_id = s;
    t.transport = "murabox";
    t.amount_credited = i;
    t.fee = 100;
    t.created_at = {1700000000 + i, 0};
    t.updated_at = t.created_at;
    return t;
}

WalletOutputRecord output_record(std::uint32_t i, std::uint32_t tx_id) {
    WalletOutputRecord o;
    o.commitment[0] = 0x08;
    // Highest byte first, so commitments sort in the order of i: 258 gives 0, 0, 1, 2.
    for (int b = 0; b < 4; ++b) o.commitment[1 + b] = static_cast<std::uint8_t>(i >> (8 * (3 - b)));
    o.key_id = KeyId::from_path(3, {0, 0, i, 0});
    o.amount = 1000 + i;
    o.status = OutputStatus::Unspent;
    o.height = i;
    o.lock_height = i;
    o.mmr_index = i;
    o.tx_id = tx_id;
    return o;
}

void BM_InsertAndReadOneWallet(benchmark::State& state) {
    double tx_insert = 0, out_insert = 0, tx_read = 0, out_read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Wallet w;
        // The account must exist before the rows that belong to it; creating it stays outside the
        // timed part.
        in_write(*w.store, [](StoreTx& tx) { return tx.save_account({0, "default", 0}); });
        state.ResumeTiming();

        auto t0 = std::chrono::steady_clock::now();
        in_write(*w.store, [](StoreTx& tx) -> StoreResult<void> {
            for (std::uint32_t i = 0; i < kTransactions; ++i) {
                if (auto r = tx.create_transaction(tx_record(i)); !r) return std::unexpected(r.error());
            }
            return {};
        });
        auto t1 = std::chrono::steady_clock::now();
        in_write(*w.store, [](StoreTx& tx) -> StoreResult<void> {
            for (std::uint32_t i = 0; i < kOutputs; ++i) {
                // Relies on a new store numbering transactions from 1: i = 0 gives id 1, 9999
                // gives 10000, and 10000 starts again at 1.
                if (auto r = tx.insert_output(output_record(i, 1 + i % kTransactions)); !r) return r;
            }
            return {};
        });
        auto t2 = std::chrono::steady_clock::now();
        // Taken after t2, so the transaction read figure includes locking and opening the read
        // transaction.
        auto lock = w.store->lock();
        auto rtx = StoreTx::begin_read(*lock);
        auto txs = rtx->list_transactions(0);
        auto t3 = std::chrono::steady_clock::now();
        auto outs = rtx->list_outputs(0, std::nullopt);
        auto t4 = std::chrono::steady_clock::now();
        // A short read would look fast, so the row counts are checked before any figure is kept.
        if (!txs || txs->size() != kTransactions || !outs || outs->size() != kOutputs) std::abort();
        benchmark::DoNotOptimize(outs->back());

        auto us = [](auto a, auto b) { return std::chrono::duration<double, std::micro>(b - a).count(); };
        // Overwritten on each pass, so the counters report the last iteration and not an average.
        tx_insert = us(t0, t1) / kTransactions;
        out_insert = us(t1, t2) / kOutputs;
        tx_read = us(t2, t3) / kTransactions;
        out_read = us(t3, t4) / kOutputs;
    }
    state.counters["tx_insert_us_per_row"] = tx_insert;
    state.counters["output_insert_us_per_row"] = out_insert;
    state.counters["tx_read_us_per_row"] = tx_read;
    state.counters["output_read_us_per_row"] = out_read;
}
BENCHMARK(BM_InsertAndReadOneWallet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
