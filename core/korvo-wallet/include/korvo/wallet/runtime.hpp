#pragma once
// The task runtime of the wallet core: two worker threads named "korvo" that
// run the asynchronous operations, and a separate blocking pool for SQLite,
// password stretching and file work, which operations await.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <cstddef>
#include <thread>
#include <vector>

namespace korvo::wallet {

class TaskRuntime {
public:
    static constexpr std::size_t kWorkerThreads = 2;
    /// The blocking pool has at least this many threads, and one more than
    /// there are cores where there are more: the restore scan rewinds on
    /// every core, and store jobs still find a free thread at once.
    static constexpr std::size_t kDefaultBlockingThreads = 4;
    static std::size_t default_blocking_threads() noexcept;

    explicit TaskRuntime(std::size_t blocking_threads = default_blocking_threads());
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;
    /// Shuts down: running jobs finish, queued jobs are dropped unstarted.
    ~TaskRuntime();

    /// Where an operation (a coroutine) runs: a strand of its own on the
    /// worker threads. What it starts side by side (lookups, a connect raced
    /// against its timer) takes the same strand, so no two of its parts run
    /// at once: Asio's parallel groups are not safe otherwise, as a group
    /// launched on one thread may complete and resume its awaiting coroutine
    /// on the other before the launch is done with that coroutine's
    /// cancellation slot. Separate operations still run side by side.
    boost::asio::any_io_executor executor() { return boost::asio::make_strand(workers_); }
    /// Where blocking jobs run.
    boost::asio::any_io_executor blocking_executor() noexcept { return blocking_.get_executor(); }
    /// Stops both pools, joins their threads and destroys what is still
    /// queued on them, so that no queued job or suspended operation keeps
    /// the runtime, a wallet's environment or its open store alive;
    /// idempotent. Nothing is run on the runtime afterwards.
    void shutdown();

private:
    /// An io_context whose queued work can be destroyed before the context
    /// itself (which a queued job may be what keeps alive).
    class Context : public boost::asio::io_context {
    public:
        using boost::asio::io_context::io_context;
        using boost::asio::execution_context::shutdown;
    };

    Context workers_;
    Context blocking_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> workers_guard_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> blocking_guard_;
    std::vector<std::thread> threads_;
};

}  // namespace korvo::wallet
