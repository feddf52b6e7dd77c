#include "history_import_model.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <qcoro/qcorofuture.h>

#include "logs/desk_files.hpp"
#include "wallet_words.hpp"

namespace korvo::app::desk::wallet {

bool historyImportBrought(const HistoryImport& r) {
    return r.merged || r.added || r.contactsAdded || r.replaced || r.pairingsAdded || r.notesGained || r.labelsGained ||
           r.detailsFilled || r.invoicesAdded || r.starsAdded;
}

HistoryImportModel::HistoryImportModel(QObject* parent) : WalletViewModel(parent) {
    // The rows speak the catalogue the dialog is given.
    conflicts_.setWords({[this](std::int64_t atomic) { return formatMuraL(texts(), atomic); },
                         [this](const QDateTime& time) { return shortDay(texts(), time); },
                         [this](const QString& word) { return methodLabelOfTransport(texts(), word); }});
}

QUrl HistoryImportModel::startFolder() { return QUrl::fromLocalFile(QDir::homePath()); }

int HistoryImportModel::conflictPayments() const { return held_ ? conflicts_.paymentCount() : 0; }

QString HistoryImportModel::doneTitle() const {
    if (!result_) return QString();
    return historyImportBrought(*result_) ? texts().deskSetBackupImported() : texts().deskSetBackupNothingNew();
}

QString HistoryImportModel::doneText() const {
    if (!result_) return QString();
    return historyImportBrought(*result_) ? name_ : texts().deskSetBackupNothingNewBody(name_);
}

QString HistoryImportModel::replacedText() const {
    return result_ && result_->replaced > 0 ? texts().deskHistImportedReplaced(result_->replaced) : QString();
}

void HistoryImportModel::reset() {
    if (!reading_.isEmpty()) return;
    pairingsElsewhere_ = 0;
    problemTitle_.clear();
    problemText_.clear();
    held_.reset();
    conflicts_.ask({}, false);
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
    conflicts_.ask({}, false);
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
        self->conflicts_.ask(r->choices, false);
        self->reading_.clear();
        emit self->changed();
        emit self->conflictsAsked();
        co_return;
    } else {
        self->held_.reset();
        self->conflicts_.ask({}, false);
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
        self->pairingsElsewhere_ = std::max(0, result.pairingsOtherDevice);
    }
    self->reading_.clear();
    emit self->changed();
    if (self->pairingsElsewhere_ > 0) emit self->pairingsAsked();
}

void HistoryImportModel::answerPairings(bool useHere) {
    if (pairingsElsewhere_ == 0) return;
    pairingsElsewhere_ = 0;
    emit changed();
    DeskController* c = controller();
    if (!useHere || !c || !c->api().pairing) return;
    std::shared_ptr<PairingApi> pairing = c->api().pairing();
    if (!pairing) return;
    auto running = [](std::shared_ptr<PairingApi> api) -> QCoro::Task<void> {
        auto using_ = api->useImportedPairings();
        auto used = co_await std::move(using_);
        // The merge is done and told; a failure here is only logged.
        if (!used) qWarning("imported pairings not taken: %s", qPrintable(used.error().text()));
    }(std::move(pairing));
    std::move(running).then([] {});
}

void HistoryImportModel::keepAllMine() { resolve(conflicts_.keepAll()); }

void HistoryImportModel::resolve(const QVariant& choices) {
    if (!held_ || !reading_.isEmpty()) return;
    if (!choices.isValid() || choices.isNull() || !choices.canConvert<QVariantMap>()) {
        dropConflicts();
        return;
    }
    const QVariantMap given = choices.toMap();
    // Every asked detail gets an answer; only a true flag takes the file's.
    std::map<QString, bool> answer = keepAllChoices(conflicts_.conflicts());
    for (auto& [id, useFile] : answer) useFile = given.value(id, false).toBool();
    reading_ = name_;
    emit changed();
    auto running = merge(*held_, std::move(answer));
    std::move(running).then([] {});
}

void HistoryImportModel::dropConflicts() {
    if (!reading_.isEmpty()) return;
    held_.reset();
    conflicts_.ask({}, false);
    emit changed();
}

}  // namespace korvo::app::desk::wallet
