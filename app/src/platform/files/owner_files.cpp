/*
 * Creates folders and writes files through plain POSIX calls, and returns a failure as text with
 * the action, the path and the system's reason. writeFileAtomically joins the steps:
 * makeOwnerFolder for the parent, writeOwnerFile for the temporary file, a rename over the target,
 * then syncFolder so that the new name reaches the disk too. Where cleanup follows a failure,
 * errno is copied first, because close or unlink may overwrite it.
 */
#include "files/owner_files.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvo::app::platform {
namespace {

QString failure(const char* what, const QString& path, int err) {
    return QString::fromLatin1(what) + QLatin1Char(' ') + path + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(err));
}

}  // namespace

std::expected<void, QString> makeOwnerFolder(const QString& folder) {
    const QString abs = QDir(folder).absolutePath();
    const QStringList parts = abs.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += QLatin1Char('/') + part;
        const QByteArray p = QFile::encodeName(path);
        // EEXIST lets folders that are already there pass: for "/a/b/c" with "/a" present, only
        // "/a/b" and "/a/b/c" are made.
        if (::mkdir(p.constData(), 0700) == 0 || errno == EEXIST) {
            struct stat st {};
            if (::stat(p.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
                return std::unexpected(failure("not a folder:", path, ENOTDIR));
            continue;
        }
        return std::unexpected(failure("cannot create folder", path, errno));
    }
    return {};
}

std::expected<void, QString> writeOwnerFile(const QString& path, const QByteArray& bytes, Exclusive exclusive) {
    const QByteArray p = QFile::encodeName(path);
    // O_EXCL makes open fail when the name is taken; O_TRUNC empties the file instead.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive == Exclusive::yes ? O_EXCL : O_TRUNC);
    const int fd = ::open(p.constData(), flags, 0600);
    if (fd < 0) return std::unexpected(failure("cannot create", path, errno));
    qsizetype done = 0;
    // write may take less than it is offered: if 4 of 10 bytes go through, the next call offers
    // the other 6. An interrupted call is repeated unchanged.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return std::unexpected(failure("cannot write", path, err));
        }
        done += n;
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(failure("cannot flush", path, err));
    }
    // close can still report a write error, so its result counts.
    if (::close(fd) != 0) return std::unexpected(failure("cannot close", path, errno));
    return {};
}

std::expected<void, QString> writeFileAtomically(const QString& path, const QByteArray& bytes, const QString& tmpName) {
    const QFileInfo info(path);
    if (auto made = makeOwnerFolder(info.absolutePath()); !made) return made;
    // rename works only within one file system, so a tmpName given by the caller must be on the
    // same one as path.
    const QString tmp = tmpName.isEmpty() ? path + QStringLiteral(".tmp") : tmpName;
    if (auto w = writeOwnerFile(tmp, bytes, Exclusive::no); !w) return w;
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(QFile::encodeName(tmp).constData());
        return std::unexpected(failure("cannot replace", path, err));
    }
    syncFolder(info.absolutePath());
    return {};
}

void syncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace korvo::app::platform
