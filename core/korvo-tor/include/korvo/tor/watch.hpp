#pragma once
// A watched value: readers see the latest value with its version, and every
// change (or the end of the source) wakes every waiter.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace korvo::tor {

/// The longest a waiter can miss a change by.
inline constexpr std::chrono::milliseconds kRecheck{100};

template <class T>
class Watch {
  public:
    explicit Watch(T initial) : value_(std::move(initial)) {}

    std::pair<T, std::uint64_t> get() const {
        std::lock_guard l(mu_);
        return {value_, version_};
    }
    T value() const { return get().first; }
    bool ended() const {
        std::lock_guard l(mu_);
        return ended_;
    }
    /// Stores the value and wakes the waiters; an equal value is not
    /// republished unless `always`.
    void set(T v, bool always = false) {
        std::vector<std::weak_ptr<boost::asio::steady_timer>> wake;
        {
            std::lock_guard l(mu_);
            if (!always && value_ == v) return;
            value_ = std::move(v);
            ++version_;
            wake.swap(waiters_);
        }
        notify(wake);
    }
    /// No further change will come.
    void end() {
        std::vector<std::weak_ptr<boost::asio::steady_timer>> wake;
        {
            std::lock_guard l(mu_);
            ended_ = true;
            ++version_;
            wake.swap(waiters_);
        }
        notify(wake);
    }
    /// Completes once the version differs from `seen` (or the waiting task
    /// is cancelled, or the deadline passes), at the latest a short while
    /// after the change; gives the version then. Callers look again.
    boost::asio::awaitable<std::uint64_t> changed(
        std::uint64_t seen,
        std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max()) {
        auto ex = co_await boost::asio::this_coro::executor;
        // A wake-up that comes after the check below but before the timer's
        // wait has begun finds nothing to cancel: the wait then ends by
        // itself after the recheck interval, so no change is lost for good.
        const auto recheck = std::chrono::steady_clock::now() + kRecheck;
        auto timer = std::make_shared<boost::asio::steady_timer>(ex, std::min(deadline, recheck));
        {
            std::lock_guard l(mu_);
            if (version_ != seen) co_return version_;
            waiters_.push_back(timer);
        }
        boost::system::error_code ec;
        co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
        std::lock_guard l(mu_);
        co_return version_;
    }

  private:
    static void notify(std::vector<std::weak_ptr<boost::asio::steady_timer>>& wake) {
        for (auto& w : wake)
            if (auto t = w.lock()) boost::asio::post(t->get_executor(), [t] { t->cancel(); });
    }
    mutable std::mutex mu_;
    T value_;
    std::uint64_t version_{0};
    bool ended_{false};
    std::vector<std::weak_ptr<boost::asio::steady_timer>> waiters_;
};

}  // namespace korvo::tor
