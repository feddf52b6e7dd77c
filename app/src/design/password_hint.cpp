#include "password_hint.hpp"

#include <algorithm>
#include <vector>

namespace {
std::shared_ptr<const PasswordHintEstimator>& estimatorSlot() {
    static std::shared_ptr<const PasswordHintEstimator> slot;
    return slot;
}
/// The maker not called yet.
std::function<void()>& sourceSlot() {
    static std::function<void()> slot;
    return slot;
}
/// The hints that exist (all on the thread of the window).
std::vector<PasswordHintState*>& liveHints() {
    static std::vector<PasswordHintState*> hints;
    return hints;
}
void makeEstimatorOnce() {
    if (auto make = std::exchange(sourceSlot(), nullptr)) make();
}
}  // namespace

PasswordHintState::PasswordHintState(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(kDelayMs);
    connect(&timer_, &QTimer::timeout, this, &PasswordHintState::runEstimate);
    liveHints().push_back(this);
    makeEstimatorOnce();
}

PasswordHintState::~PasswordHintState() { std::erase(liveHints(), this); }

void PasswordHintState::setEstimator(std::shared_ptr<const PasswordHintEstimator> estimator) {
    estimatorSlot() = std::move(estimator);
    // A copy: a hint's change may make or end others.
    const auto hints = liveHints();
    for (auto* h : hints)
        if (std::find(liveHints().begin(), liveHints().end(), h) != liveHints().end()) h->estimatorChanged();
}

void PasswordHintState::setEstimatorSource(std::function<void()> make) {
    sourceSlot() = std::move(make);
    if (!liveHints().empty()) makeEstimatorOnce();
}

void PasswordHintState::estimatorChanged() {
    // A password typed before the estimator came is estimated now, unless
    // typing has not paused yet (the timer does it then).
    lastEstimated_.clear();
    if (!password_.isEmpty() && !timer_.isActive()) {
        runEstimate();
        return;
    }
    emit changed();
}

void PasswordHintState::setPassword(const QString& password) {
    if (password == password_) return;
    password_ = password;
    // Characters as the user sees them typed, not UTF-16 units.
    count_ = int(password.toUcs4().size());
    if (password.isEmpty()) {
        timer_.stop();
        result_.reset();
        lastEstimated_.clear();
    } else {
        timer_.start();
    }
    emit passwordChanged();
    emit changed();
}

QString PasswordHintState::countText() const {
    const auto estimator = estimatorSlot();
    if (estimator && estimator->count) return estimator->count(count_);
    return QString::number(count_);
}

QString PasswordHintState::infoText() {
    return QStringLiteral(
        "A rough estimate: the time an attacker needs at 100,000 guesses a second, "
        "trying common passwords, words and patterns first.");
}

void PasswordHintState::runEstimate() {
    if (!password_.isEmpty() && password_ != lastEstimated_) {
        const auto estimator = estimatorSlot();
        lastEstimated_ = password_;
        if (estimator && estimator->crackTime)
            result_ = estimator->crackTime(password_);
        else
            result_.reset();
    }
    emit changed();
}
