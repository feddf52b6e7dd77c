#pragma once
// The task runtime of the wallet core: two worker threads named "korvo" that
// run the asynchronous operations, and a separate blocking pool for SQLite,
// password stretching and file work, which operations await.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <cstddef>
#include <memory>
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
    /// The operation's log span goes with its work from thread to thread;
    /// it starts in the span current where `executor()` is called.
    boost::asio::any_io_executor executor();
    /// Where blocking jobs run, each in the log span current where it was
    /// handed over.
    boost::asio::any_io_executor blocking_executor();
    /// Stops both pools, joins their threads and destroys what is still
    /// queued on them, so that no queued job or suspended operation keeps
    /// the runtime, a wallet's environment or its open store alive;
    /// idempotent. Nothing is run on the runtime afterwards. Called on one of
    /// the runtime's own threads (work it ran let go of the last share of
    /// it), a helper thread does the joining and the destroying once that
    /// thread is out of the pool.
    void shutdown();
    /// Whether the calling thread is one of the runtime's own.
    bool on_own_thread() const noexcept;

  private:
    struct Pools;  // the two io_contexts, their work guards and threads
    std::shared_ptr<Pools> pools_;
};

}  // namespace korvo::wallet
