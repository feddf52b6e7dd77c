#include "korvo/tor/session.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "log.hpp"

namespace korvo::tor {

TorSession::TorSession(std::filesystem::path wallet_folder, std::chrono::milliseconds connect_timeout)
    : marker_(wallet_folder / std::string(kTorExpectedFile)),
      node_(std::make_shared<TorRouteCell>(connect_timeout)),
      relay_(std::make_shared<TorRouteCell>(connect_timeout)) {
    std::error_code ec;
    if (std::filesystem::exists(marker_, ec)) {
        node_->set_waiting();
        relay_->set_waiting();
    }
}

void TorSession::expect() {
    {
        std::lock_guard l(mu_);
        expected_ = true;
        if (!handle_) {
            node_->set_waiting();
            relay_->set_waiting();
        }
    }
    // An empty file: created when missing, emptied when present.
    int fd = ::open(marker_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::fsync(fd) != 0) {
        log(store::LogLevel::Warn, kProcessTarget, "tor expectation not recorded",
            {{"transport", "tor"}, {"error", std::error_code(errno, std::generic_category()).message()}});
    }
    if (fd >= 0) ::close(fd);
}

void TorSession::launched(std::shared_ptr<TorHandle> handle) {
    std::lock_guard l(mu_);
    handle_ = handle;
    node_->set_tor(handle);
    relay_->set_tor(std::move(handle));
}

std::shared_ptr<TorHandle> TorSession::running() const {
    std::lock_guard l(mu_);
    return handle_;
}

asio::awaitable<TorSession::StopOutcome> TorSession::stop() {
    std::shared_ptr<TorHandle> old;
    StopOutcome outcome;
    {
        std::lock_guard l(mu_);
        old = std::move(handle_);
        handle_.reset();
        if (expected_) {
            expected_ = false;
            outcome = StopOutcome::Keep;
            if (old) {
                node_->set_waiting();
                relay_->set_waiting();
            }
        } else {
            outcome = StopOutcome::Forget;
            node_->set_off();
            relay_->set_off();
        }
    }
    if (outcome == StopOutcome::Forget) {
        std::error_code ec;
        std::filesystem::remove(marker_, ec);
        if (ec) log(store::LogLevel::Warn, kProcessTarget, "tor expectation not removed", {{"transport", "tor"}, {"error", ec.message()}});
    }
    if (old) co_await old->stop();
    co_return outcome;
}

}  // namespace korvo::tor
