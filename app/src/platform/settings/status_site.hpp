#pragma once
// Small helpers over the loaded settings that several screens share: the
// status site's host, and the auto-lock choices.
#include <QString>

#include <expected>

#include "settings/settings_read.hpp"

namespace korvo::app::settings {

/// The host of "status.directory", empty when there is no status site.
std::expected<QString, SettingsStateError> statusSiteHost();
std::expected<bool, SettingsStateError> statusSiteConfigured();
/// The first of 1, 2, 5, 10, 15, 30, 45, 60 minutes that is at least `minutes`.
int autoLockChoice(int minutes);

}  // namespace korvo::app::settings
