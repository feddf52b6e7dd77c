#include "session/operations.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vector>

namespace korvo::ffi::session {

namespace asio = boost::asio;

std::uint64_t OperationRegistry::begin(Entry e) {
    std::lock_guard lk(mu_);
    const auto id = next_++;
    tasks_[id] = std::move(e);
    return id;
}

void OperationRegistry::end(std::uint64_t id) {
    std::lock_guard lk(mu_);
    tasks_.erase(id);
}

bool OperationRegistry::abort_all() {
    std::vector<Entry> taken;
    {
        std::lock_guard lk(mu_);
        for (auto& [id, e] : tasks_)
            if (e.signal) taken.push_back(std::move(e));
    }
    // Each call is answered `cancelled` before its task is told to stop: the
    // task's own end (a node request it sees aborted, say) may come on
    // another thread at once and must find the call answered. A signal is
    // emitted on its task's strand, never beside the running task.
    bool all = true;
    for (auto& e : taken) {
        try {
            if (e.answer_cancelled) e.answer_cancelled();
            asio::post(e.strand, [sig = e.signal] { sig->emit(asio::cancellation_type::terminal); });
        } catch (...) {
            all = false;  // the others are still aborted
        }
    }
    return all;
}

std::size_t OperationRegistry::running() const {
    std::lock_guard lk(mu_);
    return tasks_.size();
}

ServersGate::Hold::~Hold() {
    if (!gate_) return;
    std::lock_guard lk(gate_->mu_);
    if (exclusive_)
        gate_->held_ = false;
    else
        --gate_->sharers_;
}

bool ServersGate::try_shared() {
    std::lock_guard lk(mu_);
    if (held_ || holders_waiting_ > 0) return false;
    ++sharers_;
    return true;
}

bool ServersGate::try_exclusive() {
    std::lock_guard lk(mu_);
    if (held_ || sharers_ > 0) return false;
    held_ = true;
    --holders_waiting_;
    return true;
}

asio::awaitable<ServersGate::Hold> ServersGate::shared() {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!try_shared()) {
        timer.expires_after(kGatePoll);
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return Hold(this, false);
}

asio::awaitable<ServersGate::Hold> ServersGate::exclusive() {
    {
        std::lock_guard lk(mu_);
        ++holders_waiting_;
    }
    struct Waiting {
        ServersGate* g;
        bool done{false};
        ~Waiting() {
            if (done) return;
            std::lock_guard lk(g->mu_);
            --g->holders_waiting_;
        }
    } waiting{this};
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!try_exclusive()) {
        timer.expires_after(kGatePoll);
        co_await timer.async_wait(asio::use_awaitable);
    }
    waiting.done = true;
    co_return Hold(this, true);
}

}  // namespace korvo::ffi::session
