// The history file of the open wallet over its session: the export sealed
// with the wallet's own key (with the desktop settings as the caller gives
// them) and its import, also into a wallet restored from the same phrase;
// the backup reminder's state, the import offer and the CSV export.
#include <QDate>
#include <QTime>
#include <QUrl>

#include <algorithm>

#include "desk_errors.hpp"
#include "history/csv.hpp"
#include "history/merge.hpp"
#include "korvo_desk_wallet.hpp"
#include "log/app_log.hpp"
#include "net_gate.hpp"

namespace korvo::app::desk::facade {

namespace {

const QString kTag = QStringLiteral("desk");

// Marks a failure of the wallet itself. historyError and historyFileError pass the text of this
// kind on unchanged, so the message made here is what the user reads.
history::HistoryError walletFailure(const core::AppError& e) {
    return history::HistoryError{history::HistoryError::Kind::wallet, deskErrorText(e)};
}

// The wallet as the history export and import see it. It stays on the session it was made with,
// whatever wallet the facade opens later, and shares that session's ownership across the waits.
// The service is a plain pointer it does not own, so the service has to outlive it.
class SessionHistorySide : public history::HistoryWalletSide {
public:
    SessionHistorySide(core::SessionPtr session, core::KorvoWalletService* service)
        : session_(std::move(session)), service_(service) {}

    QCoro::Task<history::HistoryResult<std::vector<history::TxEntry>>> liveRows() override {
        auto reading = session_->transactions();
        auto rows = co_await reading;
        if (!rows) co_return std::unexpected(walletFailure(rows.error()));
        std::vector<history::TxEntry> out = std::move(*rows);
        co_return out;
    }
    QCoro::Task<history::HistoryResult<QString>> muraboxAddress() override {
        auto reading = session_->muraboxAddress();
        auto a = co_await reading;
        if (!a) co_return std::unexpected(walletFailure(a.error()));
        QString out = *a;
        co_return out;
    }
    // A height of 0 means nothing is confirmed yet and is given as none: 0 becomes an empty
    // optional, 1200 stays 1200.
    QCoro::Task<history::HistoryResult<std::optional<std::uint64_t>>> lastConfirmedHeight() override {
        auto reading = session_->summary();
        auto s = co_await reading;
        if (!s) co_return std::unexpected(walletFailure(s.error()));
        std::optional<std::uint64_t> h;
        if (s->lastConfirmedHeight > 0) h = s->lastConfirmedHeight;
        co_return h;
    }
    QCoro::Task<history::HistoryResult<history::FileBytes>> sealAppData(history::FileBytes plain) override {
        auto sealing = session_->sealAppData(plain.data);
        auto sealed = co_await sealing;
        if (!sealed) co_return std::unexpected(walletFailure(sealed.error()));
        co_return history::FileBytes{sealed->data};
    }
    // Success is decided by the plain bytes being there, not by the error being absent. Otherwise
    // the core's kind, a string, is mapped to a refusal; a kind not listed here becomes "other",
    // so a new one from the core still ends as a refusal. When the core gives no error, the
    // general text stands in.
    QCoro::Task<std::expected<history::FileBytes, history::AppDataFailure>> openAppData(history::FileBytes sealed) override {
        using R = history::AppDataRefusal;
        auto opening = session_->openAppData(sealed.data);
        auto opened = co_await opening;
        if (opened.plain) co_return history::FileBytes{*opened.plain};
        const QString& k = opened.coreKind;
        R refusal = k == QStringLiteral("foreignAppData")   ? R::foreignAppData
                    : k == QStringLiteral("damagedAppData") ? R::damagedAppData
                    : k == QStringLiteral("unsupported")    ? R::unsupported
                    : k == QStringLiteral("invalidArgument") ? R::invalidArgument
                                                             : R::other;
        co_return std::unexpected(history::AppDataFailure{
            refusal, opened.error ? deskErrorText(*opened.error) : texts::somethingWrong});
    }
    // Puts the session's exported contacts as one string under "korvo", the same key
    // importPairings looks for. The two must change together, or files already exported lose their
    // pairings on import.
    QCoro::Task<history::HistoryResult<history::PairingBackup>> pairingBackup() override {
        // Without the pairing feature the wallet has no pairings to carry.
        if (!net::NetGate::pairingOn) co_return history::PairingBackup{};
        auto exporting = session_->contactsExport();
        auto text = co_await exporting;
        if (!text) co_return std::unexpected(walletFailure(text.error()));
        history::Json v = history::Json::object();
        v["korvo"] = text->toStdString();
        co_return history::PairingBackup{std::move(v)};
    }
    // A file with no "korvo" entry, or one that is not a string, counts as zero pairings imported
    // and not as a failure. This is what lets a file exported without the pairing feature be
    // imported.
    QCoro::Task<history::HistoryResult<int>> importPairings(history::Json pairings) override {
        if (!pairings.contains("korvo") || !pairings["korvo"].is_string()) co_return 0;
        auto importing = session_->contactsImport(QString::fromStdString(pairings["korvo"].get<std::string>()));
        auto n = co_await importing;
        if (!n) co_return std::unexpected(walletFailure(n.error()));
        co_return *n;
    }
    history::AddressChecks addressChecks() const override {
        history::AddressChecks c;
        // The lambda takes a copy of the pointer instead of "this", so the checks can be used
        // after this object is gone, as long as the service lives. With no service no Murabox
        // address passes.
        auto* service = service_;
        c.murabox = [service](const QString& a) { return service && service->validateMuraboxAddress(a); };
        c.onion = [](const QString& a) { return isOnionAddress(a); };
        c.http = [](const QString& a) {
            const QUrl u(a.trimmed(), QUrl::StrictMode);
            return u.isValid() && (u.scheme() == QStringLiteral("http") || u.scheme() == QStringLiteral("https")) &&
                   !u.host().isEmpty();
        };
        return c;
    }

private:
    core::SessionPtr session_;
    core::KorvoWalletService* service_;
};

// Only a failed read or write gets the "Disk error" prefix; other kinds already carry a text fit
// to show.
DeskError historyError(const history::HistoryError& e) {
    if (e.kind == history::HistoryError::Kind::io) return DeskError::of(QStringLiteral("Disk error: ") + e.message);
    return DeskError::of(e.message);
}

/// A whole number of seconds under `name` in the record: none when missing, an error when of another type.
DeskResult<std::optional<std::int64_t>> secondsIn(const nlohmann::ordered_json& record, const char* name) {
    if (!record.contains(name) || record[name].is_null()) return std::optional<std::int64_t>{};
    const auto& v = record[name];
    // A value of the wrong type is an error and not "missing": taking it as missing would quietly
    // reset the reminder's state.
    if (!v.is_number()) return std::unexpected(DeskError::of(QStringLiteral("the wallet's record holds a bad %1").arg(QLatin1String(name))));
    // A fraction is cut off, not rounded: 1700000000.9 reads as 1700000000.
    return std::optional<std::int64_t>(v.is_number_float() ? static_cast<std::int64_t>(v.get<double>()) : v.get<std::int64_t>());
}

// Reduces the merged rows to what the backup count needs, in the same order. A row without a
// transaction id gets -1, and fromWallet is false for it too, so -1 never stands for a payment of
// the wallet. The stamp is the time of confirmation, or of creation while there is none.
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

// Ids are written as decimal strings, since the keys of a JSON object have to be strings, and the
// pending list uses the same form. Payment 7 pending with note hash "ab" gives
// {"pending":["7"],"notes":{"7":"ab"}}. exportSnapshotFromJson reads this form back.
nlohmann::ordered_json exportSnapshotJson(const HistoryExportSnapshot& snapshot) {
    nlohmann::ordered_json pending = nlohmann::ordered_json::array();
    for (std::int64_t id : snapshot.pending) pending.push_back(std::to_string(id));
    nlohmann::ordered_json notes = nlohmann::ordered_json::object();
    for (const auto& [id, hash] : snapshot.notes) notes[std::to_string(id)] = hash.toStdString();
    return {{"pending", std::move(pending)}, {"notes", std::move(notes)}};
}

// Tells a wrong shape from a bad id. A part of the wrong type, or an entry that is not a string,
// voids the whole snapshot, while an id that is not a number is only left out: "7" is kept and
// "x7" dropped. A missing part stays empty, so an empty object gives an empty snapshot and not
// none.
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

// Records which of the wallet's payments were still open at an export, with a hash of each note
// that has one, so that a later change can be noticed. An own payment awaiting confirmation goes
// in; a confirmed one, or a row that is not the wallet's, does not.
HistoryExportSnapshot exportSnapshotOf(const std::vector<core::TxEntry>& rows) {
    HistoryExportSnapshot out;
    for (const auto& e : rows) {
        if (e.source != core::TxSource::wallet || !e.txId) continue;
        // Settled payments are left out on purpose: the snapshot holds just the two waiting
        // states.
        if (e.status != core::TxStatus::awaitingRecipient && e.status != core::TxStatus::awaitingConfirmation) continue;
        out.pending.insert(*e.txId);
        if (auto hash = HistoryExportSnapshot::noteHash(e.note)) out.notes[*e.txId] = *hash;
    }
    return out;
}

// Only invalidArgument errors are reworded, and they are told apart by their text, since the kind
// is the same for all of them. The strings compared here must match the history code's messages
// exactly; after a change there, the error would fall through to the last, general answer. The
// network message is matched by its start because the rest of it varies.
DeskError historyFileError(const history::HistoryError& e) {
    if (e.kind != history::HistoryError::Kind::invalidArgument) return historyError(e);
    const QString& m = e.message;
    if (m.startsWith(QStringLiteral("This history file is from ")))
        return DeskError::of(QStringLiteral("The file is from another network."));
    if (m == QStringLiteral("This history file belongs to a different wallet"))
        return DeskError::of(QStringLiteral("The file was exported from a wallet with a different recovery phrase."));
    if (m == QStringLiteral("This history file was made by a newer version of the app"))
        return DeskError::of(QStringLiteral("A newer version of the app made this file. Update the app, then import it."));
    if (m == QStringLiteral("This history file is damaged"))
        return DeskError::of(QStringLiteral("The file is incomplete or was changed."));
    return DeskError::of(QStringLiteral("The file was not made by Mura Razo Desktop or Mura Razo Mobile."));
}

// Null when no wallet is open. The side returned keeps to this session, also after the facade
// locks or opens another wallet.
std::unique_ptr<history::HistoryWalletSide> KorvoDeskWallet::historySide() const {
    if (!session_) return nullptr;
    return std::make_unique<SessionHistorySide>(session_, korvo_);
}

DeskTask<history::FileBytes> KorvoDeskWallet::exportHistoryFile(std::optional<history::Json> settings) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    if (!historyFile_) co_return std::unexpected(DeskError::of(QStringLiteral("Disk error: the history file is not readable")));
    // A second owner of the history file: a lock or a reopened wallet can replace historyFile_
    // during the export, and the reference passed below must stay valid until it ends.
    auto keep = historyFile_;
    SessionHistorySide side(*session, korvo_);
    // The wallet's label goes into the file as its name; without an open entry the file has none.
    const std::optional<QString> name = openEntry_ ? std::optional<QString>(openEntry_->label) : std::nullopt;
    auto exporting = history::exportHistory(*keep, side, std::move(settings), name);
    auto sealed = co_await exporting;
    if (!sealed) {
        platform::logWarn(kTag, QStringLiteral("history not exported: ") + sealed.error().message);
        co_return std::unexpected(historyError(sealed.error()));
    }
    platform::logInfo(kTag, QStringLiteral("history exported"));
    co_return *sealed;
}

// Takes the same steps as the export: admission, the guard, then a hold on the history file. A
// refusal goes through historyFileError, since here the cause is often the file the user picked. A
// report that comes back is not always an import done: importHistory looks at its applied flag.
DeskTask<history::ImportReport> KorvoDeskWallet::importHistoryFile(history::FileBytes sealed, std::optional<history::Choices> choices) {
    auto admitting = admitOpen();
    auto session = co_await admitting;
    if (!session) co_return std::unexpected(session.error());
    OpGuard guard{this};
    if (!historyFile_) co_return std::unexpected(DeskError::of(QStringLiteral("Disk error: the history file is not readable")));
    // Held for the whole import, as historyFile_ can change while it runs.
    auto keep = historyFile_;
    SessionHistorySide side(*session, korvo_);
    auto importing = history::importHistory(*keep, side, std::move(sealed), std::move(choices));
    auto report = co_await importing;
    if (!report) {
        platform::logWarn(kTag, QStringLiteral("history import refused: ") + report.error().message);
        co_return std::unexpected(historyFileError(report.error()));
    }
    // The import wrote into the sidecar this wallet's rows read: they show it at once.
    if (session_.get() == session->get()) changed();
    co_return *report;
}

// ---------------------------------------------------------------- the screens' history file

DeskTask<HistoryFile> KorvoDeskWallet::exportHistory() {
    // Checked first, so that no settings are gathered for a locked wallet. exportHistoryFile
    // admits the wallet again, because a lock can come while the settings are read.
    if (!session_) co_return std::unexpected(deskFailure(texts::walletLocked, true));
    // The file carries the settings; when they cannot be read it goes without them.
    std::optional<history::Json> settings;
    auto gathering = backupSettings();
    auto backed = co_await gathering;
    if (backed) settings = history::Json(backed->current);
    else platform::logWarn(kTag, QStringLiteral("backup settings not read: ") + backed.error().message);
    auto exporting = exportHistoryFile(std::move(settings));
    auto file = co_await exporting;
    if (!file) co_return std::unexpected(file.error());
    co_return HistoryFile{file->data};
}

// May take two calls. When the file disagrees with details kept here and no choice was given,
// nothing is applied and the conflicts come back as choices; the caller asks the user and calls
// again with the same bytes and the answers in useBackup.
DeskTask<HistoryImport> KorvoDeskWallet::importHistory(QByteArray bytes, std::optional<std::map<QString, bool>> useBackup) {
    // Refused before anything else, also with no wallet open.
    if (bytes.size() > history::kHistoryFileLimit)
        co_return std::unexpected(DeskError::of(QStringLiteral("The file is too large to be one.")));
    // The session and the wallet's id are noted before the import waits, so that what follows it
    // can tell whether the same wallet is still open and which record to write.
    const core::SessionPtr session = session_;
    const std::optional<QString> openId = openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt;
    auto importing = importHistoryFile(history::FileBytes{std::move(bytes)}, std::move(useBackup));
    auto report = co_await importing;
    if (!report) co_return std::unexpected(report.error());
    HistoryImport out;
    // Returns before done is set, so the import offer stays open and the caller can tell waiting
    // choices from a finished import.
    if (!report->applied) {
        platform::logInfo(kTag, QStringLiteral("history import waits for %1 choices").arg(report->conflicts.size()));
        for (const auto& c : report->conflicts)
            out.choices.push_back(ImportConflict{c.id(), history::manualFieldName(c.field), c.offered, c.kept});
        co_return out;
    }
    platform::logInfo(kTag, QStringLiteral("history imported: %1 merged, %2 added, %3 contacts, %4 replaced")
                                .arg(report->paymentsUpdated)
                                .arg(report->paymentsAdded)
                                .arg(report->contactsAdded)
                                .arg(report->detailsReplaced));
    // The offer is closed only if the wallet that was open at the start still is. A failed write
    // is just logged: the import itself has succeeded and must not be reported as failed.
    if (session && session_.get() == session.get()) {
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["historyOffer"] = false;
        auto marking = setMeta(metaKeyOf(openId), v);
        auto marked = co_await marking;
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

DeskTask<std::vector<core::TxEntry>> KorvoDeskWallet::mergedRows(core::SessionPtr session) {
    std::vector<core::TxEntry> rows;
    if (entries_ && session_.get() == session.get()) {
        // A copy, because the held list is shared and constant while callers such as
        // exportHistoryCsv move rows out of their result.
        rows = *entries_;
    } else {
        auto reading = session->transactions();
        auto list = co_await reading;
        if (!list) co_return std::unexpected(deskError(list.error()));
        rows = std::move(*list);
    }
    // Looked at again after the wait above: history_ belongs to the session open now, and another
    // wallet's labels must not be laid over these rows.
    if (history_ && session_.get() == session.get()) rows = history::mergedEntries(rows, history_->meta());
    co_return rows;
}

DeskTask<QString> KorvoDeskWallet::exportHistoryCsv(std::optional<QDate> firstDay, std::optional<QDate> lastDay) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    auto reading = mergedRows(*session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    // Local midnight at the start of the first day, and at the start of the day after the last.
    const std::optional<std::int64_t> from =
        firstDay ? std::optional<std::int64_t>(QDateTime(*firstDay, QTime(0, 0)).toSecsSinceEpoch()) : std::nullopt;
    // Adding a calendar day, not 86400 seconds, keeps the bound right on days of 23 or 25 hours
    // when the clocks change. With 3 March as both first and last day the range runs from 3 March
    // 00:00 up to, but not including, 4 March 00:00.
    const std::optional<std::int64_t> until =
        lastDay ? std::optional<std::int64_t>(QDateTime(lastDay->addDays(1), QTime(0, 0)).toSecsSinceEpoch()) : std::nullopt;
    std::vector<core::TxEntry> kept;
    // Rows are chosen by shownAt and keep their order. A bound that was not given leaves its side
    // open, so with neither the whole history is written.
    for (auto& e : *rows) {
        if (from && e.shownAt < *from) continue;
        if (until && e.shownAt >= *until) continue;
        kept.push_back(std::move(e));
    }
    // A height below 1 means the tip is not known, and the CSV is then made without one.
    const std::optional<std::uint64_t> tip =
        tipHeight_ >= 1 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(tipHeight_)) : std::nullopt;
    co_return history::historyCsv(kept, tip, static_cast<int>(minConf()));
}

// Puts the merged rows together with the wallet's stored record to tell how many payments no
// backup holds, whether to remind the user and whether to offer an import. It is not a pure read:
// the first call that finds unbacked payments writes the start of the reminder's clock.
DeskTask<HistoryBackupState> KorvoDeskWallet::historyBackupState() {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    // Noted before the waits below, so that the record read and the one written are of the same
    // wallet even if another is opened meanwhile.
    const std::optional<QString> openId = openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt;
    auto reading = mergedRows(*session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    const QString key = metaKeyOf(openId);
    auto recordReading = meta(key);
    const StoredObject record = co_await recordReading;
    const auto& m = record.value;

    // A missing snapshot, or one that is not an object, counts as none. An object that does not
    // parse is an error, so that a damaged record is not taken for "never exported".
    std::optional<HistoryExportSnapshot> snapshot;
    if (m.contains("historyExportSnapshot") && m["historyExportSnapshot"].is_object()) {
        snapshot = exportSnapshotFromJson(m["historyExportSnapshot"]);
        if (!snapshot) co_return std::unexpected(DeskError::of(QStringLiteral("the wallet's record holds a bad historyExportSnapshot")));
    }
    auto exported = secondsIn(m, "historyExportedAt");
    if (!exported) co_return std::unexpected(exported.error());
    auto dismissed = secondsIn(m, "historyReminderDismissedAt");
    if (!dismissed) co_return std::unexpected(dismissed.error());
    auto firstSeen = secondsIn(m, "historyReminderFirstSeenAt");
    if (!firstSeen) co_return std::unexpected(firstSeen.error());
    const std::int64_t now = in_.clock->now().toSecsSinceEpoch();

    const std::vector<BackupRow> backup = backupRowsOf(*rows);
    HistoryBackupState out;
    out.unbacked = deskUnbackedPayments(backup, *exported, snapshot);
    // Once stored, the first-seen time is not moved by later calls. If the write fails, this call
    // still uses the new time, but the next one finds none and starts the clock again.
    if (!*firstSeen && out.unbacked > 0) {
        // The reminder's clock starts when unbacked payments are first seen.
        *firstSeen = now;
        StoredObject v{nlohmann::ordered_json::object()};
        v.value["historyReminderFirstSeenAt"] = now;
        auto marking = setMeta(key, v);
        auto marked = co_await marking;
        if (!marked) platform::logWarn(kTag, QStringLiteral("backup reminder not started: ") + marked.error().message);
    }
    // Uses firstSeen as set above, so on the call that starts the clock it equals now and no time
    // has passed yet.
    out.reminder = deskPaymentsNotInBackup(backup, *dismissed, *exported, *firstSeen, now, snapshot);
    // A missing flag, or one that is not a boolean, means no offer.
    out.importOffer = m.contains("historyOffer") && m["historyOffer"].is_boolean() && m["historyOffer"].get<bool>();
    if (*exported) out.exportedAt = QDateTime::fromSecsSinceEpoch(**exported);
    // Counts every row except those restored without a note; a note of spaces alone is no note. A
    // restored row the user has written about does count, since that text is worth backing up.
    out.transactions = static_cast<int>(std::count_if(rows->begin(), rows->end(), [](const core::TxEntry& e) {
        return !(e.source == core::TxSource::restored && !(e.note && !e.note->trimmed().isEmpty()));
    }));
    // historyFile_ may by now belong to another wallet, so the contacts are counted only while the
    // session is still the one this call began with.
    if (historyFile_ && session_.get() == session->get()) out.contacts = static_cast<int>(historyFile_->contacts().size());
    co_return out;
}

// Exporting only returns the bytes and leaves the record alone; this call stores that a backup was
// made. The time and the snapshot go in one write, because historyBackupState judges the payments
// by both together. Unlike the marks set in passing elsewhere, a failed write is returned to the
// caller.
DeskTask<void> KorvoDeskWallet::markHistoryExported(QDateTime at) {
    auto s = open();
    auto session = co_await s;
    if (!session) co_return std::unexpected(session.error());
    const std::optional<QString> openId = openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt;
    auto reading = mergedRows(*session);
    auto rows = co_await reading;
    if (!rows) co_return std::unexpected(rows.error());
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["historyExportedAt"] = at.toSecsSinceEpoch();
    v.value["historyExportSnapshot"] = exportSnapshotJson(exportSnapshotOf(*rows));
    auto writing = setMeta(metaKeyOf(openId), v);
    auto written = co_await writing;
    if (!written) co_return std::unexpected(DeskError::of(QStringLiteral("Disk error: ") + written.error().message));
    co_return DeskResult<void>{};
}

// Stores just the time of the dismissal; the count of unbacked payments and the first-seen time
// are not touched. It does not ask for an open wallet: with none, the key is made from an empty
// id.
DeskTask<void> KorvoDeskWallet::dismissHistoryReminder(QDateTime at) {
    const std::optional<QString> openId = session_ && openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt;
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["historyReminderDismissedAt"] = at.toSecsSinceEpoch();
    auto writing = setMeta(metaKeyOf(openId), v);
    auto written = co_await writing;
    if (!written) co_return std::unexpected(DeskError::of(QStringLiteral("Disk error: ") + written.error().message));
    co_return DeskResult<void>{};
}

// Clears the same flag that a finished import clears and that historyBackupState reports as
// importOffer. Here the write is the whole task, so its failure is returned and not only logged.
DeskTask<void> KorvoDeskWallet::dismissHistoryImportOffer() {
    const std::optional<QString> openId = session_ && openEntry_ ? std::optional<QString>(openEntry_->id) : std::nullopt;
    StoredObject v{nlohmann::ordered_json::object()};
    v.value["historyOffer"] = false;
    auto writing = setMeta(metaKeyOf(openId), v);
    auto written = co_await writing;
    if (!written) co_return std::unexpected(DeskError::of(QStringLiteral("Disk error: ") + written.error().message));
    co_return DeskResult<void>{};
}

}  // namespace korvo::app::desk::facade
