#include "korvo/log/span.hpp"

namespace korvo::log {

namespace {

// The thread's current span. Work may still log, or a coroutine frame with a
// guard in it be destroyed, while the thread ends and after this slot is
// gone: the flag (which needs no destruction) says so, and the slot is then
// left alone.
thread_local bool t_gone = false;
struct Current {
    SpanPtr span;
    Current() = default;
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;
    ~Current() {
        t_gone = true;
        span.reset();
    }
};
thread_local Current t_current;

}  // namespace

Span::Span(std::string name, std::vector<Field> fields, std::shared_ptr<const Span> parent)
    : name_(std::move(name)), parent_(std::move(parent)), fields_(std::move(fields)) {}

std::vector<Field> Span::fields() const {
    std::lock_guard lock(mu_);
    return fields_;
}

void Span::record(Field field) const {
    std::lock_guard lock(mu_);
    for (auto& f : fields_) {
        if (f.name == field.name) {
            f.value = std::move(field.value);
            return;
        }
    }
    fields_.push_back(std::move(field));
}

SpanPtr current_span() noexcept { return t_gone ? nullptr : t_current.span; }

SpanPtr exchange_current_span(SpanPtr span) noexcept {
    if (t_gone) return nullptr;
    return std::exchange(t_current.span, std::move(span));
}

SpanPtr open_span(std::string name, std::vector<Field> fields) {
    return std::make_shared<const Span>(std::move(name), std::move(fields), current_span());
}

void record(Field field) {
    if (auto span = current_span()) span->record(std::move(field));
}

SpanGuard::SpanGuard(SpanPtr span) noexcept : span_(std::move(span)) {
    if (span_) {
        previous_ = exchange_current_span(span_);
        entered_ = true;
    }
}

SpanGuard::SpanGuard(std::string name, std::vector<Field> fields)
    : SpanGuard(open_span(std::move(name), std::move(fields))) {}

SpanGuard::~SpanGuard() {
    // Only while the guard's span is the current one: a coroutine frame that
    // is destroyed unfinished (its runtime shut down) ends its guards on a
    // thread that runs other work.
    if (entered_ && current_span() == span_) exchange_current_span(std::move(previous_));
}

void SpanGuard::record(Field field) const {
    if (span_) span_->record(std::move(field));
}

}  // namespace korvo::log
