/*
 * Decides whether the window is dark and carries the Appearance choices to the stored settings.
 * Getters read the controller's state, and each pick checks its input, copies the current
 * settings, alters one field and saves the whole. The page follows when `stateChanged` comes back
 * as `changed`.
 */
#include "settings_appearance.hpp"

namespace korvo::app::desk {

bool themeIsDark(ThemeChoice choice, DesktopScheme desktop) {
    switch (choice) {
        case ThemeChoice::dark: return true;
        case ThemeChoice::light: return false;
        // An unknown scheme counts as dark: "system" is light only when the desktop asks for
        // light.
        case ThemeChoice::system: return desktop != DesktopScheme::light;
    }
    return true;
}

// Values other than 1 and 2, 0 among them, mean no known preference.
DesktopScheme desktopSchemeOfPortal(uint value) {
    if (value == 1) return DesktopScheme::dark;
    if (value == 2) return DesktopScheme::light;
    return DesktopScheme::unknown;
}

void SettingsAppearanceModel::setController(DeskController* c) {
    if (controller_ == c) return;
    disconnect(stateWatch_);
    controller_ = c;
    if (c) stateWatch_ = connect(c, &DeskController::stateChanged, this, &SettingsAppearanceModel::changed);
    emit changed();
}

QString SettingsAppearanceModel::theme() const {
    return controller_ ? themeChoiceName(controller_->state().settings.theme) : QString();
}

// Without a controller the scale reads 100, so the page still has a usable number.
int SettingsAppearanceModel::scale() const { return controller_ ? controller_->state().settings.scale : 100; }

QString SettingsAppearanceModel::language() const {
    return controller_ ? controller_->state().settings.language.value_or(QString()) : QString();
}

bool SettingsAppearanceModel::hideAmounts() const { return controller_ && controller_->state().settings.hideAmounts; }

void SettingsAppearanceModel::save(DeskSettings next) {
    if (!controller_) return;
    // Shown when the state changes; a failed save leaves the page as it was.
    controller_->saveSettings(std::move(next)).then([](const DeskResult<void>&) {});
}

void SettingsAppearanceModel::pickTheme(const QString& name) {
    if (!controller_) return;
    for (ThemeChoice t : {ThemeChoice::system, ThemeChoice::dark, ThemeChoice::light}) {
        // A name that matches no theme runs through the loop and saves nothing.
        if (themeChoiceName(t) != name) continue;
        DeskSettings next = controller_->state().settings;
        next.theme = t;
        save(next);
    }
}

void SettingsAppearanceModel::pickScale(int percent) {
    if (!controller_ || !isAppScale(percent)) return;
    DeskSettings next = controller_->state().settings;
    next.scale = percent;
    save(next);
}

void SettingsAppearanceModel::pickLanguage(const QString& code) {
    if (!controller_) return;
    // Empty passes this check on purpose: it is stored as no language, which `language()` gives
    // back as empty text.
    if (!code.isEmpty() && !isAppLanguage(code)) return;
    DeskSettings next = controller_->state().settings;
    next.language = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    save(next);
}

void SettingsAppearanceModel::setHidden(bool on) {
    if (!controller_) return;
    DeskSettings next = controller_->state().settings;
    next.hideAmounts = on;
    save(next);
}

}  // namespace korvo::app::desk
