// Building a send (selection, S1 slate, locked inputs, change and context in
// one write transaction) from a wallet that holds 10,000 spendable outputs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>

#include "korvo/transport/files.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/wallet.hpp"

using namespace korvo;
using namespace korvo::wallet;
namespace fs = std::filesystem;

namespace {

// Times building one send from a wallet filled with 10,000 unspent outputs. The constructor makes
// a wallet in a fresh temporary directory, creates its keys through a coroutine and only then
// opens its state, because the output commitments are computed with the opened keys. The benchmark
// keeps a single static instance and repeats the same send on it. Nothing cancels the sends
// between iterations, so each one works on the state the earlier ones left.
struct Setup {
    fs::path dir;
    std::shared_ptr<TaskRuntime> runtime = std::make_shared<TaskRuntime>(2);
    std::shared_ptr<Wallet> wallet;
    std::shared_ptr<const OpenWallet> open;

    explicit Setup(std::size_t outputs) {
        std::string tmpl = (fs::temp_directory_path() / "korvo-send-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        auto registry = std::make_shared<transport::TransportRegistry>();
        registry->register_transport(std::make_shared<transport::FileTransport>());
        WalletConfig cfg;
        cfg.name = "bench";
        cfg.network = Network::Zevadev;
        cfg.directory = dir / "w";
        cfg.transports = {"file"};
        // Takes 64 KiB, one iteration and one lane, so deriving the password key adds little to
        // the setup; the last flag permits such weak settings.
        cfg.kdf = keychain::KdfParams{64, 1, 1, true};
        WalletContext ctx{runtime,
                          registry,
                          crypto::os_random(),
                          std::make_shared<crypto::SystemClock>(),
                          std::make_shared<MemorySecretStorage>(),
                          nullptr};
        wallet = *Wallet::make(cfg, ctx);
        // The coroutine runs on the runtime's executor while this thread blocks in get(), so the
        // wallet exists before its state is opened below.
        auto made =
            boost::asio::co_spawn(runtime->executor(), create(*wallet, korvo::crypto::Secret("pw"), WordCount::Words12),
                                  boost::asio::use_future)
                .get();
        if (!made) std::abort();
        open = *wallet->open_state();
        // One transaction holds all the inserts, and an error from any of them ends the loop and
        // aborts the setup.
        auto w = write_transaction(*open->env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            for (std::size_t i = 0; i < outputs; ++i) {
                // The third path step runs from 1 to 10,000, so no two outputs share a key id.
                const auto id = keychain::Identifier::from_path(3, {0, 0, static_cast<std::uint32_t>(i + 1), 0});
                const std::uint64_t amount = 1'000'000 + i;
                store::WalletOutputRecord o;
                o.commitment = open->keys->commit(amount, id, keychain::SwitchType::Regular)->bytes();
                o.key_id = id;
                o.amount = amount;
                o.status = store::OutputStatus::Unspent;
                o.height = 1;
                if (auto r = s.insert_output(o); !r) return r;
            }
            return {};
        });
        if (!w) std::abort();
    }
    // Both handles are let go before the directory is removed. The error_code form keeps a failed
    // removal from throwing out of the destructor.
    ~Setup() {
        open.reset();
        wallet.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_BuildSendFrom10kOutputs(benchmark::State& state) {
    // Being static, the wallet is built once, before the timed loop, even if the library calls
    // this function again.
    static Setup setup(10'000);
    SendParams params;
    params.amount = 500'000;
    params.time_to_live = 1440;
    const auto target = SlateTarget::export_to("file", setup.dir / "s.slate");
    for (auto _ : state) {
        auto p = prepare_send(*setup.wallet, *setup.open, params, target, 100);
        if (!p) state.SkipWithError(p.error().chain().c_str());
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_BuildSendFrom10kOutputs)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
