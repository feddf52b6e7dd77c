// The desktop's full refresh of a wallet of 10,000 transactions
// (KORVO_REFRESH_BENCH_TXS) over the real core and the node stand-in, against
// the same reads made directly on a session of the wallet, in one run: the
// nine reads the desktop state makes at once after every change (balance,
// transactions, address and the rest), and a sync (the node refresh, then
// summary and transaction list). For each, the UI thread's longest stall
// (a 1 ms timer's largest gap) and whether it passed one frame (16.7 ms);
// and, through the live desktop state, one label edit and a burst of 10,000
// payment changes.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "app_test_support.hpp"
#include "bridge/core_lib.hpp"
#include "bridge/ports.hpp"
#include "desk_controller.hpp"
#include "korvo_desk_wallet.hpp"
#include "real_desk_start.hpp"
#include "secrets/memory_secret_store.hpp"
#include "session/wallet_service.hpp"
#include "settings/settings_globals.hpp"
#include "ui_gap_watch.hpp"

#define MURA_PROGRAM KORVO_MURA_MAINNET
#include "mura_process.hpp"
#include "stand_in_bench.hpp"

using namespace korvo::app;
using app_test::wait;

namespace {

const QString kPassword = QStringLiteral("correct-horse-A-91");

std::uint32_t wantedTransactions() {
    if (const char* n = std::getenv("KORVO_REFRESH_BENCH_TXS")) return static_cast<std::uint32_t>(std::stoul(n));
    return 10'000;
}

/// The node stand-in on its main chain, one facade with one wallet filled
/// with invoices it issued (each one transaction), and the wallet's config
/// for a session of its own.
struct RefreshBench : app_test::StandInWallets {
    std::shared_ptr<desk::facade::KorvoDeskWallet> facade;
    std::unique_ptr<desk::DeskController> controller;
    core::WalletConfig config;
    core::SessionPtr session;
    std::uint32_t transactions{0};
    bool ok{false};

    RefreshBench() { ok = setUp(); }
    /// Locked and closed while the application object and the core still run.
    ~RefreshBench() {
        closeSession();
        if (facade && facade->isOpen()) (void)wait(facade->lock());
        controller.reset();
        facade.reset();
    }

    bool setUp() {
        if (!app_test::startMainChainNode(nodeDir, node)) return false;
        const QString nodeUrl = QString::fromStdString(node->url());
        auto appConfig = settings::AppConfig::fromText(app_test::asset("app-config.toml"));
        if (!appConfig) return app_test::notReady("app-config.toml not read");
        QString text = app_test::asset("settings.default.toml");
        text.replace(QStringLiteral("\"http://127.0.0.1:7413\""), QLatin1Char('"') + nodeUrl + QLatin1Char('"'));
        auto host = settings::HostSettings::fromText(text, *appConfig);
        if (!host) return app_test::notReady("settings not read");
        settings::setHostSettings(*host);
        if (!wait(bridge::initKorvo())) return app_test::notReady("the core did not load");
        facade = std::make_shared<desk::facade::KorvoDeskWallet>(desk::facade::DeskWalletInputs{
            service, data.path(), secrets, [this] { return data.path(); }, desk::systemDeskClock(), {}});
        auto providers = std::make_shared<desk::DeskProviders>();
        providers->api = facadePort(facade);
        providers->store = std::make_shared<desk::DeskStore>(secrets);
        controller = std::make_unique<desk::DeskController>(providers);
        if (!wait(facade->createWallet(QStringLiteral("Bench"), kPassword)))
            return app_test::notReady("no wallet made");
        (void)wait(facade->lock());
        auto listed = wait(facade->wallets());
        if (!listed || listed->empty()) return app_test::notReady("the wallet is not listed");
        // The first wallet of a data folder may be the older single wallet, which has no id.
        const auto& entry = listed->front();
        const std::optional<QString> id =
            entry.id.startsWith(QStringLiteral("legacy-")) ? std::nullopt : std::optional<QString>(entry.id);
        config = core::WalletConfig{
            entry.path, QStringLiteral("mainnet"), nodeUrl, QStringLiteral("relay.invalid"), 443, id};
        if (!openSession()) return app_test::notReady("the wallet does not open");
        return fill(wantedTransactions());
    }

    bool openSession() {
        if (!session) session = app_test::openSession(*service, config, kPassword);
        return static_cast<bool>(session);
    }
    void closeSession() { app_test::closeSession(session); }

    /// Issued invoices, 32 at a time: each is a transaction of its own and needs no coins.
    bool fill(std::uint32_t count) {
        QElapsedTimer t;
        t.start();
        std::uint32_t done = 0;
        if (!app_test::issueInvoices(*session, done, count)) return false;
        transactions = count;
        std::fprintf(stderr, "%u transactions made in %.1f s\n", count, static_cast<double>(t.elapsed()) / 1000);
        return true;
    }
};

RefreshBench& bench() { return app_test::benchObject<RefreshBench>(); }

/// The facade unlocked (no session of the benchmark's own), or the other way round.
bool facadeOpen(bool open) {
    auto& b = bench();
    if (!b.ok) return false;
    if (open) {
        b.closeSession();
        if (b.facade->isOpen()) return true;
        auto unlocked = wait(b.facade->unlock(kPassword, false));
        return unlocked && *unlocked && wait(b.facade->sync()).has_value();
    }
    if (b.facade->isOpen() && !wait(b.facade->lock())) return false;
    return b.openSession();
}

/// The core's whole lists read per edit since `before` (the edit and what follows it in the loop).
void listReadsPerEdit(benchmark::State& state, std::uint64_t before) {
    const auto edits = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["list_reads_per_edit"] = static_cast<double>(core::KorvoWalletSession::listReads() - before) / edits;
}

void report(benchmark::State& state, double longestMs) {
    state.counters["transactions"] = bench().transactions;
    state.counters["ui_longest_stall_ms"] = longestMs;
    state.counters["ui_stall_over_frame"] = longestMs > app_test::kFrameMs;
}

/// The nine reads of the desktop state's refresh through the facade.
void BM_FacadeRefresh(benchmark::State& state) {
    if (!facadeOpen(true)) return state.SkipWithError("wallet not ready");
    double longest = 0;
    for (auto _ : state) {
        app_test::UiGapWatch watch;
        auto refreshed = wait(bench().controller->refresh());
        longest = std::max(longest, watch.longestMs());
        if (!refreshed) return state.SkipWithError(refreshed.error().logText().toStdString().c_str());
        const auto& rows = bench().controller->state().txs;
        if (!rows || rows->size() != bench().transactions) return state.SkipWithError("rows missing");
    }
    report(state, longest);
}

/// The session's reads behind those nine, all at once.
void BM_SessionReads(benchmark::State& state) {
    if (!facadeOpen(false)) return state.SkipWithError("wallet not ready");
    auto& s = *bench().session;
    double longest = 0;
    for (auto _ : state) {
        app_test::UiGapWatch watch;
        auto summary = s.summary();
        auto list = s.transactions();
        auto address = s.muraboxAddress();
        auto a = wait(std::move(summary));
        auto l = wait(std::move(list));
        auto m = wait(std::move(address));
        longest = std::max(longest, watch.longestMs());
        if (!a || !l || !m || l->size() != bench().transactions) return state.SkipWithError("read failed");
    }
    report(state, longest);
}

/// A sync through the facade: the node refresh, then the summary and transaction list kept.
void BM_FacadeSync(benchmark::State& state) {
    if (!facadeOpen(true)) return state.SkipWithError("wallet not ready");
    double longest = 0;
    for (auto _ : state) {
        app_test::UiGapWatch watch;
        auto synced = wait(bench().facade->sync());
        longest = std::max(longest, watch.longestMs());
        if (!synced) return state.SkipWithError(synced.error().logText().toStdString().c_str());
    }
    report(state, longest);
}

/// The same on the session: refresh, then summary and transaction list.
void BM_SessionSync(benchmark::State& state) {
    if (!facadeOpen(false)) return state.SkipWithError("wallet not ready");
    auto& s = *bench().session;
    double longest = 0;
    for (auto _ : state) {
        app_test::UiGapWatch watch;
        auto refreshed = wait(s.refresh());
        auto a = wait(s.summary());
        auto l = wait(s.transactions());
        longest = std::max(longest, watch.longestMs());
        if (!refreshed || !a || !l) return state.SkipWithError("sync failed");
    }
    report(state, longest);
}

/// The same label edit made directly on a session of the wallet: the part
/// of the edit below the desktop (the history's change and its reads).
void BM_SessionLabelEdit(benchmark::State& state) {
    if (!facadeOpen(false)) return state.SkipWithError("wallet not ready");
    auto& s = *bench().session;
    auto rows = wait(s.transactions());
    if (!rows || rows->empty()) return state.SkipWithError("no rows");
    const QString key = (*rows)[rows->size() / 2].key;
    double longest = 0;
    int n = 0;
    const std::uint64_t reads = core::KorvoWalletSession::listReads();
    for (auto _ : state) {
        app_test::UiGapWatch watch;
        QElapsedTimer t;
        t.start();
        auto edited = wait(s.setTxLabel(key, QStringLiteral("rent %1").arg(++n)));
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        longest = std::max(longest, watch.longestMs());
        if (!edited) return state.SkipWithError(edited.error().text().toStdString().c_str());
    }
    listReadsPerEdit(state, reads);
    report(state, longest);
}

/// A burst of 10,000 changes of one payment each, posted by a core thread
/// through the bridge's ports as the core posts its events and told by the
/// facade as it tells them, taken in by the live desktop state: the UI
/// thread's longest stall from the first change until the list read once
/// after the burst has landed (two seconds after the last change).
void changeBurst(benchmark::State& state, bool heard) {
    if (!facadeOpen(true)) return state.SkipWithError("wallet not ready");
    auto& b = bench();
    if (!wait(b.controller->refresh())) return state.SkipWithError("no refresh");
    if (heard) QCoro::waitFor(b.controller->startLive());
    std::vector<std::int64_t> ids;
    for (const auto& t : *b.controller->state().txs)
        if (t.fallbackId > 0) ids.push_back(t.fallbackId);
    if (ids.empty()) return state.SkipWithError("no payments");
    constexpr std::uint32_t kChanges = 10'000;
    double longest = 0;
    for (auto _ : state) {
        std::uint32_t told = 0;
        app_test::UiGapWatch watch;
        QElapsedTimer t;
        t.start();
        const auto port = bridge::PortHub::instance().open([&](const bridge::Bytes& bytes) {
            std::uint32_t n = 0;
            if (bytes.size() == sizeof n) std::memcpy(&n, bytes.data(), sizeof n);
            const desk::TxChange change{ids[n % ids.size()], std::nullopt, std::nullopt};
            emit b.facade->transactionChanged(change);
            ++told;
        });
        std::thread core([&] {
            for (std::uint32_t i = 0; i < kChanges; ++i) {
                std::uint8_t bytes[sizeof i];
                std::memcpy(bytes, &i, sizeof i);
                KorvoMessage m{};
                m.kind = KORVO_MSG_TYPED_DATA;
                m.value.as_typed_data = {KORVO_TYPED_UINT8, static_cast<intptr_t>(sizeof bytes), bytes};
                bridge::PortHub::post(port, &m);
            }
        });
        while (told < kChanges) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        core.join();
        bridge::PortHub::instance().close(port);
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, watch.longestMs());
    }
    b.controller->stopLive();
    report(state, longest);
}

/// One label edit through the live desktop state, as the activity list
/// makes it: the edit, the row read again, and what the change's signal
/// brings within a second after.
void BM_LabelEditThroughTheDesk(benchmark::State& state) {
    if (!facadeOpen(true)) return state.SkipWithError("wallet not ready");
    auto& b = bench();
    if (!wait(b.controller->refresh())) return state.SkipWithError("no refresh");
    QCoro::waitFor(b.controller->startLive());
    const auto& rows = *b.controller->state().txs;
    const QString key = rows[rows.size() / 2].key();
    double longest = 0;
    int n = 0;
    const std::uint64_t reads = core::KorvoWalletSession::listReads();
    for (auto _ : state) {
        app_test::UiGapWatch watch;
        QElapsedTimer t;
        t.start();
        auto edited = wait(b.controller->setTxLabel(key, QStringLiteral("rent %1").arg(++n)));
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        if (!edited) return state.SkipWithError(edited.error().logText().toStdString().c_str());
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, watch.longestMs());
    }
    listReadsPerEdit(state, reads);
    b.controller->stopLive();
    report(state, longest);
}
void BM_TransactionChangeBurst(benchmark::State& state) { changeBurst(state, true); }
/// The same burst with the desktop state not listening: what delivering
/// 10,000 posted changes costs the UI thread by itself.
void BM_TransactionChangeBurstUnheard(benchmark::State& state) { changeBurst(state, false); }

BENCHMARK(BM_SessionReads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FacadeRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionSync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FacadeSync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SessionLabelEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_LabelEditThroughTheDesk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_TransactionChangeBurst)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_TransactionChangeBurstUnheard)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return app_test::benchMain<RefreshBench>(argc, argv); }
