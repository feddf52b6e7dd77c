// Detailed logging for a day across starts, the report's description of
// the log files, log sizes, and which addresses the opener may open.
#include <QTest>

#include <qcoro/qcorotask.h>

#include "desk_test_support.hpp"
#include "logs_view.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;

namespace {
const AppLocalizations& en() { return AppLocalizations::english(); }
// Given in UTC, so the instants computed from it do not depend on the machine's time zone.
const QDateTime kTen(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
}  // namespace

class LogsViewTest : public QObject {
    Q_OBJECT

  private slots:
    // The log's level and sink belong to the process and would otherwise carry over from test to
    // test.
    void init() { platform::AppLog::reset(); }

    void detailedForADayAcrossStarts() {
        auto secrets = std::make_shared<testing::SwitchableStore>();
        auto store = std::make_shared<DeskStore>(secrets);
        auto clock = std::make_shared<ManualDeskClock>(kTen);
        {
            // The block ends the controller's life as closing the application would; the next one
            // learns the level from the store and the log's state alone.
            LogsController logs(store, clock);
            QCoro::waitFor(logs.loaded());
            QCOMPARE(logs.label(), QStringLiteral("normal"));
            // Waiting for the task means the save is done, so the stored end can be read below
            // without polling.
            QCoro::waitFor(logs.setDetailed(true));
            QCOMPARE(logs.state().until, std::optional<QDateTime>(kTen.addDays(1)));
            // Switched on while running: the core keeps its level.
            QCOMPARE(logs.label(), QStringLiteral("detailed (app only)"));
            QCOMPARE(secrets->json("desk.logs")["until"].get<qint64>(), kTen.addDays(1).toMSecsSinceEpoch());
        }

        // The next day at 09:59 the level comes back, and the core logs in detail too.
        platform::AppLog::reset();
        // 10:00 plus 24 hours less a minute is 09:59 on 2 March, one minute before the saved end.
        clock->advance(std::chrono::duration_cast<Millis>(24h - 1min));
        QCoro::waitFor(applySavedLogLevel(store, clock));
        // This is what turns the label from "detailed (app only)" into plain "detailed": the level
        // was in force before the core started.
        QVERIFY(platform::AppLog::detailedAtStart());
        {
            LogsController logs(store, clock);
            QCoro::waitFor(logs.loaded());
            QCOMPARE(logs.label(), QStringLiteral("detailed"));
        }

        // At 10:01 it has run out: normal logging, and the saved end is cleared.
        platform::AppLog::reset();
        // 09:59 plus two minutes is 10:01, past the end of 10:00.
        clock->advance(2min);
        QCoro::waitFor(applySavedLogLevel(store, clock));
        QVERIFY(!platform::AppLog::detailedAtStart());
        QVERIFY(!platform::AppLog::detailedUntil());
        // No controller exists at this point, so it is `applySavedLogLevel` itself that cleared
        // the end that had run out.
        QVERIFY(secrets->json("desk.logs")["until"].is_null());
    }

    void aStoreFailureNeverLosesTheLevel() {
        auto secrets = std::make_shared<testing::SwitchableStore>();
        // Well-formed JSON whose end is text instead of a number: loading must cope with the wrong
        // type and not fail.
        secrets->put(QStringLiteral("desk.logs"), QStringLiteral("{\"until\": \"soon\"}"));
        auto clock = std::make_shared<ManualDeskClock>(kTen);
        LogsController logs(std::make_shared<DeskStore>(secrets), clock);
        QCoro::waitFor(logs.loaded());
        QVERIFY(!logs.detailed());  // a damaged document reads as normal logging
        // From here on saving fails. The level still has to apply to the running application, and
        // the failure is told in the log.
        secrets->locked = true;
        QCoro::waitFor(logs.setDetailed(true));
        QVERIFY(logs.detailed());
        QVERIFY(platform::AppLog::detailedUntil());
        // The cast gives null for any other kind of sink, so the check below tests the pointer
        // before it reads the lines.
        auto* sink = dynamic_cast<platform::MemoryLogSink*>(&platform::AppLog::sink());
        QVERIFY(sink && sink->lines().join('\n').contains(QStringLiteral("level not saved")));
    }

    void reportDescribesWhatFitsTheBudget() {
        // The budget is spent in list order: 200 KB go in whole, which leaves 56 KB of 256 for the
        // end of the second file and nothing for the third, though it has just 10 bytes.
        const std::vector<platform::LogFileInfo> files{{QStringLiteral("qvk.log"), 200 * 1024},
                                                       {QStringLiteral("qvk.log.1"), 100 * 1024},
                                                       {QStringLiteral("core.log"), 10}};
        QCOMPARE(describeLogFiles(files, en()), (QStringList{QStringLiteral("qvk.log (all, 200 KB)"),
                                                             QStringLiteral("qvk.log.1 (last 56 KB of 100 KB)"),
                                                             QStringLiteral("core.log (not included)")}));
    }

    void logSizes() {
        // Kilobytes are rounded up, so 1025 bytes are 2 KB and 1048575 are 1024 KB; from 1048576
        // on the size is in megabytes with one decimal.
        const std::pair<qint64, const char*> cases[] = {{1, "1 KB"},          {1024, "1 KB"},      {1025, "2 KB"},
                                                        {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {1572864, "1.5 MB"}};
        for (const auto& [bytes, text] : cases) QCOMPARE(logSize(bytes, en()), QString::fromLatin1(text));
    }

    void onlyHttpsPagesAreOpened() {
        // The command `true` succeeds whatever it is given and opens nothing, so the refusals
        // below must come from the check of the address, not from the opener.
        setDesktopOpener(QStringLiteral("true"));
        QVERIFY(QCoro::waitFor(openInBrowser(QStringLiteral("https://help.example/logs"))));
        QVERIFY(!QCoro::waitFor(openInBrowser(QStringLiteral("http://help.example/logs"))));
        QVERIFY(!QCoro::waitFor(openInBrowser(QStringLiteral("mailto:someone@example.org"))));
        QVERIFY(!QCoro::waitFor(openInBrowser(QStringLiteral("file:///etc/passwd"))));
        // An opener that cannot be started has to answer false, even for an address or a folder
        // that may be opened.
        setDesktopOpener(QStringLiteral("/nonexistent/opener"));
        QVERIFY(!QCoro::waitFor(openInBrowser(QStringLiteral("https://help.example/logs"))));
        QVERIFY(!QCoro::waitFor(openInFileManager(QStringLiteral("/tmp"))));
    }
};

QTEST_GUILESS_MAIN(LogsViewTest)
#include "logs_view_test.moc"
