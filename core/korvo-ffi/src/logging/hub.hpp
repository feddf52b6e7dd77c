#pragma once
// Per-runtime logging: a level filter and a hub that hands every entry to
// the runtime's log ring and log stream. A runtime's dispatcher is the
// current one on the threads that run its work (its own workers and blocking
// pool, and the bridge threads for the duration of a call), never process-wide.
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "glue/post.hpp"
#include "korvo/bridge/records.hpp"
#include "logging/ring.hpp"

namespace korvo::ffi::logging {

using bridge::LogLevel;

class Hub {
  public:
    void publish(const bridge::LogEntry& e);
    std::shared_ptr<LogRing> ring() const;
    void set_ring(std::shared_ptr<LogRing> ring);
    void set_sink(std::shared_ptr<glue::StreamSink> sink);

  private:
    mutable std::shared_mutex ring_mu_;
    std::shared_ptr<LogRing> ring_;
    mutable std::shared_mutex sink_mu_;
    std::shared_ptr<glue::StreamSink> sink_;
};

class Dispatcher {
  public:
    Dispatcher(LogLevel max, std::shared_ptr<Hub> hub) : max_(max), hub_(std::move(hub)) {}
    bool enabled(LogLevel l) const noexcept { return static_cast<int>(l) <= static_cast<int>(max_); }
    void dispatch(const bridge::LogEntry& e) const {
        if (enabled(e.level)) hub_->publish(e);
    }
    const std::shared_ptr<Hub>& hub() const noexcept { return hub_; }

  private:
    LogLevel max_;
    std::shared_ptr<Hub> hub_;
};

/// The dispatcher of this thread, or none.
std::shared_ptr<Dispatcher> current();
/// Installs a dispatcher as this thread's default until the scope ends.
class Scope {
  public:
    explicit Scope(std::shared_ptr<Dispatcher> d);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    std::shared_ptr<Dispatcher> previous_;
};
/// Makes `d` the default of this thread for good (the runtime's own threads).
void adopt_thread(std::shared_ptr<Dispatcher> d);

/// One event through this thread's dispatcher; nothing without one.
void event(LogLevel level, std::string target, std::string message, std::vector<bridge::LogField> fields = {});

/// Routes the core components' structured events and plain log lines to
/// the current thread's dispatcher. Idempotent.
void install_process_hooks();

}  // namespace korvo::ffi::logging
