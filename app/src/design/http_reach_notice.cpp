/*
 * Sorts a reach answer into one notice and runs the cycle of asking and answering around it. A
 * recheck, from the timer, on activation or by call, emits readReach; the owner later hands its
 * result to answer, which stores the notice.
 */
#include "http_reach_notice.hpp"

QString reachNoticeName(ReachNotice n) {
    switch (n) {
        case ReachNotice::torOff: return QStringLiteral("torOff");
        case ReachNotice::noAddress: return QStringLiteral("noAddress");
        case ReachNotice::closed: return QStringLiteral("closed");
        case ReachNotice::unknown: return QStringLiteral("unknown");
        case ReachNotice::open: return QStringLiteral("open");
    }
    return {};
}

// The order decides: an answer with an empty address gives noAddress even if "open" is true.
ReachNotice reachNoticeOf(const QVariantMap& reach) {
    if (reach.value(QStringLiteral("needsTorOff")).toBool()) return ReachNotice::torOff;
    if (reach.value(QStringLiteral("publicIp")).toString().isEmpty()) return ReachNotice::noAddress;
    const QVariant open = reach.value(QStringLiteral("open"));
    if (!open.isValid() || open.isNull()) return ReachNotice::unknown;
    return open.toBool() ? ReachNotice::open : ReachNotice::closed;
}

HttpReachNoticeState::HttpReachNoticeState(QObject* parent) : QObject(parent) {
    every_.setInterval(kEveryMs);
    connect(&every_, &QTimer::timeout, this, &HttpReachNoticeState::recheck);
    // The first read starts once QML has connected the owner.
    QTimer::singleShot(0, this, [this] {
        // Skipped if activation has already started a read.
        if (active_ && !started_) recheck();
    });
}

void HttpReachNoticeState::setActive(bool on) {
    if (on == active_) return;
    active_ = on;
    if (!on)
        every_.stop();
    else
        recheck();
    emit activeChanged();
}

void HttpReachNoticeState::recheck() {
    if (!active_) return;
    started_ = true;
    checking_ = true;
    // Restarts the interval, so a recheck on demand postpones the next timed one.
    every_.start();
    emit changed();
    // Emitted last, so an owner answering at once still leaves checking_ false.
    emit readReach();
}

void HttpReachNoticeState::answer(const QVariantMap& reach) {
    const ReachNotice now = reachNoticeOf(reach);
    const std::optional<ReachNotice> before = last_;
    last_ = now;
    checking_ = false;
    emit changed();
    if (before && *before != now) emit reachChanged(reachNoticeName(now));
}
