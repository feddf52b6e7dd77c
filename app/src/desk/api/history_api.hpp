#pragma once
// The open wallet's history: the sealed history file out and in, the older
// history's clashes, the CSV export, the backup reminder's state, and the
// rescan of the chain. A backend without it leaves the capability null.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "desk_models.hpp"
#include "desk_records.hpp"

namespace korvo::app::desk {

class HistoryApi {
  public:
    virtual ~HistoryApi() = default;

    /// The sealed history file of the open wallet, with its settings.
    virtual DeskTask<HistoryFile> exportHistory() = 0;
    /// Takes a history file in. Without `useBackup` clashes are reported and
    /// nothing is stored; with it, each clash's id maps to true to take the
    /// file's value, false to keep this one.
    virtual DeskTask<HistoryImport> importHistory(QByteArray bytes,
                                                  std::optional<std::map<QString, bool>> useBackup) = 0;
    virtual std::vector<ImportConflict> oldHistoryConflicts() const = 0;
    /// Absent choices leave the history as it is.
    virtual DeskTask<void> resolveOldHistory(std::optional<std::map<QString, QString>> choices) = 0;
    /// The history's rows as CSV, from local midnight of `from` to the end of
    /// `to` (an absent day does not bound).
    virtual DeskTask<QString> exportHistoryCsv(std::optional<QDate> from, std::optional<QDate> to) = 0;
    virtual DeskTask<HistoryBackupState> historyBackupState() = 0;
    /// The reminder goes until it is due again.
    virtual DeskTask<void> dismissHistoryReminder(QDateTime at) = 0;
    /// An export was written at `at`.
    virtual DeskTask<void> markHistoryExported(QDateTime at) = 0;
    virtual DeskTask<void> dismissHistoryImportOffer() = 0;
    /// Reads the chain again from `from` (the first block when none), telling
    /// `onStep` each step; the task ends with the scan: finished, stopped by
    /// `stopRescan`, or stopped by the listener.
    virtual DeskTask<void> rescan(bool deleteUnconfirmed, std::optional<std::int64_t> from, ScanListener onStep) = 0;
    virtual DeskTask<void> stopRescan() = 0;
};

}  // namespace korvo::app::desk
