// The foreign API listener under a bounded load from a second process on
// loopback: N check_version calls, C at a time, each on its own connection
// (the listener serves one request per connection). Reports requests per
// second and the 99th percentile latency, beside a bare Beast server that
// answers every request with a constant body on the same worker threads.
//
//   bench_foreign_listener_bench [--benchmark_...]
//   KORVO_LISTENER_BENCH_CALLS (10000) and KORVO_LISTENER_BENCH_CONCURRENCY (50)
//
// BM_ForeignListenerLargeBodies: four bursts of 64 payment calls of 8 MiB
// each (a receive_tx whose slate reads as a payment, padded) posted at once
// from one peer (the listener behind the onion service, where every sender
// is 127.0.0.1), each burst followed by one small request; the handler
// keeps each slate it is handed as a receive would. Reports the listener
// process's peak resident memory during the load, its resident memory
// right after the bursts and 20 s later, and whether the small requests
// were served.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "korvo/foreign/client.hpp"
#include "korvo/foreign/server.hpp"

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kBody = R"({"jsonrpc":"2.0","method":"check_version","id":1,"params":[]})";

std::size_t env_number(const char* name, std::size_t fallback) {
    const char* v = std::getenv(name);
    return v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

// --- the load, run in the second process ------------------------------------------

// Posts `body` as a foreign API call on a connection of its own; the answer's
// status, 0 when the exchange failed.
asio::awaitable<unsigned> post_body(asio::io_context& io, tcp::endpoint to, const std::string& body) {
    boost::system::error_code ec;
    boost::beast::tcp_stream s(io);
    co_await s.async_connect(to, asio::redirect_error(asio::use_awaitable, ec));
    http::request<http::string_body> req{http::verb::post, "/v2/foreign", 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    if (!ec) co_await http::async_write(s, req, asio::redirect_error(asio::use_awaitable, ec));
    boost::beast::flat_buffer buf;
    http::response<http::string_body> res;
    if (!ec) co_await http::async_read(s, buf, res, asio::redirect_error(asio::use_awaitable, ec));
    co_return ec ? 0u : res.result_int();
}

int run_load(unsigned short port, std::size_t calls, std::size_t concurrency) {
    asio::io_context io;
    std::atomic<std::size_t> next{0};
    std::vector<double> latencies(calls, 0.0);
    std::size_t failures = 0;
    const tcp::endpoint to(asio::ip::make_address("127.0.0.1"), port);
    auto worker = [&]() -> asio::awaitable<void> {
        for (;;) {
            const auto i = next.fetch_add(1);
            if (i >= calls) co_return;
            const auto start = Clock::now();
            const unsigned status = co_await post_body(io, to, kBody);
            if (status != 200) ++failures;
            latencies[i] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
    };
    const auto start = Clock::now();
    for (std::size_t c = 0; c < concurrency; ++c) asio::co_spawn(io, worker(), asio::detached);
    io.run();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    const double p99 = latencies[std::min(calls - 1, calls * 99 / 100)];
    std::printf("%f %f %f %zu\n", seconds, calls / seconds, p99, failures);
    return 0;
}

/// A payment call of `size` bytes: a slate that reads as a payment, padded.
std::string payment_call(std::size_t size) {
    std::string call =
        R"({"jsonrpc":"2.0","method":"receive_tx","id":1,"params":[{"id":"0436430c-2b02-624c-2032-570501212b00",)"
        R"("amount":"1000000000","participant_data":[],"pad":")";
    const std::string end = R"("}]})";
    if (call.size() + end.size() < size) call.append(size - call.size() - end.size(), 'a');
    return call + end;
}

// 64 connections post a payment call of `size` bytes at once, then one small
// check_version follows; prints how many large bodies got each status and the
// small request's status.
int run_large(unsigned short port, std::size_t bodies, std::size_t size) {
    asio::io_context io;
    const tcp::endpoint to(asio::ip::make_address("127.0.0.1"), port);
    std::map<unsigned, std::size_t> statuses;
    const std::string big = payment_call(size);
    auto post = [&](const std::string& body) -> asio::awaitable<unsigned> { return post_body(io, to, body); };
    std::size_t done = 0;
    unsigned small = 0;
    for (std::size_t i = 0; i < bodies; ++i) {
        asio::co_spawn(io, post(big), [&](std::exception_ptr, unsigned st) {
            ++statuses[st];
            if (++done == bodies) {
                asio::co_spawn(io, post(kBody), [&](std::exception_ptr, unsigned s2) { small = s2; });
            }
        });
    }
    io.run();
    std::printf("%zu %zu %zu %u\n", statuses[200], statuses[503], bodies - statuses[200] - statuses[503], small);
    return 0;
}

/// A figure of /proc/self/status in kB (VmHWM, VmRSS).
double status_kb(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double v = 0;
    const auto n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') v = std::strtod(line + n + 1, nullptr);
    std::fclose(f);
    return v;
}

struct LoadResult {
    double seconds{0}, rps{0}, p99_ms{0};
    std::size_t failures{0};
};

LoadResult load_from_second_process(unsigned short port) {
    const auto calls = env_number("KORVO_LISTENER_BENCH_CALLS", 10000);
    const auto concurrency = env_number("KORVO_LISTENER_BENCH_CONCURRENCY", 50);
    const std::string cmd = "/proc/" + std::to_string(::getpid()) + "/exe --korvo-load " + std::to_string(port) + " " +
                            std::to_string(calls) + " " + std::to_string(concurrency);
    LoadResult r;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        if (std::fscanf(p, "%lf %lf %lf %zu", &r.seconds, &r.rps, &r.p99_ms, &r.failures) != 4) r.failures = calls;
        ::pclose(p);
    }
    return r;
}

// --- the servers --------------------------------------------------------------------

struct Workers {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::vector<std::thread> threads;
    Workers() {
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    }
    ~Workers() {
        guard.reset();
        io.stop();
        for (auto& t : threads) t.join();
    }
};

class NoHandler final : public korvo::foreign::ForeignHandler {
  public:
    asio::awaitable<std::expected<korvo::transport::SlatePayload, korvo::foreign::Refusal>> receive(
        korvo::transport::SlatePayload, korvo::foreign::PeerInfo, std::shared_ptr<const void>) override {
        co_return std::unexpected(korvo::foreign::Refusal{true});
    }
    void refused(std::int32_t) override {}
};

/// The bare server: the same Beast reading and writing, one request per
/// connection, a constant answer.
asio::awaitable<void> constant_connection(tcp::socket socket) {
    static const std::string answer = korvo::foreign::server::check_version_answer("1");
    boost::beast::tcp_stream s(std::move(socket));
    boost::beast::flat_buffer buf;
    http::request<http::string_body> req;
    boost::system::error_code ec;
    co_await http::async_read(s, buf, req, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    http::response<http::string_body> res{http::status::ok, 11};
    res.keep_alive(false);
    res.set(http::field::content_type, "application/json");
    res.body() = answer;
    res.prepare_payload();
    co_await http::async_write(s, res, asio::redirect_error(asio::use_awaitable, ec));
    s.socket().shutdown(tcp::socket::shutdown_both, ec);
}

asio::awaitable<void> constant_accept(std::shared_ptr<tcp::acceptor> acceptor, asio::io_context& io) {
    for (;;) {
        auto ex = asio::make_strand(io);
        auto [ec, s] = co_await acceptor->async_accept(ex, asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        asio::co_spawn(ex, constant_connection(std::move(s)), asio::detached);
    }
}

void report(benchmark::State& state, const LoadResult& r) {
    state.SetIterationTime(r.seconds);
    state.counters["requests_per_s"] = r.rps;
    state.counters["p99_ms"] = r.p99_ms;
    state.counters["failures"] = static_cast<double>(r.failures);
}

void BM_ForeignListener(benchmark::State& state) {
    Workers w;
    korvo::foreign::ListenerConfig c;
    c.server.max_connections = 1024;
    c.server.max_connections_per_address = 1024;
    c.server.requests_per_minute = UINT32_MAX;
    c.server.receives_per_minute = UINT32_MAX;
    c.handler = std::make_shared<NoHandler>();
    c.executors = [&w] { return asio::any_io_executor(asio::make_strand(w.io)); };
    auto listener = korvo::foreign::start_listener(c);
    if (!listener) {
        state.SkipWithError("listener did not start");
        return;
    }
    for (auto _ : state) report(state, load_from_second_process((*listener)->port()));
    (*listener)->stop();
}

/// Reads each slate whole into a copy of its own, as a receive decodes it,
/// and refuses it as the wallet would.
class ReadingHandler final : public korvo::foreign::ForeignHandler {
  public:
    asio::awaitable<std::expected<korvo::transport::SlatePayload, korvo::foreign::Refusal>> receive(
        korvo::transport::SlatePayload slate, korvo::foreign::PeerInfo, std::shared_ptr<const void>) override {
        const auto* text = std::get_if<std::string>(&slate.body);
        std::vector<char> decoded(text ? text->begin() : std::string::const_iterator{},
                                  text ? text->end() : std::string::const_iterator{});
        benchmark::DoNotOptimize(decoded.data());
        co_return std::unexpected(korvo::foreign::Refusal{false});
    }
    void refused(std::int32_t) override {}
};

void BM_ForeignListenerLargeBodies(benchmark::State& state) {
    Workers w;
    korvo::foreign::ListenerConfig c;
    c.server = korvo::foreign::onion_listener_limits({});
    c.server.requests_per_minute = UINT32_MAX;
    c.server.receives_per_minute = UINT32_MAX;
    c.handler = std::make_shared<ReadingHandler>();
    c.executors = [&w] { return asio::any_io_executor(asio::make_strand(w.io)); };
    auto listener = korvo::foreign::start_listener(c);
    if (!listener) {
        state.SkipWithError("listener did not start");
        return;
    }
    const auto before = status_kb("VmRSS");
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {  // resets the peak to the present figure
        std::fputs("5", f);
        std::fclose(f);
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::string cmd = "/proc/" + std::to_string(::getpid()) + "/exe --korvo-large " +
                                std::to_string((*listener)->port()) + " 64 " + std::to_string(8 * 1024 * 1024 - 1024);
        std::size_t ok = 0, busy = 0, other = 0;
        unsigned small = 0;
        std::size_t small_served = 0;
        for (int burst = 0; burst < 4; ++burst) {
            std::size_t o = 0, b = 0, x = 0;
            unsigned s = 0;
            if (FILE* p = ::popen(cmd.c_str(), "r")) {
                if (std::fscanf(p, "%zu %zu %zu %u", &o, &b, &x, &s) != 4) x = 64;
                ::pclose(p);
            }
            ok += o;
            busy += b;
            other += x;
            small = s;
            small_served += s == 200;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["bodies_read"] = static_cast<double>(ok);
        state.counters["bodies_refused_503"] = static_cast<double>(busy);
        state.counters["bodies_failed"] = static_cast<double>(other);
        state.counters["small_request_status"] = small;
        state.counters["small_requests_served"] = static_cast<double>(small_served);
    }
    state.counters["rss_before_mb"] = before / 1024;
    state.counters["peak_rss_mb"] = status_kb("VmHWM") / 1024;
    state.counters["rss_after_mb"] = status_kb("VmRSS") / 1024;
    // What stays resident once the bursts are over (the goal: within 150 MB).
    std::this_thread::sleep_for(std::chrono::seconds(20));
    state.counters["rss_after_20s_mb"] = status_kb("VmRSS") / 1024;
    (*listener)->stop();
}

void BM_ConstantBeastServer(benchmark::State& state) {
    Workers w;
    auto strand = asio::make_strand(w.io);
    auto acceptor = std::make_shared<tcp::acceptor>(strand, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::co_spawn(strand, constant_accept(acceptor, w.io), asio::detached);
    for (auto _ : state) report(state, load_from_second_process(acceptor->local_endpoint().port()));
    asio::post(strand, [acceptor] {
        boost::system::error_code ec;
        acceptor->close(ec);
    });
}

}  // namespace

BENCHMARK(BM_ForeignListener)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantBeastServer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForeignListenerLargeBodies)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--korvo-load") {
        return run_load(static_cast<unsigned short>(std::atoi(argv[2])), std::strtoull(argv[3], nullptr, 10),
                        std::strtoull(argv[4], nullptr, 10));
    }
    if (argc == 5 && std::string(argv[1]) == "--korvo-large") {
        return run_large(static_cast<unsigned short>(std::atoi(argv[2])), std::strtoull(argv[3], nullptr, 10),
                         std::strtoull(argv[4], nullptr, 10));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
