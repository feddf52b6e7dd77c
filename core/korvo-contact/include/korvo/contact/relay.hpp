#pragma once
// Which relay a contact's relay text names: the wallet's own relay, a
// meeting relay, a relay the user's settings allow, or an unknown public
// host on port 443. Names that resolve to loopback, private or link-local
// addresses are refused unless the user configured them.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvo/transport/relay_address.hpp"

namespace korvo::contact::relay {

inline constexpr std::string_view kRelayError = "relay address is not a domain with an optional port";

struct RelayText {
    std::string host;
    std::optional<std::uint16_t> port;
    bool operator==(const RelayText&) const = default;
};
std::expected<RelayText, std::string> parse_relay(std::string_view text);

/// The addresses a host name resolves to (text form, IPv4 or IPv6), none
/// when it does not resolve. A name that does not resolve is left to the
/// connection, which then fails on its own.
using Resolver = std::function<std::vector<std::string>(std::string_view host)>;

/// The system's resolver (getaddrinfo). It blocks until the lookup ends.
std::vector<std::string> system_resolve(std::string_view host);

struct RelayContext {
    transport::RelayEndpoint own;                   // the wallet's own relay
    std::vector<transport::RelayEndpoint> meeting;  // meeting relays of the settings
    std::vector<transport::RelayEndpoint> allowed;  // further relays the user's settings allow
    /// The names of relays that are none of the above are resolved, and
    /// refused when any address is loopback, private or link-local. Empty:
    /// the system's resolver, each name's answer kept for a minute (a
    /// collection asks for the relay of every contact it plans, inside its
    /// transaction). Tests put a table of their names in its place.
    Resolver resolve;
};

/// Whether an address is loopback, private, link-local, unspecified or
/// otherwise not on the public internet.
bool non_public_address(std::string_view address);

std::expected<transport::RelayEndpoint, std::string> endpoint_for(std::string_view text, const RelayContext& context);

}  // namespace korvo::contact::relay
