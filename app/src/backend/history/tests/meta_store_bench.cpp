// One change of a wallet's history sidecar at 1,000 and at 10,000 keyed
// entries (issued invoices, as an invoice screen fills them), whole and as
// an edit of one entry through the journal, in one run:
// the time from asking for the change until the store reports it on disk,
// and the UI thread's longest stall meanwhile (a 1 ms timer's largest gap
// between two ticks), beside the same gap while nothing runs; the time to
// fill a sidecar with that many, one change after another; and to open one.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "history/meta_store.hpp"
#include "ui_gap_watch.hpp"

using namespace korvo::app::history;
using app_test::UiGapWatch;

namespace {

using Result = std::expected<int, MetaStoreError>;

QString invoiceId(int i) { return QStringLiteral("inv-%1").arg(i, 6, 10, QLatin1Char('0')); }

/// A store over a fresh folder whose sidecar already holds `entries` invoices.
std::unique_ptr<MetaStore> filled(const QTemporaryDir& dir, int entries) {
    auto store = MetaStore::open(dir.path());
    if (!store) return nullptr;
    std::function<Result(Meta&)> fill = [entries](Meta& m) -> Result {
        for (int i = 0; i < entries; ++i) m.issuedInvoices[invoiceId(i)] = IssuedInvoiceRec{QStringLiteral("waiting")};
        return entries;
    };
    auto task = (*store)->update<int>(std::move(fill));
    if (!QCoro::waitFor(std::move(task))) return nullptr;
    return std::move(*store);
}

/// Times one change per iteration, made by `change` over the store with the
/// iteration's number: from asking until the store reports it on disk.
void timeChanges(benchmark::State& state, const std::function<QCoro::Task<Result>(MetaStore&, int)>& change) {
    const int entries = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    auto store = filled(dir, entries);
    if (!store) {
        state.SkipWithError("the sidecar could not be filled");
        return;
    }
    double longestStallMs = 0;
    std::vector<double> times;
    int next = entries;
    for (auto _ : state) {
        bool done = false;
        bool ok = false;
        qint64 doneNs = 0;
        UiGapWatch watch;
        QElapsedTimer t;
        t.start();
        auto task = change(*store, next++);
        auto finished = std::move(task).then([&](const Result& r) {
            ok = r.has_value();
            done = true;
            doneNs = t.nsecsElapsed();
        });
        // The loop's turn runs on past the end while the timer ticks: the
        // change's time is taken where it reports.
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(static_cast<double>(doneNs) / 1e9);
        times.push_back(static_cast<double>(doneNs) / 1e6);
        // A change made in the call itself shows in the timer's next tick.
        const qint64 doneAt = t.elapsed();
        while (t.elapsed() < doneAt + 5) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestStallMs = std::max(longestStallMs, watch.longestMs());
        if (!ok) state.SkipWithError("a change failed");
    }
    // The machine is shared: the median is steadier than the mean.
    std::sort(times.begin(), times.end());
    state.counters["entries"] = entries;
    state.counters["change_median_ms"] = times.empty() ? 0.0 : times[times.size() / 2];
    state.counters["ui_longest_stall_ms"] = longestStallMs;
    state.counters["ui_stall_over_frame"] = longestStallMs > app_test::kFrameMs;
}

/// A whole change: one invoice more.
void BM_SidecarChange(benchmark::State& state) {
    timeChanges(state, [](MetaStore& store, int next) {
        const QString id = invoiceId(next);
        std::function<Result(Meta&)> add = [id](Meta& m) -> Result {
            m.issuedInvoices[id] = IssuedInvoiceRec{QStringLiteral("waiting")};
            return 1;
        };
        return store.update<int>(std::move(add));
    });
}
BENCHMARK(BM_SidecarChange)->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

/// An edit of one entry, as a label edit makes it: through the journal.
void BM_SidecarEdit(benchmark::State& state) {
    timeChanges(state, [](MetaStore& store, int next) {
        std::function<int(const Meta&)> nothing = [](const Meta&) { return 0; };
        std::function<Result(const Meta&, const int&, MetaEdits&)> label = [next](const Meta&, const int&,
                                                                                  MetaEdits& edits) -> Result {
            ManualRec rec;
            rec.label = QStringLiteral("rent %1").arg(next);
            edits.manual[QStringLiteral("l:1")] = rec;
            return 1;
        };
        return store.edit<int, int>(std::move(nothing), std::move(label));
    });
}
BENCHMARK(BM_SidecarEdit)->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Filling an empty sidecar with invoices one change at a time, each awaited
// before the next is asked for, as an invoice screen fills it.
void BM_SidecarFill(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    double longestStallMs = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        auto store = MetaStore::open(dir.path());
        if (!store) {
            state.SkipWithError("the sidecar could not be opened");
            return;
        }
        UiGapWatch watch;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < entries; ++i) {
            const QString id = invoiceId(i);
            std::function<Result(Meta&)> add = [id](Meta& m) -> Result {
                m.issuedInvoices[id] = IssuedInvoiceRec{QStringLiteral("waiting")};
                return 1;
            };
            auto task = (*store)->update<int>(std::move(add));
            if (!QCoro::waitFor(std::move(task))) {
                state.SkipWithError("a change failed");
                return;
            }
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        const qint64 doneAt = t.elapsed();
        while (t.elapsed() < doneAt + 5) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestStallMs = std::max(longestStallMs, watch.longestMs());
    }
    state.counters["entries"] = entries;
    state.counters["ui_longest_stall_ms"] = longestStallMs;
}
BENCHMARK(BM_SidecarFill)->Arg(1'000)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Opening a sidecar of that many invoices: read and parsed in the call, on
// the caller's thread.
void BM_SidecarOpen(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    if (!filled(dir, entries)) {
        state.SkipWithError("the sidecar could not be filled");
        return;
    }
    for (auto _ : state) {
        auto store = MetaStore::open(dir.path());
        if (!store || (*store)->meta().issuedInvoices.size() != static_cast<std::size_t>(entries))
            state.SkipWithError("the sidecar did not read back");
    }
    state.counters["entries"] = entries;
}
BENCHMARK(BM_SidecarOpen)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_UiIdle(benchmark::State& state) {
    double longestStallMs = 0;
    for (auto _ : state) {
        const auto idle = app_test::runIdle(200);
        state.SetIterationTime(idle.seconds);
        longestStallMs = std::max(longestStallMs, idle.longestMs);
    }
    state.counters["ui_longest_stall_ms"] = longestStallMs;
}
BENCHMARK(BM_UiIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
