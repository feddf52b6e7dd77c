/*
 * Builds one NodeInfo answer for an address, choosing between two routes. The info method asks the
 * directory first; a listed public node is described from its entry plus a latency measured here,
 * and any other address is queried directly by limited. Latency samples, the last seen heights and
 * the time of the last good directory read are shared between calls and outlive each answer. The
 * coroutines use these members after suspending, so the service must outlive its running tasks.
 */
#include "node_info.hpp"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace korvo::app::node {
namespace {

// Reads only the leading run of digit groups joined by dots or hyphens: "v4.1-2" gives 4, 1, 2,
// while "5.3.0-beta.1" stops at the letter and gives 5, 3, 0.
std::optional<std::vector<std::uint64_t>> versionPieces(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^\\s*v?(\\d+(?:[.-]\\d+)*)"));
    auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    std::vector<std::uint64_t> out;
    for (const QString& piece : m.captured(1).split(QRegularExpression(QStringLiteral("[.-]")))) {
        bool ok = false;
        std::uint64_t n = piece.toULongLong(&ok);
        // The pattern admits digits only, so the conversion can fail only by overflow; the largest
        // number then keeps the piece sorted as very new.
        out.push_back(ok ? n : std::numeric_limits<std::uint64_t>::max());
    }
    return out;
}

}  // namespace

std::optional<int> compareVersions(const QString& a, const QString& b) {
    auto pa = versionPieces(a);
    auto pb = versionPieces(b);
    if (!pa || !pb) return std::nullopt;
    const std::size_t n = std::max(pa->size(), pb->size());
    // Pieces compare as numbers, not text, and the first difference decides: 4.10 against 4.9
    // compares 10 with 9 and gives 1.
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t x = i < pa->size() ? (*pa)[i] : 0;
        std::uint64_t y = i < pb->size() ? (*pb)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// None means the question can't be answered, because a version is missing or unreadable; a node
// newer than the released version gives false.
std::optional<bool> NodeInfo::updateAvailable() const {
    if (!version || !latestVersion) return std::nullopt;
    auto c = compareVersions(*version, *latestVersion);
    if (!c) return std::nullopt;
    return *c < 0;
}

NodeInfoService::NodeInfoService(NodeList nodes, Network network)
    : nodes_(std::move(nodes)), network_(std::move(network)) {}

// Both callbacks hold the shared pointer, so the directory lives as long as the service or any
// copy of its callbacks.
NodeInfoService NodeInfoService::over(std::shared_ptr<HttpRelayDirectory> directory) {
    return NodeInfoService([directory](QString network) { return directory->nodes(std::move(network)); },
                           [directory](QString network) { return directory->network(std::move(network)); });
}

// Loopback and local nodes count as direct even while Tor is wanted. The result is also part of
// the latency key, so samples taken over Tor never mix with direct ones.
bool NodeInfoService::torFor(const QString& url) const {
    if (!torWanted()) return false;
    if (net::isLoopbackUrl(QUrl(url))) return false;
    return !net::isLocalNodeUrl(url);
}

void NodeInfoService::noteLatency(const QString& url, std::int64_t ms) {
    auto& samples = latency_[{url, torFor(url)}];
    samples.push_back(ms);
    // Keeps a sliding window of three, dropping the oldest sample first.
    if (samples.size() > 3) samples.erase(samples.begin());
}

std::optional<std::int64_t> NodeInfoService::measuredLatency(const QString& url) const {
    auto it = latency_.find({url, torFor(url)});
    if (it == latency_.end() || it->second.empty()) return std::nullopt;
    auto sorted = it->second;
    std::sort(sorted.begin(), sorted.end());
    // One slow answer does not move the figure: 40, 900 and 50 sort to 40, 50, 900 and give 50.
    // With two samples, index 1 picks the larger.
    return sorted[sorted.size() / 2];
}

// A failed tip call adds no sample, but earlier samples for the same route still give a result;
// none is returned only when there are none.
QCoro::Task<std::optional<std::int64_t>> NodeInfoService::measure(QString url) {
    NodeApiClient c = client(url, wait());
    QElapsedTimer watch;
    watch.start();
    auto tipTask = c.tip();
    auto tip = co_await std::move(tipTask);
    if (tip) noteLatency(url, watch.elapsed());
    co_return measuredLatency(url);
}

// Runs no calls. The directory's own lag is preferred over the difference of heights, and a
// latency measured here over the one the directory reports; viaTor describes only our own
// measurement, so it is false for a reported one.
NodeInfo NodeInfoService::fromMonitor(const QString& url, const NodeStatus& entry,
                                      const std::optional<NetworkStatus>& net,
                                      std::optional<std::int64_t> measured) const {
    NodeInfo i;
    i.url = url;
    i.source = NodeInfoSource::directory;
    i.checkedAt = now();
    if (net) i.networkHeight = net->tipHeight;
    i.height = entry.height;
    i.state = entry.state;
    if (entry.tipLag)
        i.behind = entry.tipLag;
    else if (i.networkHeight && i.height)
        i.behind = *i.networkHeight - *i.height;
    i.version = entry.nodeVersion;
    if (net) i.latestVersion = net->releasedNodeVersion;
    i.latencyMs = measured ? measured : entry.latencyMs;
    i.latencyFromSite = !measured && entry.latencyMs.has_value();
    i.viaTor = measured ? torFor(url) : false;
    i.uptime24h = entry.uptime24h;
    i.peers = entry.peers;
    i.operatorName = entry.operatorName;
    i.listing = entry.listing;
    i.network = net;
    i.nodeClass = net::NodeClass::publicNode;
    i.directoryCheckedAt = directoryTime_;
    return i;
}

// The tip call decides everything: if it fails, the node is down and nothing more is asked. Nodes
// that are not public also get a pool size and a verdict on their head.
QCoro::Task<NodeInfo> NodeInfoService::limited(QString url, std::optional<NetworkStatus> net, net::NodeClass cls) {
    const bool full = cls != net::NodeClass::publicNode;
    NodeApiClient c = client(url, wait());
    QElapsedTimer watch;
    watch.start();
    auto tipTask = c.tip();
    auto tip = co_await std::move(tipTask);
    NodeInfo i;
    i.url = url;
    i.checkedAt = now();
    i.directoryCheckedAt = directoryTime_;
    i.network = net;
    i.nodeClass = cls;
    if (!tip) {
        i.source = NodeInfoSource::none;
        i.state = NodeHealthState::down;
        if (full) i.head = NodeHead::down;
        co_return i;
    }
    // Taken before the follow-up calls start, so the sample covers the tip request alone.
    noteLatency(url, watch.elapsed());
    const std::int64_t height = tip->height;

    // The follow-up calls run side by side; each failure gives none.
    auto readyTask = c.readyForTxs();
    auto versionTask = c.version();
    auto timeTask = c.headerTime(height);
    std::optional<QCoro::Task<NodeResult<std::int64_t>>> poolTask;
    if (full) poolTask.emplace(c.poolSize());
    auto ready = co_await std::move(readyTask);
    auto version = co_await std::move(versionTask);
    auto tipTime = co_await std::move(timeTask);
    std::optional<std::int64_t> pool;
    if (poolTask) {
        auto p = co_await std::move(*poolTask);
        if (p) pool = *p;
    }

    i.source = NodeInfoSource::limited;
    i.height = height;
    if (ready) i.readyForTxs = *ready;
    if (version) i.version = version->nodeVersion;
    // Two levels are checked: the call may have failed, or it may have succeeded without naming a
    // time.
    if (tipTime && *tipTime) i.tipTime = **tipTime;
    i.poolSize = pool;
    if (net) {
        i.networkHeight = net->tipHeight;
        i.latestVersion = net->releasedNodeVersion;
    }
    if (i.networkHeight) {
        i.tipReference = TipReference::statusSite;
        i.behind = *i.networkHeight - height;
    }
    const QDateTime at = now();
    // With a reference height, 10 blocks behind is still fine and 11 is lagging. Without one, the
    // tip's age decides, at 1,800,000 ms or 30 minutes; with neither known the node is not called
    // lagging.
    const bool lagging = i.behind ? *i.behind > 10 : (i.tipTime && i.tipTime->msecsTo(at) > 1'800'000);
    std::optional<std::int64_t> previous;
    // The former height must be read before it is overwritten below, or growth could never be
    // seen.
    if (auto it = lastHeights_.find(url); it != lastHeights_.end()) previous = it->second;
    if (full) lastHeights_[url] = height;
    const bool growing = previous && *previous < height;
    const bool notReady = i.readyForTxs && !*i.readyForTxs;
    if (full) {
        // A lagging node needs two looks to count as syncing. At height 500 with the network at
        // 600 the first look says behind; a later look at 520 says syncing, and one still at 500
        // says behind again.
        if (notReady || height == 0)
            i.head = NodeHead::syncing;
        else if (lagging)
            i.head = growing ? NodeHead::syncing : NodeHead::behind;
        else
            i.head = NodeHead::synced;
    } else {
        // A public node gets no head verdict, so the reference for it is cleared as well; the
        // behind count stays.
        i.tipReference.reset();
    }
    // A failed readiness call leaves notReady false, so an unknown answer does not count against
    // the node.
    i.state = (!notReady && height != 0 && !lagging) ? NodeHealthState::healthy : NodeHealthState::degraded;
    i.latencyMs = measuredLatency(url);
    i.latencyFromSite = false;
    i.viaTor = torFor(url);
    co_return i;
}

// An address whose class can't be determined is treated as public. Without a network name neither
// the directory nor the network status is asked, and the node is queried directly.
QCoro::Task<NodeInfo> NodeInfoService::info(QString url, std::optional<QString> network, bool mine) {
    auto classed = classOf(url, mine);
    net::NodeClass cls = classed ? *classed : net::NodeClass::publicNode;
    std::optional<NodeStatus> entry;
    bool listed = false;
    std::optional<NetworkStatus> net;
    if (network) {
        if (cls == net::NodeClass::publicNode && nodes_) {
            auto listTask = nodes_(*network);
            auto list = co_await std::move(listTask);
            if (list) {
                // Kept in the service, so when a later directory read fails the answer still
                // carries the time of the last one that worked.
                directoryTime_ = now();
                listed = true;
                entry = nodeStatusFor(*list, url);
            }
        }
        if (network_) {
            auto netTask = network_(*network);
            auto got = co_await std::move(netTask);
            if (got) net = *got;
        }
    }
    if (entry) {
        auto measureTask = measure(url);
        auto measured = co_await std::move(measureTask);
        co_return fromMonitor(url, *entry, net, measured);
    }
    // An https address absent from a list that was really read is taken for the user's own server
    // and gets the full query. If the list could not be read, absence proves nothing and the class
    // stays public.
    if (cls == net::NodeClass::publicNode && listed && QUrl(url.trimmed()).scheme() == QLatin1String("https"))
        cls = net::NodeClass::ownServer;
    auto limitedTask = limited(url, net, cls);
    co_return co_await std::move(limitedTask);
}

}  // namespace korvo::app::node
