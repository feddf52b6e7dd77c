#pragma once
// The open wallet's history: the sealed history file out and in (with the
// settings a backup carries), the backup reminder's state, the import offer
// and the CSV export, the older wallet's history with its clashes, and the
// user's rescan of the chain. The rows come from the wallet through the
// context, which also ends a finished scan and syncs after a rescan.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "desk_wallet_api.hpp"
#include "facade_context.hpp"
#include "facade_settings.hpp"
#include "history/history_files.hpp"
#include "session/wallet_session.hpp"

namespace korvo::app::desk::facade {

class FacadeHistory : public HistoryApi {
  public:
    FacadeHistory(FacadeContext& context, FacadeSettings& settings) : c_(context), settings_(settings) {}
    FacadeHistory(const FacadeHistory&) = delete;
    FacadeHistory& operator=(const FacadeHistory&) = delete;

    DeskTask<HistoryFile> exportHistory() override;
    DeskTask<HistoryImport> importHistory(QByteArray bytes, std::optional<std::map<QString, bool>> useBackup) override;
    std::vector<ImportConflict> oldHistoryConflicts() const override;
    DeskTask<void> resolveOldHistory(std::optional<std::map<QString, QString>> choices) override;
    /// The open wallet's transactions between two local days (each included, either open) as CSV.
    DeskTask<QString> exportHistoryCsv(std::optional<QDate> firstDay, std::optional<QDate> lastDay) override;
    DeskTask<HistoryBackupState> historyBackupState() override;
    DeskTask<void> dismissHistoryReminder(QDateTime at) override;
    /// Records an export made at `at`: its time and what it held.
    DeskTask<void> markHistoryExported(QDateTime at) override;
    /// Closes the import offer; also with no wallet open.
    DeskTask<void> dismissHistoryImportOffer() override;
    /// Scans the chain again from `from` (the start when none). `onStep`
    /// sees every step; answering false stops the scan with no sync after.
    DeskTask<void> rescan(bool deleteUnconfirmed, std::optional<std::int64_t> from, ScanListener onStep) override;
    DeskTask<void> stopRescan() override;
    /// How long a new rescan waits for a stopping one to end.
    static constexpr Millis kRescanStopWait{30'000};

    // The history file of the open wallet
    /// The sealed history of the open wallet, with the desktop settings given.
    DeskTask<history::FileBytes> exportHistoryFile(std::optional<history::Json> settings);
    /// Takes a sealed history file in; without choices clashes are reported and nothing is stored.
    DeskTask<history::ImportReport> importHistoryFile(history::FileBytes sealed,
                                                      std::optional<history::Choices> choices);

    // The older wallet's history
    /// Imports the history of the older wallet an imported wallet came from, once it is due.
    QCoro::Task<void> importHistoryOnce(core::SessionPtr session, QString metaKey);
    /// The wallet locked: the clashes waiting for choices go with it.
    void dropOldHistoryConflict() { oldHistoryConflict_.reset(); }
    /// The session's import, logged; none when the wallet refused it.
    QCoro::Task<std::optional<core::LegacyHistoryImport>> importOldHistory(core::SessionPtr session, QString source);

  private:
    /// Clashes of an older wallet's history that wait for the user's choices.
    struct OldHistoryConflict {
        std::vector<history::ImportConflict> conflicts;
        QString source;
        QString metaKey;
    };
    std::optional<OldHistoryConflict> oldHistoryConflict_;
    /// Wallets whose clashes the user put aside in this run.
    std::set<QString> historyResolved_;
    /// When each wallet's older history was last tried (milliseconds of the clock).
    std::map<QString, qint64> historyTriedAt_;

    /// A stop was asked of the running rescan; the running rescan's end.
    bool rescanStopped_{false};
    std::shared_ptr<Gate> rescanDone_;

    FacadeContext& c_;
    FacadeSettings& settings_;
};

}  // namespace korvo::app::desk::facade
