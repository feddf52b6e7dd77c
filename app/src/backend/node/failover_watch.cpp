#include "failover_watch.hpp"

#include <QDateTime>
#include <QPointer>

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
    down_ = true;
    if (!moveTimer_.isActive() && !moving_) moveTimer_.start(after);
}

void NodeFailoverWatch::reportUp() {
    down_ = false;
    moveTimer_.stop();
}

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
}

QCoro::Task<> NodeFailoverWatch::tryMove() {
    if (moving_) co_return;
    QPointer<NodeFailoverWatch> self(this);
    auto moving = move();
    const bool retry = co_await std::move(moving);
    // Still down and nothing else waiting: the same pause again.
    if (self && retry && down_ && !moveTimer_.isActive()) moveTimer_.start(after);
}

QCoro::Task<bool> NodeFailoverWatch::move() {
    const auto hold = failoverHold(mode(), inUse_, enabled(), tor());
    if (hold) {
        if (*hold != FailoverHold::off) say(QStringLiteral("node failover held: ") + failoverHoldName(*hold));
        co_return *hold == FailoverHold::waitingForTor;
    }
    QPointer<NodeFailoverWatch> self(this);
    moving_ = true;
    const QString from = failover_ ? failover_->from : chosen_;
    const auto candidates = failoverCandidates(from, inUse_, nodes(), health, mode(), overTor);
    const QString left = inUse_;
    for (const QString& url : candidates) {
        if (!down_ || inUse_ != left) break;  // it answers again, or the user picked a node meanwhile
        auto probing = probe_(url);
        const bool answers = co_await std::move(probing);
        if (!self) co_return false;
        if (!answers) continue;
        if (!down_ || inUse_ != left) break;
        auto using_ = use_(url);
        const bool moved = co_await std::move(using_);
        if (!self) co_return false;
        if (!moved) continue;
        failover_ = NodeFailover{from, url, QDateTime::currentDateTime(), false};
        inUse_ = url;
        down_ = false;
        healthyInARow_ = 0;
        moving_ = false;
        say(QStringLiteral("node failover: moved to another node"));
        emit nodeInUseChanged(inUse_);
        returnTimer_.start(checkEvery);
        co_return false;
    }
    moving_ = false;
    if (!down_ || inUse_ != left) co_return false;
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

QCoro::Task<> NodeFailoverWatch::ask(int needed) {
    if (!failover_ || moving_) {
        healthyInARow_ = 0;
        co_return;
    }
    QPointer<NodeFailoverWatch> self(this);
    const QString own = failover_->from;
    auto probing = probe_(own);
    const bool up = co_await std::move(probing);
    if (!self || !failover_ || failover_->from != own) co_return;
    healthyInARow_ = up ? healthyInARow_ + 1 : 0;
    if (healthyInARow_ >= needed && !moving_) {
        healthyInARow_ = 0;
        moving_ = true;
        auto using_ = use_(own);
        const bool back = co_await std::move(using_);
        if (!self) co_return;
        moving_ = false;
        if (back) {
            failover_.reset();
            inUse_ = own;
            down_ = false;
            returnTimer_.stop();
            say(QStringLiteral("node failover: back on the own node"));
            emit nodeInUseChanged(inUse_);
            co_return;
        }
        say(QStringLiteral("node failover: back refused"));
    }
    if (failover_) returnTimer_.start(checkEvery);
}

}  // namespace korvo::app::node
