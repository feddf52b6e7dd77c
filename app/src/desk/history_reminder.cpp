#include "history_reminder.hpp"

#include <QCryptographicHash>

#include <algorithm>

namespace korvo::app::desk {

std::optional<QString> HistoryExportSnapshot::noteHash(const std::optional<QString>& note) {
    if (!note) return std::nullopt;
    const QString trimmed = note->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return QString::fromLatin1(QCryptographicHash::hash(trimmed.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
}

int deskUnbackedPayments(const std::vector<BackupRow>& rows, std::optional<std::int64_t> exportedAt,
                         const std::optional<HistoryExportSnapshot>& snapshot) {
    auto changed = [&](const BackupRow& r) {
        if (!exportedAt || r.stamp > *exportedAt) return true;
        if (!snapshot) return false;
        if (snapshot->pending.contains(r.id) && r.settled) return true;
        auto it = snapshot->notes.find(r.id);
        const std::optional<QString> then = it == snapshot->notes.end() ? std::nullopt : std::optional<QString>(it->second);
        return then != HistoryExportSnapshot::noteHash(r.note);
    };
    return int(std::count_if(rows.begin(), rows.end(), [&](const BackupRow& r) { return r.fromWallet && changed(r); }));
}

std::optional<int> deskPaymentsNotInBackup(const std::vector<BackupRow>& rows, std::optional<std::int64_t> dismissedAt,
                                           std::optional<std::int64_t> exportedAt,
                                           std::optional<std::int64_t> firstSeenAt, std::int64_t now,
                                           const std::optional<HistoryExportSnapshot>& snapshot) {
    const int n = deskUnbackedPayments(rows, exportedAt, snapshot);
    if (n < kReminderMinimum) return std::nullopt;
    if (std::any_of(rows.begin(), rows.end(), [&](const BackupRow& r) {
            return r.fromWallet && r.stamp > now - kReminderQuietSeconds;
        }))
        return std::nullopt;
    std::optional<std::int64_t> latest;
    for (const auto& t : {exportedAt, dismissedAt, firstSeenAt})
        if (t && (!latest || *t > *latest)) latest = t;
    if (!latest || now - *latest < kReminderEverySeconds) return std::nullopt;
    return n;
}

}  // namespace korvo::app::desk
