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
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace korvo::tor {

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
        std::vector<std::weak_ptr<Signal>> wake;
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
        std::vector<std::weak_ptr<Signal>> wake;
        {
            std::lock_guard l(mu_);
            ended_ = true;
            ++version_;
            wake.swap(waiters_);
        }
        notify(wake);
    }
    /// Completes once the version differs from `seen` (or the waiting task
    /// is cancelled, or the deadline passes); gives the version then.
    boost::asio::awaitable<std::uint64_t> changed(std::uint64_t seen,
                                                  std::chrono::steady_clock::time_point deadline =
                                                      std::chrono::steady_clock::time_point::max()) {
        using namespace boost::asio::experimental::awaitable_operators;
        auto ex = co_await boost::asio::this_coro::executor;
        // A wake-up is kept in the signal until it is taken, so one that comes
        // before the wait has begun is never lost.
        auto signal = std::make_shared<Signal>(ex, 1);
        {
            std::lock_guard l(mu_);
            if (version_ != seen) co_return version_;
            waiters_.push_back(signal);
        }
        boost::system::error_code woken, timed;
        if (deadline == std::chrono::steady_clock::time_point::max()) {
            co_await signal->async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, woken));
        } else {
            boost::asio::steady_timer timer(ex, deadline);
            co_await (signal->async_receive(boost::asio::redirect_error(boost::asio::use_awaitable, woken)) ||
                      timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, timed)));
        }
        std::lock_guard l(mu_);
        co_return version_;
    }

private:
    using Signal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
    static void notify(std::vector<std::weak_ptr<Signal>>& wake) {
        for (auto& w : wake)
            if (auto s = w.lock()) s->try_send(boost::system::error_code{});
    }
    mutable std::mutex mu_;
    T value_;
    std::uint64_t version_{0};
    bool ended_{false};
    std::vector<std::weak_ptr<Signal>> waiters_;
};

}  // namespace korvo::tor
