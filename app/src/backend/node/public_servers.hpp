#pragma once
// The public relays and nodes the wallet offers: the shipped lists merged
// with what the status site reports, the relays the wallet knows, the relay
// of a recipient's address, and a replacement for a blocked relay.
#include <QSet>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

#include "net_gate.hpp"
#include "settings/settings_read.hpp"
#include "status_directory.hpp"

namespace korvo::app::node {

struct PublicRelay {
    net::MuraboxRelay relay;
    QString name;
    std::optional<RelayStatus> status;
};

struct PublicNode {
    QString url;
    QString name;
    std::optional<NodeStatus> status;
};

std::expected<std::vector<PublicRelay>, settings::SettingsStateError> builtInRelays();
std::expected<std::vector<PublicNode>, settings::SettingsStateError> builtInNodes();
std::vector<PublicRelay> mergePublicRelays(const std::optional<std::vector<RelayStatus>>& statuses,
                                           const std::vector<PublicRelay>& builtIn);
std::vector<PublicNode> mergePublicNodes(const std::optional<std::vector<NodeStatus>>& statuses,
                                         const std::vector<PublicNode>& builtIn);
std::expected<bool, settings::SettingsStateError> isKnownRelay(const net::MuraboxRelay& relay,
                                                               const std::vector<net::MuraboxRelay>& extra = {});
std::optional<net::MuraboxRelay> recipientRelay(const QString& address);
std::optional<net::MuraboxRelay> relayInstead(const net::MuraboxRelay& blocked, const std::vector<PublicRelay>& offered,
                                              const QSet<net::MuraboxRelay>& avoid);
/// A refused relay connection: the relay client's connect error with a TLS fatal alert.
bool refusedHandshake(const QString& message);

}  // namespace korvo::app::node
