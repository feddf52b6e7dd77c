/*
 * Words the line on the last wallet data export and tracks which action of the group is running.
 * `rebuild` asks for the backup state again when the payment list differs from the one last read
 * for, and the answer arrives later through `reload`.
 */
#include "settings_backup.hpp"

#include "l10n/locale_format.h"

namespace korvo::app::desk {

// Counts calendar days, not hours: 23:50 seen at 00:10 is -1, so yesterday. Older days, and days
// ahead of `now`, get the full date.
QString backupWhen(const AppLocalizations& l, const QDateTime& when, const QDateTime& now) {
    // Whole days between the two local midnights.
    const qint64 days =
        QDateTime(now.toLocalTime().date(), QTime(0, 0)).daysTo(QDateTime(when.toLocalTime().date(), QTime(0, 0)));
    const QString clock = korvo::l10n::localClock(l, when);
    if (days == 0) return l.deskSetBackupWhenToday(clock);
    if (days == -1) return l.deskSetBackupWhenYesterday(clock);
    return l.deskSetBackupWhenDay(korvo::l10n::localDay(l, when), clock);
}

QString backupStateLine(const AppLocalizations& l, const HistoryBackupState& s, const QDateTime& now) {
    if (!s.exportedAt) return l.deskSetBackupNeverExported();
    const QString when = backupWhen(l, *s.exportedAt, now);
    if (s.unbacked != 0) return l.deskSetBackupLastExportSince(when, s.unbacked);
    return l.deskSetBackupLastExportNothingNew(when);
}

BackupGroupModel::BackupGroupModel(QObject* parent) : WalletViewModel(parent) {}

void BackupGroupModel::setDemo(const QVariant& demo) {
    const bool on = demo.typeId() == QMetaType::QString && demo.toString() == QLatin1String("busy");
    if (on == demo_) return;
    demo_ = on;
    if (on) busy_ = QStringLiteral("export");
    emit changed();
}

QString BackupGroupModel::stateLine() const {
    // A space, not empty text, while there is no state to describe.
    if (!backup_) return QStringLiteral(" ");
    return backupStateLine(texts(), *backup_, now());
}

void BackupGroupModel::start(const QString& action) {
    if (!busy_.isEmpty()) return;
    busy_ = action;
    emit changed();
}

void BackupGroupModel::idle() {
    // The demo's busy state stays until the demo is switched off.
    if (busy_.isEmpty() || demo_) return;
    busy_.clear();
    emit changed();
}

void BackupGroupModel::rebuild() {
    // The backup state follows the payment list; other changes of the state leave it.
    const DeskState* s = state();
    if (!s) return;
    // `read_` tells a first run from one where the list is still absent; without it an empty
    // `readFor_` would match and nothing would be read.
    if (read_ && readFor_ == s->txs) return;
    read_ = true;
    readFor_ = s->txs;
    reload();
}

void BackupGroupModel::reload() {
    DeskController* c = controller();
    if (!c || !c->api().history) return;
    // Numbers the request so that only the newest answer counts. If reads 1 and 2 overlap, a late
    // answer to 1 is dropped.
    const std::uint64_t ask = ++ask_;
    QPointer self(this);
    c->api().history->historyBackupState().then([self, ask](DeskResult<HistoryBackupState> r) {
        if (!self || ask != self->ask_) return;
        // A state that failed to read shows as none, as one still read does.
        self->backup_ = r ? std::optional<HistoryBackupState>(*r) : std::nullopt;
        emit self->changed();
    });
}

}  // namespace korvo::app::desk
