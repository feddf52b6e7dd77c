// wallet_app: the desktop wallet. Start-up runs one awaited step after the
// other on the UI thread: data folder, log, wallet core, keyring check,
// settings and providers, then the window, its placement and the root view.
// A demonstration starts its core only after the window's first frame.
#include <QtQml/qqmlextensionplugin.h>
#include <QFont>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSessionManager>
#include <QStyleHints>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>

#include <qcoro/qcorosignal.h>

#include "app_settings.hpp"
#include "bridge/core_lib.hpp"
#include "close_down.hpp"
#include "desk_controller.hpp"
#include "desk_devices.hpp"
#include "desk_failover.hpp"
#include "desk_min_confirmations.hpp"
#include "desk_output_prefs.hpp"
#include "desk_pairing.hpp"
#include "desk_qml.hpp"
#include "fake_pairing.hpp"
#include "files/data_folder.hpp"
#include "fonts.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "logs_view.hpp"
#include "mock_desk_wallet.hpp"
#include "net_gate.hpp"
#include "quick_file_dialogs.hpp"
#include "secrets/platform_secret_store.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"
#include "settings_prefs.hpp"
#include "settings_watch.hpp"
#include "shell_host.hpp"
#include "shell_reactions.hpp"
#include "shell_sources.hpp"
#include "single_instance.hpp"
#include "startup.hpp"
#include "theme.hpp"
#include "ui_probe.hpp"
#ifdef KORVO_HAS_FACADE
#include "korvo_desk_wallet.hpp"
#endif
#ifdef KORVO_SCREENS_WALLET
#include "history_import_model.hpp"
#include "invoices_card_model.hpp"
#include "wallet_view_model.hpp"
#include "wallet_words.hpp"
#endif
#ifdef KORVO_SCREENS_SETTINGS
#include "desktop_scheme.hpp"
#include "report_problem.hpp"
#include "screen_table.hpp"
#include "settings_about.hpp"
#include "settings_frame.hpp"
#endif
#ifdef KORVO_SCREENS_TRANSFER
#include "password_estimate.hpp"
#include "phrase_clipboard.hpp"
#endif

Q_IMPORT_QML_PLUGIN(Korvo_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_ShellPlugin)
#ifdef KORVO_SCREENS_ONBOARDING
Q_IMPORT_QML_PLUGIN(Korvo_Screens_OnboardingPlugin)
#endif
#ifdef KORVO_SCREENS_WALLET
Q_IMPORT_QML_PLUGIN(Korvo_Screens_WalletPlugin)
#endif
#ifdef KORVO_SCREENS_TRANSFER
Q_IMPORT_QML_PLUGIN(Korvo_Screens_TransferPlugin)
#endif
#ifdef KORVO_SCREENS_PAIRING
Q_IMPORT_QML_PLUGIN(Korvo_Screens_PairingPlugin)
#endif
#ifdef KORVO_SCREENS_CONTACTS
Q_IMPORT_QML_PLUGIN(Korvo_Screens_ContactsPlugin)
#endif
#ifdef KORVO_SCREENS_INVOICES
Q_IMPORT_QML_PLUGIN(Korvo_Screens_InvoicesPlugin)
#endif
#ifdef KORVO_SCREENS_NODE
Q_IMPORT_QML_PLUGIN(Korvo_Screens_NodePlugin)
#endif
#ifdef KORVO_SCREENS_SETTINGS
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)
#endif
#ifdef KORVO_SCREENS_DEVICES
#include "devices_model.hpp"
Q_IMPORT_QML_PLUGIN(Korvo_Screens_DevicesPlugin)
#endif
#ifdef KORVO_SCREENS_HELP
#include "help_page.hpp"
Q_IMPORT_QML_PLUGIN(Korvo_Screens_HelpPlugin)
#endif

namespace {

using namespace korvo::app;
using desk::DeskRoute;

const QString kApp = QStringLiteral("app");

/// Everything one run of the application holds, alive until the process ends.
struct WalletApp {
    AppLocalizations catalogue;
    startup::DeskRun run;
    std::unique_ptr<desk::DeskNav> nav;
    std::unique_ptr<desk::DeskController> controller;
    /// The open wallet's linked-devices service, while linked devices are on.
    std::unique_ptr<desk::DeskDeviceRun> devices;
    /// The open wallet's output preferences the screens listen to.
    std::unique_ptr<desk::DeskOutputPrefs> outputPrefs;
    std::unique_ptr<desk::DeskMinConfirmationsSetting> minConfirmations;
    /// The log level the help page's logs group switches, kept in the run's store.
    std::unique_ptr<desk::LogsController> logs;
    /// Dialogs the shell opens for views outside their page.
    std::unique_ptr<desk::DeskDialogs> dialogs;
    std::unique_ptr<desk::DeskQml> deskQml;
    std::unique_ptr<desk::DeskShellLock> lock;
    std::unique_ptr<desk::DeskAutoLock> autoLock;
    std::unique_ptr<desk::DeskCloseGuard> closeGuard;
    std::unique_ptr<desk::DeskShellHost> host;
    std::unique_ptr<desk::DeskWindow> window;
    std::unique_ptr<desk::DeskWindowKeeper> keeper;
    std::unique_ptr<desk::KeyringHost> keyring;
    std::unique_ptr<desk::UiProbe> probe;
    std::unique_ptr<desk::DeskSettingsFileWatch> settingsWatch;
    std::unique_ptr<desk::DeskFailoverWatch> failover;
    std::unique_ptr<desk::DeskInvoices> invoices;
    /// The open wallet's pairing service as the shell and the contact screens follow it.
    std::unique_ptr<desk::DeskPairing> pairing;
    std::unique_ptr<desk::DeskShellReactions> reactions;
    /// Made only when the maker's keyring is configured.
    std::unique_ptr<desk::DeskUpdateController> updates;
    /// After the views and the sources it joins to them, so it goes first.
    std::unique_ptr<desk::DeskShellSources> shellSources;
    /// The system file choosers behind the desktop's files.
    std::unique_ptr<desk::QuickFileDialogs> fileDialogs;
    /// The desktop portal's chooser, which the screens' choosers ask first.
    std::unique_ptr<desk::QuickFilePortal> filePortal;
    DeskTheme* theme{nullptr};
#ifdef KORVO_SCREENS_SETTINGS
    /// The desktop's light or dark preference, which the "system" theme follows.
    std::unique_ptr<desk::DesktopSchemeWatch> scheme;
#endif
    /// Set once the close-down has begun.
    bool quitting{false};
    /// Last, so the window goes before the objects it binds to.
    QQmlApplicationEngine engine;
};

/// Stops start-up: logged, told on the terminal, exit status 1.
void stopStart(const QString& why) {
    platform::logError(QStringLiteral("zone"), why);
    std::fprintf(stderr, "wallet_app: %s\n", qPrintable(why));
    QCoreApplication::exit(1);
}

/// Importing the design module registers its types, so the theme is reachable before the window.
DeskTheme* themeOf(QQmlApplicationEngine& engine) {
    QQmlComponent probe(&engine);
    probe.setData("import Korvo.Design\nimport QtQml\nQtObject {}\n", QUrl(QStringLiteral("qrc:/start/probe.qml")));
    delete probe.create();
    return engine.singletonInstance<DeskTheme*>(qmlTypeId("Korvo.Design", 1, 0, "DeskTheme"));
}

/// The linked-devices service follows the open wallet and the linked-devices switch.
void startDevices(WalletApp& app) {
    auto& providers = app.run.providers;
    auto backend = devices::deviceBackend();
    if (!backend) return;
    desk::DeskDeviceRun::Parts parts;
    parts.backend = std::move(backend);
    parts.handle = providers->deviceHandle;
    parts.online = [] {
        return !net::NetGate::muraboxOff() && net::NetGate::linkedDevicesOn && !net::torOnlyWaiting();
    };
    auto* strings = &app.catalogue;
    parts.name = [strings] { return strings->devicesThisComputer(); };
    auto* controller = app.controller.get();
    parts.reload = [controller] { static_cast<void>(controller->reloadWallet()); };
    // A notice may name as many link servers as the settings allow, no more.
    if (const auto host = settings::hostSettings())
        if (const auto n = host->config().integer(QStringLiteral("murabox.link_servers")); n > 0)
            parts.options.maxLinkServers = static_cast<int>(n);
    app.devices = std::make_unique<desk::DeskDeviceRun>(std::move(parts));
    auto* run = app.devices.get();
#ifdef KORVO_SCREENS_DEVICES
    desk::DeskDeviceRun::install(run);
#endif
    auto follow = [run, controller] {
        const auto& s = controller->state();
        if (!s.account || !s.settings.advanced.linkedDevicesOn())
            run->follow(std::nullopt);
        else
            run->follow(desk::DeskDeviceWallet{s.account->id, s.account->network});
    };
    QObject::connect(controller, &desk::DeskController::stateChanged, run, follow);
    follow();
}

/// Theme, scale and language of the settings; followed while running.
void applyLook(WalletApp& app) {
    const auto& s = app.controller->state().settings;
    if (app.theme) {
        const int scale =
            (s.scale == 90 || s.scale == 100 || s.scale == 110 || s.scale == 125 || s.scale == 150) ? s.scale : 100;
        app.theme->setPercent(scale);
#ifdef KORVO_SCREENS_SETTINGS
        const auto desktop = app.scheme ? app.scheme->scheme() : desk::DesktopScheme::unknown;
        app.theme->setDark(desk::themeIsDark(s.theme, desktop));
#else
        app.theme->setDark(s.theme != desk::ThemeChoice::light);
#endif
    }
    app.catalogue.setLanguage(
        AppLocalizations::windowLanguage(s.language.value_or(QString()), AppLocalizations::systemLocales()));
}

// Awaited calls take named values only: g++ 12 destroys temporaries of an
// awaited expression (closures, shared pointers, texts) twice.
QCoro::Task<void> quitApp(WalletApp& app) {
    // One close-down, whoever asks for it (the window, the session, a signal).
    if (app.quitting) co_return;
    app.quitting = true;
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
    auto api = app.run.providers->api;
    const bool demo = app.run.demo;
    desk::CloseAction walletStep = [api, demo]() -> QCoro::Task<std::expected<void, QString>> {
        if (demo) co_return std::expected<void, QString>();
        auto r = co_await api->wallets.lock();
        if (!r) co_return std::unexpected(QStringLiteral("DeskError"));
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

/// The rail's and the now slot's sources: the node access, the fail-over
/// watch and the invoice state of this run.
void wireShellSources(WalletApp& app) {
    auto& providers = app.run.providers;
    desk::DeskInvoices::Parts invoiceParts;
    invoiceParts.api = providers->api;
    invoiceParts.clock = providers->clock;
    invoiceParts.sending = providers->sending;
    auto* controller = app.controller.get();
    invoiceParts.refresh = [controller] { controller->refresh().then([](desk::DeskResult<void>) {}); };
    app.invoices = std::make_unique<desk::DeskInvoices>(std::move(invoiceParts));
    app.invoices->watch(controller);
#ifdef KORVO_SCREENS_WALLET
    desk::wallet::InvoicesCardModel::setDefaultInvoices(app.invoices.get());
#endif

    desk::DeskShellSources::Parts parts;
    parts.failover = app.failover.get();
    parts.invoices = app.invoices.get();
    // Own nodes' progress is read with the owner secrets the user stored.
    if (!app.run.demo) parts.secrets = std::make_shared<core::PlatformSecretStore>();
    // The node's state and information come from the port's node access.
    if (app.run.node) {
        // Chosen as start-up decides it: the stored choice, else whether the
        // wallet's node is the built-in node's own address.
        std::weak_ptr<startup::NodeRun> weak = app.run.node;
        parts.builtinChosen = [weak, controller]() -> QCoro::Task<bool> {
            auto run = weak.lock();
            if (!run) co_return false;
            auto asking = run->chosen();
            const std::optional<QString> stored = co_await std::move(asking);
            const auto& status = controller->state().status;
            const QString inUse = status ? status->node.url : QString();
            co_return startup::resumesBuiltInNode(stored, true, inUse, run->url());
        };
    }
    // The update check runs only against the maker's keyring; without one
    // no manifest could ever be accepted.
    if (const auto host = settings::hostSettings()) {
        if (auto keyring = desk::deskUpdateKeyring(host->config())) {
            desk::DeskUpdateController::Parts update;
            update.config = host->config();
            update.scheduledChecks = host->updatesCheck();
            update.clock = providers->clock;
            update.keyring = std::move(*keyring);
            update.store = providers->store;
            auto* catalogue = &app.catalogue;
            update.strings = [catalogue]() -> const AppLocalizations& { return *catalogue; };
            // Only a copy that runs from an AppImage can put a new version in place.
            update.applier = std::make_shared<const platform::AppImageApplier>(QProcessEnvironment::systemEnvironment(),
                                                                               QCoreApplication::applicationPid());
            update.sending = providers->sending;
            app.updates = std::make_unique<desk::DeskUpdateController>(std::move(update));
            app.updates->schedule();
            parts.updates = app.updates.get();
        }
    }
    parts.sending = providers->sending;
    WalletApp* self = &app;
    parts.quit = [self]() -> QCoro::Task<void> { co_await quitApp(*self); };
    auto* shellLock = app.lock.get();
    parts.lock = [shellLock]() -> QCoro::Task<bool> {
        const auto outcome = co_await shellLock->lockWallet();
        co_return outcome != desk::LockOutcome::failed;
    };
    auto* strings = &app.catalogue;
    parts.strings = [strings]() -> const AppLocalizations& { return *strings; };
    app.shellSources = std::make_unique<desk::DeskShellSources>(controller, app.host->views(), std::move(parts));
    auto* sources = app.shellSources.get();
    app.host->setRestart([sources] { sources->restartToUpdate(); });
#ifdef KORVO_SCREENS_SETTINGS
    // The About page's update group follows the same notifier and acts as the now slot's notice does.
    desk::AboutServices about = desk::defaultAboutServices();
    about.updates = app.updates.get();
    about.act = [sources] { sources->actOnUpdate(); };
    desk::setAboutServices(std::move(about));
#endif
#ifdef KORVO_SCREENS_WALLET
    // The history import takes the settings a wallet data file carries into
    // the run's settings file; the server list views follow that file, and
    // the import refreshes the state once it is done.
    if (auto importSettings = settings::HostSettingsNotifier::create())
        desk::wallet::setHistoryImportSettings(desk::wallet::historyImportSettingsOver(
            std::shared_ptr<settings::HostSettingsNotifier>(std::move(*importSettings)), {}));
    else
        platform::logWarn(QStringLiteral("desk"),
                          QStringLiteral("history import without settings: ") + importSettings.error().message);
#endif
    QObject::connect(sources, &desk::DeskShellSources::updateReady, app.host.get(), &desk::DeskShellHost::updateReady);

    // The pairing service of the open wallet, as its backend gives it.
    std::weak_ptr<desk::DeskWalletApi> weakApi = providers->api;
    app.pairing =
        std::make_unique<desk::DeskPairing>([weakApi](const desk::DeskState&) -> std::shared_ptr<desk::PairingApi> {
            auto api = weakApi.lock();
            return api && api->pairing ? api->pairing() : nullptr;
        });
    app.pairing->watch(controller);

    desk::DeskShellReactions::Parts reacting;
    reacting.controller = controller;
    reacting.invoices = app.invoices.get();
    reacting.pairing = app.pairing.get();
    reacting.clock = providers->clock;
    auto* catalogue = &app.catalogue;
    reacting.strings = [catalogue]() -> const AppLocalizations& { return *catalogue; };
#ifdef KORVO_SCREENS_WALLET
    reacting.amountText = [catalogue](std::int64_t atomic) { return desk::wallet::formatMuraL(*catalogue, atomic); };
    reacting.dayText = [catalogue](const QDateTime& time) { return desk::wallet::shortDay(*catalogue, time); };
    reacting.methodText = [catalogue](const QString& word) {
        return desk::wallet::methodLabelOfTransport(*catalogue, word);
    };
#endif
    app.reactions = std::make_unique<desk::DeskShellReactions>(std::move(reacting));
    app.host->setReactions(app.reactions.get());
    QObject::connect(sources, &desk::DeskShellSources::toast, app.reactions.get(), &desk::DeskShellReactions::toast);
    // The screens' own toasts (Desk.toast) show in the same place.
    QObject::connect(app.deskQml.get(), &desk::DeskQml::toastRequested, app.reactions.get(),
                     &desk::DeskShellReactions::toast);
}

#ifdef KORVO_SCREENS_TRANSFER
/// The password hint's estimate under every new password: the estimator
/// reads the word lists among the assets in a worker; until it is there (or
/// when a list is damaged) the hint shows the count alone.
#ifdef KORVO_SCREENS_SETTINGS
// "Report a problem" opens the report dialog over the window, one dialog per
// opening. A saved report goes through the history files' saver: the file is
// written owner-only beside its target and renamed into place.
void wireReportDialog(WalletApp& app, QQuickWindow* window, std::shared_ptr<desk::DeskHistoryFiles> files) {
    platform::SaveToDevice saver = [files](QString title, QString name,
                                           QByteArray bytes) -> QCoro::Task<std::expected<bool, QString>> {
        auto saving = files->save(std::move(bytes), std::move(name), std::move(title));
        auto saved = co_await std::move(saving);
        if (!saved) co_return std::unexpected(saved.error().text);
        co_return saved->has_value();
    };
    desk::ReportServices services = desk::defaultReportServices();
    services.outlet = std::make_shared<platform::PlatformFeedbackOutlet>(platform::SupportSealKey{}, std::move(saver));
    desk::setReportServices(std::move(services));
    QPointer<QQuickWindow> shown = window;
    QQmlEngine* engine = &app.engine;
    app.host->setReportDialog([shown, engine] {
        if (!shown) return;
        QQmlComponent component(engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Korvo/Screens/Settings/ReportProblemDialog.qml")));
        QObject* dialog = component.createWithInitialProperties(
            {{QStringLiteral("destroyOnClose"), true},
             {QStringLiteral("parent"), QVariant::fromValue<QObject*>(shown->contentItem())}});
        if (!dialog) {
            platform::logError(kApp, QStringLiteral("report dialog: ") + component.errorString());
            return;
        }
        dialog->setParent(shown->contentItem());
        QMetaObject::invokeMethod(dialog, "open");
    });
}
#endif

QCoro::Task<void> loadPasswordHint() {
    auto loading = desk::transfer::loadPasswordEstimator(startup::kAppAssets + QStringLiteral("/passwords"));
    std::shared_ptr<const desk::transfer::PasswordEstimator> estimator = co_await std::move(loading);
    if (!estimator) {
        platform::logWarn(kApp, QStringLiteral("password estimate unavailable: a word list is damaged"));
        co_return;
    }
    PasswordHintState::setEstimator(desk::transfer::passwordHintEstimator(std::move(estimator)));
}
#endif

/// The demonstration's core, started after the window's first frame.
QCoro::Task<void> startDemoCore() {
    auto core = co_await bridge::initKorvo();
    if (!core) platform::logWarn(kApp, QStringLiteral("wallet core not started; the demonstration needs none"));
}

QCoro::Task<void> start(WalletApp& app) {
    platform::settleDataFolder();
    platform::startLogging(platform::appDataDirectory());
#ifdef KORVO_SCREENS_TRANSFER
    desk::transfer::registerPasswordListLicences(startup::kAppAssets);
    PasswordHintState::setEstimatorSource([] { loadPasswordHint(); });
#endif
    const QStringList args = QCoreApplication::arguments();
    const auto backend = desk::deskBackendFrom(args, QProcessEnvironment::systemEnvironment());

    // The demonstration needs no core: it starts once the first frame is up.
    if (backend == desk::DeskBackend::real) {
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
            app.keyring = std::make_unique<desk::KeyringHost>(*problem, desk::KeyringCheckOptions{});
            desk::registerKeyringQml(app.keyring.get());
            app.engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvo/Shell/DeskKeyringApp.qml")));
            QPointer<QQuickWindow> keyringWindow = app.engine.rootObjects().isEmpty()
                                                       ? nullptr
                                                       : qobject_cast<QQuickWindow*>(app.engine.rootObjects().last());
            if (keyringWindow) {
                desk::DeskWindow placing(keyringWindow);
                desk::DeskClockPtr clock = desk::systemDeskClock();
                std::shared_ptr<desk::DeskStore> noStore;
                auto placed = desk::placeDeskWindow(&placing, noStore, clock);
                co_await std::move(placed);
                keyringWindow->show();
            }
            app.probe = desk::UiProbe::fromEnvironment([] { return QStringLiteral("keyring"); });
            desk::KeyringHost* const keyring = app.keyring.get();
            co_await qCoro(keyring, &desk::KeyringHost::wentOn);
            platform::logInfo(kApp, QStringLiteral("keyring: going on"));
            if (keyringWindow) keyringWindow->deleteLater();
            app.probe.reset();
        } else {
            platform::logInfo(kApp, QStringLiteral("keyring ok"));
        }
    }

    // The built-in node's access sends an own node's owner secret only to an
    // address the user marked as their own in the node settings.
    std::function<bool(const QString&)> mine = [](const QString& url) {
        const auto* prefs = desk::SettingsPrefsController::installed();
        return prefs && prefs->prefs().mineNodes.contains(url);
    };
    auto overriding = startup::deskOverrides(backend, std::move(mine));
    auto run = co_await std::move(overriding);
    if (!run) {
        stopStart(run.error());
        co_return;
    }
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
    app.deskQml = std::make_unique<desk::DeskQml>(app.controller.get(), app.nav.get(), providers->sending.get(),
                                                  app.dialogs.get());
    desk::registerDeskQml(app.deskQml.get());
    // The screens' choosers ask the desktop portal's first, over the window once it stands.
    QQmlApplicationEngine* engine = &app.engine;
    app.filePortal =
        std::make_unique<desk::QuickFilePortal>(desk::QuickFileDialogs::sessionPortalOr({}, [engine]() -> QWindow* {
            for (QObject* o : engine->rootObjects())
                if (auto* w = qobject_cast<QWindow*>(o)) return w;
            return nullptr;
        }));
    desk::QuickFilePortal::registerQml(app.filePortal.get());

    app.lock = std::make_unique<desk::DeskShellLock>(app.controller.get(), app.nav.get(), providers->clock);
    app.lock->setTexts(&app.catalogue);
    auto* controller = app.controller.get();
    auto* lock = app.lock.get();
    app.autoLock = std::make_unique<desk::DeskAutoLock>(
        providers->clock, [lock] { lock->lock(); },
        [controller] {
            const auto& status = controller->state().status;
            return status && status->restoreScan && status->restoreScan->state == desk::RestoreScanState::running;
        });
    auto followSettings = [&app] {
        const auto& s = app.controller->state().settings;
        app.autoLock->setPeriod(s.autoLockOn ? std::optional<int>(s.autoLockMinutes) : std::nullopt);
        applyLook(app);
    };
#ifdef KORVO_SCREENS_SETTINGS
    // The settings pages offer only the pages this program holds.
    desk::setSettingsProgramPages(desk::deskScreenBuilt);
    app.scheme = std::make_unique<desk::DesktopSchemeWatch>();
    QObject::connect(app.scheme.get(), &desk::DesktopSchemeWatch::changed, app.scheme.get(),
                     [&app] { applyLook(app); });
#endif
    followSettings();
    QObject::connect(app.controller.get(), &desk::DeskController::stateChanged, app.controller.get(), followSettings);

    desk::DeskCloseHooks hooks;
    hooks.sending = providers->sending;
    auto* nav = app.nav.get();
    hooks.inShell = [nav] { return desk::deskRouteIsShell(nav->current()); };
    hooks.lock = [lock]() -> QCoro::Task<bool> {
        const auto outcome = co_await lock->lockWallet();
        co_return outcome != desk::LockOutcome::failed;
    };
    WalletApp* self = &app;
    hooks.quit = [self]() -> QCoro::Task<void> { co_await quitApp(*self); };
    app.closeGuard = std::make_unique<desk::DeskCloseGuard>(std::move(hooks));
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
    desk::help::setHelpTourStart([tour] { tour->startTour(); });
#endif
    desk::registerShellHostQml(app.host.get());
    if (!app.run.demo) {
        // The open wallet moves off a node that stopped answering, and back.
        const auto times = desk::DeskFailoverTimes::fromSettings();
        app.failover =
            std::make_unique<desk::DeskFailoverWatch>(app.controller.get(), times.value_or(desk::DeskFailoverTimes{}));
        auto* shellHost = app.host.get();
        auto* catalogue = &app.catalogue;
        QObject::connect(app.failover.get(), &desk::DeskFailoverWatch::switched, shellHost,
                         [shellHost, catalogue](const QString& host) {
                             emit shellHost->settingsNotice(QStringLiteral("info"),
                                                            catalogue->deskNodeFailoverSwitched(host));
                         });
    }

    wireShellSources(app);

    app.engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvo/Shell/DeskApp.qml")));
    QQuickWindow* window = nullptr;
    for (QObject* o : app.engine.rootObjects())
        if (o->objectName() == QLatin1String("deskWindow")) window = qobject_cast<QQuickWindow*>(o);
    if (!window) {
        stopStart(QStringLiteral("the window did not load"));
        co_return;
    }
    app.window = std::make_unique<desk::DeskWindow>(window);
    // The system file choosers: slates and history files are picked and saved through them.
    QPointer<QQuickWindow> parentWindow = window;
    app.fileDialogs = std::make_unique<desk::QuickFileDialogs>(desk::QuickFileDialogs::quickDialogs(
        &app.engine, [parentWindow]() -> QWindow* { return parentWindow.data(); }));
    providers->files = std::make_shared<desk::SystemDeskFiles>(app.fileDialogs->slateChooser());
    providers->historyFiles =
        std::make_shared<desk::SystemDeskHistoryFiles>(app.fileDialogs->openChooser(), app.fileDialogs->saveChooser());
    providers->chooseFolder = app.fileDialogs->folderChooser();
#ifdef KORVO_HAS_FACADE
    // Older wallets are looked for in a folder the user picks by hand, too.
    if (auto* older = dynamic_cast<desk::facade::FacadeOlderWallets*>(providers->api->olderWallets)) {
        auto choose = providers->chooseFolder;
        const AppLocalizations* strings = &app.catalogue;
        older->setFolderChooser([choose, strings] { return choose(strings->deskOnbWelcomeChooseFolder()); });
    }
#endif
    app.host->setWindow(app.window.get());
#ifdef KORVO_SCREENS_SETTINGS
    wireReportDialog(app, window, providers->historyFiles);
#endif
    std::shared_ptr<desk::DeskStore> placementStore;
    if (!app.run.demo)
        placementStore = std::make_shared<desk::DeskStore>(std::make_shared<core::PlatformSecretStore>());
    auto placed = desk::placeDeskWindow(app.window.get(), placementStore, providers->clock);
    app.keeper = co_await std::move(placed);
    window->show();
    platform::logInfo(kApp, QStringLiteral("root view shown"));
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
    if (app.probe && app.run.demo) {
        app.probe->setDemoUnlock([self] {
            auto api = self->run.providers->api;
            api->wallets.unlock(QStringLiteral("demonstration"), false).then([self](desk::DeskResult<bool> opened) {
                if (!opened || !*opened) return;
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

/// The text cursor blinks while the user works and rests steady after a
/// while without input: a blinking cursor draws the whole window twice a
/// second while nothing else changes. A key, a click or a field taking the
/// focus makes it blink again.
class CursorBlinkRest : public QObject {
  public:
    static constexpr int kRestAfterMs = 10'000;

    explicit CursorBlinkRest(QObject* parent)
        : QObject(parent), flash_(QGuiApplication::styleHints()->cursorFlashTime()) {
        rest_.setSingleShot(true);
        rest_.setInterval(kRestAfterMs);
        QObject::connect(&rest_, &QTimer::timeout, this, [] { QGuiApplication::styleHints()->setCursorFlashTime(0); });
        qApp->installEventFilter(this);
        rest_.start();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::InputMethod:
            case QEvent::FocusIn:
                if (!rest_.isActive() && QGuiApplication::styleHints()->cursorFlashTime() != flash_)
                    QGuiApplication::styleHints()->setCursorFlashTime(flash_);
                rest_.start();
                break;
            default: break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    const int flash_;
    QTimer rest_;
};

// SIGTERM and SIGINT (a session's logout, `kill`, Ctrl+C) take the same
// close-down as quitting: the handler only writes a byte to a socket pair
// whose other end the UI thread watches.
int g_stopSignalPair[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_stopSignalPair[0], &byte, 1);
}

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

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("wallet_app"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    startup::installToolkitLogHook();
    if (!loadDesignFonts()) std::fprintf(stderr, "wallet_app: fonts missing, run scripts/setup\n");
    QGuiApplication::setFont(QFont(QStringLiteral("Montserrat")));

    // A second start hands over to the running application before it reads
    // or starts anything.
    platform::settleDataFolder();
    auto [claim, instance] = startup::SingleInstance::claim(platform::appDataDirectory());
    if (claim == startup::SingleInstance::Claim::handedOver) {
        std::fprintf(stderr, "wallet_app: already running; its window was raised\n");
        return 0;
    }
    auto app = std::make_unique<WalletApp>();
    if (instance) {
        QObject::connect(instance.get(), &startup::SingleInstance::raiseRequested, qApp, [] {
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (window->objectName() != QLatin1String("deskWindow") || !window->isVisible()) continue;
                if (window->windowStates() & Qt::WindowMinimized) window->showNormal();
                window->raise();
                window->requestActivate();
            }
            platform::logInfo(kApp, QStringLiteral("raised for a second start"));
        });
    }
    closeOnStopSignals(*app);
    new CursorBlinkRest(qApp);
    start(*app).then([] {});
    return QGuiApplication::exec();
}
