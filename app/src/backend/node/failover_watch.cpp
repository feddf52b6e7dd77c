/*
 * Two single-shot timers drive the watch: one starts a move attempt once the node in use was
 * reported down, the other polls the user's own node. Both lead to coroutines that switch through
 * use_ and record the new node only after it returned true. moving_ covers the way out and the way
 * back, so neither starts while the other runs. Only choose changes inUse_ without calling use_.
 */
#include "failover_watch.hpp"

#include <QDateTime>
#include <QPointer>
#include <QScopeGuard>

namespace korvo::app::node {

NodeFailoverWatch::NodeFailoverWatch(QString chosen, Probe probe, Use use, QObject* parent)
    : QObject(parent), chosen_(chosen), inUse_(std::move(chosen)), probe_(std::move(probe)), use_(std::move(use)) {
    moveTimer_.setSingleShot(true);
    returnTimer_.setSingleShot(true);
    connect(&moveTimer_, &QTimer::timeout, this, [this] { tryMove(); });
    connect(&returnTimer_, &QTimer::timeout, this, [this] { checkReturn(); });
}

void NodeFailoverWatch::say(const QString& line) const {
    if (log) log(line);
}

// Repeated reports leave a running countdown alone, so they cannot postpone the move. During a
// switch no countdown starts.
void NodeFailoverWatch::reportDown() {
    down_ = true;
    if (!moveTimer_.isActive() && !moving_) moveTimer_.start(after);
}

void NodeFailoverWatch::reportUp() {
    down_ = false;
    moveTimer_.stop();
}

// Clearing failover_ makes the new address the own node for later checks. A probe loop still
// running in move stops at its next stillWanted test if the address changed.
void NodeFailoverWatch::choose(const QString& url) {
    moveTimer_.stop();
    returnTimer_.stop();
    failover_.reset();
    healthyInARow_ = 0;
    down_ = false;
    chosen_ = url;
    if (inUse_ != url) {
        inUse_ = url;
        emit nodeInUseChanged(inUse_);
    }
    askAgainLater();
}

QCoro::Task<> NodeFailoverWatch::tryMove(bool syncing) {
    if (moving_) co_return;
    QPointer<NodeFailoverWatch> self(this);
    auto moving = move(syncing);
    // True means no candidate took over or Tor is not ready yet.
    const bool retry = co_await std::move(moving);
    // Still down and nothing else waiting: the same pause again.
    if (self && retry && down_ && !moveTimer_.isActive()) moveTimer_.start(after);
}

QCoro::Task<bool> NodeFailoverWatch::move(bool syncing) {
    const auto hold =
        builtin() ? std::optional(FailoverHold::localNode) : failoverHold(mode(), inUse_, enabled(), tor());
    // Only the wait for Tor asks for a retry; after any other hold the next reportDown starts the
    // countdown again.
    if (hold) {
        if (*hold != FailoverHold::off) say(QStringLiteral("node failover held: ") + failoverHoldName(*hold));
        co_return *hold == FailoverHold::waitingForTor;
    }
    QPointer<NodeFailoverWatch> self(this);
    moving_ = true;
    // Keeps the first node over several hops: after A to B, a move from B to C still records A, so
    // the way back leads to A.
    const QString from = failover_ ? failover_->from : chosen_;
    const auto candidates = failoverCandidates(from, inUse_, nodes(), health, mode(), overTor);
    const QString left = inUse_;
    // A syncing own node still answers: only a pick of the user's stops that move.
    const auto stillWanted = [&] { return (syncing || down_) && inUse_ == left; };
    for (const QString& url : candidates) {
        if (!stillWanted()) break;  // it answers again, or the user picked a node meanwhile
        auto probing = probe_(url);
        const bool answers = co_await std::move(probing);
        // The watch may be destroyed during an await, so this test precedes any use of its
        // members.
        if (!self) co_return false;
        if (!answers) continue;
        // Asked again because the probe took time, in which the node may have recovered or been
        // replaced.
        if (!stillWanted()) break;
        auto using_ = use_(url);
        const bool moved = co_await std::move(using_);
        if (!self) co_return false;
        if (!moved) continue;
        failover_ = NodeFailover{from, url, QDateTime::currentDateTime(), syncing};
        inUse_ = url;
        down_ = false;
        healthyInARow_ = 0;
        // Cleared before the signal, so slots see a finished move.
        moving_ = false;
        say(syncing ? QStringLiteral("node failover: moved to another node while the own node syncs")
                    : QStringLiteral("node failover: moved to another node"));
        emit nodeInUseChanged(inUse_);
        returnTimer_.start(checkEvery);
        co_return false;
    }
    moving_ = false;
    if (!stillWanted()) co_return false;
    say(QStringLiteral("node failover: no other node answers; staying"));
    co_return true;
}

QCoro::Task<> NodeFailoverWatch::checkReturn() {
    auto asking = ask(healthyToReturn);
    co_await std::move(asking);
}

QCoro::Task<> NodeFailoverWatch::tryBack() {
    auto asking = ask(1);
    co_await std::move(asking);
}

void NodeFailoverWatch::watchOwn() {
    watchingOwn_ = true;
    askAgainLater();
}

void NodeFailoverWatch::askAgainLater() {
    // An active timer is left running, so extra calls do not delay the next check.
    if ((watchingOwn_ || failover_) && !returnTimer_.isActive()) returnTimer_.start(checkEvery);
}

QCoro::Task<std::expected<std::optional<NodeHead>, QString>> NodeFailoverWatch::reportOf(QString url) {
    if (report) {
        auto asking = report(url);
        co_return co_await std::move(asking);
    }
    auto probing = probe_(url);
    const bool up = co_await std::move(probing);
    // Without a report callback the result is never syncing, so a move away from a syncing node
    // cannot start.
    co_return std::optional<NodeHead>(up ? NodeHead::synced : NodeHead::down);
}

// The return timer fires once per start, so each exit that should keep the checks going must arm
// it again.
QCoro::Task<> NodeFailoverWatch::ask(int needed) {
    // The user's own node: the one moved away from, else the one in use.
    const QString ownNode = failover_ ? failover_->from : inUse_;
    if (ownNode.isEmpty() || !own(ownNode) || moving_) {
        healthyInARow_ = 0;
        askAgainLater();
        co_return;
    }
    QPointer<NodeFailoverWatch> self(this);
    auto asking = reportOf(ownNode);
    const auto said = co_await std::move(asking);
    if (!self) co_return;
    // Covers the exits below. After a successful return failover_ is empty, so the timer then
    // restarts only if watchingOwn_ is set.
    const auto later = qScopeGuard([self] {
        if (self) self->askAgainLater();
    });
    if (!said) {
        healthyInARow_ = 0;
        co_return;
    }
    const std::optional<NodeHead> head = *said;
    if (!failover_) {
        healthyInARow_ = 0;
        // A syncing own node may be left while it catches up, when the user said so.
        if (inUse_ == ownNode && head == NodeHead::syncing && whileSyncing(ownNode)) {
            auto moving = tryMove(true);
            co_await std::move(moving);
        }
        co_return;
    }
    // A pick during the request may have changed the own node; this answer is then about the wrong
    // one.
    if (failover_->from != ownNode) co_return;
    // The user withdrew the leave to use another node while it syncs: back at once.
    const bool force = failover_->syncing && !whileSyncing(ownNode);
    // After a move for syncing only synced counts; after a move for being down, a syncing node is
    // good enough. An empty report is unhealthy in both cases.
    const bool healthy = failover_->syncing ? head == NodeHead::synced : head && *head != NodeHead::down;
    healthyInARow_ = healthy ? healthyInARow_ + 1 : 0;
    // With needed at 2, healthy, down, healthy, healthy counts 1, 0, 1, 2 and switches on the
    // fourth check. The reset below makes a refused switch earn the full count again.
    if ((force || healthyInARow_ >= needed) && !moving_) {
        healthyInARow_ = 0;
        moving_ = true;
        returning_ = true;
        auto using_ = use_(ownNode);
        const bool back = co_await std::move(using_);
        if (!self) co_return;
        moving_ = false;
        returning_ = false;
        if (back) {
            failover_.reset();
            inUse_ = ownNode;
            down_ = false;
            returnTimer_.stop();
            say(QStringLiteral("node failover: back on the own node"));
            emit nodeInUseChanged(inUse_);
            co_return;
        }
        // The switch tells why it was refused (its error is known there).
        if (!useTellsRefusals) say(QStringLiteral("node failover: back refused"));
    }
}

}  // namespace korvo::app::node
