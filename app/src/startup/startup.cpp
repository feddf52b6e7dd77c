#include "startup.hpp"

#include <QSysInfo>

#include "app_settings.hpp"
#include "core/platform_secret_store.hpp"
#include "core/wallet_registry.hpp"
#include "core/wallet_service.hpp"
#include "lan_relay.hpp"
#include "node/node_api.hpp"
#include "files/data_folder.hpp"
#include "log/app_log.hpp"
#if defined(KORVO_HAS_FACADE)
#include "facade/real_desk_start.hpp"
#endif

namespace korvo::app::startup {

using desk::DeskRoute;

QString desktopStartLine(const QString& version) {
    return QStringLiteral("desktop start %1, %2 %3").arg(version, QSysInfo::kernelType(), QSysInfo::kernelVersion());
}

QCoro::Task<DeskRoute> startRouteOf(desk::DeskWalletApi& api) {
    auto listed = co_await api.wallets();
    if (!listed) {
        platform::logError(QStringLiteral("desk"), QStringLiteral("wallet list not read: ") + listed.error().message);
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

void routeLanNodesThroughRelay() {
    node::NodeApiClient::relayUrl = [](const QString& url) -> std::optional<QUrl> {
        auto relay = net::lanRelayUrlNow(url);
        if (!relay) return std::nullopt;
        return *relay;
    };
    core::KorvoWalletService::lanNodeUrl = [](QString url) -> QCoro::Task<QString> {
        auto relayed = co_await net::lanNodeUrl(url);
        co_return relayed ? *relayed : url;
    };
}

QCoro::Task<std::expected<DeskRun, QString>> deskOverrides(desk::DeskBackend backend) {
    routeLanNodesThroughRelay();
    if (auto failed = co_await openAppSettings()) co_return std::unexpected(QStringLiteral("settings not opened: ") + *failed);
    platform::logInfo(QStringLiteral("app"), QStringLiteral("settings open"));
    DeskRun run;
#if defined(KORVO_HAS_FACADE)
    if (backend == desk::DeskBackend::real) {
        desk::RealDeskSetup setup;
        setup.dataFolder = platform::appDataDirectory();
        setup.secrets = std::make_shared<core::PlatformSecretStore>();
        auto making = desk::realDeskProviders(std::move(setup));
        auto real = co_await std::move(making);
        if (!real.result) co_return std::unexpected(real.result.error());
        run.providers = std::move(*real.result);
        run.start = co_await startRouteOf(*run.providers->api);
        co_return run;
    }
#else
    if (backend == desk::DeskBackend::real) {
        platform::logWarn(QStringLiteral("desk"),
                          QStringLiteral("this build has no wallet facade; the demonstration wallet runs instead"));
        auto demo = desk::demoDeskProviders();
        if (!demo) co_return std::unexpected(demo.error().message);
        run.providers = std::move(*demo);
        run.demo = true;
        run.start = co_await startRouteFromRegistry(platform::appDataDirectory());
        co_return run;
    }
#endif
    auto demo = desk::demoDeskProviders();
    if (!demo) co_return std::unexpected(demo.error().message);
    run.providers = std::move(*demo);
    run.demo = true;
    run.start = co_await startRouteOf(*run.providers->api);
    co_return run;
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
