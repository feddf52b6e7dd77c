/*
 * Formats time left and check words as display text, keeping no state; durations are cut down to
 * whole units, not rounded.
 */
#include "pairing_texts.hpp"

#include <QStringList>

#include "l10n/app_localizations.h"

namespace korvo::app::desk::pairing {

// Shows at most two units: 90 minutes give 1 hour 30, and 1500 minutes give 1 day 1 hour. Negative
// time falls under a minute.
QString pairingSpan(const AppLocalizations& l, std::chrono::milliseconds left) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    if (seconds < 60) return l.pairDurUnderMinute();
    const qint64 minutes = seconds / 60;
    if (minutes < 60) return l.deskInvPayerAgoMinutes(int(minutes));
    if (minutes < 1440) return l.pairDurHours(int(minutes / 60), int(minutes % 60));
    return l.pairDurDays(int(minutes / 1440), int((minutes % 1440) / 60));
}

// 65 seconds give "1:05", an hour gives "60:00", and time already past stays at "0:00".
QString pairingClock(std::chrono::milliseconds left) {
    const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(left).count());
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString pairingWordsText(const std::vector<core::SasWord>& words) {
    QStringList out;
    for (const auto& w : words) out << w.word;
    return out.join(QLatin1Char(' '));
}

}  // namespace korvo::app::desk::pairing
