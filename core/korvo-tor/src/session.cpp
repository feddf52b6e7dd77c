#include "korvo/tor/session.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace korvo::tor {

TorSession::TorSession(std::filesystem::path wallet_folder, std::chrono::milliseconds connect_timeout)
    : marker_(wallet_folder / std::string(kTorExpectedFile)),
      node_(std::make_shared<TorRouteCell>(connect_timeout)),
      relay_(std::make_shared<TorRouteCell>(connect_timeout)) {
    if (marker_present()) routes_waiting();
}

bool TorSession::marker_present() const {
    std::error_code ec;
    return std::filesystem::exists(marker_, ec) && !ec;
}

void TorSession::routes_waiting() {
    node_->set_waiting();
    relay_->set_waiting();
}

void TorSession::routes_off() {
    node_->set_off();
    relay_->set_off();
}

void TorSession::launched(std::shared_ptr<TorHandle> handle) {
    {
        std::unique_lock l(mu_);
        handle_ = handle;
    }
    // The cells are never changed while the handle cell is held.
    node_->set_tor(handle);
    relay_->set_tor(std::move(handle));
}

void TorSession::clear_running() {
    std::unique_lock l(mu_);
    handle_.reset();
}

std::shared_ptr<TorHandle> TorSession::running() const {
    std::shared_lock l(mu_);
    return handle_;
}

std::optional<tcp::endpoint> TorSession::socks_address() const {
    auto h = running();
    if (!h) return std::nullopt;
    return h->socks_address();
}

std::error_code TorSession::record_expectation() const {
    // An empty file: created when missing, emptied when present (no content
    // to tear, so a rename is not needed for it to be whole).
    int fd = ::open(marker_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    std::error_code failure;
    if (fd < 0 || ::fsync(fd) != 0) failure = std::error_code(errno, std::generic_category());
    if (fd >= 0) ::close(fd);
    return failure;
}

std::error_code TorSession::forget_expectation() const {
    std::error_code ec;
    std::filesystem::remove(marker_, ec);
    return ec;
}

}  // namespace korvo::tor
