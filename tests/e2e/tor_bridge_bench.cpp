// On the loopback Tor network of tools/tor-testnet (KORVO_TOR_TESTNET names a
// running one), through bridge calls only: the time from start_tor to the
// stream's `ready` (the wallet's onion service published), and a SOCKS
// connect through one wallet's Tor to the other's onion (a new circuit each
// time) against a direct loopback connect, in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "bridge_wallets.hpp"

namespace bridge_e2e {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using EK = b::TorEventKind;

/// The bridge helpers outside a test: one library, one node, two wallets.
struct Env : BridgeWallets {
    void TestBody() override {}

    fs::path net;
    std::optional<Node> node;
    std::uint64_t a{0}, wb{0};
    std::string onion_b;

    static Env& get() {
        static Env e;
        return e;
    }
    Env() {
        const char* d = std::getenv("KORVO_TOR_TESTNET");
        if (!d || !fs::exists(fs::path(d) / "network.json")) return;
        net = d;
        SetUpTestSuite();
        node.emplace();
        auto cfg = [&](const char* name) {
            auto c = config(dirs->path / name, node->url());
            c.net.tor = {300, 300, 240, 240, 300, 120, 180};
            return c;
        };
        a = create(cfg("bench-a"), 81, std::nullopt);
        wb = create(cfg("bench-b"), 82, std::nullopt);
        auto own = call_port(*lib, b::calls::DodiVoviru_onion_address::id, encode_args(wallet(wb)));
        if (own.tag == KORVO_TAG_SUCCESS) onion_b = own.value<std::string>();
    }
    bool ready() const { return a && wb && !onion_b.empty(); }

    std::int64_t start_tor(std::uint64_t w) const {
        const auto stream = Runtime::get().open_port();
        auto r = call_port(
            *lib, b::calls::DodiVoviru_start_tor::id,
            encode_args(wallet(w), (net / "tor-client").string(), b::Opt<b::Text>{}, b::Sink<b::TorEvent>{stream}));
        return r.tag == KORVO_TAG_SUCCESS ? stream : -1;
    }
    /// The first item of `kind` on the stream; none on a failure, the stream's end or after 300 s.
    static std::optional<b::TorEvent> until(std::int64_t stream, EK kind) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (std::chrono::steady_clock::now() < end) {
            auto m = Runtime::get().next(stream, std::chrono::seconds(10));
            if (!m) continue;
            auto r = split(*m);
            if (r.tag != KORVO_TAG_SUCCESS) return std::nullopt;
            auto e = r.value<b::TorEvent>();
            if (e.kind == kind) return e;
            if (e.kind == EK::failed) return std::nullopt;
        }
        return std::nullopt;
    }
    static void stop_tor(std::uint64_t w, std::int64_t stream) {
        (void)call_sync(*lib, b::calls::DodiVoviru_stop_tor::id, encode_args(wallet(w)));
        (void)drain(stream, std::chrono::seconds(60));
    }
};

void BM_StartTorToPublishedOnion(benchmark::State& state) {
    auto& env = Env::get();
    if (!env.ready()) {
        state.SkipWithError("the loopback Tor network is not running (KORVO_TOR_TESTNET)");
        return;
    }
    double first = -1;  // the first start finds no consensus in its folder yet
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto stream = env.start_tor(env.wb);
        const auto up = stream < 0 ? std::nullopt : Env::until(stream, EK::ready);
        const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!up || up->onion_address != b::Opt<b::Text>(env.onion_b)) {
            state.SkipWithError("the onion service was not published");
            return;
        }
        state.SetIterationTime(took);
        if (first < 0) first = took;
        Env::stop_tor(env.wb, stream);
    }
    state.counters["first_start_s"] = first;
}
BENCHMARK(BM_StartTorToPublishedOnion)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

/// B's onion published and A's Tor bootstrapped, for the connects.
struct Running {
    std::int64_t stream_a{-1}, stream_b{-1};
    std::uint16_t socks_a{0};
    static inline bool made = false;
    static Running& get() {
        static Running r = [] {
            made = true;
            auto& env = Env::get();
            Running out;
            out.stream_b = env.start_tor(env.wb);
            if (out.stream_b < 0 || !Env::until(out.stream_b, EK::ready)) return out;
            out.stream_a = env.start_tor(env.a);
            if (out.stream_a < 0) return out;
            if (auto e = Env::until(out.stream_a, EK::bootstrapped); e && e->socks_port) out.socks_a = *e->socks_port;
            return out;
        }();
        return r;
    }
};

/// A SOCKS5 connect with fresh user name and password (Tor isolates streams
/// by them, so each connect builds a circuit of its own); true once Tor
/// answers that the onion's port accepted.
bool socks_connect(asio::io_context& io, std::uint16_t proxy, const std::string& host, std::uint16_t port) {
    static std::mt19937_64 rng{std::random_device{}()};
    const auto user = std::to_string(rng()), pass = std::to_string(rng());
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), proxy), ec);
    if (ec) return false;
    std::array<std::uint8_t, 3> hello{5, 1, 2};
    std::array<std::uint8_t, 2> choice{};
    asio::write(s, asio::buffer(hello), ec);
    asio::read(s, asio::buffer(choice), ec);
    if (ec || choice[0] != 5 || choice[1] != 2) return false;
    std::vector<std::uint8_t> auth{1, static_cast<std::uint8_t>(user.size())};
    auth.insert(auth.end(), user.begin(), user.end());
    auth.push_back(static_cast<std::uint8_t>(pass.size()));
    auth.insert(auth.end(), pass.begin(), pass.end());
    std::array<std::uint8_t, 2> auth_reply{};
    asio::write(s, asio::buffer(auth), ec);
    asio::read(s, asio::buffer(auth_reply), ec);
    if (ec || auth_reply[1] != 0) return false;
    std::vector<std::uint8_t> req{5, 1, 0, 3, static_cast<std::uint8_t>(host.size())};
    req.insert(req.end(), host.begin(), host.end());
    req.push_back(static_cast<std::uint8_t>(port >> 8));
    req.push_back(static_cast<std::uint8_t>(port & 0xff));
    std::array<std::uint8_t, 10> reply{};  // an IPv4 bound address follows the status
    asio::write(s, asio::buffer(req), ec);
    asio::read(s, asio::buffer(reply), ec);
    return !ec && reply[0] == 5 && reply[1] == 0;
}

void BM_SocksConnectToOnion(benchmark::State& state) {
    auto& env = Env::get();
    if (!env.ready()) {
        state.SkipWithError("the loopback Tor network is not running (KORVO_TOR_TESTNET)");
        return;
    }
    auto& run = Running::get();
    if (run.socks_a == 0) {
        state.SkipWithError("the wallets' Tors did not come up");
        return;
    }
    asio::io_context io;
    for (auto _ : state) {
        if (!socks_connect(io, run.socks_a, env.onion_b, 80)) {
            state.SkipWithError("the SOCKS connect to the onion failed");
            return;
        }
    }
}
BENCHMARK(BM_SocksConnectToOnion)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectLoopbackConnect(benchmark::State& state) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const auto to = acceptor.local_endpoint();
    for (auto _ : state) {
        tcp::socket s(io), peer(io);
        s.connect(to);
        acceptor.accept(peer);
    }
}
BENCHMARK(BM_DirectLoopbackConnect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bridge_e2e

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (bridge_e2e::Running::made) {
        auto& run = bridge_e2e::Running::get();
        auto& env = bridge_e2e::Env::get();
        if (run.stream_a >= 0) bridge_e2e::Env::stop_tor(env.a, run.stream_a);
        if (run.stream_b >= 0) bridge_e2e::Env::stop_tor(env.wb, run.stream_b);
    }
    benchmark::Shutdown();
    return 0;
}
