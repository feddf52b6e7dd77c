// The Invoices page with 1,000 invoices waiting: opening it (until the Pay
// tab lists them, its first rows stand and a frame is drawn), and the frame
// times while its list scrolls, against the design gallery's empty list in
// the same run; for each, the UI thread's longest stall (a 1 ms timer's
// largest gap) and whether it passed one frame. Run on a display
// (app/tests/run-bench starts a private Xvfb).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include "desk_invoices.hpp"
#include "fake_capabilities.hpp"
#include "frame_bench.hpp"
#include "invoices_card_model.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "wallet_screens_harness.hpp"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Korvo_Screens_InvoicesPlugin)

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

constexpr int kInvoices = 1'000;

/// A book of 1,000 invoices waiting, from a few issuers, with and without messages.
class LargeBook : public fakes::ForwardingInvoices {
  public:
    LargeBook(InvoicesApi& to, DeskClockPtr clock) : ForwardingInvoices(to), clock_(clock) {
        const QDateTime at = clock->now();
        book_.now = at;
        for (int i = 0; i < kInvoices; ++i) {
            IncomingInvoice v;
            v.id = QStringLiteral("inv-%1").arg(i, 4, 10, QLatin1Char('0'));
            v.payeeName = QStringLiteral("Issuer %1").arg(QChar(u'A' + i % 26));
            v.payeeAddress = QStringLiteral("es%1@relay.example").arg(i);
            if (i % 3 != 0) v.message = QStringLiteral("Order #%1, two items and delivery").arg(1000 + i);
            v.amount = 100'000 * (i + 1);
            v.fee = 700'000;
            v.feeKnown = true;
            v.receivedAt = at.addSecs(-i);
            v.expiresAt = at.addSecs(3600 + 60 * i);
            book_.invoices.push_back(v);
        }
    }
    DeskTask<InvoiceBook> invoices() override { co_return book_.at(clock_->now()); }
    DeskTask<InvoiceBook> checkInvoices() override { co_return book_.at(clock_->now()); }

  private:
    DeskClockPtr clock_;
    InvoiceBook book_;
};

/// The waiting rows standing in the window (found through the item tree).
int rowsIn(QQuickItem* item) {
    int n = item->objectName().startsWith(QLatin1String("invoices-waiting-")) ? 1 : 0;
    for (QQuickItem* c : item->childItems()) n += rowsIn(c);
    return n;
}

/// Waits (on events, 30 s at most) until the Pay tab holds every invoice
/// and the rows in sight stand: as many rows after a frame as before.
bool waitRows(QQuickWindow* w) {
    QElapsedTimer limit;
    limit.start();
    int before = -1;
    while (limit.elapsed() < 30000) {
        auto* list = w->findChild<QQuickItem*>(QStringLiteral("invoices-pay-list"));
        if (list && list->isVisible() && list->property("count").toInt() == kInvoices) {
            const int rows = rowsIn(list);
            if (rows > 0 && rows == before) return true;
            before = rows;
            if (!app_test::waitFrame(w)) return false;
            continue;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    auto* list = w->findChild<QQuickItem*>(QStringLiteral("invoices-pay-list"));
    std::fprintf(stderr, "list %s, %d rows of %d\n", list ? (list->isVisible() ? "shown" : "hidden") : "none",
                 list ? rowsIn(list) : 0, list ? list->property("count").toInt() : -1);
    return false;
}

struct Run {
    wallet::testing::ScreensHarness h{[](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
        auto demo = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
        return fakes::portWith(demo, &fakes::Overrides::invoices, std::make_shared<LargeBook>(*demo->invoices, clock));
    }};
    std::unique_ptr<DeskInvoices> invoices;
    Run() {
        DeskSettings on = h.controller->state().settings;
        on.tourSeen = true;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::invoices, true);
        (void)QCoro::waitFor(h.controller->saveSettings(on));
        invoices = std::make_unique<DeskInvoices>(
            DeskInvoices::Parts{.api = h.providers->api, .clock = h.clock, .refresh = {}});
        invoices->watch(h.controller.get());
        invoices->follow(h.controller->state());
        QCoro::waitFor(invoices->load());
        wallet::InvoicesCardModel::setDefaultInvoices(invoices.get());
    }
};

Run& harness() {
    static Run run;
    return run;
}

void BM_InvoicesOpen(benchmark::State& state) {
    auto& h = harness().h;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto w = h.show(QStringLiteral("Invoices/InvoicesScreen"), QSize(1400, 1000), true);
        if (!w || !waitRows(w.get()) || !app_test::waitFrame(w.get())) {
            state.SkipWithError("the Invoices page did not list its 1,000 invoices");
            return;
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}

void BM_InvoicesScroll(benchmark::State& state) {
    auto& h = harness().h;
    auto w = h.show(QStringLiteral("Invoices/InvoicesScreen"), QSize(1400, 700), true);
    if (!w || !waitRows(w.get()) || !app_test::waitFrame(w.get())) {
        state.SkipWithError("the Invoices page did not list its 1,000 invoices");
        return;
    }
    auto* flick = w->findChild<QQuickItem*>(QStringLiteral("invoices-pay-list"));
    if (!flick) {
        state.SkipWithError("no list of 1,000 invoices");
        return;
    }
    double y = 0;
    double total = 0;
    QElapsedTimer t;
    app_test::UiGapWatch watch;
    for (auto _ : state) {
        t.restart();
        // About three rows a frame, back to the top at the list's end.
        y += 173;
        const double end = std::max(0.0, flick->property("contentHeight").toDouble() - flick->height());
        if (y > end) y = 0;
        // The view's content starts at originY, which moves as rows of other heights are made.
        flick->setProperty("contentY", flick->property("originY").toDouble() + y);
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
}

void BM_GalleryEmptyList(benchmark::State& state) { app_test::galleryEmptyListFrames(state); }

}  // namespace

BENCHMARK(BM_InvoicesOpen)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvoicesScroll)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryEmptyList)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
