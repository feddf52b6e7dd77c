// The transaction list of a wallet with 10,000 sends (each with its S1, S2
// and S3 stored) beside the bare store read of the same rows: the list with
// a cold slate cache (every slate decoded, as a freshly opened wallet's
// first listing), with a warm one (the steady state: slates decoded once),
// and the rows and slates read alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../core/korvo-wallet/tests/slates_fixture.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/tx_list.hpp"

namespace {

using namespace korvo;
namespace fs = std::filesystem;

constexpr std::uint32_t kTransactions = 10'000;
/// Distinct slate sets, reused under different slate ids.
constexpr std::uint32_t kDistinct = 100;

class FixedClock final : public crypto::Clock {
  public:
    crypto::TimePoint now() const override { return {1'800'000'000, 0}; }
};

store::SlateId id_of(std::uint32_t i) {
    store::SlateId id{};
    for (int b = 0; b < 4; ++b) id[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(i >> (8 * b));
    id[6] = 0x40;
    id[8] = 0x80;
    return id;
}

struct ListWallet {
    fs::path dir;
    std::shared_ptr<wallet::WalletEnv> env = std::make_shared<wallet::WalletEnv>();

    ListWallet() {
        std::string tmpl = (fs::temp_directory_path() / "korvo-list-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        store::StoreKey key;
        for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(i);
        auto st = store::open_or_create(dir / "wallet.sqlite3", std::move(key));
        if (!st) std::abort();
        env->store = std::make_shared<store::WalletStore>(std::move(*st));
        env->clock = std::make_shared<FixedClock>();
        env->random = std::make_shared<wallet::LockedRandom>(std::make_shared<crypto::SeededRandom>(1));
        std::vector<std::array<store::SlateRecord, 3>> sets;
        for (std::uint32_t i = 0; i < kDistinct; ++i) {
            wallet::slates_testing::Payment p(id_of(i));
            sets.push_back({wallet::payments::stored_row(p.s1, store::SlateStage::S1, wallet::Network::Mainnet),
                            wallet::payments::stored_row(p.s2, store::SlateStage::S2, wallet::Network::Mainnet),
                            wallet::payments::stored_row(p.s3, store::SlateStage::S3, wallet::Network::Mainnet)});
        }
        auto r = wallet::write_transaction(*env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            if (auto a = s.save_account({0, "default", 0}); !a) return a;
            for (std::uint32_t i = 0; i < kTransactions; ++i) {
                store::TxRecord tx;
                tx.direction = store::TxDirection::Outgoing;
                tx.state = store::TxStatus::Confirmed;
                tx.slate_id = id_of(i);
                tx.transport = "file";
                tx.amount_debited = 5000;
                tx.fee = 2'000'000;
                auto id = s.create_transaction(tx);
                if (!id) return std::unexpected(id.error());
                for (auto row : sets[i % kDistinct]) {
                    row.slate_id = id_of(i);
                    if (auto p = s.put_slate(row); !p) return p;
                }
            }
            return {};
        });
        if (!r) std::abort();
    }
    ~ListWallet() {
        env->store.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

ListWallet& list_wallet() {
    static ListWallet w;
    return w;
}

void BM_ListColdCache(benchmark::State& state) {
    auto& w = list_wallet();
    for (auto _ : state) {
        w.env->slate_facts = wallet::tx_list::new_slate_facts_cache();
        auto list = wallet::tx_list::read_list(*w.env, 0);
        if (!list || list->size() != kTransactions) state.SkipWithError("list failed");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTransactions));
}

void BM_ListWarmCache(benchmark::State& state) {
    auto& w = list_wallet();
    (void)wallet::tx_list::read_list(*w.env, 0);
    for (auto _ : state) {
        auto list = wallet::tx_list::read_list(*w.env, 0);
        if (!list || list->size() != kTransactions) state.SkipWithError("list failed");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTransactions));
}

/// The transaction rows and their stored slates, read and nothing more.
void BM_BareStoreRead(benchmark::State& state) {
    auto& w = list_wallet();
    for (auto _ : state) {
        auto r = wallet::read_transaction(*w.env->store, [&](store::StoreTx& s) -> store::StoreResult<std::size_t> {
            auto txs = s.list_transactions(0);
            if (!txs) return std::unexpected(txs.error());
            std::size_t n = 0;
            for (const auto& t : *txs) {
                auto rows = s.list_slates(*t.slate_id);
                if (!rows) return std::unexpected(rows.error());
                n += rows->size();
            }
            return n;
        });
        if (!r) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTransactions));
}

}  // namespace

BENCHMARK(BM_BareStoreRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ListColdCache)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListWarmCache)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
