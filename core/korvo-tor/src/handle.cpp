// The handle of a running Tor: the failures it reports and the commands it
// sends its supervisor.
#include "korvo/tor/process.hpp"

#include <fmt/format.h>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace korvo::tor {

namespace sys = boost::system;
using FK = TorFailureKind;

std::string_view name(TorFailureKind k) noexcept {
    switch (k) {
        case FK::Missing: return "missing";
        case FK::Start: return "start";
        case FK::Network: return "network";
        case FK::Clock: return "clock";
        case FK::Listener: return "listener";
        case FK::Stopped: return "stopped";
        case FK::Publish: return "publish";
        case FK::Keys: return "keys";
    }
    // Reached only by a value outside the enumerators; each named kind returns above.
    return "start";
}

TorFailure TorFailure::make(TorFailureKind kind, std::string_view detail) {
    // The first 300 characters (UTF-8 kept whole).
    std::size_t count = 0, i = 0;
    for (; i < detail.size(); ++i) {
        if ((static_cast<unsigned char>(detail[i]) & 0xC0) != 0x80) {
            // Stops at the first byte of character 301, so the continuation bytes of character 300
            // are still included.
            if (count == 300) break;
            ++count;
        }
    }
    return TorFailure{kind, std::string(detail.substr(0, i))};
}

std::string TorFailure::message() const { return fmt::format("tor failed ({}): {}", name(kind), detail); }

std::optional<TorFailure> status_failure(const TorPhase& phase) {
    if (std::holds_alternative<PhaseStopped>(phase)) return TorFailure{FK::Stopped, "tor stopped"};
    if (auto* f = std::get_if<PhaseFailed>(&phase)) return f->failure;
    return std::nullopt;
}

bool carries_traffic(const TorPhase& phase) noexcept {
    // Publishing counts too: from the end of the bootstrap Tor can carry connections, whether or
    // not the onion's descriptor is stored yet.
    return std::holds_alternative<PhaseReady>(phase) || std::holds_alternative<PhasePublishing>(phase) ||
           std::holds_alternative<PhasePublished>(phase);
}

void OnionUploads::began(std::string_view directory) {
    // Counts uploads per directory, since one directory can be sent several descriptors and owes
    // an answer for each. Directories that parse_event left empty share one entry.
    auto it = open_.find(directory);
    if (it == open_.end()) it = open_.emplace(std::string(directory), 0).first;
    ++it->second;
}

void OnionUploads::answered(std::string_view directory, bool stored) {
    // Once true it stays true; a later refusal does not undo a stored descriptor. An answer whose
    // upload was never seen still counts here, but changes no open count.
    stored_ = stored_ || stored;
    auto it = open_.find(directory);
    if (it == open_.end()) return;
    // Entries at zero are erased, so each kept count is at least 1. Two uploads to $A, then one
    // stored and one failed: 2, 1, erased.
    if (--it->second == 0) open_.erase(it);
}

std::size_t OnionUploads::open() const noexcept {
    std::size_t n = 0;
    for (const auto& [directory, count] : open_) n += count;
    return n;
}

// --- the handle ----------------------------------------------------------------------------

TorHandle::~TorHandle() { commands_->close(); }

asio::awaitable<TorResult> TorHandle::send(decltype(TorCommand::what) what) {
    auto ex = co_await asio::this_coro::executor;
    // Room for one result, so the supervisor can leave its answer without waiting for this
    // coroutine to receive it.
    auto reply = std::make_shared<ReplyChannel1>(ex, 1);
    auto stopped = std::unexpected(TorFailure{FK::Stopped, "tor stopped"});
    // A closed channel means that the supervisor finished. The same "tor stopped" answer covers a
    // channel that closes during the send and a reply channel that ends without a result.
    if (!commands_->is_open()) co_return stopped;
    sys::error_code ec;
    TorCommand command{std::move(what), CommandReply(reply)};
    co_await commands_->async_send(sys::error_code{}, std::move(command),
                                   asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return stopped;
    sys::error_code rec;
    auto result = co_await reply->async_receive(asio::redirect_error(asio::use_awaitable, rec));
    if (rec) co_return stopped;
    co_return result;
}

asio::awaitable<TorResult> TorHandle::refresh(bool network_changed) {
    decltype(TorCommand::what) what{TorCommand::Refresh{network_changed}};
    auto r = co_await send(std::move(what));
    co_return r;
}
asio::awaitable<TorResult> TorHandle::network_off() {
    decltype(TorCommand::what) what{TorCommand::NetworkOff{}};
    auto r = co_await send(std::move(what));
    co_return r;
}
asio::awaitable<TorResult> TorHandle::add_onion(crypto::SecretBytes<64> key, OnionAddress service, std::uint16_t port) {
    decltype(TorCommand::what) what{TorCommand::AddOnion{key, service, port}};
    auto r = co_await send(std::move(what));
    co_return r;
}
asio::awaitable<void> TorHandle::stop() {
    decltype(TorCommand::what) what{TorCommand::Stop{}};
    // The result is dropped on purpose: if the supervisor has already ended, the answer is a "tor
    // stopped" failure, which is what the caller wanted anyway.
    auto r = co_await send(std::move(what));
    (void)r;
}

}  // namespace korvo::tor
