#pragma once
// The canned data's measures the demonstration's files share: amounts in
// coins, times back from one fixed moment, and the sample onions,
// commitments and relays of its records.
#include <QDateTime>
#include <QString>

#include <cmath>
#include <cstdint>

#include "desk_records.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::desk::mock_canned {

inline constexpr std::int64_t kCoin = 100'000'000;

inline std::int64_t coins(double c) { return std::llround(c * double(kCoin)); }

/// The moment the canned times are measured from.
inline QDateTime reference() { return QDateTime(QDate(2026, 10, 21), QTime(14, 30)); }
inline QDateTime ago(int days, int hours = 0, int minutes = 0) {
    return reference().addDays(-days).addSecs(-(qint64(hours) * 3600 + qint64(minutes) * 60));
}
inline qint64 nowUnix() { return reference().toSecsSinceEpoch(); }

inline QString mockOnion(const QString& seed) { return seed.leftJustified(56, QLatin1Char('a'), true) + ".onion"; }

inline QString mockCommitment(int n) {
    QString s = QStringLiteral("08");
    for (int i = 0; i < 64; ++i) s += QString::number(((n / 16) * (i + 1) + 7 * n + i * i + 13 * i) % 16, 16);
    return s;
}

/// The domain of the relay server at `index` of the settings file, else the relay in use.
inline QString mockBoxAt(const settings::HostSettings& host, int index) {
    const auto relays = host.muraboxServers();
    return relays.empty() ? host.muraboxUse() : relays[std::size_t(index) % relays.size()].host;
}

inline DeskError wrongPassword() {
    return DeskError::of(DeskErrorKind::wrongPassword, QStringLiteral("Wrong password"));
}

}  // namespace korvo::app::desk::mock_canned
