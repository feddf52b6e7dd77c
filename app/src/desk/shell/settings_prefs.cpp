#include "settings_prefs.hpp"

#include <array>

namespace korvo::app::desk {

namespace {
QPointer<SettingsPrefsController>& installedPrefs() {
    static QPointer<SettingsPrefsController> prefs;
    return prefs;
}
constexpr std::array<const char*, 6> kJumpNames{"node", "tor", "murabox", "http", "experimental", "confirmations"};
}  // namespace

QString settingsJumpName(SettingsJump j) { return QLatin1String(kJumpNames[std::size_t(j)]); }

std::optional<SettingsJump> settingsJumpOf(const QString& name) {
    for (std::size_t i = 0; i < kJumpNames.size(); ++i)
        if (name == QLatin1String(kJumpNames[i])) return SettingsJump(i);
    return std::nullopt;
}

DeskRoute settingsJumpRoute(SettingsJump j) {
    switch (j) {
        case SettingsJump::node: return DeskRoute::settingsNode;
        case SettingsJump::tor: return DeskRoute::settingsPrivacy;
        case SettingsJump::experimental:
        case SettingsJump::confirmations: return DeskRoute::settingsAdvanced;
        case SettingsJump::murabox:
        case SettingsJump::http: return DeskRoute::settingsReceiving;
    }
    return DeskRoute::settingsNode;
}

SettingsPrefsController::SettingsPrefsController(DeskNav* nav, QObject* parent) : QObject(parent), nav_(nav) {
    installedPrefs() = this;
}

SettingsPrefsController* SettingsPrefsController::installed() { return installedPrefs(); }

void SettingsPrefsController::set(SettingsPrefs prefs) {
    if (prefs == prefs_) return;
    prefs_ = std::move(prefs);
    emit changed();
}

void SettingsPrefsController::jumpTo(SettingsJump target) {
    prefs_.jump = target;
    ++prefs_.jumpCount;
    emit changed();
    if (nav_) nav_->go(settingsJumpRoute(target));
}

}  // namespace korvo::app::desk
