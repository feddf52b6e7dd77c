// The desktop portal's chooser over a bus of the test's own with a stand-in
// portal on it: what the choosers ask the portal, what its answers become,
// and that without a portal the application's chooser is made instead.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include "quick_file_dialogs.hpp"

using namespace korvo::app::desk;

/// The portal's file chooser: it answers each question on the request the
/// caller listens to, with `answer` (none: cancelled by the user).
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)
  public:
    explicit StandInPortal(QDBusConnection bus) : bus_(std::move(bus)) {}
    uint version() const { return 3; }
    // Written by the test before a question, read after its answer.
    std::optional<QString> answer;
    QString method, title, currentName;
    QString filters;  // the filters' D-Bus signature

  public slots:
    QDBusObjectPath OpenFile(const QString&, const QString& t, const QVariantMap& options, const QDBusMessage& m) {
        return asked(QStringLiteral("OpenFile"), t, options, m);
    }
    QDBusObjectPath SaveFile(const QString&, const QString& t, const QVariantMap& options, const QDBusMessage& m) {
        return asked(QStringLiteral("SaveFile"), t, options, m);
    }

  private:
    QDBusObjectPath asked(const QString& how, const QString& t, const QVariantMap& options, const QDBusMessage& m) {
        method = how;
        title = t;
        currentName = options.value(QStringLiteral("current_name")).toString();
        filters = options.value(QStringLiteral("filters")).value<QDBusArgument>().currentSignature();
        QString caller = m.service().mid(1);
        caller.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(caller, options.value(QStringLiteral("handle_token")).toString());
        // The answer comes later, as the user's choice does.
        QTimer::singleShot(0, this, [this, request] {
            QDBusMessage response = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            QVariantMap results;
            if (answer) results.insert(QStringLiteral("uris"), QStringList{*answer});
            response << uint(answer ? 0 : 1) << results;
            bus_.send(response);
        });
        return QDBusObjectPath(request);
    }
    QDBusConnection bus_;
};

class QuickFilePortalTest : public QObject {
    Q_OBJECT
    QProcess daemon;
    QString address;
    QThread portalThread;
    StandInPortal* portal{nullptr};
    int ownMade{0};

    QuickFileDialogs dialogs(const QString& connection) {
        QDBusConnection bus = QDBusConnection::connectToBus(address, connection);
        return QuickFileDialogs(QuickFileDialogs::portalOr(bus,
                                                           [this]() -> QObject* {
                                                               ++ownMade;
                                                               return nullptr;
                                                           },
                                                           {}));
    }

  private slots:
    void initTestCase() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) QSKIP("no dbus-daemon");
        daemon.start(program,
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY(daemon.waitForStarted());
        QVERIFY(QTest::qWaitFor([this] { return daemon.canReadLine(); }, 20000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
        QVERIFY(bus.isConnected());
        // The portal answers from a thread of its own: the choosers ask it with a blocking call.
        portal = new StandInPortal(bus);
        portal->moveToThread(&portalThread);
        portalThread.start();
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), portal,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    }
    void cleanupTestCase() {
        if (portal) {
            QMetaObject::invokeMethod(portal, &QObject::deleteLater);
            portalThread.quit();
            portalThread.wait();
        }
        daemon.terminate();
        daemon.waitForFinished();
    }

    void thePortalsAnswerIsTheChoice_data() {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<std::optional<QString>>("path");
        QTest::newRow("opened") << false << std::optional<QString>(QStringLiteral("file:///tmp/a%20b/in.tx"))
                                << std::optional<QString>(QStringLiteral("/tmp/a b/in.tx"));
        QTest::newRow("saved") << true << std::optional<QString>(QStringLiteral("file:///media/usb/out.tx"))
                               << std::optional<QString>(QStringLiteral("/media/usb/out.tx"));
        QTest::newRow("cancelled") << false << std::optional<QString>() << std::optional<QString>();
    }
    void thePortalsAnswerIsTheChoice() {
        QFETCH(bool, saving);
        QFETCH(std::optional<QString>, answer);
        QFETCH(std::optional<QString>, path);
        portal->answer = answer;
        auto d = dialogs(QStringLiteral("client-") + QTest::currentDataTag());
        auto asking = saving ? d.save(QStringLiteral("Save transaction file"), QStringLiteral("out.tx"))
                             : d.open(QStringLiteral("Open transaction file"), {QStringLiteral("tx")});
        std::optional<std::optional<QString>> got;
        std::move(asking).then([&got](std::optional<QString> p) { got = p; });
        QVERIFY(QTest::qWaitFor([&got] { return got.has_value(); }, 20000));
        QCOMPARE(*got, path);
        QCOMPARE(ownMade, 0);
        QCOMPARE(portal->method, saving ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
        QCOMPARE(portal->title,
                 saving ? QStringLiteral("Save transaction file") : QStringLiteral("Open transaction file"));
        QCOMPARE(portal->currentName, saving ? QStringLiteral("out.tx") : QString());
        QCOMPARE(portal->filters, QStringLiteral("a(sa(us))"));
    }

    void withoutAPortalTheApplicationsChooserIsMade() {
        QuickFileDialogs d(QuickFileDialogs::portalOr(QDBusConnection(QStringLiteral("no bus")),
                                                      [this]() -> QObject* {
                                                          ++ownMade;
                                                          return nullptr;
                                                      },
                                                      {}));
        QCOMPARE(QCoro::waitFor(d.open(QStringLiteral("Open"), {})), std::optional<QString>());
        QCOMPARE(ownMade, 1);
        // A bus without the portal: asked once, at the first dialog.
        QDBusConnection bare = QDBusConnection::connectToBus(address, QStringLiteral("bare"));
        QVERIFY(bare.isConnected());
        QuickFileDialogs other(QuickFileDialogs::portalOr(bare,
                                                          [this]() -> QObject* {
                                                              ++ownMade;
                                                              return nullptr;
                                                          },
                                                          {}));
        QVERIFY(QDBusConnection(QStringLiteral("portal"))
                    .unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")));
        QCOMPARE(QCoro::waitFor(other.open(QStringLiteral("Open"), {})), std::optional<QString>());
        QCOMPARE(ownMade, 2);
    }
};

QTEST_GUILESS_MAIN(QuickFilePortalTest)
#include "quick_file_portal_test.moc"
