#include "korvo/wallet/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace korvo::wallet {

namespace {
void run_named(boost::asio::io_context& io, const char* name) {
    pthread_setname_np(pthread_self(), name);
    io.run();
}
}  // namespace

std::size_t TaskRuntime::default_blocking_threads() noexcept {
    return std::max<std::size_t>(kDefaultBlockingThreads, std::thread::hardware_concurrency() + 1);
}

TaskRuntime::TaskRuntime(std::size_t blocking_threads)
    : workers_guard_(boost::asio::make_work_guard(workers_)),
      blocking_guard_(boost::asio::make_work_guard(blocking_)) {
    if (blocking_threads == 0) blocking_threads = 1;
    for (std::size_t i = 0; i < kWorkerThreads; ++i) {
        threads_.emplace_back([this] { run_named(workers_, "korvo"); });
    }
    for (std::size_t i = 0; i < blocking_threads; ++i) {
        threads_.emplace_back([this] { run_named(blocking_, "korvo-blocking"); });
    }
}

TaskRuntime::~TaskRuntime() { shutdown(); }

void TaskRuntime::shutdown() {
    if (threads_.empty()) return;
    workers_guard_.reset();
    blocking_guard_.reset();
    // Jobs still queued on the blocking pool are dropped; their awaiting
    // operations learn so when the job objects are destroyed.
    blocking_.stop();
    workers_.stop();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
    // What is still queued holds shares of wallet environments, and through
    // them of this runtime: left in the queues it would never be freed.
    // Dropping the blocking jobs hands their awaiting operations to the
    // workers' queue, whose turn comes next; their frames go with it.
    blocking_.shutdown();
    workers_.shutdown();
}

}  // namespace korvo::wallet
