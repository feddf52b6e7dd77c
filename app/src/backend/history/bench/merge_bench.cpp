// The merge of the core's rows with the sidecar against a plain sort of the
// same rows: 10,000 rows and 10,000 stored records, of which half describe
// rows of the core (by slate id, or by commitment for payments found by a
// scan) and half stand alone; notes and labels on a tenth of the rows.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "history/merge.hpp"

using namespace korvo::app::history;
using korvo::app::core::TxEntry;
using korvo::app::core::TxKind;
using korvo::app::core::TxSource;

namespace {

struct Fixture {
    std::vector<TxEntry> live;
    Meta meta;
};

Fixture make(int rows, int records) {
    Fixture f;
    for (int i = 0; i < rows; ++i) {
        TxEntry e;
        e.txId = i + 1;
        e.key = QStringLiteral("l:") + QString::number(i + 1);
        e.kind = i % 2 ? TxKind::sent : TxKind::received;
        // Multiplying by 7919, which shares no factor with 100,000, scatters the times without a
        // repeat among 10,000 rows, so the input does not arrive sorted. The product stays within
        // int up to about 271,000 rows.
        e.createdAt = 1'700'000'000 + (i * 7919) % 100'000;
        e.shownAt = e.createdAt;
        e.amountCredited = 1000 + i;
        e.outputCommitments = {QStringLiteral("c%1").arg(i)};
        if (i % 5 == 0)
            e.source = TxSource::restored;
        else
            e.slateId = QStringLiteral("s%1").arg(i);
        f.live.push_back(e);
    }
    for (int j = 0; j < records; ++j) {
        Record r;
        r.kind = QStringLiteral("Received");
        r.status = QStringLiteral("Confirmed");
        r.confirmed = true;
        r.createdAtUnix = 1'600'000'000 + j;
        r.amountCredited = 5;
        // Even records below the row count describe row j. Rows divisible by five carry no slate
        // id, so their records must match by commitment: record 10 names c10, record 12 names s12.
        if (j % 2 == 0 && j < rows) {
            if (j % 5 == 0)
                r.outputCommits = {QStringLiteral("c%1").arg(j)};
            else
                r.slateId = QStringLiteral("s%1").arg(j);
        } else {
            r.slateId = QStringLiteral("own%1").arg(j);
            r.outputCommits = {QStringLiteral("oc%1").arg(j)};
        }
        f.meta.records.push_back(r);
    }
    // Notes go to row i through its transaction number, labels to row i + 1 through its slate id.
    // As i is a multiple of ten, i + 1 is not divisible by five, so that row does have a slate id.
    for (int i = 0; i < rows; i += 10) {
        f.meta.notes[QStringLiteral("l:%1").arg(i + 1)] = QStringLiteral("note");
        ManualRec m;
        m.label = QStringLiteral("label");
        f.meta.manual[QStringLiteral("s:s%1").arg(i + 1)] = m;
    }
    return f;
}

void BM_Merge(benchmark::State& state) {
    const Fixture f = make(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto rows = mergedEntries(f.live, f.meta);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
    state.counters["records"] = static_cast<double>(state.range(1));
}

void BM_PlainSort(benchmark::State& state) {
    const Fixture f = make(static_cast<int>(state.range(0)), 0);
    for (auto _ : state) {
        // The copy belongs inside the loop and is timed with the sort; without it, every pass
        // after the first would sort rows already in order.
        std::vector<TxEntry> rows = f.live;
        std::stable_sort(rows.begin(), rows.end(), [](const TxEntry& a, const TxEntry& b) {
            // Newest first, and on equal times the higher transaction number first; a row without
            // a number counts as -1.
            if (a.shownAt != b.shownAt) return a.shownAt > b.shownAt;
            return a.txId.value_or(-1) > b.txId.value_or(-1);
        });
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(state.range(0));
}

}  // namespace

BENCHMARK(BM_Merge)->Args({1000, 1000})->Args({10000, 10000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSort)->Args({1000, 0})->Args({10000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
