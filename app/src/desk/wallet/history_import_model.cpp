#include "history_import_model.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <set>

#include <qcoro/qcorofuture.h>

#include "logs/desk_files.hpp"

namespace korvo::app::desk::wallet {

bool historyImportBrought(const HistoryImport& r) {
    return r.merged || r.added || r.contactsAdded || r.replaced || r.pairingsAdded || r.notesGained || r.labelsGained ||
           r.detailsFilled || r.invoicesAdded || r.starsAdded;
}

QUrl HistoryImportModel::startFolder() { return QUrl::fromLocalFile(QDir::homePath()); }

int HistoryImportModel::conflictPayments() const {
    // A conflict's key is the payment's slate id, "|" and the field.
    std::set<QString> payments;
    for (const ImportConflict& c : conflicts_) payments.insert(c.key.section(QLatin1Char('|'), 0, 0));
    return int(payments.size());
}

QString HistoryImportModel::doneTitle() const {
    if (!result_) return QString();
    return historyImportBrought(*result_) ? texts().deskSetBackupImported() : texts().deskSetBackupNothingNew();
}

QString HistoryImportModel::doneText() const {
    if (!result_) return QString();
    return historyImportBrought(*result_) ? name_ : texts().deskSetBackupNothingNewBody(name_);
}

void HistoryImportModel::reset() {
    if (!reading_.isEmpty()) return;
    problemTitle_.clear();
    problemText_.clear();
    held_.reset();
    conflicts_.clear();
    result_.reset();
    name_.clear();
    emit changed();
}

void HistoryImportModel::fail(QString title, QString text) {
    problemTitle_ = std::move(title);
    problemText_ = std::move(text);
}

void HistoryImportModel::openFile(const QVariant& target) {
    const QUrl url = target.toUrl();
    const QString path = url.isValid() && url.isLocalFile() ? url.toLocalFile() : target.toString();
    if (!controller() || !reading_.isEmpty() || path.isEmpty() || result_) return;
    problemTitle_.clear();
    problemText_.clear();
    held_.reset();
    conflicts_.clear();
    name_ = QFileInfo(path).fileName();
    reading_ = name_;
    emit changed();
    auto running = read(path);
    std::move(running).then([] {});
}

QCoro::Task<void> HistoryImportModel::read(QString path) {
    QPointer self(this);
    // Read off the UI thread, and refused before a byte is read when over the limit.
    QFuture<std::expected<PickedFile, HistoryFileError>> reading =
        QtConcurrent::run([path] { return SystemDeskHistoryFiles::readLimited(path, DeskHistoryFiles::kMaxBytes); });
    auto file = co_await reading;
    if (!self) co_return;
    if (!file) {
        const HistoryFileError& e = file.error();
        self->fail(e.problem == HistoryFileProblem::tooLarge ? self->texts().deskErrHistNotOurs()
                                                             : self->texts().deskSetBackupNotImported(),
                   e.shown(self->texts()));
        self->reading_.clear();
        emit self->changed();
        co_return;
    }
    auto merging = self->merge(file->bytes, std::nullopt);
    co_await std::move(merging);
}

QCoro::Task<void> HistoryImportModel::merge(QByteArray bytes, std::optional<std::map<QString, bool>> choices) {
    QPointer self(this);
    DeskController* c = controller();
    if (!c) co_return;
    auto importing = (c->api().history ? c->api().history->importHistory(bytes, std::move(choices))
                                       : deskRefused<HistoryImport>(historyBackupUnavailable()));
    auto r = co_await std::move(importing);
    if (!self) co_return;
    if (!r) {
        self->fail(self->texts().deskSetBackupNotImported(), r.error().message);
    } else if (!r->done) {
        // Other details for payments the user described: the user decides.
        self->held_ = bytes;
        self->conflicts_ = r->choices;
    } else {
        self->held_.reset();
        self->conflicts_.clear();
        const HistoryImport result = *r;
        emit self->imported();
        // The outcome shows once the state holds what came in.
        if (DeskController* reload = self->controller()) {
            auto reloading = reload->refresh();
            auto reloaded = co_await std::move(reloading);
            if (!reloaded) qWarning("refresh after history import: %s", qPrintable(reloaded.error().message));
            if (!self) co_return;
        }
        self->result_ = result;
    }
    self->reading_.clear();
    emit self->changed();
}

void HistoryImportModel::keepAllMine() {
    if (!held_ || !reading_.isEmpty()) return;
    std::map<QString, bool> mine;
    for (const ImportConflict& c : conflicts_) mine[c.key] = false;
    reading_ = name_;
    emit changed();
    auto running = merge(*held_, std::move(mine));
    std::move(running).then([] {});
}

void HistoryImportModel::dropConflicts() {
    if (!reading_.isEmpty()) return;
    held_.reset();
    conflicts_.clear();
    emit changed();
}

}  // namespace korvo::app::desk::wallet
