#include "korvo/wallet/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

#include "korvo/log/span.hpp"

namespace korvo::wallet {

namespace {

/// An io_context whose queued work can be destroyed before the context
/// itself (which a queued job may be what keeps alive).
class Context : public boost::asio::io_context {
  public:
    using boost::asio::execution_context::shutdown;
    using boost::asio::io_context::io_context;
};

void run_named(boost::asio::io_context& io, const char* name) {
    pthread_setname_np(pthread_self(), name);
    io.run();
}

// ------------------------------------------------------------------ spans
//
// An operation's log span must follow it wherever its work runs. A thread's
// current span alone does not: a coroutine stops at each wait and goes on
// later, maybe on the other worker, while the thread runs other operations'
// work meanwhile. So every piece of work the runtime schedules carries a
// span and makes it current while it runs.
//
// An operation (its strand) has a slot holding the span its work left
// current when it last stopped; its next piece of work starts in it, on
// whichever thread, and a span entered or left by a coroutine in between
// lands in the slot. Work handed to the blocking pool takes the span that was
// current where it was handed over.

/// The span an operation's work was in when it last stopped.
struct SpanSlot {
    log::SpanPtr span;
};

thread_local SpanSlot* t_slot = nullptr;

/// Puts the thread's span and slot back when the work ends (also when it throws).
class SlotScope {
  public:
    SlotScope(SpanSlot* slot, log::SpanPtr span) : slot_(slot), outer_(std::exchange(t_slot, slot)) {
        before_ = log::exchange_current_span(std::move(span));
    }
    SlotScope(const SlotScope&) = delete;
    SlotScope& operator=(const SlotScope&) = delete;
    ~SlotScope() {
        auto left = log::exchange_current_span(std::move(before_));
        if (slot_) slot_->span = std::move(left);
        t_slot = outer_;
    }

  private:
    SpanSlot* slot_;
    SpanSlot* outer_;
    log::SpanPtr before_;
};

/// The work of one operation: runs in the span its slot holds.
struct InSlot {
    std::shared_ptr<SpanSlot> slot;

    template <typename F>
    auto wrap(F&& f) const {
        return [slot = slot, f = std::forward<F>(f)]() mutable {
            // Work of the same operation run inline is already in its span.
            if (t_slot == slot.get()) return f();
            SlotScope scope(slot.get(), slot->span);
            f();
        };
    }
    bool operator==(const InSlot&) const = default;
};

/// Work handed over from elsewhere: runs in the span current at the handing over.
struct AtSubmit {
    template <typename F>
    auto wrap(F&& f) const {
        return [span = log::current_span(), f = std::forward<F>(f)]() mutable {
            SlotScope scope(nullptr, span);
            f();
        };
    }
    bool operator==(const AtSubmit&) const = default;
};

/// An executor that runs every piece of work given to it in a span chosen by
/// `Carry`, on the executor it wraps; every property is the wrapped one's.
template <typename Inner, typename Carry>
class SpanExecutor {
  public:
    SpanExecutor(Inner inner, Carry carry) : inner_(std::move(inner)), carry_(std::move(carry)) {}

    template <typename F>
    void execute(F&& f) const {
        inner_.execute(carry_.wrap(std::forward<F>(f)));
    }
    template <typename P>
    requires boost::asio::can_query<const Inner&, const P&>::value decltype(auto) query(const P& p) const noexcept {
        return boost::asio::query(inner_, p);
    }
    template <typename P>
    requires boost::asio::can_require<const Inner&, const P&>::value auto require(const P& p) const {
        using Next = std::decay_t<decltype(boost::asio::require(inner_, p))>;
        return SpanExecutor<Next, Carry>(boost::asio::require(inner_, p), carry_);
    }
    template <typename P>
    requires boost::asio::can_prefer<const Inner&, const P&>::value auto prefer(const P& p) const {
        using Next = std::decay_t<decltype(boost::asio::prefer(inner_, p))>;
        return SpanExecutor<Next, Carry>(boost::asio::prefer(inner_, p), carry_);
    }
    friend bool operator==(const SpanExecutor& a, const SpanExecutor& b) noexcept {
        return a.inner_ == b.inner_ && a.carry_ == b.carry_;
    }
    friend bool operator!=(const SpanExecutor& a, const SpanExecutor& b) noexcept { return !(a == b); }

  private:
    Inner inner_;
    Carry carry_;
};

template <typename Inner, typename Carry>
SpanExecutor<Inner, Carry> carrying(Inner inner, Carry carry) {
    return SpanExecutor<Inner, Carry>(std::move(inner), std::move(carry));
}

}  // namespace

struct TaskRuntime::Pools {
    Context workers;
    Context blocking;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> workers_guard{
        boost::asio::make_work_guard(workers)};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> blocking_guard{
        boost::asio::make_work_guard(blocking)};
    std::vector<std::thread> threads;
    /// The threads' ids, fixed once they are made: read while another
    /// thread may be joining `threads`.
    std::vector<std::thread::id> ids;
    std::atomic<bool> stopped{false};
    std::atomic<bool> helper{false};
    std::atomic<bool> dropped{false};
    std::mutex joining;

    // What is still queued holds shares of wallet environments, and through
    // them of the runtime: left in the queues it would never be freed.
    // Dropping the blocking jobs hands their awaiting operations to the
    // workers' queue, whose turn comes next; their frames go with it.
    void drop_queued() {
        blocking.shutdown();
        workers.shutdown();
    }

    /// Joins every thread (a caller that comes while another joins waits
    /// for it), then drops what is queued, once. The drop runs outside the
    /// lock: what it frees may be the runtime's last holder, whose release
    /// shuts the runtime down again on this thread.
    void join_and_drop() {
        {
            std::lock_guard lock(joining);
            for (auto& t : threads) {
                if (t.joinable()) t.join();
            }
        }
        if (!dropped.exchange(true)) drop_queued();
    }
};

std::size_t TaskRuntime::default_blocking_threads() noexcept {
    return std::max<std::size_t>(kDefaultBlockingThreads, std::thread::hardware_concurrency() + 1);
}

TaskRuntime::TaskRuntime(std::size_t blocking_threads) : pools_(std::make_shared<Pools>()) {
    if (blocking_threads == 0) blocking_threads = 1;
    Pools* p = pools_.get();
    for (std::size_t i = 0; i < kWorkerThreads; ++i) {
        p->threads.emplace_back([p] { run_named(p->workers, "korvo"); });
    }
    for (std::size_t i = 0; i < blocking_threads; ++i) {
        p->threads.emplace_back([p] { run_named(p->blocking, "korvo-blocking"); });
    }
    for (const auto& t : p->threads) p->ids.push_back(t.get_id());
}

TaskRuntime::~TaskRuntime() { shutdown(); }

boost::asio::any_io_executor TaskRuntime::executor() {
    // A new operation starts in the span of whoever starts it.
    return carrying(boost::asio::make_strand(pools_->workers),
                    InSlot{std::make_shared<SpanSlot>(SpanSlot{log::current_span()})});
}

boost::asio::any_io_executor TaskRuntime::blocking_executor() {
    return carrying(pools_->blocking.get_executor(), AtSubmit{});
}

bool TaskRuntime::on_own_thread() const noexcept {
    const auto self = std::this_thread::get_id();
    const auto& ids = pools_->ids;
    return std::find(ids.begin(), ids.end(), self) != ids.end();
}

void TaskRuntime::shutdown() {
    auto& p = *pools_;
    if (!p.stopped.exchange(true)) {
        p.workers_guard.reset();
        p.blocking_guard.reset();
        // Jobs still queued on the blocking pool are dropped; their awaiting
        // operations learn so when the job objects are destroyed.
        p.blocking.stop();
        p.workers.stop();
    }
    if (on_own_thread()) {
        // This thread is inside one of the pools and cannot join itself; the
        // pools must outlive its return from them. A helper thread keeps
        // them, joins every thread and then drops what is queued.
        if (!p.helper.exchange(true)) std::thread([pools = pools_] { pools->join_and_drop(); }).detach();
        return;
    }
    // Any other caller returns once no thread of the runtime runs, whoever
    // began the shutdown (the process may be about to exit).
    p.join_and_drop();
}

}  // namespace korvo::wallet
