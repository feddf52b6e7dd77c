#pragma once
// How a node shows in the overview, the rail and the node settings: one
// small record built from the local node's state or from another node's
// information, and the texts those views share (stage lines, failures,
// percentages, durations, sizes, clock times, addresses and classes).
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include "desk_models.hpp"
#include "l10n/app_localizations.h"
#include "local_address.hpp"
#include "local_node_controller.hpp"
#include "node_info.hpp"

namespace korvo::app::desk {

/// The five status tones, in the design system's order.
enum class NodeTone { ok, active, warn, risk, off };

struct NodeView {
    QString title;
    NodeTone tone{NodeTone::off};
    QString name;
    std::optional<QString> marker;
    QStringList lines;
    bool operator==(const NodeView&) const = default;
};

/// The local node runs but no peer is connected: it cannot sync (nor know the
/// network's height) until one is, so it is not shown as syncing.
bool waitingForPeers(const node::LocalNodeState& s);
NodeView localNodeView(const AppLocalizations& l, const std::optional<node::LocalNodeState>& state,
                       std::optional<QString> fallbackUrl = std::nullopt);
NodeView remoteNodeView(const AppLocalizations& l, const QString& address, const std::optional<node::NodeInfo>& info,
                        ServiceHealth health, std::optional<QDateTime> downSince = std::nullopt, bool mine = false,
                        bool torOn = false);

std::optional<QString> stageLine(const AppLocalizations& l, const node::SyncProgress& p);
std::optional<QString> stageName(const AppLocalizations& l, node::SyncStage s);
/// The step of the four-step progress strip.
std::optional<int> stripStep(node::SyncStage s);
/// The port a failed start found taken, as its reason names it: the ports
/// may have moved since, and the ones configured now are not that one.
std::optional<int> nodeTakenPort(const node::LocalNodeState& s);
QString failureLine(const AppLocalizations& l, const node::LocalNodeState& s);
QString startFailureLine(const AppLocalizations& l, const node::NodeStartException& e);
/// Whole percent, 0 to 99, then "%".
QString nodePercent(double fraction);
QString nodeDuration(const AppLocalizations& l, std::chrono::milliseconds d);
QString bytesText(std::int64_t bytes, const AppLocalizations& l);
QString hhmm(const QDateTime& t);
std::optional<std::int64_t> shownLatency(const node::NodeInfo& info, bool torOn);
net::NodeClass shownClass(const QString& address, const std::optional<node::NodeInfo>& info, bool mine);
QString ownAddress(const QString& address);
QString ownLabel(const AppLocalizations& l, net::NodeClass cls, const QString& address);
QString ownWhere(const AppLocalizations& l, net::NodeClass cls, const QString& address);
/// The node's host is this computer ("127.0.0.1", "localhost", "::1", "0.0.0.0").
bool isThisComputerNode(const QString& address);
/// A host without a first label equal to `word` when it has more than two labels.
QString railHost(const QString& word, const QString& host);

}  // namespace korvo::app::desk
