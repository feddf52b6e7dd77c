#pragma once
// What an open wallet session keeps about its Tor besides the Tor itself:
// the expectation that traffic goes over Tor (a flag, and the marker file
// "tor-expected" in the wallet folder, read when the session opens), the
// route cells of node and relay traffic, and the cell of the running Tor's
// handle that the "tor" transport asks for the SOCKS address. The session's
// Tor slot (start, stop, shutdown) drives these; none of them waits.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <system_error>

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

    /// Sets the expectation flag.
    void expect() noexcept { expected_.store(true); }
    bool expected() const noexcept { return expected_.load(); }
    /// Reads and clears the expectation flag in one step.
    bool take_expectation() noexcept { return expected_.exchange(false); }

    /// Both cells: Tor-bound traffic waits.
    void routes_waiting();
    /// Both cells: traffic is not routed through Tor.
    void routes_off();
    /// A launched Tor: the handle cell holds it and both cells route through it.
    void launched(std::shared_ptr<TorHandle> handle);
    /// Empties the handle cell.
    void clear_running();
    /// The handle cell: the running Tor, or null.
    std::shared_ptr<TorHandle> running() const;
    /// The SOCKS address of the running Tor, when it has one.
    std::optional<tcp::endpoint> socks_address() const;

    /// Creates or empties the marker file.
    std::error_code record_expectation() const;
    /// Removes the marker file; a missing file is fine.
    std::error_code forget_expectation() const;
    bool marker_present() const;

  private:
    std::filesystem::path marker_;
    std::shared_ptr<TorRouteCell> node_, relay_;
    mutable std::shared_mutex mu_;
    std::shared_ptr<TorHandle> handle_;
    std::atomic<bool> expected_{false};
};

}  // namespace korvo::tor
