#include "settings/status_site.hpp"

#include <QUrl>

#include "settings/settings_globals.hpp"

namespace korvo::app::settings {

std::expected<QString, SettingsStateError> statusSiteHost() {
    auto s = hostSettings();
    if (!s) return std::unexpected(s.error());
    const QUrl url(s->config().text(QStringLiteral("status.directory")), QUrl::StrictMode);
    return url.isValid() ? url.host() : QString();
}

std::expected<bool, SettingsStateError> statusSiteConfigured() {
    auto s = hostSettings();
    if (!s) return std::unexpected(s.error());
    return !s->config().text(QStringLiteral("status.directory")).isEmpty();
}

int autoLockChoice(int minutes) {
    for (int choice : {1, 2, 5, 10, 15, 30, 45, 60}) {
        if (choice >= minutes) return choice;
    }
    return 60;
}

}  // namespace korvo::app::settings
