/*
 * Takes an event, adds the spans current on the calling thread and hands it to the installed sink
 * or, without one, to spdlog as a line of text. One mutex guards both the sink and its calls, so a
 * sink runs with the lock held and must not itself call emit, set_sink or enabled.
 */
#include "korvo/log/log.hpp"

#include <algorithm>
#include <mutex>

#include <spdlog/spdlog.h>

#include "korvo/log/span.hpp"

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

// The level is tested before line_of builds the text, so a suppressed event costs no formatting.
void default_sink(const Event& e) {
    auto* logger = spdlog::default_logger_raw();
    const auto level = spdlog_level(e.level);
    if (!logger || !logger->should_log(level)) return;
    // The line is passed as an argument because it may contain braces, which a format string would
    // interpret.
    logger->log(level, "{}", line_of(e));
}

/// The event as the sink sees it: the spans it was sent in added, the
/// outermost first.
Event in_spans(const Event& event, const SpanPtr& innermost) {
    std::vector<EventSpan> chain;
    // Raw pointers suffice here: innermost keeps its span alive, and each span owns its parent.
    for (const Span* s = innermost.get(); s; s = s->parent().get()) chain.push_back({s->name(), s->fields()});
    std::reverse(chain.begin(), chain.end());
    Event e = event;
    // Spans already on the event go innermost: c sent inside a and b becomes a, b, c.
    for (auto& s : e.spans) chain.push_back(std::move(s));
    e.spans = std::move(chain);
    return e;
}

void deliver(const Event& event) {
    std::lock_guard lock(sink_mutex());
    if (sink()) {
        sink()(event);
    } else {
        default_sink(event);
    }
}

}  // namespace

// Target t, spans a{x=1} and b, message m and field y=2 give "t: a{x=1}:b: m y=2".
std::string line_of(const Event& e) {
    std::string text = e.target;
    text += ": ";
    for (std::size_t i = 0; i < e.spans.size(); ++i) {
        if (i > 0) text += ':';
        text += e.spans[i].name;
        if (e.spans[i].fields.empty()) continue;
        text += '{';
        for (std::size_t j = 0; j < e.spans[i].fields.size(); ++j) {
            if (j > 0) text += ' ';
            text += e.spans[i].fields[j].name;
            text += '=';
            text += e.spans[i].fields[j].value;
        }
        text += '}';
    }
    if (!e.spans.empty()) text += ": ";
    text += e.message;
    for (const auto& f : e.fields) {
        text += ' ';
        text += f.name;
        text += '=';
        text += f.value;
    }
    return text;
}

std::vector<Field> Event::all_fields() const {
    std::vector<Field> out = fields;
    // Looks in out as it grows, so an outer span's field also hides an inner one of the same name.
    auto known = [&](const std::string& name) {
        return std::any_of(out.begin(), out.end(), [&](const Field& f) { return f.name == name; });
    };
    for (const auto& s : spans) {
        for (const auto& f : s.fields) {
            if (!known(f.name)) out.push_back(f);
        }
    }
    return out;
}

Sink set_sink(Sink s) {
    std::lock_guard lock(sink_mutex());
    // Waits for a delivery in progress, so the replaced sink is no longer running when it is
    // returned.
    std::swap(sink(), s);
    return s;
}

// Events reach the sink one at a time, so a sink needs no lock of its own.
void emit(const Event& event) {
    if (auto span = current_span()) {
        deliver(in_spans(event, span));
    } else {
        deliver(event);
    }
}

void emit(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
    emit(Event{level, std::string(target), std::string(message), std::move(fields)});
}

bool enabled(Level level) {
    {
        std::lock_guard lock(sink_mutex());
        // An installed sink receives all levels, so spdlog's threshold does not matter then.
        if (sink()) return true;
    }
    auto* logger = spdlog::default_logger_raw();
    return logger && logger->should_log(spdlog_level(level));
}

}  // namespace korvo::log
