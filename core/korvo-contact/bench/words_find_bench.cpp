// One words-pairing find on this machine: Bob types the five words of an
// invite Alice offered on the relay stand-in a moment before. Each
// iteration times the whole find and, inside it, the drain of the
// rendezvous mailboxes (connecting, greeting, taking the message, opening
// and reading the invite); the find does nothing but word lookups and
// mailbox ids besides the drain and the stretching, so the stretching
// (Argon2id) is the find less the drain. As a cross-check the same
// iteration also stretches the same words for the same windows on their
// own.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "korvo/contact/pairing_murabox.hpp"
#include "korvo/murabox/connection.hpp"
#include "korvo/murabox/tunnel.hpp"
#include "pairing_wallets.hpp"
#include "relay_process.hpp"

namespace {

using namespace korvo;
using namespace korvo::contact;
using namespace korvo::contact::test;
namespace mt = murabox::testing;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kStart = 1'800'000'000;

/// Passes everything to the relay client and adds up the time its drains take.
class TimedRelay final : public PairingRelay {
  public:
    explicit TimedRelay(std::shared_ptr<PairingRelay> inner) : inner_(std::move(inner)) {}
    asio::awaitable<std::expected<void, std::string>> post(const transport::RelayEndpoint& relay,
                                                           const transport::RelayIdentity& from,
                                                           const transport::RelayAddress& to,
                                                           std::string text) override {
        auto posting = inner_->post(relay, from, to, std::move(text));
        co_return co_await std::move(posting);
    }
    asio::awaitable<std::expected<void, std::string>> take(const transport::RelayEndpoint& relay,
                                                           std::vector<transport::RelayIdentity> boxes, Handler handle,
                                                           Limit limit = std::nullopt) override {
        // The find ends once a message opened: the time up to there counts.
        Handler timed = [this, t0 = Clock::now(), handle = std::move(handle)](
                            std::size_t box, std::string text) -> asio::awaitable<bool> {
            auto handling = handle(box, std::move(text));
            const bool taken = co_await std::move(handling);
            if (taken) drained += std::chrono::duration<double>(Clock::now() - t0).count();
            co_return taken;
        };
        auto taking = inner_->take(relay, std::move(boxes), std::move(timed), limit);
        co_return co_await std::move(taking);
    }
    /// Seconds from the start of a drain to the message that opened, over all drains.
    std::atomic<double> drained{0};

  private:
    std::shared_ptr<PairingRelay> inner_;
};

ContactRelayContext relay_context() {
    const auto live = transport::address::relay_endpoint("127.0.0.1", mt::relay().plain_port(), true);
    auto cfg = murabox::client::new_config(live, mt::quick_tuning());
    cfg.answer_limit = std::chrono::seconds(10);
    cfg.connect_limit = std::chrono::seconds(5);
    auto tunnel = murabox::tunnel::new_tunnel(murabox::relay_connect::tls_settings(mt::relay().root_pem()).value(),
                                              nullptr, nullptr, {});
    ContactRelayContext c;
    c.relays.own = live;
    c.relays.meeting = {live};
    c.relay = std::make_shared<TimedRelay>(std::make_shared<MuraboxPairingRelay>(cfg, tunnel, crypto::os_random()));
    c.network = transport::RelayNetwork::Zevadev;
    return c;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void BM_WordsFind(benchmark::State& state) {
    auto runtime = std::make_shared<wallet::TaskRuntime>(2);
    {
        TestWallet alice{1, runtime, kStart};
        TestWallet bob{2, runtime, kStart};
        const auto ctx = relay_context();
        auto& timed = static_cast<TimedRelay&>(*ctx.relay);
        double stretch_total = 0;
        double find_total = 0;
        double drain_total = 0;
        for (auto _ : state) {
            auto invite = alice.run(pairing::pairing_invite(alice.w, ctx, invite_args("Alice", true)));
            if (!invite || invite->words.size() != 5) {
                state.SkipWithError("the words invite was not offered");
                break;
            }
            std::vector<std::string> typed;
            words::WordBytes bytes;
            for (std::size_t i = 0; i < 5; ++i) {
                typed.emplace_back(invite->words[i].word);
                bytes.data()[i] = *words::index_of(typed.back());
            }

            const double drained_before = timed.drained.load();
            auto t0 = Clock::now();
            auto found = bob.run(pairing::pairing_find_words(bob.w, ctx, typed));
            const double find = seconds_since(t0);
            drain_total += timed.drained.load() - drained_before;
            if (!found || *found != invite->link) {
                state.SkipWithError("the invite was not found by its words");
                break;
            }
            t0 = Clock::now();
            auto keys = bob.run(pairing::stretch_candidate_keys(
                bob.w, bytes, pairing::finder_windows(static_cast<std::uint64_t>(bob.w.now()))));
            const double stretch = seconds_since(t0);
            benchmark::DoNotOptimize(keys);

            state.SetIterationTime(find);
            find_total += find;
            stretch_total += stretch;
        }
        const double n = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
        state.counters["find_ms"] = find_total / n * 1e3;
        state.counters["argon2id_ms"] = (find_total - drain_total) / n * 1e3;
        state.counters["rest_ms"] = drain_total / n * 1e3;
        state.counters["argon2id_share"] = find_total > 0 ? (find_total - drain_total) / find_total : 0;
        state.counters["argon2id_alone_ms"] = stretch_total / n * 1e3;
    }
    runtime->shutdown();
}
BENCHMARK(BM_WordsFind)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
