#include "korvo/wallet/runtime.hpp"

#include <pthread.h>

#include <algorithm>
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
    bool stopped{false};

    // What is still queued holds shares of wallet environments, and through
    // them of the runtime: left in the queues it would never be freed.
    // Dropping the blocking jobs hands their awaiting operations to the
    // workers' queue, whose turn comes next; their frames go with it.
    void drop_queued() {
        blocking.shutdown();
        workers.shutdown();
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
}

TaskRuntime::~TaskRuntime() { shutdown(); }

boost::asio::any_io_executor TaskRuntime::executor() { return boost::asio::make_strand(pools_->workers); }

boost::asio::any_io_executor TaskRuntime::blocking_executor() noexcept { return pools_->blocking.get_executor(); }

bool TaskRuntime::on_own_thread() const noexcept {
    const auto self = std::this_thread::get_id();
    const auto& threads = pools_->threads;
    return std::any_of(threads.begin(), threads.end(), [&](const std::thread& t) { return t.get_id() == self; });
}

void TaskRuntime::shutdown() {
    auto& p = *pools_;
    if (p.stopped) return;
    p.stopped = true;
    p.workers_guard.reset();
    p.blocking_guard.reset();
    // Jobs still queued on the blocking pool are dropped; their awaiting
    // operations learn so when the job objects are destroyed.
    p.blocking.stop();
    p.workers.stop();
    if (on_own_thread()) {
        // This thread is inside one of the pools and cannot join itself; the
        // pools must outlive its return from them. A helper thread keeps
        // them, joins every thread and then drops what is queued.
        std::thread([pools = pools_] {
            for (auto& t : pools->threads) t.join();
            pools->threads.clear();
            pools->drop_queued();
        }).detach();
        return;
    }
    for (auto& t : p.threads) {
        if (t.joinable()) t.join();
    }
    p.threads.clear();
    p.drop_queued();
}

}  // namespace korvo::wallet
