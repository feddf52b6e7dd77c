/*
 * Keeps two process-wide copies of the settings, the one in use and the shipped one, each empty
 * until its setter runs and again after a reset.
 */
#include "settings/settings_globals.hpp"

namespace korvo::app::settings {
namespace {
// A static inside a function is built at first use, so start-up order does not matter.
std::optional<HostSettings>& current() {
    static std::optional<HostSettings> s;
    return s;
}
std::optional<HostSettings>& shipped() {
    static std::optional<HostSettings> s;
    return s;
}
}  // namespace

std::expected<HostSettings, SettingsStateError> hostSettings() {
    if (!current()) {
        return std::unexpected(
            SettingsStateError{QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)")});
    }
    return *current();
}
void setHostSettings(const HostSettings& settings) { current() = settings; }
std::optional<HostSettings> shippedHostSettings() { return shipped(); }
void setShippedHostSettings(const HostSettings& settings) { shipped() = settings; }
void resetHostSettings() {
    current().reset();
    shipped().reset();
}

}  // namespace korvo::app::settings
