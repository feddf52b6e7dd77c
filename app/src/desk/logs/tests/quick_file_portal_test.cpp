// The desktop portal's chooser over a bus of the test's own with a stand-in
// portal on it: what the choosers ask the portal, what its answers become,
// and that without a portal the application's chooser is made instead.
#include <QTest>

#include <qcoro/qcorotask.h>

#include "quick_file_dialogs.hpp"
#include "stand_in_portal.hpp"

using namespace korvo::app::desk;
using korvo::app::desk::testing::PortalBus;

class QuickFilePortalTest : public QObject {
    Q_OBJECT
    PortalBus bus;
    // Borrowed from `bus`, which makes it in `start` and deletes it in `stop`. It lives on the
    // bus's own thread.
    testing::StandInPortal* portal{nullptr};
    // Counts the fallback dialogs over the whole run and is never reset. The portal rows expect 0
    // and the last test counts on to 2, so the order of the tests matters.
    int ownMade{0};

    // Qt keeps bus connections by name, so each caller passes a name of its own to get a
    // connection of its own. The fallback only counts and returns null, which the choosers treat
    // as cancelled, so a question that falls back still ends.
    QuickFileDialogs dialogs(const QString& connection) {
        return QuickFileDialogs(QuickFileDialogs::portalOr(bus.connect(connection),
                                                           [this]() -> QObject* {
                                                               ++ownMade;
                                                               return nullptr;
                                                           },
                                                           {}));
    }

  private slots:
    void initTestCase() {
        // A skip here skips every test of the class; `stop` still runs and copes with a portal
        // that was never made.
        if (!bus.start()) QSKIP("no dbus-daemon");
        portal = bus.portal;
    }
    void cleanupTestCase() { bus.stop(); }

    void thePortalsAnswerIsTheChoice_data() {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<std::optional<QString>>("path");
        // The portal answers with URLs and the chooser with paths, so `%20` in the answer has to
        // come out as a space.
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
        // The response comes over the bus, so the event loop has to run until it is there. The
        // outer optional tells a cancelled choice from no answer yet.
        QVERIFY(QTest::qWaitFor([&got] { return got.has_value(); }, 20000));
        QCOMPARE(*got, path);
        QCOMPARE(ownMade, 0);
        QCOMPARE(portal->method, saving ? QStringLiteral("SaveFile") : QStringLiteral("OpenFile"));
        QCOMPARE(portal->title,
                 saving ? QStringLiteral("Save transaction file") : QStringLiteral("Open transaction file"));
        QCOMPARE(portal->currentName, saving ? QStringLiteral("out.tx") : QString());
        // The D-Bus type of a list of filters, each a name with a list of number and string pairs.
        // A differently built argument would show another signature.
        QCOMPARE(portal->filters, QStringLiteral("a(sa(us))"));
    }

    void withoutAPortalTheApplicationsChooserIsMade() {
        // No connection was ever opened under this name, so it stands for a machine with no bus at
        // all.
        QuickFileDialogs d(QuickFileDialogs::portalOr(QDBusConnection(QStringLiteral("no bus")),
                                                      [this]() -> QObject* {
                                                          ++ownMade;
                                                          return nullptr;
                                                      },
                                                      {}));
        QCOMPARE(QCoro::waitFor(d.open(QStringLiteral("Open"), {})), std::optional<QString>());
        QCOMPARE(ownMade, 1);
        // A bus without the portal: asked once, at the first dialog.
        QDBusConnection bare = bus.connect(QStringLiteral("bare"));
        QVERIFY(bare.isConnected());
        // Made while the portal still holds its name on the bus. It is withdrawn only afterwards,
        // so the fallback below shows that the check waits for the first dialog.
        QuickFileDialogs other(QuickFileDialogs::portalOr(bare,
                                                          [this]() -> QObject* {
                                                              ++ownMade;
                                                              return nullptr;
                                                          },
                                                          {}));
        // The name is released through the connection that registered it, as only its owner can do
        // so. The portal is not found from here on, so tests that need it have to come earlier.
        QVERIFY(QDBusConnection(QStringLiteral("portal"))
                    .unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")));
        QCOMPARE(QCoro::waitFor(other.open(QStringLiteral("Open"), {})), std::optional<QString>());
        QCOMPARE(ownMade, 2);
    }
};

QTEST_GUILESS_MAIN(QuickFilePortalTest)
#include "quick_file_portal_test.moc"
