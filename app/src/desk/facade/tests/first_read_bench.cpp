// The first reads of a freshly opened wallet of 100, 1,000 and 10,000 open
// invoices (each one transaction of its own), over the real core and the
// node stand-in: the summary, the transaction list and the relay address
// asked at once, as the desktop asks them after the unlock; then the list,
// the summary and the address each alone. Each iteration opens the wallet
// anew, so nothing the session keeps (the contacts behind its rows) is known
// yet. The counters tell the contact calls the session made to the core per
// read.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "app_test_support.hpp"
#include "bridge/core_lib.hpp"
#include "secrets/memory_secret_store.hpp"
#include "session/wallet_registry.hpp"
#include "session/wallet_service.hpp"
#include "session/wallet_session.hpp"
#include "settings/settings_globals.hpp"

#define MURA_PROGRAM KORVO_MURA_MAINNET
#include "mura_process.hpp"
#include "stand_in_bench.hpp"

using namespace korvo::app;
using app_test::wait;

namespace {

const QString kPassword = QStringLiteral("correct-horse-A-91");

/// The node stand-in and one wallet, grown by issued invoices as the
/// benchmarks ask for more (they run in the order of their sizes).
struct FirstReadBench : app_test::StandInWallets {
    core::WalletConfig config;
    core::SessionPtr session;
    std::uint32_t invoices{0};
    bool ok{false};

    FirstReadBench() { ok = setUp(); }
    ~FirstReadBench() { close(); }

    bool setUp() {
        if (!app_test::startMainChainNode(nodeDir, node)) return false;
        auto appConfig = settings::AppConfig::fromText(app_test::asset("app-config.toml"));
        if (!appConfig) return app_test::notReady("app-config.toml not read");
        auto host = settings::HostSettings::fromText(app_test::asset("settings.default.toml"), *appConfig);
        if (!host) return app_test::notReady("settings not read");
        settings::setHostSettings(*host);
        if (!wait(bridge::initKorvo())) return app_test::notReady("the core did not load");
        core::WalletRegistry registry(data.path());
        if (!wait(registry.load())) return app_test::notReady("no wallet list");
        auto entry = wait(registry.add());
        if (!entry) return app_test::notReady("no wallet entry");
        config = core::WalletConfig{entry->dataDir,
                                    QStringLiteral("mainnet"),
                                    QString::fromStdString(node->url()),
                                    QStringLiteral("relay.invalid"),
                                    443,
                                    entry->walletId()};
        auto made = wait(service->create(config, kPassword));
        if (!made) return app_test::notReady("no wallet made");
        session = *made;
        return true;
    }

    bool open() {
        if (!session) session = app_test::openSession(*service, config, kPassword);
        return static_cast<bool>(session);
    }
    void close() { app_test::closeSession(session); }

    /// Issues invoices, 32 at a time, until the wallet holds `count`.
    bool growTo(std::uint32_t count) {
        if (!open()) return false;
        QElapsedTimer t;
        t.start();
        const std::uint32_t from = invoices;
        if (!app_test::issueInvoices(*session, invoices, count)) return false;
        if (invoices > from)
            std::fprintf(stderr, "%u invoices issued in %.1f s\n", invoices - from,
                         static_cast<double>(t.elapsed()) / 1000);
        return true;
    }
};

FirstReadBench& bench() { return app_test::benchObject<FirstReadBench>(); }

/// Runs `reads` on a session opened just before it, timing the reads alone.
template <typename Reads>
void firstReads(benchmark::State& state, Reads reads) {
    auto& b = bench();
    const auto count = static_cast<std::uint32_t>(state.range(0));
    if (!b.ok || !b.growTo(count)) return state.SkipWithError("wallet not ready");
    const std::uint64_t asked = core::KorvoWalletSession::contactReads();
    for (auto _ : state) {
        b.close();
        if (!b.open()) return state.SkipWithError("the wallet does not open");
        QElapsedTimer t;
        t.start();
        if (!reads(*b.session, count)) return state.SkipWithError("read failed");
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    state.counters["invoices"] = count;
    state.counters["contact_calls_per_read"] =
        static_cast<double>(core::KorvoWalletSession::contactReads() - asked) / static_cast<double>(state.iterations());
}

/// The summary, the list and the relay address, asked at once.
void BM_FirstSummaryListAddress(benchmark::State& state) {
    firstReads(state, [](core::KorvoWalletSession& s, std::uint32_t count) {
        auto summary = s.summary();
        auto list = s.transactions();
        auto address = s.muraboxAddress();
        auto a = wait(std::move(summary));
        auto l = wait(std::move(list));
        auto m = wait(std::move(address));
        return a && l && m && l->size() == count;
    });
}

/// The list alone.
void BM_FirstList(benchmark::State& state) {
    firstReads(state, [](core::KorvoWalletSession& s, std::uint32_t count) {
        auto l = wait(s.transactions());
        return l && l->size() == count;
    });
}

/// The summary alone.
void BM_FirstSummary(benchmark::State& state) {
    firstReads(state, [](core::KorvoWalletSession& s, std::uint32_t) { return wait(s.summary()).has_value(); });
}

/// The relay address alone.
void BM_FirstAddress(benchmark::State& state) {
    firstReads(state, [](core::KorvoWalletSession& s, std::uint32_t) { return wait(s.muraboxAddress()).has_value(); });
}

}  // namespace

int main(int argc, char** argv) {
    // Both reads of one size before the wallet grows to the next.
    return app_test::benchMain<FirstReadBench>(argc, argv, [] {
        for (const std::int64_t n : {100, 1'000, 10'000}) {
            for (const auto& [name, reads] :
                 {std::pair{"BM_FirstSummaryListAddress", &BM_FirstSummaryListAddress},
                  std::pair{"BM_FirstList", &BM_FirstList}, std::pair{"BM_FirstSummary", &BM_FirstSummary},
                  std::pair{"BM_FirstAddress", &BM_FirstAddress}})
                benchmark::RegisterBenchmark(name, reads)
                    ->Arg(n)
                    ->Unit(benchmark::kMillisecond)
                    ->UseManualTime()
                    ->Iterations(3);
        }
    });
}
