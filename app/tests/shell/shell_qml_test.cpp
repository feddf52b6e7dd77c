// The shell's window over the demonstration wallet: it loads with no QML
// warning, switches phone / compact / full at the scaled breakpoints, titles
// the window by the page, and locks to the unlock page; the title bar's
// menus open, take F10 and Esc, and move the page; the window buttons and
// the build label act as they should. With
// "--shots <folder>" it writes the shell's screenshots instead (under Xvfb).
#include <QtQml/qqmlextensionplugin.h>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cstdio>

#include "desk_controller.hpp"
#include "desk_qml.hpp"
#include "desk_tour.hpp"
#include "fake_capabilities.hpp"
#include "fonts.hpp"
#include "l10n/app_localizations.h"
#include "l10n/languages.h"
#include "mock_desk_node.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "shell_host.hpp"
#include "shell_reactions.hpp"
#include "shell_sources.hpp"
#include "shell_test_support.hpp"
#include "support/settled_grab.hpp"
#include "theme.hpp"
#include "toast_queue.hpp"

Q_IMPORT_QML_PLUGIN(Korvo_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_ShellPlugin)

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

QStringList warnings;
QtMessageHandler previous = nullptr;
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg) warnings << message;
    if (previous) previous(type, context, message);
}

/// The demonstration's history with an older wallet's history waiting for
/// the user, and the answers it was given.
class OldHistory : public fakes::ForwardingHistory {
  public:
    using ForwardingHistory::ForwardingHistory;
    std::vector<ImportConflict> pending;
    std::vector<std::optional<std::map<QString, QString>>> answers;
    std::vector<ImportConflict> oldHistoryConflicts() const override { return pending; }
    DeskTask<void> resolveOldHistory(std::optional<std::map<QString, QString>> choices) override {
        answers.push_back(std::move(choices));
        pending.clear();
        co_return DeskResult<void>();
    }
};

/// Two payments: a label and a sender on the first, a method on the second.
std::vector<ImportConflict> olderHistory() {
    return {ImportConflict{QStringLiteral("slate-1|label"), QStringLiteral("label"), QStringLiteral("Flat share"),
                           QStringLiteral("Rent"), 1767225600, -150000000},
            ImportConflict{QStringLiteral("slate-1|counterparty"), QStringLiteral("counterparty"),
                           QStringLiteral("http://192.168.1.5:3415"), QString(), 1767225600, -150000000},
            ImportConflict{QStringLiteral("slate-2|transport"), QStringLiteral("transport"), QStringLiteral("murabox"),
                           QStringLiteral("file"), 1767398400, 250000000}};
}

/// The demonstration's node with a restore scan at 37 % in every status.
class ScanningNodes : public fakes::ForwardingNodes {
  public:
    using ForwardingNodes::ForwardingNodes;
    DeskTask<ServiceStatus> status() override {
        auto status = co_await ForwardingNodes::status();
        if (status) status->restoreScan = RestoreScan{RestoreScanState::running, 37, std::nullopt, false};
        co_return status;
    }
};

/// One window of the shell over the demonstration wallet, as start-up builds it.
struct ShellWindow {
    std::shared_ptr<DeskProviders> providers;
    AppLocalizations catalogue;
    std::unique_ptr<DeskNav> nav;
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<DeskQml> deskQml;
    std::unique_ptr<DeskShellLock> lock;
    std::unique_ptr<DeskAutoLock> autoLock;
    std::unique_ptr<DeskCloseGuard> closeGuard;
    std::unique_ptr<DeskShellHost> host;
    std::unique_ptr<DeskWindow> window;
    std::unique_ptr<MockDeskNode> node;
    std::unique_ptr<DeskInvoices> invoices;
    std::unique_ptr<DeskShellSources> sources;
    std::unique_ptr<DeskShellReactions> reactions;
    DeskTheme* theme{nullptr};
    QQmlApplicationEngine engine;
    QQuickWindow* quick{nullptr};

    OldHistory* older{nullptr};

    /// With `olderHistory`, the wallet holds an older wallet's history
    /// question; with `scanning`, a restore scan runs.
    explicit ShellWindow(DeskRoute start, bool olderHistory = false, bool scanning = false) {
        loadShippedSettings();
        providers = std::make_shared<DeskProviders>();
        auto wallet = MockDeskWallet::create(systemDeskClock(), Millis(0));
        if (!wallet) qFatal("the demonstration wallet does not start");
        providers->api = MockDeskWallet::port(std::move(*wallet));
        if (olderHistory) {
            auto history = std::make_shared<OldHistory>(*providers->api->history);
            older = history.get();
            providers->api = fakes::portWith(providers->api, &fakes::Overrides::history, history);
        }
        if (scanning)
            providers->api = fakes::portWith(providers->api, &fakes::Overrides::nodes,
                                             std::make_shared<ScanningNodes>(providers->api->nodes));
        nav = std::make_unique<DeskNav>(start);
        controller = std::make_unique<DeskController>(providers);
        deskQml = std::make_unique<DeskQml>(controller.get(), nav.get(), providers->sending.get());
        registerDeskQml(deskQml.get());
        AppLocalizations::registerForQml(&catalogue);
        lock = std::make_unique<DeskShellLock>(controller.get(), nav.get(), providers->clock);
        auto* l = lock.get();
        autoLock = std::make_unique<DeskAutoLock>(
            providers->clock, [l] { l->lock(); }, [] { return false; });
        DeskCloseHooks hooks;
        hooks.sending = providers->sending;
        closeGuard = std::make_unique<DeskCloseGuard>(std::move(hooks));
        host = std::make_unique<DeskShellHost>(lock.get(), autoLock.get(), closeGuard.get(), true);
        // A build of its own, so the title bar looks the same at every commit.
        host->views()->setBuild(
            {QStringLiteral("26.10.24"), QStringLiteral("2"), QStringLiteral("abcdef0"), QStringLiteral("0.1.0")},
            [] { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); });
        registerShellHostQml(host.get());
        node = std::make_unique<MockDeskNode>();
        providers->api->node = node.get();
        DeskInvoices::Parts invoiceParts;
        invoiceParts.api = providers->api;
        invoiceParts.clock = providers->clock;
        invoices = std::make_unique<DeskInvoices>(std::move(invoiceParts));
        invoices->watch(controller.get());
        DeskShellSources::Parts sourceParts;
        sourceParts.invoices = invoices.get();
        sources = std::make_unique<DeskShellSources>(controller.get(), host->views(), std::move(sourceParts));
        DeskShellReactions::Parts reacting;
        reacting.controller = controller.get();
        reacting.invoices = invoices.get();
        reacting.clock = providers->clock;
        reacting.strings = [this]() -> const AppLocalizations& { return catalogue; };
        reacting.amountText = [](std::int64_t atomic) { return QString::number(double(atomic) / 1e8, 'f', 4); };
        reacting.dayText = [](const QDateTime& t) {
            return QLocale(QLocale::English).toString(t.date(), "d MMM yyyy");
        };
        reacting.methodText = [](const QString& w) { return w.left(1).toUpper() + w.mid(1); };
        reactions = std::make_unique<DeskShellReactions>(std::move(reacting));
        host->setReactions(reactions.get());
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent probe(&engine);
        probe.setData("import Korvo.Design\nimport QtQml\nQtObject {}\n", QUrl(QStringLiteral("qrc:/test/probe.qml")));
        delete probe.create();
        theme = engine.singletonInstance<DeskTheme*>(qmlTypeId("Korvo.Design", 1, 0, "DeskTheme"));
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Korvo/Shell/DeskApp.qml")));
        quick = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (!quick) qFatal("the window does not load");
        window = std::make_unique<DeskWindow>(quick);
        host->setWindow(window.get());
        quick->show();
    }

    /// Opens the demonstration wallet as its unlock page does.
    bool open() {
        bool done = false;
        providers->api->wallets.unlock(QStringLiteral("demonstration"), false).then([&](DeskResult<bool>) {
            controller->refresh().then([&](DeskResult<void>) {
                nav->reset(DeskRoute::overview);
                done = true;
            });
        });
        return QTest::qWaitFor([&] { return done; }, 10000);
    }

    static QQuickItem* find(QQuickItem* in, const QString& name) {
        if (in->objectName() == name) return in;
        for (QQuickItem* child : in->childItems())
            if (QQuickItem* hit = find(child, name)) return hit;
        return nullptr;
    }
    /// The item of that name in the visual tree.
    QQuickItem* item(const char* name) const { return find(quick->contentItem(), QLatin1String(name)); }
    /// The centre of the item of that name in the window, once the window has
    /// laid it out: positioners place their children when the window polishes
    /// for its next frame, so a control that just appeared (the shell's part
    /// of the title bar) still stands at its old place until then.
    QPoint centreOf(const char* name) {
        QSignalSpy frame(quick, &QQuickWindow::frameSwapped);
        quick->update();
        if (!frame.wait(2000)) qWarning("no frame");
        QQuickItem* i = item(name);
        return i ? i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint() : QPoint();
    }
    bool visible(const char* name) const {
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }
    /// The number of open dialogs the design system counts.
    int dialogs() {
        QQmlComponent c(&engine);
        c.setData("import QtQml\nimport Korvo.Design\nQtObject { property int n: DeskModalWatch.count }\n",
                  QUrl(QStringLiteral("qrc:/test/count.qml")));
        std::unique_ptr<QObject> o(c.create());
        return o ? o->property("n").toInt() : -1;
    }

    QString layoutAt(int width) {
        quick->resize(width, 700);
        QTest::qWait(20);
        QQuickItem* shell = item("deskShell");
        return shell ? shell->property("layout").toString() : QString();
    }
};

class ShellQmlTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { warnings.clear(); }
    void cleanup() { QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n')))); }

    void bareScreenShowsTheStartRouteWithoutShell() {
        ShellWindow w(DeskRoute::welcome);
        QTRY_VERIFY(w.item("screen-welcome"));
        QVERIFY(!w.item("deskShell"));
        QCOMPARE(w.host->title(), QString());
    }

    void breakpointsFollowTheScale_data() {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("layout");
        const struct {
            int p, w;
            const char* l;
        } rows[] = {
            {100, 599, "phone"}, {100, 600, "compact"}, {100, 999, "compact"},  {100, 1000, "full"},
            {150, 899, "phone"}, {150, 900, "compact"}, {150, 1499, "compact"}, {150, 1500, "full"},
        };
        for (const auto& r : rows) QTest::addRow("%d%% at %d", r.p, r.w) << r.p << r.w << QString::fromLatin1(r.l);
    }
    void breakpointsFollowTheScale() {
        QFETCH(int, percent);
        QFETCH(int, width);
        QFETCH(QString, layout);
        ShellWindow w(DeskRoute::unlock);
        w.theme->setPercent(percent);
        QVERIFY(w.open());
        QTRY_VERIFY(w.item("deskShell"));
        QCOMPARE(w.layoutAt(width), layout);
        const bool phone = layout == QLatin1String("phone");
        QCOMPARE(w.item("sidebar")->isVisible(), !phone);
        QCOMPARE(w.item("phoneNav")->isVisible(), phone);
        if (!phone)
            QCOMPARE(w.item("sidebar")->width(), double(w.theme->px(layout == QLatin1String("full") ? 224 : 72)));
    }

    void chipAndStatusMenusMoveThePage() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        QTRY_VERIFY(w.item("bar-wallet"));
        QCOMPARE(w.item("bar-wallet")->property("name").toString(), w.controller->walletName());
        QVERIFY(QMetaObject::invokeMethod(w.item("bar-wallet"), "toggle"));
        QTRY_VERIFY(w.visible("bar-wallet-settings"));
        QVERIFY(QMetaObject::invokeMethod(w.item("bar-wallet-settings"), "choose"));
        QTRY_COMPARE(w.nav->current(), DeskRoute::settingsAccount);
        QTRY_VERIFY(!w.item("bar-wallet")->property("menuOpen").toBool());

        // A status row closes an open dialog first, then opens its settings page.
        w.host->showDeskShortcuts();
        QTRY_COMPARE(w.dialogs(), 1);
        w.centreOf("bar-status");  // the title bar laid out
        QVERIFY(QMetaObject::invokeMethod(w.item("bar-status"), "toggle"));
        QTRY_VERIFY(w.item("status-row-node"));
        // The status menu hangs from near the window's right edge and stays inside the window.
        QQuickItem* menu = w.item("status-row-node")->parentItem()->parentItem();
        QTRY_VERIFY(menu->isVisible());
        const QRectF box = menu->mapRectToScene(QRectF(0, 0, menu->width(), menu->height()));
        QVERIFY2(box.right() <= w.quick->width(), qPrintable(QString::number(box.right())));
        QVERIFY(QMetaObject::invokeMethod(w.item("status-row-node"), "choose"));
        QTRY_COMPARE(w.nav->current(), DeskRoute::settingsNode);
        QTRY_COMPARE(w.dialogs(), 0);
    }

    void f10OpensTheAppMenuUnlessADialogIsOpen() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        QTRY_VERIFY(w.item("bar-brand"));
        w.quick->requestActivate();
        QTest::keyClick(w.quick, Qt::Key_F10);
        QTRY_VERIFY(w.item("bar-brand")->property("menuOpen").toBool());
        QTRY_VERIFY(w.item("bar-menu-lock")->hasActiveFocus());
        QTest::keyClick(w.quick, Qt::Key_F10);  // stays open
        QVERIFY(w.item("bar-brand")->property("menuOpen").toBool());
        QTest::keyClick(w.quick, Qt::Key_Escape);
        QTRY_VERIFY(!w.item("bar-brand")->property("menuOpen").toBool());

        w.host->showDeskShortcuts();
        QTRY_COMPARE(w.dialogs(), 1);
        w.host->showDeskShortcuts();  // never a second one
        QCOMPARE(w.dialogs(), 1);
        QTest::keyClick(w.quick, Qt::Key_F10);
        QTest::qWait(50);
        QVERIFY(!w.item("bar-brand")->property("menuOpen").toBool());
    }

    // The desktop's close request goes to the close guard and leaves the
    // window; the adapter's destroy closes it without asking the guard.
    void aCloseRequestGoesToTheGuardAndDestroyClosesTheWindow() {
        ShellWindow w(DeskRoute::unlock);
        QTRY_VERIFY(w.quick->isVisible());
        const bool quitting = QGuiApplication::quitOnLastWindowClosed();
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QSignalSpy guard(w.closeGuard.get(), &DeskCloseGuard::notice);
        w.quick->close();
        QTRY_COMPARE(guard.count(), 1);
        QVERIFY(w.quick->isVisible());
        QVERIFY(w.window->preventClose());

        w.window->destroy();
        QTRY_VERIFY(!w.quick->isVisible());
        QVERIFY(!w.window->preventClose());
        QCoreApplication::processEvents();
        QCOMPARE(guard.count(), 1);
        QGuiApplication::setQuitOnLastWindowClosed(quitting);
    }

    void roundButtonsAndTheBuildLabel() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        QTRY_VERIFY(w.visible("bar-lock"));
        QQuickItem* close = w.item("bar-close");
        const QPoint centre = w.centreOf("bar-close");
        QSignalSpy closeRoad(w.closeGuard.get(), &DeskCloseGuard::notice);
        // Pressed, then left before release: the pressed look goes and nothing runs.
        QTest::mouseMove(w.quick, centre);
        QTest::mousePress(w.quick, Qt::LeftButton, {}, centre);
        QVERIFY(close->property("pressed").toBool());
        QTest::mouseMove(w.quick, centre + QPoint(0, 200));
        QVERIFY(!close->property("pressed").toBool());
        QTest::mouseRelease(w.quick, Qt::LeftButton, {}, centre + QPoint(0, 200));
        QTest::qWait(50);
        QCOMPARE(closeRoad.count(), 0);
        // A click takes the close road.
        QTest::mouseClick(w.quick, Qt::LeftButton, {}, centre);
        QTRY_COMPARE(closeRoad.count(), 1);
        QCOMPARE(w.item("bar-max")->property("glyph").toString(), QStringLiteral("max"));
        QCOMPARE(w.item("bar-close")->property("label").toString(), QStringLiteral("Close"));

        QQuickItem* build = w.item("bar-build");
        QVERIFY(build);
        QVERIFY(QMetaObject::invokeMethod(build, "copy"));
        QVERIFY(build->property("copied").toBool());
        const QString info =
            QStringLiteral("Mura Razo Desktop 26.10.24 r2 (abcdef0) · core 0.1.0 · Debian GNU/Linux 12 (bookworm)");
        QCOMPARE(QGuiApplication::clipboard()->text(), info);
        QTRY_COMPARE(w.item("toast")->property("text").toString(), QStringLiteral("Build info copied\n") + info);
        QVERIFY(w.item("toast")->property("shown").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!build->property("copied").toBool(), 3000);
    }

    void nowSlotLinksAndRailOpenTheirPages() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        QTRY_VERIFY(w.item("nowSlot"));
        QVERIFY(QMetaObject::invokeMethod(w.host->views()->now(), "help"));
        QTRY_COMPARE(w.nav->current(), DeskRoute::settingsHelp);
        // The phone layout shows the rail as a row of glyphs.
        w.quick->resize(500, 700);
        QTRY_VERIFY(w.visible("rail-node"));
        QVERIFY(QMetaObject::invokeMethod(w.host->views()->rail(), "open", Q_ARG(QString, QStringLiteral("tor"))));
        QTRY_COMPARE(w.nav->current(), DeskRoute::settingsPrivacy);
    }

    // What a screen reader is told of the slot while a scan runs, and the
    // scan's line, in the window's language once it is switched.
    void theScanEntryFollowsALanguageSwitch() {
        ShellWindow w(DeskRoute::unlock, false, true);
        QVERIFY(w.open());
        QTRY_VERIFY(w.item("now-scan"));
        QObject* now = w.host->views()->now();
        auto scanLabel = [now] {
            for (const QVariant& row : now->property("rows").toList())
                if (row.toMap().value(QStringLiteral("id")) == QLatin1String("scan"))
                    return row.toMap().value(QStringLiteral("label")).toString();
            return QString();
        };
        const QString english = korvo::l10n::catalogueIn(QStringLiteral("en")).deskSlotScanning();
        QTRY_VERIFY(now->property("announce").toString().contains(english));
        QVERIFY(scanLabel().startsWith(english));
        for (const char* language : {"de", "zh"}) {
            w.catalogue.setLanguage(QLatin1String(language));
            const QString words = korvo::l10n::catalogueIn(QLatin1String(language)).deskSlotScanning();
            QCOMPARE_NE(words, english);
            QTRY_VERIFY2(now->property("announce").toString().contains(words),
                         qPrintable(now->property("announce").toString()));
            QVERIFY(!now->property("announce").toString().contains(english));
            QVERIFY2(scanLabel().startsWith(words), qPrintable(scanLabel()));
        }
    }

    // A now line whose title and detail do not fit one line puts the detail
    // below, and a title still too long alone takes a second line: what the
    // wallet waits for is read whole ("Локальный узел ждёт пиров", not "ждё…").
    void aLongNowLineKeepsItsTitleWhole_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::newRow("ru") << QStringLiteral("Локальный узел ждёт пиров") << QStringLiteral("0 из 8 пиров");
        QTest::newRow("zh") << QStringLiteral("本地节点正在等待对等节点") << QStringLiteral("0/8 个对等节点");
    }
    void aLongNowLineKeepsItsTitleWhole() {
        QFETCH(QString, title);
        QFETCH(QString, detail);
        ShellWindow w(DeskRoute::unlock);
        QQmlComponent c(&w.engine);
        c.setData(
            "import QtQuick\nimport Korvo.Shell\n"
            "DeskNowLine { width: 208; property string t; property string d\n"
            "  item: ({ id: \"node\", title: t, detail: d, icon: \"node\", tone: \"info\", more: 0, progress: -1,\n"
            "           stacked: false, strong: false, tappable: false, tip: \"\", label: t }) }\n",
            QUrl(QStringLiteral("qrc:/test/now-line.qml")));
        std::unique_ptr<QObject> made(c.beginCreate(w.engine.rootContext()));
        auto* line = qobject_cast<QQuickItem*>(made.get());
        QVERIFY2(line, qPrintable(c.errorString()));
        line->setProperty("t", title);
        line->setProperty("d", detail);
        c.completeCreate();
        line->setParentItem(w.quick->contentItem());
        QQuickItem* shownTitle = ShellWindow::find(line, QStringLiteral("now-title-node"));
        QQuickItem* below = ShellWindow::find(line, QStringLiteral("now-detail-node"));
        QVERIFY(shownTitle && below);
        QTRY_VERIFY(shownTitle->width() > 0);
        QVERIFY2(!shownTitle->property("truncated").toBool(), qPrintable(title));
        QVERIFY(below->isVisible());
        QCOMPARE(below->property("text").toString(), detail);
        // The line makes room for what it holds.
        QVERIFY(line->implicitHeight() >= shownTitle->height() + below->height());
    }

    // A line without an action (offline on the advanced page, a download,
    // a send on the Send page) still tells its hint and the items past the
    // first two in its tooltip when pointed at.
    void anInertNowLineShowsItsTooltip() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        QQmlComponent c(&w.engine);
        c.setData(
            "import QtQuick\nimport Korvo.Shell\n"
            "DeskNowLine { width: 208\n"
            "  item: ({ id: \"offline\", title: \"Offline\", detail: \"\", icon: \"wifi-off\", tone: \"neutral\",\n"
            "           more: 1, progress: -2, stacked: false, strong: false, tappable: false,\n"
            "           tip: \"Offline\\nnothing is sent or received\\nSending payment\", label: \"Offline\" }) }\n",
            QUrl(QStringLiteral("qrc:/test/now-inert-line.qml")));
        std::unique_ptr<QObject> made(c.create(w.engine.rootContext()));
        auto* line = qobject_cast<QQuickItem*>(made.get());
        QVERIFY2(line, qPrintable(c.errorString()));
        line->setParentItem(w.quick->contentItem());
        line->setPosition(QPointF(40, 200));
        line->setZ(1000);
        QTRY_VERIFY(line->height() > 0);
        // The line's tooltip: the one item under it that says whether it is opened.
        std::function<QQuickItem*(QQuickItem*)> tipIn = [&](QQuickItem* in) -> QQuickItem* {
            if (in != line && in->metaObject()->indexOfProperty("opened") >= 0) return in;
            for (QQuickItem* child : in->childItems())
                if (QQuickItem* hit = tipIn(child)) return hit;
            return nullptr;
        };
        QQuickItem* tip = tipIn(line);
        QVERIFY(tip);
        const QPoint at = line->mapToScene(QPointF(line->width() / 2, line->height() / 2)).toPoint();
        QTest::mouseMove(w.quick, at - QPoint(0, 30));
        QTest::mouseMove(w.quick, at);
        QTRY_VERIFY(tip->property("opened").toBool());
        // Nothing to run: a click neither moves the page nor fails.
        const DeskRoute before = w.nav->current();
        QTest::mouseClick(w.quick, Qt::LeftButton, {}, at);
        QCOMPARE(w.nav->current(), before);
    }

    // A window that changes size while a step still looks for its marks
    // measures again without ending that search: the step's reveal and the
    // focus on Next still follow once it is placed.
    void aResizeWhileAStepLooksForItsMarksKeepsTheSearchAndTheReveal() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        DeskTourController* tour = w.host->views()->tour();
        tour->startTour();
        QQuickItem* overlay = nullptr;
        QTRY_VERIFY((overlay = w.item("tourOverlay")));
        // This window's pages carry no marks, so the step retries; the test
        // holds it in its search while the window changes size.
        QTRY_VERIFY(overlay->property("tries").toInt() < 12);
        overlay->setProperty("tries", 100000);
        const double wide = overlay->width();
        w.quick->resize(w.quick->width() - 40, w.quick->height() - 20);
        QTRY_VERIFY(overlay->width() < wide);
        const int left = overlay->property("tries").toInt();
        QTRY_VERIFY2(overlay->property("tries").toInt() < left - 2, "the size change ended the search");
        overlay->setProperty("tries", 0);
        QTRY_VERIFY(overlay->property("hasNav").toBool());
        QTRY_COMPARE(overlay->property("reveal").toDouble(), 1.0);
        QTRY_VERIFY(w.item("tourNext")->hasActiveFocus());
        QTest::keyClick(w.quick, Qt::Key_Escape);
        QTRY_VERIFY(!tour->isOpen());
    }

    void tourWalksThePagesByKeyAndEndsOnTheOverview() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        DeskTourController* tour = w.host->views()->tour();
        tour->startTour();
        QTRY_VERIFY(w.visible("tourBubble"));
        QQuickItem* overlay = w.item("tourOverlay");
        QVERIFY(overlay);
        const int steps = int(tour->steps().size());
        QCOMPARE(w.item("tourCounter")->property("text").toString(), QStringLiteral("1 of %1").arg(steps));
        // This window has no screens, so no page marks: after its retries the
        // step shows without a hole, the sidebar entry still ringed.
        QTRY_VERIFY(overlay->property("hasNav").toBool());
        QVERIFY(!overlay->property("hasTarget").toBool());
        QVERIFY(!w.visible("tourBack"));
        QTRY_VERIFY(w.item("tourNext")->hasActiveFocus());
        QTest::keyClick(w.quick, Qt::Key_Left);  // nothing before the first step
        QCOMPARE(overlay->property("index").toInt(), 0);
        QTest::keyClick(w.quick, Qt::Key_Right);
        QTRY_COMPARE(w.nav->current(), DeskRoute::send);
        QTRY_VERIFY(w.visible("tourBack"));
        QTRY_VERIFY(overlay->property("hasNav").toBool());
        QTRY_VERIFY(w.item("tourNext")->hasActiveFocus());
        QTest::keyClick(w.quick, Qt::Key_Left);
        QTRY_COMPARE(w.nav->current(), DeskRoute::overview);
        // On to the last step: its primary button reads "Done" and Enter ends the tour.
        for (int i = 1; i < steps; ++i) {
            QTRY_VERIFY(w.item("tourNext")->hasActiveFocus());
            QTest::keyClick(w.quick, Qt::Key_Return);
            QTRY_COMPARE(overlay->property("index").toInt(), i);
        }
        QCOMPARE(w.nav->current(), DeskRoute::settingsHelp);
        QTRY_COMPARE(w.item("tourNext")->property("text").toString(), QStringLiteral("Done"));
        QTRY_VERIFY(w.item("tourNext")->hasActiveFocus());
        QTest::keyClick(w.quick, Qt::Key_Return);
        QTRY_VERIFY(!tour->isOpen());
        QTRY_COMPARE(w.nav->current(), DeskRoute::overview);
        QTRY_VERIFY(!w.item("tourOverlay"));
        QVERIFY(tour->seen());
        // A marked element on the first page: the hole is cut around it,
        // 8 inside the overlay's edges and 12 above the bubble.
        QQmlComponent mark(&w.engine);
        mark.setData(
            "import QtQuick\nimport Korvo.Desk\n"
            "Rectangle { x: 300; y: 40; width: 400; height: 2000; TourTarget.tourId: \"balance\" }\n",
            QUrl(QStringLiteral("qrc:/test/mark.qml")));
        std::unique_ptr<QQuickItem> marked(qobject_cast<QQuickItem*>(mark.create()));
        QVERIFY(marked);
        marked->setParentItem(w.item("deskShell"));
        tour->startTour();
        QTRY_VERIFY(w.item("tourOverlay") && w.item("tourOverlay")->property("hasTarget").toBool());
        {
            QQuickItem* o = w.item("tourOverlay");
            QQuickItem* bubble = w.item("tourBubble");
            const QRectF hole = o->property("target").toRectF();
            const QRectF want = marked->mapRectToItem(o, QRectF(0, 0, 400, 2000));
            QCOMPARE(hole.left(), want.left());
            QCOMPARE(hole.top(), want.top());
            QCOMPARE(hole.bottom(), bubble->y() - w.theme->px(12));
        }
        QTest::keyClick(w.quick, Qt::Key_Escape);
        QTRY_VERIFY(!tour->isOpen());
        marked.reset();
        // Esc and a tap on the scrim end it as well.
        tour->startTour();
        QTRY_VERIFY(w.visible("tourBubble"));
        QTRY_VERIFY(w.item("tourNext")->hasActiveFocus());
        QTest::keyClick(w.quick, Qt::Key_Escape);
        QTRY_VERIFY(!tour->isOpen());
        tour->startTour();
        QTRY_VERIFY(w.visible("tourBubble"));
        QQuickItem* again = w.item("tourOverlay");
        QVERIFY(again);
        QTRY_VERIFY(again->property("hasNav").toBool());
        QTest::mouseClick(w.quick, Qt::LeftButton, {}, again->mapToScene(QPointF(10, again->height() / 2)).toPoint());
        QTRY_VERIFY(!tour->isOpen());
    }

    // Esc puts tips away on every page: in the shell, and on the pages outside
    // it (the unlock page, where the shell is not even made).
    void escPutsAwayOpenTipsAndOnlyThen_data() {
        QTest::addColumn<bool>("inShell");
        QTest::addRow("in the shell") << true;
        QTest::addRow("on the unlock page") << false;
    }
    void escPutsAwayOpenTipsAndOnlyThen() {
        QFETCH(bool, inShell);
        ShellWindow w(DeskRoute::unlock);
        if (inShell) {
            QVERIFY(w.open());
            QTRY_VERIFY(w.item("deskShell"));
        } else {
            QTRY_VERIFY(w.item("deskRoot"));
            QVERIFY(!w.item("deskShell"));
        }
        QQmlComponent c(&w.engine);
        c.setData(
            "import QtQuick\nimport Korvo.Design\n"
            "Item { property bool pointed: true; width: 40; height: 20\n"
            "  ETip { objectName: 'test-tip'; delay: 0; text: 'A tip'; visible: parent.pointed } }\n",
            QUrl(QStringLiteral("qrc:/test/tip.qml")));
        std::unique_ptr<QQuickItem> pointed(qobject_cast<QQuickItem*>(c.create()));
        QVERIFY2(pointed, qPrintable(c.errorString()));
        pointed->setParentItem(w.item(inShell ? "deskShell" : "deskRoot"));
        QObject* tip = pointed->findChild<QObject*>(QStringLiteral("test-tip"));
        QVERIFY(tip);
        QTRY_VERIFY(tip->property("opened").toBool());
        QTest::keyClick(w.quick, Qt::Key_Escape, Qt::ShiftModifier);  // Shift+Esc is not Esc
        QVERIFY(tip->property("opened").toBool());
        QTest::keyClick(w.quick, Qt::Key_Escape);
        QTRY_VERIFY(!tip->property("opened").toBool());
        // Pointed at anew, the tip opens again.
        pointed->setProperty("pointed", false);
        pointed->setProperty("pointed", true);
        QTRY_VERIFY(tip->property("opened").toBool());
        pointed.reset();
        // With no tip open, Esc is the open dialog's again.
        w.host->showDeskShortcuts();
        QTRY_COMPARE(w.dialogs(), 1);
        QTest::keyClick(w.quick, Qt::Key_Escape);
        QTRY_COMPARE(w.dialogs(), 0);
    }

    void titleFollowsThePageAndLockReturnsToUnlock() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        QTRY_COMPARE(w.host->title(), QStringLiteral("Overview · Mura Razo Desktop"));
        w.nav->go(DeskRoute::importTx);
        QTRY_COMPARE(w.host->title(), QStringLiteral("Import transaction · Mura Razo Desktop"));
        w.nav->go(DeskRoute::settingsAbout, QStringLiteral("ignored"));
        QTRY_COMPARE(w.host->title(), QStringLiteral("Settings · Mura Razo Desktop"));
        QVERIFY(w.item("screen-settingsAbout"));  // an argument it takes none of: shown all the same
        QVERIFY(w.autoLock->active());
        w.lock->lock();
        QTRY_COMPARE(w.nav->current(), DeskRoute::unlock);
        QVERIFY(!w.controller->unlocked());
        QTRY_VERIFY(!w.autoLock->active());  // the countdown lives with the shell only
        QTRY_VERIFY(!w.item("deskShell"));
    }

    void theTitleBarIsLeftOutOnlyOnANarrowViewWithoutASystemWindow_data() {
        QTest::addColumn<bool>("system");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("bar");
        QTest::newRow("system window, narrow") << true << 480 << true;
        QTest::newRow("system window, wide") << true << 900 << true;
        QTest::newRow("plain view, narrow") << false << 480 << false;
        QTest::newRow("plain view, wide") << false << 900 << true;
    }
    void theTitleBarIsLeftOutOnlyOnANarrowViewWithoutASystemWindow() {
        QFETCH(bool, system);
        QFETCH(int, width);
        QFETCH(bool, bar);
        ShellWindow w(DeskRoute::unlock);
        if (!system) w.host->setWindow(nullptr);
        w.quick->resize(width, 700);
        QTRY_COMPARE(w.quick->width(), width);
        QTRY_COMPARE(w.visible("titleBar"), bar);
        // The page takes the whole height the bar leaves.
        QQuickItem* root = w.item("deskRoot");
        QVERIFY(root);
        QTRY_COMPARE(root->y(), bar ? double(w.theme->px(40)) : 0.0);
    }

    void theContentIsVeiledWhileTheWindowHasNotTheFocus() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        QTRY_VERIFY(w.quick->isActive());
        // The veil of the moments before the window took the focus fades out.
        QTRY_VERIFY(!w.visible("unfocused-veil"));
        // Another window takes the focus: the content is veiled, the title bar is not.
        QWindow other;
        other.resize(50, 50);
        other.show();
        other.requestActivate();
        QTRY_VERIFY(!w.quick->isActive());
        QQuickItem* veil = w.item("unfocused-veil");
        QVERIFY(veil);
        QTRY_COMPARE(veil->opacity(), 0.18);
        QQuickItem* root = w.item("deskRoot");
        QVERIFY(root);
        QCOMPARE(veil->mapToScene(QPointF(0, 0)), root->mapToScene(QPointF(0, 0)));
        QCOMPARE(veil->size(), root->size());
        QVERIFY(veil->mapToScene(QPointF(0, 0)).y() > 0);
        // Back to the window: the veil goes.
        w.quick->requestActivate();
        QTRY_VERIFY(!w.visible("unfocused-veil"));
    }

    void pageSelectionHasItsMenuOutsideDialogs() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        QTRY_VERIFY(w.item("page-selectable"));
        // This program holds no screens: the page gets a text of its own.
        QQmlComponent c(&w.engine);
        c.setData("import QtQuick\nText { text: \"Balance 12.5 MURA\" }\n", QUrl(QStringLiteral("qrc:/test/text.qml")));
        auto* text = qobject_cast<QQuickItem*>(c.create());
        QVERIFY(text);
        text->setParentItem(w.item("screen-overview"));
        const QPoint at = w.centreOf("page-selectable");
        QTest::mouseClick(w.quick, Qt::RightButton, {}, at);
        QTRY_VERIFY(w.visible("selection-copy"));
        QVERIFY(!w.item("selection-copy")->isEnabled());  // nothing selected yet
        QTest::keyClick(w.quick, Qt::Key_Return);         // Select all has the focus
        QTRY_VERIFY(!w.visible("selection-copy"));
        QVERIFY(w.item("page-selectable")->property("hasSelection").toBool());
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(w.quick, Qt::RightButton, {}, at);
        QTRY_VERIFY(w.visible("selection-copy"));
        QVERIFY(w.item("selection-copy")->isEnabled());
        QTest::keyClick(w.quick, Qt::Key_Return);  // Copy has the focus
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Balance 12.5 MURA"));
        QVERIFY(w.item("page-selectable")->property("hasSelection").toBool());
    }

    void backStepsInsideAMultiStepPageFirst() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        w.nav->go(DeskRoute::activity);
        QTRY_VERIFY(w.item("screen-activity"));
        QQmlComponent c(&w.engine);
        c.setData(
            "import QtQuick\nimport Korvo.Design\nDeskStepBack { property int steps: 0; onBack: function() { steps++ } "
            "}\n",
            QUrl(QStringLiteral("qrc:/test/step.qml")));
        std::unique_ptr<QQuickItem> step(qobject_cast<QQuickItem*>(c.create()));
        QVERIFY(step);
        step->setParentItem(w.item("screen-activity"));
        w.quick->requestActivate();
        QTest::keyClick(w.quick, Qt::Key_Backspace);
        QTRY_COMPARE(step->property("steps").toInt(), 1);
        QCOMPARE(w.nav->current(), DeskRoute::activity);
        step.reset();
        QTest::keyClick(w.quick, Qt::Key_Backspace);
        QTRY_COMPARE(w.nav->current(), DeskRoute::overview);
    }

    void anOlderWalletsHistoryIsAskedAndTheChoicesGoToTheWallet() {
        ShellWindow w(DeskRoute::unlock, true);
        QVERIFY(w.open());
        QTRY_VERIFY(w.reactions->mounted());
        w.older->pending = olderHistory();
        w.controller->refresh().then([](DeskResult<void>) {});
        QTRY_VERIFY(w.visible("history-conflict-mine-slate-1|label"));
        QCOMPARE(w.dialogs(), 1);
        QQuickItem* day = w.item("history-conflict-day-0");
        QVERIFY(day);
        QCOMPARE(day->property("text").toString(), QStringLiteral("1 Jan 2026"));
        QCOMPARE(w.item("history-conflict-amount-1")->property("text").toString(), QStringLiteral("+2.5000 MURA"));
        // The absent sender reads "empty"; the older side is the old wallet's.
        QCOMPARE(w.item("history-conflict-mine-slate-1|counterparty")->property("text").toString(),
                 QStringLiteral("empty"));
        QCOMPARE(w.item("history-conflict-theirs-slate-1|label")->property("title").toString(),
                 QStringLiteral("Old wallet"));
        QCOMPARE(w.item("history-conflicts-apply")->property("text").toString(), QStringLiteral("Apply"));

        // A click outside does not close it.
        QTest::mouseClick(w.quick, Qt::LeftButton, {}, QPoint(8, w.quick->height() - 8));
        QCOMPARE(w.dialogs(), 1);

        QTest::mouseClick(w.quick, Qt::LeftButton, {}, w.centreOf("history-conflict-theirs-slate-1|label"));
        QTRY_VERIFY(w.item("history-conflict-theirs-slate-1|label")->property("selected").toBool());
        QVERIFY(!w.item("history-conflict-mine-slate-1|label")->property("selected").toBool());
        QTest::mouseClick(w.quick, Qt::LeftButton, {}, w.centreOf("history-conflicts-apply"));
        QTRY_COMPARE(w.older->answers.size(), size_t(1));
        QVERIFY(w.older->answers[0].has_value());
        const std::map<QString, QString> want{{QStringLiteral("slate-1|counterparty"), QStringLiteral("false")},
                                              {QStringLiteral("slate-1|label"), QStringLiteral("true")},
                                              {QStringLiteral("slate-2|transport"), QStringLiteral("false")}};
        QCOMPARE(*w.older->answers[0], want);
        QTRY_COMPARE(w.dialogs(), 0);

        // Asked again, Esc closes it with no answer: the history is set aside.
        w.older->pending = olderHistory();
        w.controller->refresh().then([](DeskResult<void>) {});
        QTRY_COMPARE(w.dialogs(), 1);
        QTRY_VERIFY(w.visible("history-conflicts-cancel"));
        QTest::keyClick(w.quick, Qt::Key_Escape);
        QTRY_COMPARE(w.older->answers.size(), size_t(2));
        QVERIFY(!w.older->answers[1].has_value());
        QTRY_COMPARE(w.dialogs(), 0);
    }

    // The window's dialogs are made at their first question, not with the
    // window, and the one made is the one every later question opens.
    void theWindowsDialogsAreMadeAtTheirFirstQuestion_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("ask");
        QTest::newRow("send running") << QStringLiteral("sendRunningDialog") << 0;
        QTest::newRow("update ready") << QStringLiteral("update-ready") << 1;
        QTest::newRow("shortcuts") << QStringLiteral("shortcutsDialog") << 2;
    }
    void theWindowsDialogsAreMadeAtTheirFirstQuestion() {
        QFETCH(QString, dialog);
        QFETCH(int, ask);
        ShellWindow w(DeskRoute::unlock);
        QTRY_VERIFY(w.visible("screen-unlock"));
        auto made = [&] { return w.quick->findChildren<QObject*>(dialog); };
        QVERIFY(made().isEmpty());
        QVERIFY(!w.item("deskClosing"));
        auto question = [&] {
            if (ask == 0) emit w.closeGuard->askAboutSend();
            if (ask == 1) emit w.host->updateReady();
            if (ask == 2) emit w.host->showShortcuts();
        };
        question();
        QTRY_COMPARE(w.dialogs(), 1);
        const auto first = made();
        QCOMPARE(first.size(), 1);
        QTRY_VERIFY(first[0]->property("opened").toBool());
        QTest::keyClick(w.quick, Qt::Key_Escape);
        QTRY_COMPARE(w.dialogs(), 0);
        QTRY_VERIFY(!first[0]->property("visible").toBool());
        question();
        QTRY_COMPARE(w.dialogs(), 1);
        QCOMPARE(made(), first);
    }

    void hiddenRoutesShowTheOverviewAndInvoiceNoticesToast() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        QTRY_VERIFY(w.item("deskShell"));
        const bool invoicesShown = w.reactions->invoicesShown();
        w.nav->go(DeskRoute::invoices);
        QTRY_COMPARE(w.item("deskShell")->property("route").toString(),
                     invoicesShown ? QStringLiteral("invoices") : QStringLiteral("overview"));
        QCOMPARE(w.nav->current(), DeskRoute::invoices);  // the history keeps the place
        QCOMPARE(w.visible("nav-invoices"), invoicesShown);
        QCOMPARE(w.visible("nav-outputs"), w.reactions->outputsShown());

        QTRY_VERIFY(w.reactions->mounted());
        emit w.invoices->notice(InvoiceNotice{InvoiceNoticeKind::declined, QStringLiteral("Northwind"), 0});
        QTRY_COMPARE(w.item("toast")->property("text").toString(), QStringLiteral("Northwind declined your invoice."));
    }

    void aToastShownWhileADialogIsOpenIsDrawnAboveIt() {
        ShellWindow w(DeskRoute::unlock);
        QVERIFY(w.open());
        QQuickItem* toast = w.item("toast");
        QVERIFY(toast);
        // With an action, so that it stays long enough for a loaded machine to open the dialog.
        w.host->toasts()->show(QStringLiteral("An invoice from Carol was declined"), 3,
                               {QStringLiteral("Open"), [] {}});
        QTRY_COMPARE(toast->opacity(), 1.0);
        // Inside its rounded corners, where only the toast is drawn.
        const qreal inset = toast->property("radius").toReal() + 1;
        const QRect at =
            toast->mapRectToScene(QRectF(inset, inset, toast->width() - 2 * inset, toast->height() - 2 * inset))
                .toAlignedRect();
        const QImage alone = w.quick->grabWindow().copy(at);
        // A dialog with its scrim over the whole window: the toast is drawn as it was.
        w.host->showDeskShortcuts();
        QTRY_COMPARE(w.dialogs(), 1);
        QObject* dialog = w.quick->findChild<QObject*>(QStringLiteral("shortcutsDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(toast->property("shown").toBool());
        QCOMPARE(w.quick->grabWindow().copy(at), alone);
    }

    void toastsAskedTogetherShowInTurnAndOnlyOneWithAnActionHasAButton() {
        ShellWindow w(DeskRoute::unlock);
        DeskToasts* toasts = w.host->toasts();
        int ran = 0;
        toasts->show(QStringLiteral("First notice"), 3);
        toasts->show(QStringLiteral("Second notice"), 1, {QStringLiteral("Verify"), [&ran] { ++ran; }});
        QQuickItem* toast = w.item("toast");
        QVERIFY(toast);
        QTRY_VERIFY(toast->isVisible());
        QCOMPARE(toast->property("text").toString(), QStringLiteral("First notice"));
        QVERIFY(!w.visible("toastAction"));
        toasts->dismiss();
        QTRY_COMPARE(toast->property("text").toString(), QStringLiteral("Second notice"));
        QTRY_VERIFY(w.visible("toastAction"));
        QCOMPARE(w.item("toastAction")->property("text").toString(), QStringLiteral("Verify"));
        QTest::mouseClick(w.quick, Qt::LeftButton, {}, w.centreOf("toastAction"));
        QCOMPARE(ran, 1);
        QTRY_VERIFY(!toast->isVisible());
    }

    void aToastCarriesTheIconOfItsTone() {
        // Tones as the theme numbers them: neutral, ok, warn, risk, info, gold.
        const struct {
            int tone;
            const char* icon;
        } cases[] = {{0, "info"}, {1, "check"}, {2, "warning"}, {3, "error"}, {4, "info"}, {5, "check"}};
        ShellWindow w(DeskRoute::unlock);
        DeskToasts* toasts = w.host->toasts();
        QQuickItem* toast = w.item("toast");
        QVERIFY(toast);
        for (const auto& c : cases) {
            const QString text = QStringLiteral("Notice of tone %1").arg(c.tone);
            toasts->show(text, c.tone);
            QTRY_COMPARE(toast->property("text").toString(), text);
            QTRY_VERIFY(w.visible("toastIcon"));
            QCOMPARE(w.item("toastIcon")->property("name").toString(), QString::fromLatin1(c.icon));
            toasts->dismiss();
        }
    }
};

/// Writes welcome, unlock and the open shell in both themes: the shell with
/// each title-bar menu open, the shortcuts sheet, and the compact and phone
/// layouts; in German the app menu and the shortcuts sheet once more.
int shots(const QString& folder) {
    QDir().mkpath(folder);
    bool ok = true;
    auto save = [&](ShellWindow& w, const QString& what, const QString& theme) {
        // The focused look: an inactive window dims its content and the brand.
        w.quick->requestActivate();
        if (!QTest::qWaitForWindowActive(w.quick, 3000)) std::printf("the window did not get the focus\n");
        QTest::qWait(400);
        const QString name = QStringLiteral("%1/shell-%2-%3.png").arg(folder, what, theme);
        const QImage shot = korvo::app::testing::grabExpected(w.quick, name);
        ok = shot.save(name) && ok;
        std::printf("%s\n", qPrintable(name));
    };
    for (const bool dark : {true, false}) {
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const DeskRoute start : {DeskRoute::welcome, DeskRoute::unlock}) {
            ShellWindow w(start);
            w.theme->setDark(dark);
            w.quick->resize(1280, 800);
            save(w, deskRouteName(start), theme);
        }
        for (const char* language : {"en", "de"}) {
            const bool english = QLatin1String(language) == QLatin1String("en");
            if (!english && !dark) continue;
            ShellWindow w(DeskRoute::unlock);
            w.theme->setDark(dark);
            w.catalogue.setLanguage(QLatin1String(language));
            w.quick->resize(1280, 800);
            if (!w.open()) return 1;
            const QString suffix = english ? QString() : QStringLiteral("-") + QLatin1String(language);
            if (suffix.isEmpty()) save(w, QStringLiteral("overview"), theme);
            for (const char* menu : {"bar-brand", "bar-wallet", "bar-status"}) {
                if (!suffix.isEmpty() && QLatin1String(menu) != QLatin1String("bar-brand")) continue;
                QMetaObject::invokeMethod(w.item(menu), "toggle");
                save(w, QLatin1String(menu) + suffix, theme);
                QMetaObject::invokeMethod(w.item(menu), "close");
                QTest::qWait(200);
            }
            w.host->showDeskShortcuts();
            save(w, QStringLiteral("shortcuts") + suffix, theme);
            QTest::keyClick(w.quick, Qt::Key_Escape);
            if (!suffix.isEmpty()) continue;
            w.quick->resize(900, 800);
            save(w, QStringLiteral("compact"), theme);
            w.quick->resize(500, 800);
            save(w, QStringLiteral("phone"), theme);
        }
        {
            // An older wallet's history question over the overview, the file's side of one detail chosen.
            ShellWindow w(DeskRoute::unlock, true);
            w.theme->setDark(dark);
            w.quick->resize(1280, 800);
            if (!w.open()) return 1;
            if (!QTest::qWaitFor([&] { return w.reactions->mounted(); }, 5000)) return 1;
            w.older->pending = olderHistory();
            w.controller->refresh().then([](DeskResult<void>) {});
            if (!QTest::qWaitFor([&] { return w.dialogs() == 1; }, 5000)) return 1;
            w.reactions->oldHistory()->choose(QStringLiteral("slate-2|transport"), true);
            save(w, QStringLiteral("history-conflicts"), theme);
        }
        {
            // The tour's first step over the overview.
            ShellWindow w(DeskRoute::unlock);
            w.theme->setDark(dark);
            w.quick->resize(1280, 800);
            if (!w.open()) return 1;
            w.host->views()->tour()->startTour();
            // Once the step is placed (its retries over) and its rings have faded in.
            const bool placed = QTest::qWaitFor(
                [&] {
                    QQuickItem* o = w.item("tourOverlay");
                    return o && o->property("hasNav").toBool() && o->property("reveal").toDouble() >= 1.0;
                },
                5000);
            if (!placed) {
                std::fprintf(stderr, "the tour's first step was not placed\n");
                ok = false;
            }
            save(w, QStringLiteral("tour"), theme);
        }
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    loadDesignFonts();
    QGuiApplication::setFont(QFont(QStringLiteral("Montserrat")));
    previous = qInstallMessageHandler(collect);
    // The tour opens here only when a test asks for it.
    setDeskTourAuto(false);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--shots")) return shots(args[2]);
    ShellQmlTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "shell_qml_test.moc"
