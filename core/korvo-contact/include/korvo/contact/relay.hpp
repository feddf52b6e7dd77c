#pragma once
// Which relay a contact's relay text names: the wallet's own relay, a
// meeting relay, a relay the user's settings allow, or an unknown public
// host on port 443. An unknown host is never looked up here: its endpoint
// is marked so that the connection refuses it at a non-public address.
#include <cstdint>
#include <expected>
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

struct RelayContext {
    transport::RelayEndpoint own;                   // the wallet's own relay
    std::vector<transport::RelayEndpoint> meeting;  // meeting relays of the settings
    std::vector<transport::RelayEndpoint> allowed;  // further relays the user's settings allow
};

std::expected<transport::RelayEndpoint, std::string> endpoint_for(std::string_view text, const RelayContext& context);

/// The relays a contact's own mailbox row may be reached on. For a private
/// pairing, the home relay its row names was chosen by this wallet's user
/// when linking and stays allowed after the wallet moved to another relay,
/// a private or loopback one included; a relay the other side names is
/// still checked against `context` alone. Every other row gets `context`.
RelayContext with_pairing_home(RelayContext context, bool private_pairing, std::string_view home_relay);

}  // namespace korvo::contact::relay
