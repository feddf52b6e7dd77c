#pragma once
// The settings in use with the application configuration giving a text of
// its own (a donation address, or none for the empty text; a support
// address) until the end of the scope.
#include <QString>

#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::desk::help::testing {

/// A donation address of the relay form the configuration accepts.
inline const QString kDonationAddress =
    QStringLiteral("es4GmQKxT8vRwhdzN5pY3cBs7LfJ2uXkA9eWqZrHn4tPb6Vy@relay.murarazo.example");

/// A text of the application configuration set to `value` until the end of the scope.
struct ConfigText {
    settings::HostSettings before;
    ConfigText(const QString& key, const QString& value) : before(*settings::hostSettings()) {
        auto config = before.config().withValues({{key, settings::SettingsValue(value)}});
        if (!config) qFatal("%s refused: %s", qPrintable(key), qPrintable(config.error().message));
        settings::setHostSettings(settings::HostSettings::fromChecked(before.values(), *config));
    }
    ~ConfigText() { settings::setHostSettings(before); }
    ConfigText(const ConfigText&) = delete;
    ConfigText& operator=(const ConfigText&) = delete;
};

struct DonationSettings : ConfigText {
    explicit DonationSettings(const QString& address) : ConfigText(QStringLiteral("support.donation"), address) {}
};

}  // namespace korvo::app::desk::help::testing
