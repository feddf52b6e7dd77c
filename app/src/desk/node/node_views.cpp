/*
 * Turns node state into the texts a person reads. `localNodeView` works from the built-in node's
 * phase, `remoteNodeView` from another node's information and the reported health; both fill a
 * `NodeView` and lean on the shared helpers for stages, failures, percentages and hosts. Nothing
 * is kept between calls apart from constants, so a view is only as fresh as its arguments. In both
 * builders the order of the tests decides which title wins when several facts hold.
 */
#include "node_views.hpp"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "desk_node.hpp"
#include "l10n/locale_format.h"
#include "node_config.hpp"

namespace korvo::app::desk {
namespace {

using node::LocalNodePhase;
using node::SyncStage;

const QString kDot = QStringLiteral(" · ");

using korvo::l10n::localInt;
/// A number with one decimal and the locale's decimal separator.
QString localOneDecimal(const AppLocalizations& l, double v) {
    return korvo::l10n::localDecimal(l, QString::number(v, 'f', 1));
}
QString asciiOneDecimal(double v) { return QString::number(v, 'f', 1); }

// Drops empty parts first, so a missing value leaves no doubled or trailing separator: {"a", "",
// "b"} gives "a · b" with `kDot`.
QString joinNonEmpty(const QStringList& parts, const QString& sep) {
    QStringList kept;
    for (const QString& p : parts)
        if (!p.isEmpty()) kept << p;
    return kept.join(sep);
}

QString configuredApiPort() {
    auto ports = node::NodePorts::of();
    return ports ? QString::number(ports->api) : QString();
}

// Takes the first number after "code", with its sign, and returns it as text: "exit code -1" gives
// "-1". Text without such a number gives no value, and the callers then use the sentence without a
// code.
std::optional<QString> exitCodeIn(const QString& text) {
    static const QRegularExpression re(QStringLiteral("(?:exit code|code)\\s*(-?\\d+)"));
    auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1);
}

// A total below 1 is treated as unknown, so the stage lines do not read "0 of 0"; a `done` of 0
// with a real total still counts.
bool countsOf(const node::SyncProgress& p) { return p.done && p.total && *p.total >= 1; }

}  // namespace

// The first label is dropped only when at least two remain: with the word "Node", "node.one.two"
// becomes "one.two", while "node.one" stays whole. Case does not matter.
QString railHost(const QString& word, const QString& host) {
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() > 2 && labels.front().compare(word, Qt::CaseInsensitive) == 0)
        return labels.mid(1).join(QLatin1Char('.'));
    return host;
}

bool isThisComputerNode(const QString& address) {
    const QString h = nodeHost(address).toLower();
    return h == QLatin1String("127.0.0.1") || h == QLatin1String("localhost") || h == QLatin1String("::1") ||
           h == QLatin1String("[::1]") || h == QLatin1String("0.0.0.0");
}

// Rounds down and stops at 99, so unfinished work never reads as complete: 0.999 and 1.0 both give
// "99%". NaN is turned into 0 before the cast, since converting it to int is undefined; the clamp
// does the same service for infinities.
QString nodePercent(double fraction) {
    const double v = std::floor(fraction * 100.0);
    const int p = std::isnan(v) ? 0 : int(std::clamp(v, 0.0, 99.0));
    return QString::number(p) + QLatin1Char('%');
}

// At most two units are shown, rounded down. 26 h 40 min gives 1 day and 2 hours, the minutes
// dropped; 3 h 0 min gives hours alone; 59 s gives 0 minutes.
QString nodeDuration(const AppLocalizations& l, std::chrono::milliseconds d) {
    using namespace std::chrono;
    const auto days = duration_cast<hours>(d).count() / 24;
    const auto h = duration_cast<hours>(d).count();
    const auto m = duration_cast<minutes>(d).count();
    if (days >= 1) return l.deskNodeDurationDh(days, h % 24);
    if (h < 1) return l.deskInvPayerAgoMinutes(m);
    if (m % 60 == 0) return l.deskNodeDurationH(h);
    return l.deskNodeDurationHm(h, m % 60);
}

QString bytesText(std::int64_t bytes, const AppLocalizations& l) { return korvo::l10n::localBytes(l, bytes); }

QString hhmm(const QDateTime& t) {
    const QTime local = t.toLocalTime().time();
    return QStringLiteral("%1:%2")
        .arg(local.hour(), 2, 10, QLatin1Char('0'))
        .arg(local.minute(), 2, 10, QLatin1Char('0'));
}

// Picks the counted wording only when `countsOf` holds, so the zeros put in for missing counts are
// not shown. The chain state download is divided by 1e9, kernels and range proofs by 1e6:
// 2,500,000,000 reads 2.5 in the first, 2,500,000 reads 2.5 in the others.
std::optional<QString> stageLine(const AppLocalizations& l, const node::SyncProgress& p) {
    const bool counts = countsOf(p);
    const std::int64_t done = p.done.value_or(0), total = p.total.value_or(0);
    switch (p.stage) {
        case SyncStage::waitingForPeers: return l.deskNodeConnectingPeers();
        case SyncStage::headers:
            return counts ? l.deskNodeLineHeaders(localInt(l, done), localInt(l, total)) : l.deskNodeLineHeadersBare();
        case SyncStage::chainStateDownload:
            return counts ? l.deskNodeLineChain(localOneDecimal(l, done / 1e9), localOneDecimal(l, total / 1e9))
                          : l.deskNodeLineChainBare();
        case SyncStage::chainStateKernels:
            return counts ? l.deskNodeLineKernels(asciiOneDecimal(done / 1e6), asciiOneDecimal(total / 1e6))
                          : l.deskNodeLineKernelsBare();
        case SyncStage::chainStateRangeProofs:
            return counts ? l.deskNodeLineRangeProofs(asciiOneDecimal(done / 1e6), asciiOneDecimal(total / 1e6))
                          : l.deskNodeLineRangeProofsBare();
        case SyncStage::chainStateProcessing: return l.deskNodeLineProcessing();
        case SyncStage::blocks:
            return counts ? l.deskNodeLineBlocks(localInt(l, done), localInt(l, total)) : l.deskNodeLineBlocksBare();
        case SyncStage::compacting: return l.deskNodeLineCompacting();
        case SyncStage::shuttingDown: return l.deskNodeLineStopping();
        case SyncStage::synced:
        case SyncStage::unknown: return l.deskNodeSyncing();
    }
    // Reached only by a stage value that none of the cases names.
    return std::nullopt;
}

std::optional<QString> stageName(const AppLocalizations& l, SyncStage s) {
    switch (s) {
        case SyncStage::waitingForPeers: return l.deskNodeStageWaiting();
        case SyncStage::headers: return l.deskNodeStageHeaders();
        case SyncStage::chainStateDownload: return l.deskNodeStageChainDownload();
        case SyncStage::chainStateKernels: return l.deskNodeStageKernels();
        case SyncStage::chainStateRangeProofs: return l.deskNodeStageRangeProofs();
        case SyncStage::chainStateProcessing: return l.deskNodeStageProcessing();
        case SyncStage::blocks: return l.deskNodeStageBlocks();
        case SyncStage::compacting: return l.deskNodeStageCompacting();
        case SyncStage::shuttingDown: return l.deskNodeStageStopping();
        case SyncStage::synced:
        case SyncStage::unknown: return l.deskNodeStageSyncing();
    }
    return std::nullopt;
}

// The chain state's four stages count as one step, so the strip stands still at 1 while they pass.
std::optional<int> stripStep(SyncStage s) {
    switch (s) {
        case SyncStage::headers: return 0;
        case SyncStage::chainStateDownload:
        case SyncStage::chainStateKernels:
        case SyncStage::chainStateRangeProofs:
        case SyncStage::chainStateProcessing: return 1;
        case SyncStage::blocks: return 2;
        case SyncStage::synced: return 3;
        // Waiting, compacting, stopping and unknown have no place on the strip; callers must
        // handle the empty result rather than read it as step 0.
        default: return std::nullopt;
    }
}

// Works by matching the wording of the reason, so it depends on the text "Port 8080 in use"
// keeping that form and case. It gives no value for another failure kind, a missing reason, or
// digits too large for an int.
std::optional<int> nodeTakenPort(const node::LocalNodeState& s) {
    if (s.failure != node::NodeFailure::portInUse || !s.reason) return std::nullopt;
    static const QRegularExpression re(QStringLiteral("Port (\\d+) in use"));
    const auto m = re.match(*s.reason);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const int port = m.captured(1).toInt(&ok);
    return ok ? std::optional<int>(port) : std::nullopt;
}

// A known failure gets its own sentence. Any other kind, or none, falls through to the raw reason,
// and an empty reason to the default sentence.
QString failureLine(const AppLocalizations& l, const node::LocalNodeState& s) {
    using node::NodeFailure;
    const QString reason = s.reason.value_or(QString());
    if (s.failure) {
        switch (*s.failure) {
            case NodeFailure::portInUse: {
                const auto taken = nodeTakenPort(s);
                return l.deskNodeFailPort(taken ? QString::number(*taken) : configuredApiPort());
            }
            case NodeFailure::diskLow: return l.deskNodeFailDisk();
            case NodeFailure::binaryMissing: return l.deskNodeFailMissing();
            case NodeFailure::orphanStuck: return l.deskNodeFailStuck();
            case NodeFailure::exited:
                if (auto code = exitCodeIn(reason)) return l.deskNodeFailExitedCode(*code);
                return l.deskNodeFailExited();
            default: break;
        }
    }
    return reason.isEmpty() ? l.deskNodeFailDefault() : reason;
}

QString startFailureLine(const AppLocalizations& l, const node::NodeStartException& e) {
    using node::NodeFailure;
    switch (e.failure) {
        case NodeFailure::portInUse: return l.deskNodeFailPort(e.port ? QString::number(*e.port) : configuredApiPort());
        case NodeFailure::diskLow: return l.deskNodeFailDisk();
        case NodeFailure::binaryMissing: return l.deskNodeFailMissing();
        case NodeFailure::orphanStuck: return l.deskNodeFailStuck();
        case NodeFailure::exited:
            if (auto code = exitCodeIn(e.message)) return l.deskNodeFailExitedCode(*code);
            return l.deskNodeFailExited();
        default: return l.deskNodeFailDefault();
    }
}

// An unknown peer count is not zero: with neither the stage nor a count to say so, the node passes
// as syncing.
bool waitingForPeers(const node::LocalNodeState& s) {
    if (s.phase != LocalNodePhase::syncing) return false;
    if (s.progress && s.progress->stage == SyncStage::waitingForPeers) return true;
    return s.peers && *s.peers == 0;
}

NodeView localNodeView(const AppLocalizations& l, const std::optional<node::LocalNodeState>& state,
                       std::optional<QString> fallbackUrl) {
    NodeView v;
    const QString label = l.deskSetNodeLocalNode();
    std::optional<QString> fallbackHost;
    // A fallback on this computer is left out, so the view never says that one local node stands
    // in for another; `name` and the extra lines below then act as if no fallback had been given.
    if (fallbackUrl && !isThisComputerNode(*fallbackUrl)) fallbackHost = nodeHost(*fallbackUrl);
    v.name = fallbackHost ? railHost(QStringLiteral("Node"), *fallbackHost) : label;
    // No state yet is not the same as stopped: only the label is shown, with no marker and no hint
    // to start.
    if (!state) {
        v.title = l.deskNodeChecking();
        v.tone = NodeTone::off;
        v.lines = {label};
        return v;
    }
    const auto& s = *state;
    switch (s.phase) {
        case LocalNodePhase::stopped:
            v.title = l.deskNodeStopped();
            v.tone = NodeTone::off;
            v.marker = l.deskNodeMarkerStopped();
            v.lines = {label, l.deskNodeStartIt()};
            if (fallbackHost) v.lines << l.deskNodeUsingMeanwhile(*fallbackHost);
            break;
        case LocalNodePhase::starting:
            v.title = l.deskRecvTagStarting();
            v.tone = NodeTone::active;
            v.marker = l.deskNodeMarkerStarting();
            v.lines = {label, l.deskNodeConnectingPeers()};
            if (fallbackHost) v.lines << l.deskNodeUsingUntilSynced(*fallbackHost);
            break;
        case LocalNodePhase::syncing: {
            // Tested before the percentage is worked out, since a fraction left in the progress
            // would suggest movement.
            if (waitingForPeers(s)) {
                // No peer answers yet: nothing syncs, however long it runs.
                v.title = l.deskNodeWaitingPeers();
                v.tone = NodeTone::active;
                v.marker = l.deskNodeMarkerWaitingPeers();
                v.lines = {s.height ? label + kDot + localInt(l, *s.height) : label, l.deskNodeWaitingPeersLine(),
                           fallbackHost ? l.deskNodeUsingUntilSynced(*fallbackHost) : l.deskNodeNothingUntilSynced()};
                break;
            }
            std::optional<QString> pct;
            if (s.progress && s.progress->stageFraction) pct = nodePercent(*s.progress->stageFraction);
            v.title = l.deskNodeSyncing();
            v.tone = NodeTone::active;
            v.marker = pct;
            QStringList second;
            if (s.progress)
                if (auto line = stageLine(l, *s.progress)) second << *line;
            if (s.peers) second << l.deskNodePeers(*s.peers);
            v.lines = {joinNonEmpty({label, pct.value_or(QString())}, kDot), joinNonEmpty(second, kDot),
                       fallbackHost ? l.deskNodeUsingUntilSynced(*fallbackHost) : l.deskNodeNothingUntilSynced()};
            // Without a stage line or a peer count the second entry is empty; it is taken out so
            // the view has no blank row.
            v.lines.removeAll(QString());
            break;
        }
        case LocalNodePhase::synced: {
            v.title = l.deskNodeSynced();
            v.tone = NodeTone::ok;
            QStringList first{label};
            if (s.height) first << localInt(l, *s.height);
            first << l.deskKitAtTip();
            QStringList second;
            if (s.peers) second << l.deskNodePeers(*s.peers);
            if (s.version) second << QStringLiteral("v") + *s.version;
            if (s.uptime) second << l.deskNodeRunning(nodeDuration(l, *s.uptime));
            v.lines = {first.join(kDot), second.join(kDot)};  // the second line stays even when empty
            if (fallbackHost) v.lines << l.deskNodeStillUsing(*fallbackHost);
            break;
        }
        case LocalNodePhase::error:
            if (s.stalled) {
                v.title = l.deskNodeStalled();
                v.tone = NodeTone::risk;
                v.marker = l.deskNodeMarkerStalled();
                v.lines = {s.height ? label + kDot + localInt(l, *s.height) : label, l.deskNodeNoProgress()};
            } else {
                v.title = l.deskNodeFailed();
                v.tone = NodeTone::risk;
                v.marker = l.deskNodeMarkerFailed();
                v.lines = {label, failureLine(l, s)};
            }
            if (fallbackHost) v.lines << l.deskNodeUsingMeanwhile(*fallbackHost);
            break;
    }
    return v;
}

// With Tor on, a time measured directly from here says nothing about the route in use, so it is
// hidden. Times taken over Tor, supplied by the site, or for a node on this computer still pass.
std::optional<std::int64_t> shownLatency(const node::NodeInfo& info, bool torOn) {
    if (torOn && !info.viaTor && !info.latencyFromSite && !isThisComputerNode(info.url)) return std::nullopt;
    return info.latencyMs;
}

// Information that has arrived decides over the address. Before that the class comes from the
// address and `mine`, and an address that cannot be classed counts as public, so it is not claimed
// as the user's own.
net::NodeClass shownClass(const QString& address, const std::optional<node::NodeInfo>& info, bool mine) {
    if (info) return info->nodeClass;
    auto c = net::nodeClassOf(address, mine);
    return c ? *c : net::NodeClass::publicNode;
}

QString ownAddress(const QString& address) {
    // `QUrl` finds the host only after a scheme, so one is added for bare input such as
    // "nas:8080".
    const QString withScheme = address.contains(QStringLiteral("://")) ? address : QStringLiteral("http://") + address;
    const QUrl u(withScheme);
    if (!u.isValid() || u.host().isEmpty()) return address;
    QString host = u.host();
    // `QUrl::host` returns an IPv6 address without brackets; they are put back so the port can be
    // told from the address. "[::1]:8080/x" gives "[::1]:8080", the path dropped.
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    if (u.port() != -1) host += QLatin1Char(':') + QString::number(u.port());
    return host;
}

QString ownWhere(const AppLocalizations& l, net::NodeClass cls, const QString& address) {
    switch (cls) {
        case net::NodeClass::thisComputer: return l.deskOwnClassThisComputer();
        case net::NodeClass::homeNetwork: return l.deskOwnClassHome();
        case net::NodeClass::vpn: return l.deskOwnClassVpn();
        default: return nodeHost(address);
    }
}

QString ownLabel(const AppLocalizations& l, net::NodeClass cls, const QString& address) {
    return l.deskOwnLabel(ownWhere(l, cls, address));
}

// The tests run from the strongest statement to the weakest: no answer, no information, own node
// syncing, behind, synced. A `head` of `syncing` is honoured only for an own node; a public one is
// judged by how many blocks it lacks.
NodeView remoteNodeView(const AppLocalizations& l, const QString& address, const std::optional<node::NodeInfo>& info,
                        ServiceHealth health, std::optional<QDateTime> downSince, bool mine, bool torOn) {
    NodeView v;
    const bool own = shownClass(address, info, mine) != net::NodeClass::publicNode;
    QString hostLine = own ? l.deskOwnYourNode() + kDot + ownAddress(address) : nodeHost(address);
    // `name` is set before `hostLine` may gain its "since" text below, so the rail keeps the plain
    // host.
    v.name = own ? l.deskOwnYourNode() : railHost(QStringLiteral("Node"), hostLine);
    const bool noAnswer =
        info && (info->state == node::NodeHealthState::down || info->source == node::NodeInfoSource::none);
    // A healthy service outweighs a missing answer to the information request: the node is shown
    // as synced, but with the host alone, since there is no height or version to vouch for.
    if (noAnswer && health == ServiceHealth::ok) {
        v.title = l.deskNodeSynced();
        v.tone = NodeTone::ok;
        v.lines = {hostLine};
        return v;
    }
    if (health == ServiceHealth::down || noAnswer) {
        v.title = l.deskNodeNotAnswering();
        v.tone = NodeTone::risk;
        v.marker = l.deskKitNodeNoAnswer();
        if (downSince) hostLine = l.deskNodeHostSince(hostLine, hhmm(*downSince));
        v.lines = {hostLine, l.deskNodeNotAnsweringLine()};
        return v;
    }
    if (!info) {
        v.title = l.deskNodeChecking();
        v.tone = NodeTone::off;
        v.lines = {hostLine};
        return v;
    }
    const auto& i = *info;
    QString heightLine = hostLine;
    if (i.height && i.networkHeight)
        heightLine += kDot + l.deskNodeHeightOf(localInt(l, *i.height), localInt(l, *i.networkHeight));
    if (own && i.head == node::NodeHead::syncing) {
        v.title = l.deskNodeSyncing();
        v.tone = NodeTone::active;
        if (i.behind && *i.behind >= 1) v.marker = l.deskNodeMarkerBehind(localInt(l, *i.behind));
        v.lines = {heightLine, l.deskOwnSyncingLine()};
        return v;
    }
    QStringList facts;
    if (auto lat = shownLatency(i, torOn))
        facts << (i.viaTor ? l.deskNodeLatencyOverTor(localInt(l, *lat)) : l.deskNodeLatency(localInt(l, *lat)));
    if (i.version) facts << QStringLiteral("v") + *i.version;
    if (i.updateAvailable().value_or(false) && i.latestVersion) facts << l.deskNodeNewerOut(*i.latestVersion);
    // Up to 10 blocks behind still passes as synced: 10 goes on to the tip text, 11 is behind. An
    // own node is also behind when its `head` says so, even with no count, and then has no marker.
    if ((i.behind && *i.behind > 10) || (own && i.head == node::NodeHead::behind)) {
        v.title = l.deskNodeBehind();
        v.tone = NodeTone::warn;
        if (i.behind) v.marker = l.deskNodeMarkerBehind(localInt(l, *i.behind));
        v.lines = {heightLine, l.deskNodeBehindLine()};
        return v;
    }
    v.title = l.deskNodeSynced();
    v.tone = NodeTone::ok;
    QStringList first{hostLine};
    if (i.height) first << localInt(l, *i.height);
    // The tip is claimed only when the distance is known, and here it is 10 at most.
    if (i.behind) first << l.deskKitAtTip();
    v.lines = {first.join(kDot)};
    if (!facts.isEmpty()) v.lines << facts.join(kDot);
    return v;
}

}  // namespace korvo::app::desk
