// The status site's host from the loaded settings, and the auto-lock choices.
#include <gtest/gtest.h>

#include "settings/settings_globals.hpp"
#include "settings/status_site.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::settings;

// Reads the status site's host out of the global settings and checks how auto-lock minutes are
// rounded. The settings outlive a test, so the first test clears them at both ends: at the start
// to see the not-loaded error, at the end to leave nothing behind.
TEST(StatusSite, HostFromTheLoadedSettings) {
    resetHostSettings();
    EXPECT_EQ(statusSiteHost().error().message,
              QString("settings.toml is not loaded yet: open it at start (openAppSettings)"));
    EXPECT_FALSE(statusSiteConfigured().has_value());
    auto config = AppConfig::fromText(shippedAsset("app-config.toml"));
    const auto none = HostSettings::fromText(shippedAsset("settings.default.toml"), *config);
    setHostSettings(*none);
    // Loaded settings without a directory give an empty host, not an error.
    EXPECT_EQ(*statusSiteHost(), QString());
    EXPECT_FALSE(*statusSiteConfigured());
    auto with = config->withValues({{"status.directory", SettingsValue{"https://status.example/dir.json"}},
                                    {"status.timeout_s", SettingsValue{5}}});
    ASSERT_TRUE(with.has_value());
    setHostSettings(*HostSettings::fromText(shippedAsset("settings.default.toml"), *with));
    EXPECT_EQ(*statusSiteHost(), QString("status.example"));
    EXPECT_TRUE(*statusSiteConfigured());
    resetHostSettings();
}

TEST(AutoLock, SnapsToTheOfferedChoices) {
    // Values between two choices go up, as 7 to 10 and 46 to 60; 0 is raised to 1 and 1440 held at
    // 60.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {3, 5}, {7, 10}, {45, 45}, {46, 60}, {1440, 60}};
    for (auto [in, out] : cases) EXPECT_EQ(autoLockChoice(in), out) << in;
}
