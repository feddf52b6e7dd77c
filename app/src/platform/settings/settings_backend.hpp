#pragma once
// The only code that touches settings.toml on disk: reads it, replaces it
// atomically, serialises read-modify-write sequences inside the process (a
// queue per key) and against other processes (an advisory lock on
// "settings.toml.lock"), saves a damaged file aside, and reports changes
// that other programs make to the file.
#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <coroutine>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "files/queue_turn.hpp"

namespace korvo::app::settings {

using platform::QueueTurn;

/// An input/output failure, or the lock not had in time.
struct SettingsIoError {
    QString message;
    bool lockTimeout{false};
};

/// "settings.toml.bad-20260305-090703" for 5 March 2026, 09:07:03.
QString brokenName(const QDateTime& time);

/// Signals each change of "settings.toml" in a watched folder (inotify).
class SettingsWatcher : public QObject {
    Q_OBJECT
  public:
    explicit SettingsWatcher(const QString& folder, QObject* parent = nullptr);
    ~SettingsWatcher() override;
    bool watching() const { return fd_ >= 0; }
  signals:
    void changed();

  private:
    void readEvents();
    int fd_{-1};
};

class FileSettingsBackend {
  public:
    /// `watch` false: `changes` gives no watcher (tests that drive reloads themselves).
    explicit FileSettingsBackend(QString folder, std::chrono::milliseconds lockTimeout = std::chrono::seconds(10),
                                 bool watch = true);

    QString file() const;
    QString lockFile() const;

    /// The file's text (BOM removed, malformed UTF-8 replaced), or none when
    /// missing; of a file past kMaxSettingsBytes only the start, one byte past
    /// the limit, which the reader refuses.
    std::expected<std::optional<QString>, SettingsIoError> read() const;
    /// Writes "settings.toml.tmp", flushes it to disk and renames it over the file.
    std::expected<void, SettingsIoError> write(const QString& text) const;
    /// Writes a broken copy under a new time-stamped name; returns the name. A
    /// text past kMaxSettingsBytes (the start of a larger file) moves the file
    /// itself there instead.
    std::expected<QString, SettingsIoError> saveBroken(const QString& text, const QDateTime& time) const;
    /// Runs `action` holding this process's queue for the lock file and the
    /// lock itself; the action does not run when the lock is not had in time.
    template <class R>
    QCoro::Task<std::expected<R, SettingsIoError>> locked(
        std::function<QCoro::Task<std::expected<R, SettingsIoError>>()> action) const {
        const QString key = QStringLiteral("file:") + lockFile();
        co_await QueueTurn::wait(key);
        const QueueTurn turn(key);
        auto fd = co_await acquireLock();
        if (!fd) co_return std::unexpected(fd.error());
        auto result = co_await action();
        releaseLock(*fd);
        co_return result;
    }
    /// A watcher of the folder, or null when the platform cannot watch it.
    std::unique_ptr<SettingsWatcher> changes() const;

  private:
    QCoro::Task<std::expected<int, SettingsIoError>> acquireLock() const;
    static void releaseLock(int fd);
    QString folder_;
    std::chrono::milliseconds lockTimeout_;
    bool watch_{true};
};

}  // namespace korvo::app::settings
