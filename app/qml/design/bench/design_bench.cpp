// Gallery start to first frame, and frame times while scrolling 10,000 payment
// rows built from the design controls against the same window left empty.
// Run on a display (app/tests/run-bench starts a private Xvfb).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include "gallery.hpp"

namespace {

// Waits for the window's next frame; false after 10 s without one.
bool waitFrame(QQuickWindow* w) {
    QEventLoop loop;
    bool swapped = false;
    // With the threaded render loop the signal comes from the render thread. Naming loop as the
    // context runs the lambda in this thread, where writing the captured locals is sound.
    auto c = QObject::connect(w, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    // The timer is bound to loop too, so when a frame arrives first and the function returns, the
    // late timeout has no receiver left and does nothing.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return swapped;
}

void BM_GalleryFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer t;
        // Started before the engine exists, so engine construction and page loading count towards
        // the first frame.
        t.start();
        QQmlApplicationEngine engine;
        GalleryOptions opt;
        opt.reducedMotion = true;
        QQuickWindow* w = loadGalleryPage(engine, opt);
        if (w == nullptr || !waitFrame(w)) {
            state.SkipWithError("gallery did not show");
            return;
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}

void scrollFrames(benchmark::State& state, bool rows) {
    QQmlApplicationEngine engine;
    GalleryOptions opt;
    opt.page = QStringLiteral("RowsBench");
    opt.reducedMotion = true;
    QQuickWindow* w = loadGalleryPage(engine, opt, {{QStringLiteral("rows"), rows}});
    if (w == nullptr || !waitFrame(w)) {
        state.SkipWithError("list did not show");
        return;
    }
    QObject* list = w->findChild<QObject*>(QStringLiteral("rows"));
    double y = 0;
    // The furthest scroll position: content 60,000 high in a window of 800 gives 59,200. The
    // height is read after the first frame has been shown.
    const double end = list ? list->property("contentHeight").toDouble() - w->height() : 0;
    QElapsedTimer t;
    double total = 0;
    for (auto _ : state) {
        t.restart();
        // About three rows a frame; wrap at the end of the list.
        y += 173;
        if (y > end) y = 0;
        if (list && rows) list->setProperty("contentY", y);
        // Asks for a frame even when nothing has changed, as in the empty window; otherwise
        // waitFrame could run into its timeout.
        w->update();
        if (!waitFrame(w)) {
            state.SkipWithError("no frame");
            return;
        }
        const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
        total += s;
        state.SetIterationTime(s);
    }
    if (state.iterations() > 0) {
        // Mean seconds per frame: 0.0125 is reported as 12.5 ms and 80 fps.
        const double mean = total / static_cast<double>(state.iterations());
        state.counters["frame_ms"] = mean * 1e3;
        state.counters["fps"] = 1.0 / mean;
    }
}

void BM_ScrollPaymentRows(benchmark::State& state) { scrollFrames(state, true); }
void BM_EmptyWindowFrames(benchmark::State& state) { scrollFrames(state, false); }

}  // namespace

// UseManualTime makes the reported time the one given to SetIterationTime, so tearing down the
// engine after each load is not counted.
BENCHMARK(BM_GalleryFirstFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollPaymentRows)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyWindowFrames)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
