#pragma once
// Structured events of the wallet database: a fixed message and named fields
// (never secret material). They go to spdlog unless a sink is installed.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::store {

enum class LogLevel { Error, Warn, Info, Debug, Trace };

struct LogField {
    std::string name;
    std::string value;
    bool operator==(const LogField&) const = default;
};

struct LogEvent {
    LogLevel level{LogLevel::Info};
    std::string target;
    std::string message;
    std::vector<LogField> fields;
};

using LogSink = std::function<void(const LogEvent&)>;

/// Installs the receiver of store events; an empty sink restores the default.
void set_log_sink(LogSink sink);
/// Sends one event to the installed sink.
void log_event(const LogEvent& event);

}  // namespace korvo::store
