#pragma once
// The demonstration's history: the export as a file and as CSV, the
// reminder's state, an import and its clashes, and a rescan run over the
// canned steps.

#include "demo_run.hpp"
#include "history_api.hpp"

namespace korvo::app::desk {

class DemoHistory : public HistoryApi {
  public:
    explicit DemoHistory(DemoRun& run) : run_(run) {}

    DeskTask<HistoryFile> exportHistory() override;
    DeskTask<HistoryImport> importHistory(QByteArray bytes, std::optional<std::map<QString, bool>> useBackup) override;
    std::vector<ImportConflict> oldHistoryConflicts() const override { return {}; }
    DeskTask<void> resolveOldHistory(std::optional<std::map<QString, QString>> choices) override;
    DeskTask<QString> exportHistoryCsv(std::optional<QDate> from, std::optional<QDate> to) override;
    DeskTask<HistoryBackupState> historyBackupState() override;
    DeskTask<void> dismissHistoryReminder(QDateTime at) override;
    DeskTask<void> markHistoryExported(QDateTime at) override;
    DeskTask<void> dismissHistoryImportOffer() override { co_return DeskResult<void>(); }
    /// A scripted scan: seven progress steps, then "Scan complete" with fixed counts.
    DeskTask<void> rescan(bool deleteUnconfirmed, std::optional<std::int64_t> from, ScanListener onStep) override;
    DeskTask<void> stopRescan() override;

    /// The backup state the demonstration answers; tests change it.
    HistoryBackupState& backup() { return backup_; }

  private:
    DemoRun& run_;
    /// Last exported 3 October 2026, 14:02: 12 payments not in it, 48 with history, 6 contacts.
    HistoryBackupState backup_{false, QDateTime(QDate(2026, 10, 3), QTime(14, 2)), 12, std::nullopt, 48, 6};
    bool imported_{false};
    /// Set by `stopRescan`; a rescan ends at its next step.
    bool stopScan_{false};
};

}  // namespace korvo::app::desk
