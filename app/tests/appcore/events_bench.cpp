// Wallet events from core threads to the UI thread: a burst of 10,000
// items posted by a core-side thread through the real post path and
// decoded on the UI thread, with the UI thread's longest stall meanwhile
// (a 1 ms timer's largest gap between two ticks).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <thread>

#include "bridge/call.hpp"

using namespace korvo::app::bridge;
namespace w = korvo::bridge;

namespace {

std::vector<Bytes> burst(std::uint32_t n) {
    std::vector<Bytes> out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        w::Writer wr;
        wr.byte(0);
        w::WalletEvent e;
        e.kind = w::WalletEventKind::transaction;
        e.f3 = i;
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
        QElapsedTimer gap;
        gap.start();
        qint64 worst = 0;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worst = std::max(worst, gap.nsecsElapsed());
            gap.restart();
        });
        tick.start();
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
        tick.stop();
        state.SetIterationTime(secs);
        state.counters["events_per_s"] = kEvents / secs;
        longestStallMs = std::max(longestStallMs, static_cast<double>(worst) / 1e6);
    }
    state.counters["ui_longest_stall_ms"] = longestStallMs;
}
BENCHMARK(BM_EventBurstToUiThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
