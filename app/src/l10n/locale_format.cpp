#include "l10n/locale_format.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include <unicode/udat.h>
#include <unicode/udatpg.h>

#include "l10n/app_localizations.h"

namespace korvo::l10n {
namespace {

constexpr std::uint64_t kAtomsPerCoin = 100'000'000;

QLocale localeOf(const AppLocalizations& cat) { return QLocale(cat.localeName()); }

/// ICU's date formatter of one locale and pattern (or skeleton), made once
/// per thread: making a pattern generator and a formatter costs far more than
/// a date (a page of payments writes dozens), and a formatter is not safe to
/// share between threads, so each thread keeps its own. The formatter writes
/// in the default time zone of when it was made, which ICU reads once.
class DateFormatters {
  public:
    /// The formatter, or null when the locale or pattern has none.
    UDateFormat* of(const QString& locale, const QString& skeletonOrPattern, bool isSkeleton) {
        Key key{locale, skeletonOrPattern, isSkeleton};
        auto it = formats_.find(key);
        if (it == formats_.end())
            it = formats_.emplace(std::move(key), make(locale, skeletonOrPattern, isSkeleton)).first;
        return it->second.get();
    }

  private:
    using Key = std::tuple<QString, QString, bool>;
    using Format = std::unique_ptr<UDateFormat, decltype(&udat_close)>;
    using Generator = std::unique_ptr<UDateTimePatternGenerator, decltype(&udatpg_close)>;

    UDateTimePatternGenerator* generator(const QByteArray& loc) {
        auto it = generators_.find(loc);
        if (it != generators_.end()) return it->second.get();
        UErrorCode status = U_ZERO_ERROR;
        Generator gen(udatpg_open(loc.constData(), &status), udatpg_close);
        if (U_FAILURE(status)) gen.reset();
        return generators_.emplace(loc, std::move(gen)).first->second.get();
    }

    Format make(const QString& locale, const QString& skeletonOrPattern, bool isSkeleton) {
        const QByteArray loc = locale.toLatin1();
        UErrorCode status = U_ZERO_ERROR;
        std::u16string pattern;
        if (isSkeleton) {
            UDateTimePatternGenerator* gen = generator(loc);
            if (!gen) return Format(nullptr, udat_close);
            UChar buf[128];
            const int32_t n = udatpg_getBestPattern(gen, reinterpret_cast<const UChar*>(skeletonOrPattern.utf16()),
                                                    static_cast<int32_t>(skeletonOrPattern.size()), buf, 128, &status);
            if (U_FAILURE(status)) return Format(nullptr, udat_close);
            pattern.assign(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(n));
        } else {
            pattern.assign(reinterpret_cast<const char16_t*>(skeletonOrPattern.utf16()),
                           static_cast<std::size_t>(skeletonOrPattern.size()));
        }
        Format fmt(
            udat_open(UDAT_PATTERN, UDAT_PATTERN, loc.constData(), nullptr, -1,
                      reinterpret_cast<const UChar*>(pattern.data()), static_cast<int32_t>(pattern.size()), &status),
            udat_close);
        if (U_FAILURE(status)) fmt.reset();
        return fmt;
    }

    std::map<Key, Format> formats_;
    std::map<QByteArray, Generator> generators_;
};

/// The time written with an explicit pattern, or with the locale's best
/// pattern for a skeleton, in local time.
QString icuFormat(const QString& locale, const QString& skeletonOrPattern, bool isSkeleton, const QDateTime& time) {
    thread_local DateFormatters formatters;
    UDateFormat* fmt = formatters.of(locale, skeletonOrPattern, isSkeleton);
    if (!fmt) return time.toString(Qt::ISODate);
    UErrorCode status = U_ZERO_ERROR;
    UChar out[256];
    const int32_t n = udat_format(fmt, static_cast<UDate>(time.toMSecsSinceEpoch()), out, 256, nullptr, &status);
    if (U_FAILURE(status)) return time.toString(Qt::ISODate);
    return QString(reinterpret_cast<const QChar*>(out), n);
}

/// The ICU locale a language's dates are written in. Thai dates count the
/// Gregorian year, as the date picker, ISO dates and exported files do, so a
/// payment never shows two years.
QString dateLocaleOf(const AppLocalizations& cat) {
    const QString l = cat.localeName();
    return l == QLatin1String("th") ? QStringLiteral("th@calendar=gregorian") : l;
}

/// A language's date forms: an explicit pattern where the language's usual
/// form is not what the locale's skeletons give (English, German, Polish and
/// Russian day forms), else the skeleton's best pattern.
struct DateForms {
    const char* day;          // with the year
    const char* dayMonth;     // without it
    const char* weekday;      // weekday, day and month
    const char* weekdayYear;  // and the year
    const char* monthYear;    // a calendar's month
    bool skeletons;
};
DateForms dateFormsOf(const AppLocalizations& cat) {
    const QString l = cat.localeName();
    if (l == QLatin1String("en")) return {"d MMM y", "d MMM", "EEEE d MMMM", "EEEE d MMMM y", "LLLL y", false};
    if (l == QLatin1String("de")) return {"d. MMM y", "d. MMM", "EEEE, d. MMMM", "EEEE, d. MMMM y", "LLLL y", false};
    if (l == QLatin1String("pl")) return {"d MMM y", "d MMM", "EEEE, d MMMM", "EEEE, d MMMM y", "LLLL y", false};
    if (l == QLatin1String("ru")) return {"d MMMM y", "d MMMM", "EEEE, d MMMM", "EEEE, d MMMM y", "LLLL y", false};
    return {"yMMMd", "MMMd", "MMMMEEEEd", "yMMMMEEEEd", "yMMMM", true};
}

QString dateIn(const AppLocalizations& cat, const char* form, bool skeleton, const QDateTime& time) {
    return icuFormat(dateLocaleOf(cat), QString::fromLatin1(form), skeleton, time);
}

std::int64_t roundHalfAway(double v) { return static_cast<std::int64_t>(std::llround(v)); }

}  // namespace

QString localDigits(const AppLocalizations& cat, const QString& text) {
    const QLocale l = localeOf(cat);
    const QString group = l.groupSeparator();
    const QString decimal = l.decimalPoint();
    if (group == QLatin1String(",") && decimal == QLatin1String(".")) return text;
    QString out;
    for (QChar c : text) {
        if (c == u',')
            out += group;
        else if (c == u'.')
            out += decimal;
        else
            out += c;
    }
    return out;
}

QString formatMura(std::uint64_t atomic, int decimals) {
    QString whole = QString::number(atomic / kAtomsPerCoin);
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char(','));
    QString frac = QString::number(atomic % kAtomsPerCoin).rightJustified(8, QLatin1Char('0'));
    if (decimals < 8) frac.truncate(std::max(decimals, 0));
    return frac.isEmpty() ? whole : whole + QLatin1Char('.') + frac;
}

QString formatMuraL(const AppLocalizations& cat, std::uint64_t atomic, int decimals) {
    return localDigits(cat, formatMura(atomic, decimals));
}

QString localDecimal(const AppLocalizations& cat, const QString& text) {
    const QString decimal = localeOf(cat).decimalPoint();
    if (decimal == QLatin1String(".")) return text;
    QString out = text;
    out.replace(QLatin1Char('.'), decimal);
    return out;
}

QString localInt(const AppLocalizations& cat, std::int64_t value) {
    return localeOf(cat).toString(static_cast<qlonglong>(value));
}

QString localDay(const AppLocalizations& cat, const QDateTime& time) {
    const DateForms f = dateFormsOf(cat);
    return dateIn(cat, f.day, f.skeletons, time);
}

QString localDayMonth(const AppLocalizations& cat, const QDateTime& time) {
    const DateForms f = dateFormsOf(cat);
    return dateIn(cat, f.dayMonth, f.skeletons, time);
}

QString localWeekday(const AppLocalizations& cat, const QDateTime& time, bool withYear) {
    const DateForms f = dateFormsOf(cat);
    return dateIn(cat, withYear ? f.weekdayYear : f.weekday, f.skeletons, time);
}

QString localMonthYear(const AppLocalizations& cat, const QDate& month) {
    const DateForms f = dateFormsOf(cat);
    return dateIn(cat, f.monthYear, f.skeletons, QDateTime(month, QTime(12, 0)));
}

QString localClock(const AppLocalizations& cat, const QDateTime& time) {
    // "HH:mm" in every language (Thai's skeleton would add "น.").
    return dateIn(cat, "HH:mm", false, time);
}

QString invitedLine(const AppLocalizations& cat, const QDateTime& invited, const QDateTime& now) {
    const QDate a = invited.toLocalTime().date();
    const QDate b = now.toLocalTime().date();
    if (a == b) return cat.pairInvitedAt(localClock(cat, invited));
    if (a.daysTo(b) == 1) return cat.pairInvitedYesterday();
    return cat.pairInvitedOn(localDay(cat, invited));
}

QString acceptedAgoText(const AppLocalizations& cat, std::chrono::seconds elapsed) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(elapsed).count();
    if (minutes < 90) return cat.txDetailsAcceptedAgoMinutes(minutes);
    const std::int64_t hours = roundHalfAway(static_cast<double>(minutes) / 60.0);
    if (hours > 47) return cat.txDetailsAcceptedAgoDays(roundHalfAway(static_cast<double>(hours) / 24.0));
    return cat.txDetailsAcceptedAgoHours(hours);
}

QString autoLockLabel(const AppLocalizations& cat, std::optional<int> minutes) {
    if (!minutes) return cat.autoLockNever();
    if (*minutes == 0) return cat.autoLockImmediately();
    return cat.autoLockAfterMinutes(*minutes);
}

std::optional<QString> messageHint(const AppLocalizations& cat, std::optional<bool> payerWrote, bool received) {
    if (!payerWrote) return std::nullopt;
    if (received) return *payerWrote ? cat.txDetailsMessageHintFromSender() : cat.txDetailsMessageHintToSender();
    return *payerWrote ? cat.txDetailsMessageHintToRecipient() : cat.txDetailsMessageHintFromRecipient();
}

QString ambiguousAmountText(const AppLocalizations& cat, const QString& before, const QString& after) {
    return cat.sendAmountAmbiguous(before + after, localDecimal(cat, before + QLatin1Char('.') + after));
}

bool isTestVersion(const QString& version) { return version.contains(QLatin1Char('-')); }

// --- Sizes --------------------------------------------------------------

QString localBytes(const AppLocalizations& cat, std::int64_t bytes) {
    if (bytes >= 1'000'000'000)
        return cat.deskSizeGigabytes(localDecimal(cat, QString::number(double(bytes) / 1e9, 'f', 1)));
    // Kilobytes and megabytes stay under a thousand but for the step to a gigabyte: no digit groups.
    if (bytes > 0 && bytes < 500'000)
        return cat.deskSizeKilobytes(QString::number(std::max<std::int64_t>(1, std::llround(double(bytes) / 1e3))));
    return cat.deskSizeMegabytes(QString::number(std::llround(double(bytes) / 1e6)));
}

QString localGigabytes(const AppLocalizations& cat, std::int64_t gigabytes) {
    return cat.deskSizeGigabytes(localInt(cat, gigabytes));
}

QString localBytesPerSecond(const AppLocalizations& cat, std::int64_t bytesPerSecond) {
    return cat.deskSizePerSecond(localBytes(cat, bytesPerSecond));
}

}  // namespace korvo::l10n
