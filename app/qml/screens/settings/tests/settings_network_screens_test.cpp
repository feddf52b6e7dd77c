// Settings › Advanced, Privacy and Appearance on the demonstration wallet:
// loaded offscreen in both themes, wide and narrow, failing on any QML
// warning; their switches driven through their object names, and a jump
// into the page already open. With --shot it writes one image of a page:
// settings_network_screens_test --shot <Advanced|AdvancedLower|Privacy|PrivacyFailed|Appearance> <wide|narrow>
// <dark|light> <file>
#include <QtQml/qqmlextensionplugin.h>
#include <QJSValue>
#include <QQuickItem>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "settings/settings_globals.hpp"
#include "settings/status_site.hpp"
#include "settings_prefs.hpp"
#include "support/settled_grab.hpp"
#include "theme.hpp"
#include "wallet_screens_harness.hpp"

// Shows the Advanced, Privacy, Appearance and Receiving pages, clicks their controls and compares
// the page with the settings the controller holds. The tests share one harness and so one set of
// settings, which is why a test that changes a value has to put it back for those after it. Most
// checks are retried, since saving and redrawing go through the event loop. With --shot the same
// pages are shown once, and the image is taken from inside the running loop.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_TransferPlugin)

using korvo::app::desk::DeskRoute;
using korvo::app::desk::SettingsJump;
using korvo::app::desk::SettingsPrefsController;
using korvo::app::desk::wallet::testing::qmlWarnings;
using korvo::app::desk::wallet::testing::ScreensHarness;
using korvo::app::platform::AdvancedFeature;

namespace {

// Returns the first visible item of that name, depth first. The children of a hidden item are
// still visited, but Qt reports them as not visible either.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* hit = findIn(c, name)) return hit;
    return nullptr;
}
QQuickItem* find(QQuickWindow* w, const QString& name) { return findIn(w->contentItem(), name); }

// The item must not be null, so wait for it to show first. It must also lie inside the window, as
// the click goes to a point and not to the item.
void click(QQuickWindow* w, QQuickItem* item) {
    QTest::mouseClick(w, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// Matching by prefix lets several pictures share a page: "AdvancedLower" opens Advanced and
// "ReceivingHttp" opens Receiving. Whatever matches none, "PrivacyFailed" included, opens Privacy.
QString pageOf(const QByteArray& name) {
    if (name.startsWith("Advanced")) return QStringLiteral("Settings/SettingsAdvancedScreen");
    if (name.startsWith("Appearance")) return QStringLiteral("Settings/SettingsAppearanceScreen");
    if (name.startsWith("Receiving")) return QStringLiteral("Settings/SettingsReceivingScreen");
    return QStringLiteral("Settings/SettingsPrivacyScreen");
}

// The two widths lie on either side of 1000, where the page test expects the side navigation to
// appear.
const QSize kWide(1400, 1000), kNarrow(760, 1000);

}  // namespace

class SettingsNetworkScreensTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ScreensHarness> h;
    // Works on the harness's nav, so it stands after h and is destroyed before it.
    std::unique_ptr<SettingsPrefsController> prefs;

  private slots:
    void initTestCase() {
        qmlWarnings();
        h = std::make_unique<ScreensHarness>();
        prefs = std::make_unique<SettingsPrefsController>(h->nav.get());
    }
    void init() { qmlWarnings().clear(); }
    void cleanup() { QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join('\n'))); }

    void bothPagesLoadInEveryLayout_data() {
        // The mark is the object name of a control on the page, and its showing is taken as the
        // page having loaded.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        // Two themes, two sizes and four pages give 16 rows, the first named "advanced 760 dark".
        for (bool dark : {true, false})
            for (QSize size : {kNarrow, kWide}) {
                const char* theme = dark ? "dark" : "light";
                QTest::addRow("advanced %d %s", size.width(), theme)
                    << pageOf("Advanced") << "adv-minConfirmations-stepper" << size << dark;
                QTest::addRow("privacy %d %s", size.width(), theme)
                    << pageOf("Privacy") << "privacy-tor-switch" << size << dark;
                QTest::addRow("appearance %d %s", size.width(), theme)
                    << pageOf("Appearance") << "appearance-hide-amounts" << size << dark;
                QTest::addRow("receiving %d %s", size.width(), theme)
                    << pageOf("Receiving") << "st-offer-directFile" << size << dark;
            }
    }
    void bothPagesLoadInEveryLayout() {
        QFETCH(QString, page);
        QFETCH(QString, mark);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        auto window = h->show(page, size, dark);
        QQuickWindow* w = window.get();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, mark));
        // Compared both ways: the navigation must be there at 1400 and must be absent at 760.
        QCOMPARE(find(w, QStringLiteral("settings-subnav")) != nullptr, size.width() >= 1000);
    }

    void aShowsSwitchSavesAndHideEverythingTakesItBack() {
        auto window = h->show(pageOf("Advanced"), kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("adv-outputs-switch")));
        // No count shows at the start, so the one found below comes from the switch just clicked.
        QVERIFY(!find(w, QStringLiteral("adv-count")));
        click(w, find(w, QStringLiteral("adv-outputs-switch")));
        // The stored setting is checked before the page, so a failure tells whether saving or
        // showing went wrong.
        QTRY_VERIFY(h->controller->state().settings.advanced.has(AdvancedFeature::outputs));
        QTRY_VERIFY(find(w, QStringLiteral("adv-count")));
        click(w, find(w, QStringLiteral("adv-reset")));
        QTRY_VERIFY(!h->controller->state().settings.advanced.has(AdvancedFeature::outputs));
        // The reset must not clear every flag: linkedDevices has to stay on.
        QVERIFY(h->controller->state().settings.advanced.has(AdvancedFeature::linkedDevices));
    }

    // "Invoices need Pairing." stands under the invoices switch only while
    // pairing is off.
    void theInvoicesRuleShowsOnlyWhilePairingIsOff() {
        auto window = h->show(pageOf("Advanced"), kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("adv-experimental")));
        const auto ruleShown = [&] { return find(w, QStringLiteral("adv-exp-rule")) != nullptr; };
        // The test works from whichever value pairing has now, and the checks below are written
        // relative to it.
        const bool pairing = h->controller->state().settings.advanced.pairingOn();
        QTRY_COMPARE(ruleShown(), !pairing);
        // The page's model turns the switch (its row lies below the window).
        QObject* vm = nullptr;
        // Found by class name, as the model has no object name to ask for. className() includes
        // the namespaces, hence the match on the ending.
        for (QObject* o : w->findChildren<QObject*>())
            if (QByteArray(o->metaObject()->className()).endsWith("SettingsAdvancedModel")) vm = o;
        QVERIFY(vm);
        const auto turn = [&](bool on) {
            // Called by name through the meta-object, which gives false when no such method takes
            // a QString and a bool.
            return QMetaObject::invokeMethod(vm, "setExperimental", Q_ARG(QString, QStringLiteral("pairing")),
                                             Q_ARG(bool, on));
        };
        QVERIFY(turn(!pairing));
        QTRY_COMPARE(h->controller->state().settings.advanced.pairingOn(), !pairing);
        // The rule is the opposite of the current value. Had pairing started on, it is off now and
        // the rule shows, so ruleShown() equals the starting value.
        QTRY_COMPARE(ruleShown(), pairing);
        // Turned back, which checks the other direction and leaves the shared settings as found.
        QVERIFY(turn(pairing));
        QTRY_COMPARE(h->controller->state().settings.advanced.pairingOn(), pairing);
        QTRY_COMPARE(ruleShown(), !pairing);
    }

    // The appearance rows stand one below another across the whole group,
    // and a choice on the page is stored at once.
    void appearanceRowsStandInOrderAndAChoiceIsStored() {
        auto window = h->show(pageOf("Appearance"), kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("appearance-hide-amounts")));
        QQuickItem* frame = find(w, QStringLiteral("settings-frame"));
        QVERIFY(frame);
        const QStringList order{QStringLiteral("appearance-theme"), QStringLiteral("appearance-scale"),
                                QStringLiteral("appearance-language"), QStringLiteral("appearance-hide-amounts")};
        // Below any real position, so the first control passes; after that each top has to reach
        // at least the bottom of the one before.
        qreal below = -1;
        for (const QString& name : order) {
            QQuickItem* control = find(w, name);
            QVERIFY2(control, qPrintable(name));
            // The controls sit in different rows, so their rectangles are compared in scene
            // coordinates.
            const QRectF r = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
            QVERIFY2(r.top() >= below, qPrintable(name + QStringLiteral(" overlaps the row above")));
            // Each control sits at the right end of a row wider than the form's half.
            QVERIFY2(r.right() > frame->width() * 0.6, qPrintable(name));
            below = r.bottom();
        }
        // Three equal segments have their middles at 1/6, 3/6 and 5/6 of the width: 5/6 picks
        // light here and 1/2 picks dark at the end.
        QQuickItem* theme = find(w, QStringLiteral("appearance-theme"));
        // The last of the three segments is "light".
        QTest::mouseClick(w, Qt::LeftButton, {},
                          theme->mapToScene(QPointF(theme->width() * 5 / 6, theme->height() / 2)).toPoint());
        QTRY_COMPARE(h->controller->state().settings.theme, korvo::app::desk::ThemeChoice::light);
        // Clicked twice from whatever it was, so the setting ends as it began.
        const bool hidden = h->controller->state().settings.hideAmounts;
        click(w, find(w, QStringLiteral("appearance-hide-amounts")));
        QTRY_COMPARE(h->controller->state().settings.hideAmounts, !hidden);
        click(w, find(w, QStringLiteral("appearance-hide-amounts")));
        QTRY_COMPARE(h->controller->state().settings.hideAmounts, hidden);
        // Back to the demonstration's theme for the pictures after this.
        QTest::mouseClick(w, Qt::LeftButton, {},
                          theme->mapToScene(QPointF(theme->width() / 2, theme->height() / 2)).toPoint());
        QTRY_COMPARE(h->controller->state().settings.theme, korvo::app::desk::ThemeChoice::dark);
    }

    // The language choice lists System, then the six languages in their own
    // names; a stored language shows as its name, one without a catalogue as System.
    void theLanguagePickerNamesTheStoredLanguage_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addRow("ru") << "ru" << QString::fromUtf8("Русский");
        QTest::addRow("th") << "th" << QString::fromUtf8("ไทย");
        QTest::addRow("zh") << "zh" << QString::fromUtf8("简体中文");
        QTest::addRow("no catalogue") << "fr" << QStringLiteral("System");
        QTest::addRow("system") << "" << QStringLiteral("System");
    }
    void theLanguagePickerNamesTheStoredLanguage() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        auto s = h->controller->state().settings;
        const auto before = s.language;
        // The column holds plain strings, so an empty one stands for no stored language, which is
        // what System means here.
        s.language = stored.isEmpty() ? std::nullopt : std::optional<QString>(stored);
        QVERIFY(QCoro::waitFor(h->controller->saveSettings(s)));
        // A guard, as a failed check returns from the test at once. It starts from the settings of
        // that moment and changes the language alone.
        auto restore = qScopeGuard([&] {
            auto back = h->controller->state().settings;
            back.language = before;
            (void)QCoro::waitFor(h->controller->saveSettings(back));
        });
        // Declared after the guard, so the window is closed before the old language is saved.
        auto window = h->show(pageOf("Appearance"), kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("appearance-language")));
        QQuickItem* picker = find(w, QStringLiteral("appearance-language"));
        // System and the six languages make 7. The list is a JavaScript array, so its length is
        // read as a property.
        QCOMPARE(picker->property("items").value<QJSValue>().property("length").toInt(), 7);
        QTRY_COMPARE(picker->property("_shown").value<QJSValue>().property("label").toString(), shown);
    }

    void aJumpToThePageOpenScrollsFocusesAndOutlinesItsSection_data() {
        QTest::addColumn<bool>("reduced");
        QTest::addRow("motion") << false;
        QTest::addRow("reduced motion") << true;
    }
    void aJumpToThePageOpenScrollsFocusesAndOutlinesItsSection() {
        QFETCH(bool, reduced);
        // Puts the route on Advanced before the jump, so the jump meets a page already open; the
        // check after it makes sure the route did not move.
        h->nav->reset(DeskRoute::settingsAdvanced);
        // Only 600 high, so that the experimental group starts below the edge and there is
        // something to scroll.
        auto window = h->show(pageOf("Advanced"), QSize(1400, 600), false);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // This is the theme object the engine's own pages use, so setting it here changes how the
        // page moves.
        auto* theme = h->engine->singletonInstance<DeskTheme*>(qmlTypeId("Korvo.Design", 1, 0, "DeskTheme"));
        QVERIFY(theme);
        theme->setReducedMotion(reduced);
        QTRY_VERIFY(find(w, QStringLiteral("adv-experimental")));
        QQuickItem* group = find(w, QStringLiteral("adv-experimental"));
        // Without this the later check for less than 300 could pass with no scrolling at all.
        QVERIFY(group->mapToScene(QPointF(0, 0)).y() > 600);  // below the window at first
        // The outline comes and goes, and a single look could miss it. The timer looks every 10 ms
        // while the retried checks run the event loop, and the flag stays set once it was seen.
        bool outlined = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this,
                [&] { outlined = outlined || find(w, QStringLiteral("jump-outline")); });
        // Started before the jump, so an outline that appears at once is caught.
        watch.start(10);
        prefs->jumpTo(SettingsJump::experimental);
        QCOMPARE(h->nav->current(), DeskRoute::settingsAdvanced);
        // Scrolled: the group's top is near the top of the visible content, and the section has the focus.
        QTRY_VERIFY(group->mapToScene(QPointF(0, 0)).y() < 300);
        // The section taking the focus is two levels above the named group, so this line depends
        // on how the QML nests them.
        QTRY_COMPARE(w->activeFocusItem(), group->parentItem()->parentItem());
        if (reduced) {
            // By now the scroll and the focus are done, and no outline may have shown on the way.
            QVERIFY(!outlined);
        } else {
            // With motion it has to have been seen and then to go away by itself.
            QTRY_VERIFY(outlined);
            QTRY_VERIFY(!find(w, QStringLiteral("jump-outline")));
        }
        // Set whichever row ran, so the pages after this one are shown with reduced motion.
        theme->setReducedMotion(true);
    }

    // The relay list says where its health figures come from, as the node list does.
    void theRelayListNamesTheStatusSite() {
        using namespace korvo::app::settings;
        // Held for the whole test, as the guard below puts it back.
        const auto before = hostSettings();
        QVERIFY(before);
        auto withSite =
            before->withValues({{"status.directory", SettingsValue{"https://status.example/directory.json"}}});
        QVERIFY(withSite);
        // Set before the page is shown, so the page is built with the changed directory in place.
        setHostSettings(*withSite);
        // The host settings are shared beyond this test, so they go back even when a check fails
        // half way.
        const auto restore = qScopeGuard([&] { setHostSettings(*before); });
        // The note is expected to give the host alone, with neither scheme nor path.
        const QString host = QStringLiteral("status.example");
        auto window = h->show(pageOf("Receiving"), kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("st-relay-list-button")));
        click(w, find(w, QStringLiteral("st-relay-list-button")));
        QTRY_VERIFY(find(w, QStringLiteral("st-relay-list-note")));
        QCOMPARE(find(w, QStringLiteral("st-relay-list-note"))->property("text").toString(),
                 QStringLiteral("Status from %1.").arg(host));
    }

    // The first "From the internet" shows the guide and leaves the address
    // local; the guide's main button opens it to the internet.
    void fromTheInternetGoesThroughTheGuideFirst() {
        // The choice of reach is looked for only once HTTP is on.
        QVERIFY(QCoro::waitFor(h->controller->setHttp(true)));
        auto window = h->show(pageOf("Receiving"), kWide, true);
        QQuickWindow* w = window.get();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, QStringLiteral("st-http-reach-choice")));
        // Three quarters of the width is the middle of the right half, where "From the internet"
        // lies; a click in the middle would fall between the halves.
        QQuickItem* reach = find(w, QStringLiteral("st-http-reach-choice"));
        QTest::mouseClick(w, Qt::LeftButton, {},
                          reach->mapToScene(QPointF(reach->width() * 0.75, reach->height() / 2)).toPoint());
        QTRY_VERIFY(find(w, QStringLiteral("st-guide-switch")));
        // Checked with the guide open: showing it must not already have opened the address.
        QVERIFY(!h->controller->state().settings.publicMode);
        // The guide counts as seen from being shown, before its button is used.
        QTRY_VERIFY(h->controller->state().settings.internetGuideSeen);
        click(w, find(w, QStringLiteral("st-guide-switch")));
        QTRY_VERIFY(h->controller->state().settings.publicMode);
        QTRY_VERIFY(find(w, QStringLiteral("st-http-public-note")));
        QTRY_VERIFY(!find(w, QStringLiteral("st-guide-switch")));
        // Back to local only and HTTP off for what comes after.
        korvo::app::desk::DeskSettings s = h->controller->state().settings;
        // internetGuideSeen is not reset here, so a test that needs the first-time guide has to
        // clear it itself.
        s.publicMode = false;
        QVERIFY(QCoro::waitFor(h->controller->saveSettings(s)));
        QVERIFY(QCoro::waitFor(h->controller->setHttp(false)));
    }
};

int main(int argc, char** argv) {
    // Six arguments are the program, --shot and four values; with another number the command falls
    // through to the tests.
    if (argc == 6 && QByteArray(argv[1]) == "--shot") {
        QGuiApplication app(argc, argv);
        ScreensHarness h;
        // The lower part of Advanced: a jump to its Balance group scrolls there (at once: reduced motion).
        SettingsPrefsController prefs(h.nav.get());
        const QByteArray page = argv[2];
        const bool wide = QByteArray(argv[3]) == "wide";
        // PrivacyFailed and ReceivingFailed open the ordinary pages with an argument that asks for
        // the failed state; the other pictures pass none.
        const QVariant arg = page == "PrivacyFailed"     ? QVariant(QStringLiteral("torFailed"))
                             : page == "ReceivingFailed" ? QVariant(QStringLiteral("httpFailed"))
                                                         : QVariant();
        auto window = h.show(pageOf(page), wide ? kWide : kNarrow, QByteArray(argv[4]) == "dark", arg);
        if (!window) return 1;
        QQuickWindow* w = window.get();
        // Receiving with Link · HTTP on: its receiving row and the HTTP options.
        if (page == "ReceivingHttp" && !QCoro::waitFor(h.controller->setHttp(true))) return 1;
        // Runs half a second into the loop below, when the page has had time to lay itself out.
        // prefs is held by reference and lives until main returns.
        if (page == "AdvancedLower") QTimer::singleShot(500, [&prefs] { prefs.jumpTo(SettingsJump::confirmations); });
        const QString file = QString::fromLocal8Bit(argv[5]);
        // The event loop settles the layout and the loaded data.
        korvo::app::testing::whenReadyToGrab(
            w, file, [w, file] { QCoreApplication::exit(korvo::app::testing::saveExpected(w, file) ? 0 : 1); });
        // The exit call in the callback ends this loop, and its code, 0 for a saved image and 1
        // otherwise, becomes the result of the program.
        return app.exec();
    }
    QGuiApplication app(argc, argv);
    SettingsNetworkScreensTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "settings_network_screens_test.moc"
