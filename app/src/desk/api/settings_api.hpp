#pragma once
// The open wallet's settings: the desktop settings, the output preferences,
// the section a history backup carries, confirmations and autostart.
#include <QStringList>

#include "desk_models.hpp"
#include "desk_records.hpp"
#include "desk_settings.hpp"

namespace korvo::app::desk {

class SettingsApi {
  public:
    virtual ~SettingsApi() = default;

    virtual DeskTask<DeskSettings> settings() = 0;
    virtual DeskTask<void> saveSettings(DeskSettings settings) = 0;
    virtual DeskTask<void> startAutostart() = 0;
    virtual DeskTask<OutputPrefs> outputPrefs() = 0;
    virtual DeskTask<void> saveOutputPrefs(OutputPrefs prefs) = 0;
    /// The settings a history export carries, with the same section from the defaults.
    virtual DeskTask<DeskBackupSettings> backupSettings() = 0;
    /// Applies a backup's list of removed built-in contacts to this wallet.
    virtual DeskTask<void> restoreBackupItems(QStringList ids) = 0;
    virtual DeskTask<int> minimumConfirmations() = 0;
    virtual DeskTask<void> setMinimumConfirmations(int count) = 0;
};

}  // namespace korvo::app::desk
