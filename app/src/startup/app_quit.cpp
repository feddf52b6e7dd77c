#include "app_quit.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include "bridge/core_lib.hpp"
#include "bridge/ports.hpp"
#include "close_down.hpp"
#include "log/app_log.hpp"
#include "wallet_app.hpp"

namespace korvo::app::startup {

// Awaited calls take named values only: g++ 12 destroys temporaries of an
// awaited expression (closures, shared pointers, texts) twice.
QCoro::Task<void> quitApp(WalletApp& app) {
    // One close-down, whoever asks for it (the window, the session, a signal).
    if (app.quitting) co_return;
    app.quitting = true;
    // From here on the streams and calls the close-down ends may still answer
    // into ports closed meanwhile: awaited no more, not refused.
    bridge::PortHub::instance().setClosingDown(true);
    if (app.keeper) {
        desk::DeskWindowKeeper* keeper = app.keeper.get();
        desk::CloseAction windowStep = [keeper]() -> QCoro::Task<std::expected<void, QString>> {
            auto saving = keeper->save();
            co_await std::move(saving);
            co_return std::expected<void, QString>();
        };
        auto saving =
            desk::runCloseStep(keeper->clock(), QStringLiteral("window place"), desk::kCloseWindowLimit, windowStep);
        co_await std::move(saving);
    }
    if (!app.run.providers) {
        // Asked before start-up made the services: only built-in nodes can be running.
        auto stopping = startup::NodeRun::stopAll();
        co_await std::move(stopping);
        bridge::CoreLib::instance().shutdown();
        QCoreApplication::exit(0);
        co_return;
    }
    // The facade's dispose: the open wallet locked (a call still under way
    // waited for at most 30 s, a lock the core refuses let go all the same),
    // and the screens told nothing more. The demonstration locks nothing.
    auto dispose = app.run.disposeWallet;
    desk::CloseAction walletStep = [dispose]() -> QCoro::Task<std::expected<void, QString>> {
        if (dispose) {
            auto disposing = dispose();
            co_await std::move(disposing);
        }
        co_return std::expected<void, QString>();
    };
    // Every built-in node started in this run: SIGINT, then SIGKILL after
    // the grace time. The demonstration starts none.
    desk::CloseAction nodeStep = []() -> QCoro::Task<std::expected<void, QString>> {
        auto stopping = startup::NodeRun::stopAll();
        co_await std::move(stopping);
        co_return std::expected<void, QString>();
    };
    desk::DeskClockPtr clock = app.run.providers->clock;
    auto closing = desk::deskCloseDown(clock, walletStep, nodeStep);
    co_await std::move(closing);
    bridge::CoreLib::instance().shutdown();
    QCoreApplication::exit(0);
}

namespace {

// SIGTERM and SIGINT (a session's logout, `kill`, Ctrl+C) take the same
// close-down as quitting: the handler only writes a byte to a socket pair
// whose other end the UI thread watches.
int g_stopSignalPair[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_stopSignalPair[0], &byte, 1);
}

}  // namespace

void closeOnStopSignals(WalletApp& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_stopSignalPair) != 0) {
        platform::logError(kApp, QStringLiteral("stop signals are not watched: no socket pair"));
        return;
    }
    auto* notifier = new QSocketNotifier(g_stopSignalPair[1], QSocketNotifier::Read, qApp);
    WalletApp* self = &app;
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [self] {
        char bytes[16];
        while (::read(g_stopSignalPair[1], bytes, sizeof bytes) > 0) {
        }
        if (self->quitting) return;
        platform::logInfo(kApp, QStringLiteral("stop signal: closing"));
        quitApp(*self).then([] {});
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace korvo::app::startup
