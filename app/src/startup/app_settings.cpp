#include "app_settings.hpp"

#include <QFile>
#include <QProcessEnvironment>

#include <memory>

#include "files/data_folder.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_providers.hpp"

namespace korvo::app::startup {

QString settingsFolder() { return platform::appDataDirectory(); }

QString shippedAsset(const QString& name) {
    // The window tests run the real program with the shipped waits made small
    // (Tor's restart back-off, the node's timers): KORVO_APP_CONFIG names their
    // copy of app-config.toml, read and checked like the shipped one.
    if (name == QStringLiteral("app-config.toml")) {
        const QString path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("KORVO_APP_CONFIG"));
        if (!path.isEmpty()) {
            QFile own(path);
            return own.open(QIODevice::ReadOnly) ? QString::fromUtf8(own.readAll()) : QString();
        }
    }
    QFile f(QStringLiteral(":/assets/config/") + name);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

settings::SettingsFileController* installedSettings() { return settings::installedSettingsController(); }

QString appConfigProblem(const std::variant<settings::SettingsSyntaxError, settings::SettingsStateError>& error) {
    QString why;
    if (const auto* syntax = std::get_if<settings::SettingsSyntaxError>(&error))
        why = QStringLiteral("line %1: %2").arg(syntax->line).arg(syntax->message);
    else
        why = std::get<settings::SettingsStateError>(error).message;
    return QStringLiteral("app-config.toml is not valid: ") + why;
}

QCoro::Task<std::optional<QString>> openAppSettings() {
    if (installedSettings()) co_return std::nullopt;
    auto backend = std::make_shared<settings::FileSettingsBackend>(settingsFolder(), std::chrono::seconds(10));
    const QString shipped = shippedAsset(QStringLiteral("settings.default.toml"));
    const QString configText = shippedAsset(QStringLiteral("app-config.toml"));
    if (shipped.isEmpty() || configText.isEmpty())
        co_return QString(QStringLiteral("the shipped settings files are missing from the program"));
    auto config = settings::AppConfig::fromText(configText);
    if (!config) co_return appConfigProblem(config.error());
    auto created = settings::SettingsFileController::create(backend, *config, shipped);
    if (!created) co_return QString(created.error().message);
    // Installed where the settings pages and the facade write, and before the
    // first read so that the streams of changes see what it reports.
    settings::SettingsFileController* controller = created->get();
    settings::installSettingsController(std::move(*created));
    co_await controller->start();
    co_return std::nullopt;
}

}  // namespace korvo::app::startup
