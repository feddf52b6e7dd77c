// Store steps of a wallet with 10,000 spendable outputs: building and
// recording a send (selection inside the write transaction), and the
// estimate inputs (rows read in one transaction, key tree checked after).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "korvo/keychain/mnemonic.hpp"
#include "korvo/wallet/db_tasks/cancel.hpp"
#include "korvo/wallet/db_tasks/estimate.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/send.hpp"

namespace {

using namespace korvo;
namespace fs = std::filesystem;

// Times three store steps over 10,000 unspent outputs: recording a send, reading the inputs of an
// estimate and reading the balance. Each benchmark function builds its own wallet before its loop,
// working on the store and environment directly with no wallet handle or runtime. The send
// benchmark hands build_send a closure that selects inputs, then cancels the send while the timer
// is paused, so that sends do not pile up. Clock, random seed, store key and wallet entropy are
// all fixed, so runs start from the same data.
constexpr std::uint32_t kOutputs = 10'000;

class FixedClock final : public crypto::Clock {
  public:
    // Returns the same instant on each call, so times taken from this clock do not vary between
    // runs.
    crypto::TimePoint now() const override { return {1'800'000'000, 0}; }
};

struct BenchWallet {
    fs::path dir;
    std::shared_ptr<wallet::WalletEnv> env = std::make_shared<wallet::WalletEnv>();
    std::optional<keychain::Keychain> keys;

    // With derived set, commitments are computed from the keychain, which the estimate needs
    // because it checks outputs against their keys. Otherwise they are cheap distinct patterns,
    // enough for steps that are given no keychain.
    explicit BenchWallet(bool derived) {
        std::string tmpl = (fs::temp_directory_path() / "korvo-store-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        store::StoreKey key;
        for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(i);
        auto st = store::open_or_create(dir / "wallet.sqlite3", std::move(key));
        if (!st) std::abort();
        env->store = std::make_shared<store::WalletStore>(std::move(*st));
        env->clock = std::make_shared<FixedClock>();
        env->random = std::make_shared<wallet::LockedRandom>(std::make_shared<crypto::SeededRandom>(1));
        std::array<std::uint8_t, 16> entropy{};
        entropy.fill(0x21);
        keys.emplace(
            *keychain::Keychain::from_seed(*keychain::mnemonic::entropy_from_bytes(entropy), crypto::Chain::Mainnet));
        auto r = wallet::write_transaction(*env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            if (auto a = s.save_account({0, "default", 0}); !a) return a;
            // Far above the highest output height, 10,000, so that the outputs count as long
            // confirmed. largest_first passes the same 100000 as a constant; change both together.
            if (auto t = s.set_setting("refresh.last_confirmed_height", "100000"); !t) return t;
            for (std::uint32_t i = 0; i < kOutputs; ++i) {
                store::WalletOutputRecord o;
                o.key_id = keychain::Identifier::from_path(3, {0, 0, i, 0});
                o.amount = 1'000 + i;
                o.status = store::OutputStatus::Unspent;
                o.height = 1 + i;
                if (derived) {
                    auto c = keys->commit(o.amount, o.key_id, keychain::SwitchType::Regular);
                    if (!c) std::abort();
                    std::copy(c->bytes().begin(), c->bytes().end(), o.commitment.begin());
                } else {
                    o.commitment.fill(0);
                    o.commitment[0] = 0x08;
                    // Puts the index in bytes 1 to 4, lowest first, so the commitments differ:
                    // index 300 gives 44, 1, 0, 0.
                    for (int b = 0; b < 4; ++b) o.commitment[1 + b] = static_cast<std::uint8_t>(i >> (8 * b));
                }
                if (auto w = s.insert_output(o); !w) return w;
            }
            return {};
        });
        if (!r) std::abort();
    }
    ~BenchWallet() {
        // Drops this reference to the store before its directory is removed.
        env->store.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

/// Largest outputs first until the amount and the fee are covered.
wallet::db_tasks::SendBuilder largest_first(std::uint64_t amount, std::uint64_t fee, std::uint8_t n) {
    // Captures by value because the closure runs after this function has returned, when build_send
    // calls it.
    return [=](store::StoreOps& s, const store::Timestamp&) -> wallet::db_tasks::Result<wallet::db_tasks::SendPlan> {
        auto outputs = wallet::errors::lift(s.list_outputs(0, store::OutputStatus::Unspent));
        if (!outputs) return std::unexpected(outputs.error());
        auto minimum = wallet::errors::lift(wallet::balance::apply_minimum_confirmations(s, 10));
        if (!minimum) return std::unexpected(minimum.error());
        // Amounts run from 1,000 to 10,999. For 50,000 plus a fee of 1,000,000, the 95 largest
        // give 1,040,440, which is short, and the 96th brings 1,051,344, so a send from the
        // untouched wallet takes 96 inputs.
        std::sort(outputs->begin(), outputs->end(), [](const auto& a, const auto& b) { return a.amount > b.amount; });
        wallet::db_tasks::SendPlan p;
        p.slate_id.fill(n);
        std::uint64_t total = 0;
        for (const auto& o : *outputs) {
            // Outputs with too few confirmations are passed over, not treated as the end of the
            // search, since the order is by amount and not by height.
            if (wallet::balance::confirmations(o.height, 100000) < *minimum) continue;
            p.inputs.push_back(o.commitment);
            total += o.amount;
            if (total >= amount + fee) break;
        }
        store::WalletOutputRecord change;
        // The first byte, 0x09, differs from the 0x08 of the patterned outputs, and n sets the
        // change of one send apart from that of the next.
        change.commitment.fill(0x09);
        change.commitment[1] = n;
        // In the case above this leaves 1,344.
        change.amount = total - amount - fee;
        p.change = {change};
        p.amount = amount;
        p.fee = fee;
        p.transport = "murabox";
        p.destination = "peer@relay.example";
        // Slate and context are filler of 900 and 200 bytes, so no slate building enters the time.
        p.slate = {p.slate_id, store::SlateStage::S1, "legacy-v2", crypto::Bytes(900, 0x7b)};
        p.context = crypto::SecretVec(crypto::Bytes(200, 1));
        return p;
    };
}

void BM_BuildSendFrom10000Outputs(benchmark::State& state) {
    BenchWallet w(false);
    std::uint8_t n = 0;
    for (auto _ : state) {
        auto sent = wallet::db_tasks::build_send(*w.env, largest_first(50'000, 1'000'000, ++n));
        if (!sent) state.SkipWithError("send failed");
        // The cancel is needed between sends but is not what is measured, so the timer stands
        // still for it.
        state.PauseTiming();
        auto undone = wallet::db_tasks::write_cancel(*w.env, sent->tx_id, store::TxStatus::Sent, std::nullopt);
        if (!undone) state.SkipWithError("cancel failed");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildSendFrom10000Outputs)->Unit(benchmark::kMillisecond);

void BM_EstimateInputsOf10000Outputs(benchmark::State& state) {
    BenchWallet w(true);
    for (auto _ : state) {
        auto in = wallet::db_tasks::read_estimate_inputs(*w.env, *w.keys, {0, {}, 10});
        // All 10,000 outputs must come back, otherwise the time would be for less work.
        if (!in || in->outputs.size() != kOutputs) state.SkipWithError("estimate inputs failed");
        benchmark::DoNotOptimize(in);
    }
}
BENCHMARK(BM_EstimateInputsOf10000Outputs)->Unit(benchmark::kMillisecond);

void BM_BalanceOf10000Outputs(benchmark::State& state) {
    // Patterned commitments are enough, as read_balance gets no keychain.
    BenchWallet w(false);
    for (auto _ : state) {
        auto b = wallet::db_tasks::read_balance(*w.env, 0);
        if (!b) state.SkipWithError("balance failed");
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_BalanceOf10000Outputs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
