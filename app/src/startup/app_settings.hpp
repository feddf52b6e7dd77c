#pragma once
// The settings file at start: opened once, before the providers are built,
// from the data folder and the two files shipped with the program; the
// controller stays installed for the life of the process.
#include <QString>

#include <optional>
#include <variant>

#include <qcoro/qcorotask.h>

#include "settings/settings_controller.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::startup {

/// The folder settings.toml lives in: the data folder.
QString settingsFolder();
/// The shipped texts: ":/assets/config/settings.default.toml" and ":/assets/config/app-config.toml".
QString shippedAsset(const QString& name);

/// Why start-up cannot go on with the shipped app-config.toml, with the
/// reader's reason (its line, or the value it refused).
QString appConfigProblem(const std::variant<settings::SettingsSyntaxError, settings::SettingsStateError>& error);
/// Opens settings.toml (written from the shipped text when missing) and
/// installs its controller (`installedSettings`); the reason when it cannot.
/// A second call keeps the installed one.
QCoro::Task<std::optional<QString>> openAppSettings();
/// The installed controller, none before `openAppSettings`.
settings::SettingsFileController* installedSettings();

}  // namespace korvo::app::startup
