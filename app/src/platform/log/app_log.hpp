#pragma once
// The application's one log. Lines go to a bounded memory buffer and, once
// start-up opened it, to "logs/qvk.log" in the data folder, rotated at 1 MiB.
// Every text is redacted before it is stored; logging never fails.
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

namespace korvo::app::platform {

enum class LogLevel { debug, info, warn, error };

/// The word before the tag in the targets of the application's own lines.
inline constexpr const char* kAppTargetWord = "app";

struct LogFileInfo {
    QString name;
    qint64 size{0};
    bool operator==(const LogFileInfo&) const = default;
};

/// "2026-03-01T09:05:07.042Z"
QString logTimestamp(const QDateTime& time);
/// Cut to 4096 bytes of UTF-8 and "…" when longer.
QString shortenLogMessage(const QString& text);
QString formatLogLine(const QDateTime& time, LogLevel level, const QString& target, const QString& message);
/// Whether a line is kept (debug only while detailed logging is on; info
/// only of the application's and the core's own targets).
bool logPasses(LogLevel level, const QString& target);

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void record(LogLevel level, const QString& target, const QString& message) = 0;
    virtual QString tail(qint64 maxBytes) const = 0;
    /// The tail, or why a log file that is there could not be read.
    virtual std::expected<QString, QString> readTail(qint64 maxBytes) const { return tail(maxBytes); }
    virtual std::vector<LogFileInfo> files() const { return {}; }
    virtual void clear() = 0;
    /// Records under the application's target word, a dot and the cleaned tag.
    void write(LogLevel level, const QString& tag, const QString& text);
};

class MemoryLogSink : public LogSink {
  public:
    struct Record {
        QDateTime time;
        LogLevel level;
        QString message;
        QString target;
    };
    static constexpr std::size_t kCapacity = 500;
    void record(LogLevel level, const QString& target, const QString& message) override;
    QString tail(qint64 maxBytes) const override;
    void clear() override { records_.clear(); }
    QStringList lines() const;
    const std::deque<Record>& records() const { return records_; }

  private:
    std::deque<Record> records_;
};

class FileLogSink : public LogSink {
  public:
    static constexpr qint64 kRotateAt = 1048576;
    /// Creates the folder (owner-only) and opens "qvk.log" in it for appending.
    static std::unique_ptr<FileLogSink> open(const QString& folder, QString* error = nullptr);
    void record(LogLevel level, const QString& target, const QString& message) override;
    QString tail(qint64 maxBytes) const override;
    std::expected<QString, QString> readTail(qint64 maxBytes) const override;
    std::vector<LogFileInfo> files() const override;
    void clear() override;
    const QString& folder() const { return folder_; }
    QString currentPath() const;
    QString previousPath() const { return currentPath() + QStringLiteral(".1"); }

  private:
    explicit FileLogSink(QString folder) : folder_(std::move(folder)) {}
    bool reopen(bool truncate);
    void rotate();
    void writeRaw(const QByteArray& line);
    QString folder_;
    int fd_{-1};
    qint64 bytes_{0};
};

/// The process-wide log.
class AppLog {
  public:
    static void write(LogLevel level, const QString& tag, const QString& text);
    static void record(LogLevel level, const QString& target, const QString& text);
    /// Makes `sink` current; the lines of the memory sink it replaces move into it.
    static void use(std::unique_ptr<LogSink> sink);
    static LogSink& sink();
    static bool detailed();
    static void setDetailedUntil(std::optional<QDateTime> until);
    static std::optional<QDateTime> detailedUntil();
    /// Detailed logging was already in force when the wallet core started,
    /// so the core logs in detail too.
    static bool detailedAtStart();
    static void setDetailedAtStart(bool on);
    /// Back to a fresh memory sink and no detailed logging (tests).
    static void reset();
};

void logDebug(const QString& tag, const QString& text);
void logInfo(const QString& tag, const QString& text);
void logWarn(const QString& tag, const QString& text);
/// The error's text and, when given, the first 8 lines of the stack.
void logError(const QString& tag, const QString& error, const QString& stack = QString());

/// Opens "logs" in the data folder as the log file; on failure warns
/// "no log file: …" and keeps the memory sink.
void startLogging(const QString& dataFolder);

/// The settings screens' view of the log files.
struct AppLogFiles {
    static std::vector<LogFileInfo> files();
    static void clear();
    static std::optional<QString> folder();
};

/// One record of the core's log stream.
struct KorvoLogEntry {
    enum class Level { error, warn, info, debug, trace };
    Level level{Level::info};
    QString target;
    QString message;
    QStringList spans;
    std::vector<std::pair<QString, QString>> fields;
};
/// Adds a core record to the log: level mapped, spans and fields appended,
/// field values redacted unless they are known to be harmless.
void logKorvoEntry(const KorvoLogEntry& entry);

}  // namespace korvo::app::platform
