#pragma once
// The settings in use with the application configuration giving a donation
// address (or none, for the empty text) until the end of the scope.
#include <QString>

#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::desk::help::testing {

/// A donation address of the relay form the configuration accepts.
inline const QString kDonationAddress =
    QStringLiteral("es4GmQKxT8vRwhdzN5pY3cBs7LfJ2uXkA9eWqZrHn4tPb6Vy@relay.murarazo.example");

struct DonationSettings {
    settings::HostSettings before;
    explicit DonationSettings(const QString& address) : before(*settings::hostSettings()) {
        auto config =
            before.config().withValues({{QStringLiteral("support.donation"), settings::SettingsValue(address)}});
        if (!config) qFatal("donation address refused: %s", qPrintable(config.error().message));
        settings::setHostSettings(settings::HostSettings::fromChecked(before.values(), *config));
    }
    ~DonationSettings() { settings::setHostSettings(before); }
    DonationSettings(const DonationSettings&) = delete;
    DonationSettings& operator=(const DonationSettings&) = delete;
};

}  // namespace korvo::app::desk::help::testing
