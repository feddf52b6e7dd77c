#pragma once
// Every log event sent while a capture lives, with the thread that sent it,
// and the check that each event of one operation is in the operation's span
// with its fields (those of its store steps on the blocking pool and of its
// node calls included); and a call run inside a span, as its body runs it.
#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "korvo/log/log.hpp"
#include "korvo/log/span.hpp"
#include "korvo/store/log.hpp"

namespace korvo::wallet::ops_testing {

/// Every event sent while it lives, with the name of the thread that sent it.
class SpanCapture {
  public:
    struct Seen {
        store::LogEvent event;
        std::string thread;
    };
    SpanCapture() {
        store::set_log_sink([this](const store::LogEvent& e) {
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            std::lock_guard lock(mu_);
            seen_.push_back({e, name});
        });
    }
    SpanCapture(const SpanCapture&) = delete;
    SpanCapture& operator=(const SpanCapture&) = delete;
    ~SpanCapture() { store::set_log_sink({}); }
    /// What was sent since the last call.
    std::vector<Seen> take() {
        std::lock_guard lock(mu_);
        return std::exchange(seen_, {});
    }

  private:
    std::mutex mu_;
    std::vector<Seen> seen_;
};

/// `op` run inside `span`, as a call's body runs its operation.
template <typename T>
boost::asio::awaitable<T> in_span(log::SpanPtr span, boost::asio::awaitable<T> op) {
    log::SpanGuard guard(std::move(span));
    co_return co_await std::move(op);
}

/// Whether `fields` holds every field of `want` with its value.
inline bool holds(const std::vector<log::Field>& fields, const std::vector<log::Field>& want) {
    return std::all_of(want.begin(), want.end(),
                       [&](const log::Field& w) { return std::find(fields.begin(), fields.end(), w) != fields.end(); });
}

/// `f` followed by `more`.
inline std::vector<log::Field> with(std::vector<log::Field> f, const std::vector<log::Field>& more) {
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

/// Checks that every event of one operation is in its span with `always`,
/// that the last ones carry `at_end` too, that its node and relay calls are
/// in the node's and the relay mailbox's spans inside it, and counts the
/// events of its store steps and of those calls.
struct SpanCheck {
    std::size_t node_events{0};
    std::size_t pool_events{0};
    std::size_t relay_events{0};

    void operation(const std::vector<SpanCapture::Seen>& seen, const std::string& name,
                   const std::vector<log::Field>& always, const std::vector<log::Field>& at_end = {}) {
        ASSERT_FALSE(seen.empty()) << name;
        for (const auto& [e, thread] : seen) {
            ASSERT_FALSE(e.spans.empty()) << name << ": " << e.target << " " << e.message;
            EXPECT_EQ(e.spans[0].name, name) << e.message;
            EXPECT_TRUE(holds(e.spans[0].fields, always)) << name << ": " << log::line_of(e);
            if (e.target == "korvo_node::client") {
                ++node_events;
                EXPECT_EQ(e.spans.back().fields, (std::vector<log::Field>{{"node", "configured node"}}))
                    << log::line_of(e);
                EXPECT_GE(e.spans.size(), 2u) << log::line_of(e);
            }
            if (e.target.starts_with("korvo_murabox::")) {
                ++relay_events;
                const auto& call = e.spans.back();
                EXPECT_TRUE(call.name == "murabox_mailbox_drain" || call.name == "murabox_mailbox_post")
                    << log::line_of(e);
                EXPECT_TRUE(holds(call.fields, {{"transport", "murabox"}})) << log::line_of(e);
                EXPECT_GE(e.spans.size(), 2u) << log::line_of(e);
            }
            if (thread == "korvo-blocking") ++pool_events;
        }
        EXPECT_TRUE(holds(seen.back().event.spans[0].fields, at_end))
            << name << ": " << log::line_of(seen.back().event);
    }
};

}  // namespace korvo::wallet::ops_testing
