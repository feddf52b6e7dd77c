#pragma once
// The one road of Tor-bound traffic: a route cell per kind of traffic (node,
// relay) says whether connections go through Tor, wait for a Tor that is
// expected or starting, or are not routed through Tor at all. Connections
// through Tor take the running Tor's SOCKS address and fresh credentials
// each (so each gets its own circuit). Waits are bounded by the caller's
// deadline. The node's dial and the relay client's Tor access are built on it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "korvo/murabox/tunnel.hpp"
#include "korvo/node/dial.hpp"
#include "korvo/tor/process.hpp"
#include "korvo/tor/watch.hpp"

namespace korvo::tor {

using node::dial::SocksError;

struct TorDialError {
    enum class Kind : std::uint8_t { Off, NotConnected, RelayUnreachable };
    Kind kind{Kind::Off};
    TorFailure failure{};  // NotConnected
    SocksError socks{};    // RelayUnreachable
    std::string message() const;
    /// The display text followed by ": " and the carried error's text.
    std::string chain() const;
};

/// What a route cell holds.
struct RouteState {
    enum class Value : std::uint8_t { Off, Waiting, Tor };
    Value value{Value::Off};
    std::shared_ptr<TorHandle> handle;  // Tor
    bool over_tor{true};                // the user's switch for this kind of traffic
    bool operator==(const RouteState&) const = default;
    /// Off when the switch is off, else the value.
    Value effective() const noexcept { return over_tor ? value : Value::Off; }
};

class TorRouteCell {
  public:
    explicit TorRouteCell(std::chrono::milliseconds connect_timeout, bool over_tor = true)
        : state_(RouteState{RouteState::Value::Off, nullptr, over_tor}), connect_timeout_(connect_timeout) {}
    RouteState state() const { return state_.value(); }
    Watch<RouteState>& watch() noexcept { return state_; }
    std::chrono::milliseconds connect_timeout() const noexcept { return connect_timeout_; }

    void set_off();
    void set_waiting();
    void set_tor(std::shared_ptr<TorHandle> handle);
    void set_over_tor(bool on);
    /// Called after every change (the relay client's route mirrors it).
    void on_change(std::function<void(const RouteState&)> f);

  private:
    void changed(RouteState s);
    Watch<RouteState> state_;
    std::chrono::milliseconds connect_timeout_;
    std::mutex mu_;
    std::vector<std::function<void(const RouteState&)>> observers_;
};

namespace socks {
/// A stream to host:port through the cell's Tor, waiting while the cell
/// says Tor is coming, at most until `deadline`. Off: not routed.
asio::awaitable<std::expected<tcp::socket, TorDialError>> connect(std::shared_ptr<TorRouteCell> cell, std::string host,
                                                                  std::uint16_t port,
                                                                  std::chrono::steady_clock::time_point deadline);
/// One SOCKS connection through a known proxy with fresh credentials, bounded by the time-out.
asio::awaitable<std::expected<tcp::socket, SocksError>> connect_via(tcp::endpoint proxy, std::string host,
                                                                    std::uint16_t port,
                                                                    const node::dial::SocksCredentials& credentials,
                                                                    std::chrono::milliseconds timeout);
}  // namespace socks

/// The node's dial over the session's node route: loopback hosts directly;
/// when the route is not through Tor, other hosts directly except onion
/// hosts; else through Tor, waiting at most `wait_limit` for Tor. Through
/// Tor, a host with an onion route is reached at its onion instead.
class TorNodeDial final : public node::dial::Dial {
  public:
    TorNodeDial(std::shared_ptr<TorRouteCell> route, std::chrono::milliseconds direct_timeout,
                std::chrono::milliseconds wait_limit, std::shared_ptr<murabox::OnionRoutes> routes = nullptr)
        : route_(std::move(route)),
          routes_(std::move(routes)),
          direct_timeout_(direct_timeout),
          wait_limit_(wait_limit) {}
    asio::awaitable<std::expected<tcp::socket, std::string>> connect(std::string host, std::uint16_t port) override;

  private:
    std::shared_ptr<TorRouteCell> route_;
    std::shared_ptr<murabox::OnionRoutes> routes_;
    std::chrono::milliseconds direct_timeout_, wait_limit_;
};

/// The relay client's Tor: its route follows the session's relay route
/// cell (1 while relay traffic goes through Tor or waits for it).
class TorRelayAccess final : public murabox::TorAccess, public std::enable_shared_from_this<TorRelayAccess> {
  public:
    static std::shared_ptr<TorRelayAccess> make(std::shared_ptr<TorRouteCell> route,
                                                std::chrono::milliseconds wait_limit);
    std::shared_ptr<murabox::RouteCell> relay_route() override { return mirror_; }
    asio::awaitable<std::expected<tcp::socket, std::string>> connect_stream(std::string host,
                                                                            std::uint16_t port) override;
    /// The host is an onion v3 address in its canonical form.
    bool is_onion_host(std::string_view text) override;

  private:
    TorRelayAccess(std::shared_ptr<TorRouteCell> route, std::chrono::milliseconds wait_limit)
        : route_(std::move(route)), wait_limit_(wait_limit) {}
    std::shared_ptr<TorRouteCell> route_;
    std::chrono::milliseconds wait_limit_;
    std::shared_ptr<murabox::RouteCell> mirror_ = std::make_shared<murabox::RouteCell>(0);
};

}  // namespace korvo::tor
