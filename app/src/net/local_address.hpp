#pragma once
// Telling addresses apart: this computer, the local network, the shared
// address space of carrier-grade NAT and VPN meshes (100.64.0.0/10), onion
// names and the public Internet. None of these rules fails: malformed text
// gives false or none.
#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

#include "settings/settings_read.hpp"

namespace korvo::app::net {

enum class HostKind { local, publicAddress, onion, name };
enum class NodeClass { thisComputer, homeNetwork, vpn, ownServer, publicNode };

/// 4 bytes for an IPv4 literal, 16 for IPv6 (brackets and a zone allowed), else none.
std::optional<QByteArray> literalBytes(const QString& text);
bool isLocalIpBytes(const QByteArray& bytes);
bool isLocalIp(const QString& text);
bool isLoopbackIp(const QString& text);
/// 100.64.0.0/10, also IPv4-mapped.
bool isCgnatIp(const QString& text);
/// Ends with ".local" or ".lan" (one trailing dot allowed).
bool isLocalNetworkName(const QString& text);
HostKind hostKind(const QString& host);

/// The URL's host is this computer or the local network ("localhost" or a local literal).
bool isLocalAddressUrl(const std::optional<QString>& url);
/// A node the application treats as its own side of the network: a local
/// address, a local network name or a shared-space literal.
bool isLocalNodeUrl(const QString& url);
/// Where a node lives, as the node views show it. Reads the configured VPN
/// suffixes, so it needs the loaded settings.
std::expected<NodeClass, settings::SettingsStateError> nodeClassOf(const QString& url, bool mine = false,
                                                                   bool unlisted = false);

/// A host the application reaches without TLS by default: "localhost" and
/// names under ".localhost", ".local" or ".lan", and local or shared-space
/// literals (brackets and one trailing dot allowed). An empty host is not.
bool isPrivateHost(const QString& host);
/// A typed node address as a URL: text with "://" stays as it is (trimmed);
/// else "http://" for a private host, "https://" for any other.
QString nodeUrlOf(const QString& address);
/// A node address as the lists show it: a lower-case "http://" or "https://"
/// and the trailing slashes go; any other text, a port and a path stay.
QString nodeAddressShown(const QString& address);

/// A plain-http URL of a shared-space literal: reaching it needs the user's consent.
bool needsPlainHttpConsent(const QString& url);

}  // namespace korvo::app::net
