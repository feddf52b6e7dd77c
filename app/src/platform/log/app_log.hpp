#pragma once
// The application's logging functions: a source tag ("settings", "app", ...)
// and a text. Logging never fails. Where the entries go is set once at start
// (the application log); until then they go to Qt's message handler.
#include <QString>

#include <functional>

namespace korvo::app::platform {

enum class LogLevel { debug, info, warn, error };

using LogSink = std::function<void(LogLevel, const QString& source, const QString& text)>;

/// Replaces where log entries go; an empty sink restores the default.
void setLogSink(LogSink sink);

void logDebug(const QString& source, const QString& text);
void logInfo(const QString& source, const QString& text);
void logWarn(const QString& source, const QString& text);
void logError(const QString& source, const QString& text);

}  // namespace korvo::app::platform
