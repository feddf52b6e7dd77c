// Numbers, amounts, dates and durations in the catalogue's language, and
// the texts chosen by rule.
#include <QTest>

#include <thread>
#include <vector>

#include "l10n/app_localizations.h"
#include "l10n/languages.h"
#include "l10n/locale_format.h"

using namespace korvo::l10n;
using namespace std::chrono_literals;

namespace {

// Hands the caller a catalogue of its own. A failed lookup ends the whole run through qFatal, so
// the tests dereference the result without checking it.
std::unique_ptr<AppLocalizations> catalogue(const char* locale) {
    auto c = AppLocalizations::lookup(QString::fromLatin1(locale));
    if (!c) qFatal("no catalogue for %s", locale);
    return std::move(*c);
}

// Pins the moment to UTC, so the value does not depend on the time zone of the machine that runs
// the tests.
QDateTime utc(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); }

}  // namespace

// Each private slot is one test. A slot whose name ends in _data fills the table for the test of
// the same name, which then runs once per row.
class LocaleFormatTest : public QObject {
    Q_OBJECT
  private slots:
    void digitsAndAmounts() {
        const auto en = catalogue("en");
        const auto de = catalogue("de");
        QCOMPARE(localDigits(*en, QStringLiteral("1,234.5")), QStringLiteral("1,234.5"));
        QCOMPARE(localDigits(*de, QStringLiteral("1,234.5")), QStringLiteral("1.234,5"));
        // The amount is an integer with eight decimal places: 123456789012345 stands for
        // 1,234,567.89012345. Without a second argument four decimals are shown.
        QCOMPARE(formatMura(123456789012345), QStringLiteral("1,234,567.8901"));
        QCOMPARE(formatMura(123456789012345, 8), QStringLiteral("1,234,567.89012345"));
        // 99999 is 0.00099999; rounding to four places would give 0.0010, more than the amount
        // really is.
        QCOMPARE(formatMura(99999, 4), QStringLiteral("0.0009"));  // cut, not rounded
        QCOMPARE(formatMuraL(*de, 123456789012345), QStringLiteral("1.234.567,8901"));
        QCOMPARE(localDecimal(*de, QStringLiteral("0.5")), QStringLiteral("0,5"));
        QCOMPARE(localInt(*en, 1234567), QStringLiteral("1,234,567"));
        QCOMPARE(localInt(*de, 1234567), QStringLiteral("1.234.567"));
        // The two strings are the digits before and after a separator that can be read either way,
        // so the text offers both readings: 1234 with the separator as grouping, 1.234 with it as
        // the decimal point.
        QCOMPARE(ambiguousAmountText(*en, QStringLiteral("1"), QStringLiteral("234")),
                 QStringLiteral("Write 1234 or 1.234, so the amount is clear."));
        QVERIFY(isTestVersion(QStringLiteral("1.2.0-rc1")));
        QVERIFY(!isTestVersion(QStringLiteral("1.2.0")));
    }

    // Every language's day forms from the one formatter: English fixed
    // patterns, the others their locale's own forms; Thai with the Gregorian
    // year; the clock on 24 hours.
    void datesInEveryLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("forms");  // day, day and month, weekday, weekday with the year, clock, month
        // The six forms stand in the order in which the test builds its own list; a form moved
        // here must move there too.
        const struct {
            const char* lang;
            const char* forms[6];
        } rows[] = {
            {"en", {"3 Mar 2025", "3 Mar", "Monday 3 March", "Monday 3 March 2025", "15:05", "March 2025"}},
            {"de", {"3. März 2025", "3. März", "Montag, 3. März", "Montag, 3. März 2025", "15:05", "März 2025"}},
            {"pl",
             {"3 mar 2025", "3 mar", "poniedziałek, 3 marca", "poniedziałek, 3 marca 2025", "15:05", "marzec 2025"}},
            {"ru",
             {"3 марта 2025", "3 марта", "понедельник, 3 марта", "понедельник, 3 марта 2025", "15:05", "март 2025"}},
            {"th", {"3 มี.ค. 2025", "3 มี.ค.", "วันจันทร์ที่ 3 มีนาคม", "วันจันทร์ที่ 3 มีนาคม 2025", "15:05", "มีนาคม 2025"}},
            {"zh", {"2025年3月3日", "3月3日", "3月3日星期一", "2025年3月3日星期一", "15:05", "2025年3月"}},
        };
        for (const auto& r : rows) {
            QStringList forms;
            // The forms hold letters outside ASCII as UTF-8, so they need fromUtf8; the language
            // codes are plain ASCII and can go through fromLatin1.
            for (const char* f : r.forms) forms << QString::fromUtf8(f);
            QTest::addRow("%s", r.lang) << QString::fromLatin1(r.lang) << forms;
        }
    }
    void datesInEveryLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, forms);
        const auto c = catalogue(qPrintable(language));
        // A one-digit day shows that no zero is put before it, and 15:05 tells a 24-hour clock
        // from a 12-hour one.
        const QDateTime t = utc(2025, 3, 3, 15, 5);
        const QStringList shown{localDay(*c, t),           localDayMonth(*c, t), localWeekday(*c, t, false),
                                localWeekday(*c, t, true), localClock(*c, t),    localMonthYear(*c, t.date())};
        // The lists are compared whole, so one wrong form fails the row for that language.
        QCOMPARE(shown, forms);
        QCOMPARE(c->dayText(t), forms.first());
        // The shared catalogue of a language writes the same.
        QCOMPARE(localMonthYear(catalogueIn(language), t.date()), forms.last());
    }

    // The formatters are kept per thread: threads writing every language's
    // dates at once write what one thread alone writes.
    void datesFromThreadsAtOnce() {
        const QStringList languages = AppLocalizations::supportedLanguages();
        // Writes three texts for each day and language, always in the same order, so that two runs
        // can be compared as lists.
        auto write = [&languages] {
            QStringList out;
            for (int day = 1; day <= 28; ++day)
                for (const QString& language : languages) {
                    const AppLocalizations& c = catalogueIn(language);
                    // February 2025 has exactly 28 days, so every date is valid. The remainder
                    // keeps the hour within 0 to 23: day 23 gives 23:23, day 24 gives 00:24.
                    const QDateTime t = utc(2025, 2, day, day % 24, day);
                    out << localDay(c, t) << localWeekday(c, t, true) << localClock(c, t);
                }
            return out;
        };
        // The reference is written before any thread starts, so catalogueIn has by then been
        // called once for every language.
        const QStringList alone = write();
        // Sized before the threads start and never grown, so each thread can keep a reference to
        // its own element and no two write to the same one.
        std::vector<QStringList> written(4);
        std::vector<std::thread> threads;
        for (auto& w : written) threads.emplace_back([&w, &write] { w = write(); });
        // All threads are joined before the first comparison: the lists are complete by then, and
        // a failed QCOMPARE, which returns at once, leaves no joinable thread behind to be
        // destroyed.
        for (auto& t : threads) t.join();
        for (const QStringList& w : written) QCOMPARE(w, alone);
    }

    void dates() {
        const auto en = catalogue("en");
        const auto de = catalogue("de");
        const QDateTime t = utc(2026, 3, 1, 9, 5);
        QCOMPARE(localDay(*en, t), QStringLiteral("1 Mar 2026"));
        QCOMPARE(localDayMonth(*en, t), QStringLiteral("1 Mar"));
        QCOMPARE(localClock(*en, t), QStringLiteral("09:05"));
        QCOMPARE(localDay(*de, t), QString::fromUtf8("1. M\xc3\xa4rz 2026"));
        QCOMPARE(localClock(*de, t), QStringLiteral("09:05"));
        // A German day is an ordinal with its period, and an abbreviated month keeps its own.
        const QDateTime lastDay = utc(2026, 12, 31, 9, 5);
        QCOMPARE(localDayMonth(*de, lastDay), QStringLiteral("31. Dez."));
        QCOMPARE(localDay(*de, lastDay), QStringLiteral("31. Dez. 2026"));
        QCOMPARE(de->dayText(lastDay), QStringLiteral("31. Dez. 2026"));
        // The calendar day decides, not the time passed: 23:50 to 00:10 is only twenty minutes,
        // yet it reads as yesterday. The same day shows the clock, and an older one the full date.
        QCOMPARE(invitedLine(*en, utc(2026, 3, 1, 23, 50), utc(2026, 3, 2, 0, 10)),
                 QStringLiteral("Invited yesterday"));
        QCOMPARE(invitedLine(*en, utc(2026, 3, 1, 8, 0), t), QStringLiteral("Invited 08:00"));
        QCOMPARE(invitedLine(*en, utc(2026, 2, 20, 8, 0), t), QStringLiteral("Invited 20 Feb 2026"));
    }

    void acceptedAgo_data() {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("now") << qint64(0) << "Accepted just now.";
        QTest::newRow("one") << qint64(1) << "Accepted 1 minute ago.";
        QTest::newRow("89 min") << qint64(89) << "Accepted 89 minutes ago.";
        // The unit changes at 90 minutes, and the count is rounded: 1.5 hours become 2. Hours run
        // on to 47; from 48 on days are counted, where 60 hours, or 2.5 days, become 3.
        QTest::newRow("90 min") << qint64(90) << "Accepted 2 hours ago.";
        QTest::newRow("47 h") << qint64(47 * 60) << "Accepted 47 hours ago.";
        QTest::newRow("48 h") << qint64(48 * 60) << "Accepted 2 days ago.";
        QTest::newRow("60 h") << qint64(60 * 60) << "Accepted 3 days ago.";
    }
    void acceptedAgo() {
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        // The extra 30 seconds must not change any text: 0 minutes 30 seconds is still just now,
        // and 89 minutes 30 seconds still counts as 89 minutes.
        QCOMPARE(acceptedAgoText(*catalogue("en"), std::chrono::minutes(minutes) + 30s), text);
    }

    void chosenTexts() {
        const auto en = catalogue("en");
        // No value and zero are different settings: nullopt never locks, 0 locks at once.
        QCOMPARE(autoLockLabel(*en, std::nullopt), QStringLiteral("Never"));
        QCOMPARE(autoLockLabel(*en, 0), QStringLiteral("Immediately"));
        QCOMPARE(autoLockLabel(*en, 1), QStringLiteral("After 1 minute"));
        QCOMPARE(autoLockLabel(*en, 15), QStringLiteral("After 15 minutes"));
        // The second flag picks the party named, true for the sender and false for the recipient.
        // Equal flags give "From", differing ones "Sent to". An unknown first flag gives no hint
        // at all.
        QCOMPARE(messageHint(*en, true, true), QStringLiteral("From the sender"));
        QCOMPARE(messageHint(*en, false, true), QStringLiteral("Sent to the sender"));
        QCOMPARE(messageHint(*en, true, false), QStringLiteral("Sent to the recipient"));
        QCOMPARE(messageHint(*en, false, false), QStringLiteral("From the recipient"));
        QCOMPARE(messageHint(*en, std::nullopt, true), std::nullopt);
    }
};

// Runs with a core application and no GUI, so the tests need no display.
QTEST_GUILESS_MAIN(LocaleFormatTest)
#include "tst_locale_format.moc"
