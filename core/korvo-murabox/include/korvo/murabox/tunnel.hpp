#pragma once
// The route of every relay connection: directly, or through Tor, where the
// relay's own onion service is preferred. The onion comes from the
// session's onion routes, from the caller, or from the relay's discovery
// document, which is asked for once per relay and kept.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "korvo/murabox/connection.hpp"
#include "korvo/murabox/errors.hpp"
#include "korvo/node/dial.hpp"

namespace korvo::murabox {

/// A one-byte shared cell with a version; waiters learn of every change.
class RouteCell {
  public:
    explicit RouteCell(std::uint8_t value = 0) : value_(value) {}
    std::uint8_t value() const;
    std::uint64_t version() const;
    /// Replaces the value, bumps the version and wakes every waiter, even
    /// when the value is unchanged.
    void set(std::uint8_t value);
    /// Completes once the version differs from `seen`; gives the new version.
    asio::awaitable<std::uint64_t> wait_change(std::uint64_t seen);

  private:
    mutable std::mutex mu_;
    std::uint8_t value_;
    std::uint64_t version_{0};
    std::vector<std::weak_ptr<asio::steady_timer>> waiters_;
};

/// The session's Tor: the relay-over-Tor switch, streams through Tor, and
/// the onion check.
class TorAccess {
  public:
    virtual ~TorAccess() = default;
    /// Non-zero: relay traffic goes through Tor.
    virtual std::shared_ptr<RouteCell> relay_route() = 0;
    virtual asio::awaitable<std::expected<tcp::socket, std::string>> connect_stream(std::string host,
                                                                                    std::uint16_t port) = 0;
    virtual bool is_onion_host(std::string_view text) = 0;
};

/// Tor reached through its SOCKS port.
class SocksTorAccess final : public TorAccess {
  public:
    SocksTorAccess(node::dial::SocksSettings socks, std::shared_ptr<RouteCell> route)
        : socks_(std::move(socks)), route_(std::move(route)) {}
    std::shared_ptr<RouteCell> relay_route() override { return route_; }
    asio::awaitable<std::expected<tcp::socket, std::string>> connect_stream(std::string host,
                                                                            std::uint16_t port) override;
    bool is_onion_host(std::string_view text) override;

  private:
    node::dial::SocksSettings socks_;
    std::shared_ptr<RouteCell> route_;
};

/// An onion v3 address already written in its canonical form (56 lowercase
/// base32 characters of key, checksum and version 3, then ".onion").
bool canonical_onion_v3(std::string_view text);

struct OnionRoute {
    std::string relay_host;
    std::uint16_t relay_port{443};
    std::string onion_host;
    std::uint16_t onion_port{443};
    bool tls{true};
};

/// The session's onion routes, shared with its node connection.
class OnionRoutes {
  public:
    std::vector<OnionRoute> list() const;
    void replace(std::vector<OnionRoute> routes);

  private:
    mutable std::shared_mutex mu_;
    std::vector<OnionRoute> routes_;
};

/// The discovery document a relay publishes.
struct Document {
    std::string domain;
    std::uint16_t port{0};
    std::string onion;
    std::uint16_t onion_port{0};
    std::string tls_name;
    bool operator==(const Document&) const = default;
};

struct TunnelLimits {
    std::chrono::milliseconds tor_connect{std::chrono::seconds(60)};
    std::chrono::milliseconds discovery{std::chrono::seconds(30)};
    std::chrono::milliseconds discovery_retry{std::chrono::seconds(300)};
};

class Tunnel {
  public:
    Tunnel(TlsSettings tls, std::shared_ptr<TorAccess> tor, std::shared_ptr<OnionRoutes> routes, TunnelLimits limits);

    /// A stream to the relay over the current route (TLS unless plain).
    asio::awaitable<std::expected<RelayStream, IoError>> connect_relay(
        const transport::RelayEndpoint& endpoint,
        std::optional<std::pair<std::string, std::uint16_t>> given_onion = std::nullopt);
    bool route_is_tor(const transport::RelayEndpoint& endpoint) const;
    /// Looks a `public_only` endpoint's name up as its direct connection
    /// would and refuses it when an address is not public (or there is
    /// none); over Tor, and for any other endpoint, nothing is looked up.
    asio::awaitable<std::expected<void, IoError>> check_public_name(const transport::RelayEndpoint& endpoint);
    /// Through Tor, the larger of the limit and the Tor connect limit.
    std::chrono::milliseconds connect_limit(const transport::RelayEndpoint& endpoint,
                                            std::chrono::milliseconds limit) const;
    /// Completes once the route to the endpoint differs from `used_tor`.
    asio::awaitable<void> route_changed(transport::RelayEndpoint endpoint, bool used_tor);
    /// The raw discovery answer (at most 8192 bytes) from (host, 443) through Tor.
    asio::awaitable<std::expected<std::string, DiscoveryError>> discover_onion(std::string host);
    /// Discovery with its checks, bounded by the discovery limit.
    asio::awaitable<std::expected<std::pair<std::string, std::uint16_t>, DiscoveryError>> discover(
        const transport::RelayEndpoint& endpoint);
    const TlsSettings& tls() const noexcept { return tls_; }
    /// The lookup direct connections to `public_only` relays use (tests;
    /// set before the tunnel is used).
    void set_name_lookup(NameLookup lookup) { lookup_ = std::move(lookup); }
    /// How many discovery exchanges were started (for tests and logs).
    std::uint64_t discoveries_started() const noexcept;

  private:
    struct Cell;
    std::shared_ptr<Cell> cell_for(const transport::RelayEndpoint& endpoint);

    TlsSettings tls_;
    std::shared_ptr<TorAccess> tor_;
    std::shared_ptr<OnionRoutes> routes_;
    TunnelLimits limits_;
    NameLookup lookup_;
    mutable std::mutex mu_;
    std::map<std::pair<std::string, std::uint16_t>, std::shared_ptr<Cell>> cells_;
    std::map<std::pair<std::string, std::uint16_t>, SteadyClock::time_point> backoff_;
    std::uint64_t discoveries_{0};
};

namespace tunnel {
std::shared_ptr<Tunnel> new_tunnel(TlsSettings tls, std::shared_ptr<TorAccess> tor, std::shared_ptr<OnionRoutes> routes,
                                   TunnelLimits limits);
/// First route whose relay host equals `host` under ASCII case folding and whose port equals `port`.
std::optional<std::pair<std::string, std::uint16_t>> find_onion_route(const OnionRoutes& routes, std::string_view host,
                                                                      std::uint16_t port);
void set_onion_routes(OnionRoutes& routes, std::vector<OnionRoute> list);
void set_route_value(RouteCell& cell, std::uint8_t value);
/// Whether the bytes read so far hold the whole answer (by its content length).
bool answer_complete(std::string_view bytes);
/// The body of a complete, plain 200 answer with a small declared length.
std::expected<std::string_view, DiscoveryError> answer_body(std::string_view bytes);
/// Reads a discovery document (the answer body).
std::expected<Document, DiscoveryError> read_document(std::string_view body);
/// The document's checks against the relay: names it, and names a usable onion.
std::expected<std::pair<std::string, std::uint16_t>, DiscoveryError> check_document(
    const Document& d, const transport::RelayEndpoint& endpoint, TorAccess& tor);
}  // namespace tunnel

}  // namespace korvo::murabox
