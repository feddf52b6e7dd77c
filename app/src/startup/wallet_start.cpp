/*
 * Brings the application up in one coroutine and fills WalletApp as it goes: data folder and log,
 * core and keyring for a real backend, then providers, controller, shell objects and finally the
 * QML window. Later objects borrow raw pointers from earlier ones, so the order of the steps is
 * the order of their dependencies. A step that cannot go on calls stopStart and returns, which
 * leaves WalletApp partly filled. A demonstration skips the keyring check, the failover watch and
 * the stored window placement. Once the window stands, signals take over: controller changes renew
 * the auto-lock period and the look, and a second start raises the window.
 */
#include "wallet_start.hpp"

#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSessionManager>

#include <cstdio>

#include <qcoro/qcorosignal.h>

#include "app_quit.hpp"
#include "app_settings.hpp"
#include "bridge/core_lib.hpp"
#include "desk_qml.hpp"
#include "files/data_folder.hpp"
#include "linked_devices.hpp"
#include "log/app_log.hpp"
#include "look.hpp"
#include "report_dialog.hpp"
#include "secrets/platform_secret_store.hpp"
#include "settings_prefs.hpp"
#include "shell_wiring.hpp"
#include "single_instance.hpp"
#include "wallet_app.hpp"
#ifdef KORVO_HAS_FACADE
#include "korvo_desk_wallet.hpp"
#endif
#ifdef KORVO_SCREENS_WALLET
#include "wallet_view_model.hpp"
#endif
#ifdef KORVO_SCREENS_SETTINGS
#include "screen_table.hpp"
#include "settings_frame.hpp"
#endif
#ifdef KORVO_SCREENS_TRANSFER
#include "password_estimate.hpp"
#include "phrase_clipboard.hpp"
#endif
#ifdef KORVO_SCREENS_HELP
#include "help_page.hpp"
#endif

namespace korvo::app::startup {

namespace {

using desk::DeskRoute;

/// Stops start-up: logged, told on the terminal, exit status 1.
void stopStart(const QString& why) {
    platform::logError(QStringLiteral("zone"), why);
    std::fprintf(stderr, "wallet_app: %s\n", qPrintable(why));
    // exit only asks a running event loop to end and then returns here, so a caller of stopStart
    // must leave the start itself with co_return.
    QCoreApplication::exit(1);
}

#ifdef KORVO_SCREENS_TRANSFER
/// The password hint's estimate under every new password: the estimator
/// reads the word lists among the assets in a worker; until it is there (or
/// when a list is damaged) the hint shows the count alone.
QCoro::Task<void> loadPasswordHint() {
    auto loading = desk::transfer::loadPasswordEstimator(startup::kAppAssets + QStringLiteral("/passwords"));
    std::shared_ptr<const desk::transfer::PasswordEstimator> estimator = co_await std::move(loading);
    if (!estimator) {
        // A null estimator is not fatal: nothing is installed and the start is not affected.
        platform::logWarn(kApp, QStringLiteral("password estimate unavailable: a word list is damaged"));
        co_return;
    }
    PasswordHintState::setEstimator(desk::transfer::passwordHintEstimator(std::move(estimator)));
}
#endif

/// The demonstration's core, started after the window's first frame.
QCoro::Task<void> startDemoCore() {
    auto core = co_await bridge::initKorvo();
    // The failure is logged and goes no further; unlike the real backend's core, this one may be
    // missing.
    if (!core) platform::logWarn(kApp, QStringLiteral("wallet core not started; the demonstration needs none"));
}

}  // namespace

// The task keeps this reference across its suspensions, and the lambdas below capture it or its
// address, so `app` has to outlive both the task and the connections made here.
QCoro::Task<void> start(WalletApp& app) {
    // Comes before logging, because the next line asks for the application's data directory.
    platform::settleDataFolder();
    platform::startLogging(platform::appDataDirectory());
#ifdef KORVO_SCREENS_TRANSFER
    desk::transfer::registerPasswordListLicences(startup::kAppAssets);
    // Registers a function and loads nothing yet. A QCoro task starts running when it is called
    // and goes on after its Task object is dropped, so the result needs no owner.
    PasswordHintState::setEstimatorSource([] { loadPasswordHint(); });
#endif
    const QStringList args = QCoreApplication::arguments();
    const auto backend = desk::deskBackendFrom(args, QProcessEnvironment::systemEnvironment());

    // The demonstration needs no core: it starts once the first frame is up.
    if (backend == desk::DeskBackend::real) {
        // Awaited before the keyring check and the providers, so a real run gets no further
        // without an initialised bridge.
        auto core = co_await bridge::initKorvo();
        if (!core) {
            stopStart(QStringLiteral("wallet core not started: ") + core.error().message);
            co_return;
        }
    }
    platform::logInfo(kApp, startup::desktopStartLine(desk::deskVersion()));

    app.engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    app.theme = themeOf(app.engine);
    AppLocalizations::registerForQml(&app.catalogue);

    if (backend == desk::DeskBackend::real) {
        const auto problem = co_await desk::checkLinuxKeyring();
        if (problem) {
            // The host is made and registered before the load, so the keyring page finds it while
            // its QML is being created.
            app.keyring = std::make_unique<desk::KeyringHost>(*problem, desk::KeyringCheckOptions{});
            desk::registerKeyringQml(app.keyring.get());
            app.engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvo/Shell/DeskKeyringApp.qml")));
            // The start is suspended below while this window is open. The QPointer turns null if
            // the window is destroyed meanwhile, and an empty root list after a failed load gives
            // null as well.
            QPointer<QQuickWindow> keyringWindow = app.engine.rootObjects().isEmpty()
                                                       ? nullptr
                                                       : qobject_cast<QQuickWindow*>(app.engine.rootObjects().last());
            if (keyringWindow) {
                desk::DeskWindow placing(keyringWindow);
                desk::DeskClockPtr clock = desk::systemDeskClock();
                // The null store gives placeDeskWindow no saved placement to work with, and the
                // keeper it returns is dropped, unlike the main window's, which is stored in
                // app.keeper.
                std::shared_ptr<desk::DeskStore> noStore;
                auto placed = desk::placeDeskWindow(&placing, noStore, clock);
                co_await std::move(placed);
                keyringWindow->show();
            }
            app.probe = desk::UiProbe::fromEnvironment([] { return QStringLiteral("keyring"); });
            desk::KeyringHost* const keyring = app.keyring.get();
            // The start rests here, without a time limit, until the keyring host emits wentOn;
            // settings and providers are not opened before that.
            co_await qCoro(keyring, &desk::KeyringHost::wentOn);
            platform::logInfo(kApp, QStringLiteral("keyring: going on"));
            // Deletion is deferred so that a handler of this window still on the call stack can
            // finish first.
            if (keyringWindow) keyringWindow->deleteLater();
            // The probe's route is the fixed text "keyring"; it is dropped here and made again at
            // the end with the navigator's route.
            app.probe.reset();
        } else {
            platform::logInfo(kApp, QStringLiteral("keyring ok"));
        }
    }

    // The built-in node's access sends an own node's owner secret only to an
    // address the user marked as their own in the node settings.
    std::function<bool(const QString&)> mine = [](const QString& url) {
        // Looked up at every call, because the preferences controller gets its starting values
        // later in the start. With none installed the answer is false, so no address counts as the
        // user's own.
        const auto* prefs = desk::SettingsPrefsController::installed();
        return prefs && prefs->prefs().mineNodes.contains(url);
    };
    auto overriding = startup::deskOverrides(backend, std::move(mine));
    auto run = co_await std::move(overriding);
    if (!run) {
        stopStart(run.error());
        co_return;
    }
    // Moved into `app` before anything refers to it: `providers` below is a reference into
    // app.run, and members set through it are seen by all holders of the same providers.
    app.run = std::move(*run);
    platform::logInfo(kApp, QStringLiteral("start route ") + desk::deskRouteName(app.run.start));

    auto& providers = app.run.providers;
#ifdef KORVO_SCREENS_TRANSFER
    // A lock takes a recovery phrase copied on any page off the clipboard.
    providers->clearCopiedPhrase = [] { desk::transfer::sharedPhraseClipboard().clear(); };
#endif
#ifdef KORVO_SCREENS_WALLET
    desk::wallet::WalletViewModel::setDefaultClock(providers->clock);
#endif
    // The navigator opens on the route that start-up chose, for which the providers had to be
    // ready.
    app.nav = std::make_unique<desk::DeskNav>(app.run.start);
    desk::keepPhrasesOutOfHistory(app.nav.get());
    app.controller = std::make_unique<desk::DeskController>(providers);
    startDevices(app);
    app.outputPrefs = std::make_unique<desk::DeskOutputPrefs>(app.controller.get());
    app.minConfirmations = std::make_unique<desk::DeskMinConfirmationsSetting>(app.controller.get());
    app.logs = std::make_unique<desk::LogsController>(providers->store, providers->clock);
    // The shell's settings preferences start from what start-up read and write to the same store.
    desk::SettingsPrefsController::setStart(providers->store, providers->boot.prefs);
    app.dialogs = std::make_unique<desk::DeskDialogs>();
    // Takes plain pointers to the controller, navigator, sending state and dialogs, so all four
    // exist by now and have to outlive it.
    app.deskQml = std::make_unique<desk::DeskQml>(app.controller.get(), app.nav.get(), providers->sending.get(),
                                                  app.dialogs.get());
    desk::registerDeskQml(app.deskQml.get());
    // The screens' choosers ask the desktop portal's first, over the window once it stands.
    QQmlApplicationEngine* engine = &app.engine;
    app.filePortal =
        std::make_unique<desk::QuickFilePortal>(desk::QuickFileDialogs::sessionPortalOr({}, [engine]() -> QWindow* {
            // Searched when a chooser asks, not now, since the shell window is loaded further
            // down. The first root that is a window becomes the parent; with none the answer is
            // null.
            for (QObject* o : engine->rootObjects())
                if (auto* w = qobject_cast<QWindow*>(o)) return w;
            return nullptr;
        }));
    desk::QuickFilePortal::registerQml(app.filePortal.get());

    app.lock = std::make_unique<desk::DeskShellLock>(app.controller.get(), app.nav.get(), providers->clock);
    app.lock->setTexts(&app.catalogue);
    auto* controller = app.controller.get();
    auto* lock = app.lock.get();
    // The second callback tells whether a restore scan is running. A missing status or a missing
    // scan counts as not running, so it can be called before the first status arrives.
    app.autoLock = std::make_unique<desk::DeskAutoLock>(
        providers->clock, [lock] { lock->lock(); },
        [controller] {
            const auto& status = controller->state().status;
            return status && status->restoreScan && status->restoreScan->state == desk::RestoreScanState::running;
        });
    auto followSettings = [&app] {
        const auto& s = app.controller->state().settings;
        // A switched-off auto-lock is passed as no period, whatever minutes are stored: on with 10
        // gives 10, off with 10 gives nullopt.
        app.autoLock->setPeriod(s.autoLockOn ? std::optional<int>(s.autoLockMinutes) : std::nullopt);
        applyLook(app);
    };
#ifdef KORVO_SCREENS_SETTINGS
    // The settings pages offer only the pages this program holds.
    desk::setSettingsProgramPages(desk::deskScreenBuilt);
    app.scheme = std::make_unique<desk::DesktopSchemeWatch>();
    // The watch is its own context object, so the connection ends with it.
    QObject::connect(app.scheme.get(), &desk::DesktopSchemeWatch::changed, app.scheme.get(),
                     [&app] { applyLook(app); });
#endif
    // Called once by hand, because stateChanged reports later changes only and the settings
    // already held would otherwise not be applied.
    followSettings();
    QObject::connect(app.controller.get(), &desk::DeskController::stateChanged, app.controller.get(), followSettings);

    desk::DeskCloseHooks hooks;
    hooks.sending = providers->sending;
    auto* nav = app.nav.get();
    // The route is read when the guard asks, so the answer follows the page shown then.
    hooks.inShell = [nav] { return desk::deskRouteIsShell(nav->current()); };
    // A coroutine lambda reads its captures from the closure, so the stored hook has to live until
    // its task ends. Every lock outcome except failed answers true.
    hooks.lock = [lock]() -> QCoro::Task<bool> {
        const auto outcome = co_await lock->lockWallet();
        co_return outcome != desk::LockOutcome::failed;
    };
    WalletApp* self = &app;
    hooks.quit = [self]() -> QCoro::Task<void> { co_await quitApp(*self); };
    app.closeGuard = std::make_unique<desk::DeskCloseGuard>(std::move(hooks));
    // Qt emits this when the desktop session ends. The manager reference is valid only during the
    // signal, so holdExit is asked directly and cancel is called before the handler returns.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, app.closeGuard.get(), [self](QSessionManager& manager) {
        if (self->closeGuard->holdExit()) manager.cancel();
    });

    app.host =
        std::make_unique<desk::DeskShellHost>(app.lock.get(), app.autoLock.get(), app.closeGuard.get(), app.run.demo);
    // The tour's "seen" is kept with the desktop settings.
    app.host->views()->tour()->setStore(providers->store);
#ifdef KORVO_SCREENS_HELP
    // The help page's "Show the tour again".
    auto* tour = app.host->views()->tour();
    // Keeps a plain pointer to the tour, which belongs to the host's views.
    desk::help::setHelpTourStart([tour] { tour->startTour(); });
#endif
    desk::registerShellHostQml(app.host.get());
    if (!app.run.demo) {
        // The open wallet moves off a node that stopped answering, and back.
        const auto times = desk::DeskFailoverTimes::fromSettings();
        // Times missing from the settings fall back to the defaults of DeskFailoverTimes.
        app.failover =
            std::make_unique<desk::DeskFailoverWatch>(app.controller.get(), times.value_or(desk::DeskFailoverTimes{}));
        // Read afresh for the node asked about, so a change in the node settings counts at the
        // next question. Without installed preferences the struct's defaults are returned, and a
        // node without an entry in ownFallback gets false.
        app.failover->prefsOf = [](const QString& url) {
            desk::DeskOwnNodePrefs out;
            if (const auto* p = desk::SettingsPrefsController::installed()) {
                out.builtin = p->prefs().builtin;
                out.mine = p->prefs().mineNodes.contains(url);
                out.whileSyncing = p->prefs().ownFallback.value(url, false);
            }
            return out;
        };
        auto* shellHost = app.host.get();
        auto* catalogue = &app.catalogue;
        // The shell host is the context object, so no notice is emitted through it once it is
        // gone.
        QObject::connect(app.failover.get(), &desk::DeskFailoverWatch::switched, shellHost,
                         [shellHost, catalogue](const QString& host) {
                             emit shellHost->settingsNotice(QStringLiteral("info"),
                                                            catalogue->deskNodeFailoverSwitched(host));
                         });
    }

    wireShellSources(app);

    // A qrc URL loads synchronously, so the root objects are there on return. The QML
    // registrations above have to come first, because the page's bindings run during this call.
    app.engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvo/Shell/DeskApp.qml")));
    QQuickWindow* window = nullptr;
    // Found by object name, not by position in the root list. A root of another type makes the
    // cast null and stops the start.
    for (QObject* o : app.engine.rootObjects())
        if (o->objectName() == QLatin1String("deskWindow")) window = qobject_cast<QQuickWindow*>(o);
    if (!window) {
        stopStart(QStringLiteral("the window did not load"));
        co_return;
    }
    app.window = std::make_unique<desk::DeskWindow>(window);
    // The system file choosers: slates and history files are picked and saved through them.
    QPointer<QQuickWindow> parentWindow = window;
    // The QPointer gives the dialogs a null parent, not a dangling one, once the window is gone.
    app.fileDialogs = std::make_unique<desk::QuickFileDialogs>(desk::QuickFileDialogs::quickDialogs(
        &app.engine, [parentWindow]() -> QWindow* { return parentWindow.data(); }));
    // The choosers need the loaded window, so these members are filled after DeskApp.qml. Code
    // that copied them during loading would keep the earlier values.
    providers->files = std::make_shared<desk::SystemDeskFiles>(app.fileDialogs->slateChooser());
    providers->historyFiles =
        std::make_shared<desk::SystemDeskHistoryFiles>(app.fileDialogs->openChooser(), app.fileDialogs->saveChooser());
    providers->chooseFolder = app.fileDialogs->folderChooser();
#ifdef KORVO_HAS_FACADE
    // Older wallets are looked for in a folder the user picks by hand, too.
    if (auto* older = dynamic_cast<desk::facade::FacadeOlderWallets*>(providers->api->olderWallets)) {
        auto choose = providers->chooseFolder;
        const AppLocalizations* strings = &app.catalogue;
        // The dialog title is fetched from the catalogue each time the chooser opens, not fixed
        // here.
        older->setFolderChooser([choose, strings] { return choose(strings->deskOnbWelcomeChooseFolder()); });
    }
#endif
    app.host->setWindow(app.window.get());
#ifdef KORVO_SCREENS_SETTINGS
    wireReportDialog(app, window, providers->historyFiles);
#endif
    // Stays null in a demonstration, so its window is placed without the stored placement of a
    // real run.
    std::shared_ptr<desk::DeskStore> placementStore;
    if (!app.run.demo)
        placementStore = std::make_shared<desk::DeskStore>(std::make_shared<core::PlatformSecretStore>());
    auto placed = desk::placeDeskWindow(app.window.get(), placementStore, providers->clock);
    // Awaited before show, so the window first appears in its place and does not jump there. The
    // keeper has to be held in `app` to live on.
    app.keeper = co_await std::move(placed);
    window->show();
    platform::logInfo(kApp, QStringLiteral("root view shown"));
    // frameSwapped comes after every frame and may be emitted on the render thread. The
    // single-shot flag keeps the first one only, and the queued flag brings the call to the UI
    // thread; combining the flags yields an int, hence the cast.
    if (app.run.demo)
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [] { startDemoCore(); },
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    auto* host = app.host.get();
    app.settingsWatch = std::make_unique<desk::DeskSettingsFileWatch>(
        startup::installedSettings(), app.controller.get(), &app.catalogue,
        [host](const QString& tone, const QString& text) { emit host->settingsNotice(tone, text); });
    app.settingsWatch->showPending();
    app.probe = desk::UiProbe::fromEnvironment([nav] { return nav->routeName(); });
    // Lets the probe unlock a demonstration: unlock, refresh, then go to the overview. A failed or
    // refused unlock stops the chain and leaves the page as it is.
    if (app.probe && app.run.demo) {
        app.probe->setDemoUnlock([self] {
            auto api = self->run.providers->api;
            api->wallets.unlock(QStringLiteral("demonstration"), false).then([self](desk::DeskResult<bool> opened) {
                if (!opened || !*opened) return;
                // The overview is opened after the refresh whatever its result, so a refresh error
                // does not hold the probe on the earlier page.
                self->controller->refresh().then(
                    [self](desk::DeskResult<void>) { self->nav->reset(DeskRoute::overview); });
            });
        });
    }

    // Settings load in the background; nothing waits for them.
    app.controller->loadSettings().then([](desk::DeskResult<void> r) {
        if (!r)
            platform::logError(QStringLiteral("desk"), QStringLiteral("settings not loaded: ") + r.error().logText());
    });
}

void raiseOnSecondStart(SingleInstance* instance) {
    // With no visible desk window, as before the first show, nothing is raised and only the log
    // line is written.
    QObject::connect(instance, &startup::SingleInstance::raiseRequested, qApp, [] {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->objectName() != QLatin1String("deskWindow") || !window->isVisible()) continue;
            // Raising does not restore a minimised window, so it is shown first. This is limited
            // to minimised ones because showNormal would also end a maximised state.
            if (window->windowStates() & Qt::WindowMinimized) window->showNormal();
            window->raise();
            window->requestActivate();
        }
        platform::logInfo(kApp, QStringLiteral("raised for a second start"));
    });
}

}  // namespace korvo::app::startup
