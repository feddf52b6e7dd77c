#include "korvo/tor/socks.hpp"

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "korvo/tor/onion.hpp"

namespace korvo::tor {

using namespace boost::asio::experimental::awaitable_operators;
using SteadyClock = std::chrono::steady_clock;

std::string TorDialError::message() const {
    switch (kind) {
        case Kind::Off: return "tor is off";
        case Kind::NotConnected: return "tor is not connected to the tor network";
        case Kind::RelayUnreachable: return "tor could not reach the relay";
    }
    return "tor is off";
}

std::string TorDialError::chain() const {
    switch (kind) {
        case Kind::Off: return message();
        case Kind::NotConnected: return fmt::format("{}: {}", message(), failure.message());
        case Kind::RelayUnreachable: return fmt::format("{}: {}", message(), socks.message());
    }
    return message();
}

void TorRouteCell::changed(RouteState s) {
    state_.set(s, true);
    std::vector<std::function<void(const RouteState&)>> obs;
    {
        std::lock_guard l(mu_);
        obs = observers_;
    }
    for (auto& f : obs) f(s);
}
void TorRouteCell::set_off() {
    auto s = state_.value();
    changed(RouteState{RouteState::Value::Off, nullptr, s.over_tor});
}
void TorRouteCell::set_waiting() {
    auto s = state_.value();
    changed(RouteState{RouteState::Value::Waiting, nullptr, s.over_tor});
}
void TorRouteCell::set_tor(std::shared_ptr<TorHandle> handle) {
    auto s = state_.value();
    changed(RouteState{RouteState::Value::Tor, std::move(handle), s.over_tor});
}
void TorRouteCell::set_over_tor(bool on) {
    auto s = state_.value();
    s.over_tor = on;
    changed(std::move(s));
}
void TorRouteCell::on_change(std::function<void(const RouteState&)> f) {
    auto now = state_.value();
    f(now);
    std::lock_guard l(mu_);
    observers_.push_back(std::move(f));
}

namespace socks {

asio::awaitable<std::expected<tcp::socket, SocksError>> connect_via(tcp::endpoint proxy, std::string host,
                                                                    std::uint16_t port,
                                                                    const node::dial::SocksCredentials& credentials,
                                                                    std::chrono::milliseconds timeout) {
    auto connect = node::dial::connect_request(host, port);
    if (!connect) co_return std::unexpected(connect.error());
    auto auth = node::dial::auth_request(credentials);
    if (!auth) co_return std::unexpected(auth.error());
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    auto r = co_await (node::dial::handshake(proxy, std::move(*auth), std::move(*connect)) ||
                       timer.async_wait(asio::use_awaitable));
    if (r.index() == 1) co_return std::unexpected(SocksError{.kind = SocksError::Kind::Timeout});
    co_return std::move(std::get<0>(r));
}

asio::awaitable<std::expected<tcp::socket, TorDialError>> connect(std::shared_ptr<TorRouteCell> cell, std::string host,
                                                                  std::uint16_t port,
                                                                  SteadyClock::time_point deadline) {
    using DK = TorDialError::Kind;
    auto late = TorDialError{.kind = DK::RelayUnreachable, .socks = SocksError{.kind = SocksError::Kind::Timeout}};
    std::shared_ptr<TorHandle> handle;
    while (!handle) {
        auto state_version = cell->watch().get();
        auto& state = state_version.first;
        auto version = state_version.second;
        switch (state.effective()) {
            case RouteState::Value::Off: co_return std::unexpected(TorDialError{.kind = DK::Off});
            case RouteState::Value::Tor: handle = state.handle; break;
            case RouteState::Value::Waiting:
                // Tor is expected: never direct; wait for it, but not past the caller's deadline.
                if (SteadyClock::now() >= deadline) co_return std::unexpected(late);
                co_await cell->watch().changed(version, deadline);
                break;
        }
    }
    auto address = co_await process::wait_for_socks(*handle, deadline);
    if (!address) {
        if (SteadyClock::now() >= deadline && address.error().kind == TorFailureKind::Stopped &&
            !handle->phase().ended())
            co_return std::unexpected(late);
        co_return std::unexpected(TorDialError{.kind = DK::NotConnected, .failure = address.error()});
    }
    auto proxy = node::dial::loopback_only(*address);
    if (!proxy)
        co_return std::unexpected(TorDialError{.kind = DK::RelayUnreachable,
                                               .socks = SocksError{.kind = SocksError::Kind::ProxyUnreachable}});
    auto credentials = node::dial::isolation_credentials();
    if (!credentials)
        co_return std::unexpected(TorDialError{.kind = DK::RelayUnreachable, .socks = credentials.error()});
    auto s = co_await connect_via(*proxy, std::move(host), port, *credentials, cell->connect_timeout());
    if (!s) co_return std::unexpected(TorDialError{.kind = DK::RelayUnreachable, .socks = s.error()});
    co_return std::move(*s);
}

}  // namespace socks

asio::awaitable<std::expected<tcp::socket, std::string>> TorNodeDial::connect(std::string host, std::uint16_t port) {
    if (node::dial::is_loopback_host(host)) {
        co_return co_await node::dial::connect_tcp(std::move(host), port, direct_timeout_);
    }
    auto bare = host;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    auto target = std::pair<std::string, std::uint16_t>(bare, port);
    if (routes_)
        if (auto onion = murabox::tunnel::find_onion_route(*routes_, bare, port)) target = *onion;
    auto s = co_await socks::connect(route_, target.first, target.second, SteadyClock::now() + wait_limit_);
    if (s) co_return std::move(*s);
    if (s.error().kind != TorDialError::Kind::Off) co_return std::unexpected(s.error().chain());
    if (node::dial::is_onion_host(host))
        co_return std::unexpected(std::string("onion hosts are reached only through tor"));
    co_return co_await node::dial::connect_tcp(std::move(host), port, direct_timeout_);
}

std::shared_ptr<TorRelayAccess> TorRelayAccess::make(std::shared_ptr<TorRouteCell> route,
                                                     std::chrono::milliseconds wait_limit) {
    auto a = std::shared_ptr<TorRelayAccess>(new TorRelayAccess(route, wait_limit));
    std::weak_ptr<murabox::RouteCell> mirror = a->mirror_;
    route->on_change([mirror](const RouteState& s) {
        if (auto m = mirror.lock()) {
            std::uint8_t v = s.effective() == RouteState::Value::Off ? 0 : 1;
            if (m->value() != v) m->set(v);
        }
    });
    return a;
}

asio::awaitable<std::expected<tcp::socket, std::string>> TorRelayAccess::connect_stream(std::string host,
                                                                                        std::uint16_t port) {
    auto s = co_await socks::connect(route_, std::move(host), port, SteadyClock::now() + wait_limit_);
    if (!s) co_return std::unexpected(s.error().chain());
    co_return std::move(*s);
}

bool TorRelayAccess::is_onion_host(std::string_view text) { return onion::is_canonical(text); }

}  // namespace korvo::tor
