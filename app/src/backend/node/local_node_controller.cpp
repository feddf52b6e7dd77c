/*
 * Turns the raw state of the built-in node into one derived LocalNodeState, decides from it
 * whether a wallet should use another node, and drives the node's start, stop and settings. Node
 * signals, timers and finished coroutines change the controller's fields, then emitState rebuilds
 * the whole state through deriveLocalNodeState and signals it. The derivation, progress and
 * fallback functions are free of side effects, while the estimator and the measured sizes and tips
 * live in the controller. The timers start in load, and dispose ends all updates. Coroutines hold
 * a QPointer to the controller because it can be destroyed while they wait.
 */
#include "local_node_controller.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace korvo::app::node {
namespace {

// Ties a stage to its display name and to the sync_status word the node reports for it.
// SyncStage::unknown has no row, so both lookups need their own fallback.
struct StageRow {
    SyncStage stage;
    const char* name;
    const char* word;
};
constexpr std::array<StageRow, 10> kStages{{
    {SyncStage::waitingForPeers, "waitingForPeers", "awaiting_peers"},
    {SyncStage::headers, "headers", "header_sync"},
    {SyncStage::chainStateDownload, "chainStateDownload", "txhashset_download"},
    {SyncStage::chainStateKernels, "chainStateKernels", "txhashset_kernels_validation"},
    {SyncStage::chainStateRangeProofs, "chainStateRangeProofs", "txhashset_rangeproofs_validation"},
    {SyncStage::chainStateProcessing, "chainStateProcessing", "syncing"},
    {SyncStage::blocks, "blocks", "body_sync"},
    {SyncStage::synced, "synced", "no_sync"},
    {SyncStage::compacting, "compacting", "compacting"},
    {SyncStage::shuttingDown, "shuttingDown", "shutdown"},
}};

// Share of the whole sync that one stage takes. The shares in kWeights add up to 1, which lets a
// finished blocks stage end at 1.0; a changed share has to be balanced by another.
struct Weight {
    SyncStage stage;
    double weight;
};
// One ordered table: a stage starts where the weights before it end.
constexpr std::array<Weight, 6> kWeights{{
    {SyncStage::headers, 0.3},
    {SyncStage::chainStateDownload, 0.3},
    {SyncStage::chainStateKernels, 0.05},
    {SyncStage::chainStateRangeProofs, 0.1},
    {SyncStage::chainStateProcessing, 0.05},
    {SyncStage::blocks, 0.2},
}};

// Where a stage begins on the overall 0 to 1 scale and how much of it the stage covers.
struct Span {
    double start, weight;
};
// Adds up the weights ahead of the stage: range proofs start at 0.3 + 0.3 + 0.05 = 0.65 and cover
// 0.1. Stages without a weight, such as waitingForPeers or compacting, have no span and so no
// overall figure.
std::optional<Span> spanOf(SyncStage s) {
    double start = 0;
    for (const auto& w : kWeights) {
        if (w.stage == s) return Span{start, w.weight};
        start += w.weight;
    }
    return std::nullopt;
}

template <typename T>
QString opt(const std::optional<T>& v) {
    if (!v) return QStringLiteral("null");
    // The bool case has to come before the numeric one, since QString::number would accept a bool
    // and print 1 or 0.
    if constexpr (std::is_same_v<T, bool>)
        return *v ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_same_v<T, QString>)
        return *v;
    else
        return QString::number(*v);
}

// A missing side does not hide the other one; the result is empty only when both are.
std::optional<std::int64_t> larger(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    if (a && b) return std::max(*a, *b);
    return a ? a : b;
}

// A stalled node counts as active: the estimator keeps its samples and the network is still asked
// for its height, unlike for a failed or stopped node.
bool activeKind(NodeStatusKind k) {
    return k == NodeStatusKind::starting || k == NodeStatusKind::syncing || k == NodeStatusKind::running ||
           k == NodeStatusKind::stalled;
}

}  // namespace

QString localNodePhaseName(LocalNodePhase p) {
    switch (p) {
        case LocalNodePhase::stopped: return QStringLiteral("stopped");
        case LocalNodePhase::starting: return QStringLiteral("starting");
        case LocalNodePhase::syncing: return QStringLiteral("syncing");
        case LocalNodePhase::synced: return QStringLiteral("synced");
        case LocalNodePhase::error: return QStringLiteral("error");
    }
    return {};
}

QString syncStageName(SyncStage s) {
    for (const auto& r : kStages)
        if (r.stage == s) return QLatin1String(r.name);
    return QStringLiteral("unknown");
}

// The match is exact and case-sensitive. An unlisted word gives unknown, for which progressOf
// reports a stage but no numbers.
SyncStage stageOf(const QString& word) {
    for (const auto& r : kStages)
        if (word == QLatin1String(r.word)) return r.stage;
    return SyncStage::unknown;
}

QString fallbackActionName(FallbackAction a) {
    switch (a) {
        case FallbackAction::useLocal: return QStringLiteral("FallbackAction.useLocal");
        case FallbackAction::usePublic: return QStringLiteral("FallbackAction.usePublic");
        case FallbackAction::ask: return QStringLiteral("FallbackAction.ask");
    }
    return {};
}

QString SyncProgress::text() const {
    // The four-string form of arg fills all places in one pass, so a percent sign inside a value
    // is not taken for a placeholder.
    return QStringLiteral("SyncProgress(%1, stage: %2, overall: %3, %4/%5)")
        .arg(syncStageName(stage), opt(stageFraction), opt(overall), opt(done), opt(total));
}

QString LocalNodeState::text() const {
    return QStringLiteral("LocalNodeState(") + localNodePhaseName(phase) + QStringLiteral(", height: ") + opt(height) +
           QLatin1Char('/') + opt(networkHeight) + QStringLiteral(", behind: ") + opt(behind) +
           QStringLiteral(", ready: ") + opt(ready) + QStringLiteral(", progress: ") +
           (progress ? progress->text() : QStringLiteral("null")) + QStringLiteral(", eta: ") +
           (eta ? QString::number(eta->count()) + QStringLiteral("ms") : QStringLiteral("null")) +
           QStringLiteral(", peers: ") + opt(peers) + QStringLiteral(", failure: ") +
           (failure ? nodeFailureName(*failure) : QStringLiteral("null")) + QStringLiteral(", reason: ") + opt(reason) +
           QStringLiteral(", stalled: ") + (stalled ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", restartNeeded: ") + (restartNeeded ? QStringLiteral("true") : QStringLiteral("false")) +
           QLatin1Char(')');
}

std::optional<std::int64_t> networkTipOf(std::optional<std::int64_t> directoryTip, std::optional<std::int64_t> peersTip,
                                         std::optional<std::int64_t> highestHeight) {
    std::optional<std::int64_t> best;
    // The directory's tip replaces the peers' tip even when it is lower. With highest 90,
    // directory 100 and peers 120 the result is 100; without the directory it is 120.
    for (auto c : {highestHeight, directoryTip ? directoryTip : peersTip})
        if (c && *c > 0 && (!best || *c > *best)) best = c;
    return best;
}

// Picks the done and total counters that belong to the current stage, then turns them into a stage
// fraction and an overall one. Either counter may stay empty, and then both fractions do too.
SyncProgress progressOf(const NodeStatusInfo& status, std::optional<std::int64_t> tip) {
    SyncProgress p;
    p.stage = stageOf(status.syncStatus);
    const NodeSyncInfo s = status.syncInfo.value_or(NodeSyncInfo{});
    // A synced node is complete by its own word, so its height serves as both done and total and
    // `tip` is ignored. Whether it really keeps up with the network is judged in
    // deriveLocalNodeState.
    if (p.stage == SyncStage::synced) {
        p.stageFraction = 1.0;
        p.overall = 1.0;
        p.done = p.total = status.tip.height;
        return p;
    }
    switch (p.stage) {
        case SyncStage::headers:
            p.done = s.currentHeight;
            // Without an outside tip the header stage has no total, even if the node reports a
            // highest height; the blocks stage accepts that height alone.
            if (tip) p.total = larger(tip, s.highestHeight);
            break;
        case SyncStage::blocks:
            p.done = s.currentHeight;
            p.total = larger(s.highestHeight, tip);
            break;
        case SyncStage::chainStateDownload:
            p.done = s.downloadedSize;
            p.total = s.totalSize;
            break;
        case SyncStage::chainStateKernels:
            p.done = s.kernels;
            p.total = s.kernelsTotal;
            break;
        case SyncStage::chainStateRangeProofs:
            p.done = s.rproofs;
            p.total = s.rproofsTotal;
            break;
        default: break;
    }
    // A total below 1 would divide by zero or give a meaningless fraction. The clamp covers a done
    // count that has run past its total.
    if (p.done && p.total && *p.total >= 1) p.stageFraction = std::clamp(double(*p.done) / double(*p.total), 0.0, 1.0);
    // Blocks at 50 of 100 give 0.8 + 0.2 * 0.5 = 0.9. chainStateProcessing has no counters, so its
    // weight only shifts where the blocks stage begins.
    if (auto span = spanOf(p.stage); span && p.stageFraction)
        p.overall = std::clamp(span->start + span->weight * *p.stageFraction, 0.0, 1.0);
    return p;
}

// A pure function of its inputs, the clock included, so equal inputs give equal states. Values set
// directly in the node state win over the ones in its last status answer.
LocalNodeState deriveLocalNodeState(const LocalNodeInputs& in) {
    const BuiltInNodeState& st = in.node;
    const std::optional<NodeStatusInfo>& info = st.status;
    LocalNodeState out;
    out.height = st.height;
    if (!out.height && info) out.height = info->tip.height;
    std::optional<std::int64_t> highest = st.highest;
    if (!highest && info && info->syncInfo) highest = info->syncInfo->highestHeight;
    out.networkHeight = networkTipOf(in.directoryTip, in.peersTip, highest);
    // A node ahead of the best known tip is 0 behind, not a negative number. The field stays empty
    // while either height is unknown.
    if (out.networkHeight && out.height) out.behind = std::max<std::int64_t>(*out.networkHeight - *out.height, 0);
    out.peers = st.connections;
    if (!out.peers && info) out.peers = info->connections;
    // An explicit readiness answer decides, even when it is false; the sync word is used only when
    // there is no such answer.
    bool readiness = st.readyForTxs ? *st.readyForTxs : (info && info->syncStatus == QLatin1String("no_sync"));

    switch (st.kind) {
        case NodeStatusKind::off:
        case NodeStatusKind::stopped: out.phase = LocalNodePhase::stopped; break;
        case NodeStatusKind::starting: out.phase = LocalNodePhase::starting; break;
        case NodeStatusKind::syncing: out.phase = LocalNodePhase::syncing; break;
        case NodeStatusKind::stalled:
        case NodeStatusKind::failed: out.phase = LocalNodePhase::error; break;
        case NodeStatusKind::running: {
            // Unknown peers or an unknown distance do not block synced, but known bad values do.
            // With the network at 1000, height 990 still counts as synced and 989 falls back to
            // syncing.
            bool synced = readiness && out.height.value_or(0) >= 1 && (!out.peers || *out.peers >= 1) &&
                          (!out.behind || *out.behind <= 10);
            out.phase = synced ? LocalNodePhase::synced : LocalNodePhase::syncing;
            break;
        }
    }
    out.startedAt = in.startedAt;
    // A stalled node shows as an error yet keeps its start time and uptime; stopped, off and
    // failed nodes lose both.
    if ((out.phase == LocalNodePhase::stopped || out.phase == LocalNodePhase::error) &&
        st.kind != NodeStatusKind::stalled)
        out.startedAt.reset();
    // The node's own highest height is left out of this tip on purpose of the header rule in
    // progressOf: passing networkHeight would give headers a total without any outside source.
    if (info) out.progress = progressOf(*info, networkTipOf(in.directoryTip, in.peersTip));
    if (out.phase == LocalNodePhase::syncing) {
        out.eta = in.eta;
        out.rate = in.rate;
    }
    if (out.startedAt) out.uptime = std::chrono::milliseconds(out.startedAt->msecsTo(in.now));
    out.ready = st.readyForTxs;
    out.version = st.version;
    out.failure = st.failure;
    out.reason = st.reason;
    out.stalled = st.kind == NodeStatusKind::stalled;
    out.computedAt = in.now;
    out.folder = in.folder;
    out.chainDataPath = in.chainDataPath;
    out.bytes = in.bytes;
    out.startBytes = in.startBytes;
    out.freeBytes = in.freeBytes;
    out.restartNeeded = in.restartNeeded;
    out.handEdited = in.handEdited;
    out.origin = in.origin;
    return out;
}

// A synced node is used whatever the user chose. Otherwise consent decides, and nodeUrl is filled
// only when the choice supplies an address.
FallbackDecision decideFallback(const LocalNodeState& state, const FallbackChoice& choice) {
    FallbackDecision d{FallbackAction::useLocal, std::nullopt, state.phase};
    if (state.phase == LocalNodePhase::synced) return d;
    switch (choice.consent) {
        case FallbackConsent::declined: return d;
        case FallbackConsent::accepted: {
            // No other node to stand in (the settings name only the built-in
            // node): the wallet stays on the built-in node.
            const auto url = choice.nodeUrl();
            // Three cases differ here: an empty text means there is no other node, a missing value
            // still allows usePublic but leaves nodeUrl unset, and any other text is passed on.
            if (url && url->isEmpty()) return d;
            d.action = FallbackAction::usePublic;
            if (url) d.nodeUrl = *url;
            return d;
        }
        case FallbackConsent::unasked:
            // The question is raised only while the node is on its way up. In the stopped and
            // error phases an unasked user stays on the local node, whereas accepted consent
            // applies there too.
            if (state.phase == LocalNodePhase::starting || state.phase == LocalNodePhase::syncing) {
                const auto url = choice.nodeUrl();
                if (url && url->isEmpty()) return d;  // nothing to offer
                d.action = FallbackAction::ask;
                if (url) d.nodeUrl = *url;
            }
            return d;
    }
    return d;
}

void EtaEstimator::add(Instant at, SyncStage stage, std::int64_t done, std::optional<std::int64_t> total) {
    // Samples are comparable only within one stage and while both count and time move forward. A
    // drop in either, such as a restarted download, begins a new series so that the rate cannot
    // turn negative.
    if (stage_ != stage || (!samples_.empty() && (done < samples_.back().done || at < samples_.back().at))) {
        samples_.clear();
        stage_ = stage;
    }
    target_ = total;
    // The new sample goes in before old ones are trimmed, and trimming stops at two. Sparse
    // samples can therefore span more than the window and still yield a rate.
    samples_.push_back({at, done});
    while (samples_.size() > 2 && samples_.front().at < at - kWindow) samples_.erase(samples_.begin());
}

std::optional<double> EtaEstimator::ratePerSecond(Instant now) const {
    if (samples_.size() < 2) return std::nullopt;
    const auto& first = samples_.front();
    const auto& last = samples_.back();
    // Without this check a series that stopped growing would go on reporting its last speed.
    if (now - last.at > kWindow) return std::nullopt;
    auto span = std::chrono::duration_cast<std::chrono::milliseconds>(last.at - first.at);
    if (span < kMinSpan) return std::nullopt;
    // From 100 to 400 over 30 s gives 10 per second. A count that did not move gives no rate,
    // which also keeps eta from dividing by zero.
    double rate = double(last.done - first.done) / (double(span.count()) / 1000.0);
    if (!(rate > 0)) return std::nullopt;
    return rate;
}

std::optional<std::chrono::milliseconds> EtaEstimator::eta(Instant now) const {
    auto rate = ratePerSecond(now);
    if (!rate || !target_) return std::nullopt;
    // A present rate implies at least two samples, so back() is valid. With a target of 1000, 400
    // done and 10 per second, 600 are left and the result is 60000 ms; a passed target gives 0.
    double left = double(std::max<std::int64_t>(*target_ - samples_.back().done, 0));
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(left / *rate * 1000.0)));
}

void EtaEstimator::reset() {
    samples_.clear();
    stage_.reset();
    target_.reset();
}

QStringList readLogTail(const QString& path) {
    constexpr qint64 kMaxRead = 262144;
    constexpr int kMaxLines = 200;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const qint64 n = f.size();
    // A file of 300000 bytes is read from offset 37856. The size is taken once, so lines appended
    // during the read are left for the next call.
    const qint64 from = std::max<qint64>(n - kMaxRead, 0);
    if (!f.seek(from)) return {};
    QByteArray bytes = f.read(n - from);
    f.close();
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    // Reading from the middle may have cut the first line, or even a UTF-8 character in it. This
    // comes before the line limit so that the fragment never counts as a line.
    if (from > 0 && !lines.isEmpty()) lines.removeFirst();
    // Text ending in a newline splits into one extra empty element, which is not a log line.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    if (lines.size() > kMaxLines) lines = lines.mid(lines.size() - kMaxLines);
    return lines;
}

LocalNodeController::LocalNodeController(BuiltInNode& node, NodeSettings settings, TipSource directoryTip,
                                         TipSource peersTip, QObject* parent)
    : QObject(parent),
      node_(node),
      settings_(std::move(settings)),
      directoryTipSource_(std::move(directoryTip)),
      peersTipSource_(std::move(peersTip)) {
    // The connection is kept so that dispose can cut it before the object is destroyed. The timers
    // are only configured here; load starts them.
    subscription_ = connect(&node_, &BuiltInNode::stateChanged, this, &LocalNodeController::onNodeState);
    diskTimer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kDiskEvery));
    networkTimer_.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kNetworkEvery));
    connect(&diskTimer_, &QTimer::timeout, this, [this] { measure(); });
    connect(&networkTimer_, &QTimer::timeout, this, [this] {
        if (nodeActive()) askNetwork();
    });
    // Gives state() a valid value before the first signal; nothing is emitted yet.
    state_ = derive();
}

LocalNodeController::~LocalNodeController() { dispose(); }

bool LocalNodeController::nodeActive() const { return activeKind(node_.state().kind); }

LocalNodeState LocalNodeController::derive() const {
    LocalNodeInputs in;
    in.node = node_.state();
    in.bytes = bytes_;
    in.startBytes = startBytes_;
    in.freeBytes = freeBytes_;
    in.origin = origin_;
    in.chainDataPath = node_.chainDataPath();
    in.folder = node_.folder();
    in.directoryTip = directoryTip_;
    in.peersTip = peersTip_;
    const auto steady = steadyNow();
    in.eta = estimator_.eta(steady);
    in.rate = estimator_.ratePerSecond(steady);
    in.now = wallNow();
    in.restartNeeded = node_.restartNeeded();
    in.handEdited = node_.handEdited();
    // The start is kept on the steady clock and converted with the current wall time. Uptime thus
    // stays right when the system clock is changed, while the shown start time moves with it.
    if (node_.attached() && node_.startedAt()) {
        auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(steady - *node_.startedAt());
        in.startedAt = in.now.addMSecs(-ago.count());
    }
    return deriveLocalNodeState(in);
}

// The stored state is replaced before the signal, so a listener calling state() sees what it was
// sent. The guard also silences a start or stop that finishes after dispose.
void LocalNodeController::emitState() {
    if (disposed_) return;
    state_ = derive();
    emit stateChanged(state_);
}

void LocalNodeController::onNodeState(const BuiltInNodeState& st) {
    if (disposed_) return;
    if (!st.status) {
        // An active node that lacks a status for a moment keeps its samples; only an inactive one
        // loses them.
        if (!activeKind(st.kind)) estimator_.reset();
    } else {
        // Uses the same tip as deriveLocalNodeState, so the estimator's target matches the shown
        // total. The estimator must be fed before emitState, which reads eta and rate from it.
        SyncProgress p = progressOf(*st.status, networkTipOf(directoryTip_, peersTip_));
        if (!p.done)
            estimator_.reset();
        else
            estimator_.add(steadyNow(), p.stage, *p.done, p.total);
    }
    // Fetches a tip right away when none is known, instead of waiting for the next timer tick.
    if (activeKind(st.kind) && !directoryTip_ && !peersTip_) askNetwork();
    emitState();
}

QCoro::Task<> LocalNodeController::askNetwork() {
    // One query at a time: timer ticks and node signals that arrive meanwhile are dropped, not
    // queued.
    if (asking_ || disposed_) co_return;
    asking_ = true;
    QPointer<LocalNodeController> self(this);
    // Both sources are started before either is awaited, so they run side by side.
    std::optional<QCoro::Task<std::optional<std::int64_t>>> dir, peers;
    if (directoryTipSource_) dir.emplace(directoryTipSource_());
    if (peersTipSource_) peers.emplace(peersTipSource_());
    std::optional<std::int64_t> dirTip, peersTip;
    if (dir) dirTip = co_await std::move(*dir);
    if (peers) peersTip = co_await std::move(*peers);
    // No member may be touched before this test, as the controller can be gone after either wait.
    if (!self) co_return;
    if (disposed_) {
        asking_ = false;
        co_return;
    }
    // A source that gave no answer leaves the earlier tip in place.
    if (dirTip) directoryTip_ = dirTip;
    if (peersTip) peersTip_ = peersTip;
    emitState();
    asking_ = false;
}

QCoro::Task<> LocalNodeController::measure() {
    if (measuring_ || disposed_) co_return;
    measuring_ = true;
    QPointer<LocalNodeController> self(this);
    const QString path = node_.chainDataPath();
    // The size walks the whole chain-data tree: off the UI thread.
    auto sizeFn = sizeOf;
    // The worker gets its own copies of the function and path and never touches the controller,
    // which may be destroyed while the tree is being walked.
    QFuture<std::optional<std::int64_t>> sizing = QtConcurrent::run([sizeFn, path] { return sizeFn(path); });
    const std::optional<std::int64_t> size = co_await sizing;
    if (!self) co_return;
    auto freeTask = freeBytesOf(existingFolder(path));
    const std::optional<std::int64_t> free = co_await std::move(freeTask);
    if (!self) co_return;
    if (!disposed_) {
        // A failed measurement keeps the last known size. The first one that succeeds also becomes
        // startBytes_, the baseline for growth.
        if (size) {
            bytes_ = size;
            if (!startBytes_) startBytes_ = size;
        }
        if (free) freeBytes_ = free;
        emitState();
    }
    measuring_ = false;
}

QCoro::Task<> LocalNodeController::load() {
    QPointer<LocalNodeController> self(this);
    auto optionsTask = settings_.toOptions();
    NodeTomlOptions options = co_await std::move(optionsTask);
    auto originTask = settings_.chainDataOrigin();
    ChainDataOrigin origin = co_await std::move(originTask);
    if (!self || disposed_) co_return;
    node_.options = options;
    origin_ = origin;
    emitState();
    // The activity checks let load run again without restarting timers already under way.
    if (!diskTimer_.isActive()) diskTimer_.start();
    if (!networkTimer_.isActive()) networkTimer_.start();
    measure();
    if (nodeActive()) askNetwork();
}

QCoro::Task<std::expected<void, NodeStartException>> LocalNodeController::start() {
    QPointer<LocalNodeController> self(this);
    // The hook finishes before the node is started, and node_ is left alone if the controller has
    // gone in the meantime.
    if (beforeStart) {
        auto settling = beforeStart();
        co_await std::move(settling);
        if (!self) co_return std::expected<void, NodeStartException>{};
    }
    auto task = node_.start();
    auto result = co_await std::move(task);
    if (self) emitState();
    co_return result;
}

QCoro::Task<std::expected<void, NodeStartException>> LocalNodeController::stop() {
    QPointer<LocalNodeController> self(this);
    auto task = node_.stop();
    auto result = co_await std::move(task);
    if (self) emitState();
    co_return result;
}

QCoro::Task<std::expected<void, NodeStartException>> LocalNodeController::restart() {
    QPointer<LocalNodeController> self(this);
    auto task = node_.restart();
    auto result = co_await std::move(task);
    if (self) emitState();
    co_return result;
}

QCoro::Task<core::SecretResult<void>> LocalNodeController::setOptions(NodeTomlOptions options) {
    QPointer<LocalNodeController> self(this);
    auto task = settings_.saveOptions(options);
    auto saved = co_await std::move(task);
    // The node's options change only after they were stored, so a failed save leaves the node with
    // its former options.
    if (!saved) co_return saved;
    if (!self) co_return saved;
    node_.options = std::move(options);
    emitState();
    co_return saved;
}

QCoro::Task<core::SecretResult<void>> LocalNodeController::setChainDataPath(std::optional<QString> path,
                                                                            std::optional<ChainDataOrigin> origin) {
    QPointer<LocalNodeController> self(this);
    // Without a path the origin is always own, and an `origin` argument passed along with it is
    // ignored.
    const ChainDataOrigin next = !path ? ChainDataOrigin::own : origin.value_or(ChainDataOrigin::moved);
    auto storeTask = settings_.setChainDataOrigin(next);
    auto stored = co_await std::move(storeTask);
    if (!stored) co_return stored;
    if (!self) co_return stored;
    origin_ = next;
    auto optionsTask = setOptions(node_.options.copyWith(path));
    auto saved = co_await std::move(optionsTask);
    if (!saved) co_return saved;
    if (!self) co_return saved;
    // The sizes so far describe the previous folder. Clearing startBytes_ lets the next successful
    // measurement set a new baseline.
    bytes_.reset();
    startBytes_.reset();
    auto measured = measure();
    co_await std::move(measured);
    co_return saved;
}

QCoro::Task<> LocalNodeController::refreshDisk() {
    auto task = measure();
    co_await std::move(task);
}

QString LocalNodeController::logPath() const {
    return QDir(node_.folder()).filePath(QStringLiteral("mura-server.log"));
}

// There is no wait inside, so the file is read on the calling thread, bounded by the limits in
// readLogTail.
QCoro::Task<QStringList> LocalNodeController::logTail() const { co_return readLogTail(logPath()); }

// The network height then rests on the peers' tip and the node's own figure until a later query
// brings a directory tip again.
void LocalNodeController::forgetDirectoryTip() {
    if (!directoryTip_) return;
    directoryTip_.reset();
    emitState();
}

// Can be called more than once, and the destructor calls it too. Coroutines still waiting see
// disposed_ or the cleared QPointer when they resume.
void LocalNodeController::dispose() {
    if (disposed_) return;
    disposed_ = true;
    diskTimer_.stop();
    networkTimer_.stop();
    disconnect(subscription_);
}

}  // namespace korvo::app::node
