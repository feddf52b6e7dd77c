// The shell's rules without a window: placement per display, the auto-lock
// countdown, the close road, the keyring check against stand-in dbus-send
// programs, the one lock path, the screen table and phrases in the history,
// the window's toasts in turn and the watch on a real settings.toml.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "auto_lock.hpp"
#include "build_info.hpp"
#include "close_guard.hpp"
#include "desk_controller.hpp"
#include "desk_invoices.hpp"
#include "desk_pairing.hpp"
#include "desk_tour.hpp"
#include "fake_capabilities.hpp"
#include "fake_node.hpp"
#include "keyring_check.hpp"
#include "l10n/app_localizations.h"
#include "local_address.hpp"
#include "log/app_log.hpp"
#include "mock_desk_wallet.hpp"
#include "net_test_support.hpp"
#include "net_views.hpp"
#include "now_slot.hpp"
#include "own_node_access.hpp"
#include "pairing_notices.hpp"
#include "screen_table.hpp"
#include "secrets/memory_secret_store.hpp"
#include "service_rail.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"
#include "settings_watch.hpp"
#include "shell_host.hpp"
#include "shell_lock.hpp"
#include "shell_reactions.hpp"
#include "shell_sources.hpp"
#include "shell_test_support.hpp"
#include "shell_views.hpp"
#include "toast_queue.hpp"
#include "update_download.hpp"
#include "window_placement.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using korvo::app::net::NetGate;
using korvo::app::net::TorNet;
using namespace std::chrono_literals;

namespace {

// The tour opens by itself only in the tests of the tour.
[[maybe_unused]] const bool kTourOff = (setDeskTourAuto(false), true);

// Builds a display from its identifier, logical frame and scale, in that field order. The scale
// defaults to 1.0, where a logical pixel is a device pixel, so cases that test snapping must pass
// another one: at 2.0 a frame may also sit on half logical pixels.
DeskDisplay display(QString id, QRectF frame, double scale = 1.0) { return {std::move(id), frame, scale}; }

// Searches the log's tail, asking for up to 1 << 20 = 1,048,576 of it. The sink is reached through
// a static call and nothing here empties it between tests, so a hit means the text was logged at
// some time in this run. Look for wording that the tested path alone produces.
bool logged(const QString& text) {
    const QString tail = platform::AppLog::sink().tail(1 << 20);
    return tail.contains(text);
}

// ---------------------------------------------------------------- placement

TEST(WindowPlacement, FirstStartIsCentredAtEightyPercentWithinBounds) {
    // One display and the frame expected on it. The expected values are written out by hand rather
    // than computed, so a changed percentage or bound in the placement code cannot change the
    // expectation along with it.
    struct Case {
        QRectF frame;
        double scale;
        QRectF expected;
    };
    // First case: 80 % of 1920x1080 is 1536x864, centred at (1920 - 1536) / 2 = 192 and (1080 -
    // 864) / 2 = 108. Second: 80 % of 1024 is 819.2, snapped to 819, while 480 is raised to 700
    // and cut to the display's 600. Third: 3072x1728 is capped at 1600x1000, which leaves 1120 and
    // 580 around it. Last: 800.8x720.8 snaps to 801x721 in half-pixel steps, with left 100 + (1001
    // - 801) / 2 = 200.
    const Case cases[] = {
        {QRectF(0, 0, 1920, 1080), 1.0, QRectF(192, 108, 1536, 864)},
        // Never below 800 by 700, cut down to a smaller display.
        {QRectF(0, 0, 1024, 600), 1.0, QRectF(102.5, 0, 819, 600)},
        // At most 1600 by 1000.
        {QRectF(0, 0, 3840, 2160), 1.0, QRectF(1120, 580, 1600, 1000)},
        // Snapped to whole device pixels.
        {QRectF(100, 0, 1001, 901), 2.0, QRectF(200, 90, 801, 721)},
    };
    for (const auto& c : cases) {
        const QRectF got = firstStartFrame(display(QStringLiteral("d"), c.frame, c.scale));
        // The tolerance of 0.51 admits half a logical pixel of rounding either way. The second
        // case needs it: its exact centre is 102.5, which is no whole device pixel at scale 1.0,
        // so 102 and 103 are both accepted. The display's width is printed to tell the cases apart
        // when one fails.
        EXPECT_NEAR(got.left(), c.expected.left(), 0.51) << c.frame.width();
        EXPECT_NEAR(got.top(), c.expected.top(), 0.51) << c.frame.width();
        EXPECT_NEAR(got.width(), c.expected.width(), 0.51) << c.frame.width();
        EXPECT_NEAR(got.height(), c.expected.height(), 0.51) << c.frame.width();
    }
}

// Follows the order of decisions in restoredFrame: size first, then the centre, then moving
// inside. A frame that fails one of the first two gives no value, which sends the caller to the
// first-start frame instead.
TEST(WindowPlacement, RestoredFrameRefusesLargerOrOffDisplayAndMovesPartlyOffInside) {
    const auto d = display(QStringLiteral("d"), QRectF(0, 0, 1920, 1080));
    struct Case {
        const char* name;
        QRectF saved;
        std::optional<QRectF> expected;
    };
    // A saved size may exceed the display by one pixel, so 1921x1081 is kept and trimmed while
    // 1922 or 1082 is refused. The frame at left 1800 has its centre at 1800 + 500 = 2300, beyond
    // 1920, and is refused. The one at left 1400 has its centre at 1900, still inside, so it moves
    // to 1920 - 1000 = 920 and 1080 - 800 = 280. The small one grows to 800x700 without leaving
    // its corner.
    const Case cases[] = {
        {"fits", QRectF(100, 100, 1000, 800), QRectF(100, 100, 1000, 800)},
        {"one pixel larger is kept", QRectF(0, 0, 1921, 1081), QRectF(0, 0, 1920, 1080)},
        {"wider than the display", QRectF(0, 0, 1922, 800), std::nullopt},
        {"taller than the display", QRectF(0, 0, 1000, 1082), std::nullopt},
        {"centre off the display", QRectF(1800, 100, 1000, 800), std::nullopt},
        {"partly off is moved inside", QRectF(1400, 500, 1000, 800), QRectF(920, 280, 1000, 800)},
        {"too small grows to the minimum", QRectF(10, 10, 300, 200), QRectF(10, 10, 800, 700)},
    };
    for (const auto& c : cases) {
        const auto got = restoredFrame(SavedWindow{c.saved, false}, d);
        // Compares whether there is a frame before comparing the frames. The assertion ends the
        // test on a mismatch, so both optionals hold a value wherever they are dereferenced below.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.name;
        }
    }
}

// Walks down the fallbacks of windowStart: the display saved last if it is attached, then the
// entry of the display handed in as the current one, then the first-start frame.
TEST(WindowPlacement, StartPrefersLastDisplayThenCurrentElseFirstStart) {
    const auto laptop = display(QStringLiteral("laptop"), QRectF(0, 0, 1920, 1080));
    const auto dock = display(QStringLiteral("dock"), QRectF(1920, 0, 2560, 1440));
    // The order of the two calls matters: the display saved last becomes the preferred one, here
    // the dock. withSaved returns a changed memory instead of editing in place, which is why the
    // calls are chained and the result is assigned.
    WindowMemory memory = WindowMemory()
                              .withSaved(QStringLiteral("laptop"), {QRectF(100, 100, 1000, 800), false})
                              .withSaved(QStringLiteral("dock"), {QRectF(2000, 100, 1200, 900), true});
    // The dock was saved last and is attached.
    auto start = windowStart(memory, {laptop, dock}, laptop);
    // The laptop is passed as the current display, yet the dock wins, because the last saved
    // display comes before the current one. Its maximized flag travels with the entry.
    EXPECT_EQ(start.display.id, QStringLiteral("dock"));
    EXPECT_TRUE(start.restored);
    EXPECT_TRUE(start.maximized);
    // Undocked: the laptop's own entry under the pointer.
    start = windowStart(memory, {laptop}, laptop);
    // The last display, the dock, is not in the list of attached ones, so its entry is passed over
    // without being lost. The laptop's own frame is used unchanged, since 1000x800 at (100, 100)
    // lies fully inside 1920x1080.
    EXPECT_EQ(start.display.id, QStringLiteral("laptop"));
    EXPECT_EQ(start.bounds, QRectF(100, 100, 1000, 800));
    EXPECT_TRUE(start.restored);
    // Nothing for this display: first start, logged as such.
    start = windowStart(WindowMemory(), {laptop}, laptop);
    EXPECT_FALSE(start.restored);
    // The logged size is the first-start frame, 80 % of the display: 1536x864 on 1920x1080. The
    // wording is compared as a whole, so a change to the log line has to be made here too.
    EXPECT_EQ(windowStartLogLine(start), QStringLiteral("window first start: 1536x864 on 1920x1080 x1.0"));
    // A frame from a larger screen on the last display is not restored.
    const WindowMemory big = WindowMemory().withSaved(QStringLiteral("laptop"), {QRectF(0, 0, 2500, 1400), false});
    // 2500x1400 is larger than the 1920x1080 display by more than the one pixel allowed, so the
    // saved frame is refused although the display's identifier matches. The start then equals what
    // a display without any entry would get.
    start = windowStart(big, {laptop}, laptop);
    EXPECT_FALSE(start.restored);
    EXPECT_EQ(start.bounds, firstStartFrame(laptop));
}

TEST(WindowPlacement, MemoryReadsLenientlyAndKeepsEightDisplays) {
    // Four kinds of entry meet the reader here. A zero width, a coordinate given as text and a
    // value that is no object each drop their own entry, without spoiling the others. A wrong type
    // in "max" is milder: the entry stays and the flag reads as false.
    const auto json = nlohmann::json::parse(R"({
        "last": "a",
        "displays": {
            "a": {"x": 10, "y": 20, "w": 900, "h": 700, "max": true},
            "zero": {"x": 0, "y": 0, "w": 0, "h": 700},
            "text": {"x": "0", "y": 0, "w": 900, "h": 700},
            "notobject": 5,
            "b": {"x": 1, "y": 2, "w": 900, "h": 700, "max": 1}
        }})");
    const WindowMemory m = WindowMemory::fromJson(json);
    // Must stop the test on failure: the lines below dereference the pointer that find returns,
    // and find returns null for a display that is not stored.
    ASSERT_EQ(m.displays.size(), 2u);
    EXPECT_EQ(m.last, QStringLiteral("a"));
    EXPECT_EQ(*m.find(QStringLiteral("a")), (SavedWindow{QRectF(10, 20, 900, 700), true}));
    EXPECT_FALSE(m.find(QStringLiteral("b"))->max);  // only exactly true counts
    // A root that is not an object, here an array, reads as an empty memory instead of throwing,
    // so a damaged settings value leads to a first start.
    EXPECT_TRUE(WindowMemory::fromJson(nlohmann::json::array()).displays.empty());

    // Written with decimal points, in table order, and read back equal.
    const std::string text = m.toJson().dump();
    // Compares the raw text because the order of keys is part of the contract. A default
    // nlohmann::json object sorts its keys, which would put "displays" before "last" and "h"
    // before "x", so toJson has to build an object that keeps insertion order.
    EXPECT_NE(text.find(R"("last":"a","displays":{"a":{"x":10.0,"y":20.0,"w":900.0,"h":700.0,"max":true})"),
              std::string::npos)
        << text;
    EXPECT_EQ(WindowMemory::fromJson(nlohmann::json::parse(text)), m);

    // A ninth display drops the one saved longest ago.
    WindowMemory many;
    // Saves d0 to d8, nine displays against a limit of eight. The ninth save pushes out d0, the
    // oldest, while d8 is kept.
    for (int i = 0; i < 9; ++i) many = many.withSaved(QStringLiteral("d%1").arg(i), {QRectF(0, 0, 900, 700), false});
    EXPECT_EQ(many.displays.size(), 8u);
    EXPECT_EQ(many.find(QStringLiteral("d0")), nullptr);
    EXPECT_NE(many.find(QStringLiteral("d8")), nullptr);
}

// Some systems report no identifier for a screen. One is then built as name@WIDTHxHEIGHT+X,Y from
// the reported name, size and position, so two equal monitors at different positions still get
// entries of their own.
TEST(WindowPlacement, DisplayIdentifierIsBuiltWhenEmpty) {
    ReportedDisplay r;
    r.name = QStringLiteral("HDMI-1");
    // The width of 1920.4 becomes 1920 in the identifier. Without rounding, a tiny change in a
    // fractional size would make the same screen look like a new one and lose its saved window.
    r.size = QSizeF(1920.4, 1080);
    r.visiblePosition = QPointF(1920, 0);
    r.visibleSize = QSizeF(1920, 1040);
    const DeskDisplay d = deskDisplayOf(r);
    EXPECT_EQ(d.id, QStringLiteral("HDMI-1@1920x1080+1920,0"));
    // The frame comes from the visible area, 1040 high, not from the full 1080. Windows are
    // therefore placed clear of panels, although the identifier uses the full size.
    EXPECT_EQ(d.frame, QRectF(1920, 0, 1920, 1040));
    EXPECT_EQ(d.scale, 1.0);
}

// The first window has its centre at x = 900 + 150 = 1050 and so belongs to b. The second has its
// centre at (100, -400), on neither display, but covers 400x100 of a and nothing of b, so a is
// chosen. The third touches neither and gives no display.
TEST(WindowPlacement, DisplayOfUsesCentreThenLargestOverlap) {
    const auto a = display(QStringLiteral("a"), QRectF(0, 0, 1000, 1000));
    const auto b = display(QStringLiteral("b"), QRectF(1000, 0, 1000, 1000));
    EXPECT_EQ(displayOf(QRectF(900, 0, 300, 300), {a, b})->id, QStringLiteral("b"));
    EXPECT_EQ(displayOf(QRectF(-200, -900, 600, 1000), {a, b})->id, QStringLiteral("a"));
    EXPECT_FALSE(displayOf(QRectF(5000, 5000, 10, 10), {a, b}).has_value());
}

// ---------------------------------------------------------------- auto-lock

struct AutoLockFixture : ::testing::Test {
    // The clock stands still until a test advances it, so periods of minutes or hours pass at once
    // and to the millisecond. It is shared because the countdown keeps its own handle to it.
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    int locks = 0;
    bool scanning = false;
    // Declared last on purpose: its initializer uses the clock, and its callbacks use the counter
    // and the scan flag through `this`. Members are destroyed in reverse order, so the countdown
    // is gone before anything its callbacks touch.
    DeskAutoLock autoLock{clock, [this] { ++locks; }, [this] { return scanning; }};
};

// With the default period of 15 minutes, input at minute 14 moves the lock to minute 29. At minute
// 28 nothing has happened, since only 14 minutes have passed since the input; one minute later the
// lock comes.
TEST_F(AutoLockFixture, LocksAfterThePeriodAndInputDefersIt) {
    autoLock.setActive(true);
    clock->advance(14min);
    autoLock.poke();  // the mouse moves at 14 minutes
    clock->advance(14min);
    EXPECT_EQ(locks, 0);
    clock->advance(1min);
    EXPECT_EQ(locks, 1);
}

// Separates the two kinds of input. Pointer movement arrives in floods, so poke restarts the
// countdown only if a second has passed since the last restart, while key restarts it each time.
TEST_F(AutoLockFixture, PointerInputRestartsAtMostOnceASecondKeysAlways) {
    // With a period of one minute, the poke at 0.5 s falls within the first second and is ignored,
    // so the lock comes at 60.0 s and not at 60.5 s.
    autoLock.setPeriod(1);
    autoLock.setActive(true);
    clock->advance(500ms);
    autoLock.poke();  // inside the throttle: no restart
    clock->advance(59500ms);
    EXPECT_EQ(locks, 1);
    clock->advance(500ms);
    autoLock.key();  // keys are not throttled
    // The key press came at 60.5 s, so the next lock is due at 120.5 s. 59.9 s later the clock
    // shows 120.4 s and the count must still be one; the last 100 ms bring the second lock.
    clock->advance(59900ms);
    EXPECT_EQ(locks, 1);
    clock->advance(100ms);
    EXPECT_EQ(locks, 2);
}

TEST_F(AutoLockFixture, OffNeverLocksAndAPeriodChangeAppliesFromThatMoment) {
    autoLock.setActive(true);
    // An empty period means "off". It ends the countdown that setActive began instead of letting
    // it run out, which is what counting() being false shows.
    autoLock.setPeriod(std::nullopt);
    clock->advance(10h);
    EXPECT_EQ(locks, 0);
    EXPECT_FALSE(autoLock.counting());
    // A new period counts from the moment it is set, with nothing credited for the time before.
    // After ten idle minutes a change to one minute does not lock at once; it leaves the user a
    // full minute.
    autoLock.setPeriod(15);
    clock->advance(10min);
    autoLock.setPeriod(1);
    clock->advance(59s);
    EXPECT_EQ(locks, 0);
    clock->advance(1s);
    EXPECT_EQ(locks, 1);
}

TEST_F(AutoLockFixture, ADuringScanStillLocksAtTheLimit) {
    // A running scan does not extend the period: the lock comes at minute 15 as usual. The scan
    // flag affects only what is logged, and the log line is the trace of a scan having been
    // interrupted.
    scanning = true;
    autoLock.setActive(true);
    clock->advance(15min);
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(logged(QStringLiteral("auto-lock stops the scan; its progress is kept")));
}

// Turning the countdown off has to remove the timer itself, not just ignore it when it fires,
// hence the check for no pending timers. Input while inactive must not start a new one either.
TEST_F(AutoLockFixture, InactiveHasNoCountdown) {
    autoLock.setActive(true);
    autoLock.setActive(false);
    autoLock.key();
    clock->advance(1h);
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

// ---------------------------------------------------------------- close road

/// Starts a task that the sending counter counts until `finish` is called.
struct RunningSend {
    // The counter under test, shared with the close guard, so that a send begun here is the one
    // the guard sees.
    std::shared_ptr<DeskSending> sending;
    std::coroutine_handle<> waiter;
    bool done = false;
    // An awaitable that parks the coroutine until finish is called. If finish ran first,
    // await_ready answers true and the body goes straight through; otherwise the handle is stored
    // in `waiter` for finish to resume.
    struct Gate {
        RunningSend* s;
        bool await_ready() const noexcept { return s->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
        void await_resume() const noexcept {}
    };
    // The coroutine frame holds a pointer to this object through the gate, so the object must stay
    // in place until the coroutine has ended. Tests that start a send therefore also finish it
    // before they return.
    QCoro::Task<int> body() {
        co_await Gate{this};
        co_return 0;
    }
    // QCoro tasks run at once up to their first suspension, so when this returns the body is
    // waiting at its gate and the counter stands at one. The empty continuation takes the result,
    // which nobody needs.
    void start() {
        sending->during(body()).then([](int) {});
    }
    // Sets `done` before resuming, so a body that has not reached its gate yet will not wait
    // there. The handle is swapped out first, which keeps a second call from resuming a coroutine
    // that has already ended. Resuming runs the rest of the body inside this call, so the counter
    // has dropped when it returns.
    void finish() {
        done = true;
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

// Replaces everything the guard needs from the application by flags and counters. The guard is
// declared after them and is destroyed before them, since its hooks and connections write to them
// through `this`.
struct CloseFixture : ::testing::Test {
    std::shared_ptr<DeskSending> sending = std::make_shared<DeskSending>();
    bool inShell = true;
    bool lockFails = false;
    int locks = 0, quits = 0, asks = 0, dismissals = 0;
    QStringList notices;
    std::unique_ptr<DeskCloseGuard> guard;
    // Built from `sending`, which is why that member has to be declared above it. Both then count
    // on the same object.
    RunningSend send{sending, {}, false};

    // The hooks for lock and quit are coroutines that never suspend. The whole close road thus
    // runs inside requestClose, and the tests can check the counters right after the call without
    // an event loop.
    void SetUp() override {
        DeskCloseHooks hooks;
        hooks.sending = sending;
        hooks.inShell = [this] { return inShell; };
        hooks.lock = [this]() -> QCoro::Task<bool> {
            ++locks;
            co_return !lockFails;
        };
        hooks.quit = [this]() -> QCoro::Task<void> {
            ++quits;
            co_return;
        };
        guard = std::make_unique<DeskCloseGuard>(std::move(hooks));
        QObject::connect(guard.get(), &DeskCloseGuard::askAboutSend, [this] { ++asks; });
        QObject::connect(guard.get(), &DeskCloseGuard::dismissAsk, [this] { ++dismissals; });
        // The signal carries a title and a body; this slot takes only the first argument, which Qt
        // permits. The test without a quit hook listens for both.
        QObject::connect(guard.get(), &DeskCloseGuard::notice, [this](const QString& k) { notices << k; });
    }
};

// The second request finds the guard already closing and is ignored; without that the wallet would
// be locked twice and the quit run twice. The counters also show that no question is asked when
// nothing is being sent.
TEST_F(CloseFixture, WithoutASendItLocksTheOpenWalletAndQuitsOnce) {
    guard->requestClose();
    guard->requestClose();
    EXPECT_TRUE(guard->closing());
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(asks, 0);
}

// Outside the shell there is no open wallet, so the lock hook is skipped and the guard goes
// straight on to quitting.
TEST_F(CloseFixture, OnABareScreenNoLockIsNeeded) {
    inShell = false;
    guard->requestClose();
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(quits, 1);
}

// The lock hook answers false, and quit must not run after that: the application would otherwise
// end with the wallet still open.
TEST_F(CloseFixture, AFailedLockStopsTheQuit) {
    lockFails = true;
    guard->requestClose();
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(quits, 0);
}

// The path through the question: requests while a send runs open one dialog, however many arrive.
// The answer to close afterwards is remembered and announced, and the end of the send then sets
// off the normal lock and quit.
TEST_F(CloseFixture, WhileASendRunsTheDialogOpensOnceAndCloseAfterSendQuitsWhenItEnds) {
    send.start();
    ASSERT_EQ(sending->value(), 1);
    guard->requestClose();
    guard->requestClose();
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(guard->asking());
    EXPECT_EQ(quits, 0);
    guard->answer(true);
    EXPECT_EQ(notices, QStringList{QStringLiteral("deskBarClosesAfterSend")});
    EXPECT_TRUE(guard->closeAfterSend());
    EXPECT_EQ(quits, 0);
    // Resumes the send's coroutine, which brings the counter to zero. The guard reacts within this
    // call: it forgets the pending close, locks once and quits once, and the next lines can check
    // that directly.
    send.finish();
    EXPECT_FALSE(guard->closeAfterSend());
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(quits, 1);
}

// Two ways of staying open. "Keep open" closes the question but leaves the guard ready to ask
// again at the next request. A send that ends while the question is open withdraws the question
// and does not count as an answer, so nothing quits.
TEST_F(CloseFixture, KeepOpenOrASendEndingWhileAskingLeavesTheAppOpen) {
    send.start();
    guard->requestClose();
    guard->answer(false);
    EXPECT_FALSE(guard->closeAfterSend());
    guard->requestClose();  // asks again
    EXPECT_EQ(asks, 2);
    send.finish();  // the dialog goes without an answer
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(guard->asking());
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(guard->closing());
}

// holdExit answers whether the system's request to end has to be refused. With no send it lets the
// exit through; with one it refuses and opens the same question as the window's close button.
TEST_F(CloseFixture, TheSystemExitIsHeldWhileASendRuns) {
    EXPECT_FALSE(guard->holdExit());
    send.start();
    EXPECT_TRUE(guard->holdExit());
    EXPECT_EQ(asks, 1);
    // Lets the parked coroutine run to its end while the fixture still exists, because its frame
    // points into the fixture's `send` member.
    send.finish();
}

TEST(CloseGuard, WithoutQuitOrWindowItOnlyLocksAndSaysSo) {
    int locks = 0;
    // The quit hook is left empty, as where the application has no way to end itself. The guard
    // then stops after locking and does not stay in the closing state, so a later request works
    // again.
    DeskCloseHooks hooks;
    hooks.sending = std::make_shared<DeskSending>();
    hooks.inShell = [] { return true; };
    hooks.lock = [&]() -> QCoro::Task<bool> {
        ++locks;
        co_return true;
    };
    DeskCloseGuard guard(std::move(hooks));
    QStringList notices;
    QObject::connect(&guard, &DeskCloseGuard::notice,
                     [&](const QString& title, const QString& body) { notices << title << body; });
    guard.requestClose();
    EXPECT_EQ(locks, 1);
    EXPECT_FALSE(guard.closing());
    // Both texts are passed as message keys, not as finished sentences; the receiver turns them
    // into the window's language.
    EXPECT_EQ(notices, (QStringList{QStringLiteral("deskShellLockedTitle"), QStringLiteral("deskShellLockedBody")}));
}

// ---------------------------------------------------------------- keyring

TEST(KeyringCheck, ProblemOfReply) {
    struct Case {
        int exit;
        const char* out;
        std::optional<KeyringProblem> expected;
    };
    // The exit code is judged first: a failed call means "missing" even if its output holds a
    // usable answer. Then the text decides, with "boolean true" meaning locked and "boolean false"
    // meaning no problem. Empty or unknown output counts as missing, so silence is not mistaken
    // for an unlocked keyring.
    const Case cases[] = {
        {0, "   variant       boolean true\n", KeyringProblem::locked},
        {0, "   variant       boolean false\n", std::nullopt},
        {1, "   variant       boolean false\n", KeyringProblem::missing},
        {0, "garbage", KeyringProblem::missing},
        {0, "", KeyringProblem::missing},
    };
    for (const auto& c : cases) EXPECT_EQ(keyringProblemOf(c.exit, QString::fromLatin1(c.out)), c.expected) << c.out;
}

/// A stand-in dbus-send: a shell script that records its arguments.
struct StubBus {
    QTemporaryDir dir;
    // Writes the script under the fixed name in the temporary folder and returns its path. Calling
    // it again replaces the body at the same path, so a test can change the answer between two
    // checks without touching the options.
    QString write(const QString& body) {
        const QString path = dir.filePath(QStringLiteral("dbus-send"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The arguments are written down before the body runs, since a body may end the script
        // with `exit` or replace it with `exec`. `echo "$@"` joins them with single blanks, which
        // is the form the expected text has.
        f.write(("#!/bin/sh\necho \"$@\" > '" + dir.filePath(QStringLiteral("args")) + "'\n" + body + "\n").toUtf8());
        f.close();
        // Needs the owner's execute permission to be started as a program. The file is closed
        // beforehand, as Linux can refuse to run a file that is still open for writing.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Returns an empty text if the script has never run, because the file does not exist and
    // reading it yields nothing. The test for skipped checks relies on that. Trimming removes the
    // line break that echo adds.
    QString args() {
        QFile f(dir.filePath(QStringLiteral("args")));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).trimmed();
    }
};

// Runs the asynchronous check to its end with the event loop. The outer optional says whether an
// answer has come, the inner one is the answer, so "no problem" (an empty inner value) still ends
// the loop. The continuation writes to a local, which is valid because the function does not
// return before it ran.
std::optional<KeyringProblem> runCheck(KeyringCheckOptions options) {
    std::optional<std::optional<KeyringProblem>> out;
    checkLinuxKeyring(std::move(options)).then([&](std::optional<KeyringProblem> p) { out = p; });
    while (!out) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return *out;
}

TEST(KeyringCheck, AsksTheDefaultCollectionAndReadsTheAnswer) {
    struct Case {
        const char* name;
        const char* body;
        std::optional<KeyringProblem> expected;
    };
    // Each body plays one state of the service. The hanging one uses `exec`, so the sleep takes
    // the place of the shell and is itself the process the check started; it lasts 30 s against a
    // limit of 1.5 s, so only the limit can end the wait.
    const Case cases[] = {
        {"unlocked", "echo '   variant       boolean false'", std::nullopt},
        {"locked", "echo '   variant       boolean true'", KeyringProblem::locked},
        {"no service", "echo 'Error org.freedesktop.DBus.Error.ServiceUnknown' >&2; exit 1", KeyringProblem::missing},
        {"hangs", "exec sleep 30", KeyringProblem::missing},
    };
    for (const auto& c : cases) {
        // A new folder and script for each case, so the recorded arguments cannot come from the
        // case before.
        StubBus bus;
        KeyringCheckOptions options;
        options.program = bus.write(QString::fromLatin1(c.body));
        options.timeout = 1500ms;
        EXPECT_EQ(runCheck(options), c.expected) << c.name;
        // The command line is compared in full. It asks for the "Locked" property of the default
        // collection, a read that does not prompt the user, and the literal print format is what
        // the answer's text in the cases above is modelled on.
        EXPECT_EQ(bus.args(),
                  QStringLiteral("--session --print-reply=literal --reply-timeout=3000 --dest=org.freedesktop.secrets "
                                 "/org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get "
                                 "string:org.freedesktop.Secret.Collection string:Locked"))
            << c.name;
    }
    // Both causes end as "missing" for the user; the log is where a timeout can be told from an
    // absent service. For the latter the first line of the error output is kept.
    EXPECT_TRUE(logged(QStringLiteral("keyring: the Secret Service did not answer in time")));
    EXPECT_TRUE(logged(QStringLiteral("keyring missing: Error org.freedesktop.DBus.Error.ServiceUnknown")));
}

// No answer is possible in these two situations, and the check then reports no problem instead of
// "missing": a computer without the tool, or another system, must not be stopped at the keyring
// page.
TEST(KeyringCheck, AMissingProgramOrAnotherSystemSkipsTheCheck) {
    KeyringCheckOptions missing;
    missing.program = QStringLiteral("/nonexistent/dbus-send");
    EXPECT_EQ(runCheck(missing), std::nullopt);
    StubBus bus;
    KeyringCheckOptions other;
    other.program = bus.write(QStringLiteral("exit 1"));
    other.linux = false;
    EXPECT_EQ(runCheck(other), std::nullopt);
    // No recorded arguments prove that the script was not started, which the result alone would
    // not show.
    EXPECT_EQ(bus.args(), QString());  // never ran
}

// Plays a user who retries three times: still locked, then the service gone, then unlocked. The
// problem shown follows each answer, and the host goes on without another click once an answer is
// good.
TEST(KeyringCheck, RetryGoesOnByItselfOnceTheKeyringIsUnlocked) {
    StubBus bus;
    KeyringCheckOptions options;
    options.program = bus.write(QStringLiteral("echo 'boolean true'"));
    KeyringHost host(KeyringProblem::locked, options);
    int wentOn = 0;
    QObject::connect(&host, &KeyringHost::wentOn, [&] { ++wentOn; });
    // Turns the event loop until the running check has ended. The outcome is read only afterwards,
    // since problem() still holds the previous one while a check is on its way.
    auto settle = [&] {
        while (host.busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    host.retry();
    host.retry();  // while busy: one check
    settle();
    EXPECT_EQ(wentOn, 0);
    EXPECT_EQ(host.problem(), QStringLiteral("locked"));
    // Replaces the script at the path the host already has in its options, so the same host gets a
    // different answer on its next retry.
    bus.write(QStringLiteral("exit 1"));
    host.retry();
    settle();
    EXPECT_EQ(host.problem(), QStringLiteral("missing"));
    bus.write(QStringLiteral("echo 'boolean false'"));
    host.retry();
    while (wentOn == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    host.goOn();  // a second go-on changes nothing
    EXPECT_EQ(wentOn, 1);
}

// ---------------------------------------------------------------- lock path

/// The demonstration's wallets whose lock can hang or fail.
class LockingWallet : public fakes::ForwardingWallets {
  public:
    // Keeps a handle of its own to the clock, because the hang below has to wait on the same
    // manual clock that measures the lock's limit.
    LockingWallet(WalletsApi& to, DeskClockPtr clock) : ForwardingWallets(to), clock_(std::move(clock)) {}
    bool hang = false;
    bool fail = false;
    int lockCalls = 0;
    // Counts the call before anything else, so attempts that hang or fail are counted too. The 24
    // hours of sleep are far beyond the limit for a lock and pass only when a test advances the
    // clock. With neither flag set the call goes through to the demonstration wallet.
    DeskTask<void> lock() override {
        ++lockCalls;
        if (hang) co_await clock_->sleep(Millis(24h));
        if (fail)
            co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletBusy));
        co_return co_await ForwardingWallets::lock();
    }

  private:
    DeskClockPtr clock_;
};

/// The demonstration's port, with no waits, over the loaded settings file.
DeskWalletApiPtr demoPort(DeskClockPtr clock, const settings::HostSettings& host) {
    return MockDeskWallet::port(MockDeskWallet::over(std::move(clock), Millis(0), host));
}

// Holds the lock path with everything it touches: wallet, controller and page history. `outcome`
// stays empty while a lock is running, which lets the tests tell "not finished yet" from each of
// the results.
struct LockFixture : ::testing::Test {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<LockingWallet> wallet;
    std::shared_ptr<DeskProviders> providers = std::make_shared<DeskProviders>();
    std::unique_ptr<DeskController> controller;
    DeskNav nav{DeskRoute::unlock};
    std::unique_ptr<DeskShellLock> lock;
    std::optional<LockOutcome> outcome;

    // The settings are loaded first, since hostSettings() is dereferenced for the port. Only the
    // wallets part of the demonstration is exchanged; the other parts answer as usual.
    void SetUp() override {
        loadShippedSettings();
        auto demo = demoPort(clock, *settings::hostSettings());
        wallet = std::make_shared<LockingWallet>(demo->wallets, clock);
        providers->api = fakes::portWith(demo, &fakes::Overrides::wallets, wallet);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        lock = std::make_unique<DeskShellLock>(controller.get(), &nav, clock);
        // Leaves two entries in the history, the overview and the activity page with an argument.
        // Without the second one canBack() would be false from the beginning, and the checks that
        // locking clears the history would prove nothing.
        nav.reset(DeskRoute::overview);
        nav.go(DeskRoute::activity, 40);
    }
    // The argument is what the unlock page should lead to afterwards; empty means no particular
    // page. The outcome arrives through the continuation, possibly only after the clock has been
    // advanced.
    void start(QVariant then = {}) {
        lock->lockWallet(std::move(then)).then([this](LockOutcome o) { outcome = o; });
    }
};

// Covers a wallet that closes without the user asking for it. Setting the reason is the whole
// trigger: the listeners run within that call, so overlays, page and argument can be checked on
// the next lines.
TEST_F(LockFixture, AWalletClosedUnderTheUserClosesTheDialogsAndShowsWhyOnTheUnlockPage) {
    int closed = 0;
    QObject::connect(lock.get(), &DeskShellLock::closeOverlays, [&] { ++closed; });
    const QString why = QStringLiteral("The wallet could not be opened again");
    providers->closed->set(why);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(nav.current(), DeskRoute::unlock);
    EXPECT_EQ(nav.arg(), QVariant(why));
    // The pages of the closed wallet must not be reachable with the back button, so the history is
    // replaced and not extended.
    EXPECT_FALSE(nav.canBack());
    // The reason is cleared once told, after its listeners have run; clearing it tells nothing more.
    EXPECT_EQ(providers->closed->value(), std::optional<QString>(why));
    // The clearing is queued rather than done inside the notification, so one turn of the event
    // loop is needed before the value is empty.
    QCoreApplication::processEvents();
    EXPECT_FALSE(providers->closed->value());
    EXPECT_EQ(closed, 1);
}

TEST_F(LockFixture, LocksAndResetsTheHistoryToUnlockWithThen) {
    int closed = 0;
    QObject::connect(lock.get(), &DeskShellLock::closeOverlays, [&] { ++closed; });
    // The text given here returns as the argument of the unlock page, so that page knows where to
    // continue. The history is reset at the same time and offers no way back to the activity page.
    start(QStringLiteral("send"));
    clock->advance(1s);
    ASSERT_EQ(outcome, LockOutcome::locked);
    EXPECT_EQ(nav.current(), DeskRoute::unlock);
    EXPECT_EQ(nav.arg(), QVariant(QStringLiteral("send")));
    EXPECT_FALSE(nav.canBack());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(lock->locking());
}

// The second request is answered at once, without waiting for the first, and does not reach the
// wallet: the count of calls stays at one.
TEST_F(LockFixture, ASecondRequestWhileLockingDoesNothing) {
    wallet->hang = true;
    start();
    std::optional<LockOutcome> second;
    lock->lockWallet().then([&](LockOutcome o) { second = o; });
    EXPECT_EQ(second, LockOutcome::alreadyLocking);
    EXPECT_TRUE(lock->locking());
    EXPECT_EQ(wallet->lockCalls, 1);
    // Lets the first request run into its limit, so its coroutine has ended before the fixture's
    // members are destroyed.
    clock->advance(DeskShellLock::kLockLimit);
}

// One second before the limit the old page is still shown and there is no outcome. At the limit
// the unlock page appears although the wallet's own lock is still sleeping: the user is not kept
// waiting on a wallet that does not answer.
TEST_F(LockFixture, AHangingWalletLockIsBoundedByTheLimit) {
    wallet->hang = true;
    start();
    clock->advance(DeskShellLock::kLockLimit - 1s);
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(nav.current(), DeskRoute::activity);
    clock->advance(1s);
    EXPECT_EQ(outcome, LockOutcome::timedOut);
    EXPECT_EQ(nav.current(), DeskRoute::unlock);
    EXPECT_FALSE(lock->locking());
    EXPECT_TRUE(logged(QStringLiteral("lock still busy after 30 s; the unlock page shows")));
}

// Differs from a timeout in what the user sees: the page stays, because the wallet reported that
// it is still open. The reason is passed on as a finished sentence, and locking() is false again
// so another attempt is possible.
TEST_F(LockFixture, AFailedLockLeavesThePageAndSaysWhy) {
    wallet->fail = true;
    QString why;
    QObject::connect(lock.get(), &DeskShellLock::failed, [&](const QString& m) { why = m; });
    start();
    clock->advance(1s);
    EXPECT_EQ(outcome, LockOutcome::failed);
    EXPECT_EQ(nav.current(), DeskRoute::activity);
    EXPECT_EQ(why, AppLocalizations::english().deskErrWalletBusy());
    EXPECT_FALSE(lock->locking());
}

// ---------------------------------------------------------------- screen table and history

TEST(ScreenTable, EveryRouteHasItsAreaScreen) {
    // A sample with at least one route from several screen folders; the loop further down then
    // checks a property of the complete table.
    struct Case {
        DeskRoute route;
        const char* url;
    };
    const Case cases[] = {
        {DeskRoute::welcome, "qrc:/qt/qml/Korvo/Screens/Onboarding/WelcomeScreen.qml"},
        {DeskRoute::resetPassword, "qrc:/qt/qml/Korvo/Screens/Onboarding/ResetPasswordScreen.qml"},
        {DeskRoute::outputs, "qrc:/qt/qml/Korvo/Screens/Wallet/OutputsScreen.qml"},
        {DeskRoute::importTx, "qrc:/qt/qml/Korvo/Screens/Transfer/ImportTxScreen.qml"},
        {DeskRoute::invoiceIssue, "qrc:/qt/qml/Korvo/Screens/Invoices/IssueInvoiceScreen.qml"},
        {DeskRoute::pairPending, "qrc:/qt/qml/Korvo/Screens/Pairing/PendingScreen.qml"},
        {DeskRoute::settingsNode, "qrc:/qt/qml/Korvo/Screens/Node/SettingsNodeScreen.qml"},
        {DeskRoute::settingsDevices, "qrc:/qt/qml/Korvo/Screens/Devices/SettingsDevicesScreen.qml"},
        {DeskRoute::settingsHelp, "qrc:/qt/qml/Korvo/Screens/Help/SettingsHelpScreen.qml"},
    };
    for (const auto& c : cases) EXPECT_EQ(deskScreenUrl(c.route), QLatin1String(c.url));
    // Collects the names of all route values from 0 to the count. A set drops duplicates, so equal
    // sizes mean that no two routes share a name. The cast relies on the route values being
    // numbered without gaps.
    QSet<QString> names;
    for (int i = 0; i < kDeskRouteCount; ++i) names.insert(deskScreenName(DeskRoute(i)));
    EXPECT_EQ(names.size(), kDeskRouteCount);
    // A screen file missing from the program is an empty page, not an error.
    EXPECT_FALSE(deskScreenBuilt(DeskRoute::settingsAbout));
}

TEST(PhraseHistory, APhraseArgumentGoesWhenItsScreenCloses) {
    // Recovery words travel to a page as its argument, and the history would keep them for the
    // back button. The test follows two pages that receive them in different shapes: a plain list
    // and a map with the list under "phrase".
    DeskNav nav(DeskRoute::welcome);
    keepPhrasesOutOfHistory(&nav);
    const QVariant phrase = QStringList{QStringLiteral("abandon"), QStringLiteral("ability")};
    nav.go(DeskRoute::restore, phrase);
    EXPECT_EQ(nav.arg(), phrase);  // its own screen still has it
    // Leaving the page is the moment the words are removed. The entry itself stays in the history,
    // so going back still shows the restore page, only without its argument.
    nav.go(DeskRoute::unlock);
    nav.back();
    EXPECT_EQ(nav.current(), DeskRoute::restore);
    EXPECT_FALSE(nav.arg().isValid());
    // Here the words sit inside a map, so the clean-up has to recognise more than a bare list. The
    // walk back, forward and back again passes the entry with an ordinary argument on the way,
    // which must be left alone.
    nav.go(DeskRoute::resetPassword, QVariantMap{{QStringLiteral("phrase"), phrase}});
    nav.go(DeskRoute::unlock, QStringLiteral("kept"));
    nav.back();
    nav.forward();
    EXPECT_EQ(nav.arg(), QVariant(QStringLiteral("kept")));  // other arguments stay
    nav.back();
    EXPECT_FALSE(nav.arg().isValid());
}

}  // namespace

// ---------------------------------------------------------------- build information

TEST(BuildInfo, LabelAndLineOfTheBuild) {
    // The fields are the version, the revision, the commit and the version of the core, as the two
    // expected texts below show.
    const BuildFacts facts{QStringLiteral("26.10.24"), QStringLiteral("2"), QStringLiteral("abcdef0123"),
                           QStringLiteral("0.1.0")};
    // The short label cuts the commit to its first seven characters, abcdef0, while the long line
    // further down shows it in full.
    EXPECT_EQ(deskBuildLabel(facts), QStringLiteral("26.10.24 · r2 · abcdef0"));
    EXPECT_EQ(
        deskBuildInfo(facts, QStringLiteral("Debian GNU/Linux 12 (bookworm)")),
        QStringLiteral("Mura Razo Desktop 26.10.24 r2 (abcdef0123) · core 0.1.0 · Debian GNU/Linux 12 (bookworm)"));
    // An empty system name leaves the line ending in the separator.
    EXPECT_TRUE(
        deskBuildInfo(facts, deskSystemNameOf(QStringLiteral("PRETTY_NAME=\"\"\n"), QString())).endsWith(" · "));
}

TEST(BuildInfo, SystemNameFromOsReleaseElseTheKernel) {
    struct Case {
        const char* name;
        std::optional<QString> release;
        QString version;
        QString expected;
    };
    // A PRETTY_NAME line decides if it exists, with quotes removed, even when its value is empty.
    // The kernel's version counts only if there is no such line or no file at all, and is cut to
    // its first two numbers: "Linux 6.8.0-45" becomes "Linux 6.8". A key that merely ends in the
    // same word, such as X_PRETTY_NAME, is not accepted.
    const Case cases[] = {
        {"quoted pretty name",
         QStringLiteral("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
         QStringLiteral("Linux 6.8.0-45-generic"), QStringLiteral("Debian GNU/Linux 12 (bookworm)")},
        {"unquoted", QStringLiteral("PRETTY_NAME=Arch Linux\n"), QString(), QStringLiteral("Arch Linux")},
        {"empty value stays empty", QStringLiteral("ID=x\nPRETTY_NAME=\n"), QStringLiteral("Linux 6.8.0"), QString()},
        {"only at a line start", QStringLiteral("X_PRETTY_NAME=\"No\"\n"), QStringLiteral("Linux 6.8.0-45"),
         QStringLiteral("Linux 6.8")},
        {"no file: kernel version", std::nullopt, QStringLiteral("Linux 6.8.0-45"), QStringLiteral("Linux 6.8")},
        {"no dotted number", std::nullopt, QStringLiteral("Linux unknown"), QStringLiteral("Linux")},
    };
    for (const auto& c : cases) EXPECT_EQ(deskSystemNameOf(c.release, c.version), c.expected) << c.name;
}

// ---------------------------------------------------------------- title bar

TEST(TitleBar, ChipNameAndRows) {
    DeskState s;
    WalletAccount open;
    open.id = QStringLiteral("w1");
    open.name = QStringLiteral("Savings");
    s.account = open;
    // No list: one current row made from the open wallet.
    auto rows = chipRows(s, std::nullopt);
    // The element is accessed right below, so a wrong size has to end the test here.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (ChipRow{QStringLiteral("w1"), QStringLiteral("Savings"), true}));

    // No id known: the remembered label names the chip.
    s.account->id.reset();
    // With no identifier on the account the remembered label is preferred to the account's own
    // name. An empty label counts as none and falls back to that name, and with neither an account
    // nor a label the chip is blank.
    EXPECT_EQ(chipName(s.account, QStringLiteral("My label")), QStringLiteral("My label"));
    EXPECT_EQ(chipName(s.account, QString()), QStringLiteral("Savings"));
    EXPECT_EQ(chipName(std::nullopt, std::nullopt), QString());

    // The row flagged open is current, and carries the chip's name.
    s.account->id = QStringLiteral("w2");
    WalletEntry a{QStringLiteral("w1"), QStringLiteral("First"), {}, QStringLiteral("mainnet"), false, {}, false};
    WalletEntry b{QStringLiteral("w2"), QStringLiteral("Second"), {}, QStringLiteral("mainnet"), true, {}, false};
    s.wallets = std::vector<WalletEntry>{a, b};
    rows = chipRows(s, std::nullopt);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].current);
    EXPECT_EQ(rows[0].label, QStringLiteral("First"));
    EXPECT_TRUE(rows[1].current);
    EXPECT_EQ(rows[1].label, QStringLiteral("Savings"));
}

TEST(TitleBar, StatusLinesAndWindowButtonsWidth) {
    const auto& l = AppLocalizations::english();
    // Only name, status and tone matter to the texts below. The second item starts as a copy of
    // the first and differs in those three.
    RailItem on;
    on.name = QStringLiteral("Node");
    on.status = QStringLiteral("Synced");
    on.tone = NodeTone::ok;
    RailItem off = on;
    off.name = QStringLiteral("Tor");
    off.status = QStringLiteral("Off");
    off.tone = NodeTone::off;
    EXPECT_EQ(statusLongLine(l, on), QStringLiteral("Node: Synced"));
    // A service that is off gets a hint after its status, telling where it can be turned on; a
    // running one has the bare status. The tooltip joins these long lines with line breaks, the
    // spoken label uses the short form with commas.
    EXPECT_EQ(statusLongLine(l, off), QStringLiteral("Tor: Off · Off. Turn on in Settings › Transactions."));
    EXPECT_EQ(statusClusterLabel(l, {on, off}), QStringLiteral("Connection status: Node Synced, Tor Off"));
    EXPECT_EQ(statusClusterTip(l, {on, off}),
              QStringLiteral("Node: Synced\nTor: Off · Off. Turn on in Settings › Transactions."));
    // The width is not simply 104 times the scale, which would give 110.5 at 1.0625 where 113 is
    // expected. A single multiplication cannot replace the function.
    EXPECT_EQ(windowControlsWidth(1.0625), 113);
    EXPECT_EQ(windowControlsWidth(1.0), 104);
}

// ---------------------------------------------------------------- service rail

struct RailFixture : ::testing::Test {
    // The rail's rules are pure functions of the state and the node inputs. Tests change those two
    // members and call items() again; nothing is cached between the calls.
    const AppLocalizations& l = AppLocalizations::english();
    DeskState state;
    RailNodeInputs in;
    void SetUp() override { loadShippedSettings(); }
    // A starting point with a node and a relay that both answer. Tests copy it, change the one
    // thing they are about and store it in the state, so a deviation in a row can come only from
    // that change.
    ServiceStatus status() const {
        ServiceStatus s;
        s.node.url = QStringLiteral("https://node.example.org");
        s.nodeHealth = ServiceHealth::ok;
        s.relay.host = QStringLiteral("murabox.relay.example.org");
        s.relayHealth = ServiceHealth::ok;
        return s;
    }
    std::vector<RailItem> items() const { return railItems(l, state, in); }
};

TEST_F(RailFixture, NoStatusYetChecksEverythingQuietly) {
    const auto r = items();
    // The rows are read by position throughout these tests: node, relay, listener, Tor. The size
    // is asserted because the lines below index into the vector.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ((std::vector<QString>{r[0].icon, r[1].icon, r[2].icon, r[3].icon}),
              (std::vector<QString>{"node", "murabox", "http", "tor"}));
    EXPECT_EQ(r[0].status, QStringLiteral("Checking"));
    EXPECT_EQ(r[0].tone, NodeTone::off);
    EXPECT_EQ(r[0].line, QStringLiteral("–"));
    EXPECT_EQ(r[1].status, QStringLiteral("Checking"));
    EXPECT_EQ(r[1].tone, NodeTone::off);
    EXPECT_EQ(r[1].line, QStringLiteral("–"));
    EXPECT_EQ(r[2].status, QStringLiteral("Off"));
    EXPECT_EQ(r[2].line, QStringLiteral("–"));
    // Shows that the program was built with Tor support; the row would carry this text otherwise.
    EXPECT_NE(r[3].status, QStringLiteral("Not in this build"));
    EXPECT_EQ(r[3].jump, SettingsJump::tor);
}

TEST_F(RailFixture, RelayHostDropsTheWordOnlyWithThreeLabels) {
    // The leading word is dropped regardless of case, but only if at least two labels remain. Four
    // labels leave three, three leave two, while "murabox.org" stays whole because "org" alone
    // would say nothing about the server.
    const struct {
        const char* host;
        const char* line;
    } cases[] = {{"murabox.relay.example.org", "relay.example.org"},
                 {"MURABOX.example.org", "example.org"},
                 {"murabox.org", "murabox.org"}};
    for (const auto& c : cases) {
        auto s = status();
        s.relay.host = QLatin1String(c.host);
        state.status = s;
        EXPECT_EQ(items()[1].line, QLatin1String(c.line)) << c.host;
    }
}

TEST_F(RailFixture, TorOnlyWhileTorStartsWaitsForTor) {
    // The status says that node and relay answer, yet both rows must show that they wait. In the
    // Tor-only mode nothing may travel before Tor is connected, so the state of Tor outranks what
    // was last known about the services.
    auto s = status();
    s.torHealth = ServiceHealth::checking;
    s.torProgress = 40;
    state.status = s;
    state.settings.tor = true;
    state.settings.advanced = state.settings.advanced.withMode(platform::NetworkMode::torOnly);
    const auto r = items();
    EXPECT_EQ(r[0].status, QStringLiteral("Waiting for Tor"));
    EXPECT_EQ(r[0].tone, NodeTone::active);
    EXPECT_EQ(r[0].details, QStringList{QStringLiteral("Waits until Tor is connected.")});
    EXPECT_EQ(r[1].status, QStringLiteral("Waiting for Tor"));
    EXPECT_EQ(r[1].line, QStringLiteral("Waiting for Tor"));
    EXPECT_EQ(r[1].tone, NodeTone::active);
    EXPECT_EQ(r[3].line, QStringLiteral("Starting…"));
    // The start's progress of 40 is shown as a text beside the line, not inside it.
    EXPECT_EQ(r[3].extra, QStringLiteral("40%"));
}

TEST_F(RailFixture, ATorStartThatHasNotReachedItsNetworkForAMinuteSaysWhyTheRelayWaits) {
    // Both rounds are identical except for the flag, so the differing detail can come only from
    // it. The checks compare "contains the reason" with the flag itself and cover its absence in
    // the first round as well as its presence in the second.
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "a minute without the Tor network" : "just started");
        auto s = status();
        s.torHealth = ServiceHealth::checking;
        s.torProgress = 5;
        s.torSlow = slow;
        state.status = s;
        state.settings.tor = true;
        state.settings.advanced = state.settings.advanced.withMode(platform::NetworkMode::torOnly);
        const auto r = items();
        const QString why = QStringLiteral("Cannot reach the Tor network");
        // The status does not change with the slow start; the reason is added as a further detail.
        // The relay's row carries it too, so the user finds the cause where the effect is noticed.
        EXPECT_EQ(r[1].status, QStringLiteral("Waiting for Tor"));
        EXPECT_TRUE(r[1].details.contains(QStringLiteral("Waits until Tor is connected.")))
            << r[1].details.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(r[1].details.contains(why), slow) << r[1].details.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(r[3].line, QStringLiteral("Starting…"));
        EXPECT_EQ(r[3].details.contains(why), slow) << r[3].details.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(RailFixture, ListenerOnATakenPortIsNotReceiving) {
    auto s = status();
    s.httpHealth = ServiceHealth::down;
    s.httpProblem = HttpProblem::portInUse;
    // The port that was taken, 3420, differs from the stored one, 3415. Both appear in the
    // details: the first line tells what is set, the second what went wrong. With equal numbers a
    // mix-up of the two would go unnoticed.
    s.httpProblemPort = 3420;
    state.status = s;
    state.settings.storedHttpPort = 3415;
    const RailItem http = items()[2];
    EXPECT_EQ(http.status, QStringLiteral("Not receiving"));
    EXPECT_EQ(http.tone, NodeTone::risk);
    EXPECT_EQ(http.line, QStringLiteral("Port in use"));
    EXPECT_EQ(http.details,
              (QStringList{QStringLiteral("Port 3415 · this computer only"), QStringLiteral("Port 3420 in use")}));
}

TEST_F(RailFixture, OfflineModeTurnsEveryRowOffButKeepsItsJump) {
    // The services are healthy here, so the word "Offline" in the rows comes from the mode alone
    // and not from missing answers.
    state.status = status();
    state.settings.advanced = state.settings.advanced.withMode(platform::NetworkMode::offline);
    const auto r = items();
    // In the order of the rows. The jumps must survive although nothing is running, since they
    // lead the user to the settings of each service.
    const SettingsJump jumps[] = {SettingsJump::node, SettingsJump::murabox, SettingsJump::http, SettingsJump::tor};
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].status, QStringLiteral("Offline"));
        EXPECT_EQ(r[i].line, QStringLiteral("Offline"));
        EXPECT_EQ(r[i].tone, NodeTone::off);
        EXPECT_EQ(r[i].details, QStringList{QStringLiteral("Offline is on in Advanced.")});
        EXPECT_EQ(r[i].jump, jumps[i]);
    }
}

TEST_F(RailFixture, AFailoverNamesTheNodeMovedAwayFromFirst) {
    state.status = status();
    node::NodeFailover f;
    // The address left behind has a scheme and a port, but the detail names just its host. The
    // failover note has to be the first detail, ahead of whatever the node's row says otherwise.
    f.from = QStringLiteral("https://mine.example.net:3413");
    f.to = QStringLiteral("https://node.example.org");
    in.failover = f;
    in.health = ServiceHealth::ok;
    const auto d = items()[0].details;
    ASSERT_FALSE(d.isEmpty());
    EXPECT_EQ(d.front(), QStringLiteral("Instead of mine.example.net"));
}

// Keeps short outages off the rail. While an outage is younger than 30 s, pass answers with
// nothing, which leaves the caller free to show the former state; after that it lets "down"
// through. Any good answer in between sets the wait back to the start.
TEST(RailSettle, AnOutageShowsAfterThirtySecondsAndStartsAgainAfterAnAnswer) {
    auto clock = std::make_shared<ManualDeskClock>();
    int again = 0;
    OutageSettle settle(clock, [&] { ++again; });
    EXPECT_EQ(settle.pass(ServiceHealth::down), std::nullopt);
    ASSERT_TRUE(settle.since());
    // A copy, so that the later comparison shows the start of the outage unmoved by repeated
    // reports of the same outage.
    const QDateTime began = *settle.since();
    clock->advance(29s);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(settle.pass(ServiceHealth::down), std::nullopt);
    clock->advance(1s);
    // The callback comes from a timer, not from a call to pass. Without it an outage with no
    // further reports would stay hidden, because nobody would ask again.
    EXPECT_EQ(again, 1);  // the rail is built again when the 30 s are up
    EXPECT_EQ(settle.pass(ServiceHealth::down), ServiceHealth::down);
    EXPECT_EQ(settle.since(), began);
    // It answers, then goes down again: the wait starts over.
    EXPECT_EQ(settle.pass(ServiceHealth::ok), ServiceHealth::ok);
    EXPECT_FALSE(settle.since());
    // The new outage starts its own 30 s: at 29 s it is still held back, although the first outage
    // was long past the limit.
    EXPECT_EQ(settle.pass(ServiceHealth::down), std::nullopt);
    clock->advance(29s);
    EXPECT_EQ(settle.pass(ServiceHealth::down), std::nullopt);
}

TEST(SettingsJumps, EachTargetOpensItsPageAndCounts) {
    DeskNav nav{DeskRoute::overview};
    SettingsPrefsController prefs(&nav);
    // Relay and listener lead to one page, as do the last two targets. The route then stays the
    // same from one jump to the next, and the rising count is what tells a page that it was asked
    // for again.
    const struct {
        SettingsJump jump;
        DeskRoute route;
    } cases[] = {{SettingsJump::node, DeskRoute::settingsNode},
                 {SettingsJump::tor, DeskRoute::settingsPrivacy},
                 {SettingsJump::murabox, DeskRoute::settingsReceiving},
                 {SettingsJump::http, DeskRoute::settingsReceiving},
                 {SettingsJump::experimental, DeskRoute::settingsAdvanced},
                 {SettingsJump::confirmations, DeskRoute::settingsAdvanced}};
    int count = 0;
    for (const auto& c : cases) {
        prefs.jumpTo(c.jump);
        EXPECT_EQ(nav.current(), c.route) << settingsJumpName(c.jump).toStdString();
        EXPECT_EQ(prefs.prefs().jump, c.jump);
        EXPECT_EQ(prefs.prefs().jumpCount, ++count);
        // The names are also used in the other direction, so each must lead back to its own
        // target.
        EXPECT_EQ(settingsJumpOf(settingsJumpName(c.jump)), c.jump);
    }
}

// ---------------------------------------------------------------- now slot

struct NowFixture : ::testing::Test {
    // The slot's rules are tested like the rail's, as a function of the inputs. `in` points at the
    // member `state`, so a change to the state is seen by the next call without being handed over
    // again.
    const AppLocalizations& l = AppLocalizations::english();
    DeskState state;
    NowInputs in;
    void SetUp() override {
        loadShippedSettings();
        in.state = &state;
        // An empty status and an empty list of payments mean "loaded, nothing to tell", which is
        // different from not having been loaded. It also lets tests write through state.status
        // directly.
        state.status = ServiceStatus{};
        state.txs = std::vector<Tx>{};
    }
    // The minutes place a payment within one fixed hour and are the only thing that makes one
    // newer than another. The needed confirmations may be zero, which one of the cases uses.
    Tx tx(TxDirection d, TxState st, std::int64_t have, std::int64_t need, int minutes, std::int64_t id = 1) {
        Tx t;
        t.fallbackId = id;
        t.direction = d;
        t.state = st;
        t.confirmations = have;
        t.confirmationsNeeded = need;
        t.time = QDateTime(QDate(2026, 3, 1), QTime(9, minutes), Qt::UTC);
        return t;
    }
    std::vector<NowItem> items() const { return nowItems(l, in); }
    // Computes the slot anew and returns a copy of the item with this identifier, or nothing. Each
    // call reflects the inputs at that moment, so a test can compare before and after a change.
    std::optional<NowItem> item(const char* id) const {
        for (const auto& i : items())
            if (i.id == QLatin1String(id)) return i;
        return std::nullopt;
    }
};

TEST_F(NowFixture, NothingPendingGivesNoItem) { EXPECT_TRUE(items().empty()); }

// What the start has to tell (the built-in node did not start, the database is
// being rebuilt) is the slot's notice, in the window's language; a failed sync
// comes first.
TEST_F(NowFixture, TheStartsNoticeShowsInTheWindowsLanguage) {
    auto russian = AppLocalizations::lookup(QStringLiteral("ru"));
    ASSERT_TRUE(russian);
    // A DeskText holds a function from a language to the sentence rather than the sentence. The
    // same notice can therefore be shown in Russian here although nothing in the state names a
    // language.
    const DeskText damaged([](const AppLocalizations& c) { return c.deskErrDbDamaged(); });
    const DeskText sync([](const AppLocalizations& c) { return c.deskErrSomethingWrong(); });
    state.status->startNotice = damaged;
    auto shown = nowItems(**russian, in);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, QStringLiteral("notice"));
    EXPECT_EQ(shown[0].title, (*russian)->deskErrDbDamaged());
    // The log keeps its own wording, which must differ from what the window shows; equal texts
    // would mean the notice was not translated.
    EXPECT_NE(shown[0].title, damaged.logText());
    // With both present there is still one notice, and it shows the sync problem. The other is not
    // lost from the state, it is merely outranked.
    state.status->nodeProblem = sync;
    shown = nowItems(**russian, in);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, (*russian)->deskErrSomethingWrong());
}

TEST_F(NowFixture, PaymentsByTheNewestOfThem) {
    struct Case {
        const char* name;
        std::vector<Tx> txs;
        QString title;
        QString detail;
        double progress;
        QString icon;
    };
    // The newest payment, by its minute, supplies detail, progress and arrow; the whole group
    // decides the title. In the fourth case the payment at minute 3 is posted, so "waiting for a
    // block" wins over 4 of 10. A posted payment shows no progress even with 3 confirmations
    // recorded. A need of 0 is taken as 1 and the count is capped to it, so 5 of 0 reads "1 of 1".
    // Sent and received together get the neutral title.
    const Case cases[] = {
        {"one sent posted",
         {tx(TxDirection::sent, TxState::posted, 3, 10, 1)},
         "Payment on its way",
         "waiting for a block",
         0.0,
         "arrow-ne"},
        {"one received confirming",
         {tx(TxDirection::received, TxState::confirming, 2, 10, 1)},
         "Payment arriving",
         "2 of 10 confirmations",
         0.2,
         "arrow-sw"},
        {"needs none counts as one",
         {tx(TxDirection::received, TxState::confirming, 5, 0, 1)},
         "Payment arriving",
         "1 of 1 confirmation",
         1.0,
         "arrow-sw"},
        {"all sent",
         {tx(TxDirection::sent, TxState::confirming, 1, 10, 1), tx(TxDirection::sent, TxState::posted, 0, 10, 3),
          tx(TxDirection::sent, TxState::confirming, 4, 10, 2)},
         "Payments on their way",
         "waiting for a block",
         0.0,
         "arrow-ne"},
        {"one received among them",
         {tx(TxDirection::sent, TxState::confirming, 1, 10, 1),
          tx(TxDirection::received, TxState::confirming, 5, 10, 3),
          tx(TxDirection::sent, TxState::confirming, 4, 10, 2)},
         "Payments confirming",
         "5 of 10 confirmations",
         0.5,
         "arrow-sw"},
    };
    for (const auto& c : cases) {
        // Replaces the whole list, so no payment of an earlier case remains and the newest is
        // found among this case's own.
        state.txs = c.txs;
        const auto p = item("payment");
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->title, c.title) << c.name;
        EXPECT_EQ(p->detail, c.detail) << c.name;
        ASSERT_TRUE(p->progress) << c.name;
        EXPECT_DOUBLE_EQ(*p->progress, c.progress) << c.name;
        EXPECT_EQ(p->icon, c.icon) << c.name;
        EXPECT_TRUE(p->stacked) << c.name << ": the detail under the title, which keeps the rail's width";
        EXPECT_EQ(p->target->route, DeskRoute::activity) << c.name;
    }
    // A mining reward waits for confirmations like a payment, but is not one the user sent or
    // expects from somebody, so alone it gives no item.
    Tx reward = tx(TxDirection::received, TxState::confirming, 1, 10, 5);
    reward.coinbase = true;
    state.txs = std::vector<Tx>{reward};
    EXPECT_FALSE(item("payment"));
}

TEST_F(NowFixture, TheBuiltInNodeWithNoPeersIsWaitingForThemNotSyncing) {
    // The node's item depends on the built-in node being chosen, not just on its state being
    // known.
    in.prefs.builtin = true;
    node::LocalNodeState s;
    // The node reports that it is syncing, but with zero peers nothing can arrive. The title says
    // so, and the missing detail keeps a frozen percentage off the slot.
    s.phase = node::LocalNodePhase::syncing;
    s.height = 1481;
    s.peers = 0;
    in.localNode = s;
    auto n = item("node");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, QStringLiteral("Local node waiting for peers"));
    EXPECT_FALSE(n->detail) << "no percentage: nothing syncs";
    // With a peer it syncs again, and says so with its stage's share.
    s.peers = 3;
    node::SyncProgress p;
    p.stage = node::SyncStage::blocks;
    p.stageFraction = 0.5;
    s.progress = p;
    in.localNode = s;
    n = item("node");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, QStringLiteral("Local node syncing"));
    EXPECT_EQ(n->detail, std::optional<QString>(QStringLiteral("50%")));
}

TEST_F(NowFixture, OfflineScanAndPaymentInPriorityOrder) {
    // Sets up all three conditions at once, so the result shows their rank: offline, then the
    // scan, then the payment. The order of the assignments here plays no part.
    state.settings.advanced = state.settings.advanced.withMode(platform::NetworkMode::offline);
    state.status->syncing = true;
    state.txs = std::vector<Tx>{tx(TxDirection::sent, TxState::confirming, 1, 10, 1)};
    const auto all = items();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, QStringLiteral("offline"));
    EXPECT_EQ(all[1].id, QStringLiteral("scan"));
    EXPECT_EQ(all[1].title, QStringLiteral("Scanning the chain"));
    EXPECT_FALSE(all[1].detail);
    // A progress of -1.0 stands for "running, amount unknown", and such an item carries no
    // percentage. It differs from having no progress value at all.
    EXPECT_EQ(all[1].progress, -1.0);
    EXPECT_EQ(all[2].id, QStringLiteral("payment"));
    // words() joins the parts of an item with line breaks, which gives one text with everything
    // the item says.
    EXPECT_EQ(all[0].words(), QStringLiteral("Offline\nnothing is sent or received\nOpen Advanced settings"));
}

// The update item changes place with its phase. An offer asks for a decision and comes before the
// payment; a running download only reports and goes behind it.
TEST_F(NowFixture, AnOfferedUpdateSitsAfterTheScanAndADownloadAfterTheNodes) {
    state.status->syncing = true;
    state.txs = std::vector<Tx>{tx(TxDirection::sent, TxState::confirming, 1, 10, 1)};
    DeskUpdateState offered;
    offered.phase = DeskUpdatePhase::available;
    offered.version = QStringLiteral("26.10.25");
    in.update = offered;
    auto all = items();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].id, QStringLiteral("update"));
    EXPECT_EQ(all[1].icon, QStringLiteral("download"));
    EXPECT_EQ(all[1].tone, NowTone::gold);
    EXPECT_EQ(all[1].words(), QStringLiteral("Update available · 26.10.25\nOpens the download page\n"
                                             "This copy cannot install updates itself."));
    // Choosing the item starts the update's own action, which is no page of the application, so
    // the target is empty. An item has one or the other.
    EXPECT_TRUE(all[1].updateAction);
    EXPECT_FALSE(all[1].target);

    DeskUpdateState downloading = offered;
    downloading.phase = DeskUpdatePhase::downloading;
    downloading.progress = 0.5;
    in.update = downloading;
    all = items();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].id, QStringLiteral("update"));
    EXPECT_EQ(all[2].title, QStringLiteral("Downloading 50%"));
    EXPECT_EQ(all[2].progress, 0.5);
    // While the download runs there is nothing to choose, so the action is gone along with the
    // offer.
    EXPECT_FALSE(all[2].updateAction);

    // The remaining phases say nothing in the slot, a failed check included. Each round builds a
    // fresh state, so neither the version nor the progress from above can influence the result.
    for (auto phase :
         {DeskUpdatePhase::idle, DeskUpdatePhase::checking, DeskUpdatePhase::latest, DeskUpdatePhase::failed}) {
        in.update = [&] {
            DeskUpdateState s;
            s.phase = phase;
            return s;
        }();
        EXPECT_FALSE(item("update"));
    }
}

TEST_F(NowFixture, OnItsOwnPageAnItemHasNoHintAndNoAction) {
    // The same item is looked at from two pages. Elsewhere it offers the way to the send page; on
    // that page the hint would point to where the user already is, so hint and target are both
    // dropped.
    in.sending = 1;
    in.route = DeskRoute::overview;
    auto s = item("sending");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->hint, QStringLiteral("Open Send"));
    EXPECT_EQ(s->target->route, DeskRoute::send);
    in.route = DeskRoute::send;
    s = item("sending");
    EXPECT_FALSE(s->hint);
    EXPECT_FALSE(s->target);

    state.settings.advanced = state.settings.advanced.withMode(platform::NetworkMode::offline);
    in.route = DeskRoute::settingsAdvanced;
    const auto off = item("offline");
    // On its own page the offline item keeps its explanation in the place of the hint, since that
    // sentence still tells something there. Only the way to the page is gone.
    EXPECT_EQ(off->hint, QStringLiteral("nothing is sent or received"));
    EXPECT_FALSE(off->target);
}

TEST_F(NowFixture, ScanStatesAndOwnNodeDetail) {
    // The scan is copied into the status, so each change below has to be stored again before it is
    // seen.
    RestoreScan scan;
    scan.state = RestoreScanState::running;
    state.status->restoreScan = scan;
    EXPECT_EQ(item("scan")->progress, -1.0);
    EXPECT_FALSE(item("scan")->detail);
    // A known percentage appears twice: as the text "37%" and as the fraction 0.37 for the bar.
    // Before it was set, the progress was the -1.0 of an unknown amount.
    scan.percent = 37;
    state.status->restoreScan = scan;
    EXPECT_EQ(item("scan")->detail, QStringLiteral("37%"));
    EXPECT_DOUBLE_EQ(*item("scan")->progress, 0.37);
    scan.state = RestoreScanState::failed;
    state.status->restoreScan = scan;
    EXPECT_EQ(item("scan")->title, QStringLiteral("Scan stopped"));
    EXPECT_EQ(item("scan")->detail, QStringLiteral("Try again"));
    EXPECT_TRUE(item("scan")->strong);
    state.status->restoreScan.reset();

    // An address in a home network marks the node as the user's own without any further setting.
    state.status->node.url = QStringLiteral("http://192.168.1.20:3413");
    node::NodeInfo info;
    info.head = node::NodeHead::syncing;
    // Zero blocks behind is treated as "not known", as the node says it is syncing: no detail is
    // shown instead of "0 behind".
    info.behind = 0;
    // Captures the information by reference, so raising `behind` afterwards changes the next
    // answer without setting the function again.
    in.nodeInfo = [&](const QString&) { return std::optional<node::NodeInfo>(info); };
    auto own = item("own-node");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->title, QStringLiteral("Own node syncing"));
    EXPECT_FALSE(own->detail);
    info.behind = 1200;
    EXPECT_EQ(item("own-node")->detail, QStringLiteral("1,200 behind"));
    in.ownerSecret = [](const QString&) { return true; };
    // The node's own sync fraction is asked for only if an owner secret is stored, and then
    // replaces the count of blocks. 0.456 becomes "45%": it is cut, not rounded, so the slot does
    // not promise more than was reached.
    in.ownSync = [](std::optional<std::int64_t>, const QString&) { return std::optional<double>(0.456); };
    EXPECT_EQ(item("own-node")->detail, QStringLiteral("45%"));
    // A public node is never an own node.
    state.status->node.url = QStringLiteral("https://node.example.org");
    EXPECT_FALSE(item("own-node"));
}

struct BookFixture : ::testing::Test {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    int changes = 0;
    // Built after the clock and the counter it uses. The book holds what the rules in nowItems do
    // not know: which item is entering, open or leaving, and since when.
    NowSlotBook book{clock, [this] { ++changes; }};
    // Identifier and title are equal, so orders and announcements can be compared with the same
    // short names.
    static NowItem make(const char* id) {
        NowItem i;
        i.id = QLatin1String(id);
        i.title = QLatin1String(id);
        return i;
    }
    std::vector<QString> order() const { return book.order(); }
};

// Follows an item from its entry. It is first listed closed and opened a little later, which gives
// the view a closed state to animate from. Two of three items are shown; the third waits in
// more().
TEST_F(BookFixture, ANewItemOpensAFrameLaterAndIsAnnounced) {
    book.update({make("a"), make("b"), make("c")});
    EXPECT_EQ(order(), (std::vector<QString>{"a", "b"}));
    EXPECT_FALSE(book.open(QStringLiteral("a")));
    EXPECT_EQ(book.announce(), QStringLiteral("a, b"));
    EXPECT_EQ(book.lastShown(), QStringLiteral("b"));
    EXPECT_EQ(book.more().size(), 1u);
    clock->advance(NowSlotBook::kOpenAfter);
    EXPECT_TRUE(book.open(QStringLiteral("a")));
    // Both shown items open together on the one advance of the clock.
    EXPECT_TRUE(book.open(QStringLiteral("b")));
    // Nothing new: the announcement keeps its text.
    book.update({make("a"), make("b")});
    EXPECT_EQ(book.announce(), QStringLiteral("a, b"));
}

// The live region tells what is true now: once an item it told leaves (the
// scan ended, the node answers again) or says something else, it is emptied,
// not left telling it until something new comes.
TEST_F(BookFixture, TheAnnouncementGoesWhenWhatItToldNoLongerHolds) {
    book.update({make("scan"), make("notice")});
    clock->advance(NowSlotBook::kOpenAfter);
    EXPECT_EQ(book.announce(), QStringLiteral("scan, notice"));
    // One of the two told items leaves. The whole announcement goes, not just its part, and the
    // remaining notice is not told again, since the user has heard it already.
    book.update({make("notice")});
    EXPECT_EQ(book.announce(), QString());
    book.update({});
    EXPECT_EQ(book.announce(), QString());

    book.update({make("notice")});
    clock->advance(NowSlotBook::kOpenAfter);
    EXPECT_EQ(book.announce(), QStringLiteral("notice"));
    // The shown item now says something else: the old words go.
    NowItem reworded = make("notice");
    reworded.title = QStringLiteral("The database is rebuilt");
    book.update({reworded});
    EXPECT_EQ(book.announce(), QString());
    book.update({});
    EXPECT_EQ(book.announce(), QString());
}

TEST_F(BookFixture, ALanguageSwitchTellsTheShownItemsAgainInTheirNewWords) {
    book.update({make("scan"), make("payment")});
    clock->advance(NowSlotBook::kOpenAfter);
    NowItem scan = make("scan"), payment = make("payment");
    scan.title = QStringLiteral("Kette wird durchsucht");
    payment.title = QStringLiteral("Zahlungen");
    // The flag marks a change of language. The same identifiers with other titles would otherwise
    // empty the announcement, as in the test above; here they are told anew. The items stay open,
    // as nothing entered or left.
    book.update({scan, payment}, true);
    EXPECT_EQ(book.announce(), QStringLiteral("Kette wird durchsucht, Zahlungen"));
    EXPECT_TRUE(book.open(QStringLiteral("scan")));
    // Nothing shown any more: nothing is left in the old words.
    book.update({}, true);
    EXPECT_EQ(book.announce(), QString());
}

// The separator depends on the language: Chinese uses its own comma without a blank, Thai a blank
// alone. Joining with a fixed ", " would read wrongly in both.
TEST_F(BookFixture, TheAnnouncementJoinsItsItemsAsTheWindowsLanguageDoes) {
    auto zh = AppLocalizations::lookup(QStringLiteral("zh"));
    auto th = AppLocalizations::lookup(QStringLiteral("th"));
    ASSERT_TRUE(zh && th);
    NowItem scan = make("scan"), node = make("node");
    scan.title = QStringLiteral("正在扫描");
    node.title = QStringLiteral("节点");
    book.update({scan, node}, true, zh->get());
    EXPECT_EQ(book.announce(), QStringLiteral("正在扫描，节点"));
    // The empty entry is skipped altogether; joining it would leave a doubled separator. A single
    // entry comes back as it is.
    EXPECT_EQ(spokenList(**th, {QStringLiteral("ก"), QString(), QStringLiteral("ข"), QStringLiteral("ค")}),
              QStringLiteral("ก ข ค"));
    EXPECT_EQ(spokenList(AppLocalizations::english(), {QStringLiteral("a")}), QStringLiteral("a"));
}

// The places in the row are kept while items come and go. A leaving item stays listed, closed,
// until its removal time is over, so the view can collapse it without the others jumping.
TEST_F(BookFixture, ALeavingItemCollapsesAndGoesAfter300MsUnlessItComesBack) {
    book.update({make("a"), make("b")});
    clock->advance(NowSlotBook::kOpenAfter);
    book.update({make("c"), make("b")});  // a leaves, c enters first
    EXPECT_FALSE(book.open(QStringLiteral("a")));
    EXPECT_EQ(order(), (std::vector<QString>{"c", "a", "b"}));
    // Stops one millisecond before the removal of "a". It is still kept here, and the update that
    // follows brings it back at the last moment.
    clock->advance(NowSlotBook::kRemoveAfter - Millis(1));
    ASSERT_NE(book.kept(QStringLiteral("a")), nullptr);
    // Back within the 300 ms: it keeps its place and opens at once.
    book.update({make("a"), make("b")});
    EXPECT_TRUE(book.open(QStringLiteral("a")));
    // Steps over the moment at which the first removal was due. The item must survive it: its
    // return has to cancel the old timer, not just open the item again.
    clock->advance(Millis(10));
    EXPECT_NE(book.kept(QStringLiteral("a")), nullptr);
    EXPECT_EQ(order(), (std::vector<QString>{"c", "a", "b"}));
    // c now leaves and is gone 300 ms later.
    clock->advance(NowSlotBook::kRemoveAfter);
    EXPECT_EQ(book.kept(QStringLiteral("c")), nullptr);
    EXPECT_EQ(order(), (std::vector<QString>{"a", "b"}));
}

// ---------------------------------------------------------------- rail and now slot sources

/// A stopped built-in node that starts and stops when asked, and whose
/// information about a healthy node answers a second later, each answer one
/// block higher than the one before.
class SlowInfoNode : public fakes::FakeDeskNode {
  public:
    // Gives the node a state from the beginning. showPhase copies that state and changes its
    // phase, so it relies on there being one.
    explicit SlowInfoNode(DeskClockPtr clock) : clock_(std::move(clock)) { shown = node::LocalNodeState{}; }
    int asked = 0;
    // The number of the request is taken before the wait and used after it. If two requests
    // overlap, each still answers with its own height, 1001 for the first and 1002 for the second,
    // which lets tests tell from the height which answer is shown.
    QCoro::Task<node::NodeInfo> nodeInfo(QString address, bool) override {
        const int n = ++asked;
        node::NodeInfo info;
        info.url = address;
        info.state = node::NodeHealthState::healthy;
        info.source = node::NodeInfoSource::directory;
        co_await clock_->sleep(Millis(1000));
        info.height = 1000 + n;
        co_return info;
    }
    NodeTask<void> start() override {
        showPhase(node::LocalNodePhase::starting);
        co_return {};
    }
    NodeTask<void> stop() override {
        showPhase(node::LocalNodePhase::stopped);
        co_return {};
    }
    // Changes the phase alone and passes the state on through show, which tells the listeners. The
    // remaining fields stay as they were, so a reaction can be traced to the phase.
    void showPhase(node::LocalNodePhase phase) {
        node::LocalNodeState s = *shown;
        s.phase = phase;
        show(std::move(s));
    }

  private:
    DeskClockPtr clock_;
};

/// The demonstration's invoices with one invoice waiting to be paid.
class InvoiceWallet : public fakes::ForwardingInvoices {
  public:
    InvoiceWallet(InvoicesApi& to, DeskClockPtr clock) : ForwardingInvoices(to), clock_(std::move(clock)) {}
    // The times hang on the manual clock: received a minute ago, valid for another hour. The
    // invoice thus stays unpaid and unexpired for as long as the tests advance the clock.
    DeskTask<InvoiceBook> invoices() override {
        InvoiceBook book;
        book.now = clock_->now();
        IncomingInvoice i;
        i.id = QStringLiteral("a");
        i.receivedAt = book.now.addSecs(-60);
        i.expiresAt = book.now.addSecs(3600);
        book.invoices.push_back(i);
        co_return book;
    }
    // Checking gives the same book as reading, so neither path makes the invoice appear or vanish.
    DeskTask<InvoiceBook> checkInvoices() override { co_return co_await invoices(); }

  private:
    DeskClockPtr clock_;
};

/// The demonstration's port with one invoice waiting to be paid.
DeskWalletApiPtr invoicePort(DeskClockPtr clock, const settings::HostSettings& host) {
    auto demo = demoPort(clock, host);
    // Shares the clock with the demonstration, so the invoice's times and the tests' waits are
    // measured alike.
    return fakes::portWith(demo, &fakes::Overrides::invoices, std::make_shared<InvoiceWallet>(*demo->invoices, clock));
}

// Checks the part that fetches: the sources read from node, settings and wallet and hand the
// result to the views. `chosen` and `choiceReads` let a test set the stored choice and count how
// often it is asked for.
struct SourcesFixture : ::testing::Test {
    const AppLocalizations& l = AppLocalizations::english();
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    DeskWalletApiPtr wallet;
    std::shared_ptr<DeskProviders> providers = std::make_shared<DeskProviders>();
    std::unique_ptr<DeskController> controller;
    DeskNav nav{DeskRoute::overview};
    std::unique_ptr<DeskShellViews> views;
    std::unique_ptr<SlowInfoNode> node;
    bool chosen = false;
    int choiceReads = 0;

    // The wallet is unlocked and the controller refreshed before any view exists. Nesting the
    // refresh in the unlock's continuation fixes that order. The tests dereference the status
    // freely, so SetUp asserts that it is there.
    void SetUp() override {
        loadShippedSettings();
        wallet = invoicePort(clock, *settings::hostSettings());
        providers->api = wallet;
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        bool done = false;
        wallet->wallets.unlock(QStringLiteral("demonstration"), false).then([&](DeskResult<bool>) {
            controller->refresh().then([&](DeskResult<void>) { done = true; });
        });
        settle([&] { return done; });
        ASSERT_TRUE(controller->state().status);
        views = std::make_unique<DeskShellViews>(controller.get(), &nav, nullptr, providers->sending, clock);
        // Set after the first refresh. The port receives a plain pointer; the fixture owns the
        // node, and the sources made inside the tests are gone before it.
        node = std::make_unique<SlowInfoNode>(clock);
        wallet->node = node.get();
    }
    template <typename F>
    void settle(F&& until) {
        // Moves the clock 10 ms per round for at most 200 rounds, 2 s in total. That covers one
        // answer of the slow node, which takes 1 s. It returns without complaint if the condition
        // never holds, so the tests check the result themselves afterwards.
        for (int i = 0; i < 200 && !until(); ++i) {
            clock->advance(Millis(10));
            QCoreApplication::processEvents();
        }
    }
    DeskShellSources::Parts parts() {
        DeskShellSources::Parts p;
        // Reads `chosen` when called, not when the parts are made, so a test can change the stored
        // choice while the sources are running.
        p.builtinChosen = [this]() -> QCoro::Task<bool> {
            ++choiceReads;
            co_return chosen;
        };
        return p;
    }
    /// The node row the pure rules give for this state with `info` as the node's information.
    RailItem expectedNode(std::optional<node::NodeInfo> info, std::optional<node::NodeFailover> failover = {}) const {
        RailNodeInputs in;
        in.prefs = views->prefs()->prefs();
        in.info = std::move(info);
        in.failover = std::move(failover);
        in.health = controller->state().status->nodeHealth;
        if (in.prefs.builtin) in.localNode = node->state();
        return railItems(l, controller->state(), in).front();
    }
    QString nodeUrl() const { return controller->state().status->node.url; }
};

TEST_F(SourcesFixture, NodeInformationIsFetchedOnceAndARefreshKeepsTheOldAnswerUntilTheNewOne) {
    // Creating the sources starts the first fetch. The row is there at once, built without any
    // node information, and the answer follows a second later.
    DeskShellSources sources(controller.get(), views.get(), parts());
    EXPECT_EQ(views->rail()->railItems().front(), expectedNode(std::nullopt));
    EXPECT_EQ(node->asked, 1);
    views->rail()->rebuild();
    EXPECT_EQ(node->asked, 1) << "a second pass while the first fetch runs asks again";

    settle([&] { return sources.fetching() == 0; });
    auto first = sources.nodeInfo(nodeUrl());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->height, 1001);
    const RailItem shown = views->rail()->railItems().front();
    EXPECT_EQ(shown, expectedNode(first));
    // Guards the comparison above: if the row looked the same with and without information, the
    // test could not show that the information arrived.
    EXPECT_NE(shown, expectedNode(std::nullopt)) << "the information must change the row";

    // Marks the answer as outdated without removing it from the row. The rebuild then asks again,
    // and until the new answer comes the old one remains visible instead of a flicker to "nothing
    // known".
    sources.dropNodeInfo(nodeUrl());
    views->rail()->rebuild();
    EXPECT_EQ(node->asked, 2);
    EXPECT_EQ(views->rail()->railItems().front(), shown) << "the row fell back while the new answer was on its way";
    settle([&] { return sources.fetching() == 0; });
    EXPECT_EQ(sources.nodeInfo(nodeUrl())->height, 1002);
}

TEST_F(SourcesFixture, TheBuiltInNodeRowFollowsTheChoiceAndTheNodeState) {
    DeskShellSources sources(controller.get(), views.get(), parts());
    settle([&] { return sources.fetching() == 0; });
    EXPECT_FALSE(views->prefs()->prefs().builtin);
    // The number of reads so far, to compare with after the node has started. How many the sources
    // made while starting up is left open.
    const int reads = choiceReads;

    // The user chose the built-in node; it starts: the choice is read again.
    chosen = true;
    node->start().then([](auto) {});
    // Waits for the effect on the settings, which needs both the node's change of phase and the
    // read of the choice that it sets off.
    settle([&] { return views->prefs()->prefs().builtin; });
    EXPECT_GT(choiceReads, reads);
    ASSERT_TRUE(views->prefs()->prefs().builtin);
    ASSERT_TRUE(node->state());
    EXPECT_EQ(node->state()->phase, node::LocalNodePhase::starting);
    const RailItem starting = views->rail()->railItems().front();
    EXPECT_EQ(starting, expectedNode(std::nullopt));

    // A new state without a phase change only builds the row again.
    const int before = choiceReads;
    node->stop().then([] {});
    QCoreApplication::processEvents();
    EXPECT_NE(views->rail()->railItems().front(), starting) << "the stopped node still shows as starting";
    EXPECT_EQ(views->rail()->railItems().front(), expectedNode(std::nullopt));
    // Going from starting to stopped is a change of phase, so the stored choice is read exactly
    // once more. More reads would mean that a mere rebuild of the row also asks the store.
    EXPECT_EQ(choiceReads, before + 1);
}

// A read of the choice that answers after a new choice was stored predates
// it: the stored choice holds until the next read.
TEST_F(SourcesFixture, AReadOfTheChoiceBegunBeforeAChoiceWasStoredDoesNotUndoIt) {
    // The read answers what the store held when it began, once let go.
    auto answer = std::make_shared<QPromise<bool>>();
    bool answered = false;
    auto p = parts();
    p.builtinChosen = [&, answer]() -> QCoro::Task<bool> {
        ++choiceReads;
        const bool held = co_await answer->future();
        answered = true;
        co_return held;
    };
    DeskShellSources sources(controller.get(), views.get(), std::move(p));
    // Makes sure the read has begun before the choice is stored. Otherwise the late answer would
    // not be an older one and the test would prove nothing.
    ASSERT_GT(choiceReads, 0);
    sources.choiceStored(true);
    EXPECT_TRUE(views->prefs()->prefs().builtin);
    // The held read is now let go and answers "false", the value from before the choice. It
    // finishes after the newer "true" was stored, and must lose against it.
    answer->start();
    answer->addResult(false);
    answer->finish();
    settle([&] { return answered; });
    ASSERT_TRUE(answered);
    // One more turn of the event loop after the read returned, so the sources have had the chance
    // to act on the answer before the final check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(views->prefs()->prefs().builtin) << "an older read overruled the stored choice";
}

TEST_F(SourcesFixture, AFailoverAndWaitingInvoicesReachTheRailAndTheNowSlot) {
    // The probe says that any node answers, so the move further down depends only on the reported
    // outage and the list of nodes.
    DeskFailoverWatch failover(controller.get(), DeskFailoverTimes{},
                               [](QString, std::chrono::milliseconds) -> QCoro::Task<bool> { co_return true; });
    DeskInvoices invoices(DeskInvoices::Parts{.api = wallet, .clock = clock, .refresh = [] {}});
    auto p = parts();
    p.failover = &failover;
    p.invoices = &invoices;
    // Declared after the failover watch and the invoices, whose addresses it holds, and so
    // destroyed before them.
    DeskShellSources sources(controller.get(), views.get(), p);
    settle([&] { return sources.fetching() == 0; });

    // Invoices switched on: the book loads and the now slot counts the waiting one.
    DeskState on = controller->state();
    // Works on a copy of the state and hands it to the invoices directly. The controller's own
    // settings stay as they are.
    on.settings.advanced = on.settings.advanced.withExperimental(platform::AdvancedFeature::invoices, true);
    invoices.follow(on);
    settle([&] { return invoices.badge() > 0; });
    EXPECT_EQ(invoices.badge(), 1);
    bool counted = false;
    // Looks for the count itself among the rows, as text. Which row carries it is left open, so a
    // new item ahead of it does not break the test.
    for (const auto& r : views->now()->rows())
        if (r.toMap().value(QStringLiteral("detail")) == QStringLiteral("1")) counted = true;
    EXPECT_TRUE(counted) << "no now-slot row carries the invoice count";

    // The wallet's own node on the internet stops answering and the watch moves the wallet away.
    const QString own = QStringLiteral("https://mine.example.net");
    bool onOwn = false;
    // The refresh runs only after the switch is complete; the state would otherwise still name the
    // former node when the test goes on.
    wallet->nodes.useNode(own).then(
        [&](DeskResult<void>) { controller->refresh().then([&](DeskResult<void>) { onOwn = true; }); });
    settle([&] { return onOwn; });
    ASSERT_EQ(nodeUrl(), own);
    // The list holds the node in use and one other, so there is exactly one place to move to. The
    // outage is reported before the move is tried, since it is the reason for moving.
    failover.watch().nodes = [own] { return QStringList{own, QStringLiteral("https://other.example.org")}; };
    failover.watch().reportDown();
    bool moved = false;
    failover.watch().tryMove().then([&] { moved = true; });
    settle([&] { return moved; });
    ASSERT_TRUE(failover.failover()) << "the test's wallet did not fail over";
    const auto d = views->rail()->railItems().front().details;
    ASSERT_FALSE(d.isEmpty());
    // The first detail of the node's row names the host that was left, built here with the same
    // language function the rail uses.
    EXPECT_EQ(d.front(), l.deskNodeFailoverInsteadOf(nodeHost(own)));
}

// ---------------------------------------------------------------- own node

/// A node whose information says it is syncing, 1,200 blocks behind a tip of 1,000.
class SyncingNode : public fakes::FakeDeskNode {
  public:
    // The class is worked out from the address and from whether the user marked the node, so the
    // own-node rules see the class a real answer would give. If the address yields none, the node
    // counts as public.
    QCoro::Task<node::NodeInfo> nodeInfo(QString address, bool mine) override {
        node::NodeInfo info;
        info.url = address;
        const auto cls = net::nodeClassOf(address, mine);
        info.nodeClass = cls ? *cls : net::NodeClass::publicNode;
        info.source = node::NodeInfoSource::limited;
        info.state = node::NodeHealthState::degraded;
        info.head = node::NodeHead::syncing;
        info.behind = 1200;
        info.networkHeight = 1000;
        co_return info;
    }
};

// Three situations, each with new sources in a block of its own so that no answer is carried over:
// no stored secret, a stored one on the home network, and one for a node on the internet while Tor
// is on. `asked` records each request that would have carried the secret.
TEST_F(SourcesFixture, OwnNodeProgressNeedsTheStoredSecretAndNeverTravelsOverTor) {
    const QString own = QStringLiteral("http://192.168.1.20:3413");
    bool onOwn = false;
    wallet->nodes.useNode(own).then(
        [&](DeskResult<void>) { controller->refresh().then([&](DeskResult<void>) { onOwn = true; }); });
    settle([&] { return onOwn; });
    ASSERT_EQ(nodeUrl(), own);

    auto secrets = std::make_shared<MemorySecretStore>();
    SyncingNode syncing;
    QStringList asked;
    auto p = parts();
    wallet->node = &syncing;
    p.secrets = secrets;
    // Notes address and secret together, then answers with a sync at block 500 of 1,000. An empty
    // list afterwards proves that the secret was not handed out at all, which the text on the slot
    // alone could not show.
    p.ownerStatus = [&](QString url, QString secret) -> QCoro::Task<std::optional<node::NodeStatusInfo>> {
        asked << url + QLatin1Char(' ') + secret;
        node::NodeStatusInfo status;
        status.syncStatus = QStringLiteral("body_sync");
        status.connections = 8;
        node::NodeSyncInfo sync;
        sync.currentHeight = 500;
        sync.highestHeight = 1000;
        status.syncInfo = sync;
        co_return status;
    };
    // Reads the detail from the slot's rows as the window gets them. Nothing comes back while
    // there is no row for the own node, which the waiting conditions below use.
    auto ownDetail = [&]() -> std::optional<QString> {
        for (const auto& r : views->now()->rows())
            if (r.toMap().value(QStringLiteral("id")) == QStringLiteral("own-node"))
                return r.toMap().value(QStringLiteral("detail")).toString();
        return std::nullopt;
    };

    {
        // No secret stored: the blocks behind, and the node is never asked.
        DeskShellSources sources(controller.get(), views.get(), p);
        views->now()->rebuild();
        settle([&] { return sources.fetching() == 0 && ownDetail(); });
        EXPECT_EQ(ownDetail(), QStringLiteral("1,200 behind"));
        EXPECT_TRUE(asked.isEmpty());
    }
    bool written = false;
    // Stored with a blank in front and a line break behind, as pasted text often has. The request
    // recorded later must show the value without them.
    secrets->write(ownerSecretKey(own), QStringLiteral(" s3cret\n")).then([&](auto) { written = true; });
    settle([&] { return written; });
    {
        // With the secret: the fraction of the owner's status (blocks 500 of 1,000 is 90 % overall).
        DeskShellSources sources(controller.get(), views.get(), p);
        views->now()->rebuild();
        settle([&] { return sources.fetching() == 0 && ownDetail() == QStringLiteral("90%"); });
        EXPECT_EQ(ownDetail(), QStringLiteral("90%"));
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.front(), own + QStringLiteral(" s3cret"));
    }
    // The recorded requests of the block before are dropped, so the check for an empty list speaks
    // only of the coming one.
    asked.clear();
    {
        // The user's own node on the internet, over https: asked without Tor,
        // never while Tor carries the wallet's traffic.
        const QString remote = QStringLiteral("https://mine.example.net");
        SettingsPrefs prefs = views->prefs()->prefs();
        // An internet address is not taken for the user's own node by itself; the mark in the
        // preferences makes it one. Without it the row would be missing and the test would pass
        // for the wrong reason.
        prefs.mineNodes.insert(remote);
        views->prefs()->set(prefs);
        bool moved = false;
        wallet->nodes.useNode(remote).then(
            [&](DeskResult<void>) { controller->refresh().then([&](DeskResult<void>) { moved = true; }); });
        settle([&] { return moved; });
        ASSERT_EQ(nodeUrl(), remote);
        bool put = false;
        secrets->write(ownerSecretKey(remote), QStringLiteral("other")).then([&](auto) { put = true; });
        settle([&] { return put; });
        bool saved = false;
        controller->setTor(true).then([&](DeskResult<void>) { saved = true; });
        settle([&] { return saved; });
        // Confirms that Tor counts as on in the state before the sources are built. If it were
        // off, a request with the secret would be allowed and the check below would mean something
        // else.
        ASSERT_NE(deskNetTor(controller->state()), net::TorState::off);
        DeskShellSources sources(controller.get(), views.get(), p);
        views->now()->rebuild();
        settle([&] { return sources.fetching() == 0 && ownDetail(); });
        EXPECT_TRUE(asked.isEmpty()) << "the owner secret went out while Tor is on";
        // The row falls back to the count of blocks behind, so the user still sees progress
        // although the node's owner status was not asked for.
        EXPECT_EQ(ownDetail(), QStringLiteral("1,200 behind"));
    }
}

// ---------------------------------------------------------------- guided tour

TEST(TourSteps, TheTableWithAndWithoutTheInvoicesStep) {
    struct Row {
        DeskRoute route;
        QStringList targets;
        QString nav;
        QString sub;
    };
    // The complete table with the invoices step in fourth place. Settings pages have two marks,
    // the entry in the sidebar and the one in the settings' own list; the other steps leave the
    // second empty.
    const std::vector<Row> want{
        {DeskRoute::overview, {QStringLiteral("balance")}, QStringLiteral("nav-overview"), {}},
        {DeskRoute::send, {QStringLiteral("send-methods")}, QStringLiteral("nav-send"), {}},
        {DeskRoute::receive,
         {QStringLiteral("receive-murabox"), QStringLiteral("receive-files")},
         QStringLiteral("nav-receive"),
         {}},
        {DeskRoute::invoices, {QStringLiteral("invoices-tabs")}, QStringLiteral("nav-invoices"), {}},
        {DeskRoute::activity, {QStringLiteral("activity-list")}, QStringLiteral("nav-activity"), {}},
        {DeskRoute::contacts, {QStringLiteral("contacts-list")}, QStringLiteral("nav-contacts"), {}},
        {DeskRoute::settingsNode,
         {QStringLiteral("node-server")},
         QStringLiteral("nav-settings"),
         QStringLiteral("subnav-settingsNode")},
        {DeskRoute::settingsAdvanced,
         {QStringLiteral("advanced-top")},
         QStringLiteral("nav-settings"),
         QStringLiteral("subnav-settingsAdvanced")},
        {DeskRoute::settingsHelp,
         {QStringLiteral("help-top")},
         QStringLiteral("nav-settings"),
         QStringLiteral("subnav-settingsHelp")},
    };
    const AppLocalizations& l = AppLocalizations::english();
    for (const bool invoices : {true, false}) {
        const auto steps = deskTourStepsFor(invoices);
        std::vector<Row> expected = want;
        // Index 3 is the invoices step. The rest must move up unchanged, so the shorter tour is
        // expected to be the same table with one row taken out.
        if (!invoices) expected.erase(expected.begin() + 3);
        ASSERT_EQ(steps.size(), expected.size()) << "invoices " << invoices;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].route, expected[i].route) << i;
            EXPECT_EQ(steps[i].targets, expected[i].targets) << i;
            EXPECT_EQ(steps[i].navId(), expected[i].nav) << i;
            EXPECT_EQ(steps[i].subId(), expected[i].sub) << i;
            EXPECT_FALSE(steps[i].title(l).isEmpty()) << i;
            EXPECT_FALSE(steps[i].body(l).isEmpty()) << i;
        }
    }
    EXPECT_EQ(deskInvoicesRoute(), DeskRoute::invoices);
    // Seven steps in, counted with invoices: index 6 is the node's settings page, whose title
    // names the way to it.
    EXPECT_EQ(tourStepsFor(true)[6].title(l), QStringLiteral("Settings › Node"));
}

TEST(TourGeometry, TheBubbleSitsInTheContentAreaAndTheHoleStopsAboveIt) {
    struct BubbleCase {
        double width;
        double scale;
        TourBubble want;
    };
    // At this scale the margin is 13 on each side, so a width of 400 leaves 400 - 26 = 374, and a
    // width of 20 leaves a negative rest that is raised to 0. On wide windows the bubble stops
    // growing at 468 and is centred in what the sidebar leaves free.
    const BubbleCase bubbles[] = {
        {400, 1.0625, {13, 374}},    // phone: the whole width less the margins
        {1200, 1.0625, {485, 468}},  // beside the full sidebar: 238 + (1200 - 238 - 468) / 2
        {800, 1.0625, {205, 468}},   // beside the compact sidebar: 77 + 127.5, rounded up
        {20, 1.0625, {13, 0}},       // too narrow for any bubble
    };
    for (const auto& c : bubbles) EXPECT_EQ(tourBubble(c.width, c.scale), c.want) << c.width;

    const QSizeF area(1000, 800);
    const double s = 1.0;
    struct HoleCase {
        QRectF target;
        std::optional<double> bubbleTop;
        QRectF want;
    };
    // With the bubble's top at 600 the hole may reach down to 588. From 100 that leaves 488. From
    // 508 it would leave exactly 80, which is too little, so the hole keeps its full height and
    // runs on behind the bubble. The last target is clipped to 8 from each edge: 1000 - 16 = 984
    // and 800 - 16 = 784.
    const HoleCase holes[] = {
        // Inside the area, far above the bubble: unchanged.
        {QRectF(100, 100, 300, 200), 600.0, QRectF(100, 100, 300, 200)},
        // Taller than the room above the bubble: cut 12 above its top.
        {QRectF(100, 100, 300, 600), 600.0, QRectF(100, 100, 300, 488)},
        // Cutting would leave 80 or less: it runs behind the bubble.
        {QRectF(100, 508, 300, 200), 600.0, QRectF(100, 508, 300, 200)},
        // Kept 8 inside every edge of the area.
        {QRectF(-20, -20, 1100, 900), std::nullopt, QRectF(8, 8, 984, 784)},
    };
    for (const auto& c : holes) EXPECT_EQ(tourHole(c.target, area, c.bubbleTop, s), c.want) << c.target.top();
}

/// A store whose every operation fails, as a locked keyring does.
class FailingSecretStore : public core::SecretStore {
  public:
    // Fails with an error instead of returning an empty value. The difference matters to the
    // callers: an empty value means that nothing was stored, an error that nobody knows.
    QCoro::Task<core::SecretResult<std::optional<QString>>> read(QString) override {
        co_return std::unexpected(core::SecretStoreError{QStringLiteral("locked")});
    }
    QCoro::Task<core::SecretResult<void>> write(QString, QString) override {
        co_return std::unexpected(core::SecretStoreError{QStringLiteral("locked")});
    }
    QCoro::Task<core::SecretResult<void>> remove(QString) override {
        co_return std::unexpected(core::SecretStoreError{QStringLiteral("locked")});
    }
};

struct TourFixture : ::testing::Test {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    DeskWalletApiPtr wallet;
    std::shared_ptr<DeskProviders> providers = std::make_shared<DeskProviders>();
    std::unique_ptr<DeskController> controller;
    DeskNav nav{DeskRoute::unlock};
    std::shared_ptr<core::SecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<DeskStore> store;
    std::unique_ptr<DeskTourController> tour;

    // Switches the automatic opening on, which is off for the rest of the program. The setting is
    // global, so TearDown has to switch it off again or later tests would find a tour over their
    // pages.
    void SetUp() override {
        setDeskTourAuto(true);
        loadShippedSettings();
        wallet = invoicePort(clock, *settings::hostSettings());
        providers->api = wallet;
        providers->clock = clock;
    }
    void TearDown() override { setDeskTourAuto(false); }
    /// The controller and the tour, then the wallet opened on the unlock page.
    void start(const QString& stored = {}) {
        if (!stored.isEmpty()) {
            bool put = false;
            secrets->write(QStringLiteral("desk.settings"), stored).then([&](auto) { put = true; });
            settle([&] { return put; });
        }
        store = std::make_shared<DeskStore>(secrets);
        controller = std::make_unique<DeskController>(providers);
        tour = std::make_unique<DeskTourController>(controller.get(), &nav, clock);
        tour->setStore(store);
        bool done = false;
        wallet->wallets.unlock(QStringLiteral("demonstration"), false).then([&](DeskResult<bool>) {
            controller->refresh().then([&](DeskResult<void>) { done = true; });
        });
        settle([&] { return done; });
    }
    /// Runs what is due without moving the clock.
    template <typename F>
    void settle(F&& until) {
        // Stops after 100 rounds at the latest. The clock stands still meanwhile, so waiting for a
        // result here can never bring the automatic opening nearer.
        for (int i = 0; i < 100 && !until(); ++i) {
            clock->settle();
            QCoreApplication::processEvents();
        }
    }
    // Advances the clock and then turns the event loop several times, because opening the tour
    // involves a read of the store whose steps are continued through the loop.
    void pass(Millis by) {
        clock->advance(by);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    // Reads the flag back through the store and not from the controller's state, so it proves that
    // the flag was saved. A failed read counts as not seen.
    bool storedSeen() {
        std::optional<bool> seen;
        store->settings().then([&](SecretResult<DeskSettings> s) { seen = s && s->tourSeen; });
        settle([&] { return seen.has_value(); });
        return seen.value_or(false);
    }
};

// The wait begins when the overview is shown. One millisecond before its end the tour is closed,
// at its end it opens, at the first step. It is marked as seen on opening, not on finishing, so a
// tour broken off halfway does not return at the next start.
TEST_F(TourFixture, AFirstStartOpensOnce900MsAfterTheOverviewAndKeepsItSeen) {
    start();
    EXPECT_FALSE(tour->seen());
    nav.reset(DeskRoute::overview);
    pass(DeskTourController::kAutoOpenAfter - Millis(1));
    EXPECT_FALSE(tour->isOpen());
    pass(Millis(1));
    ASSERT_TRUE(tour->isOpen());
    EXPECT_EQ(tour->step(), 0);
    EXPECT_TRUE(tour->seen());
    EXPECT_TRUE(controller->state().settings.tourSeen);
    EXPECT_TRUE(storedSeen());

    // Ending it from another page shows the overview; coming back does not open it again.
    tour->goTo(1);
    EXPECT_EQ(nav.current(), DeskRoute::send);
    tour->end();
    EXPECT_FALSE(tour->isOpen());
    EXPECT_EQ(nav.current(), DeskRoute::overview);
    nav.go(DeskRoute::activity);
    nav.go(DeskRoute::overview);
    // Twice the waiting time on the overview, so an automatic opening would certainly have come.
    // The seen flag set earlier is what prevents it.
    pass(DeskTourController::kAutoOpenAfter * 2);
    EXPECT_FALSE(tour->isOpen());
}

TEST_F(TourFixture, LeavingTheOverviewInTimeOrAStoredSeenFlagKeepsItClosed) {
    start();
    nav.reset(DeskRoute::overview);
    // Leaves the overview after 500 of the 900 ms. The wait must be given up, not merely
    // continued, and a tour that did not open must not count as seen.
    pass(Millis(500));
    nav.go(DeskRoute::send);
    pass(DeskTourController::kAutoOpenAfter);
    EXPECT_FALSE(tour->isOpen()) << "the tour opened over another page";
    EXPECT_FALSE(tour->seen());

    // Another window stored "seen" meanwhile: the store is asked before opening.
    bool put = false;
    // Written past the controller, whose state still says "not seen". openIfUnseen has to read the
    // store to notice it; it then stays closed and takes the flag over.
    secrets->write(QStringLiteral("desk.settings"), QStringLiteral(R"({"tourSeen":true})")).then([&](auto) {
        put = true;
    });
    settle([&] { return put; });
    std::optional<bool> opened;
    tour->openIfUnseen().then([&](bool o) { opened = o; });
    settle([&] { return opened.has_value(); });
    EXPECT_EQ(opened, false);
    EXPECT_FALSE(tour->isOpen());
    EXPECT_TRUE(tour->seen());

    // "Show the tour again" opens it at the first step all the same.
    tour->startTour();
    EXPECT_TRUE(tour->isOpen());
    EXPECT_EQ(tour->step(), 0);
}

TEST_F(TourFixture, AnUnreadableStoreDoesNotBlockTheTourAndAFailedSaveKeepsItSeen) {
    // Exchanged before start, because the store is built over whatever `secrets` holds at that
    // moment.
    secrets = std::make_shared<FailingSecretStore>();
    start();
    std::optional<bool> opened;
    tour->openIfUnseen().then([&](bool o) { opened = o; });
    settle([&] { return opened.has_value(); });
    // A flag that cannot be read is treated as "not seen". Showing the tour once too often is the
    // milder outcome compared with a new user not getting it.
    EXPECT_EQ(opened, true);
    EXPECT_TRUE(tour->isOpen());
    EXPECT_TRUE(logged(QStringLiteral("seen flag not read: SecretStoreError")));
    // The save runs on its own after the opening, so its failure shows up later; the wait is for
    // the log line itself.
    settle([&] { return logged(QStringLiteral("tour seen not saved: SecretStoreError")); });
    EXPECT_TRUE(logged(QStringLiteral("tour seen not saved: SecretStoreError")));
    EXPECT_TRUE(tour->seen());
    // The flag is put into the controller's settings even though saving failed. Those settings are
    // written as a whole, so the next successful save carries it along.
    EXPECT_TRUE(controller->state().settings.tourSeen) << "the next settings save would lose the flag";
    tour->close();
    EXPECT_FALSE(tour->isOpen());
    EXPECT_TRUE(tour->seen());
}

TEST_F(TourFixture, EachStepOpensThePageOfTheStepsTheOverlayReadAlthoughTheSidebarChangedSince) {
    start();
    nav.reset(DeskRoute::overview);
    tour->startTour();
    // The overlay reads its steps once, here without the invoices entry.
    const QVariantList shown = tour->steps();
    ASSERT_EQ(shown.size(), 8);
    ASSERT_EQ(shown[3].toMap()[QStringLiteral("route")].toString(), QStringLiteral("activity"));

    // Invoices come on while the tour runs: the fourth step is still the
    // activity page the bubble speaks of, not the invoices page.
    DeskSettings on = controller->state().settings;
    on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::invoices, true);
    controller->saveSettings(on).then([](DeskResult<void>) {});
    // Makes sure that the sidebar has really changed. If the feature had not come on, step 3 would
    // be the activity page anyway.
    ASSERT_TRUE(deskInvoicesShown(controller->state(), controller->api()));
    tour->goTo(3);
    EXPECT_EQ(nav.current(), DeskRoute::activity);
    // The last step is checked too: a list that had quietly grown to nine would open the page
    // before it here.
    tour->goTo(7);
    EXPECT_EQ(nav.current(), DeskRoute::settingsHelp);

    // A tour opened again reads the sidebar as it is now.
    tour->end();
    tour->startTour();
    // Nine steps now, and the fourth is the invoices page: the list is taken anew with each start
    // of the tour, not once for the program.
    EXPECT_EQ(tour->steps().size(), 9);
    tour->goTo(3);
    EXPECT_EQ(nav.current(), DeskRoute::invoices);
}

TEST_F(TourFixture, ALockOrAWalletClosedUnderneathEndsTheTourForGood) {
    struct Case {
        const char* name;
        std::function<void(DeskShellLock&)> leave;
    };
    // Two ways to lose the wallet: the user locks it, or it closes by itself and the reason is
    // set. They reach the unlock page by different paths, so the tour has to react to both.
    const std::vector<Case> cases{
        {"lock", [](DeskShellLock& l) { l.lock(); }},
        {"closed underneath",
         [this](DeskShellLock&) { providers->closed->set(QStringLiteral("The wallet could not be opened again")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        DeskShellLock lock(controller.get(), &nav, clock);
        nav.reset(DeskRoute::overview);
        tour->startTour();
        // Moves on from the first step, so that a tour wrongly continued after the next unlock
        // would differ from one newly opened.
        tour->goTo(1);
        ASSERT_TRUE(tour->isOpen());
        c.leave(lock);
        settle([&] { return nav.current() == DeskRoute::unlock; });
        ASSERT_EQ(nav.current(), DeskRoute::unlock);
        EXPECT_FALSE(tour->isOpen()) << "the tour stays open over the unlock page";

        // The next unlock shows the overview without the old tour.
        bool done = false;
        wallet->wallets.unlock(QStringLiteral("demonstration"), false).then([&](DeskResult<bool>) {
            controller->refresh().then([&](DeskResult<void>) { done = true; });
        });
        // The wallet is open again before the overview is shown, as after a normal unlock. The
        // wait that follows is long enough for an automatic opening, so a closed tour is a real
        // result.
        settle([&] { return done; });
        nav.reset(DeskRoute::overview);
        pass(DeskTourController::kAutoOpenAfter * 2);
        EXPECT_FALSE(tour->isOpen());
        EXPECT_TRUE(tour->seen());
        QCoreApplication::processEvents();
    }
}

// ---------------------------------------------------------------- wallet-wide reactions

namespace {

/// A pairing service that keeps the triggers it was asked to collect with.
class CollectingPairing : public PairingApi {
  public:
    // The triggers are kept in their order, because the tests care about which came first as well
    // as how many there were.
    std::vector<core::PairingCollectTrigger> triggers;
    // Answers supported(). Turning it off plays a service that cannot pair, without replacing the
    // object that the reactions already hold.
    bool on = true;
    bool supported() const override { return on; }
    QCoro::Task<AppResult<std::vector<PairingRecord>>> pairings() override { co_return std::vector<PairingRecord>{}; }
    QCoro::Task<AppResult<PairingCard>> showCard(QString name) override {
        co_return PairingCard{QStringLiteral("c"), name};
    }
    QCoro::Task<AppResult<std::optional<PairingSlate>>> slateOf(QString) override {
        co_return std::optional<PairingSlate>();
    }
    void setConnectionServers(std::optional<QStringList>) override {}
    QCoro::Task<int> collect(core::PairingCollectTrigger trigger) override {
        triggers.push_back(trigger);
        co_return 0;
    }
    // Sends an event as the real service would, so the tests go through the same signal path as
    // the application.
    void send(core::PairingEvent e) { emit pairingEvent(e); }
};

/// The balance reads of the demonstration and an older wallet's history
/// waiting for the user, with the answers given.
struct CountingWallet {
    // Shared by the payments and the history below, so the tests set and read everything in one
    // place after the port has taken the two objects over.
    int balances = 0;
    std::vector<ImportConflict> oldConflicts;
    // One entry per answer given. An entry without a value is a cancelled question, one with a map
    // holds the choices, so "not asked", "cancelled" and "answered" can be told apart.
    std::vector<std::optional<std::map<QString, QString>>> answers;
    bool failResolve = false;
};

class CountingPayments : public fakes::ForwardingPayments {
  public:
    CountingPayments(PaymentsApi& to, std::shared_ptr<CountingWallet> w) : ForwardingPayments(to), w_(std::move(w)) {}
    DeskTask<Balance> balance() override {
        // Counts a read and then passes it on, so the state refresh still gets a real balance. The
        // count is how the tests notice that a refresh took place.
        ++w_->balances;
        co_return co_await ForwardingPayments::balance();
    }

  private:
    std::shared_ptr<CountingWallet> w_;
};

class CountingHistory : public fakes::ForwardingHistory {
  public:
    CountingHistory(HistoryApi& to, std::shared_ptr<CountingWallet> w) : ForwardingHistory(to), w_(std::move(w)) {}
    std::vector<ImportConflict> oldHistoryConflicts() const override { return w_->oldConflicts; }
    DeskTask<void> resolveOldHistory(std::optional<std::map<QString, QString>> choices) override {
        // The answer is recorded and the conflicts cleared before the failure is returned. After a
        // failed answer the wallet therefore reports no more conflicts unless a test puts new ones
        // in.
        w_->answers.push_back(choices);
        w_->oldConflicts.clear();
        if (w_->failResolve)
            co_return std::unexpected(DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrWalletBusy));
        co_return DeskResult<void>();
    }

  private:
    std::shared_ptr<CountingWallet> w_;
};

// Drives the reactions with real invoices and pairing objects over a faked wallet and service.
// Toasts arrive here as text and tone. `notice` and `onScreen` replace the rules that choose the
// words and look at the open pages.
struct ReactionsFixture : ::testing::Test {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<CountingWallet> wallet = std::make_shared<CountingWallet>();
    std::shared_ptr<DeskProviders> providers = std::make_shared<DeskProviders>();
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<DeskInvoices> invoices;
    std::shared_ptr<CollectingPairing> service = std::make_shared<CollectingPairing>();
    std::unique_ptr<DeskPairing> pairing;
    std::unique_ptr<DeskShellReactions> reactions;
    std::vector<std::pair<QString, int>> toasts;
    std::optional<PairingNotice> notice;
    bool onScreen = false;

    void SetUp() override {
        loadShippedSettings();
        auto demo = demoPort(clock, *settings::hostSettings());
        auto own = fakes::overridesOf(demo);
        // Each replacement is placed in `own` together with its owner, and `own` is moved into the
        // port only after the last one. The demonstration's own parts stay reachable behind the
        // replacements, which forward to them.
        own.payments = &fakes::kept(own, std::make_shared<CountingPayments>(demo->payments, wallet));
        own.history = &fakes::kept(own, std::make_shared<CountingHistory>(*demo->history, wallet));
        providers->api = fakes::fakePort(std::move(own));
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        DeskInvoices::Parts ip;
        ip.api = providers->api;
        ip.clock = clock;
        invoices = std::make_unique<DeskInvoices>(std::move(ip));
        // Returns the same service for every state, so a change of wallet shows in what the
        // pairing object does with the events, not in another sender.
        pairing = std::make_unique<DeskPairing>([this](const DeskState&) { return service; });
        pairing->follow(walletState(QStringLiteral("w-1"), 1));
        DeskShellReactions::Parts parts;
        parts.controller = controller.get();
        parts.invoices = invoices.get();
        parts.pairing = pairing.get();
        parts.clock = clock;
        parts.amountText = [](std::int64_t atomic) { return QString::number(atomic / 1e8, 'f', 4); };
        // Hands out whatever the test has put into `notice`; empty means that the event has no
        // words. The words themselves are checked in the tests of the notices.
        parts.noticeOf = [this](const AppLocalizations&, const core::PairingEvent&) { return notice; };
        parts.onScreen = [this](const core::PairingEvent&) { return onScreen; };
        reactions = std::make_unique<DeskShellReactions>(std::move(parts));
        QObject::connect(reactions.get(), &DeskShellReactions::toast,
                         [this](const QString& text, int tone) { toasts.emplace_back(text, tone); });
    }

    /// The state of wallet `id` open in session `session` with pairing on;
    /// no id: no wallet open (locked).
    static DeskState walletState(const std::optional<QString>& id, qint64 session) {
        DeskState state;
        state.settings.advanced = state.settings.advanced.withExperimental(platform::AdvancedFeature::pairing, true);
        state.session = session;
        if (id) {
            state.account.emplace();
            state.account->id = id;
        }
        return state;
    }
};

}  // namespace

TEST(InvoiceToast, EachKindHasItsWordsAndTone) {
    const AppLocalizations en;
    auto amount = [](std::int64_t atomic) { return QString::number(atomic / 1e8, 'f', 4); };
    using K = InvoiceNoticeKind;
    using T = DeskToastTone;
    // The amounts are given in the smallest unit: 125000000 / 1e8 is shown as 1.2500. Kinds whose
    // sentence names no amount carry 0. An empty name has to lead to a sentence that does without
    // it, not to one with a gap.
    const struct {
        InvoiceNotice notice;
        const char* text;
        T tone;
    } cases[] = {
        {{K::paid, QStringLiteral("Ana"), 125000000}, "Ana paid 1.2500 MURA.", T::ok},
        // Paid by file: no payer is known, and the sentence does without one.
        {{K::paid, QString(), 325000000}, "Your invoice for 3.2500 MURA was paid.", T::ok},
        {{K::declined, QStringLiteral("Ana"), 0}, "Ana declined your invoice.", T::warn},
        {{K::issuedExpired, QString(), 0}, "An invoice you issued expired unpaid.", T::neutral},
        {{K::bounced, QStringLiteral("Ana"), 0},
         "Ana’s wallet cannot pay invoices; ask Ana to send a payment instead.",
         T::warn},
        {{K::withdrawn, QStringLiteral("Northwind"), 0},
         "Northwind withdrew an invoice before you answered it.",
         T::neutral},
        {{K::expired, QString(), 0}, "An invoice expired before you answered it.", T::neutral},
        {{K::unknownPayment, QString(), 0},
         "A payment for an invoice this device did not issue arrived. It stays on the server for a day for your "
         "other device with this wallet: open the wallet there to finish it.",
         T::warn},
        {{K::unknownAnswer, QString(), 0},
         "An answer to a payment this device did not send arrived. It stays on the server for a day for your other "
         "device with this wallet: open the wallet there to finish it.",
         T::warn},
        {{K::receiveSuperseded, QString(), 0},
         "Your other device with this wallet took a payment this device was also receiving. Recheck balance to see "
         "it here.",
         T::neutral},
    };
    for (const auto& c : cases) {
        const DeskToastText t = invoiceToast(en, c.notice, amount);
        EXPECT_EQ(t.text, QString::fromUtf8(c.text)) << invoiceNoticeKindName(c.notice.kind).toStdString();
        EXPECT_EQ(t.tone, c.tone) << invoiceNoticeKindName(c.notice.kind).toStdString();
    }
    auto de = AppLocalizations::lookup(QStringLiteral("de"));
    ASSERT_TRUE(de);
    // The amount keeps its decimal point in the German sentence, because its text comes from the
    // function passed in and is inserted as it is.
    EXPECT_EQ(invoiceToast(**de, {K::paid, QString(), 325000000}, amount).text,
              QStringLiteral("Ihre Rechnung über 3.2500 MURA wurde bezahlt."));
}

TEST_F(ReactionsFixture, InvoiceNoticesToastOnlyWhileTheShellIsShown) {
    const InvoiceNotice paid{InvoiceNoticeKind::paid, QStringLiteral("Ana"), 50000000};
    emit invoices->notice(paid);
    // An invoice notice that comes before the shell is shown is dropped, not kept: after mounting
    // there is exactly one toast, the one for the second notice. Pairing events behave
    // differently, see the test on events nobody could read.
    EXPECT_TRUE(toasts.empty()) << "no shell, no toast";
    reactions->setMounted(true);
    emit invoices->notice(paid);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, QStringLiteral("Ana paid 0.5000 MURA."));
    EXPECT_EQ(toasts[0].second, int(DeskToastTone::ok));
    reactions->setMounted(false);
    emit invoices->notice(paid);
    EXPECT_EQ(toasts.size(), 1u);
}

namespace {
// Counts the calls to sync, the one method the reactions should use when the window comes back;
// the others do nothing.
class CountingDevices : public DeskDeviceService {
  public:
    int syncs = 0;
    QCoro::Task<void> beforeSend() override { co_return; }
    void announceNow() override {}
    void sync() override { ++syncs; }
};
}  // namespace

TEST_F(ReactionsFixture, TheWindowComingBackSyncsTheLinkedDevicesWhileTheShellIsShown) {
    auto devices = std::make_shared<CountingDevices>();
    providers->deviceHandle->service = devices;
    // A sync needs a return: the window must have been away and then become active, with the shell
    // shown. Becoming active twice in a row counts once, and hidden is as good as inactive for
    // being away. The first two rows show that coming back without a shell uses up the absence, so
    // the third does not sync.
    const struct {
        bool mounted;
        Qt::ApplicationState state;
        int syncs;
        const char* why;
    } steps[] = {
        {false, Qt::ApplicationInactive, 0, "away without a shell"},
        {false, Qt::ApplicationActive, 0, "back without a shell"},
        {true, Qt::ApplicationActive, 0, "active, never away"},
        {true, Qt::ApplicationInactive, 0, "away"},
        {true, Qt::ApplicationActive, 1, "back"},
        {true, Qt::ApplicationActive, 1, "still active"},
        {true, Qt::ApplicationHidden, 1, "hidden"},
        {true, Qt::ApplicationActive, 2, "back from hidden"},
    };
    for (const auto& s : steps) {
        // The shell's state is set before the window's, so each row is judged with its own
        // `mounted` value.
        reactions->setMounted(s.mounted);
        reactions->applicationStateChanged(s.state);
        EXPECT_EQ(devices->syncs, s.syncs) << s.why;
    }
    // Without a linked-devices service coming back does nothing.
    providers->deviceHandle->service.reset();
    reactions->applicationStateChanged(Qt::ApplicationInactive);
    reactions->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(devices->syncs, 2);
}

TEST_F(ReactionsFixture, MailIsCollectedOnShowingThenEveryFortyFiveSecondsWhileShown) {
    using Tr = core::PairingCollectTrigger;
    // Showing the shell collects at once with the trigger for opening; the later rounds use the
    // one for being in the foreground. At 44 s nothing has been added, at 45 s and 90 s one round
    // each.
    reactions->setMounted(true);
    EXPECT_EQ(service->triggers, (std::vector<Tr>{Tr::open}));
    clock->advance(44s);
    EXPECT_EQ(service->triggers.size(), 1u);
    clock->advance(1s);
    clock->advance(45s);
    EXPECT_EQ(service->triggers, (std::vector<Tr>{Tr::open, Tr::foreground, Tr::foreground}));
    reactions->setMounted(false);
    clock->advance(10min);
    EXPECT_EQ(service->triggers.size(), 3u) << "the timer ends with the shell";
    // A service that cannot pair is never asked.
    service->on = false;
    reactions->setMounted(true);
    clock->advance(2min);
    EXPECT_EQ(service->triggers.size(), 3u);
}

TEST_F(ReactionsFixture, PairingEventsToastByLevelUnlessOnScreenAndAFinalizedPaymentRefreshes) {
    reactions->setMounted(true);
    core::PairingEvent e;
    // The kind has no influence here, because the words come from `notice`, which is still empty.
    // An event without words is passed over in silence.
    e.kind = core::PairingEventKind::keysChanged;
    e.name = QStringLiteral("Robin");
    service->send(e);
    EXPECT_TRUE(toasts.empty()) << "no words, no toast";

    // The notices have three levels and the toasts their own tones; the mapping between them is
    // checked pair by pair.
    const struct {
        PairingNoticeLevel level;
        DeskToastTone tone;
    } levels[] = {{PairingNoticeLevel::info, DeskToastTone::info},
                  {PairingNoticeLevel::success, DeskToastTone::ok},
                  {PairingNoticeLevel::warning, DeskToastTone::warn}};
    for (const auto& l : levels) {
        toasts.clear();
        notice = PairingNotice{l.level, QStringLiteral("words"), {}};
        service->send(e);
        ASSERT_EQ(toasts.size(), 1u);
        EXPECT_EQ(toasts[0].second, int(l.tone));
    }
    toasts.clear();
    onScreen = true;
    service->send(e);
    EXPECT_TRUE(toasts.empty()) << "the open page shows it already";

    // Refreshing and telling are separate: `onScreen` is still true, so there will be no toast,
    // and the balance must be read again all the same.
    const int before = wallet->balances;
    core::PairingEvent finalized;
    finalized.kind = core::PairingEventKind::paymentFinalized;
    service->send(finalized);
    clock->advance(1s);
    EXPECT_GT(wallet->balances, before) << "a finalized payment refreshes the state even without a toast";
}

// The core tells a pairing event once (a refused invoice among them): one
// that comes while nobody can read it (the shell not shown yet, during the
// unlock or behind the unlock page, or the window behind another program's)
// is told once the shell shows in an active window, and only for the wallet
// whose pairing service told it.
TEST_F(ReactionsFixture, PairingEventsNobodyCanReadAreToldOnceTheUserIsBack) {
    notice = PairingNotice{PairingNoticeLevel::warning, QStringLiteral("refused"), {}};
    core::PairingEvent refused;
    refused.kind = core::PairingEventKind::invoiceRefused;
    refused.pairingId = QStringLiteral("p-1");
    // The things that can happen to the window, the shell and the wallet, as single steps from
    // which the paths below are put together.
    enum class Step { send, mount, unmount, away, back, lock, unlockSame, unlockOther };
    // An event can be read only if the shell is shown and the window is active; each path breaks
    // one or both and then restores them. Events that waited are told once, together and in full
    // number: two sent while away give two toasts on return. They survive a lock and a new session
    // of the same wallet, but not the opening of another one.
    const struct {
        const char* path;
        std::vector<std::pair<Step, std::size_t>> steps;  ///< each step and the toasts told after it
    } paths[] = {
        {"before the shell shows", {{Step::send, 0}, {Step::mount, 1}, {Step::unmount, 1}, {Step::mount, 1}}},
        {"the window behind another",
         {{Step::mount, 0},
          {Step::away, 0},
          {Step::send, 0},
          {Step::send, 0},
          {Step::back, 2},
          {Step::away, 2},
          {Step::back, 2}}},
        {"away, then locked and unlocked",
         {{Step::mount, 0},
          {Step::away, 0},
          {Step::send, 0},
          {Step::unmount, 0},
          {Step::lock, 0},
          {Step::back, 0},
          {Step::unlockSame, 0},
          {Step::mount, 1}}},
        {"behind the unlock page",
         {{Step::unmount, 0}, {Step::lock, 0}, {Step::send, 0}, {Step::unlockSame, 0}, {Step::mount, 1}}},
        {"back on the unlock page, told once the shell shows",
         {{Step::mount, 0}, {Step::away, 0}, {Step::send, 0}, {Step::unmount, 0}, {Step::back, 0}, {Step::mount, 1}}},
        {"another wallet opened meanwhile",
         {{Step::send, 0}, {Step::lock, 0}, {Step::unlockOther, 0}, {Step::mount, 0}}},
    };
    qint64 session = 1;
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        toasts.clear();
        reactions->setMounted(false);
        // Back to a known start for each path: no shell, an active window, and the first wallet in
        // a session of its own.
        reactions->applicationStateChanged(Qt::ApplicationActive);
        pairing->follow(walletState(QStringLiteral("w-1"), ++session));
        int at = 0;
        for (const auto& [step, told] : p.steps) {
            switch (step) {
                case Step::send: service->send(refused); break;
                case Step::mount: reactions->setMounted(true); break;
                case Step::unmount: reactions->setMounted(false); break;
                case Step::away: reactions->applicationStateChanged(Qt::ApplicationInactive); break;
                case Step::back: reactions->applicationStateChanged(Qt::ApplicationActive); break;
                // Locking keeps the session number and takes away the account, whereas unlocking
                // counts the number up, so even the same wallet comes back in a new session.
                case Step::lock: pairing->follow(walletState(std::nullopt, session)); break;
                case Step::unlockSame: pairing->follow(walletState(QStringLiteral("w-1"), ++session)); break;
                case Step::unlockOther: pairing->follow(walletState(QStringLiteral("w-2"), ++session)); break;
            }
            // Compared after each step and not just at the end, so a toast that comes too early is
            // found where it happens. `at` counts the steps for the message.
            EXPECT_EQ(toasts.size(), told) << "after step " << ++at << " of the path";
        }
        for (const auto& t : toasts)
            EXPECT_EQ(t, (std::pair<QString, int>{QStringLiteral("refused"), int(DeskToastTone::warn)}));
    }
}

TEST_F(ReactionsFixture, ShippedWordsReachTheToastUnlessAnOpenScreenShowsTheEvent) {
    // The shell as the application builds it: no words or screen check given.
    DeskShellReactions::Parts parts;
    // The parts for words and for open screens are left out, so the shipped rules apply.
    // Everything else is given as in the fixture.
    parts.controller = controller.get();
    parts.pairing = pairing.get();
    parts.clock = clock;
    parts.amountText = [](std::int64_t atomic) { return QString::number(atomic / 1e8, 'f', 4); };
    DeskShellReactions shipped(std::move(parts));
    std::vector<std::pair<QString, int>> shown;
    QObject::connect(&shipped, &DeskShellReactions::toast,
                     [&shown](const QString& text, int tone) { shown.emplace_back(text, tone); });
    // An answered invite's toast offers the check words of its pairing.
    std::vector<QString> verifyIds;
    // The two signals exclude each other per event: one with check words to offer comes here, any
    // other through the plain one. Both write to `shown`, which keeps the order in which they were
    // told.
    QObject::connect(&shipped, &DeskShellReactions::checkWordsToast,
                     [&shown, &verifyIds](const QString& text, int tone, const QString& id) {
                         shown.emplace_back(text, tone);
                         verifyIds.push_back(id);
                     });
    shipped.setMounted(true);

    core::PairingEvent replied;
    replied.kind = core::PairingEventKind::replied;
    replied.pairingId = QStringLiteral("p-1");
    replied.name = QStringLiteral("Robin");
    // Copies of the first event with another kind, so pairing and name are the same and only the
    // kind decides what is shown.
    core::PairingEvent changed = replied;
    changed.kind = core::PairingEventKind::keysChanged;
    core::PairingEvent request = replied;
    request.kind = core::PairingEventKind::invoiceFromContact;
    request.amount = 50000000;

    service->send(replied);
    service->send(request);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0],
              std::make_pair(QStringLiteral("Robin answered your invite. Verify together."), int(DeskToastTone::ok)));
    EXPECT_EQ(shown[1], std::make_pair(QStringLiteral("Robin requests 0.5000 MURA. Review under Invoices."),
                                       int(DeskToastTone::info)));
    EXPECT_EQ(verifyIds, std::vector<QString>{QStringLiteral("p-1")}) << "only the answer offers Verify";

    // A pair screen that shows every answer keeps the toast away, not the
    // toast of another kind.
    shown.clear();
    int screen = 0;
    // The address of `screen` serves as the key of the registration, its value is not used. The
    // function registered decides which events the screen already shows; here it claims all
    // answers.
    addPairingWordsOnScreen(&screen,
                            [](const core::PairingEvent& e) { return e.kind == core::PairingEventKind::replied; });
    service->send(replied);
    service->send(changed);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, QStringLiteral("Robin’s keys changed. Verify again before paying."));
    EXPECT_EQ(shown[0].second, int(DeskToastTone::warn));
    // Has to be called before the local goes away, since the registrations are not tied to an
    // object and would otherwise outlive the test.
    removePairingWordsOnScreen(&screen);
    service->send(replied);
    EXPECT_EQ(shown.size(), 2u) << "the screen closed";
}

TEST(PairingNotices, EachEventKindHasItsLevelAndWords) {
    const AppLocalizations en;
    auto amount = [](std::int64_t atomic) { return QString::number(atomic / 1e8, 'f', 4); };
    using K = core::PairingEventKind;
    using F = core::PairingFailure;
    using L = PairingNoticeLevel;
    // A failure without a reason falls back to a general sentence; one with a reason gets words of
    // its own. The kinds at the end have no level and must give no notice at all: they change what
    // a page shows but ask nothing of the user.
    const struct {
        K kind;
        std::optional<F> failure;
        std::optional<L> level;  ///< none: no notice
        const char* text;
    } cases[] = {
        {K::replied, {}, L::success, "Robin answered your invite. Verify together."},
        {K::confirmed, {}, L::success, "Paired with Robin. Verify together."},
        {K::failed, {}, L::warning, "This is not a pairing link"},
        {K::failed, F::cancelled, L::warning, "Robin cancelled this invite"},
        {K::failed, F::expired, L::warning, "This invite has expired"},
        {K::failed, F::relayUnreachable, L::warning, "Cannot reach the server"},
        {K::failed, F::sealedForOther, L::warning, "This was sealed for another wallet or install"},
        {K::failed, F::wrongNetwork, L::warning, "Other network"},
        {K::keysRestored, {}, L::success, "Robin’s keys are back. Nothing changed for you."},
        {K::keysChanged, {}, L::warning, "Robin’s keys changed. Verify again before paying."},
        {K::keyCheckRefused,
         {},
         L::warning,
         "Robin is paired with new keys. Their old keys could not be checked: there is one check a day, and it "
         "already ran."},
        {K::invoiceFromContact, {}, L::info, "Robin requests 1.2500 MURA. Review under Invoices."},
        {K::withdrawalFromContact, {}, L::success, "Received 1.2500 MURA from Robin. Waiting for it to post."},
        {K::homeRelayUnreachable, {}, L::warning, "Robin’s Murabox server is not answering. Retrying."},
        {K::outboxStuck, {}, L::warning, "Cannot reach Robin yet. Retrying."},
        {K::sealedUnopenable, {}, L::warning, "This was sealed for another wallet or install"},
        {K::unpaired, {}, L::warning, "Robin removed the pairing. Payments through it no longer arrive."},
        {K::invoiceRefused,
         {},
         L::warning,
         "An invoice from Robin was declined: you don’t allow invoices from Robin. To receive them, turn on “Allow "
         "invoices” on the contact page (after you verify)."},
        {K::secondReply, {}, L::warning, "Someone else also answered Robin’s invite. See Pending invites."},
        {K::duplicateRequests,
         {},
         L::warning,
         "Robin sent 3 invoices for 1.2500 MURA within 10 minutes. Pay all of them?"},
        {K::tooManyRequests,
         {},
         L::warning,
         "Robin sent too many invoices. Extra ones were dropped. Turn its invoices off if this keeps happening."},
        {K::requestWithdrawn, {}, L::info, "Robin withdrew the invoice. The coins are unlocked."},
        {K::contactUpdated, {}, {}, ""},
        {K::sealedReceived, {}, {}, ""},
        {K::outboxDelivered, {}, {}, ""},
        {K::paymentFinalized, {}, {}, ""},
    };
    for (const auto& c : cases) {
        core::PairingEvent e;
        e.kind = c.kind;
        e.name = QStringLiteral("Robin");
        e.failure = c.failure;
        // Set for all kinds, though only some sentences use them: 125000000 appears as 1.2500, and
        // the count of 3 chooses the plural for equal invoices.
        e.amount = 125000000;
        e.count = 3;
        const auto notice = pairingNoticeOf(en, e, amount);
        const std::string what = core::pairingEventKindName(c.kind).toStdString() +
                                 (c.failure ? " " + core::pairingFailureName(*c.failure).toStdString() : "");
        if (!c.level) {
            EXPECT_FALSE(notice) << what;
            // Nothing more to compare without a notice; going on would dereference an empty value.
            continue;
        }
        ASSERT_TRUE(notice) << what;
        EXPECT_EQ(notice->level, *c.level) << what;
        EXPECT_EQ(notice->text, QString::fromUtf8(c.text)) << what;
    }
}

TEST(PairingNotices, InvoiceNoticesOfAContactInEveryLanguage) {
    // The invoice notices of a contact in the window's language; the equal
    // invoices by the plural of their count.
    using K = core::PairingEventKind;
    // Polish has more than two plural forms, hence its three counts: 1 takes "fakturę", 22 takes
    // "faktury", 12 takes "faktur". The count of 12 is the telling one, as it ends in 2 like 22
    // but follows another rule. English and German need only one and more than one.
    const struct {
        const char* language;
        K kind;
        std::int64_t count;
        const char* text;
    } cases[] = {
        {"en", K::duplicateRequests, 1, "Robin sent 1 invoice for 1.2500 MURA within 10 minutes. Pay it?"},
        {"en", K::duplicateRequests, 2, "Robin sent 2 invoices for 1.2500 MURA within 10 minutes. Pay all of them?"},
        {"en", K::requestWithdrawn, 0, "Robin withdrew the invoice. The coins are unlocked."},
        {"de", K::duplicateRequests, 1,
         "Robin hat innerhalb von 10 Minuten 1 Rechnung über 1.2500 MURA gesendet. Bezahlen?"},
        {"de", K::duplicateRequests, 5,
         "Robin hat innerhalb von 10 Minuten 5 Rechnungen über 1.2500 MURA gesendet. Alle bezahlen?"},
        {"de", K::secondReply, 0,
         "Auch jemand anderes hat auf die Einladung von Robin geantwortet. Mehr dazu unter „Offene Einladungen“."},
        {"de", K::tooManyRequests, 0,
         "Robin hat zu viele Rechnungen gesendet. Die übrigen wurden verworfen. Schalten Sie die Rechnungen dieses "
         "Kontakts aus, wenn das weiter passiert."},
        {"de", K::requestWithdrawn, 0, "Robin hat die Rechnung zurückgezogen. Die Coins sind freigegeben."},
        {"pl", K::duplicateRequests, 1, "Robin wysłał(a) w ciągu 10 minut 1 fakturę o 1.2500 MURA. Zapłacić?"},
        {"pl", K::duplicateRequests, 22,
         "Robin wysłał(a) w ciągu 10 minut 22 faktury o 1.2500 MURA. Zapłacić wszystkie?"},
        {"pl", K::duplicateRequests, 12,
         "Robin wysłał(a) w ciągu 10 minut 12 faktur o 1.2500 MURA. Zapłacić wszystkie?"},
        {"pl", K::secondReply, 0, "Ktoś jeszcze odpowiedział na zaproszenie od: Robin. Zobacz Oczekujące zaproszenia."},
        {"pl", K::tooManyRequests, 0,
         "Robin wysłał(a) zbyt wiele faktur. Nadmiarowe zostały odrzucone. Wyłącz faktury od tego kontaktu, jeśli to "
         "się powtarza."},
        {"pl", K::requestWithdrawn, 0, "Robin wycofał(a) fakturę. Monety są odblokowane."},
    };
    auto amount = [](std::int64_t atomic) { return QString::number(atomic / 1e8, 'f', 4); };
    for (const auto& c : cases) {
        const auto l = AppLocalizations::lookup(QString::fromLatin1(c.language));
        ASSERT_TRUE(l) << c.language;
        core::PairingEvent e;
        e.kind = c.kind;
        e.name = QStringLiteral("Robin");
        e.amount = 125000000;
        // A count of zero stands in the rows whose sentence mentions no number.
        e.count = c.count;
        const auto notice = pairingNoticeOf(**l, e, amount);
        const std::string what = std::string(c.language) + " " + core::pairingEventKindName(c.kind).toStdString() +
                                 " " + std::to_string(c.count);
        ASSERT_TRUE(notice) << what;
        EXPECT_EQ(notice->text, QString::fromUtf8(c.text)) << what;
    }
}

TEST(PairingNotices, NoAnswerIsToldOncePerPairingAndNeverWithoutAName) {
    const AppLocalizations en;
    core::PairingEvent e;
    e.kind = core::PairingEventKind::failed;
    e.failure = core::PairingFailure::noAnswer;
    // Used by no other test here. What has been told is remembered beyond a single call, so a
    // shared identifier would make the result depend on the order of the tests.
    e.pairingId = QStringLiteral("no-answer-1");
    // Only blanks, which counts as no name. The event must then neither be told nor be remembered
    // as told, so the named event that follows still gets its notice.
    e.name = QStringLiteral("  ");
    EXPECT_FALSE(pairingNoticeOf(en, e)) << "no name, no notice";
    e.name = QStringLiteral("Robin");
    const auto first = pairingNoticeOf(en, e);
    ASSERT_TRUE(first) << "the nameless event did not mark the pairing";
    EXPECT_EQ(first->text, QStringLiteral("No answer from Robin"));
    EXPECT_EQ(first->level, PairingNoticeLevel::warning);
    EXPECT_FALSE(pairingNoticeOf(en, e)) << "told once";
    e.pairingId = QStringLiteral("no-answer-2");
    EXPECT_TRUE(pairingNoticeOf(en, e)) << "another pairing is told";
    // Another failure of the same pairing is still told.
    e.failure = core::PairingFailure::notCompleted;
    EXPECT_TRUE(pairingNoticeOf(en, e));
    EXPECT_TRUE(pairingNoticeOf(en, e));
}

TEST(PairingNotices, ARelayDownWithoutANameLeavesNoGapInAnyLanguage) {
    // A pending pairing's relay has no contact to name: the notice and the
    // title read without one instead of "’s Murabox server" or a double space.
    const struct {
        const char* language;
        const char* name;
        const char* notice;
        const char* title;
    } cases[] = {
        {"en", "Robin", "Robin’s Murabox server is not answering. Retrying.",
         "Robin’s Murabox server is not answering"},
        {"en", "", "The Murabox server is not answering. Retrying.", "The Murabox server is not answering"},
        {"de", "Robin", "Der Murabox-Server von Robin antwortet nicht. Wird erneut versucht.",
         "Der Murabox-Server von Robin antwortet nicht"},
        {"de", " ", "Der Murabox-Server antwortet nicht. Wird erneut versucht.", "Der Murabox-Server antwortet nicht"},
        {"pl", "Robin", "Serwer Murabox kontaktu Robin nie odpowiada. Ponawiam.",
         "Serwer Murabox kontaktu Robin nie odpowiada"},
        {"pl", "", "Serwer Murabox nie odpowiada. Ponawiam.", "Serwer Murabox nie odpowiada"},
    };
    for (const auto& c : cases) {
        const auto l = AppLocalizations::lookup(QString::fromLatin1(c.language));
        ASSERT_TRUE(l) << c.language;
        core::PairingEvent e;
        e.kind = core::PairingEventKind::homeRelayUnreachable;
        e.name = QString::fromUtf8(c.name);
        const auto notice = pairingNoticeOf(**l, e);
        const std::string what = std::string(c.language) + " '" + c.name + "'";
        ASSERT_TRUE(notice) << what;
        EXPECT_EQ(notice->level, PairingNoticeLevel::warning) << what;
        EXPECT_EQ(notice->text, QString::fromUtf8(c.notice)) << what;
        // The title goes through another function but must follow the same rule, so both are
        // checked with the same name.
        EXPECT_EQ(relayDownTitle(**l, e.name), QString::fromUtf8(c.title)) << what;
    }
}

TEST(PairingNotices, AnInvoiceDeclinedForItsSenderNamesTheSwitchInEveryLanguage) {
    // The invoice is gone: the notice names the sender and the switch that
    // lets the next one in, in the words the contact page uses.
    const struct {
        const char* language;
        const char* text;
    } cases[] = {
        {"en",
         "An invoice from Robin was declined: you don’t allow invoices from Robin. To receive them, turn on “Allow "
         "invoices” on the contact page (after you verify)."},
        {"de",
         "Eine Rechnung von Robin wurde abgelehnt: Sie erlauben keine Rechnungen von Robin. Um sie zu empfangen, "
         "schalten Sie auf der Kontaktseite „Rechnungen erlauben“ ein (nachdem Sie verifiziert haben)."},
        {"pl",
         "Odrzucono fakturę od: Robin. Nie zezwalasz na faktury od tego kontaktu. Aby je otrzymywać, włącz „Zezwalaj "
         "na faktury” na stronie kontaktu (po weryfikacji)."},
    };
    for (const auto& c : cases) {
        const auto l = AppLocalizations::lookup(QString::fromLatin1(c.language));
        ASSERT_TRUE(l) << c.language;
        core::PairingEvent e;
        e.kind = core::PairingEventKind::invoiceRefused;
        // One pairing per language. The notice is given once per pairing in a run, and with a
        // shared identifier the second language would get nothing.
        e.pairingId = QStringLiteral("refused-") + QString::fromLatin1(c.language);
        e.name = QStringLiteral("Robin");
        e.amount = 5000000;
        const auto notice = pairingNoticeOf(**l, e);
        ASSERT_TRUE(notice) << c.language;
        EXPECT_EQ(notice->level, PairingNoticeLevel::warning) << c.language;
        EXPECT_EQ(notice->text, QString::fromUtf8(c.text)) << c.language;
        EXPECT_TRUE(notice->text.contains((*l)->contactAllowInvoices())) << c.language;
        // A contact that keeps sending them is told of once in a run.
        EXPECT_FALSE(pairingNoticeOf(**l, e)) << c.language;
    }
}

TEST(PairingNotices, OnlyAnswersAndConfirmationsAreClaimedByOpenScreens) {
    int dialog = 0;
    // The function asks only for the pairing and would say yes to any kind. That other kinds are
    // not claimed is thus decided by pairingEventOnScreen itself, before or beside the registered
    // screens.
    addPairingWordsOnScreen(&dialog, [](const core::PairingEvent& e) { return e.pairingId == QLatin1String("p-7"); });
    core::PairingEvent e;
    e.pairingId = QStringLiteral("p-7");
    using K = core::PairingEventKind;
    for (K kind : {K::replied, K::confirmed}) {
        e.kind = kind;
        EXPECT_TRUE(pairingEventOnScreen(e));
    }
    e.kind = K::keysChanged;
    EXPECT_FALSE(pairingEventOnScreen(e)) << "other kinds always toast";
    e.kind = K::confirmed;
    e.pairingId = QStringLiteral("p-8");
    EXPECT_FALSE(pairingEventOnScreen(e)) << "the dialog shows another pairing";
    removePairingWordsOnScreen(&dialog);
    e.pairingId = QStringLiteral("p-7");
    // The event matches the pairing again, so the answer is no only because the registration is
    // gone.
    EXPECT_FALSE(pairingEventOnScreen(e));
}

namespace {

// Builds a conflict on one field of one payment. The key is the payment and the field joined by
// "|". Note the order: the helper takes the wallet's own value first and the imported one second,
// while the structure expects them the other way round.
ImportConflict conflict(const char* slate, const char* field, const char* live, const char* imported,
                        std::int64_t amount = -150000000) {
    return ImportConflict{QString::fromLatin1(slate) + QLatin1Char('|') + QLatin1String(field),
                          QLatin1String(field),
                          QString::fromUtf8(imported),
                          QString::fromUtf8(live),
                          1767225600,
                          amount};
}

}  // namespace

TEST(HistoryConflicts, GroupedByPaymentInTheirOrderWithAChoiceEach) {
    // Two conflicts on one payment and one on another, given interleaved.
    const std::vector<ImportConflict> given{conflict("s-1", "label", "Rent", "Flat"),
                                            conflict("s-2", "transport", "file", "murabox", 250000000),
                                            conflict("s-1", "counterparty", "  ", "http://10.0.0.2:3415")};
    const auto grouped = conflictsByPayment(given);
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped[0].slate, QStringLiteral("s-1"));
    ASSERT_EQ(grouped[0].conflicts.size(), 2u);
    EXPECT_EQ(grouped[0].conflicts[1].field, QStringLiteral("counterparty"));
    // The payment's part may itself contain the separator, so the key is split at the last one.
    EXPECT_EQ(conflictSlate(QStringLiteral("a|b|note")), QStringLiteral("a|b"));

    DeskHistoryConflicts q;
    // The three functions turn an amount, a time and a word of the data into text for the window.
    // Simple ones are given here, which makes the rows predictable.
    q.setWords({[](std::int64_t a) { return QString::number(a / 1e8, 'f', 4); },
                [](const QDateTime& t) { return t.toUTC().date().toString(Qt::ISODate); },
                [](const QString& w) { return w == QLatin1String("murabox") ? QStringLiteral("Murabox") : w; }});
    q.ask(given, true);
    EXPECT_TRUE(q.oldWallet());
    EXPECT_EQ(q.paymentCount(), 2);
    const QVariantList rows = q.payments();
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap first = rows[0].toMap();
    // The sign is always written, a plus included, so that money in and money out can be told
    // apart without colour.
    EXPECT_EQ(first.value("amount").toString(), QStringLiteral("-1.5000 MURA"));
    EXPECT_TRUE(first.value("negative").toBool());
    EXPECT_EQ(first.value("day").toString(), QStringLiteral("2026-01-01"));
    const QVariantList fields = first.value("fields").toList();
    ASSERT_EQ(fields.size(), 2);
    // The second field of the first payment: the wallet's side is two blanks, the imported side an
    // address. The first has to be marked as empty, since it would otherwise look like a missing
    // line.
    const QVariantMap from = fields[1].toMap();
    EXPECT_TRUE(from.value("mine").toMap().value("empty").toBool()) << "blank after trimming";
    EXPECT_TRUE(from.value("theirs").toMap().value("mono").toBool()) << "an address in the monospaced style";
    const QVariantMap second = rows[1].toMap();
    EXPECT_EQ(second.value("amount").toString(), QStringLiteral("+2.5000 MURA"));
    EXPECT_FALSE(second.value("negative").toBool());
    const QVariantMap method = second.value("fields").toList()[0].toMap();
    // Words of the data go through the third function, which knows "murabox" and leaves "file" as
    // it is.
    EXPECT_EQ(method.value("theirs").toMap().value("text").toString(), QStringLiteral("Murabox"));
    EXPECT_EQ(method.value("mine").toMap().value("text").toString(), QStringLiteral("file"));

    // Every choice starts on the wallet's side; a tap moves one.
    const QVariantMap keep{{QStringLiteral("s-1|label"), false},
                           {QStringLiteral("s-1|counterparty"), false},
                           {QStringLiteral("s-2|transport"), false}};
    EXPECT_EQ(q.choices(), keep);
    q.choose(QStringLiteral("s-2|transport"), true);
    // A key that belongs to no conflict is ignored. If it were added, the wallet would receive a
    // choice for a field it never asked about.
    q.choose(QStringLiteral("no|such"), true);
    QVariantMap picked = keep;
    picked[QStringLiteral("s-2|transport")] = true;
    EXPECT_EQ(q.choices(), picked);
    EXPECT_TRUE(q.usesBackup(QStringLiteral("s-2|transport")));
    EXPECT_EQ(q.keepAll(), keep) << "keep all mine ignores the choices made";
    // A new question starts over.
    q.ask({given[1]}, false);
    EXPECT_FALSE(q.oldWallet());
    EXPECT_EQ(q.choices(), (QVariantMap{{QStringLiteral("s-2|transport"), false}}));
}

namespace {
// A refresh runs through several asynchronous steps, some continued by the event loop and some by
// the clock, so both are turned in alternation. The six seconds this takes are well below the 45 s
// between two collections of mail.
void settle(ManualDeskClock& clock) {
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::processEvents();
        clock.advance(1s);
    }
    QCoreApplication::processEvents();
}
}  // namespace

TEST_F(ReactionsFixture, AnOlderWalletsHistoryIsAskedOnceWhileShownAndTheAnswerReachesTheWallet) {
    int asked = 0;
    // The signal is counted only when a question is open at that moment, so an announcement that
    // the question has gone does not count as asking.
    QObject::connect(reactions.get(), &DeskShellReactions::oldHistoryAsked, [&] {
        if (reactions->askingOldHistory()) ++asked;
    });
    wallet->oldConflicts = {conflict("s-1", "label", "Rent", "Flat"), conflict("s-2", "note", "", "paid back")};
    // The conflicts reach the controller's state while no shell is shown. They must wait there and
    // be asked for when the shell appears, not be lost.
    controller->refresh().then([](DeskResult<void>) {});
    settle(*clock);
    ASSERT_EQ(controller->state().oldHistory.size(), 2u);
    EXPECT_EQ(asked, 0) << "no shell, no question";

    reactions->setMounted(true);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(reactions->oldHistory()->conflicts().size(), 2u);
    EXPECT_TRUE(reactions->oldHistory()->oldWallet());
    // The wallet reports the same conflicts again, as it would until they are answered. The
    // refresh must not open a second question over the first.
    wallet->oldConflicts = controller->state().oldHistory;  // still pending on a refresh
    controller->refresh().then([](DeskResult<void>) {});
    settle(*clock);
    EXPECT_EQ(asked, 1) << "the open question is not asked twice";

    // The window's choices are true and false; the wallet gets them as the texts "true" and
    // "false" under the same keys.
    reactions->answerOldHistory(QVariantMap{{QStringLiteral("s-1|label"), true}, {QStringLiteral("s-2|note"), false}});
    settle(*clock);
    ASSERT_EQ(wallet->answers.size(), 1u);
    ASSERT_TRUE(wallet->answers[0].has_value());
    EXPECT_EQ(*wallet->answers[0], (std::map<QString, QString>{{QStringLiteral("s-1|label"), QStringLiteral("true")},
                                                               {QStringLiteral("s-2|note"), QStringLiteral("false")}}));
    EXPECT_FALSE(reactions->askingOldHistory());
    EXPECT_TRUE(controller->state().oldHistory.empty());
    EXPECT_TRUE(toasts.empty());
}

TEST_F(ReactionsFixture, ACancelledQuestionSetsTheHistoryAsideAndAFailureToastsAWarning) {
    wallet->oldConflicts = {conflict("s-1", "label", "Rent", "Flat")};
    // The reverse of the test above: the shell is shown first and the list arrives later, so the
    // refresh is what opens the question.
    reactions->setMounted(true);
    controller->refresh().then([](DeskResult<void>) {});
    settle(*clock);
    ASSERT_TRUE(reactions->askingOldHistory()) << "asked when the list arrives while shown";
    wallet->failResolve = true;
    // An invalid value stands for "cancelled". The wallet still receives an answer, one without
    // choices, which lets it set the old history aside instead of asking again at each start.
    reactions->answerOldHistory(QVariant());
    settle(*clock);
    ASSERT_EQ(wallet->answers.size(), 1u);
    EXPECT_FALSE(wallet->answers[0].has_value()) << "cancel answers with nothing";
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, AppLocalizations::english().deskErrWalletBusy());
    EXPECT_EQ(toasts[0].second, int(DeskToastTone::warn));
    // The failure must not leave the question marked as open, or a later list of conflicts could
    // never be shown.
    EXPECT_FALSE(reactions->askingOldHistory()) << "the question may open again";

    // The shell went while the question was open: nothing reaches the wallet.
    wallet->failResolve = false;
    wallet->oldConflicts = {conflict("s-3", "note", "a", "b")};
    controller->refresh().then([](DeskResult<void>) {});
    settle(*clock);
    ASSERT_TRUE(reactions->askingOldHistory());
    // The shell disappears with the question still open, as on a lock. An answer that comes after
    // that belongs to a wallet that may no longer be open, so it is thrown away and the question
    // is closed.
    reactions->setMounted(false);
    reactions->answerOldHistory(QVariantMap{{QStringLiteral("s-3|note"), true}});
    settle(*clock);
    EXPECT_EQ(wallet->answers.size(), 1u);
    EXPECT_FALSE(reactions->askingOldHistory());
}

// ---------------------------------------------------------------- update download

namespace {

// Runs the real download against a small local HTTP peer. `file` describes what should arrive,
// `progress` collects the reported positions, and each test gets a temporary folder of its own.
struct DownloadFixture : ::testing::Test {
    QTemporaryDir dir;
    QByteArray body;
    platform::WalletDesktopFile file;
    std::vector<qint64> progress;
    std::unique_ptr<HttpPeer> peer;
    std::chrono::milliseconds stall{2000};

    void SetUp() override {
        // Both hold state for the whole program that earlier tests may have changed, such as a
        // closed gate, and would then decide over this download.
        NetGate::reset();
        TorNet::reset();
        // 10,000 bytes in a pattern that repeats every 251. Since 4,000 is no multiple of 251, a
        // file continued at a wrong position gets wrong bytes and fails its hash, which a body of
        // equal bytes would not show.
        for (int i = 0; i < 10000; ++i) body += char((i * 7919) % 251);
        file.size = body.size();
        file.sha256 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        file.url = QUrl(QStringLiteral("http://127.0.0.1:1/rel/wallet-26.11.AppImage"));
    }
    // Starts a new peer and points the address at its port, replacing the one before. With `close`
    // false the peer leaves the connection open after its answer, which the test of a stalled
    // server needs.
    void serve(HttpPeer::Answer answer, bool close = true) {
        peer = std::make_unique<HttpPeer>(std::move(answer), close);
        file.url.setPort(peer->port());
    }
    QString folder() const { return dir.filePath(QStringLiteral("updates")); }
    QString partial() const { return QDir(folder()).filePath(deskPartialFileName(file)); }
    QString target() const { return QDir(folder()).filePath(QStringLiteral("wallet-26.11.AppImage")); }
    // Puts a partial file where the download looks for one, creating the folder if needed. The
    // contents are free, so a test can leave right or wrong bytes behind.
    void keepPartial(const QByteArray& bytes) {
        QDir().mkpath(folder());
        QFile f(partial());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Blocks until the download is over while the event loop keeps running, which the local peer
    // needs to answer. The stall limit is read at each call, so a test may change it between two
    // downloads.
    std::expected<QString, DeskDownloadError> download() {
        return QCoro::waitFor(
            deskDownloadUpdate(deskUpdateHttp(stall), file, folder(), [this](qint64 n) { progress.push_back(n); }));
    }
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Answers with the rest of the body from a position on. The total is given separately, so a
    // test can announce a size that does not match the expected file.
    QByteArray partialAnswer(qint64 from, qint64 total) const {
        return httpAnswer(
            206, body.mid(from),
            QStringLiteral("content-range: bytes %1-%2/%3\r\n").arg(from).arg(body.size() - 1).arg(total).toLatin1());
    }
};

}  // namespace

TEST_F(DownloadFixture, AFreshDownloadIsStreamedVerifiedAndPutInPlace) {
    serve([this](const QByteArray&) { return httpAnswer(200, body); });
    // Leftovers of another version go.
    QDir().mkpath(folder() + QStringLiteral("/old"));
    keepPartial({});
    // Renamed to the pattern of another version's partial file. Together with the "old" folder it
    // checks that whatever does not belong to this version is removed.
    QFile::rename(partial(), QDir(folder()).filePath(QStringLiteral("wallet-26.10.AppImage.aaaaaaaaaaaa.part")));
    const auto r = download();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(*r, target());
    EXPECT_EQ(readAll(target()), body);
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("wallet-26.11.AppImage")});
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), body.size());
    // An empty partial file counts as no start at all, and the leftover of the other version must
    // not be continued: the whole file is asked for.
    EXPECT_FALSE(peer->requests[0].toLower().contains("range:"));

    // Kept and matching: no request at all.
    const auto again = download();
    ASSERT_TRUE(again);
    // Still the one request from before. The file in place was checked against the expected hash
    // and accepted without asking the server.
    EXPECT_EQ(peer->requests.size(), 1u);
}

TEST_F(DownloadFixture, APartialFileIsContinuedByRangeAndHashedAgain) {
    // The kept bytes are the true beginning of the file. The download asks for the rest from 4,000
    // on, and the first progress it reports is that position rather than zero.
    keepPartial(body.left(4000));
    serve([this](const QByteArray&) { return partialAnswer(4000, 10000); });
    const auto r = download();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(readAll(target()), body);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 4000);
    EXPECT_TRUE(peer->requests[0].toLower().contains("range: bytes=4000-"));
}

TEST_F(DownloadFixture, AnswersThatCannotBeUsed) {
    // Tells answers after which the partial file is useless from those after which it is still
    // good. A total of 12,000 against the expected 10,000, or a range the server cannot satisfy,
    // means the kept bytes belong to something else. A server that is merely unavailable says
    // nothing about them, so they stay for the next try.
    const struct {
        const char* name;
        QByteArray kept;   ///< the partial file before
        int answerStatus;  ///< 206 answers carry a range over `rangeTotal`
        qint64 rangeTotal;
        DeskDownloadFail kind;
        std::optional<int> status;
        bool partialStays;
        qint64 partialSize;
    } cases[] = {
        {"a range of another size", QByteArray(4000, 'x'), 206, 12000, DeskDownloadFail::status, 206, false, 0},
        {"range not satisfiable", QByteArray(4000, 'x'), 416, 0, DeskDownloadFail::status, 416, false, 0},
        {"server unavailable", QByteArray(4000, 'x'), 503, 0, DeskDownloadFail::status, 503, true, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        // Only the length of `kept` is used; the bytes come from the real body, so a refusal
        // cannot be blamed on wrong contents.
        keepPartial(c.kept.isEmpty() ? QByteArray() : body.left(c.kept.size()));
        serve([&](const QByteArray&) {
            if (c.answerStatus == 206) return partialAnswer(c.kept.size(), c.rangeTotal);
            return httpAnswer(c.answerStatus, "no");
        });
        const auto r = download();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().status, c.status);
        EXPECT_EQ(QFileInfo(partial()).exists(), c.partialStays);
        if (c.partialStays) {
            EXPECT_EQ(QFileInfo(partial()).size(), c.partialSize);
        }
    }
    EXPECT_EQ((DeskDownloadError{DeskDownloadFail::status, 503, {}}.text()),
              QStringLiteral("DeskDownloadError(status 503)"));
}

TEST_F(DownloadFixture, ARangeIgnoredStartsOverAndABadContinuationIsFetchedAgainFromTheStart) {
    // Wrong bytes at the start. As the server answers with the whole file and status 200, the kept
    // part has to be overwritten from zero and not extended; appending would give 14,000 bytes.
    keepPartial(QByteArray(4000, 'z'));
    serve([this](const QByteArray&) { return httpAnswer(200, body); });
    ASSERT_TRUE(download());
    EXPECT_EQ(readAll(target()), body);
    EXPECT_TRUE(peer->requests[0].toLower().contains("range: bytes=4000-")) << "asked to continue, answered whole";

    // The kept bytes are wrong: the continued file does not match, so one more fetch from 0.
    QDir(folder()).removeRecursively();
    keepPartial(QByteArray(4000, 'z'));
    // This server honours the range, so the wrong beginning survives until the hash is checked.
    // The download then throws the file away and asks once more without a range, which makes two
    // requests in all.
    serve([this](const QByteArray& request) {
        return request.toLower().contains("range:") ? partialAnswer(4000, 10000) : httpAnswer(200, body);
    });
    const auto r = download();
    ASSERT_TRUE(r) << r.error().text().toStdString();
    EXPECT_EQ(peer->requests.size(), 2u);
    EXPECT_EQ(readAll(target()), body);
}

TEST_F(DownloadFixture, BrokenLongAndStalledBodies) {
    // Ends at 9,000 of 10,000: kept for the next try.
    serve([this](const QByteArray&) {
        // Announces 10,000 bytes, sends 9,000 and closes. What arrived is valid as far as it goes
        // and is kept, so the next try can continue there.
        return QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 10000\r\n\r\n") + body.left(9000);
    });
    auto r = download();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DeskDownloadFail::interrupted);
    EXPECT_EQ(QFileInfo(partial()).size(), 9000);

    // One byte more than announced: the last piece is not written and the file goes.
    QDir(folder()).removeRecursively();
    // A body longer than the expected size can never match the hash, so nothing of it is worth
    // keeping, in contrast to one that is too short.
    serve([this](const QByteArray&) { return httpAnswer(200, body + "!"); });
    r = download();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DeskDownloadFail::damaged);
    EXPECT_FALSE(QFileInfo(partial()).exists());

    // The server stops sending: the stall limit ends the wait, the bytes stay.
    QDir(folder()).removeRecursively();
    // Shortened from 2 s to keep the test quick. The limit concerns the silence between two
    // pieces, not the whole duration.
    stall = std::chrono::milliseconds(300);
    serve(
        [this](const QByteArray&) {
            return QByteArray("HTTP/1.1 200 OK\r\ncontent-length: 10000\r\n\r\n") + body.left(2500);
        },
        false);
    r = download();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DeskDownloadFail::interrupted);
    EXPECT_EQ(QFileInfo(partial()).size(), 2500);

    // Nobody listens: no byte came.
    QDir(folder()).removeRecursively();
    serve([](const QByteArray&) { return QByteArray(); });
    // Remembers the port, then removes the peer, so the address points to a port on which nothing
    // listens any more and the connection is refused at once.
    const quint16 port = peer->port();
    peer.reset();
    file.url.setPort(port);
    r = download();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DeskDownloadFail::unreachable);
}

TEST_F(DownloadFixture, AnAddressWithoutAFileNameWritesNothingOutsideTheFolder) {
    serve([this](const QByteArray&) { return httpAnswer(200, body); });
    // The last part of the path is "..", which names a folder above and not a file. The download
    // has to stop before the first request, as the missing request shows, and the error has no
    // kind because none of the network failures applies.
    file.url.setPath(QStringLiteral("/rel/.."));
    const auto r = download();
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().kind);
    EXPECT_TRUE(peer->requests.empty());
}

// ---------------------------------------------------------------- toasts

TEST(ToastQueue, NoticesThatArriveTogetherShowInTurnEachForItsWholeTime) {
    auto clock = std::make_shared<ManualDeskClock>();
    DeskToasts toasts(clock);
    QStringList seen;
    QObject::connect(&toasts, &DeskToasts::changed, [&] {
        // The signal also fires when a toast fades, while its text is still set. Recording only
        // shown texts that differ from the last one gives the order in which the user saw them.
        if (toasts.shown() && (seen.isEmpty() || seen.last() != toasts.text())) seen << toasts.text();
    });
    int verified = 0;
    // Three requests in one go: the first is shown at once and the other two queue up, so
    // waiting() says two and leaves out the one on screen.
    toasts.show(QStringLiteral("first"), int(DeskToastTone::risk));
    toasts.show(QStringLiteral("second"), int(DeskToastTone::warn), {QStringLiteral("Verify"), [&] { ++verified; }});
    toasts.show(QStringLiteral("third"), int(DeskToastTone::ok));
    EXPECT_TRUE(toasts.shown());
    EXPECT_EQ(toasts.text(), QStringLiteral("first"));
    EXPECT_EQ(toasts.tone(), int(DeskToastTone::risk));
    EXPECT_EQ(toasts.waiting(), 2);

    // Each keeps its whole time: 4 s, then the fade, then the next.
    clock->advance(DeskToasts::kShownFor - 1ms);
    EXPECT_EQ(toasts.text(), QStringLiteral("first"));
    clock->advance(1ms);
    EXPECT_FALSE(toasts.shown());
    EXPECT_EQ(toasts.text(), QStringLiteral("first")) << "the text stays while it fades";
    clock->advance(DeskToasts::kGap);
    EXPECT_TRUE(toasts.shown());
    EXPECT_EQ(toasts.text(), QStringLiteral("second"));
    EXPECT_EQ(toasts.actionLabel(), QStringLiteral("Verify"));

    // One with an action stays 10 s.
    clock->advance(DeskToasts::kShownFor);
    EXPECT_EQ(toasts.text(), QStringLiteral("second"));
    EXPECT_TRUE(toasts.shown());
    // The rest of the longer time given to a toast with an action: 10 s less the 4 s already
    // passed. An ordinary toast would have gone at the check before this.
    clock->advance(DeskToasts::kShownWithActionFor - DeskToasts::kShownFor);
    EXPECT_FALSE(toasts.shown());
    clock->advance(DeskToasts::kGap);
    EXPECT_EQ(toasts.text(), QStringLiteral("third"));
    EXPECT_TRUE(toasts.actionLabel().isEmpty());
    clock->advance(DeskToasts::kShownFor);
    EXPECT_FALSE(toasts.shown());
    EXPECT_EQ(toasts.waiting(), 0);
    EXPECT_EQ(clock->pendingTimers(), 0u) << "nothing left to show, nothing ticking";
    EXPECT_EQ(seen, (QStringList{"first", "second", "third"}));
    EXPECT_EQ(verified, 0) << "an action runs only when chosen";

    // With none shown a new toast shows at once.
    toasts.show(QStringLiteral("fourth"), int(DeskToastTone::info));
    // The queue has run empty, so there is no fade to wait for.
    EXPECT_TRUE(toasts.shown());
    EXPECT_EQ(toasts.text(), QStringLiteral("fourth"));
}

TEST(ToastQueue, TheActionOrADismissalEndsTheToastAndTheNextFollowsAfterTheFade) {
    auto clock = std::make_shared<ManualDeskClock>();
    DeskToasts toasts(clock);
    int verified = 0;
    toasts.show(QStringLiteral("answered"), int(DeskToastTone::ok), {QStringLiteral("Verify"), [&] { ++verified; }});
    toasts.show(QStringLiteral("next"), int(DeskToastTone::info));
    clock->advance(1s);
    // Runs the action and ends the toast in one step, well before its time is up. The next one
    // does not appear at once but after the usual gap.
    toasts.act();
    EXPECT_EQ(verified, 1);
    EXPECT_FALSE(toasts.shown());
    toasts.act();  // no toast shown: nothing runs again
    EXPECT_EQ(verified, 1);
    // Asked for during the fade: it waits behind the one already waiting.
    toasts.show(QStringLiteral("last"), int(DeskToastTone::neutral));
    EXPECT_FALSE(toasts.shown());
    clock->advance(DeskToasts::kGap);
    EXPECT_EQ(toasts.text(), QStringLiteral("next"));
    toasts.dismiss();
    clock->advance(DeskToasts::kGap);
    EXPECT_EQ(toasts.text(), QStringLiteral("last"));

    // An action without a label or a function is none: no button, 4 s.
    toasts.dismiss();
    clock->advance(DeskToasts::kGap);
    // An action needs both a label and a function. With one of them missing the toast is an
    // ordinary one: it offers no button and leaves after 4 s, not 10.
    toasts.show(QStringLiteral("bare"), 0, {QString(), [&] { ++verified; }});
    EXPECT_TRUE(toasts.actionLabel().isEmpty());
    clock->advance(DeskToasts::kShownFor);
    EXPECT_FALSE(toasts.shown());
    toasts.show(QStringLiteral("no function"), 0, {QStringLiteral("Verify"), {}});
    EXPECT_TRUE(toasts.actionLabel().isEmpty());
}

TEST_F(ReactionsFixture, AnsweredAndConfirmedPairingsToastWithAVerifyButton) {
    // The toast of an answer or a confirmation offers "Verify", which asks
    // the window for that pairing's check words; other events have no action.
    DeskToasts window(clock);
    QObject::connect(reactions.get(), &DeskShellReactions::toast, &window,
                     [&window](const QString& text, int tone) { window.show(text, tone); });
    QObject::connect(reactions.get(), &DeskShellReactions::checkWordsToast, &window,
                     [&window](const QString& text, int tone, const QString& id) {
                         // Here the action is a key rather than a function: a prefix followed by
                         // the pairing's identifier. The queue reports the key through `acted`
                         // when the button is chosen, and whoever listens finds out from it what
                         // to open.
                         window.showAction(text, tone, AppLocalizations::english().noticeCheckWords(),
                                           QStringLiteral("check-words:") + id);
                     });
    QStringList asked;
    QObject::connect(&window, &DeskToasts::acted, [&](const QString& key) { asked << key; });
    reactions->setMounted(true);
    for (const auto kind : {core::PairingEventKind::replied, core::PairingEventKind::confirmed}) {
        core::PairingEvent e;
        e.kind = kind;
        e.pairingId = QStringLiteral("p-1");
        e.name = QStringLiteral("Robin");
        notice = pairingNoticeOf(AppLocalizations::english(), e);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->checkWordsId, QStringLiteral("p-1"));
        service->send(e);
        ASSERT_TRUE(window.shown());
        EXPECT_EQ(window.text(), notice->text);
        EXPECT_EQ(window.actionLabel(), QStringLiteral("Verify"));
        window.act();
        // Lets the fade pass, so the toast of the next round is shown immediately and the
        // assertion on shown() holds.
        clock->advance(DeskToasts::kGap);
    }
    EXPECT_EQ(asked, (QStringList{QStringLiteral("check-words:p-1"), QStringLiteral("check-words:p-1")}));
    // The fixture's list is fed by the plain signal only. Its being empty shows that such an event
    // is not told a second time without its button.
    EXPECT_TRUE(toasts.empty()) << "told once, with its action";
    // Without a pairing id there is nothing to verify: a plain toast.
    core::PairingEvent nameless;
    nameless.kind = core::PairingEventKind::replied;
    nameless.name = QStringLiteral("Robin");
    notice = pairingNoticeOf(AppLocalizations::english(), nameless);
    ASSERT_TRUE(notice);
    service->send(nameless);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_TRUE(window.actionLabel().isEmpty());
    core::PairingEvent changed;
    changed.kind = core::PairingEventKind::keysChanged;
    changed.pairingId = QStringLiteral("p-1");
    changed.name = QStringLiteral("Robin");
    // A change of keys names the pairing as well, but it is a warning and offers no check words,
    // so the identifier in the notice stays empty.
    EXPECT_TRUE(pairingNoticeOf(AppLocalizations::english(), changed)->checkWordsId.isEmpty());
}

// ---------------------------------------------------------------- settings file watch

namespace {

/// The demonstration wallet that records the nodes and relays it is switched
/// to, and refuses them when told.
struct SwitchingWallet {
    // Shared by the two classes below, so a test sees in one place what was switched and can make
    // both refuse.
    QStringList nodes;
    QStringList relays;
    std::optional<DeskError> refuse;
};

class SwitchingNodes : public fakes::ForwardingNodes {
  public:
    SwitchingNodes(NodesApi& to, std::shared_ptr<SwitchingWallet> w) : ForwardingNodes(to), w_(std::move(w)) {}
    DeskTask<void> useNode(QString url) override {
        // Written down before the refusal is looked at, so a switch that failed is recorded too.
        // The forwarding call does the actual switch in the demonstration wallet.
        w_->nodes << url;
        if (w_->refuse) co_return std::unexpected(*w_->refuse);
        co_return co_await ForwardingNodes::useNode(url);
    }

  private:
    std::shared_ptr<SwitchingWallet> w_;
};

class SwitchingReceiving : public fakes::ForwardingReceiving {
  public:
    SwitchingReceiving(ReceivingApi& to, std::shared_ptr<SwitchingWallet> w)
        : ForwardingReceiving(to), w_(std::move(w)) {}
    DeskTask<void> useMurabox(QString domain) override {
        // The same order as for the nodes: record, refuse if told to, else pass on.
        w_->relays << domain;
        if (w_->refuse) co_return std::unexpected(*w_->refuse);
        co_return co_await ForwardingReceiving::useMurabox(domain);
    }

  private:
    std::shared_ptr<SwitchingWallet> w_;
};

/// settings.toml in a temporary data folder, watched for edits as start-up
/// watches it, with the watch over the demonstration wallet; its toasts go
/// to the window's queue in turn.
struct SettingsWatchFixture : ::testing::Test {
    QTemporaryDir dir;
    // Points to the controller that was handed over to the settings' global place, which owns it
    // until TearDown takes it away.
    settings::SettingsFileController* file{nullptr};
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<SwitchingWallet> wallet = std::make_shared<SwitchingWallet>();
    std::shared_ptr<DeskProviders> providers = std::make_shared<DeskProviders>();
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<DeskToasts> window;
    std::unique_ptr<DeskSettingsFileWatch> watch;
    /// Tone and text of every toast asked for.
    std::vector<std::pair<QString, QString>> toasts;

    // Builds the chain from the file to the wallet: the file's controller over a temporary folder,
    // its installation for the whole program, then a wallet port with the settings read from it.
    // The shipped texts serve as configuration and defaults, so the edits in the tests act on the
    // file a new user would get.
    void SetUp() override {
        auto backend = std::make_shared<settings::FileSettingsBackend>(dir.path());
        auto config = settings::AppConfig::fromText(shippedSettingsText("app-config.toml"));
        ASSERT_TRUE(config);
        // The last argument is the time source, fixed so that the name of a file put aside can be
        // foretold to the second.
        auto made =
            settings::SettingsFileController::create(backend, *config, shippedSettingsText("settings.default.toml"),
                                                     [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3)); });
        ASSERT_TRUE(made);
        // The plain pointer is taken before the ownership is moved away in the next step; `made`
        // is empty afterwards.
        file = made->get();
        // Installed as start-up installs it: the application's own writes go through it.
        settings::installSettingsController(std::move(*made));
        QCoro::waitFor(file->start());
        // The wallet port uses the system's clock, because noticing a change on disk takes real
        // time. The toasts keep the manual clock, so their turns can be stepped through.
        auto demo = demoPort(systemDeskClock(), file->settings());
        auto own = fakes::overridesOf(demo);
        own.nodes = &fakes::kept(own, std::make_shared<SwitchingNodes>(demo->nodes, wallet));
        own.receiving = &fakes::kept(own, std::make_shared<SwitchingReceiving>(demo->receiving, wallet));
        providers->api = fakes::fakePort(std::move(own));
        controller = std::make_unique<DeskController>(providers);
        window = std::make_unique<DeskToasts>(clock);
    }
    void TearDown() override {
        // The watch holds pointers to the file's controller and the desk's, so it has to go before
        // the former is uninstalled. The uninstalling matters to the tests that follow, as the
        // place is shared by the program.
        watch.reset();
        settings::uninstallSettingsController();
    }
    // Not part of SetUp, since one test edits the file before the watch exists. showPending then
    // hands over what was noticed until now.
    void startWatch() {
        watch = std::make_unique<DeskSettingsFileWatch>(
            file, controller.get(), &AppLocalizations::english(), [this](const QString& tone, const QString& text) {
                toasts.emplace_back(tone, text);
                // The watch names the tone in words; anything other than "risk" and "ok" is shown
                // as a warning.
                window->show(text, tone == QLatin1String("risk") ? int(DeskToastTone::risk)
                                   : tone == QLatin1String("ok") ? int(DeskToastTone::ok)
                                                                 : int(DeskToastTone::warn));
            });
        watch->showPending();
    }
    QString path() const { return QDir(dir.path()).filePath(QStringLiteral("settings.toml")); }
    QString text() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    /// Saves the file as an editor would, replacing one piece of its text.
    void handEdit(const QString& from, const QString& to) const {
        QString t = text();
        ASSERT_TRUE(t.contains(from)) << from.toStdString();
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(t.replace(from, to).toUtf8());
    }
    /// Runs the event loop until `done` holds or 5 s have passed.
    static bool until(const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return done();
    }
    /// Runs the event loop for a while: long enough for the watch to have
    /// read the file again had it seen a change.
    static void settle() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1200) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
};

}  // namespace

TEST_F(SettingsWatchFixture, AHandEditedRelaySwitchesAndSaysSoAHandEditedNodeSwitchesQuietly) {
    startWatch();
    // The search text includes the comma, so it matches the entry of the list and not another
    // mention of the name. The new entry has a port, which must reach the wallet and the toast
    // unchanged.
    handEdit(QStringLiteral("\"murabox.murarazo.example\","), QStringLiteral("\"hand.example:8443\","));
    ASSERT_TRUE(until([&] { return !toasts.empty(); }));
    EXPECT_EQ(wallet->relays, QStringList{"hand.example:8443"});
    EXPECT_EQ(toasts[0], std::make_pair(QStringLiteral("ok"), QStringLiteral("Switched to hand.example:8443")));
    // The program's settings have followed the file as well, not only the wallet.
    EXPECT_EQ(settings::hostSettings()->muraboxUse(), QStringLiteral("hand.example:8443"));

    handEdit(QStringLiteral("\"http://127.0.0.1:7413\","), QStringLiteral("\"https://node.hand.example\","));
    ASSERT_TRUE(until([&] { return !wallet->nodes.isEmpty(); }));
    // Waits a little longer after the switch of the node, so that a toast arriving late would
    // still be counted by the check below.
    settle();
    EXPECT_EQ(wallet->nodes, QStringList{"https://node.hand.example"});
    EXPECT_EQ(toasts.size(), 1u) << "a node switched by hand needs no toast";
}

TEST_F(SettingsWatchFixture, ABrokenEditKeepsTheLastGoodSettingsAndIsPutAsideByTheNextWrite) {
    startWatch();
    const QString good = text();
    // Leaves a list that is never closed, which makes the file unreadable as a whole. It also
    // contains another server's name, so taking over a part of the broken text would show up as a
    // switch.
    handEdit(QStringLiteral("\"murabox.murarazo.example\","), QStringLiteral("\"hand.example\", [broken"));
    ASSERT_TRUE(until([&] { return !toasts.empty(); }));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].first, QStringLiteral("risk"));
    EXPECT_TRUE(toasts[0].second.startsWith(QStringLiteral("settings.toml, line ")));
    EXPECT_TRUE(
        toasts[0].second.endsWith(QStringLiteral("this line cannot be read. The last good settings are in use.")));
    // The settings in use are those from before the edit, and the wallet was not switched.
    EXPECT_EQ(settings::hostSettings()->muraboxUse(), QStringLiteral("murabox.murarazo.example"));
    EXPECT_TRUE(wallet->relays.isEmpty());
    const QString broken = text();
    EXPECT_NE(broken, good) << "the user's text stays until something is written";

    // The application's next write keeps the broken text aside and writes the good one.
    auto writing = settings::writeHostSettings({{QStringLiteral("online.price"), settings::SettingsValue{true}}});
    ASSERT_TRUE(QCoro::waitFor(std::move(writing)));
    ASSERT_TRUE(until([&] { return toasts.size() == 2; }));
    EXPECT_EQ(toasts[1], std::make_pair(QStringLiteral("warn"),
                                        QStringLiteral("settings.toml had errors. It was saved as "
                                                       "settings.toml.bad-20260305-090703 and written again.")));
    QFile aside(QDir(dir.path()).filePath(QStringLiteral("settings.toml.bad-20260305-090703")));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The text put aside is the user's own, byte for byte, so nothing typed by hand is lost when
    // the good version is written over it.
    EXPECT_EQ(QString::fromUtf8(aside.readAll()), broken);
    EXPECT_FALSE(text().contains(QStringLiteral("[broken")));
    EXPECT_TRUE(text().contains(QStringLiteral("price = true")));
    // The application's write changes the file and could look like an edit. Waiting here shows
    // that it causes neither a further toast nor another reading.
    settle();
    EXPECT_EQ(toasts.size(), 2u) << "the write the application made is not read as an edit";
}

TEST_F(SettingsWatchFixture, TheApplicationsOwnWriteIsNotTakenForAnEditByHand) {
    startWatch();
    settings::SettingsList relays;
    relays.emplace_back("app.example");
    // Goes through the installed controller, which knows its own writes. The value is in the file
    // and in the settings at once, but the watch must not switch the wallet for it.
    auto writing = settings::writeHostSettings({{QStringLiteral("murabox.servers"), settings::SettingsValue{relays}}});
    ASSERT_TRUE(QCoro::waitFor(std::move(writing)));
    EXPECT_TRUE(text().contains(QStringLiteral("\"app.example\"")));
    EXPECT_EQ(settings::hostSettings()->muraboxUse(), QStringLiteral("app.example"));
    settle();
    EXPECT_TRUE(wallet->relays.isEmpty()) << "the page that wrote it switches the wallet itself";
    EXPECT_TRUE(toasts.empty());

    // An edit by hand after it is taken as one.
    handEdit(QStringLiteral("\"app.example\""), QStringLiteral("\"hand.example\""));
    ASSERT_TRUE(until([&] { return !wallet->relays.isEmpty(); }));
    EXPECT_EQ(wallet->relays, QStringList{"hand.example"});
}

TEST_F(SettingsWatchFixture, NoticesBeforeTheWindowShowOnceAndNoticesTogetherShowInTurn) {
    // A bad value and two unknown keys in one edit before the window is there: the unknown keys are one
    // notice, named by the first (the log line counts the others).
    handEdit(QStringLiteral("[local_node]"), QStringLiteral("[local_node]\napi_port = 80\nmystery = 1\nriddle = 2"));
    ASSERT_TRUE(until([&] { return file->notices().size() == 2; }));
    // Only now is there somebody to tell. Both notices are passed on in their order, the rejected
    // value before the unknown key.
    startWatch();
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].first, QStringLiteral("warn"));
    EXPECT_TRUE(toasts[0].second.endsWith(QStringLiteral("not a port number. The last good value is in use.")));
    EXPECT_TRUE(toasts[1].second.contains(QStringLiteral("unknown key local_node.mystery")))
        << toasts[1].second.toStdString();
    // The window shows them one after another, in that order.
    EXPECT_EQ(window->text(), toasts[0].second);
    EXPECT_EQ(window->waiting(), 1);
    // One full turn of the queue: the time of the first toast and the gap after it.
    clock->advance(DeskToasts::kShownFor + DeskToasts::kGap);
    EXPECT_EQ(window->text(), toasts[1].second);

    // A new problem later gives its own toast, not the old ones again.
    handEdit(QStringLiteral("riddle = 2"), QStringLiteral("riddle = 2\nenigma = 3"));
    ASSERT_TRUE(until([&] { return toasts.size() == 3; }));
    settle();
    EXPECT_EQ(toasts.size(), 3u);
    EXPECT_TRUE(toasts[2].second.contains(QStringLiteral("unknown key local_node.enigma")));
}

TEST_F(SettingsWatchFixture, ARefusedSwitchKeepsTheOldServerAndSaysWhy) {
    startWatch();
    // Set before the edit, so the first attempt to switch already meets the refusal.
    wallet->refuse = DeskError::keyed(DeskErrorKind::other, &AppLocalizations::deskErrMuraboxUnreachable);
    handEdit(QStringLiteral("\"murabox.murarazo.example\","), QStringLiteral("\"down.example\","));
    ASSERT_TRUE(until([&] { return !toasts.empty(); }));
    // The toast has the fact in its first line and the wallet's own reason in the second, in the
    // tone for risks.
    EXPECT_EQ(toasts[0],
              std::make_pair(QStringLiteral("risk"), QStringLiteral("Server not changed\n") +
                                                         AppLocalizations::english().deskErrMuraboxUnreachable()));
    EXPECT_TRUE(logged(QStringLiteral("hand-edited murabox not applied: DeskError")));
    // The file is not set back to the old server. What the user typed stays, and the wallet goes
    // on with the server it had.
    EXPECT_TRUE(text().contains(QStringLiteral("\"down.example\""))) << "the file keeps the hand-edited value";
}
