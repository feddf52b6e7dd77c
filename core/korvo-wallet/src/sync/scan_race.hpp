#pragma once
// The scan's node calls, each raced against the scan's cancel flag.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "korvo/node/client.hpp"
#include "korvo/wallet/scan.hpp"

namespace korvo::wallet::scan::detail {

namespace asio = boost::asio;
using errors::WalletError;

template <typename T>
using Scan = std::expected<T, ScanError>;

inline ScanError node_failure(const node::NodeError& e) { return ScanError(WalletError::node(e.chain())); }

/// One node call raced against the cancel flag: whichever settles first
/// resumes the scan. A call that loses runs on to its end in the
/// background (it keeps the node client alive) and its answer is dropped.
template <typename T>
struct Race {
    std::mutex mu;
    bool settled{false};
    bool cancelled{false};
    bool failed{false};
    std::uint64_t listener{0};
    std::optional<std::expected<T, node::NodeError>> answer;
    std::move_only_function<void()> resume;

    template <typename F>
    void settle(F&& fill) {
        std::move_only_function<void()> take;
        {
            std::lock_guard lock(mu);
            if (settled) return;
            settled = true;
            fill();
            take = std::move(resume);
        }
        if (take) take();
    }
};

/// Runs `call` against the cancel flag; the flag wins ties.
template <typename T>
asio::awaitable<Scan<T>> raced(std::shared_ptr<CancelFlag> cancel, std::shared_ptr<node::NodeClient> keep,
                               asio::awaitable<std::expected<T, node::NodeError>> call) {
    if (cancel->requested()) co_return std::unexpected(ScanError::cancelled());
    auto race = std::make_shared<Race<T>>();
    auto ex = co_await asio::this_coro::executor;
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&](auto handler) {
            // Everything is taken out of the coroutine frame first: once the
            // race settles the frame may resume on another thread at once.
            auto r = race;
            auto flag = cancel;
            auto k = keep;
            auto exec = ex;
            auto work = std::move(call);
            auto hex = asio::get_associated_executor(handler);
            r->resume = [h = std::move(handler), hex]() mutable { asio::post(hex, std::move(h)); };
            const auto id = flag->on_raise([r] { r->settle([&] { r->cancelled = true; }); });
            {
                std::lock_guard lock(r->mu);
                r->listener = id;
            }
            asio::co_spawn(exec, std::move(work), [r, k](std::exception_ptr e, std::expected<T, node::NodeError> a) {
                r->settle([&] {
                    if (e) {
                        r->failed = true;
                    } else {
                        r->answer.emplace(std::move(a));
                    }
                });
            });
        },
        asio::use_awaitable);
    std::uint64_t listener = 0;
    {
        std::lock_guard lock(race->mu);
        listener = race->listener;
    }
    cancel->forget(listener);
    if (race->cancelled || cancel->requested()) co_return std::unexpected(ScanError::cancelled());
    if (race->failed || !race->answer) {
        co_return std::unexpected(
            ScanError(WalletError::task(errors::TaskFailure{errors::TaskFailure::Kind::Panicked})));
    }
    auto& answer = *race->answer;
    if (!answer) co_return std::unexpected(node_failure(answer.error()));
    co_return std::move(*answer);
}

}  // namespace korvo::wallet::scan::detail
