#pragma once
// The demonstration's settings: the switches and preferences kept in memory,
// the backup settings' items, and the confirmations a payment needs.
#include <QSet>

#include "demo_run.hpp"
#include "settings_api.hpp"

namespace korvo::app::desk {

class DemoSettings : public SettingsApi {
  public:
    explicit DemoSettings(DemoRun& run) : run_(run) {}

    DeskTask<DeskSettings> settings() override;
    DeskTask<void> saveSettings(DeskSettings settings) override;
    DeskTask<void> startAutostart() override;
    DeskTask<OutputPrefs> outputPrefs() override;
    DeskTask<void> saveOutputPrefs(OutputPrefs prefs) override;
    DeskTask<DeskBackupSettings> backupSettings() override;
    DeskTask<void> restoreBackupItems(QStringList ids) override;
    DeskTask<int> minimumConfirmations() override;
    DeskTask<void> setMinimumConfirmations(int count) override;

  private:
    DemoRun& run_;
    OutputPrefs outputPrefs_{};
    /// Backup item ids applied by `restoreBackupItems`.
    QSet<QString> removedItems_;
};

}  // namespace korvo::app::desk
