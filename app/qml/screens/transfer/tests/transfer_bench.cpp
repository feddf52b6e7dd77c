// Keystroke to frame in the send page's amount and recipient fields, where
// every key runs the form's checks and rebinds its notices, against an idle
// text field in the same run. Run on a display (app/tests/run-bench).
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QtTest>

#include "fonts.hpp"
#include "transfer_stage.hpp"

Q_IMPORT_QML_PLUGIN(Korvo_Screens_TransferPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_DesignPlugin)

using namespace korvo::app::desk::transfer::test;

namespace {

bool waitFrame(QQuickWindow* w) {
    QEventLoop loop;
    bool swapped = false;
    auto c = QObject::connect(w, &QQuickWindow::frameSwapped, &loop, [&] {
        swapped = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    w->requestUpdate();
    loop.exec();
    QObject::disconnect(c);
    return swapped;
}

/// Types digits (and clears every 12 keys) into the named field of the screen.
void typeInto(benchmark::State& state, const QString& screen, const char* field) {
    auto w = show(*stage().engine, screen);
    if (!w || !QTest::qWaitForWindowExposed(w.get())) {
        state.SkipWithError("window not shown");
        return;
    }
    QQuickItem* input = find<QQuickItem>(w.get(), field);
    if (!input) {
        state.SkipWithError("field not found");
        return;
    }
    input->forceActiveFocus();
    waitFrame(w.get());
    int n = 0;
    for (auto _ : state) {
        if (++n % 12 == 0) input->setProperty("text", QString());
        QTest::keyClick(w.get(), Qt::Key(Qt::Key_0 + n % 10));
        if (!waitFrame(w.get())) state.SkipWithError("no frame");
    }
}

void BM_KeystrokeToFrame_Amount(benchmark::State& s) { typeInto(s, QStringLiteral("SendScreen"), "send-amount"); }
void BM_KeystrokeToFrame_Recipient(benchmark::State& s) { typeInto(s, QStringLiteral("SendScreen"), "send-recipient"); }
void BM_KeystrokeToFrame_IdleField(benchmark::State& s) {
    typeInto(s, QStringLiteral("EInput { objectName: \"idle\"; width: 400 }\n  Item"), "idle");
}

}  // namespace

BENCHMARK(BM_KeystrokeToFrame_Amount)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_KeystrokeToFrame_Recipient)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_KeystrokeToFrame_IdleField)->Unit(benchmark::kMillisecond)->Iterations(120);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    loadDesignFonts();
    stage().start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
