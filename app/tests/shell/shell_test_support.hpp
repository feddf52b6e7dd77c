#pragma once
// What the shell's tests share: the shipped settings files, and the shipped
// settings loaded as the settings in use.
#include <QFile>
#include <QString>

#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"

/// The text of a shipped settings file ("settings.default.toml", "app-config.toml").
inline QString shippedSettingsText(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

inline void loadShippedSettings() {
    auto config = korvo::app::settings::AppConfig::fromText(shippedSettingsText("app-config.toml"));
    if (!config) qFatal("app-config.toml does not load");
    auto host = korvo::app::settings::HostSettings::fromText(shippedSettingsText("settings.default.toml"), *config);
    if (!host) qFatal("settings.default.toml does not load");
    korvo::app::settings::setHostSettings(*host);
}
