#include "shell_wiring.hpp"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include "app_quit.hpp"
#include "secrets/platform_secret_store.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"
#include "wallet_app.hpp"
#ifdef KORVO_SCREENS_WALLET
#include "history_import_model.hpp"
#include "invoices_card_model.hpp"
#include "wallet_words.hpp"
#endif
#ifdef KORVO_SCREENS_SETTINGS
#include "settings_about.hpp"
#endif

namespace korvo::app::startup {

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
    // A node choice stored (the first setup's, a node already running at the
    // built-in node's address among them) holds on the screens at once, not
    // only from the next lock or start, and a read of the choice begun before
    // it is dropped.
    if (app.run.node)
        QObject::connect(app.run.node.get(), &startup::NodeRun::choiceStored, sources,
                         &desk::DeskShellSources::choiceStored);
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

}  // namespace korvo::app::startup
