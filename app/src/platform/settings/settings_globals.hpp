#pragma once
// The settings in use for the whole process, set by the settings file
// controller when it opens and whenever its settings change.
#include <expected>
#include <optional>

#include "settings/settings_read.hpp"

namespace korvo::app::settings {

/// "settings.toml is not loaded yet: open it at start (openAppSettings)" before start-up set it.
std::expected<HostSettings, SettingsStateError> hostSettings();
void setHostSettings(const HostSettings& settings);
std::optional<HostSettings> shippedHostSettings();
void setShippedHostSettings(const HostSettings& settings);
/// Forgets both (tests).
void resetHostSettings();

}  // namespace korvo::app::settings
