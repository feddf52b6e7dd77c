/*
 * Answers the desk's node calls from fixed data and a few values kept in memory, without running a
 * node. Calls that act on the node note themselves in actions_, and those that change its phase
 * build a new state and pass it to show(), which stores and announces it. Peer lists are generated
 * afresh from the banned set. Node checks look first in the facts seeded for the demonstration and
 * then fall back to a canned answer, while the owner calls first need a stored secret. All times
 * stem from one fixed day, so results repeat from run to run.
 */
#include "mock_desk_node.hpp"

#include <QTimeZone>
#include <QUrl>

#include <memory>
#include <utility>

#include "local_address.hpp"
#include "local_node_controller.hpp"
#include "node_settings.hpp"

namespace korvo::app::desk {
namespace {

using node::LocalNodePhase;

// Each number is spread by its own factor so the peers look unrelated: n = 5 gives 80, 66, 147 and
// 158. The last three stay within 1 to 252 for any n from 0 up, but the first passes 255 once n
// exceeds 30.
QString peerAddress(int n, int port) {
    return QStringLiteral("%1.%2.%3.%4:%5")
        .arg(45 + n * 7)
        .arg(n * 13 % 250 + 1)
        .arg(n * 29 % 250 + 2)
        .arg(n * 31 % 250 + 3)
        .arg(port);
}

QString folderChangeName(node::FolderChange c) {
    return c == node::FolderChange::move ? QStringLiteral("move") : QStringLiteral("point");
}

/// The demonstration's owner calls without a stored secret.
DeskNodeError noOwnerSecret() {
    const OwnerUnavailable off{OwnerOff::notSet, {}};
    return DeskNodeError{off.text(), off};
}

/// The key of the seeded facts: the address's host.
QString hostOf(const QString& address) {
    // Text from which no host can be read serves as its own key, so seeding and lookup still meet.
    const QUrl url(net::nodeUrlOf(address));
    return url.host().isEmpty() ? address : url.host();
}

}  // namespace

// Stands in for the current time: check times, start times and connection times are set from it
// and not from the system clock.
QDateTime mockNodeMoment() { return QDateTime(QDate(2026, 10, 22), QTime(14, 2)); }

// Fills a complete state for one phase. Since every phase change starts from a new state, nothing
// set on the old one, such as restartNeeded, carries over.
LocalNodeState mockLocalNode(LocalNodePhase phase) {
    LocalNodeState s;
    s.phase = phase;
    s.computedAt = mockNodeMoment();
    s.folder = QStringLiteral("~/.mura_cash_desktop/node");
    s.chainDataPath = QStringLiteral("~/.mura_cash_desktop/node/chain_data");
    s.version = QStringLiteral("4.1.1");
    s.networkHeight = kMockTip;
    s.origin = node::ChainDataOrigin::own;
    // Stopped and error are the phases without a start time, an uptime or a peer count.
    const bool running = phase != LocalNodePhase::stopped && phase != LocalNodePhase::error;
    if (running) {
        // 8040 seconds are 2 h 14 min, so the node appears to have started at 11:48. The same
        // figure is used for the uptime to keep the two in agreement.
        s.startedAt = s.computedAt.addSecs(-8040);
        s.uptime = std::chrono::seconds(8040);
        s.peers = 14;
    }
    // Only a synced node reports a height; the other phases leave height and behind unset.
    if (phase == LocalNodePhase::synced) {
        s.height = kMockTip;
        s.behind = 0;
        s.ready = true;
    } else {
        s.ready = false;
    }
    if (phase == LocalNodePhase::starting || phase == LocalNodePhase::syncing) {
        node::SyncProgress p;
        p.stage = phase == LocalNodePhase::starting ? node::SyncStage::waitingForPeers : node::SyncStage::headers;
        s.progress = p;
    }
    // planMove and deleteChainData later take their sizes from this value.
    s.bytes = 5'200'000'000;
    s.startBytes = 4'900'000'000;
    s.freeBytes = 236'000'000'000;
    return s;
}

std::vector<node::ChainDataInfo> mockChainCandidates() {
    node::ChainDataInfo cli;
    cli.path = QStringLiteral("~/.mura/main/chain_data");
    cli.source = node::ChainDataSource::cli;
    cli.bytes = 4'800'000'000;
    cli.headers = 240'000'000;
    cli.txhashset = 3'000'000'000;
    cli.modified = QDateTime(QDate(2026, 9, 30), QTime(0, 0));
    cli.lock = node::FolderLock::free;
    cli.usable = true;
    // The second candidate starts as a copy of the first, so header size and usable carry over; it
    // differs in being locked, larger and newer.
    node::ChainDataInfo gui = cli;
    gui.path = QStringLiteral("~/.mura-gui/node/main/chain_data");
    gui.source = node::ChainDataSource::gui;
    gui.bytes = 5'000'000'000;
    gui.txhashset = 3'100'000'000;
    gui.modified = QDateTime(QDate(2026, 10, 21), QTime(0, 0));
    gui.lock = node::FolderLock::locked;
    return {cli, gui};
}

// Builds the card of a public node. Height and distance come from the same number, so behind = 12
// gives a height 12 below kMockTip.
node::NodeInfo mockNodeInfo(const QString& address, const MockPublicNode& as) {
    node::NodeInfo i;
    i.url = address;
    i.checkedAt = mockNodeMoment();
    i.nodeClass = net::NodeClass::publicNode;
    i.source = as.source;
    i.state = as.state;
    // A node that is down has no height, version or latency, yet the directory's own facts below
    // are still filled in.
    if (as.state != node::NodeHealthState::down) {
        i.height = kMockTip - as.behind;
        i.version = as.version;
        i.latencyMs = as.latencyMs;
    }
    // Only the directory knows the network, the operator and the uptime. A reading from another
    // source instead carries readiness for transactions and the time of the tip.
    if (as.source == node::NodeInfoSource::directory) {
        i.networkHeight = kMockTip;
        i.behind = as.behind;
        i.latestVersion = QStringLiteral("4.1.1");
        i.directoryCheckedAt = QDateTime(mockNodeMoment().date(), QTime(14, 1));
        i.uptime24h = 0.997;
        i.peers = 63;
        i.operatorName = QStringLiteral("Mura Razo");
        i.listing = QStringLiteral("official");
        node::NetworkStatus net;
        net.tipAgeS = 40;
        net.nodesHealthy = 5;
        net.nodesTotal = 6;
        net.muraboxHealthy = 4;
        net.muraboxTotal = 4;
        net.forked = false;
        i.network = net;
    } else {
        i.readyForTxs = true;
        i.tipTime = QDateTime(mockNodeMoment().date(), QTime(14, 0));
    }
    return i;
}

// Builds the card of a node that is not treated as public. The tip to compare with comes from the
// status site, so it is known even when the node itself is down.
node::NodeInfo mockOwnNodeInfo(const QString& address, std::int64_t behind, node::NodeHead head, bool mine) {
    node::NodeInfo i;
    i.url = address;
    i.checkedAt = mockNodeMoment();
    const auto cls = net::nodeClassOf(address, mine);
    // An address without a class counts as a public node.
    i.nodeClass = cls ? *cls : net::NodeClass::publicNode;
    i.networkHeight = kMockTip;
    i.tipReference = node::TipReference::statusSite;
    i.head = head;
    // Returns before any reading of the node is filled in, so height, version and latency stay
    // unset.
    if (head == node::NodeHead::down) {
        i.source = node::NodeInfoSource::none;
        i.state = node::NodeHealthState::down;
        return i;
    }
    i.source = node::NodeInfoSource::limited;
    // Anything but synced counts as degraded here, as down has already returned.
    i.state = head == node::NodeHead::synced ? node::NodeHealthState::healthy : node::NodeHealthState::degraded;
    i.height = kMockTip - behind;
    i.behind = behind;
    i.version = QStringLiteral("4.1.1");
    i.latestVersion = QStringLiteral("4.1.1");
    i.latencyMs = 6;
    i.readyForTxs = head != node::NodeHead::syncing;
    i.tipTime = QDateTime(mockNodeMoment().date(), QTime(14, 0));
    i.poolSize = 3;
    return i;
}

// Starts stopped and with one banned peer, so the banned list has an entry from the outset. The
// port is part of the key, as it is in the generated peer addresses.
MockDeskNode::MockDeskNode(int p2pPort, QObject* parent)
    : DeskNodeApi(parent), p2pPort_(p2pPort), state_(mockLocalNode(LocalNodePhase::stopped)) {
    banned_.insert(QStringLiteral("203.0.113.9:%1").arg(p2pPort_));
}

// The state is stored before the signal goes out, so a listener that reads the node back already
// finds the new one.
void MockDeskNode::show(LocalNodeState s) {
    state_ = std::move(s);
    emit stateChanged(state_);
}

// Announces the present state once and ends; later changes are announced by show().
QCoro::Task<void> MockDeskNode::follow() {
    emit stateChanged(state_);
    co_return;
}

// The node stays in the starting phase, waiting for peers, as no timer here moves it on.
NodeTask<void> MockDeskNode::start() {
    actions_ << QStringLiteral("start");
    show(mockLocalNode(LocalNodePhase::starting));
    co_return {};
}

NodeTask<void> MockDeskNode::stop() {
    actions_ << QStringLiteral("stop");
    show(mockLocalNode(LocalNodePhase::stopped));
    co_return {};
}

NodeTask<void> MockDeskNode::restart() {
    actions_ << QStringLiteral("restart");
    show(mockLocalNode(LocalNodePhase::starting));
    co_return {};
}

NodeTask<void> MockDeskNode::setStartWithApp(bool on) {
    startWithApp_ = on;
    co_return {};
}

// Only the options present in the change are overwritten. While the node is running the state is
// marked as needing a restart, even if the new values equal the old ones.
NodeTask<void> MockDeskNode::setPeerOptions(PeerOptionsChange change) {
    actions_ << QStringLiteral("options");
    if (change.preferred) options_.preferredPeers = *change.preferred;
    if (change.maxInbound) options_.maxInbound = *change.maxInbound;
    if (change.maxOutbound) options_.maxOutbound = *change.maxOutbound;
    if (state_.phase != LocalNodePhase::stopped && state_.phase != LocalNodePhase::error) {
        LocalNodeState s = state_;
        s.restartNeeded = true;
        show(s);
    }
    co_return {};
}

QString MockDeskNode::logPath() const { return state_.folder + QStringLiteral("/mura-server.log"); }

// The lines run from oldest to newest, mix INFO, WARN and ERROR, and end at the fixed moment of
// 14:02.
QCoro::Task<QStringList> MockDeskNode::logTail() {
    co_return QStringList{
        QStringLiteral("20261022 13:58:01.112 INFO mura_servers::server - Starting server, genesis block: 0f3a9c"),
        QStringLiteral("20261022 13:58:01.420 INFO mura_p2p::serv - P2P server started on 0.0.0.0:3414"),
        QStringLiteral("20261022 13:58:02.004 INFO mura_servers::seed - waiting for peers"),
        QStringLiteral("20261022 13:58:12.731 WARN mura_p2p::conn - connection to 198.51.100.23:3414 timed out"),
        QStringLiteral("20261022 14:00:30.518 INFO mura_servers::sync - header sync: 1480200 / 3764975"),
        QStringLiteral("20261022 14:01:14.006 ERROR mura_chain::pipe - bad block from 203.0.113.9:3414, banning"),
        QStringLiteral("20261022 14:02:00.250 INFO mura_servers::sync - header sync: 1482900 / 3764975"),
    };
}

// Banning a generated peer moves it from the connected list to the banned one, and unbanning
// brings it back with the same details, because both lists are worked out anew from banned_.
node::PeerSnapshot MockDeskNode::snapshot() const {
    node::PeerSnapshot snap;
    for (int n = 0; n < 14; ++n) {
        const QString addr = peerAddress(n, p2pPort_);
        if (banned_.contains(addr)) continue;
        node::ConnectedPeer p;
        p.addr = addr;
        // Peers 2, 5, 8 and 11 are outbound and the other ten inbound.
        p.direction = n % 3 == 2 ? node::PeerDirection::outbound : node::PeerDirection::inbound;
        p.userAgent = n == 5 ? QStringLiteral("MW/Mura 3.6.0") : QStringLiteral("MW/Mura 4.1.1");
        // Heights lie 0, 2, 4 or 6 blocks below the tip, in turn.
        p.height = kMockTip - 2 * (n % 4);
        // Each peer connected seven minutes before the one ahead of it: n = 5 gives 35 minutes, so
        // 13:27.
        snap.connected.push_back({p, mockNodeMoment().addSecs(-7 * 60 * n)});
    }
    for (const QString& addr : banned_) {
        node::StoredPeer s;
        s.addr = addr;
        s.flag = node::PeerFlag::banned;
        // Generated addresses begin with 45 to 136, so a ban on one of them is shown as manual;
        // the ban made in the constructor begins with 203 and shows as BadBlock.
        s.banReason = addr.startsWith(QStringLiteral("203")) ? QStringLiteral("BadBlock") : QStringLiteral("ManualBan");
        s.lastBanned = QDateTime(QDate(2026, 10, 22), QTime(13, 52));
        snap.banned.push_back(s);
    }
    return snap;
}

// Sends one list when switched on. ban() and unban() emit nothing themselves.
void MockDeskNode::watchPeers(bool on) {
    if (on) emit peersChanged(snapshot());
}

// Covers 13:00:00 to 13:11:30 in steps of 30 seconds. The first count changes every third sample
// within 4 to 9, the second cycles through 5 to 7: i = 7 gives 6 and 6.
std::vector<node::PeerCountSample> MockDeskNode::peerHistory() const {
    std::vector<node::PeerCountSample> out;
    const QDateTime from(QDate(2026, 10, 22), QTime(13, 0));
    for (int i = 0; i < 24; ++i) out.push_back({from.addSecs(30 * i), (i / 3) % 6 + 4, i % 3 + 5});
    return out;
}

// The text must match a generated address exactly, port included, to take that peer off the
// connected list.
NodeTask<void> MockDeskNode::ban(QString address) {
    actions_ << QStringLiteral("ban ") + address;
    banned_.insert(address);
    co_return {};
}

NodeTask<void> MockDeskNode::unban(QString address) {
    actions_ << QStringLiteral("unban ") + address;
    banned_.erase(address);
    co_return {};
}

// Seeded facts win whatever the class of the address. Without them, an address that is public or
// has no class gets the public card, and any other a synced node of the user's own.
QCoro::Task<node::NodeInfo> MockDeskNode::nodeInfo(QString address, bool mine) {
    if (const auto it = facts_.find(hostOf(address)); it != facts_.end()) co_return node::NodeInfo(it->second.second);
    const auto cls = net::nodeClassOf(address, mine);
    if (!cls || *cls == net::NodeClass::publicNode) co_return mockNodeInfo(address);
    co_return mockOwnNodeInfo(address, 0, node::NodeHead::synced, mine);
}

QCoro::Task<node::LocalNodeFacts> MockDeskNode::facts() {
    co_return node::LocalNodeFacts{5'000'000'000, false, 236'000'000'000};
}

// A given url is used as it stands; otherwise the loopback address with the configured API port,
// or 3413 if the ports cannot be had.
QCoro::Task<node::LocalNodeProbe> MockDeskNode::probe(std::optional<QString> url) {
    node::LocalNodeProbe p;
    if (url)
        p.url = *url;
    else {
        auto ports = node::NodePorts::of();
        p.url = QStringLiteral("http://127.0.0.1:%1").arg(ports ? ports->api : 3413);
    }
    co_return p;  // nothing answers there
}

NodeTask<void> MockDeskNode::reuseChainData(node::ChainDataInfo candidate) {
    actions_ << QStringLiteral("reuse point ") + candidate.path;
    co_return {};
}

// Only notes the request, as in "folder move" and the path; state_ keeps its folder and the
// progress callback is not used.
NodeTask<void> MockDeskNode::changeDataFolder(QString folder, node::FolderChange change, node::Progress) {
    actions_ << QStringLiteral("folder ") + folderChangeName(change) + QLatin1Char(' ') + folder;
    co_return {};
}

QCoro::Task<node::MovePlan> MockDeskNode::planMove(QString folder) {
    node::MovePlan p;
    p.source = state_.chainDataPath;
    p.target = folder + QStringLiteral("/chain_data");
    p.needed = state_.bytes.value_or(0);
    p.free = 236'000'000'000;
    p.sameVolume = false;
    co_return p;
}

NodeTask<std::int64_t> MockDeskNode::deleteChainData() {
    actions_ << QStringLiteral("delete");
    // The size is read before show() replaces the state with an empty one, so a second delete
    // straight after returns 0.
    freed_ = state_.bytes.value_or(0);
    LocalNodeState s = mockLocalNode(LocalNodePhase::stopped);
    s.bytes = 0;
    show(s);
    co_return std::int64_t(freed_);
}

NodeTask<void> MockDeskNode::setFallbackChoice(FallbackChoice choice) {
    // The url and the consent are read before the choice is moved into choice_.
    auto url = choice.nodeUrl();
    actions_ << QStringLiteral("fallback ") + node::fallbackConsentName(choice.consent).mid(16) + QLatin1Char(' ') +
                    url.value_or(QString());
    choice_ = std::move(choice);
    co_return {};
}

// A node of the user's own

QCoro::Task<bool> MockDeskNode::hasOwnerSecret(QString address) {
    auto reading = secrets_.read(ownerSecretKey(address));
    auto r = co_await std::move(reading);
    // A failed read, a missing entry and an empty text all count as no secret.
    co_return r && r->has_value() && !(*r)->isEmpty();
}

// A wrong secret is an ordinary result, refused, not an error, and nothing is stored. Blanks
// around the secret do not matter, as the trimmed text is both compared and kept.
NodeTask<OwnerCheck> MockDeskNode::addOwnerSecret(QString address, QString secret) {
    actions_ << QStringLiteral("owner add ") + address;
    const QString trimmed = secret.trimmed();
    if (trimmed != QLatin1String(kOwnerSecret)) co_return OwnerCheck::refused;
    auto writing = secrets_.write(ownerSecretKey(address), trimmed);
    co_await std::move(writing);
    co_return OwnerCheck::ok;
}

NodeTask<void> MockDeskNode::removeOwnerSecret(QString address) {
    actions_ << QStringLiteral("owner remove ") + address;
    auto removing = secrets_.remove(ownerSecretKey(address));
    co_await std::move(removing);
    co_return {};
}

// Asks for the secret first, then prefers the status seeded by seedDemoOwn, and otherwise reports
// no sync with 14 peers. The second argument plays no part.
NodeTask<OwnNodeStatus> MockDeskNode::ownerStatus(QString address, std::optional<std::int64_t>) {
    auto checking = hasOwnerSecret(address);
    const bool has = co_await std::move(checking);
    if (!has) co_return std::unexpected(noOwnerSecret());
    if (ownerStatus_) co_return OwnNodeStatus(*ownerStatus_);
    OwnNodeStatus s;
    s.word = QStringLiteral("no_sync");
    s.peers = 14;
    co_return s;
}

// Shows the same generated peers as the local node, bans included, once a secret is stored for the
// address.
NodeTask<node::PeerSnapshot> MockDeskNode::ownPeers(QString address) {
    auto checking = hasOwnerSecret(address);
    const bool has = co_await std::move(checking);
    if (!has) co_return std::unexpected(noOwnerSecret());
    co_return snapshot();
}

// Returns whether the card changed: seeding "behind" twice gives true, then false. A name that
// matches none of the four removes the seeded card, and returns true only if there was one.
bool MockDeskNode::seedDemoCard(const QString& address, const QString& demo) {
    std::optional<MockPublicNode> as;
    if (demo == QLatin1String("behind")) as = MockPublicNode{.behind = 12, .state = node::NodeHealthState::degraded};
    if (demo == QLatin1String("old")) as = MockPublicNode{.latencyMs = 1083, .version = QStringLiteral("4.1.0")};
    if (demo == QLatin1String("limited")) as = MockPublicNode{.source = node::NodeInfoSource::limited};
    if (demo == QLatin1String("down")) as = MockPublicNode{.state = node::NodeHealthState::down};
    const QString host = hostOf(address);
    const auto it = facts_.find(host);
    // The earlier name is copied out now because erasing or replacing the entry would invalidate
    // it.
    const std::optional<QString> before = it == facts_.end() ? std::nullopt : std::optional<QString>(it->second.first);
    if (!as) {
        facts_.erase(host);
        return before.has_value();
    }
    facts_.insert_or_assign(host, std::pair(demo, mockNodeInfo(address, *as)));
    return before != demo;
}

void MockDeskNode::seedDemoOwn(const QString& address, const QString& demo) {
    const bool syncing = demo == QLatin1String("ownSyncing");
    // Names other than the two tested here give a synced node.
    const node::NodeHead head = syncing                            ? node::NodeHead::syncing
                                : demo == QLatin1String("ownDown") ? node::NodeHead::down
                                                                   : node::NodeHead::synced;
    facts_.insert_or_assign(hostOf(address), std::pair(demo, mockOwnNodeInfo(address, syncing ? 12340 : 0, head)));
    // Clears the status of an earlier syncing seed, so a synced or down node does not go on
    // reporting progress.
    ownerStatus_.reset();
    if (!syncing) return;
    OwnNodeStatus s;
    s.word = QStringLiteral("txhashset_kernels_validation");
    node::SyncProgress p;
    p.stage = node::SyncStage::chainStateKernels;
    p.overall = 0.64;
    p.done = 3'100'000;
    p.total = 4'800'000;
    s.progress = p;
    s.peers = 9;
    ownerStatus_ = s;
}

void withMockNode(DeskWalletApi& port) {
    auto node = std::make_shared<MockDeskNode>();
    // port.node is a plain pointer and owns nothing. It is taken before the shared pointer is
    // moved away below.
    port.node = node.get();
    // The new backend holds both the former backend and the node, so port.node stays valid for as
    // long as the backend is kept. The node is the second member and so is let go first, before
    // the former backend.
    port.backend = std::make_shared<std::pair<std::shared_ptr<void>, std::shared_ptr<MockDeskNode>>>(
        std::move(port.backend), std::move(node));
}

}  // namespace korvo::app::desk
