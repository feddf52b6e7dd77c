#include "settings/settings_providers.hpp"

#include <QDir>
#include <QFile>

namespace korvo::app::settings {
namespace {

struct Installed {
    std::unique_ptr<SettingsFileController> controller;
    QMetaObject::Connection changes;
    QMetaObject::Connection uses;
};

Installed& installed() {
    static Installed i;
    return i;
}

SettingsStateError notLoaded() {
    return SettingsStateError{QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)")};
}

std::expected<QString, SettingsStateError> readAsset(const QString& folder, const char* name) {
    QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
    if (!f.open(QIODevice::ReadOnly))
        return std::unexpected(
            SettingsStateError{QStringLiteral("reading ") + f.fileName() + QStringLiteral(": ") + f.errorString()});
    return QString::fromUtf8(f.readAll());
}

}  // namespace

HostSettingsStreams& HostSettingsStreams::instance() {
    static HostSettingsStreams streams;
    return streams;
}

SettingsFileController* installedSettingsController() { return installed().controller.get(); }

void installSettingsController(std::unique_ptr<SettingsFileController> controller) {
    uninstallSettingsController();
    Installed& i = installed();
    i.controller = std::move(controller);
    HostSettingsStreams* streams = &HostSettingsStreams::instance();
    i.changes = QObject::connect(i.controller.get(), &SettingsFileController::changed, streams,
                                 &HostSettingsStreams::changed, Qt::DirectConnection);
    i.uses = QObject::connect(i.controller.get(), &SettingsFileController::useChanged, streams,
                              &HostSettingsStreams::useChanged, Qt::DirectConnection);
}

void uninstallSettingsController() {
    Installed& i = installed();
    QObject::disconnect(i.changes);
    QObject::disconnect(i.uses);
    i.controller.reset();
}

QCoro::Task<std::expected<OpenedSettings, SettingsStateError>> openAppSettings(QString dataFolder,
                                                                               QString assetsFolder) {
    auto backend = std::make_shared<FileSettingsBackend>(dataFolder, std::chrono::seconds(10));
    const auto shipped = readAsset(assetsFolder, "settings.default.toml");
    if (!shipped) co_return std::unexpected(shipped.error());
    const auto configText = readAsset(assetsFolder, "app-config.toml");
    if (!configText) co_return std::unexpected(configText.error());
    auto config = AppConfig::fromText(*configText);
    if (!config) {
        const auto& e = config.error();
        co_return std::unexpected(SettingsStateError{std::holds_alternative<SettingsSyntaxError>(e)
                                                         ? std::get<SettingsSyntaxError>(e).text()
                                                         : std::get<SettingsStateError>(e).message});
    }
    auto made = SettingsFileController::create(backend, *config, *shipped);
    if (!made) co_return std::unexpected(made.error());
    std::unique_ptr<SettingsFileController> controller = std::move(*made);
    SettingsFileController* raw = controller.get();
    // Installed before the first read, so the streams see what it reports.
    installSettingsController(std::move(controller));
    auto first = raw->start();
    co_await std::move(first);
    co_return OpenedSettings{raw};
}

QCoro::Task<std::expected<void, std::variant<SettingsArgError, SettingsStateError>>> writeHostSettings(
    SettingsMap values) {
    if (SettingsFileController* c = installedSettingsController()) {
        auto task = c->setAll(std::move(values));
        auto done = co_await std::move(task);
        if (!done) co_return std::unexpected(done.error());
        co_return std::expected<void, std::variant<SettingsArgError, SettingsStateError>>{};
    }
    const auto current = hostSettings();
    if (!current) co_return std::unexpected(current.error());
    const auto next = current->withValues(values);
    if (!next) co_return std::unexpected(next.error());
    setHostSettings(*next);
    co_return std::expected<void, std::variant<SettingsArgError, SettingsStateError>>{};
}

HostSettingsNotifier::HostSettingsNotifier(HostSettings first) : state_(std::move(first)) {
    connect(&HostSettingsStreams::instance(), &HostSettingsStreams::changed, this,
            [this](const SettingsChange& change) {
                state_ = change.settings;
                emit stateChanged();
            });
}

std::expected<std::unique_ptr<HostSettingsNotifier>, SettingsStateError> HostSettingsNotifier::create() {
    if (SettingsFileController* c = installedSettingsController())
        return std::unique_ptr<HostSettingsNotifier>(new HostSettingsNotifier(c->settings()));
    const auto current = hostSettings();
    if (!current) return std::unexpected(notLoaded());
    return std::unique_ptr<HostSettingsNotifier>(new HostSettingsNotifier(*current));
}

QCoro::Task<std::expected<void, std::variant<SettingsArgError, SettingsStateError>>> HostSettingsNotifier::set(
    QString key, SettingsValue value) {
    SettingsMap one;
    one.push_back(SettingsEntry{std::move(key), std::move(value)});
    auto task = setAll(std::move(one));
    auto done = co_await std::move(task);
    co_return done;
}

QCoro::Task<std::expected<void, std::variant<SettingsArgError, SettingsStateError>>> HostSettingsNotifier::setAll(
    SettingsMap values) {
    if (SettingsFileController* c = installedSettingsController()) {
        auto task = c->setAll(std::move(values));
        auto done = co_await std::move(task);
        if (!done) co_return std::unexpected(done.error());
        state_ = c->settings();
        emit stateChanged();
        co_return std::expected<void, std::variant<SettingsArgError, SettingsStateError>>{};
    }
    const auto next = state_.withValues(values);
    if (!next) co_return std::unexpected(next.error());
    state_ = *next;
    emit stateChanged();
    co_return std::expected<void, std::variant<SettingsArgError, SettingsStateError>>{};
}

SettingsNoticesNotifier::SettingsNoticesNotifier() { rebuild(); }

void SettingsNoticesNotifier::rebuild() {
    disconnect(subscription_);
    state_.clear();
    SettingsFileController* c = installedSettingsController();
    if (c) {
        for (const SettingsNotice& n : c->notices()) {
            if (!dismissed_.contains(n)) state_.push_back(n);
        }
        subscription_ = connect(c, &SettingsFileController::noticeRaised, this, [this](const SettingsNotice& n) {
            state_.push_back(n);
            emit stateChanged();
        });
    }
    emit stateChanged();
}

void SettingsNoticesNotifier::dismiss(const SettingsNotice& notice) {
    dismissed_.insert(notice);
    std::erase(state_, notice);
    emit stateChanged();
}

}  // namespace korvo::app::settings
