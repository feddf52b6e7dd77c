/*
 * Moves from a node reported down to another one that answers, and back once the first is healthy
 * again. reportDown arms moveTimer_, which runs tryMove; a successful move fills failover_ and
 * starts returnTimer_, which runs checkReturn. Both are coroutines, so choose can run while they
 * wait for a probe, and they look at the shared state again after it.
 */
#include "failover_watch.hpp"

#include <QDateTime>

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

void NodeFailoverWatch::reportDown() {
    // A report during a running timer does not restart it, so repeated reports cannot push the
    // move back.
    if (!moveTimer_.isActive() && !moving_) moveTimer_.start(after);
}

void NodeFailoverWatch::reportUp() { moveTimer_.stop(); }

void NodeFailoverWatch::choose(const QString& url) {
    moveTimer_.stop();
    returnTimer_.stop();
    failover_.reset();
    healthyInARow_ = 0;
    chosen_ = url;
    if (inUse_ != url) {
        inUse_ = url;
        emit nodeInUseChanged(inUse_);
    }
}

QCoro::Task<> NodeFailoverWatch::tryMove() {
    if (moving_) co_return;
    moving_ = true;
    const auto hold = failoverHold(mode(), inUse_, enabled(), tor());
    if (hold) {
        if (*hold != FailoverHold::off) say(QStringLiteral("node failover held: ") + failoverHoldName(*hold));
        // Arms the timer again, so the move is retried without a new reportDown.
        if (*hold == FailoverHold::waitingForTor) moveTimer_.start(checkEvery);
        moving_ = false;
        co_return;
    }
    // A second move keeps the first origin: chosen A, moved to B and then to C, still returns to
    // A.
    const QString from = failover_ ? failover_->from : chosen_;
    const auto candidates = failoverCandidates(from, inUse_, nodes(), health, mode(), overTor);
    const QString left = inUse_;
    for (const QString& url : candidates) {
        const bool answers = co_await probe_(url);
        if (!answers) continue;
        if (inUse_ != left) break;  // the user picked a node meanwhile
        const bool moved = co_await use_(url);
        if (!moved) continue;
        failover_ = NodeFailover{from, url, QDateTime::currentDateTime(), false};
        inUse_ = url;
        healthyInARow_ = 0;
        say(QStringLiteral("node failover: moved to another node"));
        emit nodeInUseChanged(inUse_);
        returnTimer_.start(checkEvery);
        break;
    }
    moving_ = false;
}

QCoro::Task<> NodeFailoverWatch::checkReturn() {
    if (!failover_) co_return;
    const QString own = failover_->from;
    const bool up = co_await probe_(own);
    // choose may have cleared failover_ during the probe; leaving without arming the timer ends
    // these checks.
    if (!failover_ || failover_->from != own) co_return;
    healthyInARow_ = up ? healthyInARow_ + 1 : 0;
    bool back = false;
    // If use_ refuses, the count stays, so the next healthy probe tries again.
    if (healthyInARow_ >= healthyToReturn) back = co_await use_(own);
    if (back) {
        failover_.reset();
        healthyInARow_ = 0;
        inUse_ = own;
        say(QStringLiteral("node failover: back on the chosen node"));
        emit nodeInUseChanged(inUse_);
        co_return;
    }
    returnTimer_.start(checkEvery);
}

}  // namespace korvo::app::node
