#include "korvo/log/log.hpp"

#include <mutex>

#include <spdlog/spdlog.h>

namespace korvo::log {

namespace {

std::mutex& sink_mutex() {
    static std::mutex mu;
    return mu;
}
Sink& sink() {
    // Never destroyed: what a thread frees while the process exits may still log.
    static auto* s = new Sink;
    return *s;
}

spdlog::level::level_enum spdlog_level(Level l) {
    switch (l) {
        case Level::Error: return spdlog::level::err;
        case Level::Warn: return spdlog::level::warn;
        case Level::Info: return spdlog::level::info;
        case Level::Debug: return spdlog::level::debug;
        case Level::Trace: return spdlog::level::trace;
    }
    return spdlog::level::info;
}

void default_sink(const Event& e) {
    auto* logger = spdlog::default_logger_raw();
    const auto level = spdlog_level(e.level);
    if (!logger || !logger->should_log(level)) return;
    logger->log(level, "{}", line_of(e));
}

}  // namespace

std::string line_of(const Event& e) {
    std::string text = e.target;
    text += ": ";
    if (!e.span.empty()) {
        text += e.span;
        text += ": ";
    }
    text += e.message;
    for (const auto& f : e.fields) {
        text += ' ';
        text += f.name;
        text += '=';
        text += f.value;
    }
    return text;
}

Sink set_sink(Sink s) {
    std::lock_guard lock(sink_mutex());
    std::swap(sink(), s);
    return s;
}

// Events reach the sink one at a time, so a sink needs no lock of its own.
void emit(const Event& event) {
    std::lock_guard lock(sink_mutex());
    if (sink()) {
        sink()(event);
    } else {
        default_sink(event);
    }
}

void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
    emit(Event{level, std::string(target), std::string(message), std::move(fields), {}});
}

bool enabled(Level level) {
    {
        std::lock_guard lock(sink_mutex());
        if (sink()) return true;
    }
    auto* logger = spdlog::default_logger_raw();
    return logger && logger->should_log(spdlog_level(level));
}

}  // namespace korvo::log
