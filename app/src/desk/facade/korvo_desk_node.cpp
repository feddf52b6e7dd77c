/*
 * Forwards the desk's node requests to the services in `parts_` as coroutines and turns their
 * errors into `DeskNodeError`. `follow` loads the stored fallback choice and then listens to the
 * controller; each state goes through `onState` to `decide`, which hands a changed decision to the
 * fallback switch. `setFallbackChoice` feeds the same path, so `state_`, `choice_` and `decided_`
 * are the shared state behind what the wallet is told. Peer polling is a separate loop that
 * `watchPeers` turns on and off. Code that touches members after a wait checks a `QPointer` where
 * the object may have gone meanwhile.
 */
#include "korvo_desk_node.hpp"

#include <QPointer>

#include "process/shortened_wait.hpp"

namespace korvo::app::desk {
namespace {

// `T` appears only in the return type, so a caller has to name it, as in
// `failed<std::int64_t>(...)`. The error carries just the message; `failedRun` also keeps the
// failure and the port.
template <typename T>
std::expected<T, DeskNodeError> failed(QString message) {
    return std::unexpected(DeskNodeError{std::move(message)});
}

/// A failed start, stop or restart, with its failure for the window's words.
std::expected<void, DeskNodeError> failedRun(const node::NodeStartException& e) {
    DeskNodeError error{e.message};
    error.failure = e.failure;
    error.port = e.port;
    return std::unexpected(std::move(error));
}

}  // namespace

// The environment is read on the first call and the result kept for the life of the process, so a
// later change of the variable has no effect.
Millis KorvoDeskNode::peersEvery() {
    static const Millis every =
        platform::shortenedWaitFromEnvironment("KORVO_PEERS_PERIOD_MS", kPeersEvery, Millis{500});
    return every;
}

// `parts_` is declared before `switch_` in the class, so `parts_.clock` is already set when the
// switch takes it; swapping the two members would break this. The raw pointers in `parts` are not
// owned and must outlive their use here. `controller`, `maintenance` and `info` are used without a
// null check, while `peers`, `candidates` and `decision` may be empty.
KorvoDeskNode::KorvoDeskNode(KorvoDeskNodeParts parts, QObject* parent)
    : DeskNodeApi(parent), parts_(std::move(parts)), switch_(parts_.clock, [this](const FallbackDecision& d) {
          if (parts_.decision) parts_.decision(d);
      }) {}

// The switch's callback captures `this`, so the switch is cancelled before any member is
// destroyed. A `peersTimer_` of 0 means that no timer is pending.
KorvoDeskNode::~KorvoDeskNode() {
    switch_.cancel();
    if (peersTimer_) parts_.clock->cancel(peersTimer_);
}

QCoro::Task<void> KorvoDeskNode::follow() {
    // The flag is set before the first wait, so a second call made while the choice is still
    // loading returns at once and the signal is connected only once.
    if (following_) co_return;
    following_ = true;
    QPointer<KorvoDeskNode> self(this);
    if (!choice_) {
        auto task = fallbackChoice();
        auto c = co_await std::move(task);
        if (!self) co_return;
        // `fallbackChoice` normally stores the choice itself. It leaves it unset when a write
        // overlapped the read and has not finished, or has failed; the value read then serves
        // until a write succeeds.
        if (!choice_) choice_ = c;
    }
    connect(parts_.controller, &node::LocalNodeController::stateChanged, this, &KorvoDeskNode::onState);
    // The signal reports only later changes, so the present state is fed in by hand to get the
    // first decision.
    onState(parts_.controller->state());
}

void KorvoDeskNode::onState(const LocalNodeState& s) {
    state_ = s;
    // Deciding comes before the signal, so a slot that calls `lastDecision` sees the decision for
    // the new state once the choice is loaded.
    decide();
    emit stateChanged(s);
}

// Runs after a new state and after a saved choice, and does nothing until both are known. A
// decision equal to the last one is dropped, so a state change that alters nothing for the wallet
// does not reach the switch again.
void KorvoDeskNode::decide() {
    if (!state_ || !choice_) return;
    auto d = node::decideFallback(*state_, *choice_);
    if (decided_ && *decided_ == d) return;
    decided_ = d;
    switch_.update(d);
}

// Does not touch `state_`: the new state arrives through the controller's `stateChanged` signal,
// once `follow` has connected it.
NodeTask<void> KorvoDeskNode::start() {
    auto task = parts_.controller->start();
    auto r = co_await std::move(task);
    if (!r) co_return failedRun(r.error());
    co_return {};
}

NodeTask<void> KorvoDeskNode::stop() {
    auto task = parts_.controller->stop();
    auto r = co_await std::move(task);
    if (!r) co_return failedRun(r.error());
    co_return {};
}

NodeTask<void> KorvoDeskNode::restart() {
    auto task = parts_.controller->restart();
    auto r = co_await std::move(task);
    if (!r) co_return failedRun(r.error());
    co_return {};
}

QCoro::Task<bool> KorvoDeskNode::startWithApp() {
    auto task = parts_.controller->settings().startWithApp();
    co_return co_await std::move(task);
}

NodeTask<void> KorvoDeskNode::setStartWithApp(bool on) {
    auto task = parts_.controller->settings().setStartWithApp(on);
    auto r = co_await std::move(task);
    if (!r) co_return std::unexpected(nodeSettingsNotSaved(r.error().message));
    co_return {};
}

QCoro::Task<node::NodeTomlOptions> KorvoDeskNode::options() {
    auto task = parts_.controller->settings().toOptions();
    co_return co_await std::move(task);
}

// Reads the whole option set, replaces the fields present in `change` and saves the whole set
// again. A change that holds only `maxInbound` = 20 therefore leaves the preferred peers and
// `maxOutbound` as they were read.
NodeTask<void> KorvoDeskNode::setPeerOptions(PeerOptionsChange change) {
    auto task = options();
    node::NodeTomlOptions current = co_await std::move(task);
    node::NodeTomlOptions next = current;
    if (change.preferred) next.preferredPeers = *change.preferred;
    if (change.maxInbound) next.maxInbound = *change.maxInbound;
    if (change.maxOutbound) next.maxOutbound = *change.maxOutbound;
    auto saving = parts_.controller->setOptions(next);
    auto r = co_await std::move(saving);
    if (!r) co_return std::unexpected(nodeSettingsNotSaved(r.error().message));
    co_return {};
}

QCoro::Task<QStringList> KorvoDeskNode::logTail() {
    auto task = parts_.controller->logTail();
    co_return co_await std::move(task);
}

void KorvoDeskNode::watchPeers(bool on) {
    // A repeated call with the same value is ignored, so a second `watchPeers(true)` does not
    // start another poll beside the running one.
    if (on == peersOn_) return;
    peersOn_ = on;
    if (!on) {
        if (peersTimer_) parts_.clock->cancel(peersTimer_);
        peersTimer_ = 0;
        return;
    }
    // The first poll runs at once rather than one period later.
    pollPeers();
}

// One round: refresh, report, then set the timer for the next. The period counts from the end of a
// refresh, so with 10 s between rounds and a refresh that takes 3 s, refreshes start about 13 s
// apart.
void KorvoDeskNode::pollPeers() {
    if (!peersOn_ || !parts_.peers) return;
    // The pointer is a parameter and not a capture, because parameters are copied into the
    // coroutine's frame. The lambda object itself is gone at the end of this statement, and
    // captures would go with it while the refresh still runs.
    [](QPointer<KorvoDeskNode> self) -> QCoro::Task<void> {
        auto refresh = self->parts_.peers->refresh();
        auto snap = co_await std::move(refresh);
        // The watch may have been turned off, or the object destroyed, during the refresh; the
        // round then ends without a signal or a new timer.
        if (!self || !self->peersOn_) co_return;
        if (snap) emit self->peersChanged(*snap);  // a failed refresh emits nothing and tries again
        self->peersTimer_ = self->parts_.clock->callAfter(peersEvery(), [self] {
            if (!self) return;
            // The timer has fired, so its id is cleared before the next round; otherwise turning
            // the watch off during the refresh would cancel a spent id.
            self->peersTimer_ = 0;
            self->pollPeers();
        });
    }(QPointer<KorvoDeskNode>(this));
}

std::vector<node::PeerCountSample> KorvoDeskNode::peerHistory() const {
    return parts_.peers ? parts_.peers->history() : std::vector<node::PeerCountSample>{};
}

NodeTask<void> KorvoDeskNode::ban(QString address) {
    if (!parts_.peers) co_return failed<void>(QStringLiteral("no peer service"));
    auto task = parts_.peers->ban(std::move(address));
    auto r = co_await std::move(task);
    if (!r) co_return failed<void>(r.error().message);
    co_return {};
}

NodeTask<void> KorvoDeskNode::unban(QString address) {
    if (!parts_.peers) co_return failed<void>(QStringLiteral("no peer service"));
    auto task = parts_.peers->unban(std::move(address));
    auto r = co_await std::move(task);
    if (!r) co_return failed<void>(r.error().message);
    co_return {};
}

QCoro::Task<node::NodeInfo> KorvoDeskNode::nodeInfo(QString address, bool mine) {
    auto task = parts_.info->info(std::move(address), QStringLiteral("mainnet"), mine);
    co_return co_await std::move(task);
}

// Without a `candidates` function the facts are gathered with an empty list. `parts_.node` must be
// set, unlike for `chain`.
QCoro::Task<node::LocalNodeFacts> KorvoDeskNode::facts() {
    std::vector<node::ChainDataInfo> found;
    if (parts_.candidates) {
        auto task = parts_.candidates();
        found = co_await std::move(task);
    }
    auto task =
        node::localNodeFacts(parts_.node->files().chain(), parts_.node->folder(), std::move(found), parts_.freeBytes);
    co_return co_await std::move(task);
}

QCoro::Task<node::LocalNodeProbe> KorvoDeskNode::probe(std::optional<QString> url) {
    auto task = node::detectLocalNode(parts_.node, std::move(url));
    co_return co_await std::move(task);
}

// `parts_.portInUse` defaults to the real check; a replacement must be callable, since calling an
// empty `std::function` throws.
QCoro::Task<bool> KorvoDeskNode::portInUse(int port) {
    auto task = parts_.portInUse(port);
    co_return co_await std::move(task);
}

QCoro::Task<std::vector<node::ChainDataInfo>> KorvoDeskNode::chainDataCandidates() {
    if (!parts_.candidates) co_return std::vector<node::ChainDataInfo>{};
    auto task = parts_.candidates();
    co_return co_await std::move(task);
}

NodeTask<void> KorvoDeskNode::reuseChainData(node::ChainDataInfo candidate) {
    auto task = parts_.maintenance->reuseChainData(std::move(candidate));
    auto r = co_await std::move(task);
    if (!r) co_return failed<void>(r.error().message);
    co_return {};
}

NodeTask<void> KorvoDeskNode::changeDataFolder(QString folder, node::FolderChange change, node::Progress progress) {
    auto task = parts_.maintenance->changeDataFolder(std::move(folder), change, std::move(progress));
    auto r = co_await std::move(task);
    if (!r) co_return failed<void>(r.error().message);
    co_return {};
}

QCoro::Task<node::MovePlan> KorvoDeskNode::planMove(QString folder) {
    auto task = parts_.maintenance->planMove(std::move(folder));
    co_return co_await std::move(task);
}

NodeTask<std::int64_t> KorvoDeskNode::deleteChainData() {
    auto task = parts_.maintenance->deleteChainData();
    auto r = co_await std::move(task);
    if (!r) co_return failed<std::int64_t>(r.error().message);
    co_return *r;
}

// The revision shows whether a write began during the read. If the read starts at revision 3 and
// `setFallbackChoice` raises it to 4, the value read may be old and is not stored; the caller gets
// `choice_` if there is one, else the value read.
QCoro::Task<FallbackChoice> KorvoDeskNode::fallbackChoice() {
    const std::uint64_t seen = revision_;
    QPointer<KorvoDeskNode> self(this);
    auto task = parts_.controller->settings().fallbackChoice();
    FallbackChoice read = co_await std::move(task);
    if (!self) co_return read;
    // A write that overlapped this read wins.
    if (revision_ == seen) {
        choice_ = read;
        co_return read;
    }
    co_return choice_ ? *choice_ : read;
}

NodeTask<void> KorvoDeskNode::setFallbackChoice(FallbackChoice choice) {
    // Raised before the write starts, not after it, so that a read already under way notices even
    // a write that is still running.
    ++revision_;
    QPointer<KorvoDeskNode> self(this);
    auto task = parts_.controller->settings().setFallbackChoice(choice);
    auto r = co_await std::move(task);
    if (!r) co_return std::unexpected(nodeSettingsNotSaved(r.error()));
    // The choice is already saved at this point, so the call succeeds even when the object is
    // gone; only the update in memory is left out.
    if (!self) co_return {};
    choice_ = std::move(choice);
    decide();
    co_return {};
}

// Decides afresh from the controller's present state instead of returning `decided_`, so it also
// works before `follow`. It neither changes `decided_` nor informs the switch.
QCoro::Task<std::optional<QString>> KorvoDeskNode::nodeWhileSyncing() {
    auto task = fallbackChoice();
    FallbackChoice c = co_await std::move(task);
    auto d = node::decideFallback(parts_.controller->state(), c);
    if (d.action == node::FallbackAction::usePublic) co_return d.nodeUrl;
    co_return std::nullopt;
}

// A node of the user's own

std::shared_ptr<OwnNodeAccess> KorvoDeskNode::owner() {
    if (!owner_) {
        OwnNodeAccess::Parts p;
        p.store = parts_.secrets;
        // Set only when a function was given, so that otherwise the default of
        // `OwnNodeAccess::Parts` stays in place.
        if (parts_.mine) p.mine = parts_.mine;
        p.client = parts_.ownerClient;
        p.clock = parts_.clock;
        owner_ = std::make_shared<OwnNodeAccess>(std::move(p));
    }
    return owner_;
}

QCoro::Task<bool> KorvoDeskNode::hasOwnerSecret(QString address) {
    const auto access = owner();
    auto task = access->has(std::move(address));
    co_return co_await std::move(task);
}

NodeTask<OwnerCheck> KorvoDeskNode::addOwnerSecret(QString address, QString secret) {
    const auto access = owner();
    auto task = access->add(std::move(address), std::move(secret));
    auto r = co_await std::move(task);
    if (!r) co_return std::unexpected(deskNodeErrorOf(r.error()));
    co_return *r;
}

NodeTask<void> KorvoDeskNode::removeOwnerSecret(QString address) {
    const auto access = owner();
    auto task = access->remove(std::move(address));
    auto r = co_await std::move(task);
    if (!r) co_return std::unexpected(deskNodeErrorOf(r.error()));
    co_return {};
}

NodeTask<OwnNodeStatus> KorvoDeskNode::ownerStatus(QString address, std::optional<std::int64_t> tip) {
    const auto access = owner();
    auto task = access->status(std::move(address), tip);
    auto r = co_await std::move(task);
    if (!r) co_return std::unexpected(deskNodeErrorOf(r.error()));
    co_return OwnNodeStatus(*r);
}

NodeTask<node::PeerSnapshot> KorvoDeskNode::ownPeers(QString address) {
    const auto access = owner();
    auto task = access->peers(std::move(address));
    auto r = co_await std::move(task);
    if (!r) co_return std::unexpected(deskNodeErrorOf(r.error()));
    co_return node::PeerSnapshot(*r);
}

NodeTask<void> KorvoDeskNode::ownBan(QString address, QString peer) {
    const auto access = owner();
    auto task = access->ban(std::move(address), std::move(peer));
    auto r = co_await std::move(task);
    if (!r) co_return std::unexpected(deskNodeErrorOf(r.error()));
    co_return {};
}

NodeTask<void> KorvoDeskNode::ownUnban(QString address, QString peer) {
    const auto access = owner();
    auto task = access->unban(std::move(address), std::move(peer));
    auto r = co_await std::move(task);
    if (!r) co_return std::unexpected(deskNodeErrorOf(r.error()));
    co_return {};
}

// Does not build the owner access: before the first owner operation there is no history, and the
// list is empty.
std::vector<node::PeerCountSample> KorvoDeskNode::ownPeerHistory(const QString& address) const {
    return owner_ ? owner_->peerHistory(address) : std::vector<node::PeerCountSample>{};
}

// Falls back to "mainnet" without a built-in node, and also for a chain value that no case names.
QString KorvoDeskNode::chain() const {
    if (!parts_.node) return QStringLiteral("mainnet");
    switch (parts_.node->files().chain()) {
        case node::Chain::zevadev: return QStringLiteral("zevadev");
        case node::Chain::daridoz: return QStringLiteral("daridoz");
        case node::Chain::mainnet: break;
    }
    return QStringLiteral("mainnet");
}

}  // namespace korvo::app::desk
