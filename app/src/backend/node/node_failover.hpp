#pragma once
// The decisions of the node failover watch: whether a move away from a node
// that stopped answering may go ahead, which nodes to try and in which
// order, and the state value that records a move.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#include "prefs/advanced_prefs.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::node {

using platform::NetworkMode;
using platform::TorState;

/// A move away from the user's node; equal when `from` and `to` are equal.
struct NodeFailover {
    QString from;  ///< the node the user chose (kept across further moves)
    QString to;    ///< the node in use
    QDateTime since;
    bool syncing{false};
    bool operator==(const NodeFailover& o) const { return from == o.from && to == o.to; }
};

enum class FailoverHold { off, offline, localNode, waitingForTor };
QString failoverHoldName(FailoverHold h);
enum class FailoverHealth { healthy, unknown, down };

/// A node on this computer in the failover's narrow sense: "localhost",
/// "::1" or a 127.x host. Other local-network addresses are not.
bool isThisComputerNodeUrl(const QString& url);

std::optional<FailoverHold> failoverHold(NetworkMode mode, const QString& url, bool enabled, TorState tor);

std::vector<QString> failoverCandidates(const QString& from, const QString& current, const QStringList& urls,
                                        const std::function<FailoverHealth(const QString&)>& health, NetworkMode mode,
                                        const std::function<bool(const QString&)>& overTor);

bool failoverOverTor(const QString& url, const std::function<bool(const QString& host, int port)>& hasOnion);

/// "node.failover_after_s" of the application configuration.
std::expected<std::chrono::seconds, settings::SettingsStateError> nodeFailoverAfter();

}  // namespace korvo::app::node
