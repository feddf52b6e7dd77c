/*
 * Turns the answers of file dialogs into file contents or saved files, and failures into errors
 * that can be worded in any language of the catalogue. The system version awaits the chooser, then
 * reads or writes on a pool thread and awaits that too, so the calling thread is not blocked by
 * the disk. A cancelled dialog is a success holding an empty optional, which callers must tell
 * apart from an error. The mock answers from its queues, front first, and makes up a result once a
 * queue is empty.
 */
#include "desk_files.hpp"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "desk_state.hpp"
#include "files/owner_files.hpp"
#include "l10n/app_localizations.h"

namespace korvo::app::desk {

HistoryFileError tooLargeHistoryFile() {
    HistoryFileError e;
    e.problem = HistoryFileProblem::tooLarge;
    e.text = AppLocalizations::english().deskErrHistTooLarge();
    // Kept beside the English text so that shown() can word the error again in whichever language
    // it is handed.
    e.l10n = [](const AppLocalizations& l) { return l.deskErrHistTooLarge(); };
    return e;
}

namespace {

/// A file that could not be read or written, told by the catalogue.
HistoryFileError unreadable(std::function<QString(const AppLocalizations&)> why) {
    HistoryFileError e;
    e.problem = HistoryFileProblem::unreadable;
    // The English text is taken before the move below, which leaves `why` unusable.
    e.text = why(AppLocalizations::english());
    e.l10n = std::move(why);
    return e;
}

}  // namespace

QCoro::Task<std::optional<QString>> SystemDeskFiles::pickSlate(QString title) {
    auto choosing = choose_(std::move(title));
    auto path = co_await std::move(choosing);
    // An empty answer is no choice.
    if (!path || path->isEmpty()) co_return std::optional<QString>();
    co_return path;
}

std::expected<PickedFile, HistoryFileError> SystemDeskHistoryFiles::readLimited(const QString& path, qint64 maxBytes) {
    const QFileInfo info(path);
    // A file of exactly maxBytes passes. A missing one passes as well and is reported as
    // unreadable when open() fails, not as too large.
    if (info.exists() && info.size() > maxBytes) return std::unexpected(tooLargeHistoryFile());
    QFile f(path);
    const auto notRead = [](const AppLocalizations& l) { return l.deskErrFileNotRead(); };
    if (!f.open(QIODevice::ReadOnly)) return std::unexpected(unreadable(notRead));
    // One byte more than allowed: a file that grew since it was measured is refused too.
    QByteArray bytes = f.read(maxBytes + 1);
    // Checked before the size: read() signals a failure only by returning few or no bytes, which
    // would otherwise pass for a short or empty file.
    if (f.error() != QFileDevice::NoError) return std::unexpected(unreadable(notRead));
    // With the default limit of 33554432, up to 33554433 bytes are requested; getting all of them
    // proves the file is over, while 33554432 is still accepted.
    if (bytes.size() > maxBytes) return std::unexpected(tooLargeHistoryFile());
    return PickedFile{std::move(bytes), info.fileName()};
}

QCoro::Task<std::expected<std::optional<PickedFile>, HistoryFileError>> SystemDeskHistoryFiles::pick(
    QString title, QStringList extensions, qint64 maxBytes) {
    auto choosing = open_(std::move(title), std::move(extensions));
    const auto path = co_await std::move(choosing);
    // Cancelling ends here as a success without a file, before a thread is started.
    if (!path) co_return std::optional<PickedFile>();
    const QString chosen = *path;
    // The path and limit are captured by value and readLimited() is static, so the worker uses
    // neither this object nor the coroutine's locals.
    QFuture<std::expected<PickedFile, HistoryFileError>> reading =
        QtConcurrent::run([chosen, maxBytes] { return readLimited(chosen, maxBytes); });
    auto read = co_await reading;
    if (!read) co_return std::unexpected(read.error());
    co_return std::optional<PickedFile>(std::move(*read));
}

QCoro::Task<std::expected<std::optional<QString>, HistoryFileError>> SystemDeskHistoryFiles::save(QByteArray bytes,
                                                                                                  QString name,
                                                                                                  QString title) {
    auto choosing = save_(std::move(title), std::move(name));
    const auto path = co_await std::move(choosing);
    if (!path) co_return std::optional<QString>();
    const QString target = *path;
    // Capturing `bytes` by value only shares the QByteArray's buffer, so a large backup is not
    // duplicated for the worker.
    QFuture<std::expected<void, QString>> writing =
        QtConcurrent::run([target, bytes] { return platform::writeFileAtomically(target, bytes); });
    auto written = co_await writing;
    // The writer's reason is copied into the wording function, since the error may be worded again
    // after `written` is gone.
    if (!written)
        co_return std::unexpected(
            unreadable([why = written.error()](const AppLocalizations& l) { return l.deskErrFileNotSaved(why); }));
    co_return std::optional<QString>(target);
}

QCoro::Task<std::expected<std::optional<PickedFile>, HistoryFileError>> MockDeskHistoryFiles::pick(QString, QStringList,
                                                                                                   qint64) {
    // With nothing queued the pick succeeds with a small sample. Title, extensions and limit are
    // ignored, so queued files are not checked for size either.
    if (picks.empty())
        co_return std::optional<PickedFile>(
            PickedFile{QByteArray(8, '\0'), QStringLiteral("mura-wallet-data-savings-20261003.vora")});
    // Copied out before pop_front() destroys the queued element.
    PickAnswer answer = picks.front();
    picks.pop_front();
    if (auto* e = std::get_if<HistoryFileError>(&answer)) co_return std::unexpected(*e);
    co_return std::get<std::optional<PickedFile>>(answer);
}

QCoro::Task<std::expected<std::optional<QString>, HistoryFileError>> MockDeskHistoryFiles::save(QByteArray,
                                                                                                QString name, QString) {
    // The answer when nothing is queued: saving "a.vora" reports "~/Documents/a.vora", and no file
    // is written.
    std::optional<QString> where = QStringLiteral("~/Documents/") + name;
    if (!saves.empty()) {
        const SaveAnswer& front = saves.front();
        if (const auto* e = std::get_if<HistoryFileError>(&front)) {
            // `front` and `e` point into the queue, so the error is copied before the pop, as the
            // path is on the other branch.
            HistoryFileError failure = *e;
            saves.pop_front();
            co_return std::unexpected(failure);
        }
        where = std::get<std::optional<QString>>(front);
        saves.pop_front();
    }
    // Only names that got a destination are recorded; a queued cancel or error leaves `saved` as
    // it was.
    if (where) saved << name;
    co_return where;
}

DeskHistoryFiles& deskHistoryFiles(DeskProviders& providers) {
    // Stored in `providers`, so later calls return the same mock with its queues and saved names.
    // The reference returned below lasts only while that pointer is kept.
    if (!providers.historyFiles) providers.historyFiles = std::make_shared<MockDeskHistoryFiles>();
    return *providers.historyFiles;
}

}  // namespace korvo::app::desk
