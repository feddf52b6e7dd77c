#include "slate_step_model.hpp"

#include <QFile>

#include "l10n/app_localizations.h"

namespace korvo::app::desk::transfer {

SlateStepError slateStepErrorOf(const DeskError& error) {
    const QString& m = error.message;
    if (m == QLatin1String("File not readable")) return SlateStepError::unreadable;
    if (m == QLatin1String("Not a transaction file")) return SlateStepError::wrongType;
    if (m == QLatin1String("Node not answering")) return SlateStepError::notPosted;
    return SlateStepError::failed;
}

SlateStepModel::SlateStepModel(QObject* parent) : QObject(parent) {}
SlateStepModel::~SlateStepModel() { *alive_ = false; }

QObject* SlateStepModel::l10nObject() const { return l10n_; }
void SlateStepModel::setL10nObject(QObject* catalogue) {
    if (l10n_) disconnect(l10n_, nullptr, this, nullptr);
    l10n_ = qobject_cast<AppLocalizations*>(catalogue);
    if (l10n_) connect(l10n_, &AppLocalizations::revisionChanged, this, &SlateStepModel::changed);
    emit changed();
}
const AppLocalizations& SlateStepModel::l10n() const { return l10n_ ? *l10n_ : AppLocalizations::english(); }

QString SlateStepModel::errorTitle() const {
    if (!error_) return {};
    const auto& c = l10n();
    switch (*error_) {
        case SlateStepError::wrongType: return c.deskErrFileWrongType();
        case SlateStepError::unreadable: return c.deskErrFileNotReadable();
        case SlateStepError::failed: return finalize_ ? c.deskFinFailed() : c.deskImpFailed();
        case SlateStepError::notPosted: return c.deskFinNotPosted();
    }
    return {};
}

QString SlateStepModel::errorText() const {
    if (!error_) return {};
    const auto& c = l10n();
    if (readError_) return readError_->text(c);
    switch (*error_) {
        case SlateStepError::wrongType: return pasted_ ? c.deskImpWrongTypePasted() : c.deskSlateWrongTypeText();
        case SlateStepError::unreadable: return c.deskFinUnreadableText();
        case SlateStepError::failed: return finalize_ ? c.deskFinFailedText() : c.deskImpFailedText();
        case SlateStepError::notPosted: return c.deskFinNotPostedText();
    }
    return {};
}

void SlateStepModel::reset() {
    state_.clear();
    error_.reset();
    readError_.reset();
    emit changed();
}

void SlateStepModel::openFile(const QUrl& file) { runFile(file.isLocalFile() ? file.toLocalFile() : file.toString()).then([] {}); }
void SlateStepModel::openText(const QString& text) { runText(text, true).then([] {}); }

QCoro::Task<void> SlateStepModel::runFile(QString path) {
    QFile f(path);
    // Read one byte past the limit, so an over-long file is told apart.
    if (!f.open(QIODevice::ReadOnly)) {
        pasted_ = false;
        readError_.reset();
        error_ = SlateStepError::unreadable;
        state_ = QStringLiteral("error");
        emit changed();
        co_return;
    }
    const QByteArray bytes = f.read(slateFileMaxBytes + 1);
    const auto text = decodeSlateFile(bytes);
    if (!text) {
        pasted_ = false;
        readError_ = text.error();
        error_ = SlateStepError::wrongType;
        state_ = QStringLiteral("error");
        emit changed();
        co_return;
    }
    co_await runText(*text, false);
}

QCoro::Task<void> SlateStepModel::runText(QString text, bool pasted) {
    if (busy_) co_return;
    pasted_ = pasted;
    error_.reset();
    readError_.reset();
    const auto slate = decodeSlateText(text);
    if (!slate) {
        readError_ = slate.error().kind == SlateFileError::Kind::tooLarge ? std::optional(slate.error()) : std::nullopt;
        error_ = SlateStepError::wrongType;
        state_ = QStringLiteral("error");
        emit changed();
        co_return;
    }
    if (!steps_) {
        state_ = QStringLiteral("readable");
        emit changed();
        co_return;
    }
    busy_ = true;
    emit changed();
    auto alive = alive_;
    auto steps = steps_;
    QCoro::Task<DeskResult<Tx>> step = finalize_ ? steps->finalizeText(*slate) : steps->receiveText(*slate);
    const DeskResult<Tx> result = co_await std::move(step);
    if (!*alive) co_return;
    busy_ = false;
    if (result) {
        state_ = QStringLiteral("done");
    } else {
        error_ = slateStepErrorOf(result.error());
        state_ = QStringLiteral("error");
    }
    emit changed();
}

}  // namespace korvo::app::desk::transfer
