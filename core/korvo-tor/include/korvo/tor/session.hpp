#pragma once
// What an open wallet session keeps about its Tor: the running Tor, the
// expectation that traffic goes over Tor (the marker file "tor-expected" in
// the wallet folder, read when the session opens), and the route cells of
// node and relay traffic.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

#include "korvo/tor/process.hpp"
#include "korvo/tor/socks.hpp"

namespace korvo::tor {

inline constexpr std::string_view kTorExpectedFile = "tor-expected";

class TorSession {
public:
    /// Both cells start waiting when the marker file exists, else off.
    TorSession(std::filesystem::path wallet_folder, std::chrono::milliseconds connect_timeout);

    std::shared_ptr<TorRouteCell> node_route() const noexcept { return node_; }
    std::shared_ptr<TorRouteCell> relay_route() const noexcept { return relay_; }

    /// The user expects Tor: Tor-bound traffic waits (unless a Tor runs) and
    /// the marker file is written.
    void expect();
    /// A launched Tor carries both kinds of traffic from now on.
    void launched(std::shared_ptr<TorHandle> handle);
    std::shared_ptr<TorHandle> running() const;

    enum class StopOutcome { Keep, Forget, Nothing };
    /// The user's stop: an expected Tor keeps traffic waiting and the marker
    /// (Keep); otherwise traffic goes direct and the marker is removed
    /// (Forget). A running Tor is stopped and awaited.
    boost::asio::awaitable<StopOutcome> stop();

private:
    std::filesystem::path marker_;
    std::shared_ptr<TorRouteCell> node_, relay_;
    mutable std::mutex mu_;
    std::shared_ptr<TorHandle> handle_;
    bool expected_{false};
};

}  // namespace korvo::tor
