#include "password_hint.hpp"

namespace {
std::shared_ptr<const PasswordHintEstimator>& estimatorSlot() {
    static std::shared_ptr<const PasswordHintEstimator> slot;
    return slot;
}
}  // namespace

PasswordHintState::PasswordHintState(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setInterval(kDelayMs);
    connect(&timer_, &QTimer::timeout, this, &PasswordHintState::runEstimate);
}

void PasswordHintState::setEstimator(std::shared_ptr<const PasswordHintEstimator> estimator) {
    estimatorSlot() = std::move(estimator);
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
