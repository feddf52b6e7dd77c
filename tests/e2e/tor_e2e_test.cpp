// A payment over Tor on the private loopback Tor network: wallet B's foreign
// API listener is published as B's onion service; wallet A pays B's onion
// address through its own Tor with the "tor" transport (version check and
// slate on one circuit), finalizes and posts to the node stand-in, and both
// wallets see the payment confirmed. The network comes from the test tool
// (KORVO_TOR_TESTNET names a running one; otherwise this program starts its
// own and stops it at the end).
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "korvo/foreign/client.hpp"
#include "korvo/foreign/direct.hpp"
#include "korvo/node/client.hpp"
#include "korvo/node/dial.hpp"
#include "korvo/tor/process.hpp"
#include "korvo/tor/transport.hpp"
#include "korvo/transport/fields.hpp"
#include "korvo/transport/files.hpp"
#include "korvo/wallet/db_tasks/history.hpp"
#include "korvo/wallet/db_tasks/wallet_meta.hpp"
#include "korvo/wallet/derived_keys.hpp"
#include "korvo/wallet/refresh.hpp"
#include "korvo/wallet/tx_list.hpp"
#include "korvo/wallet/wallet.hpp"
#include "ops_fixture.hpp"
#include "shared_chain.hpp"

using namespace korvo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

const std::string kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// One coinbase, A's whole starting balance. After the payment A must hold 6,000,000,000 -
// 1,500,000,000 - fee, that is 4,500,000,000 less the fee.
constexpr std::uint64_t kReward = 6'000'000'000;

/// The private Tor network of this run.
struct Network {
    fs::path dir;
    // True only when this process started the network itself. The destructor acts on it, so a
    // network named by the environment keeps running and keeps its folder.
    bool own{false};
    Network() {
        if (const char* d = std::getenv("KORVO_TOR_TESTNET")) {
            dir = d;
            return;
        }
        // The process id keeps the folders of test programs running side by side apart.
        dir = fs::temp_directory_path() / ("korvo-tor-net-" + std::to_string(::getpid()));
        own = true;
        const std::string cmd = std::string("'") + KORVO_TOR_TESTNET_TOOL + "' start '" + dir.string() + "'";
        // A constructor cannot use the ASSERT macros, which return from the function, so the
        // failure is only recorded here. The test's first check, that the client program exists,
        // is what ends the run.
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "the loopback Tor network did not start";
    }
    ~Network() {
        if (!own) return;
        const std::string cmd = std::string("'") + KORVO_TOR_TESTNET_TOOL + "' stop '" + dir.string() + "'";
        // This runs during static destruction, after main has returned, when a gtest failure could
        // no longer change the result. Hence the plain message on stderr.
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "the loopback Tor network did not stop\n");
        fs::remove_all(dir);
    }
    std::string client() const { return (dir / "tor-client").string(); }
    static Network& get() {
        static Network n;
        return n;
    }
};

/// The stand-in, started once for this program; its coinbases pay kPhrase.
struct Chain : mura_test::SharedChain {
    Chain() : SharedChain(kPhrase) {}
    static Chain& get() {
        static Chain chain;
        return chain;
    }
};

using korvo::wallet::ops_testing::Folder;
using korvo::wallet::ops_testing::test_kdf;

/// One wallet with its direct listener side and a "tor" transport.
struct Side {
    // Members are destroyed in reverse order, so the runtime and the folder, declared first, go
    // after the wallet, the transports and the Tor handle that are built on them.
    std::shared_ptr<wallet::TaskRuntime> runtime;
    Folder folder;
    // Shared by both transports: an answer slate that arrives during a send is left here, and the
    // test takes it out by slate id to finish the payment.
    std::shared_ptr<foreign::AnswerBox> box = std::make_shared<foreign::AnswerBox>();
    std::shared_ptr<foreign::HttpTransport> http;
    std::shared_ptr<tor::TorTransport> tor;
    std::shared_ptr<wallet::Wallet> w;
    std::shared_ptr<foreign::direct::DirectPayments> direct;
    // Empty until start_tor() has run; reaches() and the destructor both allow for that.
    std::shared_ptr<tor::TorHandle> handle;

    explicit Side(std::shared_ptr<wallet::TaskRuntime> rt) : runtime(std::move(rt)) {
        http = std::make_shared<foreign::HttpTransport>(*foreign::ForeignClient::make({}), box);
        tor::TorTransportSettings ts;
        ts.connect_timeout = 60s;
        ts.request_timeout = 120s;
        tor = std::make_shared<tor::TorTransport>(ts, box);
        auto registry = std::make_shared<transport::TransportRegistry>();
        registry->register_transport(std::make_shared<transport::FileTransport>());
        registry->register_transport(http);
        registry->register_transport(tor);
        auto nt = node::http::new_transport(Chain::get().process->url(), {}, nullptr, nullptr);
        wallet::WalletConfig cfg;
        cfg.name = "tor";
        cfg.network = wallet::Network::Zevadev;
        cfg.directory = folder.path;
        cfg.transports = {"file", "http", "tor"};
        cfg.kdf = test_kdf();
        wallet::WalletContext ctx;
        ctx.runtime = runtime;
        ctx.transports = registry;
        ctx.random = crypto::os_random();
        ctx.clock = std::make_shared<crypto::SystemClock>();
        ctx.secrets = std::make_shared<wallet::MemorySecretStorage>();
        ctx.node = std::make_shared<node::NodeClient>(node::ClientSettings{}, *nt);
        w = *wallet::Wallet::make(cfg, ctx);
        foreign::direct::DirectSettings ds;
        // The capture copies the member: the constructor's own rt was moved from in the
        // initializer list and is null by now.
        ds.executors = [rt = runtime] { return rt->executor(); };
        direct = foreign::direct::DirectPayments::make(w, http, ds);
    }
    ~Side() {
        // Tor is stopped while the runtime still has threads to run the coroutine; run() returns
        // only when the stop has finished.
        if (handle) run(handle->stop());
    }
    template <class T>
    T run(asio::awaitable<T> aw) {
        // Blocks the calling thread until the coroutine ends, and get() rethrows what it threw.
        // Call it from the test thread, not from a runtime thread, which would hold up one of the
        // threads the coroutine needs.
        return asio::co_spawn(runtime->executor(), std::move(aw), asio::use_future).get();
    }
    void run(asio::awaitable<void> aw) { asio::co_spawn(runtime->executor(), std::move(aw), asio::use_future).get(); }

    /// Starts this wallet's Tor on the loopback network and waits until it carries traffic.
    void start_tor() {
        tor::TorConfig c;
        c.tor_program = Network::get().client();
        c.tor_folder = (folder.path / "tor").string();
        c.deadlines.stall = c.deadlines.cold_stall = 120s;
        c.deadlines.bootstrap = c.deadlines.cold_bootstrap = 180s;
        c.deadlines.publish = 180s;
        handle = tor::process::spawn(c, runtime->executor(), runtime->blocking_executor());
        auto h = handle;
        // The address is asked for at each call, not fixed at installation. The closure holds its
        // own shared handle, so it does not depend on this Side.
        tor->install_socks_source([h] { return h->socks_address(); });
        auto p = wait([](const tor::TorPhase& p) { return tor::carries_traffic(p); }, 180s);
        ASSERT_TRUE(tor::carries_traffic(p)) << describe(p);
    }
    /// A fresh onion service may not be reachable at the first circuit:
    /// asks the other wallet's version through this wallet's Tor until it
    /// answers (each try on a new circuit).
    bool reaches(const std::string& onion) {
        // If every try fails, the pauses alone take 12 x 5 = 60 seconds, on top of the time the
        // requests need.
        for (int attempt = 0; attempt < 12; ++attempt) {
            auto proxy = handle ? handle->socks_address() : std::nullopt;
            // Tor keeps streams with different SOCKS credentials on separate circuits, so new
            // credentials for each try are what bring a new circuit.
            auto credentials = node::dial::isolation_credentials();
            if (proxy && credentials &&
                run(tor->post_over_tor(*proxy, onion, *credentials, foreign::client::check_version_body())))
                return true;
            std::this_thread::sleep_for(5s);
        }
        return false;
    }
    template <class F>
    tor::TorPhase wait(F done, std::chrono::seconds limit) {
        auto watch = handle->phase_watch();
        // The coroutine reads its captures through the closure, which is a temporary. This works
        // because run() blocks inside the same full expression, so the closure outlives the
        // coroutine.
        return run([watch, done, limit]() -> asio::awaitable<tor::TorPhase> {
            // Computed once before the loop, so the limit covers the whole wait and does not start
            // again with each phase change.
            auto deadline = std::chrono::steady_clock::now() + limit;
            while (true) {
                auto got = watch->get();
                // The wait also ends when the watch ends or time runs out, so the phase returned
                // may not satisfy done. Callers have to test it again, as start_tor() and the test
                // do.
                if (done(got.first) || watch->ended() || std::chrono::steady_clock::now() >= deadline)
                    co_return got.first;
                co_await watch->changed(got.second, deadline);
            }
        }());
    }
    static std::string describe(const tor::TorPhase& p) {
        if (auto f = tor::status_failure(p)) return f->message();
        return "phase " + std::to_string(p.index());
    }
    // Gives the wallet a spendable coinbase without scanning the chain: restores it from kPhrase,
    // then writes the output record straight into its store.
    void fund(std::uint64_t height) {
        ASSERT_TRUE(run(wallet::restore(*w, korvo::crypto::Secret("pa"), korvo::crypto::Secret(kPhrase))));
        auto open = w->open_state().value();
        auto r = wallet::write_transaction(*open->env->store, [&](store::StoreTx& s) -> store::StoreResult<void> {
            // For height 1 the path is {0, 0, 1, 0}. It has to be the path the coinbase of that
            // height was made with, or the commitment below would match nothing on the chain.
            const auto id = keychain::Identifier::from_path(3, {0, 0, static_cast<std::uint32_t>(height), 0});
            store::WalletOutputRecord o;
            o.commitment = open->keys->commit(kReward, id, keychain::SwitchType::Regular)->bytes();
            o.features = 1;
            o.key_id = id;
            o.account = 0;
            o.amount = kReward;
            o.status = store::OutputStatus::Unspent;
            o.height = height;
            // For height 1 this gives 4; the test mines four blocks after funding and before A
            // spends.
            o.lock_height = height + 3;
            if (auto x = s.insert_output(o); !x) return x;
            // The restore leaves the wallet marked as needing a scan. The output is already in
            // place, so the mark is removed in the same transaction, and only after the insert
            // succeeded.
            return s.delete_setting(wallet::db_tasks::kRestoreScanRequiredKey);
        });
        ASSERT_TRUE(r) << r.error().message();
    }
    std::uint64_t total() {
        auto b = wallet::db_tasks::read_summary(*w->open_state().value()->env);
        std::uint64_t t = 0;
        for (const auto& a : *b) t += a.total;
        return t;
    }
    void refresh() {
        auto r = run(wallet::refresh::refresh(*w));
        ASSERT_TRUE(r) << r.error().message();
    }
};

struct ListenerEvents {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::uint16_t> port;
    std::shared_ptr<foreign::direct::EventSink> sink() {
        // The closure keeps a bare pointer to this object, which therefore has to outlive the
        // listener's events.
        return std::make_shared<foreign::direct::EventSink>([this](const foreign::direct::HttpListenerEvent& e) {
            std::lock_guard l(mu);
            if (e.kind == foreign::direct::HttpListenerEvent::Kind::started) port = e.port;
            cv.notify_all();
        });
    }
    std::optional<std::uint16_t> wait_port() {
        std::unique_lock l(mu);
        // The predicate covers a start event that came before this call and ignores wakeups from
        // other events. After 20 seconds without a port the result is empty.
        cv.wait_for(l, 20s, [&] { return port.has_value(); });
        return port;
    }
};

TEST(PaymentOverTor, APaysBsOnionAndBothSeeItConfirmed) {
    ASSERT_TRUE(fs::exists(Network::get().client()));
    auto runtime = std::make_shared<wallet::TaskRuntime>(4);
    Side a(runtime), b(runtime);
    a.fund(1);
    Chain::get().mine(4);
    // B gets a new wallet with no funds, so its final total must equal the amount sent.
    ASSERT_TRUE(b.run(wallet::create(*b.w, korvo::crypto::Secret("pb"), wallet::WordCount::Words12)));

    // B: its listener, published as its onion service.
    ListenerEvents events;
    // Port 0 lets the system choose a free port; the real number comes back in the started event
    // and becomes the onion service's target.
    ASSERT_TRUE(b.run(b.direct->start_http_listener(foreign::direct::HttpExposure::localOnly, 0, events.sink())));
    auto port = events.wait_port();
    ASSERT_TRUE(port);
    b.start_tor();
    auto pair = wallet::onion_key::onion_secret_key(*b.w);
    ASSERT_TRUE(pair);
    crypto::SecretBytes<32> seed(pair->seed());
    auto onion = tor::OnionAddress::from_public_key(tor::onion::public_key(seed));
    // The address is derived in two ways, from the secret seed and from the stored public key, and
    // both must agree, since A pays the first one.
    EXPECT_EQ(onion.text(), wallet::onion_key::onion_address(pair->public_key));
    auto added = b.run(b.handle->add_onion(tor::onion::expanded_secret_key(seed), onion, *port));
    ASSERT_TRUE(added) << added.error().message();
    // A can find the service only once its descriptor is published, so A's side waits for this
    // phase.
    auto published =
        b.wait([](const tor::TorPhase& p) { return std::holds_alternative<tor::PhasePublished>(p); }, 180s);
    ASSERT_TRUE(std::holds_alternative<tor::PhasePublished>(published)) << Side::describe(published);

    // A pays B's onion address through its own Tor.
    a.start_tor();
    ASSERT_TRUE(a.reaches(onion.text())) << "B's onion never answered through A's Tor";
    wallet::SendParams params;
    params.amount = 1'500'000'000;
    auto sent = a.run(wallet::send(*a.w, params, wallet::SlateTarget::deliver("tor", onion.text())));
    ASSERT_TRUE(sent) << sent.error().message() << ": " << sent.error().source_message().value_or("");
    const auto slate_id = transport::slate_id_text(sent->slate_id);
    // The send has already brought B's answer back into A's box; this step takes it, finalizes the
    // transaction and posts it to the node.
    auto posted = a.run(a.direct->finish_with_answer(a.box->take(slate_id), "tor"));
    ASSERT_TRUE(posted) << posted.error().message;
    EXPECT_TRUE(*posted);

    // The posted transaction needs a block before either refresh can find it confirmed.
    Chain::get().mine(2);
    a.refresh();
    b.refresh();
    EXPECT_EQ(b.total(), params.amount);
    EXPECT_EQ(a.total(), kReward - params.amount - sent->fee);
    auto at = *wallet::tx_list::read_list(*a.w->open_state().value()->env, 0);
    // Funding wrote an output but no transaction entry, so the payment is the only one in A's
    // list.
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].status, store::TxStatus::Confirmed);
    EXPECT_EQ(at[0].transport, "tor");
    auto bt = *wallet::tx_list::read_list(*b.w->open_state().value()->env, 0);
    ASSERT_EQ(bt.size(), 1u);
    EXPECT_EQ(bt[0].status, store::TxStatus::Confirmed);
    b.direct->stop_http_listener();
}

}  // namespace
