// Keystroke to frame in the send page's amount and recipient fields, where
// every key runs the form's checks and rebinds its notices, against an idle
// text field in the same run. Run on a display (app/tests/run-bench).
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "fonts.hpp"
#include "password_estimate.hpp"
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

/// One estimate of the password hint over the program's word lists, for a
/// password of the given length made of listed words, digits and signs
/// (each keystroke in a new password field runs one; target: one frame).
void BM_PasswordEstimate(benchmark::State& state) {
    const auto estimator =
        QCoro::waitFor(korvo::app::desk::transfer::loadPasswordEstimator(QStringLiteral(":/assets/passwords")));
    if (!estimator) {
        state.SkipWithError("the word lists did not load");
        return;
    }
    QString password;
    const QStringList parts{"Sonnenblume", "7", "zebra", "!", "Wszystko", "42", "correct", "#", "horse"};
    for (int i = 0; password.size() < state.range(0); ++i) password += parts[i % parts.size()];
    password.truncate(static_cast<qsizetype>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(estimator->guesses(password));
}

}  // namespace

BENCHMARK(BM_PasswordEstimate)->Unit(benchmark::kMillisecond)->Arg(12)->Arg(32)->Arg(256);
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
