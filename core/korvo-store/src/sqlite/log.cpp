/*
 * Hands log events to a replaceable sink, or formats them for spdlog while the sink is empty. One
 * mutex covers both swapping and calling the sink, so events arrive one at a time, and a sink must
 * not call log_event or set_log_sink itself.
 */
#include "korvo/store/log.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

namespace korvo::store {

namespace {
std::mutex& sink_mutex() {
    static std::mutex mu;
    return mu;
}
LogSink& sink() {
    static LogSink s;
    return s;
}

void default_sink(const LogEvent& e) {
    std::string text = e.message;
    for (const auto& f : e.fields) {
        text += ' ';
        text += f.name;
        text += '=';
        text += f.value;
    }
    spdlog::level::level_enum lvl = spdlog::level::info;
    switch (e.level) {
        case LogLevel::Error: lvl = spdlog::level::err; break;
        case LogLevel::Warn: lvl = spdlog::level::warn; break;
        case LogLevel::Info: lvl = spdlog::level::info; break;
        case LogLevel::Debug: lvl = spdlog::level::debug; break;
        case LogLevel::Trace: lvl = spdlog::level::trace; break;
    }
    // The text is passed as an argument, so braces in a message are not read as format fields.
    spdlog::log(lvl, "[{}] {}", e.target, text);
}
}  // namespace

void set_log_sink(LogSink s) {
    std::lock_guard lock(sink_mutex());
    sink() = std::move(s);
}

void log_event(const LogEvent& event) {
    std::lock_guard lock(sink_mutex());
    if (sink()) {
        sink()(event);
    } else {
        default_sink(event);
    }
}

}  // namespace korvo::store
