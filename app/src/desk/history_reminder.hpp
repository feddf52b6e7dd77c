#pragma once
// When to remind the user to export the wallet's history: payments new or
// changed since the last export, held back while a payment moved in the
// last ten minutes, and at most once in thirty days.
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "desk_clock.hpp"
#include "desk_wallet_api.hpp"

class AppLocalizations;

namespace korvo::app::desk {

/// What the reminder reads of one transaction row of the wallet.
struct BackupRow {
    std::int64_t id{0};
    /// The row's source is this wallet (not restored from the chain or added otherwise).
    bool fromWallet{true};
    /// Confirmed or cancelled.
    bool settled{false};
    std::optional<QString> note;
    /// Confirmation time when known, else creation time; seconds since 1970.
    std::int64_t stamp{0};
};

/// What the last export held: the rows still unsettled then, and each row's note hash.
struct HistoryExportSnapshot {
    std::set<std::int64_t> pending;
    std::map<std::int64_t, QString> notes;
    /// The first 12 hex digits of the SHA-256 of the trimmed note; none for an empty note.
    static std::optional<QString> noteHash(const std::optional<QString>& note);
};

inline constexpr std::int64_t kReminderQuietSeconds = 600;
inline constexpr std::int64_t kReminderEverySeconds = 2'592'000;
inline constexpr int kReminderMinimum = 10;

int deskUnbackedPayments(const std::vector<BackupRow>& rows, std::optional<std::int64_t> exportedAt,
                         const std::optional<HistoryExportSnapshot>& snapshot);

/// The count to remind about, or none when no reminder is due.
std::optional<int> deskPaymentsNotInBackup(const std::vector<BackupRow>& rows, std::optional<std::int64_t> dismissedAt,
                                           std::optional<std::int64_t> exportedAt,
                                           std::optional<std::int64_t> firstSeenAt, std::int64_t now,
                                           const std::optional<HistoryExportSnapshot>& snapshot);

/// The reminder notice of the settings and overview pages: the history
/// backup state as last read, and its two actions.
class DeskHistoryReminder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool neverExported READ neverExported NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
  public:
    /// Narrower than this, the notice takes its compact layout.
    static constexpr double kCompactBelow = 640;

    DeskHistoryReminder(DeskWalletApi& api, DeskClockPtr clock, QObject* parent = nullptr);

    const std::optional<HistoryBackupState>& state() const { return state_; }
    /// A reminder is due.
    bool shown() const { return state_ && state_->reminder; }
    bool neverExported() const { return state_ && !state_->exportedAt; }
    /// The reminder count, 0 when none is due.
    int count() const { return state_ ? state_->reminder.value_or(0) : 0; }
    Q_INVOKABLE static bool compact(double width) { return width < kCompactBelow; }
    /// The notice's title in a language.
    QString title(const AppLocalizations& l) const;

    /// Reads the state again; a failed read keeps the last one.
    QCoro::Task<void> load();
    /// "Not now": records the dismissal now, then reads the state again. A
    /// failed dismissal reaches the caller and leaves the notice as it is.
    DeskTask<void> notNow();
    /// "Export wallet data": opens the history export dialog (the run's
    /// `DeskDialogs`), and tells the page.
    Q_INVOKABLE void exportNow();

  signals:
    void changed();
    void exportRequested();

  private:
    DeskWalletApi& api_;
    DeskClockPtr clock_;
    std::optional<HistoryBackupState> state_;
    std::uint64_t generation_{0};
};

}  // namespace korvo::app::desk
