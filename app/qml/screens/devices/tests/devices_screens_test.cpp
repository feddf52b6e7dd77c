// Settings › Linked devices over a stand-in wallet's device service: the page
// and its link dialog loaded offscreen in both themes (any QML warning
// fails), driven by object name; the live status and the sync diagram still
// and moving; a proposal of new link servers answered from its row. With
// --shot it writes one image:
// devices_screens_test --shot <page|link|sync|release|proposal> <dark|light> <file>
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QTimer>
#include <QtTest>

#include "devices_fakes.hpp"
#include "devices_model.hpp"
#include "support/settled_grab.hpp"
#include "theme.hpp"
#include "wallet_screens_harness.hpp"

// Every case runs against one shared ScreensHarness, with init and cleanup resetting the route,
// the warning list, the installed run and the motion setting around it. A case that needs a
// service builds a PageRun over a chosen book, opens it, installs its run in DeskDeviceRun and
// only then shows the page. Input goes in mostly as mouse clicks on items found by object name,
// and results are read both from the service's book and from the visible items. The fixed clock
// and the relay probe are defaults set on DevicesModel before a page is loaded. With --shot, main
// prepares the same page, lets timers do the clicking and scrolling, and returns the outcome of
// saving the image.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_PairingPlugin)

using namespace korvo::app;
using korvo::app::desk::DeskDeviceRun;
using korvo::app::desk::DeskRoute;
using korvo::app::desk::DevicesModel;
using korvo::app::desk::testing::pageBook;
using korvo::app::desk::testing::pageBookProposing;
using korvo::app::desk::testing::PageRun;
using korvo::app::desk::wallet::testing::qmlWarnings;
using korvo::app::desk::wallet::testing::ScreensHarness;

namespace {

const QString kPage = QStringLiteral("Devices/SettingsDevicesScreen");
const QSize kSize(1200, 1640);

// Depth-first search that tests an item before its children and returns the first match. isVisible
// is also false under a hidden ancestor, so null means either not created or not shown, and the
// tests' absence checks rest on that. The item passed in must not be null.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* hit = findIn(c, name)) return hit;
    return nullptr;
}
// Walks the visual tree from the window's content item, not the QObject tree, so items made by
// delegates are reached too.
QQuickItem* find(QQuickWindow* w, const QString& name) { return findIn(w->contentItem(), name); }

/// Scrolls the page so that the item starts near its top.
void scrollTo(QQuickItem* item) {
    // The nearest ancestor with a contentY property is taken as the scroller. A null item leaves
    // the loop with nothing to walk, so the call does nothing.
    for (QQuickItem* up = item ? item->parentItem() : nullptr; up; up = up->parentItem())
        if (up->metaObject()->indexOfProperty("contentY") >= 0) {
            // The offset is measured in the scroller's content item, whose coordinates do not
            // change with the current scroll position. An item 600 below the top of the content
            // gives a contentY of 576, which leaves 24 above it.
            const auto* content = qvariant_cast<QQuickItem*>(up->property("contentItem"));
            if (content) up->setProperty("contentY", item->mapToItem(content, QPointF()).y() - 24);
            return;
        }
}

/// The relays of the page's settings are names of no server: each is taken to answer.
void everyRelayAnswers() {
    // The probe is a coroutine that completes with true for whatever relay it is given and makes
    // no request of its own, so names like two.example need not resolve. It is a static default,
    // so it has to be in place before a model starts probing.
    DevicesModel::setDefaultRelayProbe(
        [](net::MuraboxRelay) -> QCoro::Task<std::expected<bool, net::ProbeNotRun>> { co_return true; });
}

// The theme is a singleton of the engine, so the setting outlives a window and carries over to the
// next test unless it is put back. The flag is inverted on the way: on = true clears reduced
// motion. Without a theme instance the call changes nothing.
void setMotion(QQmlApplicationEngine& engine, bool on) {
    const int type = qmlTypeId("Korvo.Design", 1, 0, "DeskTheme");
    if (auto* theme = engine.singletonInstance<DeskTheme*>(type)) theme->setReducedMotion(!on);
}

// Sends press and release to the item's centre, (50, 20) for an item of 100 by 40, mapped to the
// window. The event goes to whatever lies at that point, so an item further down the page needs
// scrollTo first, and a null item must not be passed.
void click(QQuickWindow* w, QQuickItem* item) {
    QTest::mouseClick(w, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

}  // namespace

// Qt Test runs the private slots in order: initTestCase once, then init and cleanup around every
// test and every data row. The harness is shared by all of them, so a change to its engine,
// navigation or controller is still there for the next test unless init or cleanup undoes it.
class DevicesScreensTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ScreensHarness> h;

  private slots:
    // The clock is pinned to kPageNow and the probe replaced before the harness exists, so no
    // model can start with other defaults. The bare qmlWarnings call also comes first, ahead of
    // the first QML load.
    void initTestCase() {
        DevicesModel::setDefaultClock([] { return korvo::app::desk::testing::kPageNow; });
        everyRelayAnswers();
        qmlWarnings();
        h = std::make_unique<ScreensHarness>();
    }
    // Drops warnings left from setup or an earlier case, so that cleanup judges this case alone.
    void init() {
        qmlWarnings().clear();
        h->nav->reset(DeskRoute::settingsDevices);
    }
    // Also runs when a check in the test has failed, because a failed check only returns from the
    // test function. Motion is switched off again for the sake of the next test. The warnings are
    // read last, so those raised by removing the run or changing the theme count as well.
    void cleanup() {
        DeskDeviceRun::install(nullptr);
        if (h->engine) setMotion(*h->engine, false);
        QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join('\n')));
    }

    // No run is installed here. The check is by absence: neither dev-this nor dev-link may be
    // visible once the window is exposed.
    void withoutAServiceOnlyTheLoadingBlockShows() {
        auto window = h->show(kPage, kSize, true);
        QQuickWindow* w = window.get();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(!find(w, QStringLiteral("dev-this")));
        QVERIFY(!find(w, QStringLiteral("dev-link")));
    }

    // Qt Test pairs this slot with the test of the same name without _data and runs that test once
    // for each row; QFETCH reads the columns by name.
    void theBookShowsInBothThemes_data() {
        QTest::addColumn<bool>("dark");
        QTest::addRow("dark") << true;
        QTest::addRow("light") << false;
    }
    void theBookShowsInBothThemes() {
        QFETCH(bool, dark);
        // The run is declared before the window. Locals are destroyed in reverse order, so the
        // window handle goes first and the page is not left showing a service that is gone.
        PageRun run(pageBook());
        run.open();
        DeskDeviceRun::install(run.run.get());
        auto window = h->show(kPage, kSize, dark);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Only this lookup polls, running the event loop until the page has taken in the book. The
        // plain checks after it expect the other rows to be there by then.
        QTRY_VERIFY(find(w, QStringLiteral("dev-this")));
        // Row names end in the device id, here 32 times the letter b. A hold's row adds the hold's
        // own id, so s1 and s2 below belong to this same device.
        const QString linked = QStringLiteral("dev-") + QString(32, QLatin1Char('b'));
        QVERIFY(find(w, linked));
        QVERIFY(find(w, QStringLiteral("dev-removing-") + QString(32, QLatin1Char('c'))));
        QVERIFY(find(w, QStringLiteral("dev-one-only")));
        // With a device linked the page does not offer dev-link; theLinkDialogShowsAFreshCode
        // finds it on a page without one.
        QVERIFY(!find(w, QStringLiteral("dev-link")));
        QVERIFY(find(w, QStringLiteral("dev-removed-by")));
        QVERIFY(find(w, QStringLiteral("dev-relay-clash")));
        QVERIFY(find(w, QStringLiteral("dev-held-") + QString(32, QLatin1Char('b')) + QStringLiteral("-s1")));
        QVERIFY(!find(w, QStringLiteral("dev-held-") + QString(32, QLatin1Char('b')) + QStringLiteral("-s2")));
        QVERIFY(!find(w, QStringLiteral("dev-proposal")));
    }

    void aServerProposalIsAnsweredOnThePage_data() {
        QTest::addColumn<bool>("here");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("servers");
        // The list in force before the answer. Declining or cancelling must leave it as it is, and
        // only accepting replaces it, with the port of four.example:8443 kept.
        const QStringList old{QStringLiteral("relay.example"), QStringLiteral("two.example")};
        QTest::addRow("accept the other's")
            << false << QStringLiteral("dev-proposal-accept")
            << QStringList{QStringLiteral("three.example"), QStringLiteral("four.example:8443")};
        QTest::addRow("not now") << false << QStringLiteral("dev-proposal-decline") << old;
        QTest::addRow("cancel our own") << true << QStringLiteral("dev-proposal-cancel") << old;
    }
    // The here flag says whose proposal it is. It selects the title and the set of buttons, while
    // the servers column holds the list expected in the book after the answer.
    void aServerProposalIsAnsweredOnThePage() {
        QFETCH(bool, here);
        QFETCH(QString, button);
        QFETCH(QStringList, servers);
        PageRun run(pageBookProposing(here));
        run.open();
        DeskDeviceRun::install(run.run.get());
        auto window = h->show(kPage, kSize, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("dev-proposal")));
        // This pointer is good only until the proposal is answered, since the row then leaves the
        // page. The later checks look it up by name again.
        QQuickItem* row = find(w, QStringLiteral("dev-proposal"));
        QCOMPARE(row->property("title").toString(),
                 here ? QStringLiteral("Waiting for Laptop to accept the new servers.")
                      : QStringLiteral("Laptop proposes these servers: three.example, four.example:8443."));
        // Only the answers that fit whose proposal it is are offered.
        QCOMPARE(bool(find(w, QStringLiteral("dev-proposal-cancel"))), here);
        QCOMPARE(bool(find(w, QStringLiteral("dev-proposal-accept"))), !here);
        QCOMPARE(bool(find(w, QStringLiteral("dev-proposal-decline"))), !here);
        // While the proposal waits, the servers value still shows the old list.
        QCOMPARE(find(w, QStringLiteral("devices-servers-value"))->property("text").toString(),
                 QStringLiteral("relay.example, two.example"));
        scrollTo(row);
        click(w, find(w, button));
        // The answer is checked in the service's book first and then on the page, which is polled
        // because it follows the book.
        QTRY_VERIFY(!run.run->service()->book().proposal);
        QCOMPARE(run.run->service()->book().servers, servers);
        QTRY_VERIFY(!find(w, QStringLiteral("dev-proposal")));
        QTRY_COMPARE(find(w, QStringLiteral("devices-servers-value"))->property("text").toString(),
                     servers.join(QStringLiteral(", ")));
    }

    // Both devices use one relay: Use moves this wallet to the first other
    // relay of the list and answers the question.
    void theRelayQuestionsUseMovesThisWallet() {
        PageRun run(pageBook());
        run.open();
        DeskDeviceRun::install(run.run.get());
        auto window = h->show(kPage, kSize, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("dev-relay-clash")));
        // The view model is taken from the row's own model property, and the cast gives null if
        // that holds another type. It is used again after the row has gone, so the model must
        // outlive the row.
        auto* vm = qobject_cast<DevicesModel*>(
            find(w, QStringLiteral("dev-relay-clash"))->property("model").value<QObject*>());
        QVERIFY(vm);
        // Read before the click, because the question and its target belong to the state that the
        // click ends.
        const QString to = vm->relayMoveTo();
        QVERIFY(!to.isEmpty());
        QVERIFY(to != QStringLiteral("relay.example"));
        QCOMPARE(find(w, QStringLiteral("dev-relay-clash"))->property("title").toString(),
                 QStringLiteral("Both devices use relay.example. Use %1 on this device?").arg(to));
        scrollTo(find(w, QStringLiteral("dev-relay-clash")));
        click(w, find(w, QStringLiteral("dev-relay-use")));
        QTRY_VERIFY(!run.run->service()->book().relayAsk);
        QTRY_VERIFY(!find(w, QStringLiteral("dev-relay-clash")));
        QTRY_VERIFY(!vm->relayBusy());
        // The address is optional and is tested before it is read. With a target of two.example it
        // has to end in @two.example, so the move has reached the controller and not just the
        // book.
        QTRY_VERIFY(h->controller->state().muraboxAddress &&
                    h->controller->state().muraboxAddress->endsWith(QLatin1Char('@') + to));
    }

    void renamingThisDeviceGoesToTheBook() {
        // An empty optional stands for a wallet with no book prepared: nothing is linked, so
        // dev-none shows.
        PageRun run(std::nullopt);
        run.open();
        DeskDeviceRun::install(run.run.get());
        auto window = h->show(kPage, kSize, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("dev-rename-this")));
        QVERIFY(find(w, QStringLiteral("dev-none")));
        click(w, find(w, QStringLiteral("dev-rename-this")));
        QTRY_VERIFY(find(w, QStringLiteral("dev-rename-field")));
        // The text is set as a property instead of typed. Its outer spaces must be gone by the
        // time the name reaches the book: "  Study " is stored as "Study".
        find(w, QStringLiteral("dev-rename-field"))->setProperty("text", QStringLiteral("  Study "));
        click(w, find(w, QStringLiteral("dev-rename-save")));
        QTRY_COMPARE(run.run->service()->book().deviceName, QStringLiteral("Study"));
    }

    void theSyncStatusShowsTheLinkAndItsServers() {
        PageRun run(pageBook());
        run.open();
        DeskDeviceRun::install(run.run.get());
        auto window = h->show(kPage, kSize, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("syncHelpStatus")));
        QVERIFY(find(w, QStringLiteral("sync-this")));
        QVERIFY(find(w, QStringLiteral("sync-device")));
        // Each server's item carries the server's name in its object name, so this also proves
        // that the second server of the list is drawn.
        QVERIFY(find(w, QStringLiteral("sync-server-two.example")));
        QVERIFY(!find(w, QStringLiteral("syncHelpPaused")));
        QVERIFY(!find(w, QStringLiteral("syncHelpLink")));
        // Reduced motion: the still picture with its numbered steps, and tapping it does nothing.
        QQuickItem* still = find(w, QStringLiteral("syncHelpStill"));
        QVERIFY(still);
        scrollTo(find(w, QStringLiteral("dev-sync")));
        click(w, find(w, QStringLiteral("syncHelpPicture")));
        QCOMPARE(still->property("paused").toBool(), false);
        QVERIFY(!find(w, QStringLiteral("syncHelpCaption")));
    }

    void withNothingLinkedThePanelOffersALink() {
        // A local book is altered before the run is built: no devices, and syncing paused. The
        // panel then shows the pause and the offer to link together, but not sync-this.
        auto book = pageBook();
        book.devices.clear();
        book.paused = true;
        PageRun run(book);
        run.open();
        DeskDeviceRun::install(run.run.get());
        auto window = h->show(kPage, kSize, false);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("syncHelpLink")));
        QVERIFY(find(w, QStringLiteral("syncHelpPaused")));
        QVERIFY(!find(w, QStringLiteral("sync-this")));
        scrollTo(find(w, QStringLiteral("dev-sync")));
        click(w, find(w, QStringLiteral("syncHelpLink")));
        QTRY_VERIFY(find(w, QStringLiteral("desk-link-code")));
        click(w, find(w, QStringLiteral("desk-link-cancel")));
        // Cancelling must also end the flow in the service, not only close the dialog.
        QTRY_VERIFY(!run.run->service()->flow());
    }

    void theMovingDiagramPausesAndGoesOn() {
        PageRun run(pageBook());
        run.open();
        DeskDeviceRun::install(run.run.get());
        setMotion(*h->engine, true);
        auto window = h->show(kPage, kSize, true);
        // Set a second time after show, so that motion is on whatever showing the page did to the
        // theme.
        setMotion(*h->engine, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("syncHelpAnimation")));
        QQuickItem* diagram = find(w, QStringLiteral("syncHelpDiagram"));
        QVERIFY(diagram);
        QVERIFY(find(w, QStringLiteral("syncHelpCaption")));
        // The loop runs: its progress moves on by itself.
        const double start = diagram->property("t").toDouble();
        QTRY_VERIFY(diagram->property("t").toDouble() != start);
        scrollTo(find(w, QStringLiteral("dev-sync")));
        click(w, find(w, QStringLiteral("syncHelpAnimation")));
        QVERIFY(diagram->property("paused").toBool());
        // Paused, the frame stays: the picture and caption are those of the frozen progress.
        const double frozen = diagram->property("t").toDouble();
        const QString caption = find(w, QStringLiteral("syncHelpCaption"))->property("text").toString();
        // Requests a redraw and waits for a swapped frame, or at most the spy's default of five
        // seconds. A loop still running would have moved t on by then, which gives the equality
        // below its meaning.
        QSignalSpy frames(w, &QQuickWindow::frameSwapped);
        w->contentItem()->update();
        frames.wait();
        QCOMPARE(diagram->property("t").toDouble(), frozen);
        QCOMPARE(find(w, QStringLiteral("syncHelpCaption"))->property("text").toString(), caption);
        click(w, find(w, QStringLiteral("syncHelpAnimation")));
        QVERIFY(!diagram->property("paused").toBool());
        QTRY_VERIFY(diagram->property("t").toDouble() != frozen);
    }

    void releasingHeldCoinsAsksFirst() {
        PageRun run(pageBook());
        run.open();
        DeskDeviceRun::install(run.run.get());
        auto window = h->show(kPage, kSize, false);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QString key = QStringLiteral("dev-held-") + QString(32, QLatin1Char('b')) + QStringLiteral("-s1");
        QTRY_VERIFY(find(w, key));
        scrollTo(find(w, key));
        click(w, find(w, key + QStringLiteral("-release")));
        QTRY_VERIFY(find(w, QStringLiteral("dev-release-confirm")));
        // The first click only opens the question, so the hold must still be held here. These
        // checks read the first hold of the book, so the s1 hold has to stay at the front of
        // pageBook.
        QCOMPARE(run.run->service()->book().holds.front().state, devices::HoldState::held);
        click(w, find(w, QStringLiteral("dev-release-confirm")));
        QTRY_COMPARE(run.run->service()->book().holds.front().state, devices::HoldState::byHand);
        QTRY_VERIFY(!find(w, key));
    }

    void theLinkDialogShowsAFreshCode() {
        PageRun run(std::nullopt);
        run.open();
        DeskDeviceRun::install(run.run.get());
        auto window = h->show(kPage, kSize, false);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("dev-link")));
        click(w, find(w, QStringLiteral("dev-link")));
        QTRY_VERIFY(find(w, QStringLiteral("desk-link-code")));
        const QString code = find(w, QStringLiteral("desk-link-code"))->property("text").toString();
        // Only the fixed beginning is compared; the rest of the code is left open.
        QVERIFY(code.startsWith(QStringLiteral("ravideri://device-link/1/")));
        // Cancel ends the link: the service keeps no flow.
        click(w, find(w, QStringLiteral("desk-link-cancel")));
        QTRY_VERIFY(!run.run->service()->flow());
    }
};

// The image path needs exactly four arguments after the program name's own slot is counted out:
// --shot, the shot, the theme and the file. Any other call runs the tests, and the exit code is
// then the one from qExec.
int main(int argc, char** argv) {
    if (argc == 5 && QByteArray(argv[1]) == "--shot") {
        QGuiApplication app(argc, argv);
        ScreensHarness h;
        DevicesModel::setDefaultClock([] { return korvo::app::desk::testing::kPageNow; });
        everyRelayAnswers();
        const QByteArray shot = argv[2];
        // The link shot gets an empty optional and so a page that offers dev-link. A shot name not
        // listed here falls through to pageBook and shows the plain page; likewise a theme other
        // than dark gives light.
        PageRun run(shot == "link"       ? std::optional<devices::DeviceBook>()
                    : shot == "proposal" ? std::optional(pageBookProposing(false))
                                         : std::optional(pageBook()));
        run.open();
        DeskDeviceRun::install(run.run.get());
        h.nav->reset(DeskRoute::settingsDevices);
        auto window = h.show(kPage, kSize, QByteArray(argv[3]) == "dark");
        if (!window) return 1;
        QQuickWindow* w = window.get();
        if (shot == "sync") {
            // The moving diagram held on one frame of step 3, the live status under it.
            setMotion(*h.engine, true);
            // The timers fire only inside app.exec, so these steps act on a page that has had time
            // to load. The loop is paused before t is set, otherwise it would carry t past 0.6
            // again.
            QTimer::singleShot(300, [w] {
                if (QQuickItem* d = find(w, QStringLiteral("syncHelpDiagram"))) {
                    d->setProperty("paused", true);
                    d->setProperty("t", 0.6);
                }
                scrollTo(find(w, QStringLiteral("dev-sync")));
            });
        }
        if (shot == "release")
            QTimer::singleShot(800, [w] {
                const QString key = QStringLiteral("dev-held-") + QString(32, QLatin1Char('e')) + QStringLiteral("-s3");
                scrollTo(find(w, key));
                // The question is left open on purpose for the picture: release is clicked, but
                // dev-release-confirm is not. A missing row or button is skipped without a crash.
                if (QQuickItem* b = find(w, key + QStringLiteral("-release"))) click(w, b);
            });
        if (shot == "proposal")
            // From the linked device's row on: the servers group whole, with its heading.
            QTimer::singleShot(800, [w] { scrollTo(find(w, QStringLiteral("dev-") + QString(32, QLatin1Char('b')))); });
        if (shot == "link")
            QTimer::singleShot(800, [w] {
                if (QQuickItem* b = find(w, QStringLiteral("dev-link"))) click(w, b);
            });
        const QString file = QString::fromLocal8Bit(argv[4]);
        // The callback ends the event loop with 0 when saveExpected reports success and 1
        // otherwise, and main returns that code.
        korvo::app::testing::whenReadyToGrab(
            w, file, [w, file] { QCoreApplication::exit(korvo::app::testing::saveExpected(w, file) ? 0 : 1); }, 2500);
        return app.exec();
    }
    QGuiApplication app(argc, argv);
    DevicesScreensTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "devices_screens_test.moc"
