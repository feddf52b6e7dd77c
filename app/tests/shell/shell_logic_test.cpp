// The shell's rules without a window: placement per display, the auto-lock
// countdown, the close road, the keyring check against stand-in dbus-send
// programs, the one lock path, the screen table and phrases in the history.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "auto_lock.hpp"
#include "build_info.hpp"
#include "close_guard.hpp"
#include "desk_controller.hpp"
#include "desk_tour.hpp"
#include "keyring_check.hpp"
#include "now_slot.hpp"
#include "service_rail.hpp"
#include "log/app_log.hpp"
#include "memory_secret_store.hpp"
#include "net_views.hpp"
#include "own_node_access.hpp"
#include "mock_desk_node.hpp"
#include "mock_desk_wallet.hpp"
#include "screen_table.hpp"
#include "settings/settings_globals.hpp"
#include "shell_test_support.hpp"
#include "shell_host.hpp"
#include "shell_lock.hpp"
#include "shell_sources.hpp"
#include "shell_views.hpp"
#include "window_placement.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;

namespace {

// The tour opens by itself only in the tests of the tour.
[[maybe_unused]] const bool kTourOff = (setDeskTourAuto(false), true);

DeskDisplay display(QString id, QRectF frame, double scale = 1.0) { return {std::move(id), frame, scale}; }

bool logged(const QString& text) {
    const QString tail = platform::AppLog::sink().tail(1 << 20);
    return tail.contains(text);
}

// ---------------------------------------------------------------- placement

TEST(WindowPlacement, FirstStartIsCentredAtEightyPercentWithinBounds) {
    struct Case {
        QRectF frame;
        double scale;
        QRectF expected;
    };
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
        EXPECT_NEAR(got.left(), c.expected.left(), 0.51) << c.frame.width();
        EXPECT_NEAR(got.top(), c.expected.top(), 0.51) << c.frame.width();
        EXPECT_NEAR(got.width(), c.expected.width(), 0.51) << c.frame.width();
        EXPECT_NEAR(got.height(), c.expected.height(), 0.51) << c.frame.width();
    }
}

TEST(WindowPlacement, RestoredFrameRefusesLargerOrOffDisplayAndMovesPartlyOffInside) {
    const auto d = display(QStringLiteral("d"), QRectF(0, 0, 1920, 1080));
    struct Case {
        const char* name;
        QRectF saved;
        std::optional<QRectF> expected;
    };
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
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(*got, *c.expected) << c.name;
        }
    }
}

TEST(WindowPlacement, StartPrefersLastDisplayThenCurrentElseFirstStart) {
    const auto laptop = display(QStringLiteral("laptop"), QRectF(0, 0, 1920, 1080));
    const auto dock = display(QStringLiteral("dock"), QRectF(1920, 0, 2560, 1440));
    WindowMemory memory = WindowMemory()
                              .withSaved(QStringLiteral("laptop"), {QRectF(100, 100, 1000, 800), false})
                              .withSaved(QStringLiteral("dock"), {QRectF(2000, 100, 1200, 900), true});
    // The dock was saved last and is attached.
    auto start = windowStart(memory, {laptop, dock}, laptop);
    EXPECT_EQ(start.display.id, QStringLiteral("dock"));
    EXPECT_TRUE(start.restored);
    EXPECT_TRUE(start.maximized);
    // Undocked: the laptop's own entry under the pointer.
    start = windowStart(memory, {laptop}, laptop);
    EXPECT_EQ(start.display.id, QStringLiteral("laptop"));
    EXPECT_EQ(start.bounds, QRectF(100, 100, 1000, 800));
    EXPECT_TRUE(start.restored);
    // Nothing for this display: first start, logged as such.
    start = windowStart(WindowMemory(), {laptop}, laptop);
    EXPECT_FALSE(start.restored);
    EXPECT_EQ(windowStartLogLine(start), QStringLiteral("window first start: 1536x864 on 1920x1080 x1.0"));
    // A frame from a larger screen on the last display is not restored.
    const WindowMemory big = WindowMemory().withSaved(QStringLiteral("laptop"), {QRectF(0, 0, 2500, 1400), false});
    start = windowStart(big, {laptop}, laptop);
    EXPECT_FALSE(start.restored);
    EXPECT_EQ(start.bounds, firstStartFrame(laptop));
}

TEST(WindowPlacement, MemoryReadsLenientlyAndKeepsEightDisplays) {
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
    ASSERT_EQ(m.displays.size(), 2u);
    EXPECT_EQ(m.last, QStringLiteral("a"));
    EXPECT_EQ(*m.find(QStringLiteral("a")), (SavedWindow{QRectF(10, 20, 900, 700), true}));
    EXPECT_FALSE(m.find(QStringLiteral("b"))->max);  // only exactly true counts
    EXPECT_TRUE(WindowMemory::fromJson(nlohmann::json::array()).displays.empty());

    // Written with decimal points, in table order, and read back equal.
    const std::string text = m.toJson().dump();
    EXPECT_NE(text.find(R"("last":"a","displays":{"a":{"x":10.0,"y":20.0,"w":900.0,"h":700.0,"max":true})"),
              std::string::npos)
        << text;
    EXPECT_EQ(WindowMemory::fromJson(nlohmann::json::parse(text)), m);

    // A ninth display drops the one saved longest ago.
    WindowMemory many;
    for (int i = 0; i < 9; ++i)
        many = many.withSaved(QStringLiteral("d%1").arg(i), {QRectF(0, 0, 900, 700), false});
    EXPECT_EQ(many.displays.size(), 8u);
    EXPECT_EQ(many.find(QStringLiteral("d0")), nullptr);
    EXPECT_NE(many.find(QStringLiteral("d8")), nullptr);
}

TEST(WindowPlacement, DisplayIdentifierIsBuiltWhenEmpty) {
    ReportedDisplay r;
    r.name = QStringLiteral("HDMI-1");
    r.size = QSizeF(1920.4, 1080);
    r.visiblePosition = QPointF(1920, 0);
    r.visibleSize = QSizeF(1920, 1040);
    const DeskDisplay d = deskDisplayOf(r);
    EXPECT_EQ(d.id, QStringLiteral("HDMI-1@1920x1080+1920,0"));
    EXPECT_EQ(d.frame, QRectF(1920, 0, 1920, 1040));
    EXPECT_EQ(d.scale, 1.0);
}

TEST(WindowPlacement, DisplayOfUsesCentreThenLargestOverlap) {
    const auto a = display(QStringLiteral("a"), QRectF(0, 0, 1000, 1000));
    const auto b = display(QStringLiteral("b"), QRectF(1000, 0, 1000, 1000));
    EXPECT_EQ(displayOf(QRectF(900, 0, 300, 300), {a, b})->id, QStringLiteral("b"));
    EXPECT_EQ(displayOf(QRectF(-200, -900, 600, 1000), {a, b})->id, QStringLiteral("a"));
    EXPECT_FALSE(displayOf(QRectF(5000, 5000, 10, 10), {a, b}).has_value());
}

// ---------------------------------------------------------------- auto-lock

struct AutoLockFixture : ::testing::Test {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    int locks = 0;
    bool scanning = false;
    DeskAutoLock autoLock{clock, [this] { ++locks; }, [this] { return scanning; }};
};

TEST_F(AutoLockFixture, LocksAfterThePeriodAndInputDefersIt) {
    autoLock.setActive(true);
    clock->advance(14min);
    autoLock.poke();  // the mouse moves at 14 minutes
    clock->advance(14min);
    EXPECT_EQ(locks, 0);
    clock->advance(1min);
    EXPECT_EQ(locks, 1);
}

TEST_F(AutoLockFixture, PointerInputRestartsAtMostOnceASecondKeysAlways) {
    autoLock.setPeriod(1);
    autoLock.setActive(true);
    clock->advance(500ms);
    autoLock.poke();  // inside the throttle: no restart
    clock->advance(59500ms);
    EXPECT_EQ(locks, 1);
    clock->advance(500ms);
    autoLock.key();  // keys are not throttled
    clock->advance(59900ms);
    EXPECT_EQ(locks, 1);
    clock->advance(100ms);
    EXPECT_EQ(locks, 2);
}

TEST_F(AutoLockFixture, OffNeverLocksAndAPeriodChangeAppliesFromThatMoment) {
    autoLock.setActive(true);
    autoLock.setPeriod(std::nullopt);
    clock->advance(10h);
    EXPECT_EQ(locks, 0);
    EXPECT_FALSE(autoLock.counting());
    autoLock.setPeriod(15);
    clock->advance(10min);
    autoLock.setPeriod(1);
    clock->advance(59s);
    EXPECT_EQ(locks, 0);
    clock->advance(1s);
    EXPECT_EQ(locks, 1);
}

TEST_F(AutoLockFixture, ADuringScanStillLocksAtTheLimit) {
    scanning = true;
    autoLock.setActive(true);
    clock->advance(15min);
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(logged(QStringLiteral("auto-lock stops the scan; its progress is kept")));
}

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
    std::shared_ptr<DeskSending> sending;
    std::coroutine_handle<> waiter;
    bool done = false;
    struct Gate {
        RunningSend* s;
        bool await_ready() const noexcept { return s->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
        void await_resume() const noexcept {}
    };
    QCoro::Task<int> body() {
        co_await Gate{this};
        co_return 0;
    }
    void start() { sending->during(body()).then([](int) {}); }
    void finish() {
        done = true;
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

struct CloseFixture : ::testing::Test {
    std::shared_ptr<DeskSending> sending = std::make_shared<DeskSending>();
    bool inShell = true;
    bool lockFails = false;
    int locks = 0, quits = 0, asks = 0, dismissals = 0;
    QStringList notices;
    std::unique_ptr<DeskCloseGuard> guard;
    RunningSend send{sending, {}, false};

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
        QObject::connect(guard.get(), &DeskCloseGuard::notice, [this](const QString& k) { notices << k; });
    }
};

TEST_F(CloseFixture, WithoutASendItLocksTheOpenWalletAndQuitsOnce) {
    guard->requestClose();
    guard->requestClose();
    EXPECT_TRUE(guard->closing());
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(asks, 0);
}

TEST_F(CloseFixture, OnABareScreenNoLockIsNeeded) {
    inShell = false;
    guard->requestClose();
    EXPECT_EQ(locks, 0);
    EXPECT_EQ(quits, 1);
}

TEST_F(CloseFixture, AFailedLockStopsTheQuit) {
    lockFails = true;
    guard->requestClose();
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(quits, 0);
}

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
    send.finish();
    EXPECT_FALSE(guard->closeAfterSend());
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(quits, 1);
}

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

TEST_F(CloseFixture, TheSystemExitIsHeldWhileASendRuns) {
    EXPECT_FALSE(guard->holdExit());
    send.start();
    EXPECT_TRUE(guard->holdExit());
    EXPECT_EQ(asks, 1);
    send.finish();
}

TEST(CloseGuard, WithoutQuitOrWindowItOnlyLocksAndSaysSo) {
    int locks = 0;
    DeskCloseHooks hooks;
    hooks.sending = std::make_shared<DeskSending>();
    hooks.inShell = [] { return true; };
    hooks.lock = [&]() -> QCoro::Task<bool> {
        ++locks;
        co_return true;
    };
    DeskCloseGuard guard(std::move(hooks));
    QStringList notices;
    QObject::connect(&guard, &DeskCloseGuard::notice, [&](const QString& k) { notices << k; });
    guard.requestClose();
    EXPECT_EQ(locks, 1);
    EXPECT_FALSE(guard.closing());
    EXPECT_EQ(notices, QStringList{QStringLiteral("deskShellLockedTitle")});
}

// ---------------------------------------------------------------- keyring

TEST(KeyringCheck, ProblemOfReply) {
    struct Case {
        int exit;
        const char* out;
        std::optional<KeyringProblem> expected;
    };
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
    QString write(const QString& body) {
        const QString path = dir.filePath(QStringLiteral("dbus-send"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(("#!/bin/sh\necho \"$@\" > '" + dir.filePath(QStringLiteral("args")) + "'\n" + body + "\n").toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QString args() {
        QFile f(dir.filePath(QStringLiteral("args")));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).trimmed();
    }
};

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
    const Case cases[] = {
        {"unlocked", "echo '   variant       boolean false'", std::nullopt},
        {"locked", "echo '   variant       boolean true'", KeyringProblem::locked},
        {"no service", "echo 'Error org.freedesktop.DBus.Error.ServiceUnknown' >&2; exit 1", KeyringProblem::missing},
        {"hangs", "exec sleep 30", KeyringProblem::missing},
    };
    for (const auto& c : cases) {
        StubBus bus;
        KeyringCheckOptions options;
        options.program = bus.write(QString::fromLatin1(c.body));
        options.timeout = 1500ms;
        EXPECT_EQ(runCheck(options), c.expected) << c.name;
        EXPECT_EQ(bus.args(),
                  QStringLiteral("--session --print-reply=literal --reply-timeout=3000 --dest=org.freedesktop.secrets "
                                 "/org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get "
                                 "string:org.freedesktop.Secret.Collection string:Locked"))
            << c.name;
    }
    EXPECT_TRUE(logged(QStringLiteral("keyring: the Secret Service did not answer in time")));
    EXPECT_TRUE(logged(QStringLiteral("keyring missing: Error org.freedesktop.DBus.Error.ServiceUnknown")));
}

TEST(KeyringCheck, AMissingProgramOrAnotherSystemSkipsTheCheck) {
    KeyringCheckOptions missing;
    missing.program = QStringLiteral("/nonexistent/dbus-send");
    EXPECT_EQ(runCheck(missing), std::nullopt);
    StubBus bus;
    KeyringCheckOptions other;
    other.program = bus.write(QStringLiteral("exit 1"));
    other.linux = false;
    EXPECT_EQ(runCheck(other), std::nullopt);
    EXPECT_EQ(bus.args(), QString());  // never ran
}

TEST(KeyringCheck, RetryGoesOnByItselfOnceTheKeyringIsUnlocked) {
    StubBus bus;
    KeyringCheckOptions options;
    options.program = bus.write(QStringLiteral("echo 'boolean true'"));
    KeyringHost host(KeyringProblem::locked, options);
    int wentOn = 0;
    QObject::connect(&host, &KeyringHost::wentOn, [&] { ++wentOn; });
    auto settle = [&] {
        while (host.busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    host.retry();
    host.retry();  // while busy: one check
    settle();
    EXPECT_EQ(wentOn, 0);
    EXPECT_EQ(host.problem(), QStringLiteral("locked"));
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

/// The demonstration wallet whose lock can hang or fail.
class LockingWallet : public MockDeskWallet {
public:
    LockingWallet(DeskClockPtr clock, const settings::HostSettings& host)
        : MockDeskWallet(std::move(clock), Millis(0), host) {}
    bool hang = false;
    bool fail = false;
    int lockCalls = 0;
    DeskTask<void> lock() override {
        ++lockCalls;
        if (hang) co_await clock()->sleep(Millis(24h));
        if (fail) co_return std::unexpected(DeskError{QStringLiteral("the wallet would not lock")});
        co_return co_await MockDeskWallet::lock();
    }
};

struct LockFixture : ::testing::Test {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<LockingWallet> wallet;
    std::shared_ptr<DeskProviders> providers = std::make_shared<DeskProviders>();
    std::unique_ptr<DeskController> controller;
    DeskNav nav{DeskRoute::unlock};
    std::unique_ptr<DeskShellLock> lock;
    std::optional<LockOutcome> outcome;

    void SetUp() override {
        loadShippedSettings();
        wallet = std::make_shared<LockingWallet>(clock, *settings::hostSettings());
        providers->api = wallet;
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        lock = std::make_unique<DeskShellLock>(controller.get(), &nav, clock);
        nav.reset(DeskRoute::overview);
        nav.go(DeskRoute::activity, 40);
    }
    void start(QVariant then = {}) {
        lock->lockWallet(std::move(then)).then([this](LockOutcome o) { outcome = o; });
    }
};

TEST_F(LockFixture, LocksAndResetsTheHistoryToUnlockWithThen) {
    int closed = 0;
    QObject::connect(lock.get(), &DeskShellLock::closeOverlays, [&] { ++closed; });
    start(QStringLiteral("send"));
    clock->advance(1s);
    ASSERT_EQ(outcome, LockOutcome::locked);
    EXPECT_EQ(nav.current(), DeskRoute::unlock);
    EXPECT_EQ(nav.arg(), QVariant(QStringLiteral("send")));
    EXPECT_FALSE(nav.canBack());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(lock->locking());
}

TEST_F(LockFixture, ASecondRequestWhileLockingDoesNothing) {
    wallet->hang = true;
    start();
    std::optional<LockOutcome> second;
    lock->lockWallet().then([&](LockOutcome o) { second = o; });
    EXPECT_EQ(second, LockOutcome::alreadyLocking);
    EXPECT_TRUE(lock->locking());
    EXPECT_EQ(wallet->lockCalls, 1);
    clock->advance(DeskShellLock::kLockLimit);
}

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

TEST_F(LockFixture, AFailedLockLeavesThePageAndSaysWhy) {
    wallet->fail = true;
    QString why;
    QObject::connect(lock.get(), &DeskShellLock::failed, [&](const QString& m) { why = m; });
    start();
    clock->advance(1s);
    EXPECT_EQ(outcome, LockOutcome::failed);
    EXPECT_EQ(nav.current(), DeskRoute::activity);
    EXPECT_EQ(why, QStringLiteral("the wallet would not lock"));
    EXPECT_FALSE(lock->locking());
}

// ---------------------------------------------------------------- screen table and history

TEST(ScreenTable, EveryRouteHasItsAreaScreen) {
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
        {DeskRoute::pairPending, "qrc:/qt/qml/Korvo/Screens/Contacts/DeskPendingScreen.qml"},
        {DeskRoute::settingsNode, "qrc:/qt/qml/Korvo/Screens/Node/SettingsNodeScreen.qml"},
        {DeskRoute::settingsDevices, "qrc:/qt/qml/Korvo/Screens/Devices/SettingsDevicesScreen.qml"},
        {DeskRoute::settingsHelp, "qrc:/qt/qml/Korvo/Screens/Settings/SettingsHelpScreen.qml"},
    };
    for (const auto& c : cases) EXPECT_EQ(deskScreenUrl(c.route), QLatin1String(c.url));
    QSet<QString> names;
    for (int i = 0; i < kDeskRouteCount; ++i) names.insert(deskScreenName(DeskRoute(i)));
    EXPECT_EQ(names.size(), kDeskRouteCount);
    // A screen file missing from the program is an empty page, not an error.
    EXPECT_FALSE(deskScreenBuilt(DeskRoute::settingsAbout));
}

TEST(PhraseHistory, APhraseArgumentGoesWhenItsScreenCloses) {
    DeskNav nav(DeskRoute::welcome);
    keepPhrasesOutOfHistory(&nav);
    const QVariant phrase = QStringList{QStringLiteral("abandon"), QStringLiteral("ability")};
    nav.go(DeskRoute::restore, phrase);
    EXPECT_EQ(nav.arg(), phrase);  // its own screen still has it
    nav.go(DeskRoute::unlock);
    nav.back();
    EXPECT_EQ(nav.current(), DeskRoute::restore);
    EXPECT_FALSE(nav.arg().isValid());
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
    const BuildFacts facts{QStringLiteral("26.10.24"), QStringLiteral("2"), QStringLiteral("abcdef0123"),
                           QStringLiteral("0.1.0")};
    EXPECT_EQ(deskBuildLabel(facts), QStringLiteral("26.10.24 · r2 · abcdef0"));
    EXPECT_EQ(deskBuildInfo(facts, QStringLiteral("Debian GNU/Linux 12 (bookworm)")),
              QStringLiteral("Mura Razo Desktop 26.10.24 r2 (abcdef0123) · core 0.1.0 · Debian GNU/Linux 12 (bookworm)"));
    // An empty system name leaves the line ending in the separator.
    EXPECT_TRUE(deskBuildInfo(facts, deskSystemNameOf(QStringLiteral("PRETTY_NAME=\"\"\n"), QString())).endsWith(" · "));
}

TEST(BuildInfo, SystemNameFromOsReleaseElseTheKernel) {
    struct Case {
        const char* name;
        std::optional<QString> release;
        QString version;
        QString expected;
    };
    const Case cases[] = {
        {"quoted pretty name", QStringLiteral("NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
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
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (ChipRow{QStringLiteral("w1"), QStringLiteral("Savings"), true}));

    // No id known: the remembered label names the chip.
    s.account->id.reset();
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
    RailItem on;
    on.name = QStringLiteral("Node");
    on.status = QStringLiteral("Synced");
    on.tone = NodeTone::ok;
    RailItem off = on;
    off.name = QStringLiteral("Tor");
    off.status = QStringLiteral("Off");
    off.tone = NodeTone::off;
    EXPECT_EQ(statusLongLine(l, on), QStringLiteral("Node: Synced"));
    EXPECT_EQ(statusLongLine(l, off), QStringLiteral("Tor: Off · Off. Turn on in Settings › Transactions."));
    EXPECT_EQ(statusClusterLabel(l, {on, off}), QStringLiteral("Connection status: Node Synced, Tor Off"));
    EXPECT_EQ(statusClusterTip(l, {on, off}),
              QStringLiteral("Node: Synced\nTor: Off · Off. Turn on in Settings › Transactions."));
    EXPECT_EQ(windowControlsWidth(1.0625), 113);
    EXPECT_EQ(windowControlsWidth(1.0), 104);
}

// ---------------------------------------------------------------- service rail

struct RailFixture : ::testing::Test {
    const AppLocalizations& l = AppLocalizations::english();
    DeskState state;
    RailNodeInputs in;
    void SetUp() override { loadShippedSettings(); }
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
    EXPECT_NE(r[3].status, QStringLiteral("Not in this build"));
    EXPECT_EQ(r[3].jump, SettingsJump::tor);
}

TEST_F(RailFixture, RelayHostDropsTheWordOnlyWithThreeLabels) {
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
    EXPECT_EQ(r[3].extra, QStringLiteral("40%"));
}

TEST_F(RailFixture, ListenerOnATakenPortIsNotReceiving) {
    auto s = status();
    s.httpHealth = ServiceHealth::down;
    s.httpProblem = HttpProblem::portInUse;
    s.httpProblemPort = 3420;
    state.status = s;
    state.settings.storedHttpPort = 3415;
    const RailItem http = items()[2];
    EXPECT_EQ(http.status, QStringLiteral("Not receiving"));
    EXPECT_EQ(http.tone, NodeTone::risk);
    EXPECT_EQ(http.line, QStringLiteral("Port in use"));
    EXPECT_EQ(http.details, (QStringList{QStringLiteral("Port 3415 · this computer only"), QStringLiteral("Port 3420 in use")}));
}

TEST_F(RailFixture, OfflineModeTurnsEveryRowOffButKeepsItsJump) {
    state.status = status();
    state.settings.advanced = state.settings.advanced.withMode(platform::NetworkMode::offline);
    const auto r = items();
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
    f.from = QStringLiteral("https://mine.example.net:3413");
    f.to = QStringLiteral("https://node.example.org");
    in.failover = f;
    in.health = ServiceHealth::ok;
    const auto d = items()[0].details;
    ASSERT_FALSE(d.isEmpty());
    EXPECT_EQ(d.front(), QStringLiteral("Instead of mine.example.net"));
}

TEST(RailSettle, AnOutageShowsAfterThirtySecondsAndStartsAgainAfterAnAnswer) {
    auto clock = std::make_shared<ManualDeskClock>();
    int again = 0;
    OutageSettle settle(clock, [&] { ++again; });
    EXPECT_EQ(settle.pass(ServiceHealth::down), std::nullopt);
    ASSERT_TRUE(settle.since());
    const QDateTime began = *settle.since();
    clock->advance(29s);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(settle.pass(ServiceHealth::down), std::nullopt);
    clock->advance(1s);
    EXPECT_EQ(again, 1);  // the rail is built again when the 30 s are up
    EXPECT_EQ(settle.pass(ServiceHealth::down), ServiceHealth::down);
    EXPECT_EQ(settle.since(), began);
    // It answers, then goes down again: the wait starts over.
    EXPECT_EQ(settle.pass(ServiceHealth::ok), ServiceHealth::ok);
    EXPECT_FALSE(settle.since());
    EXPECT_EQ(settle.pass(ServiceHealth::down), std::nullopt);
    clock->advance(29s);
    EXPECT_EQ(settle.pass(ServiceHealth::down), std::nullopt);
}

TEST(SettingsJumps, EachTargetOpensItsPageAndCounts) {
    DeskNav nav{DeskRoute::overview};
    SettingsPrefsController prefs(&nav);
    const struct {
        SettingsJump jump;
        DeskRoute route;
    } cases[] = {{SettingsJump::node, DeskRoute::settingsNode},       {SettingsJump::tor, DeskRoute::settingsPrivacy},
                 {SettingsJump::murabox, DeskRoute::settingsReceiving}, {SettingsJump::http, DeskRoute::settingsReceiving},
                 {SettingsJump::experimental, DeskRoute::settingsAdvanced},
                 {SettingsJump::confirmations, DeskRoute::settingsAdvanced}};
    int count = 0;
    for (const auto& c : cases) {
        prefs.jumpTo(c.jump);
        EXPECT_EQ(nav.current(), c.route) << settingsJumpName(c.jump).toStdString();
        EXPECT_EQ(prefs.prefs().jump, c.jump);
        EXPECT_EQ(prefs.prefs().jumpCount, ++count);
        EXPECT_EQ(settingsJumpOf(settingsJumpName(c.jump)), c.jump);
    }
}

// ---------------------------------------------------------------- now slot

struct NowFixture : ::testing::Test {
    const AppLocalizations& l = AppLocalizations::english();
    DeskState state;
    NowInputs in;
    void SetUp() override {
        loadShippedSettings();
        in.state = &state;
        state.status = ServiceStatus{};
        state.txs = std::vector<Tx>{};
    }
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
    std::optional<NowItem> item(const char* id) const {
        for (const auto& i : items())
            if (i.id == QLatin1String(id)) return i;
        return std::nullopt;
    }
};

TEST_F(NowFixture, NothingPendingGivesNoItem) { EXPECT_TRUE(items().empty()); }

TEST_F(NowFixture, PaymentsByTheNewestOfThem) {
    struct Case {
        const char* name;
        std::vector<Tx> txs;
        QString title;
        QString detail;
        double progress;
        QString icon;
    };
    const Case cases[] = {
        {"one sent posted", {tx(TxDirection::sent, TxState::posted, 3, 10, 1)}, "Payment on its way", "waiting for a block", 0.0,
         "arrow-ne"},
        {"one received confirming", {tx(TxDirection::received, TxState::confirming, 2, 10, 1)}, "Payment arriving",
         "2 of 10", 0.2, "arrow-sw"},
        {"needs none counts as one", {tx(TxDirection::received, TxState::confirming, 5, 0, 1)}, "Payment arriving", "1 of 1",
         1.0, "arrow-sw"},
        {"all sent", {tx(TxDirection::sent, TxState::confirming, 1, 10, 1), tx(TxDirection::sent, TxState::posted, 0, 10, 3),
                      tx(TxDirection::sent, TxState::confirming, 4, 10, 2)},
         "Payments on their way", "waiting for a block", 0.0, "arrow-ne"},
        {"one received among them", {tx(TxDirection::sent, TxState::confirming, 1, 10, 1),
                                     tx(TxDirection::received, TxState::confirming, 5, 10, 3),
                                     tx(TxDirection::sent, TxState::confirming, 4, 10, 2)},
         "Payments confirming", "5 of 10", 0.5, "arrow-sw"},
    };
    for (const auto& c : cases) {
        state.txs = c.txs;
        const auto p = item("payment");
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->title, c.title) << c.name;
        EXPECT_EQ(p->detail, c.detail) << c.name;
        ASSERT_TRUE(p->progress) << c.name;
        EXPECT_DOUBLE_EQ(*p->progress, c.progress) << c.name;
        EXPECT_EQ(p->icon, c.icon) << c.name;
        EXPECT_EQ(p->target->route, DeskRoute::activity) << c.name;
    }
    Tx reward = tx(TxDirection::received, TxState::confirming, 1, 10, 5);
    reward.coinbase = true;
    state.txs = std::vector<Tx>{reward};
    EXPECT_FALSE(item("payment"));
}

TEST_F(NowFixture, OfflineScanAndPaymentInPriorityOrder) {
    state.settings.advanced = state.settings.advanced.withMode(platform::NetworkMode::offline);
    state.status->syncing = true;
    state.txs = std::vector<Tx>{tx(TxDirection::sent, TxState::confirming, 1, 10, 1)};
    const auto all = items();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, QStringLiteral("offline"));
    EXPECT_EQ(all[1].id, QStringLiteral("scan"));
    EXPECT_EQ(all[1].title, QStringLiteral("Scanning the chain"));
    EXPECT_FALSE(all[1].detail);
    EXPECT_EQ(all[1].progress, -1.0);
    EXPECT_EQ(all[2].id, QStringLiteral("payment"));
    EXPECT_EQ(all[0].words(),
              QStringLiteral("Offline\nnothing is sent or received\nOpen Advanced settings"));
}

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
    EXPECT_FALSE(all[2].updateAction);

    for (auto phase : {DeskUpdatePhase::idle, DeskUpdatePhase::checking, DeskUpdatePhase::latest, DeskUpdatePhase::failed}) {
        in.update = [&] { DeskUpdateState s; s.phase = phase; return s; }();
        EXPECT_FALSE(item("update"));
    }
}

TEST_F(NowFixture, OnItsOwnPageAnItemHasNoHintAndNoAction) {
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
    EXPECT_EQ(off->hint, QStringLiteral("nothing is sent or received"));
    EXPECT_FALSE(off->target);
}

TEST_F(NowFixture, ScanStatesAndOwnNodeDetail) {
    RestoreScan scan;
    scan.state = RestoreScanState::running;
    state.status->restoreScan = scan;
    EXPECT_EQ(item("scan")->progress, -1.0);
    EXPECT_FALSE(item("scan")->detail);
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

    state.status->node.url = QStringLiteral("http://192.168.1.20:3413");
    node::NodeInfo info;
    info.head = node::NodeHead::syncing;
    info.behind = 0;
    in.nodeInfo = [&](const QString&) { return std::optional<node::NodeInfo>(info); };
    auto own = item("own-node");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->title, QStringLiteral("Own node syncing"));
    EXPECT_FALSE(own->detail);
    info.behind = 1200;
    EXPECT_EQ(item("own-node")->detail, QStringLiteral("1,200 behind"));
    in.ownerSecret = [](const QString&) { return true; };
    in.ownSync = [](std::optional<std::int64_t>, const QString&) { return std::optional<double>(0.456); };
    EXPECT_EQ(item("own-node")->detail, QStringLiteral("45%"));
    // A public node is never an own node.
    state.status->node.url = QStringLiteral("https://node.example.org");
    EXPECT_FALSE(item("own-node"));
}

struct BookFixture : ::testing::Test {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    int changes = 0;
    NowSlotBook book{clock, [this] { ++changes; }};
    static NowItem make(const char* id) {
        NowItem i;
        i.id = QLatin1String(id);
        i.title = QLatin1String(id);
        return i;
    }
    std::vector<QString> order() const { return book.order(); }
};

TEST_F(BookFixture, ANewItemOpensAFrameLaterAndIsAnnounced) {
    book.update({make("a"), make("b"), make("c")});
    EXPECT_EQ(order(), (std::vector<QString>{"a", "b"}));
    EXPECT_FALSE(book.open(QStringLiteral("a")));
    EXPECT_EQ(book.announce(), QStringLiteral("a, b"));
    EXPECT_EQ(book.lastShown(), QStringLiteral("b"));
    EXPECT_EQ(book.more().size(), 1u);
    clock->advance(NowSlotBook::kOpenAfter);
    EXPECT_TRUE(book.open(QStringLiteral("a")));
    EXPECT_TRUE(book.open(QStringLiteral("b")));
    // Nothing new: the announcement keeps its text.
    book.update({make("a"), make("b")});
    EXPECT_EQ(book.announce(), QStringLiteral("a, b"));
}

TEST_F(BookFixture, ALeavingItemCollapsesAndGoesAfter300MsUnlessItComesBack) {
    book.update({make("a"), make("b")});
    clock->advance(NowSlotBook::kOpenAfter);
    book.update({make("c"), make("b")});  // a leaves, c enters first
    EXPECT_FALSE(book.open(QStringLiteral("a")));
    EXPECT_EQ(order(), (std::vector<QString>{"c", "a", "b"}));
    clock->advance(NowSlotBook::kRemoveAfter - Millis(1));
    ASSERT_NE(book.kept(QStringLiteral("a")), nullptr);
    // Back within the 300 ms: it keeps its place and opens at once.
    book.update({make("a"), make("b")});
    EXPECT_TRUE(book.open(QStringLiteral("a")));
    clock->advance(Millis(10));
    EXPECT_NE(book.kept(QStringLiteral("a")), nullptr);
    EXPECT_EQ(order(), (std::vector<QString>{"c", "a", "b"}));
    // c now leaves and is gone 300 ms later.
    clock->advance(NowSlotBook::kRemoveAfter);
    EXPECT_EQ(book.kept(QStringLiteral("c")), nullptr);
    EXPECT_EQ(order(), (std::vector<QString>{"a", "b"}));
}

// ---------------------------------------------------------------- rail and now slot sources

/// The demonstration node whose information answers a second later, each
/// answer one block higher than the one before.
class SlowInfoNode : public MockDeskNode {
public:
    explicit SlowInfoNode(DeskClockPtr clock) : clock_(std::move(clock)) {}
    int asked = 0;
    QCoro::Task<node::NodeInfo> nodeInfo(QString address, bool mine) override {
        const int n = ++asked;
        auto base = MockDeskNode::nodeInfo(address, mine);
        node::NodeInfo info = co_await std::move(base);
        co_await clock_->sleep(Millis(1000));
        info.height = 1000 + n;
        co_return info;
    }

private:
    DeskClockPtr clock_;
};

/// The demonstration wallet with one invoice waiting to be paid.
class InvoiceWallet : public MockDeskWallet {
public:
    InvoiceWallet(DeskClockPtr clock, const settings::HostSettings& host) : MockDeskWallet(std::move(clock), Millis(0), host) {}
    bool supportsInvoices() const override { return true; }
    DeskTask<InvoiceBook> invoices() override {
        InvoiceBook book;
        book.now = clock()->now();
        IncomingInvoice i;
        i.id = QStringLiteral("a");
        i.receivedAt = book.now.addSecs(-60);
        i.expiresAt = book.now.addSecs(3600);
        book.invoices.push_back(i);
        co_return book;
    }
    DeskTask<InvoiceBook> checkInvoices() override { co_return co_await invoices(); }
};

struct SourcesFixture : ::testing::Test {
    const AppLocalizations& l = AppLocalizations::english();
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<InvoiceWallet> wallet;
    std::shared_ptr<DeskProviders> providers = std::make_shared<DeskProviders>();
    std::unique_ptr<DeskController> controller;
    DeskNav nav{DeskRoute::overview};
    std::unique_ptr<DeskShellViews> views;
    std::unique_ptr<SlowInfoNode> node;
    bool chosen = false;
    int choiceReads = 0;

    void SetUp() override {
        loadShippedSettings();
        wallet = std::make_shared<InvoiceWallet>(clock, *settings::hostSettings());
        providers->api = wallet;
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        bool done = false;
        wallet->unlock(QStringLiteral("demonstration"), false).then([&](DeskResult<bool>) {
            controller->refresh().then([&](DeskResult<void>) { done = true; });
        });
        settle([&] { return done; });
        ASSERT_TRUE(controller->state().status);
        views = std::make_unique<DeskShellViews>(controller.get(), &nav, nullptr, providers->sending, clock);
        node = std::make_unique<SlowInfoNode>(clock);
    }
    template <typename F>
    void settle(F&& until) {
        for (int i = 0; i < 200 && !until(); ++i) {
            clock->advance(Millis(10));
            QCoreApplication::processEvents();
        }
    }
    DeskShellSources::Parts parts() {
        DeskShellSources::Parts p;
        p.node = node.get();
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
    EXPECT_NE(shown, expectedNode(std::nullopt)) << "the information must change the row";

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
    const int reads = choiceReads;

    // The user chose the built-in node; it starts: the choice is read again.
    chosen = true;
    node->start().then([](auto) {});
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
    EXPECT_EQ(choiceReads, before + 1);
}

TEST_F(SourcesFixture, AFailoverAndWaitingInvoicesReachTheRailAndTheNowSlot) {
    DeskFailoverWatch failover(controller.get(), DeskFailoverTimes{},
                               [](QString, std::chrono::milliseconds) -> QCoro::Task<bool> { co_return true; });
    DeskInvoices invoices(DeskInvoices::Parts{.api = wallet, .clock = clock, .refresh = [] {}});
    auto p = parts();
    p.failover = &failover;
    p.invoices = &invoices;
    DeskShellSources sources(controller.get(), views.get(), p);
    settle([&] { return sources.fetching() == 0; });

    // Invoices switched on: the book loads and the now slot counts the waiting one.
    DeskState on = controller->state();
    on.settings.advanced = on.settings.advanced.withExperimental(platform::AdvancedFeature::invoices, true);
    invoices.follow(on);
    settle([&] { return invoices.badge() > 0; });
    EXPECT_EQ(invoices.badge(), 1);
    bool counted = false;
    for (const auto& r : views->now()->rows())
        if (r.toMap().value(QStringLiteral("detail")) == QStringLiteral("1")) counted = true;
    EXPECT_TRUE(counted) << "no now-slot row carries the invoice count";

    // The wallet's own node on the internet stops answering and the watch moves the wallet away.
    const QString own = QStringLiteral("https://mine.example.net");
    bool onOwn = false;
    wallet->useNode(own).then([&](DeskResult<void>) {
        controller->refresh().then([&](DeskResult<void>) { onOwn = true; });
    });
    settle([&] { return onOwn; });
    ASSERT_EQ(nodeUrl(), own);
    failover.watch().nodes = [own] { return QStringList{own, QStringLiteral("https://other.example.org")}; };
    failover.watch().reportDown();
    bool moved = false;
    failover.watch().tryMove().then([&] { moved = true; });
    settle([&] { return moved; });
    ASSERT_TRUE(failover.failover()) << "the test's wallet did not fail over";
    const auto d = views->rail()->railItems().front().details;
    ASSERT_FALSE(d.isEmpty());
    EXPECT_EQ(d.front(), l.deskNodeFailoverInsteadOf(nodeHost(own)));
}

// ---------------------------------------------------------------- own node

/// A node whose information says it is syncing, 1,200 blocks behind a tip of 1,000.
class SyncingNode : public MockDeskNode {
public:
    QCoro::Task<node::NodeInfo> nodeInfo(QString address, bool mine) override {
        auto base = MockDeskNode::nodeInfo(address, mine);
        node::NodeInfo info = co_await std::move(base);
        info.head = node::NodeHead::syncing;
        info.behind = 1200;
        info.networkHeight = 1000;
        info.network.reset();
        co_return info;
    }
};

TEST_F(SourcesFixture, OwnNodeProgressNeedsTheStoredSecretAndNeverTravelsOverTor) {
    const QString own = QStringLiteral("http://192.168.1.20:3413");
    bool onOwn = false;
    wallet->useNode(own).then([&](DeskResult<void>) {
        controller->refresh().then([&](DeskResult<void>) { onOwn = true; });
    });
    settle([&] { return onOwn; });
    ASSERT_EQ(nodeUrl(), own);

    auto secrets = std::make_shared<MemorySecretStore>();
    SyncingNode syncing;
    QStringList asked;
    auto p = parts();
    p.node = &syncing;
    p.secrets = secrets;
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
    asked.clear();
    {
        // The user's own node on the internet, over https: asked without Tor,
        // never while Tor carries the wallet's traffic.
        const QString remote = QStringLiteral("https://mine.example.net");
        SettingsPrefs prefs = views->prefs()->prefs();
        prefs.mineNodes.insert(remote);
        views->prefs()->set(prefs);
        bool moved = false;
        wallet->useNode(remote).then([&](DeskResult<void>) {
            controller->refresh().then([&](DeskResult<void>) { moved = true; });
        });
        settle([&] { return moved; });
        ASSERT_EQ(nodeUrl(), remote);
        bool put = false;
        secrets->write(ownerSecretKey(remote), QStringLiteral("other")).then([&](auto) { put = true; });
        settle([&] { return put; });
        bool saved = false;
        controller->setTor(true).then([&](DeskResult<void>) { saved = true; });
        settle([&] { return saved; });
        ASSERT_NE(deskNetTor(controller->state()), net::TorState::off);
        DeskShellSources sources(controller.get(), views.get(), p);
        views->now()->rebuild();
        settle([&] { return sources.fetching() == 0 && ownDetail(); });
        EXPECT_TRUE(asked.isEmpty()) << "the owner secret went out while Tor is on";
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
    const std::vector<Row> want{
        {DeskRoute::overview, {QStringLiteral("balance")}, QStringLiteral("nav-overview"), {}},
        {DeskRoute::send, {QStringLiteral("send-methods")}, QStringLiteral("nav-send"), {}},
        {DeskRoute::receive, {QStringLiteral("receive-murabox"), QStringLiteral("receive-files")},
         QStringLiteral("nav-receive"), {}},
        {DeskRoute::invoices, {QStringLiteral("invoices-tabs")}, QStringLiteral("nav-invoices"), {}},
        {DeskRoute::activity, {QStringLiteral("activity-list")}, QStringLiteral("nav-activity"), {}},
        {DeskRoute::contacts, {QStringLiteral("contacts-list")}, QStringLiteral("nav-contacts"), {}},
        {DeskRoute::settingsNode, {QStringLiteral("node-server")}, QStringLiteral("nav-settings"),
         QStringLiteral("subnav-settingsNode")},
        {DeskRoute::settingsAdvanced, {QStringLiteral("advanced-top")}, QStringLiteral("nav-settings"),
         QStringLiteral("subnav-settingsAdvanced")},
        {DeskRoute::settingsHelp, {QStringLiteral("help-top")}, QStringLiteral("nav-settings"),
         QStringLiteral("subnav-settingsHelp")},
    };
    const AppLocalizations& l = AppLocalizations::english();
    for (const bool invoices : {true, false}) {
        const auto steps = deskTourStepsFor(invoices);
        std::vector<Row> expected = want;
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
    EXPECT_EQ(tourStepsFor(true)[6].title(l), QStringLiteral("Settings › Node"));
}

TEST(TourGeometry, TheBubbleSitsInTheContentAreaAndTheHoleStopsAboveIt) {
    struct BubbleCase {
        double width;
        double scale;
        TourBubble want;
    };
    const BubbleCase bubbles[] = {
        {400, 1.0625, {13, 374}},   // phone: the whole width less the margins
        {1200, 1.0625, {485, 468}}, // beside the full sidebar: 238 + (1200 - 238 - 468) / 2
        {800, 1.0625, {205, 468}},  // beside the compact sidebar: 77 + 127.5, rounded up
        {20, 1.0625, {13, 0}},      // too narrow for any bubble
    };
    for (const auto& c : bubbles) EXPECT_EQ(tourBubble(c.width, c.scale), c.want) << c.width;

    const QSizeF area(1000, 800);
    const double s = 1.0;
    struct HoleCase {
        QRectF target;
        std::optional<double> bubbleTop;
        QRectF want;
    };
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
    std::shared_ptr<InvoiceWallet> wallet;
    std::shared_ptr<DeskProviders> providers = std::make_shared<DeskProviders>();
    std::unique_ptr<DeskController> controller;
    DeskNav nav{DeskRoute::unlock};
    std::shared_ptr<core::SecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<DeskStore> store;
    std::unique_ptr<DeskTourController> tour;

    void SetUp() override {
        setDeskTourAuto(true);
        loadShippedSettings();
        wallet = std::make_shared<InvoiceWallet>(clock, *settings::hostSettings());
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
        wallet->unlock(QStringLiteral("demonstration"), false).then([&](DeskResult<bool>) {
            controller->refresh().then([&](DeskResult<void>) { done = true; });
        });
        settle([&] { return done; });
    }
    /// Runs what is due without moving the clock.
    template <typename F>
    void settle(F&& until) {
        for (int i = 0; i < 100 && !until(); ++i) {
            clock->settle();
            QCoreApplication::processEvents();
        }
    }
    void pass(Millis by) {
        clock->advance(by);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }
    bool storedSeen() {
        std::optional<bool> seen;
        store->settings().then([&](SecretResult<DeskSettings> s) { seen = s && s->tourSeen; });
        settle([&] { return seen.has_value(); });
        return seen.value_or(false);
    }
};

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
    pass(DeskTourController::kAutoOpenAfter * 2);
    EXPECT_FALSE(tour->isOpen());
}

TEST_F(TourFixture, LeavingTheOverviewInTimeOrAStoredSeenFlagKeepsItClosed) {
    start();
    nav.reset(DeskRoute::overview);
    pass(Millis(500));
    nav.go(DeskRoute::send);
    pass(DeskTourController::kAutoOpenAfter);
    EXPECT_FALSE(tour->isOpen()) << "the tour opened over another page";
    EXPECT_FALSE(tour->seen());

    // Another window stored "seen" meanwhile: the store is asked before opening.
    bool put = false;
    secrets->write(QStringLiteral("desk.settings"), QStringLiteral(R"({"tourSeen":true})")).then([&](auto) { put = true; });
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
    secrets = std::make_shared<FailingSecretStore>();
    start();
    std::optional<bool> opened;
    tour->openIfUnseen().then([&](bool o) { opened = o; });
    settle([&] { return opened.has_value(); });
    EXPECT_EQ(opened, true);
    EXPECT_TRUE(tour->isOpen());
    EXPECT_TRUE(logged(QStringLiteral("seen flag not read: SecretStoreError")));
    settle([&] { return logged(QStringLiteral("tour seen not saved: SecretStoreError")); });
    EXPECT_TRUE(logged(QStringLiteral("tour seen not saved: SecretStoreError")));
    EXPECT_TRUE(tour->seen());
    EXPECT_TRUE(controller->state().settings.tourSeen) << "the next settings save would lose the flag";
    tour->close();
    EXPECT_FALSE(tour->isOpen());
    EXPECT_TRUE(tour->seen());
}
