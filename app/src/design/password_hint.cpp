#include "password_hint.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "l10n/locale_format.h"

long long passwordCrackRoughly(double value) {
    if (!(value >= 1)) return 1;
    const int e = static_cast<int>(std::floor(std::log10(value)));
    long long p = 1;
    for (int i = 0; i < e; ++i) p *= 10;
    const long long r = static_cast<long long>(std::round(value / static_cast<double>(p))) * p;
    return std::max(r, p);
}

QString passwordCrackText(const AppLocalizations& l, double seconds) {
    // A time is said in the largest unit it reaches, rounded to one digit;
    // a count that rounds to the next unit's size is said in that unit.
    struct Unit {
        double seconds;
        int limit;  // 0: none
        QString (AppLocalizations::*text)(qint64, const QString&) const;
    };
    static const Unit units[] = {{60, 60, &AppLocalizations::deskPwCrackMinutes},
                                 {3600, 24, &AppLocalizations::deskPwCrackHours},
                                 {86400, 30, &AppLocalizations::deskPwCrackDays},
                                 {2629800, 12, &AppLocalizations::deskPwCrackMonths},
                                 {31557600, 0, &AppLocalizations::deskPwCrackYears}};
    if (std::isnan(seconds) || seconds < 60) return l.deskPwCrackUnderMinute();
    if (seconds >= 31557600000.0) return l.deskPwCrackOver1000Years();
    std::size_t u = 0;
    for (std::size_t i = 0; i < std::size(units); ++i)
        if (units[i].seconds <= seconds) u = i;
    const double value = seconds / units[u].seconds;
    const long long n = passwordCrackRoughly(value);
    if (units[u].limit > 0 && (n >= units[u].limit || std::round(value) >= units[u].limit))
        return (l.*units[u + 1].text)(1, korvo::l10n::localInt(l, 1));
    return (l.*units[u].text)(n, korvo::l10n::localInt(l, n));
}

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

void PasswordHintState::setCatalogue(AppLocalizations* catalogue) {
    if (catalogue_ == catalogue) return;
    disconnect(switched_);
    catalogue_ = catalogue;
    if (catalogue)
        switched_ = connect(catalogue, &AppLocalizations::revisionChanged, this, &PasswordHintState::changed);
    emit changed();
}

const AppLocalizations& PasswordHintState::texts() const {
    return catalogue_ ? *catalogue_ : AppLocalizations::english();
}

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
    // Under an empty field the hint says nothing yet.
    if (count_ == 0) return QString();
    return texts().deskPwCharacters(count_);
}

QString PasswordHintState::estimate() const { return result_ ? passwordCrackText(texts(), *result_) : QString(); }

QString PasswordHintState::infoText() const { return texts().deskPwEstimateInfo(); }

void PasswordHintState::runEstimate() {
    if (!password_.isEmpty() && password_ != lastEstimated_) {
        const auto estimator = estimatorSlot();
        lastEstimated_ = password_;
        if (estimator && estimator->crackSeconds)
            result_ = estimator->crackSeconds(password_);
        else
            result_.reset();
    }
    emit changed();
}
