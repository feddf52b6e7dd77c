// The activity screen of a wallet with 10,000 payments (KORVO_ACTIVITY_BENCH_TXS):
// opening it, and the frame times while its page scrolls and the pages turn
// (each a full page of rows), and while the page turns onto and off a short
// last page, in every language side by side (".../<language>": the rows'
// dates and amounts are written in it), against the design gallery's empty
// list in the same run; for each, the UI thread's longest stall (a 1 ms
// timer's largest gap) and whether it passed one frame. Run on a display
// (app/tests/run-bench starts a private Xvfb).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "activity_model.hpp"
#include "fake_capabilities.hpp"
#include "frame_bench.hpp"
#include "l10n/app_localizations.h"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "wallet_screens_harness.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

const int kPayments = [] {
    if (const char* n = std::getenv("KORVO_ACTIVITY_BENCH_TXS")) return std::stoi(n);
    return 10'000;
}();

/// The demonstration's payments with a long history.
class LongHistoryWallet : public fakes::ForwardingPayments {
  public:
    explicit LongHistoryWallet(PaymentsApi& to) : ForwardingPayments(to) {
        const QDateTime start(QDate(2026, 10, 22), QTime(8, 0), Qt::UTC);
        for (int i = 0; i < kPayments; ++i) {
            Tx t;
            t.fallbackId = kPayments - i;
            t.slateId = QStringLiteral("slate-%1").arg(i);
            t.direction = i % 3 == 0 ? TxDirection::sent : TxDirection::received;
            t.state = i % 17 == 0 ? TxState::confirming : TxState::confirmed;
            t.amount = 100'000'000LL * (i % 50) + 12'345'678LL * (i % 7);
            t.fee = t.direction == TxDirection::sent ? 700'000 : 0;
            t.time = start.addSecs(-3600LL * 5 * i);
            t.confirmations = t.state == TxState::confirming ? 3 : 20;
            t.confirmationsNeeded = 6;
            t.counterparty = QStringLiteral("murabox://peer%1@relay.example").arg(i % 97);
            if (i % 5 == 0) t.contactName = QStringLiteral("Contact %1").arg(i % 31);
            if (i % 11 == 0) t.label = QStringLiteral("Label %1").arg(i);
            txs_.push_back(std::move(t));
        }
    }
    DeskTask<std::vector<Tx>> transactions() override { co_return std::vector<Tx>(txs_); }

  private:
    std::vector<Tx> txs_;
};

wallet::testing::ScreensHarness& harness() {
    static wallet::testing::ScreensHarness h([](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
        auto demo = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
        return fakes::portWith(demo, &fakes::Overrides::payments, std::make_shared<LongHistoryWallet>(demo->payments));
    });
    return h;
}

void BM_ActivityOpen(benchmark::State& state) {
    auto& h = harness();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto w = h.show(QStringLiteral("ActivityScreen"), QSize(1400, 1000), true);
        if (!w || !app_test::waitFrame(w.get())) {
            state.SkipWithError("the activity screen did not show");
            return;
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}

enum class Motion { scroll, turnPages, shortLastPage };

void scrollFrames(benchmark::State& state, Motion motion) {
    const bool turnPages = motion != Motion::scroll;
    auto& h = harness();
    auto w = h.show(QStringLiteral("ActivityScreen"), QSize(1400, 700), true);
    if (!w || !app_test::waitFrame(w.get())) {
        state.SkipWithError("the activity screen did not show");
        return;
    }
    auto* model = w->findChild<wallet::ActivityModel*>();
    QQuickItem* flick = nullptr;
    // The page's own scroller: the visible flickable with the most content.
    for (QQuickItem* f : w->findChildren<QQuickItem*>())
        if (f->inherits("QQuickFlickable") && f->isVisible() &&
            (!flick || f->property("contentHeight").toDouble() > flick->property("contentHeight").toDouble()))
            flick = f;
    if (!model || !flick || model->matching() != kPayments || model->rowCount() != wallet::ActivityModel::kPageSize) {
        state.SkipWithError("no full page of the payments");
        return;
    }
    // Onto and off a short last page: the payments one more than a multiple of the page.
    const int pages = model->pages();
    if (motion == Motion::shortLastPage) {
        if (kPayments % wallet::ActivityModel::kPageSize == 0 || pages < 2) {
            state.SkipWithError("no short last page (KORVO_ACTIVITY_BENCH_TXS a multiple of the page)");
            return;
        }
        model->setPage(pages - 2);
    }
    double y = 0;
    double total = 0;
    QElapsedTimer t;
    app_test::UiGapWatch watch;
    qint64 setPageNs = 0;
    for (auto _ : state) {
        t.restart();
        // About three rows a frame, back to the top at the page's end; or
        // the next page every frame.
        y += 173;
        const double end = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        if (y > end) y = 0;
        if (turnPages) {
            y = 0;
            QElapsedTimer st;
            st.start();
            if (motion == Motion::shortLastPage)
                model->setPage(model->page() == pages - 1 ? pages - 2 : pages - 1);
            else
                model->setPage((model->page() + 1) % pages);
            setPageNs += st.nsecsElapsed();
        }
        flick->setProperty("contentY", y);
        w->update();
        if (!app_test::waitFrame(w.get())) {
            state.SkipWithError("no frame");
            return;
        }
        const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
        total += s;
        state.SetIterationTime(s);
    }
    app_test::reportFrames(state, total, watch);
    // The page turn's own call: the model's rows and what the screen's
    // bindings do with them, before the frame's layout and drawing.
    if (turnPages && state.iterations() > 0)
        state.counters["set_page_ms"] = static_cast<double>(setPageNs) / 1e6 / static_cast<double>(state.iterations());
}

/// The motion with the window in that language.
void inLanguage(benchmark::State& state, const QString& language, Motion motion) {
    if (!harness().texts->setLanguage(language)) {
        state.SkipWithError("no catalogue of that language");
        return;
    }
    scrollFrames(state, motion);
}

void BM_GalleryEmptyList(benchmark::State& state) { app_test::galleryEmptyListFrames(state); }

}  // namespace

BENCHMARK(BM_ActivityOpen)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryEmptyList)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Each motion in every language, the languages of a motion one after another.
    const struct {
        const char* name;
        Motion motion;
        int iterations;
    } motions[] = {{"BM_ActivityScroll", Motion::scroll, 600},
                   {"BM_ActivityPageTurn", Motion::turnPages, 200},
                   {"BM_ActivityShortPageTurn", Motion::shortLastPage, 200}};
    for (const auto& m : motions)
        for (const QString& language : AppLocalizations::supportedLanguages())
            benchmark::RegisterBenchmark(
                (std::string(m.name) + "/" + language.toStdString()).c_str(),
                [language, motion = m.motion](benchmark::State& state) { inLanguage(state, language, motion); })
                ->UseManualTime()
                ->Iterations(m.iterations)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
