// The history export of the overview asks the desktop portal's chooser where
// one answers (a stand-in portal on a private bus): the file the portal
// names is written and the application's chooser never opens; where no
// portal answers, the application's chooser opens.
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "quick_file_dialogs.hpp"
#include "stand_in_portal.hpp"
#include "wallet_screens_harness.hpp"

// The overview offers the history import with the settings pages' dialog.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)

using namespace korvo::app::desk;
namespace harness = korvo::app::desk::wallet::testing;

// One portal object is registered for the whole run, and a case only swaps the factory in
// `current`, which the portal's callback reads when a dialog is asked for. A case therefore sets
// `current` before it calls openExport.
class WalletFilePortalTest : public QObject {
    Q_OBJECT
    korvo::app::desk::testing::PortalBus bus;
    /// Makes the portal's dialog for the case that runs; none: no portal answers.
    QuickFileDialogs::DialogFactory current;
    std::unique_ptr<QuickFilePortal> portal;
    std::unique_ptr<harness::ScreensHarness> h;
    // Removed with the test object, so the exported files do not outlive the run.
    QTemporaryDir folder;
    /// How often the application's chooser of the case's export opened.
    int chooserOpened{0};

    /// The overview with its export dialog open, Save pressed, and the dialog's chooser.
    struct Export {
        std::unique_ptr<QQuickWindow> window;
        QObject* dialog{nullptr};
        QObject* chooser{nullptr};
    };
    // Fills `e` instead of returning it, because QVERIFY leaves its function with a plain return
    // and needs a void one.
    void openExport(Export& e) {
        e.window = h->show(QStringLiteral("OverviewScreen"), QSize(1200, 1000), true);
        QVERIFY(e.window && QTest::qWaitForWindowExposed(e.window.get()));
        e.dialog = e.window->findChild<QObject*>(QStringLiteral("export-history-dialog"));
        e.chooser = e.window->findChild<QObject*>(QStringLiteral("export-history-chooser"));
        QVERIFY(e.dialog && e.chooser);
        // Reset before the connection is made, so the count covers this export's chooser alone.
        chooserOpened = 0;
        // The chooser is known only as a QObject here, so the connection goes by signature
        // strings, which need countOpened to be a declared slot.
        connect(e.chooser, SIGNAL(opened()), this, SLOT(countOpened()));
        QVERIFY(QMetaObject::invokeMethod(e.dialog, "open"));
        QTRY_VERIFY(e.dialog->property("opened").toBool());
        auto* save = e.window->findChild<QQuickItem*>(QStringLiteral("export-history-save"));
        QVERIFY(save && save->isVisible());
        QVERIFY(QMetaObject::invokeMethod(save, "clicked"));
    }

  public slots:
    void countOpened() { ++chooserOpened; }

  private slots:

    void initTestCase() {
        // A skip in initTestCase skips all cases of the class, as none can run without the private
        // bus.
        if (!bus.start()) QSKIP("no dbus-daemon");
        portal = std::make_unique<QuickFilePortal>([this]() -> QObject* { return current ? current() : nullptr; });
        QuickFilePortal::registerQml(portal.get());
        // The first call installs the log handler, ahead of the harness. What is logged before the
        // first case is cleared again by init().
        harness::qmlWarnings();
        h = std::make_unique<harness::ScreensHarness>();
        QVERIFY(folder.isValid());
    }
    void cleanupTestCase() {
        // The screens and their engine go first, while the bus they may have used still runs.
        h.reset();
        bus.stop();
    }
    void init() { harness::qmlWarnings().clear(); }
    void cleanup() {
        // Emptied before the check, since a failing QVERIFY2 returns at once and would leave this
        // case's factory to the next.
        current = {};
        QVERIFY2(harness::qmlWarnings().isEmpty(), qPrintable(harness::qmlWarnings().join('\n')));
    }

    void theExportSavesWhereThePortalSaysAndShowsNoChooserOfItsOwn() {
        const QString target = folder.filePath(QStringLiteral("from portal.vora"));
        bus.portal->answer = QUrl::fromLocalFile(target).toString();
        current = QuickFileDialogs::portalOr(bus.connect(QStringLiteral("screen")), {}, {});
        Export e;
        openExport(e);
        // The file appears some time after Save is pressed, so it is waited for, here up to 20
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 20000);
        QCOMPARE(bus.portal->method, QStringLiteral("SaveFile"));
        QCOMPARE(bus.portal->filters, QStringLiteral("a(sa(us))"));
        QVERIFY(bus.portal->currentName.endsWith(QStringLiteral(".vora")));
        auto* done = e.window->findChild<QQuickItem*>(QStringLiteral("export-history-open-folder"));
        QTRY_VERIFY(done && done->isVisible());
        // Checked after the export has finished, so a chooser opened late on the way would be
        // counted too.
        QCOMPARE(chooserOpened, 0);
        QVERIFY(!e.chooser->property("opened").toBool());
    }

    void aCancelInThePortalSavesNothing() {
        bus.portal->answer.reset();
        // The case before leaves "SaveFile" here, which would satisfy the wait below before the
        // portal was asked.
        bus.portal->method.clear();
        current = QuickFileDialogs::portalOr(bus.connect(QStringLiteral("screen-cancel")), {}, {});
        // The folder may already hold the other case's export, so the number of files is compared
        // and not expected to be zero.
        const int before = static_cast<int>(QDir(folder.path()).entryList(QDir::Files).size());
        Export e;
        openExport(e);
        QTRY_COMPARE(bus.portal->method, QStringLiteral("SaveFile"));
        auto* save = e.window->findChild<QQuickItem*>(QStringLiteral("export-history-save"));
        // Save being enabled again tells that the dialog is done with the cancel, so the files can
        // be counted.
        QTRY_VERIFY(save && save->isVisible() && save->isEnabled());
        QCOMPARE(static_cast<int>(QDir(folder.path()).entryList(QDir::Files).size()), before);
        QCOMPARE(chooserOpened, 0);
    }

    void withoutAPortalTheApplicationsChooserOpens() {
        // A connection name that was not registered gives a disconnected QDBusConnection, which
        // plays the desktop without a portal.
        current = QuickFileDialogs::portalOr(QDBusConnection(QStringLiteral("no bus")), {}, {});
        Export e;
        openExport(e);
        QTRY_COMPARE(chooserOpened, 1);
        QVERIFY(e.chooser->property("opened").toBool());
        QVERIFY(e.chooser->property("selectedFile").toUrl().fileName().endsWith(QStringLiteral(".vora")));
    }
};

QTEST_MAIN(WalletFilePortalTest)
#include "wallet_file_portal_test.moc"
