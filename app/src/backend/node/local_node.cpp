/*
 * Condenses what nodes and chain-data folders tell into plain values: a probe of the local
 * address, the disk space to expect, and peer lists and figures. The free functions keep nothing
 * between calls. PeerService remembers when each peer was first seen, how often it was missed and
 * a series of counts. Its refresh makes both requests before touching that memory, so a failed one
 * leaves it as it was.
 */
#include "local_node.hpp"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace korvo::app::node {
namespace {

// In any other state, an answer at the built-in node's address is not credited to it.
bool activeKind(NodeStatusKind k) {
    return k == NodeStatusKind::starting || k == NodeStatusKind::syncing || k == NodeStatusKind::running ||
           k == NodeStatusKind::stalled;
}

int directionRank(PeerDirection d) {
    switch (d) {
        case PeerDirection::outbound: return 0;
        case PeerDirection::inbound: return 1;
        case PeerDirection::unknown: return 2;
    }
    return 2;
}

}  // namespace

// The tip request alone decides whether the node is reachable; readiness and version are extras
// whose failure leaves their fields at the defaults.
QCoro::Task<LocalNodeProbe> detectLocalNode(const BuiltInNode* ours, std::optional<QString> url,
                                            NodeApiClient::Transport transport) {
    LocalNodeProbe probe;
    if (url)
        probe.url = *url;
    else {
        auto ports = NodePorts::of();
        // Without configured ports the address gets port 0, where no server can listen.
        probe.url = QStringLiteral("http://127.0.0.1:%1").arg(ports ? ports->api : 0);
    }
    probe.ours = ours && activeKind(ours->state().kind) && ours->url() == probe.url;
    // Each request waits at most 3 s.
    NodeApiClient client(probe.url, {}, std::chrono::seconds(3), std::move(transport));
    auto tipTask = client.tip();
    auto tip = co_await std::move(tipTask);
    if (!tip) co_return probe;
    // Both tasks are created before either is awaited. QCoro tasks start at once, so the two
    // requests overlap instead of adding up their waits.
    auto readyTask = client.readyForTxs();
    auto versionTask = client.version();
    auto ready = co_await std::move(readyTask);
    auto version = co_await std::move(versionTask);
    probe.reachable = true;
    probe.height = tip->height;
    if (ready) probe.readyForTxs = *ready;
    if (version) probe.version = version->nodeVersion;
    co_return probe;
}

QCoro::Task<LocalNodeFacts> localNodeFacts(Chain chain, QString folder, std::vector<ChainDataInfo> candidates,
                                           std::function<QCoro::Task<std::optional<std::int64_t>>(QString)> freeBytes) {
    std::int64_t largest = 0;
    // Unusable folders and those of other chains are skipped: usable ones of 3 and 7 GB on this
    // chain give 7 GB.
    for (const auto& c : candidates)
        if (c.usable && c.chain == chain) largest = std::max(largest, c.bytes);
    LocalNodeFacts facts;
    facts.measured = largest > 0;
    // With nothing measured, mainnet gets the 5 GiB estimate and any other chain 0; measured tells
    // an estimate from a real size.
    facts.expectedBytes = chain == Chain::mainnet && largest < 1 ? kMainnetChainEstimate : largest;
    auto freeTask = freeBytes(existingFolder(folder));
    facts.freeBytes = co_await std::move(freeTask);
    co_return facts;
}

// Peers of unknown direction count neither here nor in outbound, so the two may sum to less than
// the list's size.
int PeerSnapshot::inbound() const {
    return int(std::count_if(connected.begin(), connected.end(),
                             [](const PeerView& v) { return v.peer.direction == PeerDirection::inbound; }));
}

int PeerSnapshot::outbound() const {
    return int(std::count_if(connected.begin(), connected.end(),
                             [](const PeerView& v) { return v.peer.direction == PeerDirection::outbound; }));
}

std::optional<std::int64_t> PeerSnapshot::maxHeight() const {
    std::vector<ConnectedPeer> peers;
    for (const auto& v : connected) peers.push_back(v.peer);
    return maxPeerHeight(peers);
}

std::optional<std::int64_t> maxPeerHeight(const std::vector<ConnectedPeer>& peers) {
    if (peers.empty()) return std::nullopt;
    std::int64_t m = peers.front().height;
    for (const auto& p : peers) m = std::max(m, p.height);
    return m;
}

std::optional<std::int64_t> medianPeerHeight(const std::vector<ConnectedPeer>& peers) {
    if (peers.empty()) return std::nullopt;
    std::vector<std::int64_t> h;
    for (const auto& p : peers) h.push_back(p.height);
    std::sort(h.begin(), h.end());
    // Heights 10, 20, 30, 40 give index 2, so 30. One peer with an absurd height hardly matters:
    // 10, 20, 9999 still gives 20.
    return h[h.size() / 2];
}

namespace {
NodeRpcException notAsked() {
    return NodeRpcException{NodeRpcError::unreachable, QStringLiteral("the node's own program does not answer there")};
}
}  // namespace

// An error means the node could not be asked; a successful but empty value means it has no
// connected peers.
QCoro::Task<NodeResult<std::optional<std::int64_t>>> PeerService::medianHeight() const {
    if (askable && !askable()) co_return std::unexpected(notAsked());
    auto connectedTask = client_.connectedPeers();
    auto connected = co_await std::move(connectedTask);
    if (!connected) co_return std::unexpected(connected.error());
    co_return medianPeerHeight(*connected);
}

QCoro::Task<NodeResult<PeerSnapshot>> PeerService::refresh() {
    if (askable && !askable()) co_return std::unexpected(notAsked());
    auto connectedTask = client_.connectedPeers();
    auto connected = co_await std::move(connectedTask);
    if (!connected) co_return std::unexpected(connected.error());
    auto storedTask = client_.peers();
    auto stored = co_await std::move(storedTask);
    if (!stored) co_return std::unexpected(stored.error());

    // From here on one uninterrupted step: overlapping refreshes never interleave.
    const QDateTime at = now();
    std::map<QString, bool> present;
    for (const auto& p : *connected) present[p.addr] = true;
    // The addresses are copied first because erasing from firstSeen_ while iterating over it would
    // invalidate the loop's iterator.
    std::vector<QString> remembered;
    for (const auto& [addr, _] : firstSeen_) remembered.push_back(addr);
    for (const QString& addr : remembered) {
        if (present.contains(addr)) continue;
        int count = misses_[addr] + 1;
        // One missed refresh keeps a peer's first-seen time; a second in a row forgets it, and a
        // later return counts as new.
        if (count >= 2) {
            firstSeen_.erase(addr);
            misses_.erase(addr);
        } else {
            misses_[addr] = count;
        }
    }
    for (const auto& p : *connected) {
        // try_emplace keeps the time of a known peer. Erasing the misses makes only consecutive
        // ones count.
        firstSeen_.try_emplace(p.addr, at);
        misses_.erase(p.addr);
    }
    PeerSnapshot snap;
    for (const auto& p : *connected) snap.connected.push_back({p, firstSeen_[p.addr]});
    // Outbound peers come first, then greater heights; the address breaks ties so that rows keep
    // their order between refreshes.
    std::stable_sort(snap.connected.begin(), snap.connected.end(), [](const PeerView& a, const PeerView& b) {
        int ra = directionRank(a.peer.direction), rb = directionRank(b.peer.direction);
        if (ra != rb) return ra < rb;
        if (a.peer.height != b.peer.height) return a.peer.height > b.peer.height;
        return a.peer.addr < b.peer.addr;
    });
    for (const auto& s : *stored)
        if (s.flag == PeerFlag::banned) snap.banned.push_back(s);
    // Bans without a time are treated as the oldest and so sort last.
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    std::stable_sort(snap.banned.begin(), snap.banned.end(), [&](const StoredPeer& a, const StoredPeer& b) {
        return a.lastBanned.value_or(epoch) > b.lastBanned.value_or(epoch);
    });
    // A refresh 28 s after the last sample adds none, one after 29 s does; the snapshot is
    // returned either way.
    if (!history_.empty() && history_.back().at.secsTo(at) < kSampleEvery.count()) co_return snap;
    history_.push_back({at, snap.inbound(), snap.outbound()});
    // Drops the oldest samples: at 241 entries one goes and 240 stay.
    if (history_.size() > kHistory) history_.erase(history_.begin(), history_.end() - kHistory);
    co_return snap;
}

// Changes nothing remembered here; the banned list follows with the next refresh.
QCoro::Task<NodeResult<void>> PeerService::ban(QString addr) {
    if (askable && !askable()) co_return std::unexpected(notAsked());
    auto task = client_.banPeer(std::move(addr));
    co_return co_await std::move(task);
}

QCoro::Task<NodeResult<void>> PeerService::unban(QString addr) {
    if (askable && !askable()) co_return std::unexpected(notAsked());
    auto task = client_.unbanPeer(std::move(addr));
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<std::int64_t>> nodePeerCount(QString url, NodeApiClient::Secret secret,
                                                       NodeApiClient::Transport transport) {
    NodeApiClient client(url, std::move(secret), std::chrono::seconds(3), std::move(transport));
    auto statusTask = client.status();
    auto status = co_await std::move(statusTask);
    // A negative count is treated as no figure, while 0 is a valid answer.
    if (!status || status->connections < 0) co_return std::nullopt;
    co_return status->connections;
}

}  // namespace korvo::app::node
