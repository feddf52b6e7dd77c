// The scan's cancel flag.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "korvo/wallet/scan.hpp"

namespace korvo::wallet::scan {

namespace asio = boost::asio;

// The listeners are swapped out under the lock and run after it is released, so a callback can
// call requested, forget or on_raise without blocking on mu_. A second raise finds the map empty
// and runs none of them again.
void CancelFlag::raise() {
    std::map<std::uint64_t, std::function<void()>> wake;
    {
        std::lock_guard lock(mu_);
        raised_ = true;
        wake.swap(listeners_);
    }
    for (auto& [id, f] : wake) f();
}

bool CancelFlag::requested() const {
    std::lock_guard lock(mu_);
    return raised_;
}

// The test of raised_ and the insert share one lock, so a raise on another thread cannot slip
// between them and leave f waiting. A result of 0 means f has already run, on the caller's thread.
std::uint64_t CancelFlag::on_raise(std::function<void()> f) {
    {
        std::lock_guard lock(mu_);
        if (!raised_) {
            const auto id = ++next_id_;
            listeners_.emplace(id, std::move(f));
            return id;
        }
    }
    f();
    return 0;
}

void CancelFlag::forget(std::uint64_t id) {
    std::lock_guard lock(mu_);
    listeners_.erase(id);
}

asio::awaitable<void> CancelFlag::cancelled() {
    auto self = shared_from_this();
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [&](auto handler) {
            auto ex = asio::get_associated_executor(handler);
            // std::function needs a copyable target and the handler is move-only, so the lambda
            // holds it through a shared_ptr.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            self->on_raise([shared, ex]() mutable { asio::post(ex, std::move(*shared)); });
        },
        asio::use_awaitable);
}

std::shared_ptr<CancelFlag> new_cancel_flag() { return std::make_shared<CancelFlag>(); }
void raise_cancel_flag(CancelFlag& flag) { flag.raise(); }

}  // namespace korvo::wallet::scan
