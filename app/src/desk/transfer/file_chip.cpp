/*
 * Reports whether a written file exists and opens its folder, through a replaceable process-wide
 * opener or else the desktop.
 */
#include "file_chip.hpp"
#include "process/child_descriptors.hpp"

#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace korvo::app::desk::transfer {

namespace {

FolderOpener& opener() {
    static FolderOpener o;
    return o;
}

}  // namespace

void setFolderOpener(FolderOpener o) { opener() = std::move(o); }

QCoro::Task<bool> openFolder(QString folder) {
    if (opener()) {
        auto opening = opener()(std::move(folder));
        co_return co_await std::move(opening);
    }
    platform::markDescriptorsCloseOnExec();  // the file manager keeps none of the wallet's sockets
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void FileChipModel::setPath(const QString& path) {
    if (path == path_) return;
    path_ = path;
    // Tested only when the path changes, so a file deleted later still counts as there. A folder
    // does not count.
    exists_ = !path.isEmpty() && QFileInfo(path).isFile();
    emit changed();
}

QCoro::Task<void> FileChipModel::openFolderTask() {
    if (path_.isEmpty()) co_return;
    QPointer<FileChipModel> self(this);
    // Copied because path_ may change during the wait.
    const QString path = path_;
    auto opening = transfer::openFolder(QFileInfo(path).absolutePath());
    const bool opened = co_await std::move(opening);
    // The model may be destroyed during the wait, so self comes first.
    if (!self || opened) co_return;
    emit notOpened(path);
}

}  // namespace korvo::app::desk::transfer
