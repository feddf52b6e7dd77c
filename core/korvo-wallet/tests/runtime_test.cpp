// The task runtime: the parts of one operation take turns on the worker
// threads, while separate operations run side by side.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "korvo/wallet/runtime.hpp"

namespace korvo::wallet {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

/// How many parts are running at once, and the most there ever were.
struct Overlap {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};

    void enter() {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --inside; }
};

asio::awaitable<void> part(Overlap& o) {
    for (int i = 0; i < 3; ++i) {
        o.enter();
        std::this_thread::sleep_for(10ms);
        o.leave();
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
}

// A parallel group launched on one worker thread must not complete on the
// other while the launch still uses the awaiting coroutine.
TEST(TaskRuntime, PartsOfOneOperationTakeTurns) {
    TaskRuntime runtime(1);
    Overlap o;
    auto op = [&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        using Op = decltype(asio::co_spawn(ex, part(o), asio::deferred));
        std::vector<Op> ops;
        for (int i = 0; i < 3; ++i) ops.push_back(asio::co_spawn(ex, part(o), asio::deferred));
        co_await asio::experimental::make_parallel_group(std::move(ops))
            .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    };
    asio::co_spawn(runtime.executor(), op(), asio::use_future).get();
    EXPECT_EQ(o.most.load(), 1);
}

TEST(TaskRuntime, SeparateOperationsRunSideBySide) {
    TaskRuntime runtime(1);
    std::atomic<int> arrived{0};
    // Each holds its worker thread until the other has arrived too.
    auto meet = [&]() -> asio::awaitable<bool> {
        ++arrived;
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (arrived.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
        co_return arrived.load() == 2;
    };
    auto a = asio::co_spawn(runtime.executor(), meet(), asio::use_future);
    auto b = asio::co_spawn(runtime.executor(), meet(), asio::use_future);
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
}

// Work the runtime runs may hold the last share of it (an operation that
// outlived its wallet): letting go of it there shuts the runtime down
// without joining the thread it runs on.
TEST(TaskRuntime, LastShareDroppedByItsOwnWorkShutsItDown) {
    for (int i = 0; i < 2; ++i) {
        auto runtime = std::make_shared<TaskRuntime>(1);
        auto ex = i == 0 ? runtime->executor() : runtime->blocking_executor();
        std::promise<void> released;
        asio::post(ex, [keep = std::move(runtime), &released]() mutable {
            keep.reset();
            released.set_value();
        });
        EXPECT_EQ(released.get_future().wait_for(30s), std::future_status::ready);
    }
}

}  // namespace
}  // namespace korvo::wallet
