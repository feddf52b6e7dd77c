// The transaction list beside the bare store read of the same rows, at
// 1,000, 10,000 and 100,000 sends (each with its S1, S2 and S3 stored): the
// first listing of a freshly opened wallet (the store opened again and an
// empty slate cache), a warm listing, and the rows and slates read alone.
// Then sends by relay still waiting for delivery (1,000 and 3,000, each with
// its S1 and an outbox entry): their list beside the bare read of the rows,
// slates and outbox.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "../core/korvo-wallet/tests/slates_fixture.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/tx_list.hpp"

namespace {

using namespace korvo;
namespace fs = std::filesystem;

/// Distinct slate sets, reused under different slate ids.
constexpr std::uint32_t kDistinct = 100;

// Gives one constant instant, so records and lists that use the time are the same in each run.
class FixedClock final : public crypto::Clock {
  public:
    crypto::TimePoint now() const override { return {1'800'000'000, 0}; }
};

// Turns an index into a slate id, with the index in the first four bytes, lowest first: 1,000
// becomes 0xE8, 0x03, 0, 0. Distinct indexes therefore give distinct ids. Bytes 6 and 8 hold the
// same values in all ids, those of a version 4 UUID.
store::SlateId id_of(std::uint32_t i) {
    store::SlateId id{};
    for (int b = 0; b < 4; ++b) id[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(i >> (8 * b));
    id[6] = 0x40;
    id[8] = 0x80;
    return id;
}

// Gives the same bytes on each call. reopen depends on this, because it must open the file with
// the key the constructor created it with.
store::StoreKey bench_key() {
    store::StoreKey key;
    for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(i);
    return key;
}

/// The kind of wallet a benchmark lists.
enum class Kind { Confirmed, AwaitingDelivery };

// A store filled with count outgoing sends of one kind. Confirmed sends carry three slates each;
// those awaiting delivery carry only S1 and an outbox entry. It holds the environment that the
// list functions read, including the slate cache that reopen replaces.
struct ListWallet {
    fs::path dir;
    std::uint32_t count;
    std::shared_ptr<wallet::WalletEnv> env = std::make_shared<wallet::WalletEnv>();

    ListWallet(std::uint32_t n, Kind kind) : count(n) {
        std::string tmpl = (fs::temp_directory_path() / "korvo-list-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        auto st = store::open_or_create(dir / "wallet.sqlite3", bench_key());
        if (!st) std::abort();
        env->store = std::make_shared<store::WalletStore>(std::move(*st));
        env->clock = std::make_shared<FixedClock>();
        env->random = std::make_shared<wallet::LockedRandom>(std::make_shared<crypto::SeededRandom>(1));
        const bool awaiting = kind == Kind::AwaitingDelivery;
        std::vector<std::vector<store::SlateRecord>> sets;
        // Only 100 payments are built, whatever the wallet's size; the 100,000 sends of the
        // largest wallet reuse their slates, so setup does not build a payment for each send.
        for (std::uint32_t i = 0; i < kDistinct; ++i) {
            wallet::slates_testing::Payment p(id_of(i));
            std::vector<store::SlateRecord> rows{
                wallet::payments::stored_row(p.s1, store::SlateStage::S1, wallet::Network::Mainnet)};
            if (!awaiting) {
                rows.push_back(wallet::payments::stored_row(p.s2, store::SlateStage::S2, wallet::Network::Mainnet));
                rows.push_back(wallet::payments::stored_row(p.s3, store::SlateStage::S3, wallet::Network::Mainnet));
            }
            sets.push_back(std::move(rows));
        }
        // Transactions, slates and outbox entries go in together or, on an error, the setup
        // aborts.
        auto r = wallet::write_transaction(*env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            if (auto a = s.save_account({0, "default", 0}); !a) return a;
            for (std::uint32_t i = 0; i < count; ++i) {
                store::TxRecord tx;
                tx.direction = store::TxDirection::Outgoing;
                tx.state = awaiting ? store::TxStatus::Sent : store::TxStatus::Confirmed;
                // The slate id links the transaction to its slates and, where there is one, to its
                // outbox entry; all three use id_of(i).
                tx.slate_id = id_of(i);
                tx.transport = awaiting ? "murabox" : "file";
                tx.amount_debited = 5000;
                tx.fee = 2'000'000;
                auto id = s.create_transaction(tx);
                if (!id) return std::unexpected(id.error());
                // Copies each row, because its slate id is rewritten while the set must stay as it
                // is for later sends. Send 250 takes set 50 but stores it under id_of(250).
                for (auto row : sets[i % kDistinct]) {
                    row.slate_id = id_of(i);
                    if (auto p = s.put_slate(row); !p) return p;
                }
                if (awaiting) {
                    store::OutboxRecord e;
                    e.transport = "murabox";
                    e.destination = "peer";
                    e.slate_id = id_of(i);
                    if (auto o = s.add_outbox_entry(e); !o) return std::unexpected(o.error());
                }
            }
            return {};
        });
        if (!r) std::abort();
    }
    ~ListWallet() {
        // The store is let go before its files are removed.
        env->store.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    /// Closes the store and opens the file again, with an empty slate cache.
    void reopen() {
        // The old store is dropped first, so that the file is not opened a second time beside it.
        env->store.reset();
        auto st = store::open_existing(dir / "wallet.sqlite3", bench_key());
        // Two checks: the first for a failed open, the second for a call that succeeded but gave
        // no store.
        if (!st || !*st) std::abort();
        env->store = std::make_shared<store::WalletStore>(std::move(**st));
        // The cache lives in the environment, not in the store, so opening the store again would
        // not empty it.
        env->slate_facts = wallet::tx_list::new_slate_facts_cache();
    }
};

// Wallets are kept by size and kind until the program exits, so benchmarks with the same pair
// share one. The first to ask pays for building it, outside its timed loop.
ListWallet& list_wallet(std::uint32_t n, Kind kind) {
    static std::map<std::pair<std::uint32_t, Kind>, std::unique_ptr<ListWallet>> wallets;
    auto& w = wallets[{n, kind}];
    if (!w) w = std::make_unique<ListWallet>(n, kind);
    return *w;
}

void list_once(benchmark::State& state, ListWallet& w) {
    auto list = wallet::tx_list::read_list(*w.env, 0);
    // The list must have one entry for each send, so an incomplete list is reported instead of
    // timed as a good one.
    if (!list || list->size() != w.count) state.SkipWithError("list failed");
    benchmark::DoNotOptimize(list);
}

/// The transaction rows and their stored slates (and, for sends awaiting
/// delivery, the outbox) read and nothing more.
void bare_read(benchmark::State& state, ListWallet& w, bool outbox) {
    // Does one query for the transactions and then one per transaction for its slates, all in a
    // single read transaction. The returned row count, 3,000 for 1,000 confirmed sends, gives the
    // reads a result that is used.
    auto r = wallet::read_transaction(*w.env->store, [&](store::StoreTx& s) -> store::StoreResult<std::size_t> {
        auto txs = s.list_transactions(0);
        if (!txs) return std::unexpected(txs.error());
        std::size_t n = 0;
        for (const auto& t : *txs) {
            // The id can be dereferenced because the constructor sets one on each transaction.
            auto rows = s.list_slates(*t.slate_id);
            if (!rows) return std::unexpected(rows.error());
            n += rows->size();
        }
        if (outbox) {
            auto entries = s.list_outbox(false);
            if (!entries) return std::unexpected(entries.error());
            n += entries->size();
        }
        return n;
    });
    if (!r) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
}

void items(benchmark::State& state, const ListWallet& w) {
    // Counts sends, not slates or outbox entries, so the list and the bare read report rates in
    // the same unit.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * w.count));
}

void BM_BareStoreRead(benchmark::State& state) {
    auto& w = list_wallet(static_cast<std::uint32_t>(state.range(0)), Kind::Confirmed);
    for (auto _ : state) bare_read(state, w, false);
    items(state, w);
}

void BM_ListAfterOpening(benchmark::State& state) {
    auto& w = list_wallet(static_cast<std::uint32_t>(state.range(0)), Kind::Confirmed);
    for (auto _ : state) {
        // Opening the store is left out of the time; the listing that follows still meets the new
        // store and the empty cache.
        state.PauseTiming();
        w.reopen();
        state.ResumeTiming();
        list_once(state, w);
    }
    items(state, w);
}

void BM_ListWarm(benchmark::State& state) {
    auto& w = list_wallet(static_cast<std::uint32_t>(state.range(0)), Kind::Confirmed);
    // An untimed listing fills the slate cache first. Without it, the first timed pass could meet
    // an empty cache when this benchmark runs alone.
    list_once(state, w);
    for (auto _ : state) list_once(state, w);
    items(state, w);
}

void BM_AwaitingDeliveryBareRead(benchmark::State& state) {
    auto& w = list_wallet(static_cast<std::uint32_t>(state.range(0)), Kind::AwaitingDelivery);
    // Includes the outbox, so the bare read covers the same kinds of rows as the list it is
    // compared with.
    for (auto _ : state) bare_read(state, w, true);
    items(state, w);
}

void BM_AwaitingDeliveryList(benchmark::State& state) {
    auto& w = list_wallet(static_cast<std::uint32_t>(state.range(0)), Kind::AwaitingDelivery);
    // Warms the cache as in BM_ListWarm, so only repeated listings are timed.
    list_once(state, w);
    for (auto _ : state) list_once(state, w);
    items(state, w);
}

}  // namespace

// Iteration counts are fixed, which bounds the run at 100,000 sends, where each pass is long.
BENCHMARK(BM_BareStoreRead)->Unit(benchmark::kMillisecond)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(5);
BENCHMARK(BM_ListAfterOpening)->Unit(benchmark::kMillisecond)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(3);
BENCHMARK(BM_ListWarm)->Unit(benchmark::kMillisecond)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(3);
BENCHMARK(BM_AwaitingDeliveryBareRead)->Unit(benchmark::kMillisecond)->Arg(1'000)->Arg(3'000)->Iterations(5);
BENCHMARK(BM_AwaitingDeliveryList)->Unit(benchmark::kMillisecond)->Arg(1'000)->Arg(3'000)->Iterations(3);

BENCHMARK_MAIN();
