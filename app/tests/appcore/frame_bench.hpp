#pragma once
// What the screens' frame benchmarks share: waiting for the window's next
// frame, the frame counters, and the gallery's empty list as the baseline a
// screen's list is measured against in the same run.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include "gallery.hpp"
#include "ui_gap_watch.hpp"

namespace app_test {

/// Waits (on the window's signal, 10 s at most) for its next frame.
inline bool waitFrame(QQuickWindow* w) {
    QEventLoop loop;
    bool swapped = false;
    auto c = QObject::connect(w, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return swapped;
}

/// The mean frame of `total` seconds over the run's iterations, and the UI thread's longest stall.
inline void reportFrames(benchmark::State& state, double total, const UiGapWatch& watch) {
    if (state.iterations() == 0) return;
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["frame_ms"] = mean * 1e3;
    state.counters["fps"] = 1.0 / mean;
    state.counters["frame_over_frame"] = mean * 1e3 > kFrameMs;
    state.counters["ui_longest_stall_ms"] = watch.longestMs();
    state.counters["ui_stall_over_frame"] = watch.longestMs() > kFrameMs;
}

/// The frames of the design gallery's empty list.
inline void galleryEmptyListFrames(benchmark::State& state) {
    QQmlApplicationEngine engine;
    GalleryOptions opt;
    opt.page = QStringLiteral("RowsBench");
    opt.reducedMotion = true;
    QQuickWindow* w = loadGalleryPage(engine, opt, {{QStringLiteral("rows"), false}});
    if (w == nullptr || !waitFrame(w)) {
        state.SkipWithError("the gallery list did not show");
        return;
    }
    double total = 0;
    QElapsedTimer t;
    UiGapWatch watch;
    for (auto _ : state) {
        t.restart();
        w->update();
        if (!waitFrame(w)) {
            state.SkipWithError("no frame");
            return;
        }
        const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
        total += s;
        state.SetIterationTime(s);
    }
    reportFrames(state, total, watch);
}

}  // namespace app_test
