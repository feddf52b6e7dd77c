/*
 * Turns a chosen range into a pair of days, previews how many payments fall in it, and writes the
 * CSV file. `days()` feeds the count, the info line and the export alike, and no valid days means
 * no save. `saveTo` checks and marks the run, then `write` fetches the text, puts it on disk from
 * another thread and reports the end. `saving_` guards the whole run against a second save or a
 * reset.
 */
#include "settings_csv.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "files/owner_files.hpp"
#include "history_export_model.hpp"
#include "process/child_descriptors.hpp"

namespace korvo::app::desk {

// Wants the full form: "2026-02-03" passes, also with spaces around it, while "2026-2-3" does not.
std::optional<QDate> parseDay(const QString& text) {
    static const QRegularExpression shape(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const auto m = shape.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // A day that does not exist ("2026-02-30") is not one.
    if (!day.isValid() || day.month() != m.captured(2).toInt() || day.day() != m.captured(3).toInt())
        return std::nullopt;
    return day;
}

// An empty result means the typed days are unusable; a `CsvDays` with both sides empty means no
// limit. The years are counted in local time.
std::optional<CsvDays> csvDays(CsvRange range, const QString& from, const QDateTime& now, const QString& to) {
    const int year = now.toLocalTime().date().year();
    switch (range) {
        case CsvRange::all: return CsvDays{};
        case CsvRange::thisYear: return CsvDays{QDate(year, 1, 1), QDate(year, 12, 31)};
        case CsvRange::lastYear: return CsvDays{QDate(year - 1, 1, 1), QDate(year - 1, 12, 31)};
        case CsvRange::custom: break;
    }
    const auto first = parseDay(from);
    const auto last = parseDay(to);
    if (!first || !last) return std::nullopt;
    // A first day after the last is taken as it stands: no payment lies in it.
    return CsvDays{first, last};
}

int csvCount(const std::vector<Tx>& txs, const CsvDays& days) {
    const std::optional<QDateTime> start =
        days.first ? std::optional<QDateTime>(QDateTime(*days.first, QTime(0, 0))) : std::nullopt;
    // The end is the midnight after the last day and is itself excluded, so the last day counts in
    // full. For a last day of 2026-12-31, a payment at 23:59 is in and one at 00:00 on 1 January
    // is out.
    const std::optional<QDateTime> end =
        days.second ? std::optional<QDateTime>(QDateTime(days.second->addDays(1), QTime(0, 0))) : std::nullopt;
    int n = 0;
    for (const Tx& tx : txs) {
        if (start && tx.time < *start) continue;
        if (end && tx.time >= *end) continue;
        ++n;
    }
    return n;
}

namespace {

const std::pair<CsvRange, const char*> kRanges[] = {{CsvRange::all, "all"},
                                                    {CsvRange::thisYear, "thisYear"},
                                                    {CsvRange::lastYear, "lastYear"},
                                                    {CsvRange::custom, "custom"}};

}  // namespace

ExportCsvModel::ExportCsvModel(QObject* parent) : WalletViewModel(parent) { reset(); }

QString ExportCsvModel::range() const {
    for (const auto& [r, name] : kRanges)
        if (r == range_) return QLatin1String(name);
    return {};
}

void ExportCsvModel::setRange(const QString& range) {
    for (const auto& [r, name] : kRanges)
        if (range == QLatin1String(name) && r != range_) {
            range_ = r;
            emit changed();
        }
}

void ExportCsvModel::setFrom(const QString& text) {
    if (text == from_) return;
    from_ = text;
    emit changed();
}

void ExportCsvModel::setTo(const QString& text) {
    if (text == to_) return;
    to_ = text;
    emit changed();
}

// Does nothing during a save, as the running `write` will still set the error or the saved path.
// Otherwise the days go from 1 January to today, ready for the custom range.
void ExportCsvModel::reset() {
    if (saving_) return;
    const QDate today = now().toLocalTime().date();
    range_ = CsvRange::all;
    from_ = QDate(today.year(), 1, 1).toString(QStringLiteral("yyyy-MM-dd"));
    to_ = today.toString(QStringLiteral("yyyy-MM-dd"));
    error_.clear();
    saved_.clear();
    savedCount_ = 0;
    emit changed();
}

int ExportCsvModel::count() const {
    const auto d = days();
    // -1 says the days cannot be read, unlike 0, which also stands for a payment list not there
    // yet. `info` picks its text without a number by that sign.
    if (!d) return -1;
    const DeskState* s = state();
    return s && s->txs ? csvCount(*s->txs, *d) : 0;
}

QString ExportCsvModel::fileName() const {
    return wallet::deskHistoryFileName(QStringLiteral("mainnet"), now(), QStringLiteral("csv"),
                                       wallet::openWalletName(state()));
}

QString ExportCsvModel::info() const {
    const int n = count();
    const QString mark(QChar(0));
    return n < 0 ? texts().deskSetBackupCsvInfoNoCount(mark) : texts().deskSetBackupCsvInfo(n, mark);
}

QUrl ExportCsvModel::suggestedFile() const { return QUrl::fromLocalFile(QDir::home().filePath(fileName())); }

QString ExportCsvModel::savedNote() const {
    return saved_.isEmpty() ? QString() : texts().deskSetBackupCsvSavedNote(savedCount_);
}

void ExportCsvModel::saveTo(const QVariant& target) {
    const QUrl url = target.toUrl();
    // Takes a file URL or a plain path: "/home/x/a.csv" is no local file URL and is used as it
    // stands.
    const QString path = url.isValid() && url.isLocalFile() ? url.toLocalFile() : target.toString();
    const auto d = days();
    if (!controller() || saving_ || path.isEmpty() || !d) return;
    // Set before `write` starts, so a handler of `changed` that calls `saveTo` again is turned
    // away.
    saving_ = true;
    error_.clear();
    emit changed();
    auto running = write(path, *d, count());
    std::move(running).then([] {});
}

// The arguments are taken by value because the coroutine outlives the call. `count` is the number
// from the start of the save, so the saved note does not shift if payments arrive meanwhile.
QCoro::Task<void> ExportCsvModel::write(QString path, CsvDays days, int count) {
    QPointer self(this);
    DeskWalletApi& api = controller()->api();
    auto exporting = api.history ? api.history->exportHistoryCsv(days.first, days.second)
                                 : deskRefused<QString>(historyBackupUnavailable());
    auto text = co_await std::move(exporting);
    // When the page is gone before the text arrives, no file is written.
    if (!self) co_return;
    if (!text) {
        self->error_ = text.error().text(self->texts());
    } else {
        const QByteArray bytes = text->toUtf8();
        // Runs on a pool thread to keep the window responsive; the lambda holds copies of the path
        // and the bytes and does not touch the model.
        QFuture<std::expected<void, QString>> writing =
            QtConcurrent::run([path, bytes] { return platform::writeFileAtomically(path, bytes); });
        auto written = co_await writing;
        if (!self) co_return;
        if (!written) {
            self->error_ = wallet::exportNotWritten(self->texts(), path, written.error());
        } else {
            self->saved_ = path;
            self->savedCount_ = count;
        }
    }
    // Both outcomes meet here. The flag is cleared before the signals, so a handler may reset or
    // save again at once.
    self->saving_ = false;
    emit self->changed();
    emit self->saveEnded();
}

void ExportCsvModel::openFolder() const {
    if (saved_.isEmpty()) return;
    platform::markDescriptorsCloseOnExec();  // the file manager keeps none of the wallet's sockets
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(saved_).absolutePath()));
}

}  // namespace korvo::app::desk
