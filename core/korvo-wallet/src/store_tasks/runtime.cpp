#include "korvo/wallet/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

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

boost::asio::any_io_executor TaskRuntime::executor() { return boost::asio::make_strand(pools_->workers); }

boost::asio::any_io_executor TaskRuntime::blocking_executor() noexcept { return pools_->blocking.get_executor(); }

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
