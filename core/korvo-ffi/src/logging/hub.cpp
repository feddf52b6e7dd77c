#include "logging/hub.hpp"

#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "korvo/store/log.hpp"

namespace korvo::ffi::logging {

namespace {

thread_local std::shared_ptr<Dispatcher> t_current;

LogLevel from_store(store::LogLevel l) {
    switch (l) {
        case store::LogLevel::Error: return LogLevel::error;
        case store::LogLevel::Warn: return LogLevel::warn;
        case store::LogLevel::Info: return LogLevel::info;
        case store::LogLevel::Debug: return LogLevel::debug;
        case store::LogLevel::Trace: return LogLevel::trace;
    }
    return LogLevel::info;
}

LogLevel from_spdlog(spdlog::level::level_enum l) {
    switch (l) {
        case spdlog::level::critical:
        case spdlog::level::err: return LogLevel::error;
        case spdlog::level::warn: return LogLevel::warn;
        case spdlog::level::info: return LogLevel::info;
        case spdlog::level::debug: return LogLevel::debug;
        default: return LogLevel::trace;
    }
}

/// Plain log lines of the components, routed like structured events.
class ForwardSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        auto d = t_current;
        if (!d) return;
        const auto level = from_spdlog(msg.level);
        if (!d->enabled(level)) return;
        bridge::LogEntry e;
        e.level = level;
        e.target = msg.logger_name.size() ? std::string(msg.logger_name.data(), msg.logger_name.size()) : "korvo";
        e.message.assign(msg.payload.data(), msg.payload.size());
        d->dispatch(e);
    }
    void flush_() override {}
};

}  // namespace

void Hub::publish(const bridge::LogEntry& e) {
    if (auto r = ring()) r->write(e);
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
        store::set_log_sink([](const store::LogEvent& ev) {
            const auto& d = t_current;
            if (!d) return;
            const auto level = from_store(ev.level);
            if (!d->enabled(level)) return;
            bridge::LogEntry e;
            e.level = level;
            e.target = ev.target;
            e.message = ev.message;
            for (const auto& f : ev.fields) e.fields.push_back({f.name, f.value});
            d->dispatch(e);
        });
        auto logger = spdlog::default_logger();
        for (auto& s : logger->sinks()) s->set_level(logger->level());
        logger->sinks().push_back(std::make_shared<ForwardSink>());
        logger->set_level(spdlog::level::trace);
    });
}

}  // namespace korvo::ffi::logging
