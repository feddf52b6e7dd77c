/*
 * Counts the wallet rows that differ from the last export, decides whether a reminder is due, and
 * backs the reminder notice. The free functions work only on the rows, times and snapshot passed
 * in. DeskHistoryReminder does not call them here: it shows the state the wallet API reports,
 * which load() alone replaces, and notNow() ends by calling load().
 */
#include "history_reminder.hpp"

#include "desk_dialogs.hpp"

#include <QCryptographicHash>
#include <QPointer>

#include "l10n/app_localizations.h"

#include <algorithm>

namespace korvo::app::desk {

std::optional<QString> HistoryExportSnapshot::noteHash(const std::optional<QString>& note) {
    if (!note) return std::nullopt;
    const QString trimmed = note->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return QString::fromLatin1(QCryptographicHash::hash(trimmed.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
}

// A row from this wallet counts when there was no export, when it is stamped after the export,
// when it was pending then and has settled since, or when its note hash differs. A stamp equal to
// the export time is not new. Without a snapshot, such older rows count as unchanged.
int deskUnbackedPayments(const std::vector<BackupRow>& rows, std::optional<std::int64_t> exportedAt,
                         const std::optional<HistoryExportSnapshot>& snapshot) {
    auto changed = [&](const BackupRow& r) {
        if (!exportedAt || r.stamp > *exportedAt) return true;
        if (!snapshot) return false;
        if (snapshot->pending.contains(r.id) && r.settled) return true;
        auto it = snapshot->notes.find(r.id);
        // A missing entry means no note, so adding a note and removing one both count as changes.
        const std::optional<QString> then =
            it == snapshot->notes.end() ? std::nullopt : std::optional<QString>(it->second);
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
    // With now at 10000, a wallet row stamped 9401 holds the reminder back and one at 9400 does
    // not, whether or not that row is unbacked.
    if (std::any_of(rows.begin(), rows.end(),
                    [&](const BackupRow& r) { return r.fromWallet && r.stamp > now - kReminderQuietSeconds; }))
        return std::nullopt;
    // The wait runs from the latest of the three times; with none set, no reminder is given.
    std::optional<std::int64_t> latest;
    for (const auto& t : {exportedAt, dismissedAt, firstSeenAt})
        if (t && (!latest || *t > *latest)) latest = t;
    if (!latest || now - *latest < kReminderEverySeconds) return std::nullopt;
    return n;
}

DeskHistoryReminder::DeskHistoryReminder(DeskWalletApi& api, DeskClockPtr clock, QObject* parent)
    : QObject(parent), api_(api), clock_(std::move(clock)) {}

QString DeskHistoryReminder::title(const AppLocalizations& l) const {
    return neverExported() || !state_ ? l.deskSetBackupReminderNever(count()) : l.deskSetBackupReminderChanged(count());
}

QCoro::Task<void> DeskHistoryReminder::load() {
    const std::uint64_t mine = ++generation_;
    // The object may be destroyed while the read is suspended, so this guard is tested before any
    // member is used.
    QPointer<DeskHistoryReminder> self(this);
    auto reading = (api_.history ? api_.history->historyBackupState()
                                 : deskRefused<HistoryBackupState>(historyBackupUnavailable()));
    auto read = co_await std::move(reading);
    // A later read that started meanwhile has the newer answer.
    if (!self || mine != generation_ || !read) co_return;
    if (state_ == *read) co_return;
    state_ = *read;
    emit changed();
}

DeskTask<void> DeskHistoryReminder::notNow() {
    QPointer<DeskHistoryReminder> self(this);
    auto dismissing = (api_.history ? api_.history->dismissHistoryReminder(clock_->now())
                                    : deskRefused<void>(historyBackupUnavailable()));
    auto done = co_await std::move(dismissing);
    if (!done) co_return std::unexpected(done.error());
    if (!self) co_return DeskResult<void>();
    auto reading = load();
    co_await std::move(reading);
    co_return DeskResult<void>();
}

void DeskHistoryReminder::exportNow() {
    if (auto* dialogs = DeskDialogs::installed()) dialogs->showExportHistoryDialog().then([] {});
    emit exportRequested();
}

}  // namespace korvo::app::desk
