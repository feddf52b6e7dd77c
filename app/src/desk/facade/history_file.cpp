// The history file of the open wallet over its session: the export sealed
// with the wallet's own key (with the desktop settings as the caller gives
// them) and its import, also into a wallet restored from the same phrase;
// the backup reminder's state, the import offer and the CSV export.
#include <QDate>
#include <QTime>
#include <QUrl>

#include <algorithm>

#include "desk_errors.hpp"
#include "facade_history.hpp"
#include "history/csv.hpp"
#include "history/merge.hpp"
#include "log/app_log.hpp"

namespace korvo::app::desk::facade {

namespace {

const QString kTag = QStringLiteral("desk");

/// Which addresses of a history file's contacts are complete: a relay
/// address the wallet takes, an onion address, an http(s) address with a host.
history::AddressChecks addressChecksOf(core::KorvoWalletService* service) {
    // The relay check captures the raw service pointer, so the service must outlive the checks.
    // With no core service it answers false, and no relay address of the file counts as complete.
    history::AddressChecks c;
    c.murabox = [service](const QString& a) { return service && service->validateMuraboxAddress(a); };
    c.onion = [](const QString& a) { return isOnionAddress(a); };
    c.http = [](const QString& a) {
        const QUrl u(a.trimmed(), QUrl::StrictMode);
        return u.isValid() && (u.scheme() == QStringLiteral("http") || u.scheme() == QStringLiteral("https")) &&
               !u.host().isEmpty();
    };
    return c;
}

// Only an io failure is told as a disk failure; the other kinds keep their own message. Imports go
// through historyFileError first, which words the refusals of a file.
DeskError historyError(const history::HistoryError& e) {
    if (e.kind == history::HistoryError::Kind::io) return diskFailure(e.message);
    return DeskError::of(e.message);
}

/// A whole number of seconds under `name` in the record: none when missing, an error when of another type.
DeskResult<std::optional<std::int64_t>> secondsIn(const nlohmann::ordered_json& record, const char* name) {
    // A missing key and an explicit null both read as none, so only a value of a wrong type is an
    // error.
    if (!record.contains(name) || record[name].is_null()) return std::optional<std::int64_t>{};
    const auto& v = record[name];
    if (!v.is_number())
        return std::unexpected(
            DeskError::of(QStringLiteral("the wallet's record holds a bad %1").arg(QLatin1String(name))));
    // A record may hold the time as a float; the fraction is cut off, so 1700000000.9 reads as
    // 1700000000.
    return std::optional<std::int64_t>(v.is_number_float() ? static_cast<std::int64_t>(v.get<double>())
                                                           : v.get<std::int64_t>());
}

// Reduces the rows to what the backup rules look at. A row without a transaction id gets -1, and
// fromWallet is false for it, so -1 is not to be taken for a wallet payment. The stamp is the
// confirmation time, or the creation time while there is none.
std::vector<BackupRow> backupRowsOf(const std::vector<core::TxEntry>& rows) {
    std::vector<BackupRow> out;
    out.reserve(rows.size());
    for (const auto& e : rows) {
        BackupRow r;
        r.id = e.txId.value_or(-1);
        r.fromWallet = e.source == core::TxSource::wallet && e.txId.has_value();
        r.settled = e.status == core::TxStatus::confirmed || e.status == core::TxStatus::cancelled;
        r.note = e.note;
        r.stamp = e.confirmedAt.value_or(e.createdAt);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

// Ids are written as decimal strings in both halves, since the keys of a JSON object must be
// strings. Payment 7 pending with note hash h becomes {"pending":["7"],"notes":{"7":"h"}}, the
// form exportSnapshotFromJson reads back.
nlohmann::ordered_json exportSnapshotJson(const HistoryExportSnapshot& snapshot) {
    nlohmann::ordered_json pending = nlohmann::ordered_json::array();
    for (std::int64_t id : snapshot.pending) pending.push_back(std::to_string(id));
    nlohmann::ordered_json notes = nlohmann::ordered_json::object();
    for (const auto& [id, hash] : snapshot.notes) notes[std::to_string(id)] = hash.toStdString();
    return {{"pending", std::move(pending)}, {"notes", std::move(notes)}};
}

// A value of a wrong type anywhere rejects the whole snapshot, while a string that is not a whole
// number, such as "12a", only drops that entry. A missing half stays empty.
std::optional<HistoryExportSnapshot> exportSnapshotFromJson(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return std::nullopt;
    auto idOf = [](const std::string& text) -> std::optional<std::int64_t> {
        bool ok = false;
        const qint64 n = QString::fromStdString(text).toLongLong(&ok);
        return ok ? std::optional<std::int64_t>(n) : std::nullopt;
    };
    HistoryExportSnapshot out;
    if (value.contains("pending")) {
        if (!value["pending"].is_array()) return std::nullopt;
        for (const auto& item : value["pending"]) {
            if (!item.is_string()) return std::nullopt;
            if (auto id = idOf(item.get<std::string>())) out.pending.insert(*id);
        }
    }
    if (value.contains("notes")) {
        if (!value["notes"].is_object()) return std::nullopt;
        for (auto it = value["notes"].begin(); it != value["notes"].end(); ++it) {
            if (!it.value().is_string()) return std::nullopt;
            if (auto id = idOf(it.key())) out.notes[*id] = QString::fromStdString(it.value().get<std::string>());
        }
    }
    return out;
}

// Remembers the wallet payments that were still waiting at the export, with the hash of each note
// that has one, so that later changes to them can be told from what the file holds. Rows of
// another source, without an id or in any other status are left out.
HistoryExportSnapshot exportSnapshotOf(const std::vector<core::TxEntry>& rows) {
    HistoryExportSnapshot out;
    for (const auto& e : rows) {
        if (e.source != core::TxSource::wallet || !e.txId) continue;
        if (e.status != core::TxStatus::awaitingRecipient && e.status != core::TxStatus::awaitingConfirmation) continue;
        out.pending.insert(*e.txId);
        if (auto hash = HistoryExportSnapshot::noteHash(e.note)) out.notes[*e.txId] = *hash;
    }
    return out;
}

// The history reports these refusals under one kind, so they are told apart by their message. The
// texts here must match the history's own wording exactly: a reworded message would fall through
// to histNotMade. The first is matched by its beginning only, because its text goes on after it.
DeskError historyFileError(const history::HistoryError& e) {
    if (e.kind != history::HistoryError::Kind::invalidArgument) return historyError(e);
    const QString& m = e.message;
    if (m.startsWith(QStringLiteral("This history file is from "))) return deskFailure(refusals::histOtherNetwork);
    if (m == QStringLiteral("This history file belongs to a different wallet"))
        return deskFailure(refusals::histOtherPhrase);
    if (m == QStringLiteral("This history file was made by a newer version of the app"))
        return deskFailure(refusals::histNewer);
    if (m == QStringLiteral("This history file is damaged")) return deskFailure(refusals::histDamaged);
    return deskFailure(refusals::histNotMade);
}

namespace {

/// A history file's failure as the screens tell it: the wallet's own error in
/// its words, else the history's refusal as `refusal` words it.
DeskError fileFailure(const core::KorvoWalletSession::HistoryFileError& e,
                      DeskError (*refusal)(const history::HistoryError&)) {
    // The caller picks the wording through `refusal`: the export passes historyError, the import
    // historyFileError. It is not asked for a wallet failure, which has its own error text.
    if (e.error.kind != history::HistoryError::Kind::wallet) return refusal(e.error);
    if (!e.wallet) return deskFailure(refusals::somethingWrong);
    // The wallet error is copied into the function because the text is made only when a catalog is
    // given, by which time `e` may be gone.
    return DeskError::l10n([wallet = *e.wallet](const ::AppLocalizations& c) { return deskErrorText(wallet, c); });
}

/// The name a log line gives a history file's failure: the wallet error's kind, else the history's own kind.
QString fileFailureKind(const core::KorvoWalletSession::HistoryFileError& e) {
    if (e.wallet) return errorKindName(*e.wallet);
    switch (e.error.kind) {
        case history::HistoryError::Kind::io: return QStringLiteral("io");
        case history::HistoryError::Kind::invalidArgument: return QStringLiteral("invalidArgument");
        case history::HistoryError::Kind::tooLarge: return QStringLiteral("tooLarge");
        // Reached only when the kind says wallet but no wallet error came with it, since a wallet
        // error has returned above; the log then says "other".
        case history::HistoryError::Kind::wallet: break;
    }
    return QStringLiteral("other");
}

}  // namespace

DeskTask<history::FileBytes> FacadeHistory::exportHistoryFile(std::optional<history::Json> settings) {
    auto admitting = c_.admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    // The guard is a local of the coroutine, so it is held across the awaited export and released
    // on each return path below.
    FacadeContext::OpGuard guard{&c_};
    // The label is copied before the export is awaited, because the open entry can change while
    // the coroutine is suspended.
    const std::optional<QString> name = c_.openEntry_ ? std::optional<QString>(c_.openEntry_->label) : std::nullopt;
    auto exporting = (*session)->exportHistory(std::move(settings), name);
    auto sealed = co_await exporting;
    if (!sealed) {
        // The log gets only the kind of the failure; the full text goes to the caller.
        platform::logWarn(kTag, QStringLiteral("history export: ") + fileFailureKind(sealed.error()));
        co_return std::unexpected(fileFailure(sealed.error(), historyError));
    }
    platform::logInfo(kTag, QStringLiteral("history exported"));
    co_return *sealed;
}

// A report that still waits for choices is returned as a success too. Callers must look at
// `applied` before they take the history as imported.
DeskTask<history::ImportReport> FacadeHistory::importHistoryFile(history::FileBytes sealed,
                                                                 std::optional<history::Choices> choices) {
    auto admitting = c_.admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    FacadeContext::OpGuard guard{&c_};
    auto importing = (*session)->importHistory(std::move(sealed), std::move(choices), addressChecksOf(c_.korvo_));
    auto report = co_await importing;
    if (!report) {
        platform::logWarn(kTag, QStringLiteral("history import refused: ") + fileFailureKind(report.error()));
        co_return std::unexpected(fileFailure(report.error(), historyFileError));
    }
    // The import wrote into the sidecar this wallet's rows read: they show it at once.
    if (c_.session_.get() == session->get()) c_.changed();
    co_return *report;
}

// ---------------------------------------------------------------- the screens' history file

DeskTask<HistoryFile> FacadeHistory::exportHistory() {
    // Asked before the settings are gathered, so a locked wallet is refused without reading them.
    // exportHistoryFile asks for the open wallet again, as it may be closed while the settings are
    // read.
    if (!c_.session_) co_return std::unexpected(deskFailure(refusals::walletLocked));
    // The file carries the settings; when they cannot be read it goes without them.
    std::optional<history::Json> settings;
    auto gathering = settings_.backupSettings();
    auto backed = co_await gathering;
    if (backed)
        settings = history::Json(backed->current);
    else
        platform::logWarn(kTag, QStringLiteral("backup settings not read: ") + backed.error().logText());
    auto exporting = exportHistoryFile(std::move(settings));
    auto file = co_await exporting;
    if (!file) co_return std::unexpected(file.error());
    co_return HistoryFile{file->data};
}

// Importing can take two calls. When the file and the wallet disagree on details, the first call
// returns the conflicts in `choices`; the second brings the same bytes with the answers in
// `useBackup`. `done` is set only once the import was applied.
DeskTask<HistoryImport> FacadeHistory::importHistory(QByteArray bytes,
                                                     std::optional<std::map<QString, bool>> useBackup) {
    // Refused before anything else, also with no wallet open.
    if (bytes.size() > history::kHistoryFileLimit) co_return std::unexpected(deskFailure(refusals::histTooLarge));
    // Session and id are taken before the import, so that the offer is closed for the wallet that
    // was open at the start and not for one opened meanwhile.
    const core::SessionPtr session = c_.session_;
    const std::optional<QString> openId = c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt;
    auto importing = importHistoryFile(history::FileBytes{std::move(bytes)}, std::move(useBackup));
    auto report = co_await importing;
    if (!report) co_return std::unexpected(report.error());
    HistoryImport out;
    // Waiting for choices is no error. The import offer stays as it is, because it is closed only
    // after an applied import.
    if (!report->applied) {
        platform::logInfo(kTag, QStringLiteral("history import waits for %1 choices").arg(report->conflicts.size()));
        for (const auto& c : report->conflicts)
            out.choices.push_back(
                ImportConflict{c.id(), history::manualFieldName(c.field), c.offered, c.kept, c.time, c.netAmount});
        co_return out;
    }
    platform::logInfo(kTag, QStringLiteral("history imported: %1 merged, %2 added, %3 contacts, %4 replaced")
                                .arg(report->paymentsUpdated)
                                .arg(report->paymentsAdded)
                                .arg(report->contactsAdded)
                                .arg(report->detailsReplaced));
    // The pointer held since the start keeps that session alive, so a new session cannot sit at
    // the same address and pass for it.
    if (session && c_.session_.get() == session.get()) {
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["historyOffer"] = false;
        auto marking = c_.setMeta(c_.metaKeyOf(openId), v, false);
        auto marked = co_await marking;
        // The history is already in the wallet at this point, so a failed write is only logged and
        // the import still counts as done.
        if (!marked) platform::logWarn(kTag, QStringLiteral("import offer not closed: ") + marked.error().message);
    }
    out.merged = report->paymentsUpdated;
    out.added = report->paymentsAdded;
    out.alreadyHere = report->alreadyHere;
    out.contactsAdded = report->contactsAdded;
    out.done = true;
    out.replaced = report->detailsReplaced;
    out.pairingsAdded = report->pairingsAdded;
    out.pairingsOtherDevice = report->pairingsOtherDevice;
    out.notesGained = report->notesGained;
    out.labelsGained = report->labelsGained;
    out.detailsFilled = report->detailsFilled;
    out.invoicesAdded = report->invoicesAdded;
    out.starsAdded = report->starsAdded;
    out.walletName = report->walletName;
    out.settings = report->settings;
    co_return out;
}

// ---------------------------------------------------------------- backup reminder, offer and CSV

DeskTask<QString> FacadeHistory::exportHistoryCsv(std::optional<QDate> firstDay, std::optional<QDate> lastDay) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = c_.mergedRows(*session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    // Local midnight at the start of the first day, and at the start of the day after the last.
    const std::optional<std::int64_t> from =
        firstDay ? std::optional<std::int64_t>(QDateTime(*firstDay, QTime(0, 0)).toSecsSinceEpoch()) : std::nullopt;
    // The bound is exclusive: with 31 March as the last day, a payment at 23:59:59 that day is
    // kept and one at 00:00:00 on 1 April is not. Adding a calendar day instead of 86400 seconds
    // keeps this right on days of 23 or 25 hours.
    const std::optional<std::int64_t> until =
        lastDay ? std::optional<std::int64_t>(QDateTime(lastDay->addDays(1), QTime(0, 0)).toSecsSinceEpoch())
                : std::nullopt;
    std::vector<core::TxEntry> kept;
    for (auto& e : *rows) {
        if (from && e.shownAt < *from) continue;
        if (until && e.shownAt >= *until) continue;
        kept.push_back(std::move(e));
    }
    // A tip below 1 counts as unknown, so the CSV is made with no tip instead of a height of 0.
    const std::optional<std::uint64_t> tip =
        c_.tipHeight_ >= 1 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(c_.tipHeight_)) : std::nullopt;
    co_return history::historyCsv(kept, tip, static_cast<int>(c_.minConf()));
}

DeskTask<HistoryBackupState> FacadeHistory::historyBackupState() {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // The id is copied before the next awaits, so the record read and written below is the one of
    // this wallet even if another is opened in between.
    const std::optional<QString> openId = c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt;
    auto reading = c_.mergedRows(*session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    const QString key = c_.metaKeyOf(openId);
    auto recordReading = c_.meta(key);
    const StoredObject record = co_await recordReading;
    const auto& m = record.value;

    std::optional<HistoryExportSnapshot> snapshot;
    // A missing snapshot, or a value that is no object, reads as no snapshot. An object that
    // cannot be parsed ends the call with an error instead of giving a wrong count of unbacked
    // payments.
    if (m.contains("historyExportSnapshot") && m["historyExportSnapshot"].is_object()) {
        snapshot = exportSnapshotFromJson(m["historyExportSnapshot"]);
        if (!snapshot)
            co_return std::unexpected(
                DeskError::of(QStringLiteral("the wallet's record holds a bad historyExportSnapshot")));
    }
    auto exported = secondsIn(m, "historyExportedAt");
    if (!exported) co_return std::unexpected(exported.error());
    auto dismissed = secondsIn(m, "historyReminderDismissedAt");
    if (!dismissed) co_return std::unexpected(dismissed.error());
    auto firstSeen = secondsIn(m, "historyReminderFirstSeenAt");
    if (!firstSeen) co_return std::unexpected(firstSeen.error());
    const std::int64_t now = c_.in_.clock->now().toSecsSinceEpoch();

    const std::vector<BackupRow> backup = backupRowsOf(*rows);
    HistoryBackupState out;
    out.unbacked = deskUnbackedPayments(backup, *exported, snapshot);
    // The first-seen time is written once: later calls find it in the record and leave it, so the
    // reminder's clock does not start over.
    if (!*firstSeen && out.unbacked > 0) {
        // The reminder's clock starts when unbacked payments are first seen.
        *firstSeen = now;
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["historyReminderFirstSeenAt"] = now;
        auto marking = c_.setMeta(key, v, false);
        auto marked = co_await marking;
        // The reminder below still works with the time just set in memory. As the record holds no
        // first-seen time after a failed write, the next call tries again.
        if (!marked) platform::logWarn(kTag, QStringLiteral("backup reminder not started: ") + marked.error().message);
    }
    out.reminder = deskPaymentsNotInBackup(backup, *dismissed, *exported, *firstSeen, now, snapshot);
    // Only a stored true makes an offer. The type is tested first because get<bool>() throws on
    // any other type.
    out.importOffer = m.contains("historyOffer") && m["historyOffer"].is_boolean() && m["historyOffer"].get<bool>();
    if (*exported) out.exportedAt = QDateTime::fromSecsSinceEpoch(**exported);
    // A restored row counts only when it carries a note that is not blank. Of 10 rows with 3
    // restored, one noted "rent" and two without a note, 8 are counted.
    out.transactions = static_cast<int>(std::count_if(rows->begin(), rows->end(), [](const core::TxEntry& e) {
        return !(e.source == core::TxSource::restored && !(e.note && !e.note->trimmed().isEmpty()));
    }));
    // The contacts are counted only while this session is still the open one; otherwise the field
    // keeps its default.
    if (c_.session_.get() == session->get()) out.contacts = static_cast<int>((*session)->contacts().size());
    co_return out;
}

// Stores the export time and the snapshot in one write, since historyBackupState judges the
// payments by both. The snapshot is made from the rows as they stand at this call, so the call
// belongs right after the export.
DeskTask<void> FacadeHistory::markHistoryExported(QDateTime at) {
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    const std::optional<QString> openId = c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt;
    auto reading = c_.mergedRows(*session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["historyExportedAt"] = at.toSecsSinceEpoch();
    v.value["historyExportSnapshot"] = exportSnapshotJson(exportSnapshotOf(*rows));
    auto writing = c_.setMeta(c_.metaKeyOf(openId), v, false);
    auto written = co_await writing;
    // Reported and not just logged: the caller would otherwise take the export as recorded while
    // the reminder still counts from the older one.
    if (!written) co_return std::unexpected(diskFailure(written.error().message));
    co_return DeskResult<void>{};
}

// Needs no open wallet: without one, metaKeyOf is given no id. A time is stored instead of a flag,
// so historyBackupState can weigh the dismissal against the present time.
DeskTask<void> FacadeHistory::dismissHistoryReminder(QDateTime at) {
    const std::optional<QString> openId =
        c_.session_ && c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt;
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["historyReminderDismissedAt"] = at.toSecsSinceEpoch();
    auto writing = c_.setMeta(c_.metaKeyOf(openId), v, false);
    auto written = co_await writing;
    if (!written) co_return std::unexpected(diskFailure(written.error().message));
    co_return DeskResult<void>{};
}

// Writes false to the same key that an applied import closes in importHistory; historyBackupState
// then shows no offer.
DeskTask<void> FacadeHistory::dismissHistoryImportOffer() {
    const std::optional<QString> openId =
        c_.session_ && c_.openEntry_ ? std::optional<QString>(c_.openEntry_->id) : std::nullopt;
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["historyOffer"] = false;
    auto writing = c_.setMeta(c_.metaKeyOf(openId), v, false);
    auto written = co_await writing;
    if (!written) co_return std::unexpected(diskFailure(written.error().message));
    co_return DeskResult<void>{};
}

// ---------------------------------------------------------------- the older wallet's history

namespace {
/// An older history import is tried at most once an hour per wallet.
constexpr qint64 kOldHistoryRetryMs = 3600 * 1000;
}  // namespace

// Runs the older wallet's import without choices, so conflicts come back in the result for the
// caller to ask about. A failure is logged here and returned as none.
QCoro::Task<std::optional<core::LegacyHistoryImport>> FacadeHistory::importOldHistory(core::SessionPtr session,
                                                                                      QString source) {
    auto importing = session->importLegacyHistory(source);
    auto imported = co_await importing;
    if (!imported) {
        platform::logWarn(kTag, QStringLiteral("import: history not imported: ") +
                                    core::walletErrorKindName(imported.error().wallet.kind));
        co_return std::nullopt;
    }
    platform::logInfo(kTag, QStringLiteral("import: history ") + core::legacyHistoryStatusName(imported->status) +
                                QStringLiteral(", ") + QString::number(imported->imported) +
                                QStringLiteral(" transactions, ") + QString::number(imported->skipped) +
                                QStringLiteral(" skipped"));
    co_return std::optional<core::LegacyHistoryImport>(std::move(*imported));
}

QCoro::Task<void> FacadeHistory::importHistoryOnce(core::SessionPtr session, QString metaKey) {
    auto reading = c_.meta(metaKey);
    auto m = co_await reading;
    // The wallet may have been closed or switched while the record was read; the same test follows
    // the import below.
    if (c_.session_.get() != session.get()) co_return;
    // Only a wallet whose record names a source is handled, and the historyImport mark written
    // below ends the tries for good.
    if (!m.value.contains("importedFrom") || !m.value["importedFrom"].is_string() || m.value.contains("historyImport"))
        co_return;
    const qint64 now = c_.in_.clock->elapsedMs();
    // With a try at 1000000 ms, a call at 4599999 is dropped and one at 4600000 goes on. The times
    // are kept in memory, so the limit does not outlast the run.
    if (auto it = historyTriedAt_.find(metaKey); it != historyTriedAt_.end() && now - it->second < kOldHistoryRetryMs)
        co_return;
    // One set of conflicts waits at a time, so a waiting one also holds back the import of another
    // wallet. A wallet whose question was put aside is left alone for this run. Neither case uses
    // up the hourly try.
    if (oldHistoryConflict_ || historyResolved_.count(metaKey)) co_return;
    // Stamped before the import is awaited, so a second call that comes in meanwhile finds a fresh
    // try and returns.
    historyTriedAt_[metaKey] = now;
    const QString source = QString::fromStdString(m.value["importedFrom"].get<std::string>());
    auto importing = importOldHistory(session, source);
    auto imported = co_await importing;
    // Nothing is marked on these exits, so a later call tries again once the hour is over.
    if (!imported || c_.session_.get() != session.get() || imported->status == core::LegacyHistoryStatus::sourceBusy)
        co_return;
    // The result of the write is not looked at: without the mark, the import is simply tried again
    // later.
    if (imported->applied) {
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["historyImport"] = core::legacyHistoryStatusName(imported->status).toStdString();
        auto marking = c_.setMeta(metaKey, v, false);
        (void)co_await marking;
        co_return;
    }
    platform::logInfo(kTag, QStringLiteral("old history waits for ") + QString::number(imported->conflicts.size()) +
                                QStringLiteral(" choices"));
    // Source and record key are kept with the conflicts, because resolveOldHistory runs the import
    // again from the source and then marks that record. The change notice lets the screens fetch
    // the conflicts.
    oldHistoryConflict_ = OldHistoryConflict{std::move(imported->conflicts), source, metaKey};
    c_.changed();
}

std::vector<ImportConflict> FacadeHistory::oldHistoryConflicts() const {
    std::vector<ImportConflict> out;
    if (!oldHistoryConflict_) return out;
    for (const auto& c : oldHistoryConflict_->conflicts)
        out.push_back(
            ImportConflict{c.id(), history::manualFieldName(c.field), c.offered, c.kept, c.time, c.netAmount});
    return out;
}

DeskTask<void> FacadeHistory::resolveOldHistory(std::optional<std::map<QString, QString>> choices) {
    if (!oldHistoryConflict_) co_return DeskResult<void>{};
    const OldHistoryConflict pending = *oldHistoryConflict_;
    // Cleared before the first await, so a second answer finds nothing waiting and returns at
    // once. If the import then fails, the question is not put back; importHistoryOnce can raise it
    // again after its hour.
    oldHistoryConflict_.reset();
    if (!choices) {
        // Put aside: not asked again in this run.
        historyResolved_.insert(pending.metaKey);
        co_return DeskResult<void>{};
    }
    auto s = c_.open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // "true" takes the older wallet's value; anything else keeps the user's.
    history::Choices useOldWallet;
    // " True " counts as true; "yes" and an empty answer count as false.
    for (const auto& [id, answer] : *choices)
        useOldWallet[id] = answer.trimmed().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    auto importing = (*session)->importLegacyHistory(pending.source, useOldWallet);
    auto imported = co_await importing;
    if (!imported) {
        platform::logWarn(kTag, QStringLiteral("old history choices not applied: ") +
                                    core::walletErrorKindName(imported.error().wallet.kind));
        co_return std::unexpected(deskError(imported.error()));
    }
    platform::logInfo(kTag, QStringLiteral("old history imported: ") + QString::number(imported->resolved) +
                                QStringLiteral(" replaced"));
    // The mark is set only for an applied import; without it importHistoryOnce stays free to try
    // again.
    if (imported->applied) {
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["historyImport"] = core::legacyHistoryStatusName(imported->status).toStdString();
        auto marking = c_.setMeta(pending.metaKey, v, false);
        (void)co_await marking;
    }
    auto reloading = c_.reload();
    co_await reloading;
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
