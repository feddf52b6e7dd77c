// One wallet's relay inbox taking a burst of payments: the sender posts N
// S1 slates (1,000 unless KORVO_RELAY_BENCH_SLATES says otherwise), ten from
// each of its relay addresses, to the receiver's mailbox on the relay
// stand-in, then the receiver drains its
// mailbox once, receiving each payment and posting its S2 answer back by
// relay. Reports answers per second. In the same run, the curve work of one
// receipt (the sender output's range proof check, the receiver's output
// with its bullet proof, the key and the partial signature) is timed N times
// on its own, which gives the share of the drain spent outside it (store,
// codecs, sealing and the relay round trips).
//
//   bench_relay_inbox_bench [--benchmark_...]
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "standin.hpp"

namespace bench_relay {
inline std::string relay_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "bin" / "murabox-relay").string();
}
}  // namespace bench_relay
#define KORVO_RELAY_BIN bench_relay::relay_path().c_str()
#include "../core/korvo-murabox/tests/relay_process.hpp"
#include "../tests/e2e/mura_process.hpp"
#include "korvo/crypto/tx.hpp"
#include "korvo/keychain/proof.hpp"
#include "korvo/murabox/wallet_side.hpp"
#include "korvo/node/client.hpp"
#include "korvo/transport/relay_address.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/payments.hpp"
#include "korvo/wallet/receipt_cap.hpp"
#include "korvo/wallet/relay_inbox.hpp"

using namespace korvo;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

std::size_t slates() {
    const char* v = std::getenv("KORVO_RELAY_BENCH_SLATES");
    return v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : 1000;
}

constexpr std::size_t receipt_cap_per_sender = wallet::receipt_cap::kPerSender;

murabox::testing::RelayProcess& relay() { return murabox::testing::relay(); }

/// One wallet with a relay handle of its own on the stand-ins.
struct Side {
    std::shared_ptr<wallet::TaskRuntime> runtime;
    std::filesystem::path dir;
    std::shared_ptr<murabox::ClientHandle> handle;
    std::shared_ptr<wallet::Wallet> w;
    std::string address;

    Side(std::shared_ptr<wallet::TaskRuntime> rt, const std::filesystem::path& folder, const std::string& node_url)
        : runtime(std::move(rt)), dir(folder) {
        std::filesystem::create_directories(dir);
        auto cfg =
            murabox::client::new_config(transport::address::relay_endpoint("127.0.0.1", relay().plain_port(), true),
                                        murabox::testing::quick_tuning());
        auto tunnel = murabox::tunnel::new_tunnel(murabox::relay_connect::tls_settings().value(), nullptr, nullptr, {});
        handle = murabox::client::new_handle(cfg, tunnel, true);
        auto registry = std::make_shared<transport::TransportRegistry>();
        registry->register_transport(std::make_shared<murabox::RelayTransport>(handle));
        auto nt = node::http::new_transport(node_url, {}, nullptr, nullptr);
        wallet::WalletConfig wc;
        wc.name = "bench";
        wc.network = wallet::Network::Zevadev;
        wc.directory = dir;
        wc.transports = {"murabox"};
        wc.kdf.memory_kib = 64;
        wc.kdf.iterations = 1;
        wc.kdf.parallelism = 1;
        wc.kdf.allow_weak = true;
        wallet::WalletContext ctx;
        ctx.runtime = runtime;
        ctx.transports = registry;
        ctx.random = crypto::os_random();
        ctx.clock = std::make_shared<crypto::SystemClock>();
        ctx.secrets = std::make_shared<wallet::MemorySecretStorage>();
        ctx.node = std::make_shared<node::NodeClient>(node::ClientSettings{}, *nt);
        ctx.notice_relay = std::make_shared<murabox::RelayNoticePoster>(handle);
        w = *wallet::Wallet::make(wc, ctx);
    }
    template <class T>
    T run(boost::asio::awaitable<T> aw) {
        return boost::asio::co_spawn(runtime->executor(), std::move(aw), boost::asio::use_future).get();
    }
    bool attach(std::uint32_t index = 0) {
        auto id = wallet::murabox_identity(
            *w, wallet::RelayConfig{wallet::Network::Zevadev, "127.0.0.1", relay().plain_port()}, index);
        if (!id) return false;
        address = transport::address::format_address(id->address());
        murabox::client::attach_identity(*handle, std::move(*id));
        return true;
    }
    /// Outputs this wallet can spend, one per payment (they need not be on
    /// the chain: the receiver never looks the sender's inputs up).
    bool fund(std::size_t n) {
        if (!run(wallet::restore(*w, korvo::crypto::Secret("pa"), korvo::crypto::Secret(kPhrase)))) return false;
        auto open = w->open_state().value();
        auto r = wallet::write_transaction(*open->env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            for (std::uint32_t i = 0; i < n; ++i) {
                const auto id = keychain::Identifier::from_path(3, {0, 0, 100'000 + i, 0});
                store::WalletOutputRecord o;
                o.commitment = open->keys->commit(1'000'000'000, id, keychain::SwitchType::Regular)->bytes();
                o.features = 0;
                o.key_id = id;
                o.amount = 1'000'000'000;
                o.status = store::OutputStatus::Unspent;
                o.height = 1;
                if (auto x = s.insert_output(o); !x) return x;
            }
            return s.delete_setting(wallet::db_tasks::kRestoreScanRequiredKey);
        });
        return r && attach();
    }
};

/// The curve work of receiving one S1, on the receiver's own keys.
bool receipt_curve_work(const wallet::OpenWallet& open, const transport::Slate& s1, std::uint32_t child) {
    std::vector<std::pair<crypto::Commitment, crypto::RangeProof>> batch;
    for (const auto& o : s1.outputs) batch.emplace_back(o.commitment, o.proof);
    if (!batch.empty() && !crypto::verify_range_proofs(batch)) return false;
    const auto id = keychain::Identifier::from_path(3, {0, 0, 500'000 + child, 0});
    auto built = keychain::proof::create(*open.builders, s1.amount, id, keychain::SwitchType::Regular);
    auto blind = open.keys->derive_key(s1.amount, id, keychain::SwitchType::Regular);
    if (!built || !blind || !s1.sender) return false;
    auto nonce = crypto::SecretKey::random();
    auto pub_excess = crypto::public_key_of(*blind);
    auto pub_nonce = crypto::public_key_of(nonce);
    if (!pub_excess || !pub_nonce) return false;
    std::vector<crypto::PublicKey> nonces{s1.sender->public_nonce, *pub_nonce};
    std::vector<crypto::PublicKey> excesses{s1.sender->public_blind_excess, *pub_excess};
    auto r_sum = crypto::public_key_sum(nonces);
    auto p_sum = crypto::public_key_sum(excesses);
    if (!r_sum || !p_sum) return false;
    const auto msg = crypto::tx::kernel_message(0, s1.fee, s1.lock_height);
    return crypto::sign_partial(msg, *blind, nonce, *r_sum, *p_sum).has_value();
}

void BM_RelayInboxBurst(benchmark::State& state) {
    const std::size_t n = slates();
    mura_test::TempDir node_dir;
    mura_test::NodeOptions o;
    o.phrase = kPhrase;
    mura_test::write_config(node_dir.path, o);
    mura_test::MuraProcess node(node_dir.path, o.chain_flag);
    if (node.wait_listening() == 0) {
        state.SkipWithError("node stand-in did not start");
        return;
    }
    mura_test::owner_call(node, "mine_blocks", {12});
    mura_test::TempDir dir;
    auto runtime = std::make_shared<wallet::TaskRuntime>(2);
    Side a(runtime, dir.path / "a", node.url()), b(runtime, dir.path / "b", node.url());
    if (!a.fund(n) || !b.run(wallet::create(*b.w, korvo::crypto::Secret("pb"), wallet::WordCount::Words12)) ||
        !b.attach()) {
        state.SkipWithError("wallets not set up");
        return;
    }
    // Ten payments from each of n / 10 relay addresses of the sender: the
    // per-sender cap lets ten in, and past the total cap each new sender's
    // payment makes room by cancelling the newest open receipt.
    std::optional<transport::Slate> sample;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % receipt_cap_per_sender == 0 && !a.attach(static_cast<std::uint32_t>(i / receipt_cap_per_sender))) {
            state.SkipWithError("no sender identity");
            return;
        }
        wallet::SendParams p;
        p.amount = 100'000'000;
        auto sent = a.run(wallet::send(*a.w, p, wallet::SlateTarget::deliver("murabox", b.address)));
        if (!sent) {
            state.SkipWithError(sent.error().chain().c_str());
            return;
        }
        if (!sample) {
            auto open = a.w->open_state().value();
            auto row = wallet::read_transaction(*open->env->store, [&](store::StoreTx& s) {
                return s.get_slate(sent->slate_id, store::SlateStage::S1);
            });
            if (row && *row) sample = wallet::payments::decode_row(**row);
        }
    }
    if (!sample) {
        state.SkipWithError("no sample slate");
        return;
    }
    auto b_open = b.w->open_state().value();
    for (auto _ : state) {
        auto source = murabox::open_source(b.handle->current(), runtime->executor(), true);
        if (!source) {
            state.SkipWithError("no drain");
            return;
        }
        wallet::inbox::ListenInput in;
        in.source = *source;
        const auto start = Clock::now();
        auto counters = b.run(wallet::inbox::run_listener(*b.w, in));
        const double drain_s = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(drain_s);
        const std::size_t answered = counters.c[0];
        if (answered == 0) {
            state.SkipWithError("nothing answered");
            return;
        }
        const auto curve_start = Clock::now();
        for (std::uint32_t i = 0; i < answered; ++i) {
            if (!receipt_curve_work(*b_open, *sample, i)) {
                state.SkipWithError("curve work failed");
                return;
            }
        }
        const double curve_s = std::chrono::duration<double>(Clock::now() - curve_start).count();
        state.counters["answered"] = static_cast<double>(answered);
        state.counters["refused"] = static_cast<double>(counters.c[3]);
        state.counters["left"] = static_cast<double>(counters.c[4]);
        state.counters["answers_per_s"] = static_cast<double>(answered) / drain_s;
        state.counters["curve_ms_per_answer"] = 1000.0 * curve_s / static_cast<double>(answered);
        state.counters["outside_curve_share"] = 1.0 - curve_s / drain_s;
    }
}
BENCHMARK(BM_RelayInboxBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
