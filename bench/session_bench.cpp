// Wallet calls through their bridge bodies and the wire encoding of their
// answers, against the store reads alone, in the same run: the transaction
// list of wallets of 1,000 and 10,000 transactions, and the summary of a
// wallet of 10,000 outputs. The cost must grow linearly with the rows. And
// the contacts behind the rows of lists of 100, 1,000 and 10,000: one call
// per row against one call for them all.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "api/bodies.hpp"
#include "korvo/bridge/codec.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "tuning_values.hpp"

namespace {

using namespace korvo;
namespace b = korvo::bridge;
namespace c = korvo::bridge::calls;
namespace fs = std::filesystem;
using ffi::glue::Body;

// Compares wallet calls made through the bridge bodies with direct store reads of the same rows.
// Each wallet is created through the bridge's creation body, then filled by writing records
// straight to its store in one transaction. The benchmarks take their wallets from a cache keyed
// by transaction count, so they share them and must leave the rows unchanged. Bridge bodies are
// coroutines run on the wallet's runtime while the benchmark thread waits, whereas the store reads
// run on the benchmark thread itself.
const std::string kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

/// A wallet made through the creation body, then filled in its own database.
struct BenchWallet {
    fs::path dir;
    std::shared_ptr<ffi::api::RuntimeObject> rt = *ffi::api::RuntimeObject::create(b::LogLevel::error);
    // Guards items, since the callbacks below may be called on a runtime thread as well as on the
    // constructing one.
    std::mutex mu;
    std::map<std::string, std::string> items;
    // The callbacks capture this, so the object must stay at one address; wallet_of holds it
    // through a unique_ptr for that reason among others. A name that is not found is answered as a
    // success with no value, not as an error. Members are destroyed in reverse order, so the map
    // and mutex outlive this store.
    std::shared_ptr<ffi::AppSecretStore> store = std::make_shared<ffi::AppSecretStore>(
        [this](std::string n) {
            std::lock_guard l(mu);
            auto it = items.find(n);
            return ffi::SecretReply::success(it == items.end() ? std::nullopt : std::optional(it->second));
        },
        [this](std::string n, std::string v) {
            std::lock_guard l(mu);
            items[n] = std::move(v);
            return ffi::SecretReply::success();
        },
        [this](std::string n) {
            std::lock_guard l(mu);
            items.erase(n);
            return ffi::SecretReply::success();
        });
    std::shared_ptr<ffi::session::Session> session;

    template <typename T>
    T run(boost::asio::awaitable<T> a) {
        // Blocks the calling thread until the coroutine ends, and get() rethrows an exception that
        // escaped it. Call it from outside the runtime's threads, because a blocked one could not
        // help to run the coroutine.
        return boost::asio::co_spawn(rt->tasks().executor(), std::move(a), boost::asio::use_future).get();
    }

    BenchWallet(std::uint32_t transactions, std::uint32_t outputs) {
        std::string tmpl = (fs::temp_directory_path() / "korvo-session-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        // Set before the creation body runs, so that creating the wallet uses the cheap 8 KiB,
        // single-pass derivation.
        rt->unlock().kdf_params = {.memory_kib = 8, .iterations = 1, .parallelism = 1, .allow_weak = true};
        b::WalletConfig cfg;
        cfg.data_dir = (dir / "w").string();
        cfg.chain = b::Chain::zevadev;
        cfg.node_url = "http://127.0.0.1:9";
        cfg.net = harness::usual_tuning();
        auto made = run(Body<c::DodiVoviru_create>::run({nullptr, 0, rt}, cfg, {nullptr, 0, store},
                                                        korvo::crypto::Secret(kPhrase),
                                                        korvo::crypto::Secret("bench password")));
        if (!made) std::abort();
        session = *made;
        auto env = (*session->wallet().open_state())->env;
        // Rows are written directly because thousands of real payments would be needed to get them
        // through the bridge. Any error leaves the lambda early and aborts the setup.
        auto r = wallet::write_transaction(*env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            for (std::uint32_t i = 0; i < transactions; ++i) {
                store::TxRecord tx;
                // Even indexes are outgoing and debit 7000, odd ones are incoming and credit 5000,
                // so a wallet of 1,000 rows has 500 of each.
                tx.direction = i % 2 ? store::TxDirection::Incoming : store::TxDirection::Outgoing;
                tx.state = store::TxStatus::Confirmed;
                tx.transport = "file";
                tx.amount_credited = i % 2 ? 5000 : 0;
                tx.amount_debited = i % 2 ? 0 : 7000;
                tx.fee = 2'000'000;
                if (auto id = s.create_transaction(tx); !id) return std::unexpected(id.error());
            }
            for (std::uint32_t i = 0; i < outputs; ++i) {
                store::WalletOutputRecord o;
                // Spreads the index over bytes 1 to 4, lowest byte first, which makes each
                // commitment distinct without computing one from a key. Index 258 gives 2, 1, 0,
                // 0.
                for (int k = 0; k < 4; ++k)
                    o.commitment[static_cast<std::size_t>(k + 1)] = static_cast<std::uint8_t>(i >> (8 * k));
                o.commitment[0] = 0x08;
                o.key_id = keychain::Identifier::from_path(3, {0, 0, i, 0});
                o.amount = 1000 + i;
                // Each third output, starting with index 0, is spent: 3,334 of 10,000, leaving
                // 6,666 unspent.
                o.status = i % 3 ? store::OutputStatus::Unspent : store::OutputStatus::Spent;
                // Heights cycle through 1 to 50.
                o.height = 1 + i % 50;
                if (auto p = s.save_output(o); !p) return p;
            }
            return {};
        });
        if (!r) std::abort();
    }
    ~BenchWallet() {
        // The session is released before its files are removed; the runtime and the secret store
        // are members and go only after this body.
        session.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Builds a wallet on the first request for a size and returns the same one afterwards, kept until
// the program exits. Only the size 10,000 gets outputs as well, which is why the summary
// benchmarks ask for that one.
BenchWallet& wallet_of(std::uint32_t transactions) {
    static std::map<std::uint32_t, std::unique_ptr<BenchWallet>> wallets;
    auto& w = wallets[transactions];
    if (!w) w = std::make_unique<BenchWallet>(transactions, transactions == 10'000 ? 10'000 : 0);
    return *w;
}

/// The ids of the wallet's rows, as the list gives them.
std::vector<b::u32> row_ids(BenchWallet& w) {
    // Stays empty if the list call fails.
    std::vector<b::u32> ids;
    auto list = w.run(Body<c::DodiVoviru_transactions>::run({nullptr, 0, w.session}));
    if (list)
        for (const auto& t : *list) ids.push_back(t.tx_id);
    return ids;
}

/// Each row's contact asked by a call of its own.
void BM_ContactsOneCallPerRow(benchmark::State& state) {
    auto& w = wallet_of(static_cast<std::uint32_t>(state.range(0)));
    // Read before the loop, so the listing is not part of the measured time.
    const auto ids = row_ids(w);
    for (auto _ : state) {
        for (const auto id : ids) {
            // Each row pays for its own coroutine start and its own wait; at 10,000 rows that is
            // 10,000 round trips per iteration.
            auto one = w.run(Body<c::DodiVoviru_contact_of_transaction>::run({nullptr, 0, w.session}, id));
            if (!one) state.SkipWithError("contact not read");
            benchmark::DoNotOptimize(one);
        }
    }
    // Counts rows rather than calls, so the rates of different sizes can be compared: a cost
    // linear in the rows shows as a steady rate.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// Every row's contact asked by one call.
void BM_ContactsOneCallForAll(benchmark::State& state) {
    auto& w = wallet_of(static_cast<std::uint32_t>(state.range(0)));
    const auto ids = row_ids(w);
    for (auto _ : state) {
        auto all = w.run(Body<c::DodiVoviru_contacts_of_transactions>::run({nullptr, 0, w.session}, ids));
        // The answer must hold one entry for each id asked.
        if (!all || all->size() != ids.size()) state.SkipWithError("contacts not read");
        // Encoding the answer is inside the timed loop here, while the call-per-row benchmark
        // times the calls alone.
        b::Writer out;
        b::encode(out, *all);
        benchmark::DoNotOptimize(out.take());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TransactionsThroughBridge(benchmark::State& state) {
    auto& w = wallet_of(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        auto list = w.run(Body<c::DodiVoviru_transactions>::run({nullptr, 0, w.session}));
        // A list of the wrong length counts as an error, so a short read cannot pass for a fast
        // one.
        if (!list || list->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("list failed");
        b::Writer out;
        b::encode(out, *list);
        benchmark::DoNotOptimize(out.take());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TransactionsStoreRead(benchmark::State& state) {
    auto& w = wallet_of(static_cast<std::uint32_t>(state.range(0)));
    // Fetched once outside the loop, which leaves only the read itself to be timed.
    auto env = (*w.session->wallet().open_state())->env;
    for (auto _ : state) {
        auto rows = wallet::db_tasks::read_transactions(*env, 0);
        if (!rows || rows->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SummaryThroughBridge(benchmark::State& state) {
    // Shared with the list benchmarks of 10,000 rows, so this wallet holds 10,000 transactions
    // besides its outputs.
    auto& w = wallet_of(10'000);
    for (auto _ : state) {
        auto s = w.run(Body<c::DodiVoviru_summary>::run({nullptr, 0, w.session}, false));
        if (!s) state.SkipWithError("summary failed");
        b::Writer out;
        b::encode(out, *s);
        benchmark::DoNotOptimize(out.take());
    }
}

void BM_SummaryStoreRead(benchmark::State& state) {
    auto& w = wallet_of(10'000);
    auto env = (*w.session->wallet().open_state())->env;
    for (auto _ : state) {
        auto s = wallet::db_tasks::read_summary(*env);
        if (!s) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(s);
    }
}

/// The lists of 100, 1,000 and 10,000 rows, timed as the caller waits.
void list_sizes(benchmark::internal::Benchmark* b) {
    // Real time is used because the bodies run on runtime threads; the CPU time of the waiting
    // benchmark thread would leave their work out.
    b->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
}

}  // namespace

// Keeps the default CPU time, as this read runs on the benchmark thread.
BENCHMARK(BM_TransactionsStoreRead)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TransactionsThroughBridge)->Apply(list_sizes);
BENCHMARK(BM_ContactsOneCallPerRow)->Apply(list_sizes);
BENCHMARK(BM_ContactsOneCallForAll)->Apply(list_sizes);
BENCHMARK(BM_SummaryStoreRead)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SummaryThroughBridge)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

BENCHMARK_MAIN();
