#pragma once
// What the demonstration's tests share: the shipped asset files, and the
// settings file in use made from them (the demonstration reads it).
#include <QFile>
#include <QString>

#include <qcoro/qcorotask.h>

#include "settings/settings_globals.hpp"

namespace korvo::app::desk::testing {

/// A file of app/assets (KORVO_APP_ASSETS); the test ends when it cannot be read.
inline QString demoAsset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

/// The host settings of a settings file's text over the shipped defaults.
inline settings::HostSettings demoHostOf(const QString& settingsText) {
    auto config = settings::AppConfig::fromText(demoAsset("app-config.toml"));
    if (!config) qFatal("app-config.toml does not read");
    auto host = settings::HostSettings::fromText(settingsText, *config);
    if (!host) qFatal("the settings file does not read");
    return *host;
}

/// Puts the shipped settings file in use, as start-up does.
inline void useShippedSettings() { settings::setHostSettings(demoHostOf(demoAsset("settings.default.toml"))); }

template <typename T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

}  // namespace korvo::app::desk::testing
