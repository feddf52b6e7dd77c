#pragma once
// When to remind the user to export the wallet's history: payments new or
// changed since the last export, held back while a payment moved in the
// last ten minutes, and at most once in thirty days.
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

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

}  // namespace korvo::app::desk
