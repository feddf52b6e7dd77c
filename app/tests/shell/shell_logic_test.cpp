// The shell's rules without a window: placement per display, the auto-lock
// countdown, the close road, the keyring check against stand-in dbus-send
// programs, the one lock path, the screen table and phrases in the history.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "auto_lock.hpp"
#include "close_guard.hpp"
#include "desk_controller.hpp"
#include "keyring_check.hpp"
#include "log/app_log.hpp"
#include "mock_desk_wallet.hpp"
#include "screen_table.hpp"
#include "settings/settings_globals.hpp"
#include "shell_test_support.hpp"
#include "shell_host.hpp"
#include "shell_lock.hpp"
#include "window_placement.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;

namespace {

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
