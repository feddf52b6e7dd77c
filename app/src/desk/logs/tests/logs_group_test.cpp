// The logs group's model over a store, a clock and log files of the test's
// own: the level line with its end time, the level kept in the store, the
// size line, opening the folder and clearing.
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "desk_test_support.hpp"
#include "logs_group.hpp"

// Lets the list of log files travel as a column of a test's data table (`addColumn` and `QFETCH`
// in `theSizeLineAndClear`). The macro has to stand at global scope and before the type's first
// use there.
Q_DECLARE_METATYPE(std::vector<korvo::app::platform::LogFileInfo>)

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;

namespace {

// Local time: the test runs with TZ=UTC.
const QDateTime kTen(QDate(2026, 3, 1), QTime(10, 0));

/// Log files of the test: the sizes listed, a folder or none, an opener
/// that answers as told and counts its calls.
struct FakeFiles {
    // What the group is told when it reads; `clear` replaces it, as clearing real files would
    // change their sizes.
    std::vector<platform::LogFileInfo> list;
    std::optional<QString> folder{QStringLiteral("/data/logs")};
    bool opens{true};
    QStringList opened;
    int clears{0};
    // The functions handed out capture `this`, so this object must stay where it is and outlive
    // the group that holds them.
    LogFilesAccess access() {
        LogFilesAccess a;
        a.files = [this] { return list; };
        a.clear = [this] {
            ++clears;
            // Clearing leaves the file in the list with size 0, so a group that reads again finds
            // a total of 0 rather than its old sum.
            list = {{QStringLiteral("qvk.log"), 0}};
        };
        a.folder = [this] { return folder; };
        // Nothing in here suspends: the path is recorded and the answer ready when the call
        // returns.
        a.openFolder = [this](QString path) -> QCoro::Task<bool> {
            opened << path;
            co_return opens;
        };
        return a;
    }
};

// Members are destroyed in reverse order, so the group goes first, then the controller, and the
// files, clock and store they use go after both. Keep that order when adding members.
struct Fixture {
    std::shared_ptr<testing::SwitchableStore> secrets{std::make_shared<testing::SwitchableStore>()};
    std::shared_ptr<DeskStore> store{std::make_shared<DeskStore>(secrets)};
    std::shared_ptr<ManualDeskClock> clock{std::make_shared<ManualDeskClock>(kTen)};
    AppLocalizations texts;
    FakeFiles files;
    std::unique_ptr<LogsController> logs;
    std::unique_ptr<LogsGroupModel> group;
    /// A start of the application: the saved level, then the controller and the group.
    void start() {
        // The group refers to the controller, so it goes first; both are gone before the log's
        // state is reset.
        group.reset();
        logs.reset();
        // The log's state belongs to the process, not to the fixture. Resetting it while keeping
        // store and clock makes a second `start` act like a new process, which knows just what was
        // saved.
        platform::AppLog::reset();
        // Has to run before the controller is made, as the level in force at the start decides
        // whether the core logs in detail too.
        QCoro::waitFor(applySavedLogLevel(store, clock));
        logs = std::make_unique<LogsController>(store, clock);
        // Without this wait the checks could run before the controller has read the saved level.
        QCoro::waitFor(logs->loaded());
        group = std::make_unique<LogsGroupModel>();
        group->setTexts(&texts);
        // Handing over the access reads nothing yet; the size line stays at "Reading…" until
        // `read` is called.
        group->setAccess(files.access());
    }
};

}  // namespace

class LogsGroupTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before every test function and data row, so a level switched on in one does not leak
    // into the next.
    void init() { platform::AppLog::reset(); }

    void theGroupFindsTheRunsController() {
        Fixture f;
        f.start();
        // `start` never hands the controller to the group, so the group must have found it by
        // itself.
        QCOMPARE(f.group->controller(), f.logs.get());
    }

    void detailedEndsInADayAndComesBackAfterARestart() {
        Fixture f;
        f.start();
        QVERIFY(!f.group->detailed());
        QCOMPARE(f.group->levelLine(), f.texts.deskSetLogsLevelNormal());

        QSignalSpy changed(f.group.get(), &LogsGroupModel::changed);
        f.group->setDetailed(true);
        // `setDetailed` does not wait for its save, so the stored document is polled until the end
        // time is there.
        QTRY_VERIFY(f.secrets->json("desk.logs")["until"].is_number_integer());
        QVERIFY(!changed.isEmpty());
        QVERIFY(f.group->detailed());
        // The end is saved as an instant in milliseconds: switched on at 10:00 on 1 March, it ends
        // at 10:00 on 2 March.
        QCOMPARE(f.secrets->json("desk.logs")["until"].get<qint64>(), kTen.addDays(1).toMSecsSinceEpoch());
        // Switched on while running: the core keeps its level until the next start.
        QCOMPARE(f.group->levelLine(),
                 QStringLiteral("Detailed until tomorrow 10:00, then Normal. Addresses may appear in the file; reports "
                                "leave them out. Wallet core lines get detailed from the next app start."));

        // The next morning, before the end: the same end, today, and the core logs in detail too.
        f.clock->advance(std::chrono::duration_cast<Millis>(23h));
        // It is now 09:00 on 2 March. The end stays at 10:00 that day and is not moved a day on by
        // the restart, so the line says "today".
        f.start();
        QVERIFY(f.group->detailed());
        QCOMPARE(f.group->levelLine(), QStringLiteral("Detailed until today 10:00, then Normal. Addresses may appear "
                                                      "in the file; reports leave them out."));

        f.group->setDetailed(false);
        // Switching off saves a null end; again the save is waited for, since the restart below
        // reads it.
        QTRY_VERIFY(f.secrets->json("desk.logs")["until"].is_null());
        QVERIFY(!f.group->detailed());
        QVERIFY(!platform::AppLog::detailedUntil());
        f.start();
        QCOMPARE(f.group->levelLine(), f.texts.deskSetLogsLevelNormal());
    }

    void theSizeLineAndClear_data() {
        QTest::addColumn<std::vector<platform::LogFileInfo>>("files");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("canClear");
        // 524288 + 1048576 = 1572864 bytes, which is 1.5 MB: the line sums the current file and
        // the older one.
        QTest::newRow("a file and its older one")
            << std::vector<platform::LogFileInfo>{{QStringLiteral("qvk.log"), 524288},
                                                  {QStringLiteral("qvk.log.1"), 1048576}}
            << QStringLiteral("Current size 1.5 MB of 2.0 MB. Keeps one older file.") << true;
        // 1000 bytes are less than one KB and are rounded up, so a file with content does not show
        // as 0 KB.
        QTest::newRow("a small file") << std::vector<platform::LogFileInfo>{{QStringLiteral("qvk.log"), 1000}}
                                      << QStringLiteral("Current size 1 KB of 2.0 MB. Keeps one older file.") << true;
        QTest::newRow("memory only") << std::vector<platform::LogFileInfo>{}
                                     << QStringLiteral("Current size 0 KB of 2.0 MB. Keeps one older file.") << false;
    }
    void theSizeLineAndClear() {
        QFETCH(std::vector<platform::LogFileInfo>, files);
        QFETCH(QString, line);
        QFETCH(bool, canClear);
        Fixture f;
        f.files.list = files;
        f.start();
        // Until the list is read: "Reading…", and clearing can be used.
        QCOMPARE(f.group->sizeLine(), QStringLiteral("Reading…"));
        QVERIFY(f.group->canClear());
        // The list is read within the call, so line and button can be checked right after it.
        f.group->read();
        QCOMPARE(f.group->sizeLine(), line);
        QCOMPARE(f.group->canClear(), canClear);
    }

    void clearingEmptiesTheFilesReadsThemAgainAndSaysSo() {
        Fixture f;
        f.files.list = {{QStringLiteral("qvk.log"), 4096}};
        f.start();
        f.group->read();
        QSignalSpy notices(f.group.get(), &LogsGroupModel::notice);
        f.group->clearLogs();
        QCOMPARE(f.files.clears, 1);
        // The test does not call `read` again: the total falls from 4096 to 0 because `clearLogs`
        // reads the list anew after clearing.
        QCOMPARE(f.group->total(), std::optional<qint64>(0));
        QVERIFY(!f.group->canClear());
        QCOMPARE(notices.size(), 1);
        // A notice carries its kind, its title and then its text; the kind is "ok" here and "warn"
        // when a folder is not opened.
        QCOMPARE(notices[0][0].toString(), QStringLiteral("ok"));
        QCOMPARE(notices[0][1].toString(), QStringLiteral("Logs cleared"));
    }

    void openingTheFolder_data() {
        QTest::addColumn<bool>("hasFolder");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QString>("notice");  // title + "|" + text; empty for none
        QTest::newRow("opened") << true << true << QStringList{QStringLiteral("/data/logs")} << QString();
        QTest::newRow("not opened") << true << false << QStringList{QStringLiteral("/data/logs")}
                                    << QStringLiteral("Folder not opened|/data/logs");
        // `opens` is true here, yet no path may be recorded: without a folder the opener is not
        // called at all.
        QTest::newRow("memory only") << false << true << QStringList{}
                                     << QStringLiteral("Folder not opened|The log is kept in memory only.");
    }
    void openingTheFolder() {
        QFETCH(bool, hasFolder);
        QFETCH(bool, opens);
        QFETCH(QStringList, opened);
        QFETCH(QString, notice);
        Fixture f;
        if (!hasFolder) f.files.folder.reset();
        f.files.opens = opens;
        f.start();
        QSignalSpy notices(f.group.get(), &LogsGroupModel::notice);
        // The task form is used so that the opener's answer, and the notice that follows from it,
        // are there before the checks.
        QCoro::waitFor(f.group->openFolderTask());
        QCOMPARE(f.files.opened, opened);
        if (notice.isEmpty()) {
            QVERIFY(notices.isEmpty());
        } else {
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices[0][0].toString(), QStringLiteral("warn"));
            QCOMPARE(notices[0][1].toString() + QLatin1Char('|') + notices[0][2].toString(), notice);
        }
    }
};

// Needs no display: the model is tested without any window.
QTEST_GUILESS_MAIN(LogsGroupTest)
#include "logs_group_test.moc"
