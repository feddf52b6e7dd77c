#pragma once
// Log spans: the call an event belongs to. A span has a name and fields
// (some set when it opens, some recorded once the call knows them) and sits
// in the span that was current when it opened. Every event sent while a span
// is current carries the names of it and of the spans around it, and their
// fields. The current span is the thread's; the task runtime carries it with
// each piece of work it schedules, so that it follows a coroutine across its
// waits and a step handed to the blocking pool.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "korvo/log/log.hpp"

namespace korvo::log {

class Span {
  public:
    Span(std::string name, std::vector<Field> fields, std::shared_ptr<const Span> parent);
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

    const std::string& name() const noexcept { return name_; }
    const std::shared_ptr<const Span>& parent() const noexcept { return parent_; }
    /// The fields as recorded so far, in the order they were first set.
    std::vector<Field> fields() const;
    /// Sets a field (a new one goes last; a known one takes the new value).
    void record(Field field) const;

  private:
    std::string name_;
    std::shared_ptr<const Span> parent_;
    mutable std::mutex mu_;
    mutable std::vector<Field> fields_;
};

using SpanPtr = std::shared_ptr<const Span>;

/// The span current on this thread, if any.
SpanPtr current_span() noexcept;
/// Makes `span` the thread's current one and hands back the one it replaces
/// (the runtime's executors use it around each piece of work they run).
SpanPtr exchange_current_span(SpanPtr span) noexcept;
/// A new span inside the current one.
SpanPtr open_span(std::string name, std::vector<Field> fields = {});
/// Records a field on the current span; nothing when there is none.
void record(Field field);

/// Makes a span current for the guard's lifetime (also when unwinding) and
/// puts the one before back at its end. In a coroutine the guard may end on
/// another thread than it began: the runtime's executors carry the span.
class SpanGuard {
  public:
    /// Enters `span`; a null span leaves the current one in place.
    explicit SpanGuard(SpanPtr span) noexcept;
    /// Opens a span of that name and fields inside the current one and enters it.
    SpanGuard(std::string name, std::vector<Field> fields);
    SpanGuard(const SpanGuard&) = delete;
    SpanGuard& operator=(const SpanGuard&) = delete;
    ~SpanGuard();

    const SpanPtr& span() const noexcept { return span_; }
    /// Records a field on the guard's span.
    void record(Field field) const;

  private:
    SpanPtr span_;
    SpanPtr previous_;
    bool entered_{false};
};

}  // namespace korvo::log
