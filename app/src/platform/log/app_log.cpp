#include "log/app_log.hpp"

#include <QDebug>

#include <mutex>

namespace korvo::app::platform {
namespace {

std::mutex& sinkMutex() {
    static std::mutex mu;
    return mu;
}
LogSink& sink() {
    static LogSink s;
    return s;
}

void emitEntry(LogLevel level, const QString& source, const QString& text) {
    LogSink s;
    {
        std::lock_guard lock(sinkMutex());
        s = sink();
    }
    if (s) {
        s(level, source, text);
        return;
    }
    const QString line = QLatin1Char('[') + source + QStringLiteral("] ") + text;
    switch (level) {
        case LogLevel::debug: qDebug().noquote() << line; break;
        case LogLevel::info: qInfo().noquote() << line; break;
        case LogLevel::warn: qWarning().noquote() << line; break;
        case LogLevel::error: qCritical().noquote() << line; break;
    }
}

}  // namespace

void setLogSink(LogSink s) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

void logDebug(const QString& source, const QString& text) { emitEntry(LogLevel::debug, source, text); }
void logInfo(const QString& source, const QString& text) { emitEntry(LogLevel::info, source, text); }
void logWarn(const QString& source, const QString& text) { emitEntry(LogLevel::warn, source, text); }
void logError(const QString& source, const QString& text) { emitEntry(LogLevel::error, source, text); }

}  // namespace korvo::app::platform
