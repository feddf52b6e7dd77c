#pragma once
// The task runtime of the wallet core: two worker threads named "korvo" that
// run the asynchronous operations, and a separate blocking pool for SQLite,
// password stretching and file work, which operations await.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <thread>
#include <vector>

namespace korvo::wallet {

class TaskRuntime {
public:
    static constexpr std::size_t kWorkerThreads = 2;
    /// The blocking pool has at least this many threads, and one per core
    /// where there are more cores (the restore scan rewinds on all of them).
    static constexpr std::size_t kDefaultBlockingThreads = 4;
    static std::size_t default_blocking_threads() noexcept;

    explicit TaskRuntime(std::size_t blocking_threads = default_blocking_threads());
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;
    /// Shuts down: running jobs finish, queued jobs are dropped unstarted.
    ~TaskRuntime();

    /// Where operations (coroutines) run.
    boost::asio::any_io_executor executor() noexcept { return workers_.get_executor(); }
    /// Where blocking jobs run.
    boost::asio::any_io_executor blocking_executor() noexcept { return blocking_.get_executor(); }
    /// Stops both pools and joins their threads; idempotent.
    void shutdown();

private:
    boost::asio::io_context workers_;
    boost::asio::io_context blocking_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> workers_guard_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> blocking_guard_;
    std::vector<std::thread> threads_;
};

}  // namespace korvo::wallet
