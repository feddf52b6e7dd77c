// Start-up brings back the detailed log level saved before, for the
// application log and for the wallet core that starts after it.
#include <QTest>

#include <qcoro/qcorotask.h>

#include "desk_test_support.hpp"
#include "log/app_log.hpp"
#include "startup.hpp"

using namespace korvo::app;

namespace {
// One fixed instant feeds both the saved expiry and the manual clock, so "an hour left" is exact
// and no row depends on real time.
const QDateTime kTen(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
}

class StartupLogLevelTest : public QObject {
    Q_OBJECT

  private slots:
    // AppLog is static and would carry a detailed level from one row into the next; init runs
    // before each data row.
    void init() { platform::AppLog::reset(); }

    void theSavedLevelComesBackUntilItRunsOut_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("detailed");
        QTest::addColumn<bool>("cleared");
        // The saved value is an absolute time in milliseconds since the epoch: until(60) is 11:00
        // UTC and until(-1) is 09:59.
        const auto until = [](int minutes) {
            return QStringLiteral("{\"until\": %1}").arg(kTen.addSecs(minutes * 60).toMSecsSinceEpoch());
        };
        QTest::newRow("an hour left") << until(60) << true << false;
        QTest::newRow("ran out a minute ago") << until(-1) << false << true;
        QTest::newRow("normal") << QStringLiteral("{\"until\": null}") << false << false;
        QTest::newRow("nothing saved") << QString() << false << false;
        QTest::newRow("damaged") << QStringLiteral("{\"until\": \"soon\"}") << false << false;
    }
    void theSavedLevelComesBackUntilItRunsOut() {
        QFETCH(QString, saved);
        QFETCH(bool, detailed);
        QFETCH(bool, cleared);
        auto secrets = std::make_shared<desk::testing::SwitchableStore>();
        // The row without a saved value skips the put, so the key is absent rather than present
        // with empty text.
        if (!saved.isEmpty()) secrets->put(QStringLiteral("desk.logs"), saved);
        auto clock = std::make_shared<desk::ManualDeskClock>(kTen);
        QCoro::waitFor(startup::restoreLogLevel(secrets, clock));
        QCOMPARE(platform::AppLog::detailedUntil().has_value(), detailed);
        // The core starts after this step, so it logs in detail as well.
        QCOMPARE(platform::AppLog::detailedAtStart(), detailed);
        // The 3600 seconds match until(60), the one row that expects a detailed level.
        if (detailed) QCOMPARE(*platform::AppLog::detailedUntil(), kTen.addSecs(3600));
        // A run-out level must also be written back as null, not merely ignored.
        if (cleared) QVERIFY(secrets->json("desk.logs")["until"].is_null());
    }
};

QTEST_GUILESS_MAIN(StartupLogLevelTest)
#include "startup_log_level_test.moc"
