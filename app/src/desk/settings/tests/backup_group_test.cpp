// The "Wallet data" group over a history of the test's own: the line of
// when the wallet was last exported, read again after an export, and one
// action at a time.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "desk_controller.hpp"
#include "fake_capabilities.hpp"
#include "l10n/app_localizations.h"
#include "settings_backup.hpp"
#include "settings_csv.hpp"

using namespace korvo::app::desk;

// Fixes the present at noon on 3 October 2026 and checks against it the words for the last export,
// the parsing of days and ranges, and the two models built on them. BackupHistory answers the
// state and table requests and notes what was asked. Group links it through a fake port and a
// DeskController to a BackupGroupModel, and its clock and controller also serve the CSV model.
// Reads and saves finish in the event loop, so their results are polled. The macro lets
// HistoryBackupState be a column of test data.
Q_DECLARE_METATYPE(korvo::app::desk::HistoryBackupState)

namespace {

// Expected texts, file names and year ranges below are worked out from this moment; moving it
// changes them.
const QDateTime kNow(QDate(2026, 10, 3), QTime(12, 0));

const AppLocalizations& en() { return AppLocalizations::english(); }

class BackupHistory : public fakes::FakeHistory {
  public:
    // Empty makes the next read fail, which is how a test gets an unreadable state.
    std::optional<HistoryBackupState> state;
    int reads = 0;
    std::vector<CsvDays> csvAsked;
    // Notes the range as it came, then answers the same two lines whatever the range, so a test
    // can compare the saved bytes.
    DeskTask<QString> exportHistoryCsv(std::optional<QDate> first, std::optional<QDate> last) override {
        csvAsked.push_back({first, last});
        co_return QStringLiteral("date,type\n2026-01-01,received\n");
    }
    DeskTask<HistoryBackupState> historyBackupState() override {
        // Counted before the answer is chosen, so a failed read counts too.
        ++reads;
        if (!state) co_return std::unexpected(toldAs(QStringLiteral("not read")));
        co_return *state;
    }
};

// The order of the members matters: they are destroyed from the last to the first, so the model
// goes before the controller, and the controller before the history it reaches through a raw
// pointer. The constructor leaves the model unbound; a test that wants the state read calls
// setController itself.
struct Group {
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>(kNow);
    std::shared_ptr<BackupHistory> history = std::make_shared<BackupHistory>();
    std::unique_ptr<DeskController> controller;
    BackupGroupModel model;

    Group() {
        fakes::Overrides own;
        own.history = history.get();
        auto providers = std::make_shared<DeskProviders>();
        providers->api = fakes::fakePort(own);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        model.setClock(clock);
    }
};

Tx paidAt(QDateTime at) {
    Tx tx;
    tx.time = at;
    return tx;
}

HistoryBackupState exported(std::optional<QDateTime> at, int since) {
    HistoryBackupState s;
    s.exportedAt = at;
    s.unbacked = since;
    return s;
}

}  // namespace

class BackupGroupTest : public QObject {
    Q_OBJECT
  private slots:
    void theLastExportReadsAsTodayYesterdayOrItsDay_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("text");
        QTest::newRow("today") << QDateTime(QDate(2026, 10, 3), QTime(9, 5)) << "today, 09:05";
        QTest::newRow("today at midnight") << QDateTime(QDate(2026, 10, 3), QTime(0, 0)) << "today, 00:00";
        // Yesterday goes by the calendar and not by 24 hours: this is 12 hours and 1 minute before
        // kNow.
        QTest::newRow("yesterday") << QDateTime(QDate(2026, 10, 2), QTime(23, 59)) << "yesterday, 23:59";
        QTest::newRow("earlier") << QDateTime(QDate(2026, 9, 28), QTime(7, 0)) << "28 Sep 2026, 07:00";
        // A later day must not pass for today or yesterday; it is written out as a date.
        QTest::newRow("in the future") << QDateTime(QDate(2026, 10, 5), QTime(10, 0)) << "5 Oct 2026, 10:00";
    }
    void theLastExportReadsAsTodayYesterdayOrItsDay() {
        QFETCH(QDateTime, when);
        QFETCH(QString, text);
        QCOMPARE(backupWhen(en(), when, kNow), text);
    }

    void theStateLineTellsWhatCameSinceTheExport_data() {
        QTest::addColumn<HistoryBackupState>("state");
        QTest::addColumn<QString>("line");
        const QDateTime morning(QDate(2026, 10, 3), QTime(9, 5));
        // Without an export the count of 4 is left out of the line.
        QTest::newRow("never") << exported(std::nullopt, 4) << "Never exported.";
        QTest::newRow("nothing new") << exported(morning, 0) << "Last export today, 09:05 · nothing new since.";
        QTest::newRow("one") << exported(morning, 1) << "Last export today, 09:05 · 1 payment since.";
        QTest::newRow("three") << exported(morning, 3) << "Last export today, 09:05 · 3 payments since.";
    }
    void theStateLineTellsWhatCameSinceTheExport() {
        QFETCH(HistoryBackupState, state);
        QFETCH(QString, line);
        QCOMPARE(backupStateLine(en(), state, kNow), line);
    }

    void theGroupReadsTheStateAndReadsItAgainAfterAnExport() {
        Group g;
        g.model.setController(g.controller.get());
        // Not read yet, or not readable: a single space keeps the row's height.
        QCOMPARE(g.model.stateLine(), QStringLiteral(" "));
        // Waits on the count of reads, because the line looks the same before the first read and
        // after a failed one.
        QTRY_VERIFY(g.history->reads >= 1);
        QCOMPARE(g.model.stateLine(), QStringLiteral(" "));

        g.history->state = exported(std::nullopt, 0);
        g.model.reload();
        QTRY_COMPARE(g.model.stateLine(), QStringLiteral("Never exported."));
        g.history->state = exported(kNow.addSecs(-60), 0);
        g.model.reload();
        QTRY_COMPARE(g.model.stateLine(), QStringLiteral("Last export today, 11:59 · nothing new since."));
    }

    void oneActionRunsAtATime() {
        Group g;
        g.model.start(QStringLiteral("export"));
        QCOMPARE(g.model.busy(), QStringLiteral("export"));
        // Refused while the export runs: busy still names the first action until idle is called.
        g.model.start(QStringLiteral("import"));
        QCOMPARE(g.model.busy(), QStringLiteral("export"));
        g.model.idle();
        QCOMPARE(g.model.busy(), QString());
        g.model.start(QStringLiteral("import"));
        QCOMPARE(g.model.busy(), QStringLiteral("import"));

        // The help pictures' group stays busy exporting.
        BackupGroupModel picture;
        picture.setDemo(QStringLiteral("busy"));
        QCOMPARE(picture.busy(), QStringLiteral("export"));
        picture.idle();
        QCOMPARE(picture.busy(), QStringLiteral("export"));
    }

    void aDayIsWrittenAsYearMonthDayAndMustExist_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day");
        QTest::newRow("a day") << "2026-01-31" << QDate(2026, 1, 31);
        QTest::newRow("spaces around") << " 2025-01-01 " << QDate(2025, 1, 1);
        QTest::newRow("a leap day") << "2024-02-29" << QDate(2024, 2, 29);
        QTest::newRow("not a leap year") << "2025-02-29" << QDate();
        QTest::newRow("February 30") << "2026-02-30" << QDate();
        QTest::newRow("month 13") << "2026-13-01" << QDate();
        // The month needs two digits; 2-01 is not read as February 1.
        QTest::newRow("one-digit month") << "2025-2-01" << QDate();
        QTest::newRow("other text") << "yesterday" << QDate();
    }
    void aDayIsWrittenAsYearMonthDayAndMustExist() {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        // A refused text gives no day; value_or turns that into an invalid QDate, which equals the
        // invalid one in the data.
        QCOMPARE(parseDay(text).value_or(QDate()), day);
    }

    void theRangeCountsThePaymentsOfItsDays() {
        const std::vector<Tx> txs{
            paidAt(QDateTime(QDate(2025, 1, 1), QTime(0, 0))), paidAt(QDateTime(QDate(2025, 1, 1), QTime(23, 59))),
            paidAt(QDateTime(QDate(2025, 12, 31), QTime(23, 59))), paidAt(QDateTime(QDate(2026, 1, 1), QTime(0, 0))),
            paidAt(QDateTime(QDate(2026, 10, 3), QTime(8, 0)))};
        // Gives -1 when the range has no valid days, to keep that apart from a valid range with 0
        // payments.
        const auto count = [&](CsvRange r, const char* from = "", const char* to = "") {
            const auto days = csvDays(r, QLatin1String(from), kNow, QLatin1String(to));
            return days ? csvCount(txs, *days) : -1;
        };
        QCOMPARE(count(CsvRange::all), 5);
        QCOMPARE(count(CsvRange::thisYear), 2);
        // December 31 at 23:59 is last year's; January 1 at 00:00 is not.
        QCOMPARE(count(CsvRange::lastYear), 3);
        // One day as both ends takes in the whole day, from 00:00 to 23:59.
        QCOMPARE(count(CsvRange::custom, "2025-01-01", "2025-01-01"), 2);
        // Reversed days are a valid range that holds nothing, while the missing February 29 below
        // makes the range invalid.
        QCOMPARE(count(CsvRange::custom, "2026-01-01", "2025-01-01"), 0);
        QCOMPARE(count(CsvRange::custom, "2025-02-29", "2025-03-01"), -1);
    }

    void theCsvDialogSavesTheTableOfItsRange() {
        Group g;
        QTemporaryDir dir;
        ExportCsvModel csv;
        // The clock has to be there before reset, which fills in the days and the file name for 3
        // October 2026.
        csv.setClock(g.clock);
        csv.setController(g.controller.get());
        csv.reset();
        // It opens on all time, with January 1 of this year to today ready for a custom range.
        QCOMPARE(csv.range(), QStringLiteral("all"));
        QCOMPARE(csv.from(), QStringLiteral("2026-01-01"));
        QCOMPARE(csv.to(), QStringLiteral("2026-10-03"));
        QCOMPARE(csv.fileName(), QStringLiteral("mura-wallet-data-20261003.csv"));
        QVERIFY(csv.info().startsWith(QStringLiteral("0 payments · columns: date, type, status")));

        // A day that is not one: no count, no save.
        csv.setRange(QStringLiteral("custom"));
        csv.setFrom(QStringLiteral("2025-2-01"));
        QVERIFY(!csv.fromValid());
        QCOMPARE(csv.count(), -1);
        QVERIFY(csv.info().startsWith(QStringLiteral("– · columns:")));
        QVERIFY(!csv.canSave());
        // Called although canSave is false: the model itself has to refuse, before it asks the
        // history for a table.
        csv.saveTo(dir.filePath(QStringLiteral("none.csv")));
        QVERIFY(g.history->csvAsked.empty());

        // A first day after the last: 0 payments, saved all the same.
        csv.setFrom(QStringLiteral("2026-05-01"));
        csv.setTo(QStringLiteral("2026-04-30"));
        QVERIFY(csv.canSave());
        QSignalSpy ended(&csv, &ExportCsvModel::saveEnded);
        const QString path = dir.filePath(QStringLiteral("table.csv"));
        csv.saveTo(QUrl::fromLocalFile(path));
        // The save may end before saveTo returns (a write that fails at once): count, do not wait for a new one.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QCOMPARE(g.history->csvAsked.size(), std::size_t(1));
        // The reversed days reach the history as they are, neither swapped nor dropped.
        QCOMPARE(g.history->csvAsked.front(), CsvDays(QDate(2026, 5, 1), QDate(2026, 4, 30)));
        QCOMPARE(csv.savedPath(), path);
        QCOMPARE(csv.savedNote(),
                 QStringLiteral("0 payments, newest first. Amounts in MURA with 8 decimals; dates in UTC."));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("date,type\n2026-01-01,received\n"));
        // Hidden files are listed too, so a leftover temporary file would show, and so would the
        // none.csv refused above.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("table.csv")});

        // A place that cannot be written (under a file): the reason, nothing saved.
        csv.reset();
        // The folder would have to be table.csv, which is a file. saveEnded comes for a failed
        // save as well, which makes the count 2.
        csv.saveTo(dir.filePath(QStringLiteral("table.csv/under-a-file.csv")));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 10000);
        QVERIFY2(csv.error().startsWith(QStringLiteral("Could not write to ")), qPrintable(csv.error()));
        // The path of the earlier save must not show beside the error; canSave stays true so that
        // another place can be tried.
        QVERIFY(csv.savedPath().isEmpty());
        QVERIFY(csv.canSave());
    }
};

QTEST_MAIN(BackupGroupTest)
#include "backup_group_test.moc"
