/*
 * Stores the settings text in one folder, guards it with a lock file and reports changes made to
 * it. FileSettingsBackend does no locking inside read, write or saveBroken: a caller that needs a
 * read and a write to belong together takes acquireLock first and gives the descriptor back
 * through releaseLock. SettingsWatcher turns inotify events for the settings file into its changed
 * signal. Failures come back as SettingsIoError, whose flag is true just for a lock timeout.
 */
#include "settings/settings_backend.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorotimer.h>

#include "files/owner_files.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::settings {
namespace {

const QString kFile = QStringLiteral("settings.toml");

SettingsIoError ioError(const QString& what, const QString& path, int err) {
    return SettingsIoError{
        what + QStringLiteral(" ") + path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)), false};
}

}  // namespace

// Pads each part to two digits so that names sort by time: 7:08:09 ends in "-070809". The time is
// used as given, without a zone conversion.
QString brokenName(const QDateTime& time) {
    const QDate d = time.date();
    const QTime t = time.time();
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("settings.toml.bad-") + QString::number(d.year()) + two(d.month()) + two(d.day()) +
           QLatin1Char('-') + two(t.hour()) + two(t.minute()) + two(t.second());
}

// Watches the folder, not the file: write renames a new file into place, and a watch on the old
// file would not see the new one. The folder must exist already. On failure fd_ stays negative and
// no signal is ever sent.
SettingsWatcher::SettingsWatcher(const QString& folder, QObject* parent) : QObject(parent) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    const QByteArray path = QFile::encodeName(folder);
    if (inotify_add_watch(fd_, path.constData(), IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    auto* notifier = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SettingsWatcher::readEvents);
}

SettingsWatcher::~SettingsWatcher() {
    if (fd_ >= 0) ::close(fd_);
}

void SettingsWatcher::readEvents() {
    alignas(inotify_event) char buf[8192];
    // The descriptor is non-blocking, so reading goes on until nothing is left and read returns an
    // error, which ends the loop.
    while (true) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            // Records vary in length: len counts the name with its padding zeros, so the next
            // record starts after the header plus len.
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (ev->len == 0) continue;
            // Other names in the folder, such as the temporary file and the lock file, are passed
            // over.
            if (QString::fromLocal8Bit(ev->name) == kFile) emit changed();
        }
    }
}

FileSettingsBackend::FileSettingsBackend(QString folder, std::chrono::milliseconds lockTimeout, bool watch)
    : folder_(std::move(folder)), lockTimeout_(lockTimeout), watch_(watch) {}

QString FileSettingsBackend::file() const { return QDir(folder_).filePath(kFile); }
// The lock is a file of its own because write replaces settings.toml by renaming; a lock on that
// file would stay with the replaced one.
QString FileSettingsBackend::lockFile() const {
    return QDir(QDir(folder_).absolutePath()).filePath(kFile + QStringLiteral(".lock"));
}

std::expected<std::optional<QString>, SettingsIoError> FileSettingsBackend::read() const {
    QFile f(file());
    if (!f.open(QIODevice::ReadOnly)) {
        // A missing file is no error but an empty optional, which callers can tell from an empty
        // file.
        if (!QFileInfo::exists(file())) return std::optional<QString>{};
        return std::unexpected(
            SettingsIoError{QStringLiteral("cannot read ") + file() + QStringLiteral(": ") + f.errorString(), false});
    }
    // A file past the reader's limit is read only as far as the reader needs
    // to see that it is (one byte more), whatever its size.
    QByteArray bytes = f.read(kMaxSettingsBytes + 4);
    // The 4 extra bytes are the 3 of a byte order mark plus 1: with the mark removed, a file that
    // is too long still shows one byte over the limit. Without a mark the next line cuts the
    // surplus to that same one byte.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    if (bytes.size() > kMaxSettingsBytes) bytes.truncate(kMaxSettingsBytes + 1);
    return std::optional<QString>{QString::fromUtf8(bytes)};
}

std::expected<void, SettingsIoError> FileSettingsBackend::write(const QString& text) const {
    if (auto made = platform::makeOwnerFolder(folder_); !made)
        return std::unexpected(SettingsIoError{made.error(), false});
    // "settings.toml.tmp" beside the file, renamed over it in one step.
    if (auto w = platform::writeFileAtomically(file(), text.toUtf8()); !w)
        return std::unexpected(SettingsIoError{w.error(), false});
    return {};
}

std::expected<QString, SettingsIoError> FileSettingsBackend::saveBroken(const QString& text,
                                                                        const QDateTime& time) const {
    if (auto made = platform::makeOwnerFolder(folder_); !made)
        return std::unexpected(SettingsIoError{made.error(), false});
    const QString first = brokenName(time);
    QString name = first;
    // The first name has no number, then "-2", "-3" and so on follow for files saved within the
    // same second.
    for (int n = 2; QFileInfo::exists(QDir(folder_).filePath(name)); ++n)
        name = first + QLatin1Char('-') + QString::number(n);
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMaxSettingsBytes) {
        // Only the start of a file past the limit was read: the file itself
        // goes aside, never over another.
        const QByteArray from = QFile::encodeName(file());
        const QByteArray to = QFile::encodeName(QDir(folder_).filePath(name));
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return name;
        // A file system without the flag: a second name, then the first goes.
        if ((errno == EINVAL || errno == ENOSYS) && ::link(from.constData(), to.constData()) == 0 &&
            ::unlink(from.constData()) == 0)
            return name;
        return std::unexpected(ioError(QStringLiteral("cannot move aside"), file(), errno));
    }
    // Here the text is written as a copy and settings.toml stays in place, unlike the move above.
    // Exclusive creation covers a file that appears after the exists check.
    if (auto w = platform::writeOwnerFile(QDir(folder_).filePath(name), bytes, platform::Exclusive::yes); !w) {
        return std::unexpected(SettingsIoError{w.error(), false});
    }
    return name;
}

// Waits for other processes without blocking the event loop: F_SETLK fails at once and the
// coroutine sleeps between tries. On success the caller owns the descriptor and must pass it to
// releaseLock.
QCoro::Task<std::expected<int, SettingsIoError>> FileSettingsBackend::acquireLock() const {
    if (auto made = platform::makeOwnerFolder(folder_); !made)
        co_return std::unexpected(SettingsIoError{made.error(), false});
    const QString path = lockFile();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) co_return std::unexpected(ioError(QStringLiteral("cannot open"), path, errno));
    const auto deadline = std::chrono::steady_clock::now() + lockTimeout_;
    while (true) {
        struct flock lk {};
        lk.l_type = F_WRLCK;
        lk.l_whence = SEEK_SET;
        lk.l_start = 0;
        lk.l_len = 0;  // the whole file and beyond
        if (::fcntl(fd, F_SETLK, &lk) == 0) co_return fd;
        // Saved first, because close may overwrite errno.
        const int err = errno;
        if (err != EACCES && err != EAGAIN) {
            ::close(fd);
            co_return std::unexpected(ioError(QStringLiteral("cannot lock"), path, err));
        }
        // Checked after a try, so even a timeout of zero makes one attempt. With 120 ms the tries
        // come at about 0, 50, 100 and 150 ms, and the last one gives up.
        if (std::chrono::steady_clock::now() > deadline) {
            ::close(fd);
            co_return std::unexpected(SettingsIoError{QStringLiteral("SettingsLockTimeout: ") + path, true});
        }
        const std::chrono::milliseconds retryAfter(50);
        co_await QCoro::sleepFor(retryAfter);
    }
}

// Start and length stay zero, the same whole-file range that acquireLock took. The lock file
// itself is left in the folder.
void FileSettingsBackend::releaseLock(int fd) {
    struct flock lk {};
    lk.l_type = F_UNLCK;
    lk.l_whence = SEEK_SET;
    ::fcntl(fd, F_SETLK, &lk);
    ::close(fd);
}

// Null means that no changes will be reported, either because watching is switched off or because
// inotify could not be set up.
std::unique_ptr<SettingsWatcher> FileSettingsBackend::changes() const {
    if (!watch_) return nullptr;
    (void)platform::makeOwnerFolder(folder_);
    // The folder is made just before, since a watch cannot be placed on a missing one.
    auto w = std::make_unique<SettingsWatcher>(folder_);
    if (!w->watching()) return nullptr;
    return w;
}

}  // namespace korvo::app::settings
