#pragma once
// The check of a node URL the user or a server list gives: an http or
// https URL with a host, without user information or white space.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace korvo::wallet::servers {

/// A checked node URL and where its host lies in it.
struct NodeUrl {
    std::string url;
    std::size_t host_start{0};
    std::size_t host_end{0};
    bool operator==(const NodeUrl&) const = default;
};

/// Why a node URL was refused.
enum class NodeUrlError : std::uint8_t { Scheme, EmptyHost, UnclosedBracket, UserInfo, WhiteSpace };

/// The display text the wallet reports for every refusal.
inline constexpr std::string_view kNodeUrlRefused = "node url is not an http or https url with a host";

/// "http://" or "https://" (exactly, in lower case), then a host: a
/// bracketed IPv6 literal, or the text up to ":" or the end of the
/// authority; no "@" in the authority and no white space (Unicode's set)
/// anywhere. The port is not examined.
std::expected<NodeUrl, NodeUrlError> normalize_node_url(std::string_view text);

}  // namespace korvo::wallet::servers
