#pragma once
// The settings that travel inside a history backup, on the desktop's side:
// the section written into a backup, and on import the planner's choice of
// backed-up values carried out on the desktop settings, the settings file,
// the output preferences, the wallet and the server lists.
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

#include "backup/backup_plan.hpp"
#include "desk_controller.hpp"
#include "desk_output_prefs.hpp"
#include "settings/settings_providers.hpp"

namespace korvo::app::desk {

using backup::BackupSettingsPlan;

inline constexpr std::chrono::seconds kBackupDefaultExpiry{86'400};

/// The settings section of a backup, members in their fixed order.
nlohmann::ordered_json deskBackupMap(const DeskSettings& settings, const settings::HostSettings& hostSettings,
                                     std::chrono::seconds invoiceExpiry, const OutputPrefs& outputPrefs,
                                     const QStringList& seedsDeleted);

/// What the settings restore reaches, taken from the view that runs the import.
struct DeskBackupView {
    /// The desktop state and the actions that keep it in step.
    DeskController* controller{nullptr};
    /// The settings file in use.
    settings::HostSettingsNotifier* hostSettings{nullptr};
    /// Makes the node and relay lists read again.
    std::function<void()> serverListsChanged;
    /// The output preferences the screens show; restored values go through
    /// it so they see them (none: straight to the wallet).
    DeskOutputPrefs* outputPrefs{nullptr};
};

class DeskBackupSettingsGlue {
  public:
    static DeskBackupSettingsGlue of(DeskBackupView view) { return DeskBackupSettingsGlue(std::move(view)); }

    /// Which of the import's settings to take, which clash with choices made here.
    DeskTask<BackupSettingsPlan> plan(HistoryImport import);
    /// Applies the planned values (with the clashing ones and the server lists
    /// when asked); answers the number of settings changed.
    DeskTask<int> apply(BackupSettingsPlan plan, bool takeConflicts, bool takeServers);

  private:
    explicit DeskBackupSettingsGlue(DeskBackupView view) : view_(std::move(view)) {}
    DeskWalletApi& api() const { return view_.controller->api(); }
    /// The state's account, else the wallet's; none when that fails.
    QCoro::Task<std::optional<WalletAccount>> account();

    DeskBackupView view_;
};

DeskTask<BackupSettingsPlan> planDeskBackupSettings(DeskBackupView view, HistoryImport import);
DeskTask<int> applyDeskBackupSettings(DeskBackupView view, BackupSettingsPlan plan, bool takeConflicts,
                                      bool takeServers);

}  // namespace korvo::app::desk
