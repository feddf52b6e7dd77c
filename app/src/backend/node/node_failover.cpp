/*
 * Decides whether a failover may go ahead and which nodes it may move to. The functions keep no
 * state of their own: node health and the Tor route come in through callbacks, and only the delay
 * is read from the host settings. failoverHold gives the reason to stay put, and
 * failoverCandidates then turns the known addresses into an ordered list to try.
 */
#include "node_failover.hpp"

#include <QSet>
#include <QUrl>

#include "net_gate.hpp"
#include "server_list.hpp"
#include "settings/settings_globals.hpp"

namespace korvo::app::node {

QString failoverHoldName(FailoverHold h) {
    switch (h) {
        case FailoverHold::off: return QStringLiteral("off");
        case FailoverHold::offline: return QStringLiteral("offline");
        case FailoverHold::localNode: return QStringLiteral("localNode");
        case FailoverHold::waitingForTor: return QStringLiteral("waitingForTor");
    }
    return {};
}

bool isThisComputerNodeUrl(const QString& url) {
    const QUrl u(url.trimmed());
    const QString host = u.isValid() ? u.host().toLower() : QString();
    return host == QLatin1String("localhost") || host == QLatin1String("::1") || host == QLatin1String("[::1]") ||
           host.startsWith(QLatin1String("127."));
}

// No value means the move may go ahead. The checks run in order, so a disabled failover reports
// off even when the network mode is offline too.
std::optional<FailoverHold> failoverHold(NetworkMode mode, const QString& url, bool enabled, TorState tor) {
    if (!enabled) return FailoverHold::off;
    if (mode == NetworkMode::offline) return FailoverHold::offline;
    if (isThisComputerNodeUrl(url)) return FailoverHold::localNode;
    // Tor being off blocks only the torOnly mode; any state other than on or off, such as one
    // still starting, holds the move in every online mode.
    if (tor == TorState::on || (mode != NetworkMode::torOnly && tor == TorState::off)) return std::nullopt;
    return FailoverHold::waitingForTor;
}

std::vector<QString> failoverCandidates(const QString& from, const QString& current, const QStringList& urls,
                                        const std::function<FailoverHealth(const QString&)>& health, NetworkMode mode,
                                        const std::function<bool(const QString&)>& overTor) {
    // Both lists keep the input order. With A unknown, B healthy, C down and D healthy the result
    // is B, D, A.
    std::vector<QString> healthy, unknown;
    QSet<QString> seen;
    for (const QString& url : urls) {
        if (sameServer(ServerKind::node, url, current) || sameServer(ServerKind::node, url, from)) continue;
        // An address without a node key stands for itself, so it is still checked for repeats by
        // its exact text.
        const QString key = nodeKey(url).value_or(url);
        if (seen.contains(key)) continue;
        seen.insert(key);
        if (isThisComputerNodeUrl(url)) continue;
        if (mode == NetworkMode::torOnly && !overTor(url)) continue;
        switch (health(url)) {
            case FailoverHealth::healthy: healthy.push_back(url); break;
            case FailoverHealth::unknown: unknown.push_back(url); break;
            case FailoverHealth::down: break;
        }
    }
    healthy.insert(healthy.end(), unknown.begin(), unknown.end());
    return healthy;
}

bool failoverOverTor(const QString& url, const std::function<bool(const QString& host, int port)>& hasOnion) {
    // Node requests travel over Tor whenever Tor carries the application's traffic.
    if (platform::torWay(platform::TorRoute::node, TorState::on) == platform::TorWay::overTor) return true;
    const QUrl u(url.trimmed());
    if (!u.isValid() || u.host().isEmpty()) return false;
    // A port written in the address wins; otherwise http asks about port 80 and every other scheme
    // about 443.
    return hasOnion(u.host(), u.port(u.scheme().toLower() == QLatin1String("http") ? 80 : 443));
}

std::expected<std::chrono::seconds, settings::SettingsStateError> nodeFailoverAfter() {
    const auto s = settings::hostSettings();
    if (!s) return std::unexpected(s.error());
    return std::chrono::seconds(s->config().integer(QStringLiteral("node.failover_after_s")));
}

}  // namespace korvo::app::node
