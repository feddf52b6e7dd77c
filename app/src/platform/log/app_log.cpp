/*
 * Turns messages into redacted, timestamped lines and passes them to one sink for the whole
 * process: memory at first, a rotating file once startLogging has opened it. AppLog::write and
 * AppLog::record redact the text and call the sink under logMutex; the sink then applies logPasses
 * and stores or writes the entry. The sinks do not lock their own data, so they depend on that
 * mutex being held. AppLog::use carries the entries held in memory over to the sink that replaces
 * it.
 */
#include "log/app_log.hpp"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files/owner_files.hpp"
#include "log/redact.hpp"

namespace korvo::app::platform {
namespace {

constexpr qsizetype kMaxMessageBytes = 4096;

// Recursive because logging asks for the lock again while holding it: guarded locks, the sink's
// record calls logPasses, and that calls AppLog::detailed, which locks too. A plain mutex would
// deadlock there.
std::recursive_mutex& logMutex() {
    static std::recursive_mutex mu;
    return mu;
}

struct LogState {
    // A memory sink is present from the first use, so lines logged before startLogging have
    // somewhere to go.
    std::unique_ptr<LogSink> sink = std::make_unique<MemoryLogSink>();
    std::optional<QDateTime> detailedUntil;
    bool detailedAtStart{false};
};
LogState& state() {
    static LogState s;
    return s;
}

QString levelName(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return QStringLiteral("DEBUG");
        case LogLevel::info: return QStringLiteral("INFO ");
        case LogLevel::warn: return QStringLiteral("WARN ");
        case LogLevel::error: return QStringLiteral("ERROR");
    }
    return {};
}

// Keeps ASCII letters, digits and underscores, at most 32 of them, so a tag cannot bring a space,
// separator or line break into the target: "net.io 2" becomes "netio2".
QString cleanTag(const QString& tag) {
    QString out;
    for (QChar c : tag) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_') out += c;
    }
    return out.left(32);
}

QString appTarget(const QString& tag) { return QLatin1String(kAppTargetWord) + QLatin1Char('.') + cleanTag(tag); }

// A longer target matches only when a separator follows the prefix: with "korvo",
// "korvo_wallet::refresh" is ours and "korvox" is not.
bool ours(const QString& target, const QString& prefix) {
    if (target == prefix) return true;
    for (const char* sep : {".", "::", "_"}) {
        if (target.startsWith(prefix + QLatin1String(sep))) return true;
    }
    return false;
}

QString trimEnd(QString s) {
    while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
    return s;
}

/// Reads the last `n` bytes of a file; a missing or unreadable file is empty.
QByteArray lastBytes(const QString& path, qint64 n, QString* error = nullptr) {
    QFile f(path);
    if (n <= 0) return {};
    if (!f.open(QIODevice::ReadOnly)) {
        // A file that is not there is no log yet; one that is there but
        // cannot be opened is told.
        if (error && f.exists()) *error = f.errorString();
        return {};
    }
    const qint64 size = f.size();
    // The start may fall inside a line or a character; readTail deals with that.
    if (size > n) f.seek(size - n);
    QByteArray data = f.readAll();
    if (error && f.error() != QFileDevice::NoError) *error = f.errorString();
    return data;
}

// Runs f with the log locked. The lock is released before the catch is reached, so an exception
// from f cannot leave the log locked.
template <class F>
void guarded(F&& f) {
    try {
        std::lock_guard lock(logMutex());
        f();
    } catch (...) {
        // Logging never fails its caller: the line is lost.
    }
}

}  // namespace

// Fixed widths in UTC make timestamps sort as text: month 3 is written "03" and 7 milliseconds
// "007".
QString logTimestamp(const QDateTime& time) {
    const QDateTime t = time.toUTC();
    const QDate d = t.date();
    const QTime c = t.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7Z")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(c.hour(), 2, 10, QLatin1Char('0'))
        .arg(c.minute(), 2, 10, QLatin1Char('0'))
        .arg(c.second(), 2, 10, QLatin1Char('0'))
        .arg(c.msec(), 3, 10, QLatin1Char('0'));
}

QString shortenLogMessage(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= kMaxMessageBytes) return text;
    // The limit counts bytes, so the cut can split a character, which decodes to U+FFFD and is
    // dropped. With 4095 ASCII letters and then a two-byte letter, the 4095 letters remain. The
    // ellipsis comes on top of the limit.
    QString cut = QString::fromUtf8(utf8.left(kMaxMessageBytes));
    if (cut.endsWith(QChar(0xFFFD))) cut.chop(1);
    return cut + QChar(0x2026);
}

QString formatLogLine(const QDateTime& time, LogLevel level, const QString& target, const QString& message) {
    QString m = shortenLogMessage(message);
    // Indenting the further lines keeps a message with line breaks from looking like several
    // entries. It follows the shortening, so the added spaces do not count towards the limit.
    m.replace(QLatin1Char('\n'), QStringLiteral("\n    "));
    return logTimestamp(time) + QLatin1Char(' ') + levelName(level) + QLatin1Char(' ') + target + QStringLiteral(": ") +
           m + QLatin1Char('\n');
}

// Outside detailed mode debug is dropped for every target, info passes only for the application's
// own targets and "korvo", and warnings and errors pass for all.
bool logPasses(LogLevel level, const QString& target) {
    if (AppLog::detailed()) return true;
    if (level == LogLevel::debug) return false;
    if (ours(target, QLatin1String(kAppTargetWord)) || ours(target, QStringLiteral("korvo"))) return true;
    return level != LogLevel::info;
}

void LogSink::write(LogLevel level, const QString& tag, const QString& text) { record(level, appTarget(tag), text); }

void MemoryLogSink::record(LogLevel level, const QString& target, const QString& message) {
    if (!logPasses(level, target)) return;
    const bool full = records_.size() >= kCapacity;
    records_.push_back(Record{QDateTime::currentDateTime(), level, message, target});
    // The oldest record goes only after the new one is stored, so the count returns to kCapacity.
    if (full) records_.pop_front();
}

QStringList MemoryLogSink::lines() const {
    QStringList out;
    for (const Record& r : records_) out.append(trimEnd(formatLogLine(r.time, r.level, r.target, r.message)));
    return out;
}

QString MemoryLogSink::tail(qint64 maxBytes) const {
    const QStringList all = lines();
    qint64 sum = 0;
    qsizetype first = all.size();
    // Goes back from the newest line and takes whole lines while they fit, counting one byte for
    // each line break. With lines of 10, 20 and 30 bytes and a limit of 55, the sums are 31, 52
    // and 63, so the last two are returned.
    while (first > 0) {
        const qint64 next = sum + all[first - 1].toUtf8().size() + 1;
        if (next > maxBytes) break;
        sum = next;
        --first;
    }
    QString out;
    for (qsizetype i = first; i < all.size(); ++i) out += all[i] + QLatin1Char('\n');
    return out;
}

std::unique_ptr<FileLogSink> FileLogSink::open(const QString& folder, QString* error) {
    if (auto made = makeOwnerFolder(folder); !made) {
        if (error) *error = made.error();
        return nullptr;
    }
    std::unique_ptr<FileLogSink> s(new FileLogSink(folder));
    if (!s->reopen(false)) {
        if (error)
            *error = QStringLiteral("cannot open ") + s->currentPath() + QStringLiteral(": ") +
                     QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    return s;
}

QString FileLogSink::currentPath() const { return QDir(folder_).filePath(QStringLiteral("qvk.log")); }

// Appending continues the log of an earlier run, and bytes_ starts from the file's real size so
// that those older lines count towards rotation.
bool FileLogSink::reopen(bool truncate) {
    if (fd_ >= 0) ::close(fd_);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    fd_ = ::open(QFile::encodeName(currentPath()).constData(), flags, 0600);
    if (fd_ < 0) return false;
    struct stat st {};
    bytes_ = ::fstat(fd_, &st) == 0 ? st.st_size : 0;
    return true;
}

// Without an open file the line is dropped. A short write goes on with the rest; an error other
// than EINTR gives the line up.
void FileLogSink::writeRaw(const QByteArray& line) {
    if (fd_ < 0) return;
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.constData() + done, static_cast<std::size_t>(line.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += n;
    }
    bytes_ += line.size();
}

void FileLogSink::rotate() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    QString failure;
    const QByteArray prev = QFile::encodeName(previousPath());
    // The first rotation finds no previous file, so ENOENT is not a failure.
    if (::unlink(prev.constData()) != 0 && errno != ENOENT) {
        failure = QStringLiteral("cannot delete ") + previousPath() + QLatin1Char(' ') +
                  QString::fromLocal8Bit(std::strerror(errno));
    } else if (::rename(QFile::encodeName(currentPath()).constData(), prev.constData()) != 0) {
        failure = QStringLiteral("cannot rename ") + currentPath() + QLatin1Char(' ') +
                  QString::fromLocal8Bit(std::strerror(errno));
    }
    // After a failed delete or rename the full file may still be in place. It is emptied then,
    // since appending would let it grow past kRotateAt.
    reopen(!failure.isEmpty());
    bytes_ = 0;
    if (!failure.isEmpty()) {
        // Goes through writeRaw because record could start another rotation from inside this one.
        writeRaw(formatLogLine(QDateTime::currentDateTime(), LogLevel::warn,
                               QLatin1String(kAppTargetWord) + QStringLiteral(".log"),
                               redact(QStringLiteral("rotation failed: ") + failure))
                     .toUtf8());
    }
}

void FileLogSink::record(LogLevel level, const QString& target, const QString& message) {
    if (!logPasses(level, target)) return;
    const QByteArray line = formatLogLine(QDateTime::currentDateTime(), level, target, redact(message)).toUtf8();
    // Rotation comes before the write, so a line is never split between files: at a limit of 100,
    // 90 bytes plus a line of 20 rotates first. The check for zero keeps an oversized line from
    // rotating an empty file.
    if (bytes_ > 0 && bytes_ + line.size() > kRotateAt) rotate();
    writeRaw(line);
}

QString FileLogSink::tail(qint64 maxBytes) const { return readTail(maxBytes).value_or(QString()); }

std::expected<QString, QString> FileLogSink::readTail(qint64 maxBytes) const {
    QString error;
    // One byte more than asked is read, to see whether the cut falls at the start of a line. When
    // the current file is too short, the end of the previous one is put in front, as it is older.
    QByteArray data = lastBytes(currentPath(), maxBytes + 1, &error);
    if (data.size() < maxBytes + 1) data.prepend(lastBytes(previousPath(), maxBytes + 1 - data.size(), &error));
    if (!error.isEmpty()) return std::unexpected(error);
    if (data.size() > maxBytes) {
        // For "ab\ncd\nef\n" and a limit of 6, the extra byte is a line break, so "cd\nef\n" is
        // returned whole. With a limit of 5 it is "c", so the partial line "d" is dropped and
        // "ef\n" is left.
        const bool cleanCut = data[data.size() - maxBytes - 1] == '\n';
        data = data.right(maxBytes);
        if (!cleanCut) {
            const qsizetype nl = data.indexOf('\n');
            data = nl < 0 ? QByteArray() : data.mid(nl + 1);
        }
    }
    return redact(QString::fromUtf8(data));
}

std::vector<LogFileInfo> FileLogSink::files() const {
    std::vector<LogFileInfo> out;
    for (const QString& p : {currentPath(), previousPath()}) {
        const QFileInfo info(p);
        if (info.exists()) out.push_back(LogFileInfo{info.fileName(), info.size()});
    }
    return out;
}

void FileLogSink::clear() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(QFile::encodeName(previousPath()).constData());
    // The current file is emptied and stays open, so logging goes on after a clear.
    reopen(true);
    bytes_ = 0;
}

void AppLog::write(LogLevel level, const QString& tag, const QString& text) {
    // redact runs inside guarded, so an exception from it does not reach the caller either.
    guarded([&] { state().sink->write(level, tag, redact(text)); });
}

void AppLog::record(LogLevel level, const QString& target, const QString& text) {
    guarded([&] { state().sink->record(level, target, redact(text)); });
}

void AppLog::use(std::unique_ptr<LogSink> sink) {
    guarded([&] {
        std::unique_ptr<LogSink> old = std::move(state().sink);
        if (auto* memory = dynamic_cast<MemoryLogSink*>(old.get())) {
            // Replaying before the new sink is installed puts early lines ahead of later ones. The
            // new sink must not be null, as it is called unchecked here and on later writes.
            for (const auto& r : memory->records()) sink->record(r.level, r.target, r.message);
            memory->clear();
        }
        state().sink = std::move(sink);
    });
}

// The reference lasts only until use or reset replaces the sink; AppLogFiles holds logMutex while
// it works with it.
LogSink& AppLog::sink() { return *state().sink; }

bool AppLog::detailed() {
    std::lock_guard lock(logMutex());
    const auto& until = state().detailedUntil;
    // Detailed mode ends by itself once the time has passed, with no timer to clear it.
    return until && QDateTime::currentDateTime() < *until;
}

void AppLog::setDetailedUntil(std::optional<QDateTime> until) {
    std::lock_guard lock(logMutex());
    state().detailedUntil = std::move(until);
}

std::optional<QDateTime> AppLog::detailedUntil() {
    std::lock_guard lock(logMutex());
    return state().detailedUntil;
}

bool AppLog::detailedAtStart() {
    std::lock_guard lock(logMutex());
    return state().detailedAtStart;
}

void AppLog::setDetailedAtStart(bool on) {
    std::lock_guard lock(logMutex());
    state().detailedAtStart = on;
}

void AppLog::reset() {
    std::lock_guard lock(logMutex());
    state().sink = std::make_unique<MemoryLogSink>();
    state().detailedUntil.reset();
    state().detailedAtStart = false;
}

void logDebug(const QString& tag, const QString& text) { AppLog::write(LogLevel::debug, tag, text); }
void logInfo(const QString& tag, const QString& text) { AppLog::write(LogLevel::info, tag, text); }
void logWarn(const QString& tag, const QString& text) { AppLog::write(LogLevel::warn, tag, text); }

void logError(const QString& tag, const QString& error, const QString& stack) {
    QString message = error;
    if (!stack.isEmpty()) {
        // Keeps the first 8 lines of the stack. A stack of white space alone trims to nothing and
        // adds no line.
        const QStringList lines = trimEnd(stack).split(QLatin1Char('\n'));
        const QString head = lines.mid(0, 8).join(QLatin1Char('\n'));
        if (!head.isEmpty()) message += QLatin1Char('\n') + head;
    }
    AppLog::write(LogLevel::error, tag, message);
}

void startLogging(const QString& dataFolder) {
    QString error;
    auto sink = FileLogSink::open(QDir(dataFolder).filePath(QStringLiteral("logs")), &error);
    if (!sink) {
        // The memory sink stays in use, so this warning and later lines are still kept there.
        logWarn(QStringLiteral("log"), QStringLiteral("no log file: ") + error);
        return;
    }
    AppLog::use(std::move(sink));
}

std::vector<LogFileInfo> AppLogFiles::files() {
    std::lock_guard lock(logMutex());
    return AppLog::sink().files();
}

void AppLogFiles::clear() {
    guarded([] { AppLog::sink().clear(); });
    // Logged after the clear, so the emptied log opens with this line.
    logInfo(QStringLiteral("log"), QStringLiteral("logs cleared"));
}

std::optional<QString> AppLogFiles::folder() {
    std::lock_guard lock(logMutex());
    // Only the file sink has a folder; with any other sink there is none to show.
    if (auto* f = dynamic_cast<FileLogSink*>(&AppLog::sink())) return f->folder();
    return std::nullopt;
}

void logKorvoEntry(const KorvoLogEntry& entry) {
    using L = KorvoLogEntry::Level;
    LogLevel level = LogLevel::info;
    switch (entry.level) {
        case L::error: level = LogLevel::error; break;
        case L::warn: level = LogLevel::warn; break;
        case L::info:
            // This routine message is lowered to debug, so it shows only in detailed mode.
            level = entry.target == QLatin1String("korvo_wallet::refresh") &&
                            entry.message == QLatin1String("refresh completed")
                        ? LogLevel::debug
                        : LogLevel::info;
            break;
        case L::debug: level = LogLevel::debug; break;
        // Trace entries are dropped even in detailed mode.
        case L::trace: return;
    }
    QString text = entry.message;
    QStringList chain;
    for (const QString& span : entry.spans) {
        // Only neighbouring repeats are merged: spans a, a, b, a read "a>b>a".
        if (chain.isEmpty() || chain.back() != span) chain.append(span);
    }
    if (!chain.isEmpty()) text += QStringLiteral(" in ") + chain.join(QLatin1Char('>'));
    // Field names whose values are shown as they are. Any other name except "error" is shown as
    // "[redacted]", so a new field stays hidden until it is added here.
    static const QSet<QString> plain{"wallet",     "account",     "tx_id", "slate_id", "stage",    "codec",
                                     "transport",  "relay",       "node",  "msg_id",   "height",   "attempt",
                                     "elapsed_ms", "retry_in_ms", "code",  "port",     "exposure", "tag"};
    std::set<std::pair<QString, QString>> seen;
    for (const auto& [name, value] : entry.fields) {
        // An identical name and value is written once; the same name with another value is written
        // again.
        if (!seen.insert({name, value}).second) continue;
        QString shown = QStringLiteral("[redacted]");
        if (name == QLatin1String("error")) {
            shown = redactQuoted(value);
        } else if (plain.contains(name)) {
            shown = value;
        }
        text += QLatin1Char(' ') + name + QLatin1Char('=') + shown;
    }
    AppLog::record(level, entry.target, text);
}

}  // namespace korvo::app::platform
