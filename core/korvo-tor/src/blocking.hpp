#pragma once
// Runs a function on the blocking pool and resumes the awaiting coroutine on
// its own executor with the result.
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace korvo::tor {

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_blocking(boost::asio::any_io_executor pool, F f) {
    using R = std::invoke_result_t<F&>;
    auto result = std::make_shared<std::optional<R>>();
    // Named, not a temporary of the co_await expression: g++ 12 destroys such
    // temporaries twice.
    auto initiate = [pool, result, f = std::move(f)](auto handler) mutable {
        auto ex = boost::asio::get_associated_executor(handler);
        boost::asio::post(pool, [result, f = std::move(f), h = std::move(handler), ex]() mutable {
            result->emplace(f());
            boost::asio::post(ex, std::move(h));
        });
    };
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(std::move(initiate),
                                                                                        boost::asio::use_awaitable);
    co_return std::move(**result);
}

}  // namespace korvo::tor
