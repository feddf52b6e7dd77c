/*
 * Carries log events from the core's code to the ring file and stream of one runtime. A
 * thread-local dispatcher decides where an event goes: Scope or adopt_thread must have set it on
 * the thread, or the event is dropped. The dispatcher filters by level and passes the entry to its
 * Hub, which writes the ring first and the stream second.
 */
#include "logging/hub.hpp"

#include <mutex>

#include "korvo/log/log.hpp"

namespace korvo::ffi::logging {

namespace {

thread_local std::shared_ptr<Dispatcher> t_current;

LogLevel from_core(korvo::log::Level l) {
    switch (l) {
        case korvo::log::Level::Error: return LogLevel::error;
        case korvo::log::Level::Warn: return LogLevel::warn;
        case korvo::log::Level::Info: return LogLevel::info;
        case korvo::log::Level::Debug: return LogLevel::debug;
        case korvo::log::Level::Trace: return LogLevel::trace;
    }
    return LogLevel::info;
}

}  // namespace

void Hub::publish(const bridge::LogEntry& e) {
    if (auto r = ring()) r->write(e);
    // The ring is used through a copied pointer, outside its lock, but the sink is used under this
    // one. Once set_sink has returned, no entry can still be going out through the old sink.
    std::shared_lock lk(sink_mu_);
    if (sink_) sink_->item(e);
}

std::shared_ptr<LogRing> Hub::ring() const {
    std::shared_lock lk(ring_mu_);
    return ring_;
}

void Hub::set_ring(std::shared_ptr<LogRing> ring) {
    std::unique_lock lk(ring_mu_);
    std::swap(ring_, ring);
    lk.unlock();  // the old ring is let go outside the lock
}

void Hub::set_sink(std::shared_ptr<glue::StreamSink> sink) {
    std::unique_lock lk(sink_mu_);
    std::swap(sink_, sink);
    lk.unlock();  // the old sink closes its stream outside the lock
}

std::shared_ptr<Dispatcher> current() { return t_current; }

// Scopes nest: each keeps the dispatcher it replaced, so they must end in reverse order and on the
// thread that made them.
Scope::Scope(std::shared_ptr<Dispatcher> d) : previous_(std::exchange(t_current, std::move(d))) {}
Scope::~Scope() { t_current = std::move(previous_); }

void adopt_thread(std::shared_ptr<Dispatcher> d) { t_current = std::move(d); }

void event(LogLevel level, std::string target, std::string message, std::vector<bridge::LogField> fields) {
    const auto& d = t_current;
    if (!d || !d->enabled(level)) return;
    d->dispatch(bridge::LogEntry{level, std::move(target), std::move(message), {}, std::move(fields)});
}

void install_process_hooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Every component's events reach the wallet that runs the call.
        korvo::log::set_sink([](const korvo::log::Event& ev) {
            // Looked up at each event, so one process-wide handler serves several runtimes.
            const auto& d = t_current;
            if (!d) return;
            const auto level = from_core(ev.level);
            if (!d->enabled(level)) return;
            bridge::LogEntry e;
            e.level = level;
            e.target = ev.target;
            e.message = ev.message;
            // The spans' names outermost first; their fields after the event's own.
            for (const auto& s : ev.spans) e.span_names.push_back(s.name);
            for (auto& f : ev.all_fields()) e.fields.push_back({std::move(f.name), std::move(f.value)});
            d->dispatch(e);
        });
    });
}

}  // namespace korvo::ffi::logging
