// The watched value: every change wakes a waiter, also one that comes while
// the waiter is still on its way into the wait, on a pool of threads.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <thread>

#include "korvo/tor/watch.hpp"

namespace korvo::tor {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

constexpr int kRounds = 20000;

/// Waits for each value in turn, without a deadline, saying before each wait
/// which value it waits to see replaced.
asio::awaitable<int> wait_for_each(std::shared_ptr<Watch<int>> w, std::atomic<int>* asked) {
    for (int i = 0; i < kRounds; ++i) {
        auto [value, version] = w->get();
        while (value == i) {
            asked->store(i + 1);
            co_await w->changed(version);
            std::tie(value, version) = w->get();
        }
    }
    co_return w->value();
}

TEST(Watch, NoChangeIsLostBetweenTheCheckAndTheWait) {
    // The waiter waits for each value in turn without a deadline; the setter
    // sets the next one as soon as the waiter says it is about to wait. A
    // wake-up lost in between leaves the waiter waiting for good.
    asio::thread_pool pool(2);
    auto w = std::make_shared<Watch<int>>(0);
    std::atomic<int> asked{0};
    auto waiter = asio::co_spawn(pool, wait_for_each(w, &asked), asio::use_future);
    std::thread setter([&] {
        for (int i = 1; i <= kRounds; ++i) {
            while (asked.load() < i) std::this_thread::yield();
            w->set(i);
        }
    });
    const auto status = waiter.wait_for(60s);
    EXPECT_EQ(status, std::future_status::ready) << "a change was lost at round " << asked.load();
    setter.join();
    if (status != std::future_status::ready) {
        pool.stop();  // a lost wake-up is not in the list of waiters any more: nothing else frees it
        pool.join();
        return;
    }
    EXPECT_EQ(waiter.get(), kRounds);
    pool.join();
}

TEST(Watch, TheEndWakesAWaiterAndADeadlineEndsTheWait) {
    asio::thread_pool pool(2);
    auto w = std::make_shared<Watch<int>>(0);
    const auto version = w->get().second;
    auto timed = asio::co_spawn(
        pool, [w, version]() { return w->changed(version, std::chrono::steady_clock::now() + 50ms); },
        asio::use_future);
    ASSERT_EQ(timed.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(timed.get(), version) << "nothing changed";
    auto waiting = asio::co_spawn(
        pool, [w, version]() { return w->changed(version); }, asio::use_future);
    std::this_thread::sleep_for(20ms);
    w->end();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_NE(waiting.get(), version);
    EXPECT_TRUE(w->ended());
    pool.join();
}

}  // namespace
}  // namespace korvo::tor
