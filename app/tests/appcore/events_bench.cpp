// The UI thread under load from the core, in one run: a burst of 10,000
// wallet events posted by a core-side thread through the real post path and
// decoded on the UI thread (events per second), and a restore scan of the
// node stand-in's chain of 100,000 outputs (KORVO_SCAN_BENCH_OUTPUTS) through
// the wallet service and session over the real core, followed by the reads
// the desktop makes of the scan's results (balances, the rows merged with
// the wallet's history, the outputs) and one label edit on the merged list.
// For each, the UI thread's longest stall: a 1 ms timer's largest gap
// between two ticks, beside the same gap while nothing runs (the machine's
// load alone).
// The core's chain fixture comes before any toolkit header: the toolkit's
// "emit" keyword would rewrite the core wallet's member of that name.
#include "scan_chain.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

#include "app_test_support.hpp"
#include "bridge/call.hpp"
#include "bridge/core_lib.hpp"
#include "secrets/memory_secret_store.hpp"
#include "session/wallet_service.hpp"
#include "session/wallet_session.hpp"
#include "settings/settings_globals.hpp"
#include "ui_gap_watch.hpp"

using namespace korvo::app::bridge;
namespace w = korvo::bridge;
namespace app = korvo::app;
using app_test::UiGapWatch;

namespace {

std::vector<Bytes> burst(std::uint32_t n) {
    std::vector<Bytes> out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        w::Writer wr;
        wr.byte(0);
        w::WalletEvent e;
        e.kind = w::WalletEventKind::transaction;
        e.account = i;
        e.slate_id = "0f8a3c9e-57b1-4c1e-9a43-3b6f2f4d9a10";
        e.summary = w::WalletSummary{100, 99, 5, 4, 1, 0, 0, 0, false};
        w::encode(wr, e);
        out.push_back(wr.take());
    }
    return out;
}

void BM_EventBurstToUiThread(benchmark::State& state) {
    constexpr std::uint32_t kEvents = 10'000;
    const auto items = burst(kEvents);
    double longestStallMs = 0;
    for (auto _ : state) {
        auto s = Stream<w::WalletEvent>::make();
        std::uint32_t seen = 0;
        s->listen([&](const StreamMessage<w::WalletEvent>& m) {
            if (m.isItem()) ++seen;
        });
        UiGapWatch watch;
        QElapsedTimer t;
        t.start();
        std::thread core([&] {
            for (const auto& b : items) {
                KorvoMessage m{};
                m.kind = KORVO_MSG_TYPED_DATA;
                m.value.as_typed_data = {KORVO_TYPED_UINT8, static_cast<intptr_t>(b.size()), b.data()};
                PortHub::post(s->port(), &m);
            }
        });
        while (seen < kEvents) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double secs = static_cast<double>(t.nsecsElapsed()) / 1e9;
        core.join();
        state.SetIterationTime(secs);
        state.counters["events_per_s"] = kEvents / secs;
        longestStallMs = std::max(longestStallMs, watch.longestMs());
    }
    state.counters["ui_longest_stall_ms"] = longestStallMs;
}
BENCHMARK(BM_EventBurstToUiThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/// The same watch while nothing runs: what the machine's load alone costs the UI thread.
void BM_UiIdle(benchmark::State& state) {
    double longestStallMs = 0;
    for (auto _ : state) {
        const auto idle = app_test::runIdle(500);
        state.SetIterationTime(idle.seconds);
        longestStallMs = std::max(longestStallMs, idle.longestMs);
    }
    state.counters["ui_longest_stall_ms"] = longestStallMs;
}
BENCHMARK(BM_UiIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

/// A restore of phrase P scanning the whole chain, made through the session
/// the screens use while the UI thread's timer runs.
void BM_RestoreScanUiStall(benchmark::State& state) {
    auto& chain = bench_scan::chain();
    const QString nodeUrl = QString::fromStdString(chain.node.process->url());
    // The shared address book stays in the bench's own folder.
    QTemporaryDir root;
    const QString rootPath = root.path();
    auto service = std::make_shared<app::core::KorvoWalletService>(
        std::make_shared<app::desk::MemorySecretStore>(),
        [rootPath]() -> QCoro::Task<QString> { co_return QString(rootPath); });
    double longestStallMs = 0;
    double resultsStallMs = 0;
    double resultsMs = 0;
    double labelStallMs = 0;
    std::size_t rowCount = 0;
    std::size_t outputCount = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const app::core::WalletConfig config{dir.path() + QStringLiteral("/restored"),
                                             QStringLiteral("mainnet"),
                                             nodeUrl,
                                             QStringLiteral("relay.invalid"),
                                             443,
                                             {}};
        auto made = app_test::wait(service->create(config, QStringLiteral("bench-password-9"),
                                                   QString::fromStdString(korvo::wallet::sync_testing::kPhraseP)));
        if (!made) {
            state.SkipWithError(made.error().text().toStdString().c_str());
            return;
        }
        auto session = *made;
        std::optional<app::core::ScanResult> result;
        UiGapWatch watch;
        QElapsedTimer t;
        t.start();
        auto scanned = app_test::wait(session->scan(std::nullopt, [&](const app::core::ScanProgress& p) {
            if (p.result) result = p.result;
        }));
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        longestStallMs = std::max(longestStallMs, watch.longestMs());
        if (!scanned) {
            session->dispose();
            state.SkipWithError(scanned.error().text().toStdString().c_str());
            return;
        }
        if (result) found = result->counts[0];

        // The scan's results as the desktop reads them after a scan, all at once.
        UiGapWatch afterScan;
        QElapsedTimer r;
        r.start();
        auto summary = session->summary();
        auto rows = session->transactions();
        auto outputs = session->outputs();
        auto s = app_test::wait(std::move(summary));
        auto l = app_test::wait(std::move(rows));
        auto o = app_test::wait(std::move(outputs));
        resultsMs = std::max(resultsMs, static_cast<double>(r.nsecsElapsed()) / 1e6);
        resultsStallMs = std::max(resultsStallMs, afterScan.longestMs());
        if (!s || !l || !o || l->empty()) {
            session->dispose();
            state.SkipWithError("the scan's results were not read");
            return;
        }
        // One label edit on a found payment, as the activity list makes it.
        UiGapWatch editing;
        auto labelled = app_test::wait(session->setTxLabel(l->front().key, QStringLiteral("rent")));
        labelStallMs = std::max(labelStallMs, editing.longestMs());
        session->dispose();
        if (!labelled) {
            state.SkipWithError(labelled.error().text().toStdString().c_str());
            return;
        }
        rowCount = l->size();
        outputCount = o->size();
    }
    state.counters["outputs"] = static_cast<double>(chain.outputs.size());
    state.counters["outputs_per_s"] =
        benchmark::Counter(static_cast<double>(chain.outputs.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["scan_count_0"] = static_cast<double>(found);
    state.counters["ui_longest_stall_ms"] = longestStallMs;
    state.counters["ui_stall_over_frame"] = longestStallMs > app_test::kFrameMs;
    state.counters["results_ms"] = resultsMs;
    state.counters["results_rows"] = static_cast<double>(rowCount);
    state.counters["results_outputs"] = static_cast<double>(outputCount);
    state.counters["results_ui_longest_stall_ms"] = resultsStallMs;
    state.counters["results_ui_stall_over_frame"] = resultsStallMs > app_test::kFrameMs;
    state.counters["label_ui_longest_stall_ms"] = labelStallMs;
    state.counters["label_ui_stall_over_frame"] = labelStallMs > app_test::kFrameMs;
}
BENCHMARK(BM_RestoreScanUiStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    // The node stand-in program beside the build, unless the caller names one.
    ::setenv("KORVO_MURA_BIN", KORVO_MURA_BIN, 0);
    auto config = app::settings::AppConfig::fromText(app_test::asset("app-config.toml"));
    if (!config) return 1;
    auto host = app::settings::HostSettings::fromText(app_test::asset("settings.default.toml"), *config);
    if (!host) return 1;
    app::settings::setHostSettings(*host);
    if (!app_test::wait(initKorvo())) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
