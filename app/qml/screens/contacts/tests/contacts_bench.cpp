// The contacts page with a book of 1,000 contacts: opening it (until the
// list holds them, its first rows stand and a frame is drawn), and the frame times while its list
// scrolls, against the design gallery's empty list in the same run; for
// each, the UI thread's longest stall (a 1 ms timer's largest gap) and
// whether it passed one frame. Run on a display (app/tests/run-bench starts
// a private Xvfb).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include "contacts_model.hpp"
#include "fake_capabilities.hpp"
#include "frame_bench.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "wallet_screens_harness.hpp"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Korvo_Screens_ContactsPlugin)

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

constexpr int kContacts = 1'000;

/// A book of 1,000 contacts of every kind of address, some with notes, some favourites.
class LargeBook : public fakes::ForwardingContacts {
  public:
    explicit LargeBook(ContactsApi& to) : ForwardingContacts(to) {
        const QDateTime start(QDate(2026, 10, 22), QTime(8, 0), Qt::UTC);
        for (int i = 0; i < kContacts; ++i) {
            Contact::Fields f;
            f.murabox =
                QStringLiteral("es%1@relay.example").arg(QString::number(0x1000000 + i, 16).repeated(6).left(42));
            if (i % 4 == 0) f.http = QStringLiteral("https://pay%1.example.net:3415").arg(i);
            if (i % 9 == 0) f.note = QStringLiteral("Paid monthly, invoice %1").arg(i);
            if (i % 3 == 0) f.lastUsed = start.addSecs(-3600LL * 7 * i);
            Contact c = Contact::make(
                QStringLiteral("b%1").arg(i),
                QStringLiteral("Contact %1 %2").arg(QChar(u'A' + i % 26)).arg(i, 4, 10, QLatin1Char('0')), f);
            if (i % 13 == 0) c = c.withFavourite(true);
            book_.push_back(std::move(c));
        }
    }
    DeskTask<std::vector<Contact>> contacts() override { co_return std::vector<Contact>(book_); }

  private:
    std::vector<Contact> book_;
};

/// The contact rows standing in the window (the list's view makes them
/// without a QObject parent, so they are found through the item tree).
int rowsIn(QQuickItem* item) {
    int n = item->objectName().startsWith(QLatin1String("contact-row-b")) ? 1 : 0;
    for (QQuickItem* c : item->childItems()) n += rowsIn(c);
    return n;
}

/// Waits (on events, 30 s at most) until the page's list holds every
/// contact and the rows in sight stand: as many rows after a frame as before.
bool waitRows(QQuickWindow* w) {
    QElapsedTimer limit;
    limit.start();
    int before = -1;
    while (limit.elapsed() < 30000) {
        auto* list = w->findChild<QQuickItem*>(QStringLiteral("contacts-list"));
        auto* view = w->findChild<QQuickItem*>(QStringLiteral("contacts-rows"));
        if (list && view && list->isVisible() && view->property("count").toInt() == kContacts) {
            const int rows = rowsIn(list);
            if (rows > 0 && rows == before) return true;
            before = rows;
            if (!app_test::waitFrame(w)) return false;
            continue;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    auto* model = w->findChild<contacts::ContactsModel*>();
    auto* list = w->findChild<QQuickItem*>(QStringLiteral("contacts-list"));
    std::fprintf(stderr, "model %d contacts, list %s, rows %d\n", model ? model->total() : -1,
                 list ? (list->isVisible() ? "shown" : "hidden") : "none", list ? rowsIn(list) : 0);
    return false;
}

wallet::testing::ScreensHarness& harness() {
    static wallet::testing::ScreensHarness h([](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
        auto demo = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
        return fakes::portWith(demo, &fakes::Overrides::contacts, std::make_shared<LargeBook>(demo->contacts));
    });
    return h;
}

void BM_ContactsOpen(benchmark::State& state) {
    auto& h = harness();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        auto w = h.show(QStringLiteral("Contacts/ContactsScreen"), QSize(1400, 1000), true);
        if (!w || !waitRows(w.get()) || !app_test::waitFrame(w.get())) {
            state.SkipWithError("the contacts page did not list its 1,000 contacts");
            return;
        }
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}

void BM_ContactsScroll(benchmark::State& state) {
    auto& h = harness();
    auto w = h.show(QStringLiteral("Contacts/ContactsScreen"), QSize(1400, 700), true);
    if (!w || !waitRows(w.get()) || !app_test::waitFrame(w.get())) {
        state.SkipWithError("the contacts page did not list its 1,000 contacts");
        return;
    }
    QQuickItem* flick = nullptr;
    // The list's scroller: the visible flickable the user moves with the most content.
    for (QQuickItem* f : w->findChildren<QQuickItem*>())
        if (f->inherits("QQuickFlickable") && f->isVisible() && f->property("interactive").toBool() &&
            (!flick || f->property("contentHeight").toDouble() > flick->property("contentHeight").toDouble()))
            flick = f;
    auto* model = w->findChild<contacts::ContactsModel*>();
    if (!model || !flick || model->total() != kContacts) {
        state.SkipWithError("no list of 1,000 contacts");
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

BENCHMARK(BM_ContactsOpen)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsScroll)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GalleryEmptyList)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
