// On the loopback Tor network of tools/tor-testnet (KORVO_TOR_TESTNET names a
// running one; otherwise one is started for the run): the time from starting
// Tor to a published onion service, and a SOCKS connect to that onion (a new
// circuit each time) against a direct loopback connect.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "korvo/tor/process.hpp"
#include "korvo/tor/socks.hpp"

using namespace korvo;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

namespace {

// Everything the benchmarks share: one io_context with a single thread running it, a small pool
// for blocking work, the Tor network's folder and a loopback listener that is the far end of every
// connection. The benchmark thread never touches the loop directly. It hands coroutines to run and
// blocks until they finish, so spawn, wait and publish read like plain calls.
struct Env {
    asio::io_context ctx;
    asio::thread_pool blocking{2};
    // The guard comes before the thread because members are built in declared order. The thread
    // enters ctx.run at once, and without outstanding work run would return and nothing posted
    // later would execute.
    asio::executor_work_guard<asio::io_context::executor_type> guard{ctx.get_executor()};
    std::thread thread{[this] { ctx.run(); }};
    fs::path net, work;
    bool own_net{false};
    tcp::acceptor listener{ctx, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
    Env() {
        // The process id keeps two runs on one machine out of each other's folder.
        work = fs::temp_directory_path() / ("korvo-tor-bench-" + std::to_string(::getpid()));
        fs::create_directories(work);
        if (const char* d = std::getenv("KORVO_TOR_TESTNET")) {
            net = d;
        } else {
            net = work / "net";
            own_net = true;
            if (std::system((std::string("'") + KORVO_TOR_TESTNET_TOOL + "' start '" + net.string() + "'").c_str()) !=
                0)
                std::fputs("the private Tor network did not start\n", stderr);
        }
        accept();
    }
    ~Env() {
        // stop is needed besides the reset, since the pending accept alone would keep run going.
        // Both joins come before the folder is removed, so none of these threads is still working
        // in it.
        guard.reset();
        ctx.stop();
        thread.join();
        blocking.join();
        // Only a network started here is stopped, and before remove_all, because its folder lies
        // inside work. One named by the environment is left running.
        if (own_net &&
            std::system((std::string("'") + KORVO_TOR_TESTNET_TOOL + "' stop '" + net.string() + "'").c_str()) != 0)
            std::fputs("the private Tor network did not stop\n", stderr);
        fs::remove_all(work);
    }
    void accept() {
        // Each accepted socket is closed at once, as only the connect is measured, and the next
        // accept is queued. An accept error ends the chain.
        listener.async_accept([this](boost::system::error_code ec, tcp::socket s) {
            if (ec) return;
            s.close(ec);
            accept();
        });
    }
    template <class T>
    T run(asio::awaitable<T> a) {
        std::promise<T> p;
        auto f = p.get_future();
        asio::co_spawn(
            ctx,
            [&p, a = std::move(a)]() mutable -> asio::awaitable<void> {
                if constexpr (std::is_void_v<T>) {
                    co_await std::move(a);
                    p.set_value();
                } else {
                    p.set_value(co_await std::move(a));
                }
            },
            asio::detached);
        return f.get();
    }
    std::shared_ptr<tor::TorHandle> spawn(const std::string& name) {
        tor::TorConfig c;
        c.tor_program = (net / "tor-client").string();
        c.tor_folder = (work / name).string();
        return tor::process::spawn(c, ctx.get_executor(), blocking.get_executor());
    }
    // Returns the last phase seen, which need not be the wanted one: an ended watch, a failure
    // status or 180 seconds also end the loop. Callers that care test the result again.
    tor::TorPhase wait(tor::TorHandle& h, bool published) {
        auto watch = h.phase_watch();
        // The closure holding watch and published is a temporary, but it lives to the end of this
        // statement, and run blocks inside it, so the coroutine can use the captures throughout.
        return run([watch, published]() -> asio::awaitable<tor::TorPhase> {
            auto deadline = std::chrono::steady_clock::now() + 180s;
            while (true) {
                auto got = watch->get();
                bool done = published ? std::holds_alternative<tor::PhasePublished>(got.first)
                                      : tor::carries_traffic(got.first);
                if (done || watch->ended() || tor::status_failure(got.first) ||
                    std::chrono::steady_clock::now() >= deadline)
                    co_return got.first;
                co_await watch->changed(got.second, deadline);
            }
        }());
    }
    static Env& get() {
        // Built on first use, so merely listing the benchmarks starts no Tor network.
        static Env e;
        return e;
    }
};

crypto::SecretBytes<32> seed_of(int i) {
    std::array<std::uint8_t, 32> s{};
    // Each index gives its own key, and so its own onion address: i = 1 fills the seed with 2, i =
    // 100 with 101. The cast wraps, so indexes 256 apart would share a seed.
    s.fill(static_cast<std::uint8_t>(i + 1));
    return crypto::SecretBytes<32>(s);
}

tor::OnionAddress publish(Env& env, tor::TorHandle& h, int i) {
    auto seed = seed_of(i);
    auto onion = tor::OnionAddress::from_public_key(tor::onion::public_key(seed));
    // Passes the port the system picked for the listener, which was bound to port 0.
    auto r = env.run(h.add_onion(tor::onion::expanded_secret_key(seed), onion, env.listener.local_endpoint().port()));
    if (!r) throw std::runtime_error(r.error().message());
    return onion;
}

void BM_StartToPublished(benchmark::State& state) {
    auto& env = Env::get();
    int i = 0;
    for (auto _ : state) {
        // A folder per iteration (start-0, start-1, start-2) makes each start a cold one, with no
        // state from the iteration before.
        auto h = env.spawn("start-" + std::to_string(i));
        if (!tor::carries_traffic(env.wait(*h, false))) {
            state.SkipWithError("tor did not bootstrap");
            return;
        }
        publish(env, *h, 100 + i);
        if (!std::holds_alternative<tor::PhasePublished>(env.wait(*h, true))) {
            state.SkipWithError("onion not published");
            return;
        }
        // Shutting Tor down is kept out of the measured time.
        state.PauseTiming();
        env.run(h->stop());
        ++i;
        state.ResumeTiming();
    }
}
// Real time counts here because the work happens in other threads and processes, while the
// benchmark's own thread mostly waits.
BENCHMARK(BM_StartToPublished)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Onion {
    std::shared_ptr<tor::TorHandle> server, client;
    tor::OnionAddress address;
    static Onion& get() {
        // Env is obtained first and so finishes construction first. Statics are destroyed in
        // reverse order, which releases both Tor handles while the loop still runs.
        static Onion o = [] {
            auto& env = Env::get();
            Onion o;
            o.server = env.spawn("onion-server");
            env.wait(*o.server, false);
            o.address = publish(env, *o.server, 1);
            // Waiting for publication here keeps that delay out of the connect times.
            env.wait(*o.server, true);
            o.client = env.spawn("onion-client");
            env.wait(*o.client, false);
            return o;
        }();
        return o;
    }
};

void BM_SocksConnectToOnion(benchmark::State& state) {
    auto& env = Env::get();
    // Both Tor processes are started before the loop, so the first iteration does not pay for
    // them.
    auto& onion = Onion::get();
    auto proxy = onion.client->socks_address();
    if (!proxy) {
        state.SkipWithError("no socks address");
        return;
    }
    for (auto _ : state) {
        auto creds = *node::dial::isolation_credentials();  // a new circuit every time
        auto s = env.run(tor::socks::connect_via(*proxy, onion.address.text(), 80, creds, 120s));
        if (!s) {
            state.SkipWithError(s.error().message().c_str());
            return;
        }
    }
}
BENCHMARK(BM_SocksConnectToOnion)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline uses the same listener and the same run call, so the cost of passing work to the
// loop's thread is in both figures.
void BM_DirectLoopbackConnect(benchmark::State& state) {
    auto& env = Env::get();
    auto port = env.listener.local_endpoint().port();
    for (auto _ : state) {
        auto s = env.run(node::dial::connect_tcp("127.0.0.1", port, 5s));
        if (!s) {
            state.SkipWithError(s.error().c_str());
            return;
        }
    }
}
BENCHMARK(BM_DirectLoopbackConnect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
