// Posting and receiving 1,000 slates of 5 kB through the relay stand-in on
// loopback: messages per second, and the client's CPU time per message
// next to the CPU time of sealing alone, measured in the same run. The
// sender posts the way an open wallet does: one client with kept post
// connections, on one context.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "korvo/murabox/seal.hpp"
#include "relay_process.hpp"

namespace {

using namespace korvo;
using namespace korvo::murabox;
using namespace korvo::murabox::testing;

constexpr int kMessages = 1000;
constexpr std::size_t kSlateBytes = 5 * 1024;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string slate_text() {
    std::string s = R"({"version_info":{"version":2},"pad":")";
    s.append(kSlateBytes - s.size() - 2, 'q');
    return s + "\"}";
}

asio::awaitable<bool> post_all(const RelayClient& c, std::string to, std::string text) {
    for (int i = 0; i < kMessages; ++i)
        if (!co_await client::post(c, to, text)) co_return false;
    co_return true;
}

/// B's mailbox emptied: every message taken, opened and acknowledged.
asio::awaitable<std::size_t> drain(const RelayClient& c) {
    auto conn = co_await relay_session::connect(c.tunnel(), c.config().endpoint, c.config().connect_limit);
    auto s = co_await relay_session::greet(std::move(conn.value()), c.config().session(), WalletMode::Listener);
    auto got = co_await relay_session::subscribe(s.value(), c.identity(), deadline_after(std::chrono::minutes(5)));
    std::size_t opened = 0;
    for (const auto& f : got.value()) {
        if (seal::open_slate(f, c.identity(), transport::RelayNetwork::Zevadev)) ++opened;
        (void)co_await relay_session::acknowledge(s.value(), c.identity(), *f.muraboxmsgid,
                                                  deadline_after(std::chrono::seconds(30)));
    }
    co_await relay_session::close_connection(s.value());
    co_return opened;
}

void BM_PostAndReceive(benchmark::State& state) {
    auto& r = relay();
    auto a = identity_on("127.0.0.1", r.plain_port());
    auto b = identity_on("127.0.0.1", r.plain_port());
    RunningContext context;
    auto alice = with_post_lines(*plain_client(a));
    auto bob = plain_client(b);
    const auto to_b = transport::address::format_address(b.address());
    const auto text = slate_text();
    for (auto _ : state) {
        const double cpu0 = cpu_seconds();
        const auto t0 = std::chrono::steady_clock::now();
        if (!context.run(post_all(*alice, to_b, text))) state.SkipWithError("post failed");
        const double post_cpu = cpu_seconds() - cpu0;
        const auto opened = run(drain(*bob));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = cpu_seconds() - cpu0;
        if (opened != kMessages) state.SkipWithError("not every message came back");

        // Sealing alone, and opening, which the receiver does: same text and keys.
        std::vector<SealedText> sealed;
        sealed.reserve(kMessages);
        const double seal0 = cpu_seconds();
        for (int i = 0; i < kMessages; ++i) {
            auto one = client::seal_message(text, b.address(), a, *crypto::os_random());
            if (!one) state.SkipWithError("sealing failed");
            sealed.push_back(std::move(one.value()));
        }
        const double seal_cpu = cpu_seconds() - seal0;
        const auto from_a = transport::address::format_address(a.address());
        const double open0 = cpu_seconds();
        for (const auto& one : sealed) {
            auto plain = seal::open_slate(SlateFrame{from_a, one.json, one.signature, {}, {}, {}}, b,
                                          transport::RelayNetwork::Zevadev);
            benchmark::DoNotOptimize(plain);
        }
        const double open_cpu = cpu_seconds() - open0;

        state.counters["msgs_per_s"] = 2.0 * kMessages / wall;  // each message is posted and received
        state.counters["client_cpu_us_per_msg"] = cpu * 1e6 / kMessages;
        state.counters["post_cpu_us_per_msg"] = post_cpu * 1e6 / kMessages;
        state.counters["seal_cpu_us_per_msg"] = seal_cpu * 1e6 / kMessages;
        state.counters["open_cpu_us_per_msg"] = open_cpu * 1e6 / kMessages;
    }
}
BENCHMARK(BM_PostAndReceive)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
