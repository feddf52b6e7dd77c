// Settings › Help on the demonstration wallet: loaded offscreen in both
// themes, wide and narrow, failing on any QML warning; the search, a topic's
// control, the handshake explainer, a place link and the linked-devices
// topic's diagram and live status driven through their object names. With
// --shot it writes one image of the page:
// help_screens_test --shot <browse|search|topic|handshake|narrow|logs|donate|devices> <dark|light> <file>
#include <QtQml/qqmlextensionplugin.h>
#include <QClipboard>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "devices_fakes.hpp"
#include "devices_model.hpp"
#include "donation_settings.hpp"
#include "help_page.hpp"
#include "help_places.hpp"
#include "logs_view.hpp"
#include "settings_prefs.hpp"
#include "support/settled_grab.hpp"
#include "wallet_screens_harness.hpp"

// Shows the help page in a shared harness window, each time with an optional argument that opens
// it at a section or topic, and drives it by object name with clicks, keys or directly invoked
// signals. Tests that involve linked devices first open a PageRun and install its run in
// DeskDeviceRun; cleanup removes it and fails on any QML warning. Optional parts of the page are
// switched through saved settings, and such a save finishes only while the harness's clock is
// moved on. With --shot, main builds the same surroundings for one picture, waits for the layout,
// scrolls if a group is wanted and exits with the result of saving.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_HelpPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_PairingPlugin)

using korvo::app::desk::DeskDeviceRun;
using korvo::app::desk::DeskRoute;
using korvo::app::desk::DevicesModel;
using korvo::app::desk::LogsController;
using korvo::app::desk::SettingsPrefsController;
using korvo::app::desk::help::HelpAt;
using korvo::app::desk::wallet::testing::qmlWarnings;
using korvo::app::desk::wallet::testing::ScreensHarness;

namespace {

const QString kPage = QStringLiteral("Help/SettingsHelpScreen");
const QSize kWide(1400, 1000), kNarrow(760, 1000);

// Returns the first visible match, parent before children. Hidden items are passed over, so null
// covers both an item that was never created and one that is not shown.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* hit = findIn(c, name)) return hit;
    return nullptr;
}
QQuickItem* find(QQuickWindow* w, const QString& name) { return findIn(w->contentItem(), name); }

// The click lands on whatever is at the item's centre in the window, so the item must be non-null
// and within view.
void click(QQuickWindow* w, QQuickItem* item) {
    QTest::mouseClick(w, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// The keys go to whatever has the focus. Only Latin-1 text works, since toLatin1 turns any other
// character into 0.
void type(QQuickWindow* w, const QString& text) {
    for (QChar c : text) QTest::keyClick(w, c.toLatin1());
}

using korvo::app::platform::AdvancedFeature;

/// Switches an optional part (the logs group, linked devices) on or off in the advanced choices.
bool showFeature(ScreensHarness& h, AdvancedFeature feature, bool on) {
    // Reads the controller's state anew at each call, so the same lambda serves the early return
    // and the polling below. When the feature is already as wanted, nothing is saved.
    auto shown = [&] { return h.controller->state().settings.advanced.has(feature); };
    if (shown() == on) return true;
    // Works on a copy of the whole settings and changes one feature in it, so saving keeps all the
    // other choices.
    korvo::app::desk::DeskSettings next = h.controller->state().settings;
    next.advanced = next.advanced.withFeature(feature, on);
    // Kept until the end: the save goes on over the harness's clock.
    static std::vector<korvo::app::desk::DeskTask<void>> saving;
    saving.push_back(h.controller->saveSettings(next));
    return QTest::qWaitFor(
        [&] {
            // Each poll moves the harness's clock on by 200 ms, which lets the pending save
            // proceed. The 20000 limit is real time in milliseconds; past it the function returns
            // false and the caller has to check that.
            h.clock->advance(korvo::app::desk::Millis(200));
            return shown() == on;
        },
        20000);
}
bool showLogs(ScreensHarness& h, bool on) { return showFeature(h, AdvancedFeature::logs, on); }

const QString kLinkedTopic = QStringLiteral("linked-devices");
// The third field names a topic to open. The section test fills the second one instead, which
// brings a section into sight with its topics closed.
QVariant topicArg(const QString& id) { return HelpAt{-1, QString(), id, QString()}.toMap(); }

/// The top and bottom of an item in the window.
std::pair<qreal, qreal> spanOf(QQuickItem* item) {
    // Window coordinates grow downwards, so an item at 100 with a height of 40 gives {100, 140},
    // and one item is above another when its second value is at most the other's first.
    const qreal top = item->mapToScene(QPointF(0, 0)).y();
    return {top, top + item->height()};
}

/// Every visible item of that name under the item, in tree order.
QList<QQuickItem*> allIn(QQuickItem* item, const QString& name) {
    // Skips a hidden item together with everything under it, and goes on below a match, so nested
    // items of the same name are all collected. The order makes first() and last() the outermost
    // blocks of a topic.
    QList<QQuickItem*> out;
    if (!item->isVisible()) return out;
    if (item->objectName() == name) out << item;
    for (QQuickItem* c : item->childItems()) out << allIn(c, name);
    return out;
}

/// Scrolls the page so that the item's bottom is at the bottom of the view.
void scrollToBottomOf(QQuickItem* item) {
    // The item only serves to find the scroller, the nearest ancestor that has both contentY and
    // contentHeight. The item must not be null.
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->property("contentY").isValid() || !p->property("contentHeight").isValid()) continue;
        // Goes to the end of the content: a height of 2600 in a view of 1000 gives 1600. Content
        // shorter than the view would give a negative offset, which max turns into 0.
        p->setProperty("contentY", std::max(0.0, p->property("contentHeight").toReal() - p->height()));
        return;
    }
}

// The search shot passes a bare string and the topic shots pass a HelpAt map. The other shots get
// an invalid QVariant, so the page opens without a target.
QVariant argOf(const QByteArray& shot) {
    if (shot == "search") return QStringLiteral("tor");
    if (shot == "topic") return HelpAt{-1, QString(), QStringLiteral("cancel"), QStringLiteral("receiving")}.toMap();
    if (shot == "handshake") return HelpAt{-1, QString(), QStringLiteral("handshake"), QString()}.toMap();
    if (shot == "devices") return topicArg(kLinkedTopic);
    return {};
}

}  // namespace

// One harness serves all the tests, so a setting that one of them saves is still in force for the
// next. init resets only the warnings and the route, and cleanup only the installed run.
class HelpScreensTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ScreensHarness> h;
    // Not read by the tests themselves. Declared after h so that it is destroyed before the
    // harness whose navigation pointer it was given.
    std::unique_ptr<SettingsPrefsController> prefs;

  private slots:
    void initTestCase() {
        DevicesModel::setDefaultClock([] { return korvo::app::desk::testing::kPageNow; });
        qmlWarnings();
        h = std::make_unique<ScreensHarness>();
        prefs = std::make_unique<SettingsPrefsController>(h->nav.get());
        // Linked devices are an optional part, switched on once here for all the tests that open
        // their topic. No test switches them off again.
        QVERIFY(showFeature(*h, AdvancedFeature::linkedDevices, true));
    }
    void init() {
        qmlWarnings().clear();
        h->nav->reset(DeskRoute::settingsHelp);
    }
    // Runs after a failed test too, so a run installed there does not reach the next one.
    void cleanup() {
        DeskDeviceRun::install(nullptr);
        QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join('\n')));
    }

    void thePageLoadsInEveryLayout_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        // Makes four rows, from "760 dark" to "1400 light", so each width is seen in each theme.
        for (bool dark : {true, false})
            for (QSize size : {kNarrow, kWide})
                QTest::addRow("%d %s", size.width(), dark ? "dark" : "light") << size << dark;
    }
    void thePageLoadsInEveryLayout() {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        auto window = h->show(kPage, size, dark);
        QQuickWindow* w = window.get();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Waits for the first section; the chip and the language control are then expected without
        // more polling.
        QTRY_VERIFY(find(w, QStringLiteral("help-section-start")));
        QVERIFY(find(w, QStringLiteral("help-chip-maintenance")));
        QVERIFY(find(w, QStringLiteral("help-language")));
    }

    void searchingShowsResultsAndEscapeClearsIt() {
        auto window = h->show(kPage, kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("help-search")));
        // "/" outside a text field goes to the search field without typing itself.
        w->contentItem()->forceActiveFocus();
        type(w, QStringLiteral("/"));
        // Checks the class by name because the focus sits on the text input itself. The clear
        // button's absence on the next line then proves that the slash moved the focus and was not
        // typed.
        QTRY_VERIFY(w->activeFocusItem() && w->activeFocusItem()->inherits("QQuickTextInput"));
        QVERIFY(!find(w, QStringLiteral("help-search-clear")));
        type(w, QStringLiteral("murabox"));
        QTRY_VERIFY(find(w, QStringLiteral("help-results")));
        // Results take the place of the sections and of the chips, so both must be gone while a
        // search is shown.
        QVERIFY(!find(w, QStringLiteral("help-section-start")));
        QVERIFY(!find(w, QStringLiteral("help-chip-start")));
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(find(w, QStringLiteral("help-section-start")));
        // The focus stays in the search field, so "/" types there.
        QVERIFY(!find(w, QStringLiteral("help-search-clear")));
        // The same key now counts as text, because the focus is already in the field: the clear
        // button appears.
        type(w, QStringLiteral("/"));
        QTRY_VERIFY(find(w, QStringLiteral("help-search-clear")));
        QVERIFY(find(w, QStringLiteral("help-section-start")));  // one character does not search
    }

    void aTopicOpensAndItsHandshakeSteps() {
        // Opened at its section: the topic is in sight, still closed.
        auto window = h->show(kPage, kWide, false, HelpAt{-1, QStringLiteral("how"), QString(), QString()}.toMap());
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("help-topic-handshake")));
        QQuickItem* topic = find(w, QStringLiteral("help-topic-handshake"));
        // Searches below this topic only, because names such as help-topic-toggle are looked up
        // per topic and a search of the whole window could hit another one.
        QVERIFY(!findIn(topic, QStringLiteral("help-handshake")));
        click(w, findIn(topic, QStringLiteral("help-topic-toggle")));
        QTRY_VERIFY(findIn(topic, QStringLiteral("help-handshake")));
        // The same item is asked again after the step: disabled on step 1, where there is nothing
        // to go back to, and enabled on step 2.
        QQuickItem* previous = findIn(topic, QStringLiteral("help-handshake-previous"));
        QVERIFY(!previous->isEnabled());
        QTRY_COMPARE(findIn(topic, QStringLiteral("help-handshake-counter"))->property("text").toString(),
                     QStringLiteral("Step 1 of 6"));
        click(w, findIn(topic, QStringLiteral("help-handshake-next")));
        QTRY_COMPARE(findIn(topic, QStringLiteral("help-handshake-counter"))->property("text").toString(),
                     QStringLiteral("Step 2 of 6"));
        QVERIFY(previous->isEnabled());
    }

    // The linked-devices topic: the sync diagram at the head of its body,
    // its text, then the live status of the link; other topics have neither.
    void theLinkedDevicesTopicFramesItsTextWithTheDiagramAndTheStatus() {
        // Stays alive for both windows, so the second topic lacks the diagram and the status even
        // though a service with a linked device is installed.
        korvo::app::desk::testing::PageRun run(korvo::app::desk::testing::pageBook());
        run.open();
        DeskDeviceRun::install(run.run.get());
        {
            // The inner block closes the first window before the second topic is opened.
            auto window = h->show(kPage, kWide, true, topicArg(kLinkedTopic));
            QQuickWindow* w = window.get();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QTRY_VERIFY(find(w, QStringLiteral("help-topic")));
            QQuickItem* topic = find(w, QStringLiteral("help-topic"));
            QTRY_VERIFY(findIn(topic, QStringLiteral("sync-device")));
            QQuickItem* diagram = findIn(topic, QStringLiteral("help-sync-diagram"));
            QQuickItem* status = findIn(topic, QStringLiteral("help-sync-status"));
            QVERIFY(diagram && status);
            QVERIFY(findIn(diagram, QStringLiteral("syncHelpPicture")));
            QVERIFY(findIn(status, QStringLiteral("syncHelpStatus")));
            const QList<QQuickItem*> blocks = allIn(topic, QStringLiteral("help-block"));
            QVERIFY(!blocks.isEmpty());
            // The items exist before they are laid out. Waiting for real heights keeps the
            // comparisons below from passing on empty spans.
            QTRY_VERIFY(diagram->height() > 0 && status->height() > 0);
            // The bottom of the diagram may touch the first block's top but not pass it, and the
            // same holds between the last block and the status.
            QVERIFY(spanOf(diagram).second <= spanOf(blocks.first()).first);
            QVERIFY(spanOf(blocks.last()).second <= spanOf(status).first);
        }
        auto other = h->show(kPage, kWide, true, topicArg(QStringLiteral("wallets")));
        QVERIFY(QTest::qWaitForWindowExposed(other.get()));
        QTRY_VERIFY(find(other.get(), QStringLiteral("help-topic")));
        QQuickItem* plain = find(other.get(), QStringLiteral("help-topic"));
        // Makes sure that the other topic has its text on screen, so that the two absences below
        // say something about a page that is really filled.
        QVERIFY(!allIn(plain, QStringLiteral("help-block")).isEmpty());
        QVERIFY(!findIn(plain, QStringLiteral("help-sync-diagram")));
        QVERIFY(!findIn(plain, QStringLiteral("help-sync-status")));
    }

    // The status reads the device service: what is linked, or the offer to
    // link while nothing is; without a service, no offer.
    void theTopicsStatusFollowsTheDeviceService_data() {
        QTest::addColumn<int>("service");  // 0 none, 1 a fresh book, 2 a linked one
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("offer");
        QTest::addRow("linked") << 2 << true << false;
        QTest::addRow("nothing linked") << 1 << false << true;
        QTest::addRow("no service") << 0 << false << false;
    }
    void theTopicsStatusFollowsTheDeviceService() {
        QFETCH(int, service);
        QFETCH(bool, device);
        QFETCH(bool, offer);
        using korvo::app::desk::testing::PageRun;
        // Declared outside the if and before the window, so the run lasts as long as the page that
        // reads it. With service 0 it stays empty and nothing is installed.
        std::optional<PageRun> run;
        if (service > 0) {
            run.emplace(service == 2 ? std::optional(korvo::app::desk::testing::pageBook()) : std::nullopt);
            run->open();
            DeskDeviceRun::install(run->run.get());
        }
        auto window = h->show(kPage, kWide, false, topicArg(kLinkedTopic));
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("syncHelpStatus")));
        // The service reads its book after the page is up.
        if (service == 2) QTRY_VERIFY(find(w, QStringLiteral("sync-device")));
        // Each case polls for the item it expects, so the comparisons below, absences included,
        // are made once the page has caught up with the service.
        if (service == 1) QTRY_VERIFY(find(w, QStringLiteral("syncHelpLink")));
        QCOMPARE(bool(find(w, QStringLiteral("sync-device"))), device);
        QCOMPARE(bool(find(w, QStringLiteral("syncHelpLink"))), offer);
        QCOMPARE(bool(find(w, QStringLiteral("sync-this"))), device);
    }

    void theStatusLinksADeviceFromTheTopic() {
        korvo::app::desk::testing::PageRun run(std::nullopt);
        run.open();
        DeskDeviceRun::install(run.run.get());
        auto window = h->show(kPage, kWide, true, topicArg(kLinkedTopic));
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("syncHelpLink")));
        QQuickItem* link = find(w, QStringLiteral("syncHelpLink"));
        // Emits the button's signal directly, so the button need not be scrolled into view as it
        // would for a mouse click.
        QVERIFY(QMetaObject::invokeMethod(link, "clicked"));
        QTRY_VERIFY(find(w, QStringLiteral("desk-link-code")));
        QVERIFY(find(w, QStringLiteral("desk-link-code"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("ravideri://device-link/1/")));
        // The dialog has a flow behind it in the service; cancelling must end that flow, which the
        // last check waits for.
        QVERIFY(run.run->service()->flow());
        click(w, find(w, QStringLiteral("desk-link-cancel")));
        QTRY_VERIFY(!run.run->service()->flow());
    }

    void aPlaceLinkOpensItsPage() {
        auto window = h->show(kPage, kWide, true, HelpAt{-1, QString(), QStringLiteral("wallets"), QString()}.toMap());
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("help-topic")));
        QQuickItem* topic = find(w, QStringLiteral("help-topic"));
        // The keyboard stop of the topic's first link: Tab to it, then Enter.
        QQuickItem* link = nullptr;
        // Walks the topic breadth first and, unlike findIn, takes the link whether or not it is
        // visible. The macro calls the lambda again until it gives something other than null, and
        // the assignment keeps the hit.
        QTRY_VERIFY((link = [&] {
            QList<QQuickItem*> todo{topic};
            while (!todo.isEmpty()) {
                QQuickItem* i = todo.takeFirst();
                if (i->objectName() == QLatin1String("help-place-link")) return i;
                todo.append(i->childItems());
            }
            return static_cast<QQuickItem*>(nullptr);
        }()));
        // Setting the focus directly replaces the Tab presses; only Enter is sent as a key.
        link->forceActiveFocus();
        QTest::keyClick(w, Qt::Key_Return);
        // Compared at once without polling, so the route has to change while the key press is
        // handled.
        QCOMPARE(h->nav->current(), DeskRoute::settingsWallets);
    }

    // The pointer over a place link draws the link's underline in full; the
    // text falls back to its faint underline once the pointer leaves.
    void aHoveredPlaceLinkIsUnderlinedInFull() {
        auto window = h->show(kPage, kWide, true, HelpAt{-1, QString(), QStringLiteral("wallets"), QString()}.toMap());
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("help-topic")));
        QQuickItem* text = nullptr;
        // Takes the first visible text whose html contains a link, retrying while the topic is
        // still being filled.
        QTRY_VERIFY((text = [&]() -> QQuickItem* {
            for (QQuickItem* i : allIn(find(w, QStringLiteral("help-topic")), QStringLiteral("help-text")))
                if (i->property("html").toString().contains(QStringLiteral("<a href"))) return i;
            return nullptr;
        }()));
        const QString faint = text->property("html").toString();
        // Without the pointer on it, the displayed text is the html unchanged, which makes this
        // string the reference for both later comparisons.
        QCOMPARE(text->property("text").toString(), faint);
        std::optional<QPointF> over;
        // Where the link falls depends on font and wrapping, so a grid with steps of 4 pixels is
        // probed with linkAt, row by row. Testing over in both conditions stops both loops at the
        // first hit.
        for (qreal y = 2; y < text->height() && !over; y += 4)
            for (qreal x = 2; x < text->width() && !over; x += 4) {
                QString link;
                QMetaObject::invokeMethod(text, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, x),
                                          Q_ARG(qreal, y));
                if (!link.isEmpty()) over = QPointF(x, y);
            }
        QVERIFY(over);
        QTest::mouseMove(w, text->mapToScene(*over).toPoint());
        QTRY_VERIFY(text->property("text").toString() != faint);
        // An equal number of underline colours means that hovering changed the style of an
        // existing link and neither added nor dropped an underline.
        QVERIFY(text->property("text").toString().count(QStringLiteral("text-decoration-color")) ==
                faint.count(QStringLiteral("text-decoration-color")));
        // Moves the pointer to the window's corner, off the text, which must bring back exactly
        // the first string.
        QTest::mouseMove(w, QPoint(1, 1));
        QTRY_COMPARE(text->property("text").toString(), faint);
    }

    void theLogsGroupFollowsAdvancedAndSwitchesTheLevel() {
        // Given no log behind it, only the harness's clock. It is created before the window and so
        // is still there when the window closes.
        LogsController logs(nullptr, h->clock);
        // Starts from a known state, since the harness keeps saved settings between tests.
        QVERIFY(showLogs(*h, false));
        auto window = h->show(kPage, kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("help-section-start")));
        QVERIFY(!find(w, QStringLiteral("help-logs")));
        // The setting changes while the page is open, so the group has to appear without the page
        // being loaded again.
        QVERIFY(showLogs(*h, true));
        QTRY_VERIFY(find(w, QStringLiteral("help-logs")));

        // The log is kept in memory here: nothing to clear, and no folder to open.
        QTRY_COMPARE(find(w, QStringLiteral("logs-files-row"))->property("text").toString(),
                     QStringLiteral("Current size 0 KB of 2.0 MB. Keeps one older file."));
        QVERIFY(!find(w, QStringLiteral("logs-clear"))->isEnabled());
        // The spy is set up before the button is invoked, so the toast cannot be missed. Title and
        // detail arrive as one string with a line break between them.
        QSignalSpy toasts(h->desk.get(), &korvo::app::desk::DeskQml::toastRequested);
        QMetaObject::invokeMethod(find(w, QStringLiteral("logs-open-folder")), "clicked");
        QTRY_COMPARE(toasts.size(), 1);
        QCOMPARE(toasts[0][0].toString(), QStringLiteral("Folder not opened\nThe log is kept in memory only."));

        QQuickItem* level = find(w, QStringLiteral("logs-level"));
        // Sends the control's chosen signal with the new value, as a user's choice would, and then
        // checks the controller, the control and the row's text in turn.
        QMetaObject::invokeMethod(level, "chosen", Q_ARG(QVariant, true));
        QTRY_VERIFY(logs.detailed());
        QVERIFY(level->property("value").toBool());
        // Only the beginning is compared, because the rest of the sentence is the time at which
        // the detailed level ends.
        QVERIFY(find(w, QStringLiteral("logs-level-row"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Detailed until tomorrow ")));
        QMetaObject::invokeMethod(level, "chosen", Q_ARG(QVariant, false));
        QTRY_VERIFY(!logs.detailed());
        // Puts the shared settings back, and shows at the same time that the open page drops the
        // group.
        QVERIFY(showLogs(*h, false));
        QTRY_VERIFY(!find(w, QStringLiteral("help-logs")));
    }

    // "Show the tour again" only where the window has a tour, and it starts it.
    void theTourButtonStartsTheTourAgain() {
        {
            auto window = h->show(kPage, kWide, true);
            QVERIFY(window);
            // Waits for a part that the page has in any case. Without this the missing tour button
            // could simply mean that the page was not loaded yet.
            QTRY_VERIFY(find(window.get(), QStringLiteral("help-chip-maintenance")));
            QVERIFY(!find(window.get(), QStringLiteral("help-tour-again")));
        }
        int started = 0;
        // The start function is set for the process, not for a window, and has to be there before
        // the page is shown. It holds a reference to the local counter, so it must be cleared
        // before this function ends.
        korvo::app::desk::help::setHelpTourStart([&started] { ++started; });
        auto window = h->show(kPage, kWide, true);
        QVERIFY(window);
        QQuickWindow* w = window.get();
        QTRY_VERIFY(find(w, QStringLiteral("help-tour-again")));
        QCOMPARE(find(w, QStringLiteral("help-tour-again"))->property("text").toString(),
                 QStringLiteral("Show the tour again"));
        QVERIFY(QMetaObject::invokeMethod(find(w, QStringLiteral("help-tour-again")), "clicked"));
        QCOMPARE(started, 1);
        korvo::app::desk::help::setHelpTourStart({});
    }

    // The donation bar is there only with a donation address, and its button copies that address.
    void theDonationBarShowsOnlyWithAnAddressAndCopiesIt() {
        {
            auto window = h->show(kPage, kWide, true);
            QVERIFY(window);
            // The support bar shows that the page is filled, so the missing donation bar is a real
            // result.
            QTRY_VERIFY(find(window.get(), QStringLiteral("help-support")));
            QVERIFY(!find(window.get(), QStringLiteral("help-donate")));
        }
        // Lives to the end of the test and is declared before the window, so the address holds for
        // as long as the page is open.
        korvo::app::desk::help::testing::DonationSettings donation(korvo::app::desk::help::testing::kDonationAddress);
        auto window = h->show(kPage, kNarrow, false);
        QVERIFY(window);
        QQuickWindow* w = window.get();
        QTRY_VERIFY(find(w, QStringLiteral("help-donate")));
        // Between the support bar and the search.
        const auto top = [&](const char* name) {
            return find(w, QString::fromLatin1(name))->mapToScene(QPointF(0, 0)).y();
        };
        QTRY_VERIFY(top("help-support") < top("help-donate"));
        QTRY_VERIFY(top("help-donate") < top("help-search"));
        QQuickItem* copy = find(w, QStringLiteral("help-donate-copy"));
        QCOMPARE(copy->property("text").toString(), QStringLiteral("Copy address"));
        // Puts other text on the clipboard first, so the comparison cannot pass on an address left
        // there earlier.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        click(w, copy);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), korvo::app::desk::help::testing::kDonationAddress);
        QTRY_COMPARE(copy->property("text").toString(), QStringLiteral("Copied"));
    }
};

// Takes the image path only with exactly --shot, a shot, a theme and a file; anything else runs
// the tests. An unknown shot gives the plain wide page, and any theme other than dark gives the
// light one.
int main(int argc, char** argv) {
    if (argc == 5 && QByteArray(argv[1]) == "--shot") {
        QGuiApplication app(argc, argv);
        ScreensHarness h;
        SettingsPrefsController prefs(h.nav.get());
        LogsController logs(nullptr, h.clock);
        // The window's tour, as the application sets it.
        korvo::app::desk::help::setHelpTourStart([] {});
        const QByteArray shot = argv[2];
        // The page of a configuration that gives a donation address.
        std::optional<korvo::app::desk::help::testing::DonationSettings> donation;
        // Both optionals are filled only for their own shot but declared at this level, so what
        // they hold lasts through the event loop.
        if (shot == "donate") donation.emplace(korvo::app::desk::help::testing::kDonationAddress);
        if (shot == "logs" && !showLogs(h, true)) return 1;
        // The linked-devices topic over a linked laptop on two link servers.
        DevicesModel::setDefaultClock([] { return korvo::app::desk::testing::kPageNow; });
        std::optional<korvo::app::desk::testing::PageRun> devices;
        if (shot == "devices") {
            // A feature that cannot be switched on ends the program with 1, before any picture is
            // taken.
            if (!showFeature(h, AdvancedFeature::linkedDevices, true)) return 1;
            devices.emplace(korvo::app::desk::testing::pageBook());
            devices->open();
            DeskDeviceRun::install(devices->run.get());
        }
        auto window = h.show(kPage, shot == "narrow" ? kNarrow : kWide, QByteArray(argv[3]) == "dark", argOf(shot));
        if (!window) return 1;
        QQuickWindow* w = window.get();
        QQuickItem* group = nullptr;
        if (shot == "logs") {
            // The logs setting was saved before the window was shown, so the group is expected at
            // once and its absence ends the run with 1.
            group = find(w, QStringLiteral("help-logs"));
            if (!group) return 1;
        }
        // The device service reads its book after the page is up: the
        // picture waits for the linked laptop, then shows the status whole.
        if (shot == "devices") {
            // Runs the event loop for up to 20 seconds until the linked device is drawn; a timeout
            // gives 1 and no image.
            if (!QTest::qWaitFor([w] { return find(w, QStringLiteral("sync-device")) != nullptr; }, 20000)) return 1;
            group = find(w, QStringLiteral("help-sync-status"));
        }
        const QString file = QString::fromLocal8Bit(argv[4]);
        // The page's height is known only once it is laid out: scroll to the
        // group then, and take the picture after that frame.
        QTimer::singleShot(300, [w, file, group] {
            if (group) scrollToBottomOf(group);
            QTimer::singleShot(
                300, [w, file] { QCoreApplication::exit(korvo::app::testing::saveExpected(w, file) ? 0 : 1); });
        });
        const int code = app.exec();
        // Removes the run while the object that holds it still exists; it is destroyed only when
        // main's locals go.
        DeskDeviceRun::install(nullptr);
        return code;
    }
    QGuiApplication app(argc, argv);
    HelpScreensTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "help_screens_test.moc"
