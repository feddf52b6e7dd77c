#pragma once
// Numbers, amounts, dates and durations written for the catalogue's
// language, and the few texts chosen by rule. Number and date formats come
// from the locale data (CLDR) of the catalogue's locale name.
#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

class AppLocalizations;

namespace korvo::l10n {

/// "1,234.5" rewritten with the locale's group and decimal separators.
QString localDigits(const AppLocalizations& cat, const QString& text);
/// An amount with "," digit groups and "." decimals: cut (never rounded)
/// to `decimals` when fewer than 8, exact with all 8 otherwise.
QString formatMura(std::uint64_t atomic, int decimals = 4);
QString formatMuraL(const AppLocalizations& cat, std::uint64_t atomic, int decimals = 4);
/// Every "." made the locale's decimal separator.
QString localDecimal(const AppLocalizations& cat, const QString& text);
/// A whole number in the locale's pattern, with digit groups.
QString localInt(const AppLocalizations& cat, std::int64_t value);
/// The one formatter of dates for every screen. Each writes the local date.
/// "1 Mar 2026" in English, else the locale's year-month-day form.
QString localDay(const AppLocalizations& cat, const QDateTime& time);
/// "1 Mar" in English, else the locale's month-day form.
QString localDayMonth(const AppLocalizations& cat, const QDateTime& time);
/// "Monday 1 March" (with the year: "Monday 1 March 2026") in English, else
/// the locale's weekday form.
QString localWeekday(const AppLocalizations& cat, const QDateTime& time, bool withYear);
/// A calendar's month with its year: "January 2027" in English, else the
/// locale's standalone month form ("январь 2027", "2027年1月").
QString localMonthYear(const AppLocalizations& cat, const QDate& month);
/// Hours and minutes on a 24-hour clock.
QString localClock(const AppLocalizations& cat, const QDateTime& time);
/// "Invited 14:05", "Invited yesterday" or "Invited 1 Mar 2026", by local calendar days.
QString invitedLine(const AppLocalizations& cat, const QDateTime& invited, const QDateTime& now);
/// "Accepted 5 minutes ago.", by minutes, hours (from 90 minutes) or days (above 47 hours).
QString acceptedAgoText(const AppLocalizations& cat, std::chrono::seconds elapsed);
/// "Never", "Immediately" or "After N minutes".
QString autoLockLabel(const AppLocalizations& cat, std::optional<int> minutes);
/// The hint under a transaction's message; none when who wrote it is unknown.
std::optional<QString> messageHint(const AppLocalizations& cat, std::optional<bool> payerWrote, bool received);
/// "Write 1234 or 1.234, so the amount is clear." for digits around one separator.
QString ambiguousAmountText(const AppLocalizations& cat, const QString& before, const QString& after);
/// A test build's version has a "-".
bool isTestVersion(const QString& version);

// --- Sizes --------------------------------------------------------------
/// A size in decimal units with the language's unit words: "5.4 GB" (one
/// decimal from a gigabyte), "740 MB", and under half a megabyte "12 KB"
/// (at least 1: some data never reads as none).
QString localBytes(const AppLocalizations& cat, std::int64_t bytes);
/// "5 GB": a whole number of gigabytes.
QString localGigabytes(const AppLocalizations& cat, std::int64_t gigabytes);
/// "4.2 MB/s".
QString localBytesPerSecond(const AppLocalizations& cat, std::int64_t bytesPerSecond);

}  // namespace korvo::l10n
