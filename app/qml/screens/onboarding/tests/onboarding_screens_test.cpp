// Every onboarding screen loaded offscreen over the demonstration wallet,
// failing on any QML warning, and the main path of a new user driven through
// the controls by their object names: welcome, create, the phrase, the first
// setup with the built-in node, and unlocking the new wallet.
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

#include <qcoro/qcorotask.h>

#include "fake_capabilities.hpp"
#include "forwarding_capabilities.hpp"
#include "l10n/app_localizations.h"
#include "memory_onb_services.hpp"
#include "mock_desk_wallet.hpp"
#include "onb_harness.hpp"
#include "onb_parts.hpp"

using namespace korvo::app::desk;
using namespace korvo::app::desk::onboarding;

namespace {
// File-level state, because a Qt message handler is a plain function pointer and cannot carry the
// test object with it.
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;
// Debug and info messages are let through uncounted; warnings and anything graver go on the list
// that `cleanup` requires to be empty. The message is then passed to the handler that stood
// before, so it still reaches the test log.
void collect(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type != QtDebugMsg && type != QtInfoMsg) g_warnings.append(msg);
    if (g_previous) g_previous(type, ctx, msg);
}
// Milliseconds, as an upper bound: the waits below return as soon as their condition holds, so a
// passing run does not pay for the length of it.
constexpr int kWait = 20000;
}  // namespace

// Qt Test runs the private slots in the order they are declared, on this one object, so the cases
// share one harness, wallet and window. What a case changes there (wallet port, language, window
// size) is still in force for the next one, which is why the cases that change such things set
// them back at their end.
class OnboardingScreensTest : public QObject {
    Q_OBJECT
    OnbHarness h;

    // Looks the name up again on every turn of the event loop, since pages, dialogs and rows
    // appear some time after the press that asks for them. An object that is not a QQuickItem,
    // such as a popup, counts as soon as it exists, so callers go on to check its `opened`
    // property. The result is null when the name was not there at the last look.
    QObject* wait(const QString& name) {
        QObject* o = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                return (o = h.find(name)) != nullptr &&
                       (!qobject_cast<QQuickItem*>(o) || qobject_cast<QQuickItem*>(o)->isVisible());
            },
            kWait);
        return o;
    }
    // Watches the navigation's current route, not the page: the new screen's controls may not
    // exist yet when this returns true, so callers find them through `wait`.
    bool waitRoute(DeskRoute r) {
        return QTest::qWaitFor([&] { return h.nav->current() == r; }, kWait);
    }
    // Takes the result of `wait` directly: a null object gives false at once instead of being
    // read. The property is read by name, so one helper serves items and other objects alike.
    bool waitEnabled(QObject* o) {
        return o && QTest::qWaitFor([&] { return o->property("enabled").toBool(); }, kWait);
    }

    // From the import screen's start to the report of the demonstration's two
    // older wallets, both imported with their password.
    bool importToTheReport() {
        // The button is looked up afresh for each step and has to be enabled before the press,
        // because a step may need its data or its password first.
        const auto next = [&] {
            QObject* o = wait(QStringLiteral("import-next"));
            return waitEnabled(o) && press(o);
        };
        // Two presses in a row are two different steps; the second waits until the button can be
        // used again.
        if (!next() || !next()) return false;  // found: choose; chosen: the check, then the import
        // The passwords are asked for one wallet after the other, so the second wallet's field is
        // waited for after the first one's step has been sent on. The order of the ids is the
        // order in which the page asks.
        for (const char* id : {"sav", "eve"}) {
            QObject* old = wait(QStringLiteral("old-") + QLatin1String(id));
            if (!old) return false;
            old->setProperty("text", QStringLiteral("correct horse battery"));
            if (!next()) return false;
        }
        // The row of the second wallet marks the end of the imports. Pressing before it appears
        // would act on the step that is still running.
        return wait(QStringLiteral("import-row-eve")) && next();  // both imported: the report
    }

    /// The visible items of that name under `in`, in the visual tree.
    static void named(QQuickItem* in, const QString& name, QList<QQuickItem*>& out) {
        // A hidden item ends the walk there, so nothing beneath it is collected. This matters for
        // rows that still exist while no longer shown.
        if (!in || !in->isVisible()) return;
        if (in->objectName() == name) out << in;
        // The walk follows `childItems`, the visual tree, and not QObject parents, and it goes on
        // below a match too, so nested items of the same name are all gathered.
        for (QQuickItem* c : in->childItems()) named(c, name, out);
    }
    /// The model of the page shown whose class name ends so ("UnlockModel").
    QObject* modelOf(const char* kind) const {
        // Needs a screen to be shown, so callers wait for the page first. The ending of the class
        // name is compared because the full name may carry a namespace. Should several objects
        // match, the last one found is returned; with none the result is null.
        QObject* model = nullptr;
        for (QObject* o : h.screen()->findChildren<QObject*>())
            if (QByteArray(o->metaObject()->className()).endsWith(kind)) model = o;
        return model;
    }

  private slots:
    void initTestCase() {
        // Installed before the harness starts, so that messages from loading the QML already pass
        // through `collect`.
        g_previous = qInstallMessageHandler(collect);
        QVERIFY(h.start(DeskRoute::welcome));
        // Key and mouse events are sent to this window later, so it has to be exposed before the
        // first case runs.
        QVERIFY(QTest::qWaitForWindowExposed(h.window));
    }
    // Runs before each case and each data row, so a warning is charged to the one during which it
    // arrived.
    void init() { g_warnings.clear(); }
    // The collected warnings become the failure text, one to a line, so the log shows what was
    // said and not just that something was.
    void cleanup() { QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n'))); }

    void everyScreenLoads_data() {
        QTest::addColumn<QString>("route");
        // A QVariant column, because the argument takes several shapes: nothing at all, a plain
        // string such as the unlock reason, or the value built by one of the argument helpers.
        QTest::addColumn<QVariant>("arg");
        QTest::addColumn<QString>("screen");
        QTest::newRow("welcome") << "welcome" << QVariant() << "welcome-screen";
        QTest::newRow("welcome add") << "welcome" << QVariant(QStringLiteral("add")) << "welcome-screen";
        QTest::newRow("create") << "create" << QVariant() << "create-screen";
        QTest::newRow("restore") << "restore" << QVariant() << "restore-screen";
        QTest::newRow("unlock") << "unlock" << QVariant() << "unlock-screen";
        QTest::newRow("unlock reason") << "unlock" << QVariant(QStringLiteral("The wallet was closed."))
                                       << "unlock-screen";
        // The setup screen appears twice because its argument decides the mode: with the first-run
        // argument it follows the adding of a wallet, and without one it is run again later.
        QTest::newRow("setup first run") << "setup"
                                         << QVariant(setupFirstRunArg(unlockAddedArg(QStringLiteral("w")), true, false))
                                         << "setup-screen";
        QTest::newRow("setup rerun") << "setup" << QVariant() << "setup-screen";
        QTest::newRow("reset password") << "resetPassword"
                                        << QVariant(resetPasswordArg(QStringLiteral("legacy-mainnet"), false))
                                        << "reset-password-screen";
    }
    void everyScreenLoads() {
        QFETCH(QString, route);
        QFETCH(QVariant, arg);
        QFETCH(QString, screen);
        // Uses the overload that takes the route by name, which lets the table hold plain strings.
        h.nav->reset(route, arg);
        // The previous row's screen may still be up right after the reset, so the object name is
        // polled until the expected one is there. The two welcome rows share a name, as do the two
        // unlock and the two setup rows.
        QTRY_VERIFY_WITH_TIMEOUT(h.screen() && h.screen()->objectName() == screen, kWait);
        // A fixed pause and not a condition: a warning from a late answer has no event to wait
        // for, and without the pause it would fall into the next row or be cleared unseen.
        QTest::qWait(800);  // the models' first loads answer
        QVERIFY(h.screen()->width() > 0);
    }

    void newWalletMainPath() {
        h.nav->reset(DeskRoute::welcome);
        QVERIFY(press(wait("welcome-create")));
        QVERIFY(waitRoute(DeskRoute::create));
        QObject* pw = wait("create-password");
        QVERIFY(pw);
        // Setting the `text` property stands in for typing. Both fields get the same password, and
        // the submit button is then waited for until it is enabled.
        pw->setProperty("text", QStringLiteral("correct horse battery"));
        QObject* rp = wait("create-repeat");
        rp->setProperty("text", QStringLiteral("correct horse battery"));
        QObject* submit = wait("create-submit");
        QVERIFY(waitEnabled(submit));
        QVERIFY(press(submit));
        // The phrase is revealed first and marked as written down after that; the button to go on
        // is then waited for until it is enabled.
        QVERIFY(press(wait("create-reveal")));
        QVERIFY(press(wait("create-written")));
        QObject* cont = wait("create-continue");
        QVERIFY(waitEnabled(cont));
        QVERIFY(press(cont));
        QVERIFY(waitRoute(DeskRoute::setup));
        QVERIFY(!h.nav->canBack());  // the phrase page cannot be reached again
        // The setup route carries a nested map, and the new wallet's id lies under `added`, then
        // `walletId`. It is read now, while that route is current, and compared twice below: with
        // the argument of the unlock route and with the wallet the unlock page has chosen.
        const QString added = h.nav->arg().toMap().value("added").toMap().value("walletId").toString();
        QVERIFY(!added.isEmpty());

        QVERIFY(press(wait("setup-local")));
        QVERIFY(press(wait("setup-continue")));
        // The continue button has the same name on every step, so a control that belongs to the
        // next step is waited for before the button is used again. Otherwise the press could land
        // on the step just left.
        QVERIFY(wait("setup-local-bundled"));
        QVERIFY(press(wait("setup-local-bundled")));
        QObject* next = wait("setup-continue");
        QVERIFY(waitEnabled(next));
        QVERIFY(press(next));
        QVERIFY(wait("setup-murabox-on"));
        QVERIFY(press(wait("setup-continue")));
        QObject* save = wait("setup-save");
        QVERIFY(waitEnabled(save));
        QVERIFY(press(save));
        // Chain data of another node is offered first; its free folder is chosen.
        QObject* reuse = wait("reuse-chain-data-dialog");
        QVERIFY(reuse);
        // The dialog object can exist before it has finished opening, so `opened` is polled before
        // its contents are used.
        QTRY_VERIFY_WITH_TIMEOUT(reuse->property("opened").toBool(), kWait);
        QVERIFY(wait("reuse-candidate-0"));
        // The candidate is looked up again on each try, so a row that is made anew while the list
        // loads does not leave a stale pointer behind.
        QTRY_VERIFY_WITH_TIMEOUT(wait("reuse-candidate-0")->property("selected").toBool(), kWait);
        QObject* reuseGo = wait("reuse-continue");
        QVERIFY(waitEnabled(reuseGo));
        QVERIFY(press(reuseGo));
        QVERIFY(waitRoute(DeskRoute::unlock));
        // The wallet that was created must be the one handed to the unlock page; an empty or
        // different id would have the user unlock another wallet.
        QCOMPARE(h.nav->arg().toMap().value("walletId").toString(), added);

        QObject* choice = wait("unlock-wallets");
        QVERIFY(choice);
        // The page's own choice has to settle on the new wallet before the password is typed,
        // since the password belongs to that wallet alone.
        QTRY_COMPARE_WITH_TIMEOUT(choice->property("value").toString(), added, kWait);
        wait("unlock-password")->setProperty("text", QStringLiteral("correct horse battery"));
        QVERIFY(press(wait("unlock-submit")));
        QVERIFY(waitRoute(DeskRoute::overview));
        // Reaching the overview route is not enough by itself; the controller must also report the
        // wallet as open.
        QVERIFY(h.controller->unlocked());
    }

    void theRemoveDialogTakesTheChosenWalletOffTheList() {
        h.nav->reset(DeskRoute::unlock);
        QObject* choice = wait("unlock-wallets");
        QVERIFY(choice);
        // `QCoro::waitFor` runs a nested event loop until the task is done, which lets this
        // ordinary slot use a coroutine. At least two wallets are required, so one remains listed
        // after the removal.
        auto listed = QCoro::waitFor(h.providers->api->wallets.wallets());
        QVERIFY(listed && listed->size() >= 2);
        const WalletEntry chosen = listed->back();
        // The page makes a first choice of its own once its list is there. The test waits for that
        // before choosing another wallet, so the two do not cross.
        QTRY_VERIFY_WITH_TIMEOUT(!choice->property("value").toString().isEmpty(), kWait);
        QObject* model = modelOf("UnlockModel");
        QVERIFY(model);
        QVERIFY(QMetaObject::invokeMethod(model, "select", Q_ARG(QString, chosen.id)));
        QTRY_COMPARE_WITH_TIMEOUT(model->property("selectedId").toString(), chosen.id, kWait);
        // The page makes its removal dialog the first time it is asked for.
        QVERIFY(!h.find(QStringLiteral("remove-wallet-dialog")));
        QObject* page = h.find(QStringLiteral("unlock-screen"));
        QVERIFY(page);
        QVERIFY(QMetaObject::invokeMethod(page, "openRemoveDialog"));
        QObject* dialog = wait("remove-wallet-dialog");
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWait);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Remove %1?").arg(chosen.name));
        // Taking the wallet off the list is the choice already selected when the dialog opens. The
        // test leaves it as it is, and so the toast below must say that the files were kept.
        QVERIFY(wait("remove-wallet-from-list")->property("selected").toBool());
        QVERIFY(wait("remove-wallet-unlock"));
        QVERIFY(press(wait("remove-wallet-remove")));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kWait);
        QObject* toast = wait("unlock-removed-toast");
        QVERIFY(toast);
        QCOMPARE(toast->property("title").toString(), QStringLiteral("%1 removed from the list").arg(chosen.name));
        QCOMPARE(toast->property("text").toString(), QStringLiteral("Files kept."));
        // The list is read again from the port, not from the page, so this proves that the
        // wallet's entry is gone and not merely hidden.
        auto after = QCoro::waitFor(h.providers->api->wallets.wallets());
        QVERIFY(after);
        QVERIFY(std::none_of(after->begin(), after->end(), [&](const WalletEntry& e) { return e.id == chosen.id; }));
    }

    void typedNodeIsTestedKeptAndChosen() {
        h.nav->reset(DeskRoute::setup, setupFirstRunArg(unlockAddedArg(QStringLiteral("w")), true, false));
        QObject* panel = wait("setup-node-list");
        QVERIFY(panel);
        // Opened through the panel's own method instead of a press, because this case is about
        // what happens inside the open list.
        QVERIFY(QMetaObject::invokeMethod(panel, "openList"));
        QTRY_VERIFY_WITH_TIMEOUT(panel->property("open").toBool(), kWait);
        QObject* field = wait("setup-node-list-field");
        QVERIFY(field);
        // The arrow keys walk from the field into the rows and back.
        QTRY_VERIFY_WITH_TIMEOUT(field->property("activeFocus").toBool(), kWait);
        QObject* panelModel = panel->property("model").value<QObject*>();
        QVERIFY(panelModel);
        // Rows are named after their address, so the first row's address gives the object name
        // that the arrow key should lead to. An empty list gives an empty string here and fails on
        // the next line.
        const QString first = panelModel->property("rows").toList().value(0).toMap().value("address").toString();
        QVERIFY(!first.isEmpty());
        // Key events go to whatever item has the focus in the window, which is why the field's
        // focus is checked first. The move is then proved by the row's `activeFocus`, and Up must
        // bring it back to the field.
        QTest::keyClick(h.window, Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(wait("server-row-" + first)->property("activeFocus").toBool(), kWait);
        QTest::keyClick(h.window, Qt::Key_Up);
        QTRY_VERIFY_WITH_TIMEOUT(field->property("activeFocus").toBool(), kWait);
        field->setProperty("text", QStringLiteral("typed-node.example.org"));
        QObject* add = wait("server-list-add");
        QVERIFY(add);
        QVERIFY(QMetaObject::invokeMethod(add, "add"));
        QObject* row = wait(QStringLiteral("server-row-https://typed-node.example.org"));
        QVERIFY(row);
        QTRY_VERIFY_WITH_TIMEOUT(row->property("selected").toBool(), kWait);
        // The expected text comes from the English catalogue, so a change of the wording there
        // does not break this check.
        QCOMPARE(row->property("badge").toString(), AppLocalizations::english().deskSlOwn());
        // Choosing closes the list; the button shows the chosen server.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->property("open").toBool(), kWait);
        QCOMPARE(panelModel->property("shown").toString(), QStringLiteral("typed-node.example.org"));
        QObject* cont = wait("setup-continue");
        QVERIFY(waitEnabled(cont));
    }

    void localNodeSetupDialogChoosesTheBuiltInNode() {
        // A small host item is built from text because the dialog needs a parent and something to
        // catch its `chosen` signal. The value lands in `choice`, where the test can read it by
        // name.
        QQmlComponent c(h.engine.get());
        c.setData(
            "import QtQuick\nimport Korvo.Screens.Onboarding\n"
            "Item { id: root; property var choice: null; anchors.fill: parent\n"
            "  LocalNodeSetupDialog { id: d; onChosen: (v) => root.choice = v }\n"
            "  Component.onCompleted: d.open() }\n",
            QUrl(QStringLiteral("qrc:/onb/local-node-dialog.qml")));
        // Creation is split in two on purpose. `beginCreate` makes the item, the parent is set
        // next, and `completeCreate` then runs `Component.onCompleted`, which opens the dialog. In
        // one step the dialog would be told to open while its host was in no window.
        auto* host = qobject_cast<QQuickItem*>(c.beginCreate(h.engine->rootContext()));
        QVERIFY2(host, qPrintable(c.errorString()));
        host->setParentItem(h.window->contentItem());
        c.completeCreate();
        QObject* dialog = wait("local-node-setup-dialog");
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWait);
        // The demonstration finds a node running here; the built-in one is chosen over it.
        QVERIFY(press(wait("local-node-bundled")));
        QVERIFY(wait("local-node-advanced"));
        QObject* confirm = wait("local-node-confirm");
        QVERIFY(waitEnabled(confirm));
        QVERIFY(press(confirm));
        // Until the signal arrives `choice` is null, which turns into an empty map, so the
        // comparison is simply false and the wait goes on.
        QTRY_VERIFY_WITH_TIMEOUT(host->property("choice").toMap().value("how").toString() == QLatin1String("bundled"),
                                 kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kWait);
        // An object made by `beginCreate` belongs to the caller. It is deleted once the dialog is
        // hidden, so that nothing of it lies over the screens of later cases.
        delete host;
    }

    void restoreOfAnOwnedPhraseOffersTheWallet() {
        h.nav->reset(DeskRoute::welcome);
        QVERIFY(press(wait("welcome-restore")));
        QVERIFY(waitRoute(DeskRoute::restore));
        QObject* entry = nullptr;
        // The page's model is recognised by having an `entry` property, among the direct children
        // of the screen. That object holds the words being typed.
        for (QObject* c : h.screen()->children())
            if (c->metaObject()->indexOfProperty("entry") >= 0) entry = c->property("entry").value<QObject*>();
        QVERIFY(entry);
        const QString owned = MockDeskWallet::ownedPhrase().join(' ');
        QStringList found;
        // The phrase goes in as one string, and the words recognised in it come back as a list.
        // The count of 24 shows that the whole phrase was split and taken.
        QVERIFY(QMetaObject::invokeMethod(entry, "paste", Q_RETURN_ARG(QStringList, found), Q_ARG(QString, owned)));
        QCOMPARE(found.size(), 24);
        QObject* cont = wait("restore-continue");
        QVERIFY(waitEnabled(cont));
        QVERIFY(press(cont));
        // The phrase belongs to a wallet that the demonstration already has, so continuing leads
        // to this dialog and not to the next restore step.
        QObject* dialog = wait("same-wallet-dialog");
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), kWait);
        QVERIFY(press(wait("same-wallet-new-password")));
        QVERIFY(waitRoute(DeskRoute::resetPassword));
        // The phrase travelled in memory: no place of the history holds it.
        QVERIFY(!QJsonDocument::fromVariant(h.nav->arg()).toJson().contains(MockDeskWallet::ownedPhrase()[3].toUtf8()));
        QVERIFY(h.nav->canBack());
        QVERIFY(wait("reset-password-save"));
    }

    // A word box's context menu pastes into that box as the paste key does,
    // and the focused box glows.
    void aWordBoxPastesFromItsContextMenu() {
        h.nav->reset(DeskRoute::welcome);
        QVERIFY(press(wait("welcome-restore")));
        QVERIFY(waitRoute(DeskRoute::restore));
        auto* box = qobject_cast<QQuickItem*>(wait(QStringLiteral("phrase-word-3")));
        QVERIFY(box);
        // The spaces around the word are deliberate: the box must end up with `abandon` alone, so
        // pasting has to trim.
        QGuiApplication::clipboard()->setText(QStringLiteral("  abandon  "));
        // The click is sent in window coordinates, so the middle of the box is mapped from its own
        // coordinates to the scene.
        const QPoint at = box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint();
        QTest::mouseClick(h.window, Qt::RightButton, {}, at);
        QObject* paste = wait(QStringLiteral("phrase-word-menu-paste"));
        QVERIFY(paste);
        QVERIFY(press(paste));
        QObject* entry = nullptr;
        for (QObject* c : h.screen()->children())
            if (c->metaObject()->indexOfProperty("entry") >= 0) entry = c->property("entry").value<QObject*>();
        QVERIFY(entry);
        // The boxes are named from one and the list counts from zero, so `phrase-word-3` is entry
        // 2.
        QTRY_COMPARE_WITH_TIMEOUT(entry->property("texts").toStringList().value(2), QStringLiteral("abandon"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!h.find(QStringLiteral("phrase-word-menu"))->property("visible").toBool(), kWait);
        // The box keeps the focus and shows it with its glow; the others do not glow.
        const auto glowOf = [&](const char* name) {
            // Searched below the given box, because every box has a glow of the same name and a
            // search from the top could return another box's.
            return h.find(QLatin1String(name))->findChild<QQuickItem*>(QStringLiteral("phrase-word-glow"));
        };
        QVERIFY(glowOf("phrase-word-3") && glowOf("phrase-word-5"));
        // The focused box's glow is polled until it is fully opaque. After that the other box can
        // be compared at once, as it should not have changed at all.
        QTRY_COMPARE_WITH_TIMEOUT(glowOf("phrase-word-3")->opacity(), 1.0, kWait);
        QCOMPARE(glowOf("phrase-word-5")->opacity(), 0.0);
        // The next case finds its restore screen's controls by name: this
        // screen and its menu are gone first.
        const QPointer<QQuickItem> restore = h.screen();
        h.nav->reset(DeskRoute::welcome);
        // A QPointer turns null when its object is destroyed, so this waits for the real end of
        // the old page and not just for the change of route.
        QTRY_VERIFY_WITH_TIMEOUT(restore.isNull(), kWait);
    }

    // The start date picked by keyboard alone: arrows move the day, Page Up
    // and Page Down the month, Enter picks it; the restore gets that day.
    void theStartDateIsPickedByKeyboard() {
        h.nav->reset(DeskRoute::welcome);
        QVERIFY(press(wait("welcome-restore")));
        QVERIFY(waitRoute(DeskRoute::restore));
        QObject* model = nullptr;
        for (QObject* c : h.screen()->children())
            if (QByteArray(c->metaObject()->className()).endsWith("RestoreModel")) model = c;
        QVERIFY(model);
        QObject* entry = model->property("entry").value<QObject*>();
        QStringList found;
        // The sample phrase is used here, not the owned one, so that continuing leads on to the
        // choice of where to start and no dialog about an existing wallet comes between.
        QVERIFY(QMetaObject::invokeMethod(entry, "paste", Q_RETURN_ARG(QStringList, found),
                                          Q_ARG(QString, MockDeskWallet::samplePhrase().join(' '))));
        QObject* cont = wait("restore-continue");
        QVERIFY(waitEnabled(cont));
        QVERIFY(press(cont));
        QVERIFY(press(wait("restore-from-link")));
        QVERIFY(press(wait("start-date-pick")));
        QObject* calendar = wait("start-date-calendar");
        QVERIFY(calendar);
        QTRY_VERIFY_WITH_TIMEOUT(calendar->property("opened").toBool(), kWait);
        auto* days = qobject_cast<QQuickItem*>(wait("calendar-days"));
        QVERIFY(days);
        // The keys reach the calendar through the focus, so the grid of days must hold it before
        // the first step.
        QTRY_VERIFY_WITH_TIMEOUT(days->hasActiveFocus(), kWait);

        const QDate today = QDate::currentDate();
        // The day is taken off first and the month second, in the order of the keys, since QDate
        // shortens a date to the end of a shorter month. With today at 31 March of a common year,
        // Left gives 30 March and Page Up gives 28 February. Down gives 7 March, Up 28 February,
        // and Page Down 28 March, not 30 March. Page Down again would be 28 April, so it stops at
        // 31 March.
        const QDate back = today.addDays(-1).addMonths(-1);
        struct Step {
            Qt::Key key;
            QDate day;
        };
        // From today: a day back, a month back, a week on and back, a month
        // on; then the moves past today stop there.
        const std::vector<Step> steps{
            {Qt::Key_Left, today.addDays(-1)},
            {Qt::Key_PageUp, back},
            {Qt::Key_Down, back.addDays(7)},
            {Qt::Key_Up, back},
            {Qt::Key_PageDown, back.addMonths(1)},
            {Qt::Key_PageDown, today},
            {Qt::Key_Right, today},
            {Qt::Key_Left, today.addDays(-1)},
        };
        // A key click is handled before the call returns, so the day is compared without waiting.
        // The second check looks for the cell of that day by its ISO date, which shows that the
        // grid has followed into the right month.
        for (const auto& step : steps) {
            QTest::keyClick(h.window, step.key);
            QCOMPARE(calendar->property("_day").toDate(), step.day);
            QVERIFY2(h.find(QStringLiteral("calendar-day-") + step.day.toString(Qt::ISODate)),
                     qPrintable(step.day.toString()));
        }
        // The last step left the cursor on yesterday, so that is the day Enter must hand to the
        // model.
        QTest::keyClick(h.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!calendar->property("visible").toBool(), kWait);
        QCOMPARE(model->property("startDate").toDateTime().date(), today.addDays(-1));
        QVERIFY(model->property("dateHeight").toLongLong() > 1);
    }

    // A first save that fails part-way: the page stops being busy, its notice
    // names the failure and that nothing was kept, and saving again goes on.
    void aFailedFirstSaveSaysNothingWasSaved() {
        struct StartChoiceRefused : MemoryOnbServices {
            using MemoryOnbServices::MemoryOnbServices;
            // On at first, so the first save fails at this one service; the test turns it off
            // later to let the same page save again.
            bool refuse{true};
            // All other services behave as in the base class, so the failure comes from this step
            // alone. When not refusing, the call is passed on to the base.
            DeskTask<void> setRelayOnStart(bool on) override {
                if (refuse) co_return std::unexpected(toldAs(QStringLiteral("Start choice not stored.")));
                co_return co_await MemoryOnbServices::setRelayOnStart(on);
            }
        };
        // The pointer is kept here because `refuse` is changed while the page is using the object.
        // The earlier port is kept as well and put back at the end.
        auto services = std::make_shared<StartChoiceRefused>(h.providers->api.get());
        const auto before = fakes::swapOnboarding(h.providers->api, services);
        h.nav->reset(DeskRoute::setup, setupFirstRunArg(unlockAddedArg(QStringLiteral("w")), true, false));
        QTRY_VERIFY_WITH_TIMEOUT(h.screen() && h.screen()->objectName() == QLatin1String("setup-screen"), kWait);
        QObject* model = modelOf("SetupModel");
        QVERIFY(model);
        // The node is picked after the node list has loaded, so the loading and the pick do not
        // overlap.
        QTRY_VERIFY_WITH_TIMEOUT(model->property("nodesLoaded").toBool(), kWait);
        QVERIFY(QMetaObject::invokeMethod(model, "pickNode", Q_ARG(QString, QStringLiteral("node.example.org:3413"))));
        model->setProperty("relay", QStringLiteral("relay.example.org"));
        // Jumps straight to the last step, since the node and relay are set through the model and
        // the pages between are not under test here.
        QVERIFY(QMetaObject::invokeMethod(model, "goTo", Q_ARG(QString, QStringLiteral("review"))));
        QObject* save = wait("setup-save");
        QVERIFY(waitEnabled(save));
        QVERIFY(press(save));
        QObject* notice = wait("setup-save-failed");
        QVERIFY(notice);
        // The notice is made of three parts: the service's own reason, the advice, and the
        // statement that nothing was kept. Comparing the whole text catches a missing or reordered
        // part.
        QCOMPARE(notice->property("text").toString(),
                 QStringLiteral("Start choice not stored. Save again, or skip to keep the settings saved so far. "
                                "Nothing was saved."));
        QVERIFY(!model->property("saving").toBool());
        QVERIFY(!save->property("busy").toBool());
        QVERIFY(waitEnabled(save));
        QCOMPARE(h.nav->current(), DeskRoute::setup);

        // The same button on the same page is pressed again, with nothing filled in anew, so the
        // entries must have survived the failed save.
        services->refuse = false;
        QVERIFY(press(save));
        QVERIFY(waitRoute(DeskRoute::unlock));
        h.providers->api = before;
    }

    // Remembering fails after a good password: the wallet opens all the same
    // and the window's toast, not the page left behind, says so.
    void aKeyStoreThatFailsToRememberLeavesANoticeOverTheOpenWallet() {
        struct KeyStoreDown : MemoryOnbServices {
            using MemoryOnbServices::MemoryOnbServices;
            // The only change from the base services: they report that remembering did not work,
            // while the password itself is still accepted.
            bool notRemembered() const override { return true; }
        };
        const auto before =
            fakes::swapOnboarding(h.providers->api, std::make_shared<KeyStoreDown>(h.providers->api.get()));
        // Connected before the unlock is sent, since a signal emitted earlier than the spy would
        // be missed.
        QSignalSpy toasts(h.desk.get(), &DeskQml::toastRequested);
        h.nav->reset(DeskRoute::unlock);
        QObject* model = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(h.screen() && h.screen()->objectName() == QLatin1String("unlock-screen"), kWait);
        for (QObject* o : h.screen()->findChildren<QObject*>())
            if (QByteArray(o->metaObject()->className()).endsWith("UnlockModel")) model = o;
        QVERIFY(model);
        // The box follows the loaded list first; the tick comes after.
        QTRY_VERIFY_WITH_TIMEOUT(model->property("loaded").toBool(), kWait);
        QObject* remember = wait("unlock-remember");
        QVERIFY(remember);
        // A press toggles the box, so it is pressed only when it is not ticked yet; otherwise the
        // press would take the tick away.
        if (!remember->property("value").toBool()) QVERIFY(press(remember));
        QTRY_VERIFY_WITH_TIMEOUT(remember->property("value").toBool(), kWait);
        wait("unlock-password")->setProperty("text", QStringLiteral("correct horse battery"));
        QVERIFY(press(wait("unlock-submit")));
        QVERIFY(waitRoute(DeskRoute::overview));
        // The toast may come after the change of route, so its count is polled. It must be exactly
        // one.
        QTRY_COMPARE_WITH_TIMEOUT(toasts.count(), 1, kWait);
        // Title and text travel as one string, parted by a line break, and the tone follows as the
        // second argument of the signal.
        QCOMPARE(toasts.at(0).at(0).toString(),
                 QStringLiteral("Not remembered\nThis computer\u2019s key store is unavailable."));
        QCOMPARE(toasts.at(0).at(1).toInt(), 3);  // E.ToneRisk
        h.providers->api = before;
    }

    // In Russian the setup review's longest label ("Во время синхронизации")
    // wraps in its column instead of running under its value.
    void theSetupReviewsLabelsStayInTheirColumnInRussian() {
        // The language is changed before the page is opened, so its rows are laid out with the
        // Russian texts from the start.
        QVERIFY(h.l10n->setLanguage(QStringLiteral("ru")));
        h.nav->reset(DeskRoute::setup, setupFirstRunArg(unlockAddedArg(QStringLiteral("w")), true, false));
        QTRY_VERIFY_WITH_TIMEOUT(h.screen() && h.screen()->objectName() == QLatin1String("setup-screen"), kWait);
        QObject* model = modelOf("SetupModel");
        QVERIFY(model);
        // The row about the syncing node belongs to a setup with a local node, so that choice is
        // made before the review is shown.
        model->setProperty("local", true);
        QVERIFY(QMetaObject::invokeMethod(model, "goTo", Q_ARG(QString, QStringLiteral("review"))));
        QVERIFY(wait("setup-save"));
        // Looked at afresh each time: the rows are made again as the page settles.
        const auto overrun = [&]() -> QString {
            QList<QQuickItem*> labels;
            named(h.window->contentItem(), QStringLiteral("review-label"), labels);
            // The function returns a reason, or an empty string when all is well, so the
            // comparison below prints the last reason on failure. Too few labels means that the
            // page is not ready, and without this line an empty list would pass.
            if (labels.size() < 4) return QStringLiteral("%1 labels").arg(labels.size());
            bool longOne = false;
            for (QQuickItem* l : labels) {
                const QString text = l->property("text").toString();
                longOne = longOne || text == h.l10n->deskSetupWhileSyncing();
                // `contentWidth` is the width of the text as drawn, which exceeds the item's width
                // when a line does not wrap. Half a unit is allowed for rounding: 120.4 in a
                // column of 120 passes, 120.6 does not.
                if (l->property("contentWidth").toReal() > l->width() + 0.5)
                    return QStringLiteral("%1: drawn %2 wide in %3")
                        .arg(text)
                        .arg(l->property("contentWidth").toReal())
                        .arg(l->width());
            }
            // The longest label must have been among those measured; without it the check would
            // prove nothing about the case it was written for.
            return longOne ? QString() : QStringLiteral("no row of the syncing node");
        };
        QTRY_COMPARE_WITH_TIMEOUT(overrun(), QString(), kWait);
        // Later cases share this catalogue, so the language goes back to English.
        QVERIFY(h.l10n->setLanguage(QStringLiteral("en")));
    }

    // After a wrong password the unlock card's error takes two lines; its
    // links still stand inside a window of 1280 by 800, in English and Russian.
    void theUnlockLinksStayInTheWindowUnderATwoLineError() {
        h.window->resize(1280, 800);
        for (const char* language : {"en", "ru"}) {
            QVERIFY(h.l10n->setLanguage(QString::fromLatin1(language)));
            // Going by way of the welcome route makes each language enter the unlock route anew,
            // instead of resetting it onto itself.
            h.nav->reset(DeskRoute::welcome);
            QVERIFY(waitRoute(DeskRoute::welcome));
            h.nav->reset(DeskRoute::unlock);
            QVERIFY(wait("unlock-submit"));
            QObject* model = modelOf("UnlockModel");
            QVERIFY(model);
            QTRY_VERIFY_WITH_TIMEOUT(model->property("loaded").toBool(), kWait);
            // The demonstration refuses this password, and the model is called directly, so the
            // field and button play no part. The error kind `wrong` is awaited before measuring,
            // because the card grows only when the error is shown.
            QVERIFY(QMetaObject::invokeMethod(
                model, "unlock",
                Q_ARG(QString, QString::fromLatin1(korvo::app::desk::MockDeskWallet::kFailingPassword))));
            QTRY_COMPARE_WITH_TIMEOUT(model->property("errorKind").toString(), QStringLiteral("wrong"), kWait);
            for (const char* name : {"unlock-forgot", "unlock-add"}) {
                auto* link = qobject_cast<QQuickItem*>(wait(QString::fromLatin1(name)));
                QVERIFY(link);
                // The link's lower edge, in scene coordinates, must not pass the window's height:
                // at 800, a link ending at 790 passes and one ending at 812 fails. It is polled
                // because the layout may still be moving.
                QTRY_VERIFY2_WITH_TIMEOUT(link->mapToScene(QPointF(0, link->height())).y() <= h.window->height(),
                                          qPrintable(QStringLiteral("%1 in %2: ends at %3 of %4")
                                                         .arg(QLatin1String(name), QLatin1String(language))
                                                         .arg(link->mapToScene(QPointF(0, link->height())).y())
                                                         .arg(h.window->height())),
                                          kWait);
            }
        }
        QVERIFY(h.l10n->setLanguage(QStringLiteral("en")));
        h.window->resize(1100, 820);
    }

    // The report of two imported wallets: the first one's relay choice takes
    // its own room, so the second wallet's entry starts below its last card,
    // in a window of the usual size and in a narrow one.
    void theReportsRelayChoiceStaysClearOfTheNextWallet() {
        for (const int width : {1100, 760}) {
            h.window->resize(width, 820);
            // Each width goes through the whole import again, so the report is built at that width
            // and not merely resized.
            h.nav->reset(QStringLiteral("importWallets"));
            QTRY_VERIFY_WITH_TIMEOUT(h.screen() && h.screen()->objectName() == QLatin1String("import-wallets-screen"),
                                     kWait);
            QVERIFY(importToTheReport());
            auto* card = qobject_cast<QQuickItem*>(wait(QStringLiteral("import-relay-app-sav")));
            auto* first = qobject_cast<QQuickItem*>(wait(QStringLiteral("import-row-sav")));
            auto* second = qobject_cast<QQuickItem*>(wait(QStringLiteral("import-row-eve")));
            QVERIFY(card && first && second);
            // The card and the rows have different parents, so their edges can be compared only
            // after mapping them to the scene.
            const auto bottom = [](QQuickItem* i) { return i->mapToScene(QPointF(0, i->height())).y(); };
            const auto top = [](QQuickItem* i) { return i->mapToScene(QPointF(0, 0)).y(); };
            // The card may end level with its row, but the next row must start strictly lower.
            // With a card and row ending at 400, a next row at 412 passes and one at 400 fails.
            QTRY_VERIFY2_WITH_TIMEOUT(bottom(card) <= bottom(first) && bottom(first) < top(second),
                                      qPrintable(QStringLiteral("width %1: card ends at %2, its row at %3, the next "
                                                                "row starts at %4")
                                                     .arg(width)
                                                     .arg(bottom(card))
                                                     .arg(bottom(first))
                                                     .arg(top(second))),
                                      kWait);
        }
        h.window->resize(1100, 820);
    }

    // A relay choice the wallet refuses goes back to the kept server and is
    // told in the window's toast in the risk tone, never in a dialog of the page.
    void aRefusedRelayChoiceIsToldInARiskToast() {
        struct RefusingRelay : fakes::ForwardingOlderWallets {
            using fakes::ForwardingOlderWallets::ForwardingOlderWallets;
            // Keeping the old relay is the one call that is refused; the rest of the interface is
            // forwarded to the real implementation, so the import before it works as usual.
            DeskTask<void> keepOldRelay(QString, bool) override {
                co_return DeskResult<void>(std::unexpected(DeskError::of(QStringLiteral("store locked"))));
            }
        };
        // Held for two reasons: the refusing object is built over this port's older-wallets part,
        // and the port is put back at the end.
        const auto before = h.providers->api;
        h.providers->api = fakes::portWith(before, &fakes::Overrides::olderWallets,
                                           std::make_shared<RefusingRelay>(*before->olderWallets));
        // The node is carried over to the new port, so the page goes on working with the same one.
        h.providers->api->node = before->node;
        QSignalSpy toasts(h.desk.get(), &DeskQml::toastRequested);
        h.nav->reset(QStringLiteral("importWallets"));
        QTRY_VERIFY_WITH_TIMEOUT(h.screen() && h.screen()->objectName() == QLatin1String("import-wallets-screen"),
                                 kWait);
        QVERIFY(importToTheReport());
        QObject* app = wait(QStringLiteral("import-relay-app-sav"));
        QVERIFY(app && press(app));
        QTRY_COMPARE_WITH_TIMEOUT(toasts.count(), 1, kWait);
        QCOMPARE(toasts.at(0).at(1).toInt(), 3);  // E.ToneRisk
        QVERIFY(!toasts.at(0).at(0).toString().isEmpty());
        // After the refusal the selection must return to the kept server, so the page does not
        // show a choice that was never stored.
        QTRY_VERIFY_WITH_TIMEOUT(wait(QStringLiteral("import-relay-keep-sav"))->property("selected").toBool(), kWait);
        for (QObject* o : h.screen()->findChildren<QObject*>())
            QVERIFY2(o->objectName() != QLatin1String("import-toast"), "a dialog of the page");
        h.providers->api = before;
    }
};

// Makes the application object and runs the cases. The `moc` include after it is needed because a
// class with `Q_OBJECT` is declared in this source file and not in a header.
QTEST_MAIN(OnboardingScreensTest)
#include "onboarding_screens_test.moc"
