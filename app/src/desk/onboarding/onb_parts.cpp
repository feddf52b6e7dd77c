/*
 * Holds the rules and small stores that the onboarding pages share, from names and passwords to
 * start heights, waits and route arguments. A restore date passes through two steps:
 * mainnetHeightForDate() estimates a height from the calendar alone, and dayStartOnChain() lowers
 * it to fit the node's actual tip. State for the run lives in function-local statics. The phrase
 * hand-off guards its map with a mutex, while the throttle and the session have no lock, so their
 * callers must not use them from several threads at once.
 */
#include "onb_parts.hpp"

#include "process/shortened_wait.hpp"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <mutex>

namespace korvo::app::desk::onboarding {

QString defaultWalletName(const AppLocalizations& l, const std::vector<WalletEntry>& wallets) {
    QSet<QString> names;
    for (const auto& w : wallets) names.insert(w.name);
    // Ends after at most one try more than there are names, as long as the catalogue gives each
    // number its own text. If the names for 1 and 3 are taken, the one for 2 is returned.
    for (qint64 n = 1;; ++n) {
        QString candidate = l.deskOnbDefaultWalletName(n);
        if (!names.contains(candidate)) return candidate;
    }
}

bool passwordLongEnough(const QString& password) {
    qsizetype points = 0;
    for (auto it = password.cbegin(); it != password.cend(); ++it) {
        // A surrogate pair is stepped over as one code point: four emoji fill eight QChars but
        // count as 4, which is too short. A lone surrogate counts as one.
        if (it->isHighSurrogate() && it + 1 != password.cend() && (it + 1)->isLowSurrogate()) ++it;
        if (++points >= 8) return true;
    }
    return false;
}

AccountErrors accountErrors(const QString& password, const QString& repeat) {
    // Empty fields raise no error, so an untouched form shows none; accountOk() therefore tests
    // length and equality itself.
    return AccountErrors{!password.isEmpty() && !passwordLongEnough(password), !repeat.isEmpty() && repeat != password};
}

bool accountOk(const QString& password, const QString& repeat) {
    return passwordLongEnough(password) && repeat == password && accountErrors(password, repeat) == AccountErrors{};
}

bool inWalletsFolder(const QString& folder) {
    // Exactly two folder levels must follow "wallets", with either kind of slash and an optional
    // one at the end. The pattern is not tied to the start of the path, so any parent folder fits.
    static const QRegularExpression re(
        QStringLiteral(R"([/\\]\.mura_cash_desktop[/\\]wallets[/\\][^/\\]+[/\\][^/\\]+[/\\]?$)"));
    return re.match(folder).hasMatch();
}

QString shortFolder(const QString& folder, const QString& homeIn) {
    if (homeIn.isEmpty()) return folder;
    QString home = homeIn;
    if (home.endsWith(QLatin1Char('/')) || home.endsWith(QLatin1Char('\\'))) home.chop(1);
    if (!folder.startsWith(home)) return folder;
    if (folder.size() > home.size()) {
        // The match must end at a separator: with home "/home/u", "/home/u/w" becomes "~/w" but
        // "/home/u2/w" stays as it is.
        const QChar next = folder.at(home.size());
        if (next != QLatin1Char('/') && next != QLatin1Char('\\')) return folder;
    }
    return QStringLiteral("~") + folder.mid(home.size());
}

OpenedAge openedAge(const QDateTime& lastOpened, const QDateTime& now) {
    const qint64 us = lastOpened.msecsTo(now) * 1000;
    const qint64 minutes = us / 60'000'000;
    // Also catches a lastOpened later than now, where the difference is negative. Units are cut
    // down, not rounded: 119 minutes give 1 hour.
    if (minutes < 1) return {OpenedAge::Unit::justNow, 0};
    if (minutes < 60) return {OpenedAge::Unit::minutes, minutes};
    const qint64 hours = us / 3'600'000'000LL;
    if (hours < 24) return {OpenedAge::Unit::hours, hours};
    return {OpenedAge::Unit::days, us / 86'400'000'000LL};
}

namespace {
/// A start from a day begins this many blocks (minutes, at one a minute)
/// before it: two days.
constexpr std::int64_t kEarlyBlocks = 2880;
}  // namespace

std::int64_t mainnetHeightForDate(const QDateTime& moment) {
    constexpr std::int64_t kChainStart = 1567476608;
    const std::int64_t ms = moment.toMSecsSinceEpoch();
    // Whole seconds, rounding toward minus infinity like the microsecond division.
    const std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const std::int64_t minutes = (seconds - kChainStart) / 60;  // toward zero
    // A moment 3000 minutes after the start gives 3000 + 1 - 2880 = 121; anything up to 2880
    // minutes gives 1.
    return std::max<std::int64_t>(1, minutes + 1 - kEarlyBlocks);
}

std::int64_t dayStartOnChain(std::int64_t estimate, const QDateTime& day, std::uint64_t tipHeight,
                             std::int64_t tipTimeMs) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Clamped before the cast, since a larger unsigned height would turn negative.
    const std::int64_t tip = static_cast<std::int64_t>(std::min(tipHeight, kMax));
    const std::int64_t from = day.toMSecsSinceEpoch() / 1000 - kEarlyBlocks * 60;
    const std::int64_t tipSeconds = tipTimeMs / 1000;
    std::int64_t start = std::min(estimate, tip);
    // When the tip is no later than that moment there is nothing to count back, and the estimate
    // is only capped at the tip.
    if (tipSeconds > from) {
        // Whole minutes between that moment and the tip, rounded up: at most
        // as many blocks as a chain mining one a minute made since.
        const std::int64_t minutes = (tipSeconds - from + 59) / 60;
        // With an estimate of 50000, a tip of 10000 and 4000 minutes between, the start is 6000.
        // The inner minimum stops at 0 when the minutes exceed the tip, and the last line raises
        // that to 1.
        start = std::min(start, tip - std::min(tip, minutes));
    }
    return std::max<std::int64_t>(1, start);
}

QDateTime mainnetFirstDay() {
    static const QDateTime day(QDate(2019, 9, 3), QTime(0, 0));
    return day;
}

bool startHeightTextOk(const QString& text) {
    const QString t = text.trimmed();
    // True for an empty text, as all_of is on an empty range. Signs and digits of other scripts
    // are refused.
    return std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

std::optional<std::int64_t> startHeightOf(const QString& text) {
    const QString t = text.trimmed();
    // Absent stands for both an empty and an unacceptable text; startHeightTextOk() tells them
    // apart. Past this test only digits remain, so a failed conversion below can only mean
    // overflow.
    if (t.isEmpty() || !startHeightTextOk(t)) return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // Heights beyond 64 bits are no real chain's: the largest one scans nothing needlessly.
    if (!ok) return std::numeric_limits<std::int64_t>::max();
    return v;
}

QString noStop(const QString& text) {
    // Removes a single mark: "Wait..." becomes "Wait..".
    if (text.endsWith(QLatin1Char('.')) || text.endsWith(QChar(0x3002))) return text.left(text.size() - 1);
    return text;
}

std::chrono::seconds unlockBackoff(std::uint32_t failures) {
    constexpr std::uint32_t kFree = 3;
    constexpr std::int64_t kMax = 3600;
    // The core reads the same variable when it starts, by the same rule:
    // whole seconds from 1 to 30 shorten the base, anything else keeps 30.
    static const std::int64_t kBase =
        platform::shortenedWaitFromEnvironment("KORVO_UNLOCK_HOLD_SECONDS", std::chrono::seconds{30},
                                               std::chrono::seconds{1})
            .count();
    if (failures < kFree) return std::chrono::seconds{0};
    const std::uint32_t step = failures - kFree;
    // Tested before the shift, which would be undefined for 64 or more. With the base of 30, 3
    // failures give 30 s, 4 give 60 s, 9 give 1920 s, and 10 would give 3840 s and are held to
    // 3600 s.
    if (step >= 32) return std::chrono::seconds{kMax};
    return std::chrono::seconds{std::min<std::int64_t>(kMax, kBase << step)};
}

std::optional<std::uint32_t> UnlockThrottle::known(const QString& walletId) const {
    auto it = counts_.find(walletId);
    if (it == counts_.end()) return std::nullopt;
    return it->second;
}

void UnlockThrottle::seed(const QString& walletId, std::uint32_t failures) { counts_.try_emplace(walletId, failures); }

std::uint32_t UnlockThrottle::failed(const QString& walletId) {
    auto& c = counts_[walletId];
    // Stops at the maximum, because wrapping round to 0 would lift the wait.
    if (c != UINT32_MAX) ++c;
    return c;
}

// Stores 0 instead of erasing the entry, so the wallet stays known and a later seed() cannot bring
// an older count back.
void UnlockThrottle::succeeded(const QString& walletId) { counts_[walletId] = 0; }

// A wallet not yet known also reads as 0; use known() where the difference matters.
std::uint32_t UnlockThrottle::failures(const QString& walletId) const { return known(walletId).value_or(0); }

UnlockThrottle& UnlockThrottle::shared() {
    static UnlockThrottle throttle;
    return throttle;
}

OnbSession& OnbSession::shared() {
    static OnbSession session;
    return session;
}

QVariantMap unlockAddedArg(const std::optional<QString>& walletId, const std::optional<QString>& notice) {
    // Absent values leave their key out. markSetupPending() relies on this: a missing walletId
    // reads as an empty string and ends it early.
    QVariantMap m{{QStringLiteral("kind"), QStringLiteral("unlockAdded")}};
    if (walletId) m.insert(QStringLiteral("walletId"), *walletId);
    if (notice) m.insert(QStringLiteral("notice"), *notice);
    return m;
}

QVariantMap unlockPickArg(const QString& walletId, const std::optional<QString>& route, bool autoUnlock) {
    QVariantMap m{{QStringLiteral("kind"), QStringLiteral("unlockPick")},
                  {QStringLiteral("walletId"), walletId},
                  {QStringLiteral("autoUnlock"), autoUnlock}};
    if (route) m.insert(QStringLiteral("route"), *route);
    return m;
}

QVariantMap setupFirstRunArg(const QVariantMap& added, bool hasOtherWallets, bool resumed) {
    return {{QStringLiteral("kind"), QStringLiteral("setupFirstRun")},
            {QStringLiteral("added"), added},
            {QStringLiteral("hasOtherWallets"), hasOtherWallets},
            {QStringLiteral("resumed"), resumed}};
}

QVariantMap resetPasswordArg(const QString& walletId, bool withPhrase) {
    return {{QStringLiteral("kind"), QStringLiteral("resetPassword")},
            {QStringLiteral("walletId"), walletId},
            {QStringLiteral("withPhrase"), withPhrase}};
}

QVariantMap restoreSampleArg() { return {{QStringLiteral("kind"), QStringLiteral("restoreSample")}}; }

QString argKind(const QVariant& arg) {
    // A bare string has the kind "text". A value that is neither a string nor a map converts to an
    // empty map and gives an empty kind.
    if (arg.typeId() == QMetaType::QString) return QStringLiteral("text");
    return arg.toMap().value(QStringLiteral("kind")).toString();
}

namespace {
// Created on first use, so the order in which global objects are initialised does not matter.
std::mutex& handOffMutex() {
    static std::mutex m;
    return m;
}
std::map<QString, QStringList>& handOffs() {
    static std::map<QString, QStringList> h;
    return h;
}
}  // namespace

void OnbPhraseHandOff::put(const QString& target, QStringList words) {
    std::lock_guard lock(handOffMutex());
    // Replaces a phrase still waiting for the same target.
    handOffs()[target] = std::move(words);
}

QStringList OnbPhraseHandOff::take(const QString& target) {
    std::lock_guard lock(handOffMutex());
    auto it = handOffs().find(target);
    if (it == handOffs().end()) return {};
    // Moved out before erase() destroys the entry. One lock spans the search and the removal, so
    // two takers cannot both receive the phrase.
    QStringList words = std::move(it->second);
    handOffs().erase(it);
    return words;
}

bool OnbPhraseHandOff::holds(const QString& target) {
    std::lock_guard lock(handOffMutex());
    // Sees an entry even if its word list is empty, which take() returns just like a missing one.
    return handOffs().contains(target);
}

}  // namespace korvo::app::desk::onboarding
