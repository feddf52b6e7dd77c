#include "startup.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QSysInfo>

#include "app_settings.hpp"
#include "files/data_folder.hpp"
#include "lan_relay.hpp"
#include "licence/licences.hpp"
#include "log/app_log.hpp"
#include "logs_view.hpp"
#include "mock_desk_node.hpp"
#include "net_gate.hpp"
#include "node/node_api.hpp"
#include "node/status_directory.hpp"
#include "secrets/platform_secret_store.hpp"
#include "session/wallet_registry.hpp"
#include "session/wallet_service.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"
#if defined(KORVO_HAS_FACADE)
#include "facade/korvo_desk_wallet.hpp"
#include "facade/real_desk_start.hpp"
#endif

namespace korvo::app::startup {

using desk::DeskRoute;

QString desktopStartLine(const QString& version) {
    return QStringLiteral("desktop start %1, %2 %3").arg(version, QSysInfo::kernelType(), QSysInfo::kernelVersion());
}

QCoro::Task<DeskRoute> startRouteOf(desk::DeskWalletApi& api) {
    auto listed = co_await api.wallets.wallets();
    if (!listed) {
        platform::logError(QStringLiteral("desk"), QStringLiteral("wallet list not read: ") + listed.error().logText());
        co_return DeskRoute::unlock;
    }
    co_return listed->empty() ? DeskRoute::welcome : DeskRoute::unlock;
}

QCoro::Task<DeskRoute> startRouteFromRegistry(QString dataFolder) {
    core::WalletRegistry registry(dataFolder);
    auto loaded = co_await registry.load();
    if (!loaded) {
        platform::logError(QStringLiteral("desk"), QStringLiteral("wallet list not read: ") + loaded.error().text());
        co_return DeskRoute::unlock;
    }
    co_return registry.list().empty() ? DeskRoute::welcome : DeskRoute::unlock;
}

/// A LAN node's address through its relay; any other address as it is.
static QCoro::Task<QString> throughLanRelay(QString url) {
    auto relayed = co_await net::lanNodeUrl(url);
    co_return relayed ? *relayed : url;
}

void routeLanNodesThroughRelay() {
    node::NodeApiClient::relayUrl = [](const QString& url) -> std::optional<QUrl> {
        auto relay = net::lanRelayUrlNow(url);
        if (!relay) return std::nullopt;
        return *relay;
    };
    core::KorvoWalletService::lanNodeUrl = [](QString url) { return throughLanRelay(std::move(url)); };
}

#if defined(KORVO_HAS_FACADE)
/// The wallet's node questions reach the built-in node's address only once
/// it listens and never while another program holds its port; then a LAN
/// node goes through its relay.
static QCoro::Task<QString> walletNodeUrl(std::weak_ptr<NodeRun> weakRun, QString url) {
    if (auto run = weakRun.lock()) {
        auto gating = run->addressOf(url);
        url = co_await std::move(gating);
    }
    auto relaying = throughLanRelay(std::move(url));
    co_return co_await std::move(relaying);
}

/// The built-in node's fallback decisions move the wallet facade; the
/// facade asks the node access where to go while the node syncs.
static QCoro::Task<std::optional<QString>> nodeWhileSyncing(std::weak_ptr<desk::KorvoDeskNode> weakNode) {
    auto n = weakNode.lock();
    if (!n) co_return std::nullopt;
    auto asking = n->nodeWhileSyncing();
    co_return co_await asking;
}

static void followFallback(NodeRun& run, const std::shared_ptr<desk::facade::KorvoDeskWallet>& wallet) {
    if (!wallet) return;
    std::weak_ptr<desk::facade::KorvoDeskWallet> weakWallet = wallet;
    run.onDecision = [weakWallet](const desk::FallbackDecision& d) {
        auto w = weakWallet.lock();
        if (!w) return;
        auto applying = w->nodes().applyNodeFallback(d.nodeUrl, d.action == node::FallbackAction::usePublic);
        (void)applying;  // applied once the wallet is idle; failures are logged
    };
    std::weak_ptr<desk::KorvoDeskNode> weakNode = run.desk();
    wallet->nodes().setNodeWhileSyncing([weakNode] { return nodeWhileSyncing(weakNode); });
    const QPointer<NodeRun> told(&run);
    wallet->nodes().onBuiltInChoice([told](bool on) {
        if (told) emit told->choiceStored(on);
    });
}
#endif

QCoro::Task<void> restoreLogLevel(core::SecretStorePtr secrets, desk::DeskClockPtr clock) {
    auto store = std::make_shared<desk::DeskStore>(std::move(secrets));
    auto applying = desk::applySavedLogLevel(std::move(store), std::move(clock));
    co_await std::move(applying);
}

void registerLicenceTexts(const QString& assetsFolder) { platform::registerShippedLicences(assetsFolder); }

namespace {

/// The status site is read only while the user's "online.status_site" says so,
/// from the settings at start and after every change of them.
void followStatusSiteSetting() {
    auto& site = node::StatusSiteSwitch::instance();
    if (auto s = settings::hostSettings()) site.setOn(s->statusEnabled());
    QObject::connect(&settings::HostSettingsStreams::instance(), &settings::HostSettingsStreams::changed, &site,
                     [](const settings::SettingsChange& change) {
                         node::StatusSiteSwitch::instance().setOn(change.settings.statusEnabled());
                     });
}

}  // namespace

QCoro::Task<std::expected<DeskRun, QString>> deskOverrides(desk::DeskBackend backend,
                                                           std::function<bool(const QString&)> mine) {
    registerLicenceTexts();
    routeLanNodesThroughRelay();
    if (auto failed = co_await openAppSettings())
        co_return std::unexpected(QStringLiteral("settings not opened: ") + *failed);
    platform::logInfo(QStringLiteral("app"), QStringLiteral("settings open"));
    followStatusSiteSetting();
    DeskRun run;
#if defined(KORVO_HAS_FACADE)
    if (backend == desk::DeskBackend::real) {
        desk::RealDeskSetup setup;
        setup.dataFolder = platform::appDataDirectory();
        setup.secrets = std::make_shared<core::PlatformSecretStore>();
        // Before anything starts the wallet core: it takes its level once.
        auto restoring = restoreLogLevel(setup.secrets);
        co_await std::move(restoring);
        run.node = startNodeRun(setup.dataFolder, setup.secrets, std::move(mine));
        core::KorvoWalletService::lanNodeUrl = [weakRun = std::weak_ptr<NodeRun>(run.node)](QString url) {
            return walletNodeUrl(weakRun, std::move(url));
        };
        // The facade supervises the same node object the node access follows.
        node::BuiltInNode* builtIn = &run.node->node();
        setup.builtInNode = [builtIn] { return builtIn; };
        setup.node = run.node->desk().get();
        auto making = desk::realDeskProviders(std::move(setup));
        auto real = co_await std::move(making);
        if (!real.result) co_return std::unexpected(real.result.error());
        run.providers = std::move(*real.result);
        // Before the first request of the run: the built-in node's start, the
        // unlock's tip check, sync and resends obey what the user saved.
        holdSavedNetworkRules(run.providers->boot.settings);
        followFallback(*run.node, real.facade);
        if (real.facade) {
            // The close paths are the only ones that dispose of the facade.
            std::weak_ptr<desk::facade::KorvoDeskWallet> weakFacade = real.facade;
            run.disposeWallet = [weakFacade]() -> QCoro::Task<void> {
                if (auto facade = weakFacade.lock()) {
                    auto disposing = facade->dispose();
                    co_await std::move(disposing);
                }
            };
        }
        run.start = co_await startRouteOf(*run.providers->api);
        // The node may still be starting when the first page shows: nobody
        // waits for it. A fresh installation starts none before its first
        // setup chose one.
        auto reading = run.node->chosen();
        const auto chosen = co_await std::move(reading);
        if (const auto& wallet = real.facade; wallet && startsBuiltInNodeNow(chosen, run.start)) {
            auto resuming = wallet->nodes().resumeBuiltInNode();
            (void)resuming;
        }
        co_return run;
    }
#else
    if (backend == desk::DeskBackend::real) {
        platform::logWarn(QStringLiteral("desk"),
                          QStringLiteral("this build has no wallet facade; the demonstration wallet runs instead"));
        auto demo = desk::demoDeskProviders();
        if (!demo) co_return std::unexpected(demo.error().message);
        run.providers = std::move(*demo);
        desk::withMockNode(*run.providers->api);
        run.demo = true;
        const QString dataFolder = platform::appDataDirectory();
        run.start = co_await startRouteFromRegistry(dataFolder);
        co_return run;
    }
#endif
    auto demo = desk::demoDeskProviders();
    if (!demo) co_return std::unexpected(demo.error().message);
    run.providers = std::move(*demo);
    // The demonstration's first setup and shell follow the demonstration node.
    desk::withMockNode(*run.providers->api);
    run.demo = true;
    run.start = co_await startRouteOf(*run.providers->api);
    co_return run;
}

void holdSavedNetworkRules(const desk::DeskSettings& saved) {
    net::NetGate::set(saved.advanced.networkMode());
    net::NetGate::setPayments(saved.payments);
    net::NetGate::setExperimental(saved.advanced);
    platform::logInfo(QStringLiteral("app"),
                      QStringLiteral("network mode ") + platform::networkModeName(net::NetGate::mode()));
}

bool startsBuiltInNodeNow(const std::optional<QString>& chosen, DeskRoute start) {
    return chosen.has_value() || start != DeskRoute::welcome;
}

std::shared_ptr<NodeRun> startNodeRun(QString dataFolder, core::SecretStorePtr secrets,
                                      std::function<bool(const QString&)> mine) {
    NodeRunSetup setup;
    setup.dataFolder = dataFolder;
    setup.appFolder = QCoreApplication::applicationDirPath();
    setup.secrets = secrets;
    setup.mine = std::move(mine);
    return std::make_shared<NodeRun>(std::move(setup));
}

namespace {
QtMessageHandler previousHandler = nullptr;

void toolkitHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    switch (type) {
        case QtWarningMsg: platform::logWarn(QStringLiteral("qt"), message); break;
        case QtCriticalMsg:
        case QtFatalMsg: platform::logError(QStringLiteral("qt"), message); break;
        default: break;
    }
    if (previousHandler) previousHandler(type, context, message);
}
}  // namespace

void installToolkitLogHook() { previousHandler = qInstallMessageHandler(toolkitHandler); }

}  // namespace korvo::app::startup
