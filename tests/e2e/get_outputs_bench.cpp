// The client's batched get_outputs over 10,000 commitments against the mura
// stand-in on loopback. Arguments: commitments per request, requests in flight.
#include <benchmark/benchmark.h>

#include "korvo/node/client.hpp"
#include "mura_process.hpp"

using namespace mura_test;
using namespace std::chrono_literals;
namespace node = korvo::node;
namespace crypto = korvo::crypto;

namespace {

// Members are destroyed in reverse order, so the process goes before the directory it was started
// on.
struct Fixture {
    TempDir dir;
    std::unique_ptr<MuraProcess> process;
    std::vector<crypto::Commitment> commitments;
    std::size_t on_chain{0};

    Fixture() {
        NodeOptions o;
        write_config(dir.path, o);
        process = std::make_unique<MuraProcess>(dir.path, o.chain_flag);
        if (process->wait_listening() == 0) std::abort();
        auto mined = owner_call(*process, "mine_blocks", {50});
        if (mined["result"]["Ok"]["height"] != 50) {
            std::fprintf(stderr, "mining failed: %s\n", mined.dump().c_str());
            std::abort();
        }
        // The node's own outputs, then random commitments it does not hold.
        auto listing = http_call(
            process->port(), "POST", "/v2/foreign",
            R"({"jsonrpc":"2.0","id":1,"method":"get_unspent_outputs","params":[1,null,1000,false]})", std::nullopt);
        const auto answer = nlohmann::json::parse(listing.body);
        for (const auto& o : answer["result"]["Ok"]["outputs"])
            commitments.push_back(*crypto::commitment_from_hex(o["commit"].get<std::string>()));
        // Counted before the padding, so it is the number of outputs a correct lookup returns: if
        // the node listed 50, 9,950 random commitments would follow.
        on_chain = commitments.size();
        while (commitments.size() < 10000) commitments.push_back(*crypto::commit(1, crypto::SecretKey::random()));
    }
};

// Built on the first call and shared by every argument set, so mining and key generation happen
// once, outside the timed loop.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_GetOutputs10k(benchmark::State& state) {
    auto& f = fixture();
    node::ClientSettings cs;
    cs.outputs_per_request = static_cast<std::size_t>(state.range(0));
    cs.concurrent_requests = static_cast<std::size_t>(state.range(1));
    // The runtime outlives the client: pooled connections belong to it.
    boost::asio::io_context io;
    auto t = node::http::new_transport(f.process->url(), {}, nullptr, nullptr);
    node::NodeClient client(cs, *t);
    for (auto _ : state) {
        std::size_t found = 0;
        // This only queues the coroutine; its by-reference captures stay valid because run() below
        // returns within the same iteration. The completion handler stops the context, so run()
        // need not wait for other pending work.
        boost::asio::co_spawn(
            io,
            [&]() -> boost::asio::awaitable<void> {
                auto r = co_await node::client::get_outputs(client, f.commitments);
                // A failed request counts as zero found and so shows up in the comparison with
                // on_chain.
                found = r ? r->size() : 0;
            },
            [&io](std::exception_ptr) { io.stop(); });
        // Clears the stopped state left by the previous iteration's stop(); without it run() would
        // return at once and the queued coroutine would not run.
        io.restart();
        io.run();
        if (found != f.on_chain) state.SkipWithError("wrong number of outputs found");
    }
    state.counters["commitments"] = static_cast<double>(f.commitments.size());
    state.counters["found"] = static_cast<double>(f.on_chain);
}
// With {500, 4}, 10,000 commitments make 20 requests, four in flight.
BENCHMARK(BM_GetOutputs10k)->Args({500, 4})->Args({100, 2})->Args({1000, 8})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
