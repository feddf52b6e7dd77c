// Loads every wallet screen offscreen on the demonstration wallet, in both
// themes and at a narrow and a wide size, drives the main paths through the
// controls' object names, and fails on any QML warning.
#include <QtQml/qqml.h>
#include <QAccessible>
#include <QColor>
#include <QFontMetricsF>
#include <QJSValue>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "activity_model.hpp"
#include "overview_model.hpp"
#include "tx_detail_model.hpp"
#include "tx_details_model.hpp"
#include "wallet_screens_harness.hpp"

#include <QtQml/qqmlextensionplugin.h>

// The overview offers the history import with the settings pages' dialog.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)

using namespace korvo::app::desk::wallet;
using korvo::app::desk::Tx;

namespace {

/// An item by its object name, in the visual tree (delegates included).
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    // Searches depth first, the item itself included, and gives the first match whether it is
    // shown or hidden.
    if (item->objectName() == name) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* hit = findIn(c, name)) return hit;
    return nullptr;
}
// Asks the QObject tree first and the visual tree second, because a delegate made by a view or
// repeater may have no QObject parent below the window. The match may be hidden, so callers check
// isVisible() where it matters.
QQuickItem* find(QQuickWindow* w, const char* name) {
    if (auto* o = w->findChild<QQuickItem*>(QString::fromLatin1(name))) return o;
    return findIn(w->contentItem(), QString::fromLatin1(name));
}

// Sends a real mouse click to the middle of the item, so the item has to lie inside the window and
// nothing may cover it. A missing item is recorded as a failure and leaves click() only; the
// calling case runs on.
void click(QQuickWindow* w, QQuickItem* item) {
    QVERIFY(item);
    const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(w, Qt::LeftButton, {}, c.toPoint());
}
/// Presses a control below the fold the way a keyboard user does.
void press(QQuickItem* item) {
    QVERIFY(item);
    // Calls `clicked` by name instead of sending a mouse event, so the control's place in the
    // window does not matter.
    QVERIFY(QMetaObject::invokeMethod(item, "clicked"));
}

/// A window holding the balance panel alone, over a view model of its own
/// (`vm`) that a test fills: loading at first, without cells.
constexpr const char* kBalanceWindow = R"(import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import Korvo.Design
import Korvo.Screens.Wallet
Window {
    id: w
    visible: true
    color: Theme.background
    property alias vm: vm
    QtObject {
        id: vm
        property bool loading: true
        property bool empty: false
        property bool updating: false
        property bool offline: false
        property bool nodeDown: false
        property bool hideAmounts: false
        property string amountWhole: "1.281"
        property string amountRest: ",5262"
        property string amountExact: "1.281,52620000 MURA"
        property int minConfirmations: 6
        property var cells: []
    }
    ColumnLayout {
        width: w.width
        spacing: 0
        BalancePanel { objectName: "balance"; Layout.fillWidth: true; vm: vm }
    }
}
)";

/// A breakdown cell as the overview's model gives it.
QVariantMap balanceCell(const char* label, const char* amount, const char* icon) {
    // Label and amount are read as UTF-8 because the German labels hold umlauts; the icon names
    // are plain ASCII. The cell is neither loading nor zero, so the tests work with cells in their
    // settled state.
    return QVariantMap{{QStringLiteral("label"), QString::fromUtf8(label)},
                       {QStringLiteral("amount"), QString::fromUtf8(amount)},
                       {QStringLiteral("loading"), false},
                       {QStringLiteral("zero"), false},
                       {QStringLiteral("icon"), QString::fromLatin1(icon)}};
}
}  // namespace

// All cases share one harness, and with it one wallet, one QML engine and one set of singletons.
// What a case changes therefore outlives it: language, route and hidden amounts are put back by
// the case that changed them, while labels and payment details stay changed for the cases after
// it. Qt Test runs the slots in the order they are declared.
class WalletScreensTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::ScreensHarness> h;

  private slots:
    void initTestCase() {
        // Installs the log handler before the harness exists, so that warnings from building it
        // are collected as well.
        testing::qmlWarnings();
        h = std::make_unique<testing::ScreensHarness>();
    }
    // Each case, and each row of a data-driven one, starts with an empty list, so a warning counts
    // against the run that caused it.
    void init() { testing::qmlWarnings().clear(); }
    // Runs after each case and turns a warning that was logged meanwhile into a failure, with the
    // messages as its text.
    void cleanup() { QVERIFY2(testing::qmlWarnings().isEmpty(), qPrintable(testing::qmlWarnings().join('\n'))); }

    // Three screens in two themes and two sizes make 12 rows, with names such as "OverviewScreen
    // 720x900 dark".
    void everyScreenLoads_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        for (const char* s : {"OverviewScreen", "ActivityScreen", "OutputsScreen"})
            for (bool dark : {true, false})
                for (QSize size : {QSize(720, 900), QSize(1400, 900)})
                    QTest::addRow("%s %dx%d %s", s, size.width(), size.height(), dark ? "dark" : "light")
                        << QString::fromLatin1(s) << size << dark;
    }
    void everyScreenLoads() {
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        auto window = h->show(screen, size, dark);
        QQuickWindow* w = window.get();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The loader belongs to the host window and is there even if the screen inside it did not
        // load. In that case the error the engine logs is what fails the run, through cleanup().
        QTRY_VERIFY(find(w, "screen-loader"));
        // Lets events that are still queued run, so that a warning they cause is logged before
        // cleanup() looks.
        QCoreApplication::processEvents();
    }

    // Each payment's mark and icon as its row map tells them, drawn from a
    // real payment: a waiting, undelivered, maturing or imported payment has
    // its icon, every other one its ring; an invoice payment its request or
    // receipt, a file payment its page with the arrow in or out.
    void paymentsDrawTheMarkAndIconTheirStateGives_data() {
        // The number picks the branch of the switch below that builds the payment, so the rows and
        // the branches have to be changed together.
        QTest::addColumn<int>("kind");  // the case below
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("markColour");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("iconColour");
        // Colours are given as names of theme properties and not as values, so the expectation
        // holds in whichever theme the shared engine has at that moment.
        QTest::newRow("waiting") << 0 << "hourglass"
                                 << "info"
                                 << "back"
                                 << "accent";
        QTest::newRow("undelivered") << 1 << "hourglass"
                                     << "warn"
                                     << "back"
                                     << "accent";
        QTest::newRow("maturing reward") << 2 << "hourglass"
                                         << "info"
                                         << "back"
                                         << "ok";
        QTest::newRow("imported") << 3 << "box"
                                  << "textDim"
                                  << "back"
                                  << "ok";
        // An empty mark means the ring is expected in place of an icon; the colour beside it is
        // then not looked at.
        QTest::newRow("confirming") << 4 << ""
                                    << ""
                                    << "back"
                                    << "ok";
        QTest::newRow("invoice asked") << 5 << "hourglass"
                                       << "info"
                                       << "request"
                                       << "textDim";
        QTest::newRow("invoice paid") << 6 << ""
                                      << ""
                                      << "receipt"
                                      << "accent";
        QTest::newRow("file sent") << 7 << "hourglass"
                                   << "info"
                                   << "file-sent"
                                   << "accent";
        QTest::newRow("file received") << 8 << ""
                                       << ""
                                       << "file-received"
                                       << "ok";
    }
    void paymentsDrawTheMarkAndIconTheirStateGives() {
        QFETCH(int, kind);
        QFETCH(QString, mark);
        QFETCH(QString, markColour);
        QFETCH(QString, icon);
        QFETCH(QString, iconColour);
        // Fields a branch does not set keep Tx's defaults. The branches without a direction count
        // on this: the file payment of case 7 sets none and is expected to show "file-sent".
        Tx tx;
        tx.fallbackId = 7;
        tx.amount = 100000000;
        tx.time = QDateTime(QDate(2026, 10, 24), QTime(12, 0), Qt::UTC);
        switch (kind) {
            case 0: tx.state = korvo::app::desk::TxState::waitingRecipient; break;
            case 1:
                tx.state = korvo::app::desk::TxState::waitingRecipient;
                // The one difference from case 0, so the change of colour from "info" to "warn"
                // comes from this flag alone.
                tx.undelivered = true;
                break;
            case 2:
                tx.direction = korvo::app::desk::TxDirection::received;
                tx.state = korvo::app::desk::TxState::confirming;
                tx.coinbase = true;
                tx.confirmations = 3;
                // Counted back from the maturity constant, so the reward stays immature if the
                // constant is changed to another large number.
                tx.immatureBlocks = kCoinbaseMaturity - 2;
                break;
            case 3:
                tx.direction = korvo::app::desk::TxDirection::received;
                tx.state = korvo::app::desk::TxState::confirmed;
                // The payment is confirmed as well, so the box shows that coming from a backup
                // decides the mark here.
                tx.fromBackup = true;
                break;
            case 4:
                tx.direction = korvo::app::desk::TxDirection::received;
                tx.state = korvo::app::desk::TxState::confirming;
                tx.confirmations = 3;
                break;
            case 5:
                tx.direction = korvo::app::desk::TxDirection::received;
                // Differs from case 6 in its direction and in its state, which is left at the
                // default: this one is the wallet's own request, the other an invoice it has paid.
                tx.flow = korvo::app::desk::TxFlow::invoice;
                break;
            case 6:
                tx.flow = korvo::app::desk::TxFlow::invoice;
                tx.state = korvo::app::desk::TxState::confirmed;
                break;
            case 7:
                tx.method = korvo::app::desk::TxMethod::file;
                tx.state = korvo::app::desk::TxState::waitingRecipient;
                break;
            case 8:
                tx.method = korvo::app::desk::TxMethod::file;
                tx.direction = korvo::app::desk::TxDirection::received;
                tx.state = korvo::app::desk::TxState::confirming;
                tx.confirmations = 2;
                break;
        }
        const QVariantMap row = txRowMap(*h->texts, tx, tx.time, false);
        // h->engine is made by the first h->show(), so a screen has to be shown before this line
        // runs; everyScreenLoads, declared earlier, does that.
        QQmlComponent c(h->engine.get());
        // Both items start on an empty map and get the real row afterwards. They have to accept
        // the empty one without a warning, as cleanup() would fail the case.
        c.setData(
            "import QtQuick\nimport Korvo.Screens.Wallet\n"
            "Row { property var row: ({}); TxStateMark { row: parent.row } TxIcon { row: parent.row } }\n",
            QUrl(QStringLiteral("qrc:/test/marks.qml")));
        std::unique_ptr<QObject> made(c.create());
        auto* item = qobject_cast<QQuickItem*>(made.get());
        QVERIFY2(item, qPrintable(c.errorString()));
        item->setProperty("row", row);
        // The singleton is taken from the same engine as the items, so the colours compared are
        // those of the theme the items are drawn with.
        QObject* theme = h->engine->singletonInstance<QObject*>(qmlTypeId("Korvo.Design", 1, 0, "DeskTheme"));
        QVERIFY(theme);
        QQuickItem* ring = findIn(item, QStringLiteral("tx-mark-ring"));
        QQuickItem* glyph = findIn(item, QStringLiteral("tx-mark-icon"));
        QVERIFY(ring && glyph);
        // Ring and icon exclude each other: exactly one of them is visible, depending on whether
        // the row names a mark.
        QCOMPARE(ring->isVisible(), mark.isEmpty());
        QCOMPARE(glyph->isVisible(), !mark.isEmpty());
        if (!mark.isEmpty()) {
            QCOMPARE(glyph->property("name").toString(), mark);
            QCOMPARE(glyph->property("color").value<QColor>(), theme->property(qPrintable(markColour)).value<QColor>());
        }
        QQuickItem* sign = findIn(item, QStringLiteral("tx-icon-glyph"));
        QVERIFY(sign);
        QCOMPARE(sign->property("name").toString(), icon);
        QCOMPARE(sign->property("color").value<QColor>(), theme->property(qPrintable(iconColour)).value<QColor>());
    }

    // A stacked row (the overview's, a narrow list's) says who after the
    // status when the title does not, keeps a linked device's hint after the
    // status, and says "Unpaid" under an unpaid invoice in place of the time.
    void aStackedRowSaysWhoAfterItsStatus() {
        using korvo::app::desk::TxDirection;
        using korvo::app::desk::TxFlow;
        using korvo::app::desk::TxState;
        // This payment has a label, a contact and a device. The copies below take parts away:
        // `plain` has only the contact left to name it, and `asked` is the same payment turned
        // into an incoming invoice.
        Tx paid;
        paid.fallbackId = 7;
        paid.amount = 100000000;
        paid.time = QDateTime(QDate(2026, 10, 24), QTime(12, 0), Qt::UTC);
        paid.state = TxState::waitingRecipient;
        paid.label = QStringLiteral("Rent");
        paid.contactName = QStringLiteral("Ola");
        paid.deviceName = QStringLiteral("Laptop");
        Tx plain = paid;
        plain.label.reset();
        plain.deviceName.reset();
        Tx asked = plain;
        asked.direction = TxDirection::received;
        asked.flow = TxFlow::invoice;
        QQmlComponent c(h->engine.get());
        c.setData("import QtQuick\nimport Korvo.Screens.Wallet\nTxRowView { width: 400; height: 60; stacked: true }\n",
                  QUrl(QStringLiteral("qrc:/test/stacked-row.qml")));
        std::unique_ptr<QObject> made(c.create());
        auto* item = qobject_cast<QQuickItem*>(made.get());
        QVERIFY2(item, qPrintable(c.errorString()));
        // Row items carry the payment's id at the end of their names. The copies keep the id 7, so
        // "tx-who" finds "tx-who-7" for each of them, and a hidden item counts as not there.
        auto shown = [item](const char* name) {
            QQuickItem* i = findIn(item, QStringLiteral("%1-7").arg(QLatin1String(name)));
            return i && i->isVisible() ? i : nullptr;
        };
        // The same item gets one row after another, as a list's slot does, so each step also
        // checks that nothing of the row before is left standing.
        item->setProperty("row", txRowMap(*h->texts, paid, paid.time, false));
        QTRY_VERIFY(shown("tx-who"));
        // The title is taken by the label "Rent", so the contact follows the status, set off by a
        // dot.
        QCOMPARE(shown("tx-who")->property("text").toString(), QStringLiteral("  ·  Ola"));
        QVERIFY(shown("tx-device-info"));
        // The expected text comes from the function for compact times and not from a literal, so
        // the check does not depend on how a time is written.
        QCOMPARE(shown("tx-sub")->property("text").toString(), compactTime(*h->texts, paid.time, paid.time));

        item->setProperty("row", txRowMap(*h->texts, plain, plain.time, false));
        QTRY_VERIFY(!shown("tx-who"));  // the title names Ola already
        QVERIFY(!shown("tx-device-info"));

        item->setProperty("row", txRowMap(*h->texts, asked, asked.time, false));
        // Compared with the catalogue's own text, so a new wording of "Unpaid" does not break the
        // case.
        QTRY_COMPARE(shown("tx-sub")->property("text").toString(), h->texts->deskInvUnpaid());

        // A plain address as the title is cut in the middle and tipped whole.
        Tx toAddress = plain;
        // With label and contact both gone, the address is what is left for the title.
        toAddress.contactName.reset();
        toAddress.counterparty = QStringLiteral("esZk9npngoQd3vRtY7uWx2aBcDeF@relay.example");
        item->setProperty("row", txRowMap(*h->texts, toAddress, toAddress.time, false));
        QTRY_VERIFY(shown("tx-title"));
        // `elide` is an enum property and is compared by its number. Cut in the middle, an address
        // keeps its beginning and its end readable.
        QCOMPARE(shown("tx-title")->property("elide").toInt(), int(Qt::ElideMiddle));
        QCOMPARE(shown("tx-title")->property("tip").toString(), *toAddress.counterparty);
    }

    void overviewRowOpensThePaymentInActivity() {
        auto window = h->show(QStringLiteral("OverviewScreen"), QSize(1200, 1000), true);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, "overview-recent"));
        // Read from the controller's state, whose first entry is expected to be the newest payment
        // and so the first row of the overview.
        const qint64 newest = h->controller->state().txs->front().fallbackId;
        auto* firstRow = find(w, qPrintable(QStringLiteral("tx-%1").arg(newest)));
        QVERIFY(firstRow);
        // A real click, so the row must lie inside the window of 1000 pixels height and take the
        // mouse itself.
        click(w, firstRow);
        QCOMPARE(h->nav->current(), korvo::app::desk::DeskRoute::activity);
        // The click has to change two things: the route, and its argument, which names the payment
        // that activity is to open.
        QCOMPARE(h->nav->arg().toLongLong(), newest);
        // Navigation is shared by all cases, so the route goes back to where the harness started
        // it.
        h->nav->reset(korvo::app::desk::DeskRoute::overview);
    }

    // A row's title with room to spare is whole: a layout gives whole pixels,
    // and a title held to its text's fractional width lost its last letters.
    void theRecentRowsTitlesAreWholeWhereThereIsRoom() {
        auto window = h->show(QStringLiteral("OverviewScreen"), QSize(1280, 1000), true);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, "overview-recent") && find(w, "overview-recent")->isVisible());
        QCoreApplication::processEvents();
        // Counts the titles that were checked. Without it the loop would pass even if no title was
        // found.
        int titles = 0;
        for (const auto& tx : *h->controller->state().txs) {
            QQuickItem* title = find(w, qPrintable(QStringLiteral("tx-title-%1").arg(tx.fallbackId)));
            // The loop runs over all payments of the wallet, but the overview shows only some of
            // them; the rest have no visible title here and are passed over.
            if (!title || !title->isVisible()) continue;
            ++titles;
            // `truncated` is Qt's own answer to whether the text was cut, so the case needs no
            // measuring. The message tells the text and the width it got.
            QVERIFY2(
                !title->property("truncated").toBool(),
                qPrintable(title->property("text").toString() + QStringLiteral(" is cut at %1").arg(title->width())));
        }
        QVERIFY(titles > 0);
    }

    // The big amount takes the largest of its sizes that fits beside its unit,
    // never running past the panel, and its trace runs as wide as it.
    void theBigAmountFitsItsPanel() {
        // One width on each side of the change: at 380 pixels the amount has to step down to size
        // 28, at 1400 there is room for 44.
        for (const auto& [width, fitted] : {std::pair{380, 28.0}, std::pair{1400, 44.0}}) {
            auto window = h->show(QStringLiteral("OverviewScreen"), QSize(width, 900), true);
            QQuickWindow* w = window.get();
            QVERIFY(w && QTest::qWaitForWindowExposed(w));
            QTRY_VERIFY(find(w, "balance-row") && find(w, "balance-row")->isVisible());
            QCoreApplication::processEvents();
            QQuickItem* panel = find(w, "balance");
            QQuickItem* row = find(w, "balance-row");
            QQuickItem* trace = find(w, "balance-trace");
            QVERIFY(panel && trace);
            const QString what = QStringLiteral("window %1").arg(width);
            // The row's right edge in the panel's coordinates, so it can be compared with the
            // panel's width wherever the panel stands in the window.
            const double right = row->mapToItem(panel, QPointF(row->width(), 0)).x();
            // Keeps 32 pixels free at the right: in a panel 380 wide, the row may end at 348 at
            // the latest.
            QVERIFY2(right <= panel->width() - 32, qPrintable(what + QStringLiteral(": ends at %1").arg(right)));
            QCOMPARE(trace->width(), row->width());
            // Waiting is not needed here, as the row was seen and the queued events were handled
            // above.
            QCOMPARE(find(w, "balance-whole")->property("fontSize").toDouble(), fitted);
        }
    }

    void theBigAmountTellsItsExactAmountWhenPointedAt() {
        auto window = h->show(QStringLiteral("OverviewScreen"), QSize(1400, 900), true);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, "balance-row") && find(w, "balance-row")->isVisible());
        QObject* tip = w->findChild<QObject*>(QStringLiteral("exact-amount-tip"));
        QVERIFY(tip);
        // Checked before the pointer moves, so the tip seen later was opened by the pointing and
        // did not stand there from the start.
        QVERIFY(!tip->property("visible").toBool());
        QQuickItem* row = find(w, "balance-row");
        // Kept for the second half of the case, which points at the same spot once the amounts are
        // hidden.
        const QPoint on = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
        QTest::mouseMove(w, on);
        QTRY_VERIFY(tip->property("visible").toBool());
        // All 8 decimals: the shown 4 are cut, not rounded.
        const QString text = tip->property("text").toString();
        // Commas may part the thousands, and exactly eight digits follow the point: "Exact amount:
        // 1,281.52620000 MURA" matches, the same amount with four decimals does not.
        QVERIFY2(QRegularExpression(QStringLiteral("^Exact amount: [0-9,]+\\.[0-9]{8} MURA$")).match(text).hasMatch(),
                 qPrintable(text));
        auto* vm = w->findChild<OverviewModel*>();
        QVERIFY(vm);
        // The pattern proves the form only; the amount itself is compared with the one the model
        // gives.
        QCOMPARE(text, QStringLiteral("Exact amount: ") + vm->amountExact());
        // Moves the pointer to the bottom left corner, away from the amount, so that the tip
        // closes and the next part starts without it.
        QTest::mouseMove(w, QPoint(2, w->height() - 2));
        QTRY_VERIFY(!tip->property("visible").toBool());
        // Hidden amounts have no tip at all.
        press(find(w, "overview-hide-amounts"));
        QTRY_COMPARE(find(w, "balance-whole")->property("text").toString(), QStringLiteral("••••••"));
        // The pointer goes back to the old spot, and a click follows, so neither pointing nor
        // clicking may bring the tip up.
        QTest::mouseMove(w, on);
        QTest::mouseClick(w, Qt::LeftButton, {}, on);
        QCoreApplication::processEvents();
        QVERIFY(!tip->property("visible").toBool());
        // Pressed a second time to show the amounts again for the cases that follow.
        press(find(w, "overview-hide-amounts"));
        QTRY_VERIFY(find(w, "balance-whole")->property("text").toString() != QStringLiteral("••••••"));
    }

    // A breakdown label that takes two lines (German in a narrow panel) moves
    // no amount: each stays on its column and on its row's one line.
    void theBreakdownsAmountsKeepTheirLineUnderATwoLineLabel() {
        struct Shown {
            QList<QPointF> amounts;  // in the panel
            int mostLines = 0;
        };
        // Lays the overview out in one language and writes what it measured into `out`. The window
        // goes away when the function ends, so positions are kept and no items. It returns nothing
        // because the checks inside need a void function.
        auto shownIn = [this](const QString& language, Shown& out) {
            QVERIFY(h->texts->setLanguage(language));
            auto window = h->show(QStringLiteral("OverviewScreen"), QSize(760, 900), true);
            QQuickWindow* w = window.get();
            QVERIFY(w && QTest::qWaitForWindowExposed(w));
            QTRY_VERIFY(find(w, "balance-cell-0") && find(w, "balance-cell-0")->isVisible());
            QCoreApplication::processEvents();
            QQuickItem* panel = find(w, "balance");
            // The number of cells is not known here: the loop counts up from 0 and ends at the
            // first index that has no cell.
            for (int i = 0; auto* cell = find(w, qPrintable(QStringLiteral("balance-cell-%1").arg(i))); ++i) {
                // Taken in the panel's coordinates, so a panel that starts lower on the page in
                // one language makes no difference.
                out.amounts << cell->mapToItem(panel, QPointF(0, 0));
                auto* label = find(w, qPrintable(QStringLiteral("balance-label-%1").arg(i)));
                QVERIFY(label);
                // The highest line count among the labels tells whether the wrapping this case is
                // about took place.
                out.mostLines = std::max(out.mostLines, label->property("lineCount").toInt());
            }
        };
        Shown english, german;
        shownIn(QStringLiteral("en"), english);
        shownIn(QStringLiteral("de"), german);
        // Done before the results are looked at, so English is back even if one of the two
        // measurements failed.
        QVERIFY(h->texts->setLanguage(QStringLiteral("en")));
        // A failed check inside shownIn leaves only that function. The lists may then be
        // incomplete, so the comparison stops here.
        if (QTest::currentTestFailed()) return;
        QCOMPARE(english.mostLines, 1);
        // Guards the test's own setup: if the German label fitted on one line, the comparison
        // below would pass without having tried anything.
        QVERIFY2(german.mostLines == 2, "the fixture needs a German label of two lines");
        QCOMPARE(german.amounts.size(), english.amounts.size());
        for (qsizetype i = 0; i < german.amounts.size(); ++i) {
            // Columns may not move at all between the languages, so the x positions have to be
            // equal.
            QCOMPARE(german.amounts[i].x(), english.amounts[i].x());
            // Heights are compared within a row only, as a two-line label may push a whole row
            // down. Two amounts that share a line at 100 in English may both stand at 118 in
            // German, but not one at 100 and the other at 118.
            for (qsizetype j = 0; j < i; ++j)
                if (english.amounts[j].y() == english.amounts[i].y())
                    QVERIFY2(german.amounts[j].y() == german.amounts[i].y(),
                             qPrintable(QStringLiteral("amounts %1 and %2 of one row").arg(j).arg(i)));
        }
    }

    // A balance that arrives after the panel's first layout (a wallet's first
    // open: no cells while loading), in German at widths from narrow to wide,
    // for a new wallet and one with coins, while updating and with the node
    // down: no two texts of the panel overlap, none is cut, and no breakdown
    // label breaks inside a word.
    void aBalanceArrivingAfterTheFirstLayoutKeepsItsTextsApart() {
        // The engine and its singletons come with the first screen shown.
        QVERIFY(h->show(QStringLiteral("OverviewScreen"), QSize(420, 900), false));
        // Set after the first window, whose only use was to bring up the engine, and before the
        // panels under test are made, so they are German from their first layout on.
        QVERIFY(h->texts->setLanguage(QStringLiteral("de")));
        // A guard and not a last line, because the case can leave early at many checks and the
        // next one expects English.
        auto english = qScopeGuard([this] { h->texts->setLanguage(QStringLiteral("en")); });
        int twoLines = 0;
        // Widths run from 380 to 1100 in steps of 40, which makes 19, each for a wallet with coins
        // and for a new one: 38 windows in all.
        for (int width = 380; width <= 1100; width += 40)
            for (const bool empty : {false, true}) {
                // A new window for each round, since the case is about a panel that has been laid
                // out without cells; one used before would already have had them.
                QQmlComponent c(h->engine.get());
                c.setData(kBalanceWindow, QUrl(QStringLiteral("qrc:/wallet/late-balance.qml")));
                std::unique_ptr<QObject> o(
                    c.createWithInitialProperties({{QStringLiteral("width"), width}, {QStringLiteral("height"), 900}}));
                QVERIFY2(o, qPrintable(c.errorString()));
                auto* w = qobject_cast<QQuickWindow*>(o.get());
                QVERIFY(w && QTest::qWaitForWindowExposed(w));
                QQuickItem* panel = find(w, "balance");
                QVERIFY(panel);
                // The empty panel has to be laid out at its full width before the balance comes,
                // or the late arrival would not be what is tested.
                QTRY_VERIFY(panel->width() == width);
                auto* vm = o->property("vm").value<QObject*>();
                QVERIFY(vm);
                // The texts are measured as the next frame shows them: a frame
                // lays the panel out before it is drawn, and until then the
                // layout may still stand as it was before the balance came.
                auto frames = std::make_shared<std::atomic<int>>(0);
                // With a threaded render loop, frameSwapped comes from the render thread. The
                // direct connection counts it there, which is why the counter is atomic, and the
                // shared pointer keeps it alive for as long as the connection exists.
                QObject::connect(
                    w, &QQuickWindow::frameSwapped, w, [frames] { ++*frames; }, Qt::DirectConnection);
                const auto cell = balanceCell;
                // Long German labels and amounts of different lengths, so that some labels have to
                // wrap in the narrow windows.
                vm->setProperty(
                    "cells", QVariantList{cell("In Bestätigung", "50,0000", "ring"), cell("Unreif", "2,0000", "clock"),
                                          cell("Wartet auf den Absender", "12,5000", "pen"),
                                          cell("In Sendungen gesperrt", "18,9190", "lock"),
                                          cell("Gesamt", "1.352,4452", "wallet")});
                vm->setProperty("empty", empty);
                vm->setProperty("updating", true);
                // The wallet with coins is shown while updating with the node down, the new wallet
                // while updating only, so the two rounds cover different sets of notices.
                vm->setProperty("nodeDown", !empty);
                // Set last: cells and flags are in place when the panel leaves its loading state,
                // so it does not pass through a half-filled one.
                vm->setProperty("loading", false);
                QTRY_VERIFY(find(w, "balance-cell-4") && find(w, "balance-cell-4")->isVisible());
                // The count is noted first and a frame asked for next. Without update() a window
                // with nothing left to change might draw no further frame, and the wait would run
                // out.
                const int shown = frames->load();
                w->update();
                QTRY_VERIFY(frames->load() > shown);
                const QString what = QStringLiteral("%1 px%2").arg(width).arg(empty ? ", new wallet" : "");
                QList<QPair<QQuickItem*, QRectF>> texts;
                // Walks the visible items and notes each text with the area it really draws. It is
                // a std::function because it calls itself; a hidden item ends the walk for all
                // that is inside it.
                std::function<void(QQuickItem*)> collect = [&](QQuickItem* i) {
                    if (!i->isVisible()) return;
                    // An item counts as a text if it has both a role and a line count and is not
                    // empty. Asking for properties avoids naming the type in C++.
                    if (i->property("role").isValid() && i->property("lineCount").isValid() &&
                        !i->property("text").toString().isEmpty()) {
                        // The height the text needs against the height its item has. Half a pixel
                        // is allowed for fractional layouts; beyond that, lines would run out of
                        // the item.
                        const qreal drawn = i->property("contentHeight").toReal();
                        // A short text in a wide item takes only its own width: 80 pixels of text
                        // in an item of 300 count as 80. Otherwise the empty rest would be
                        // reported as an overlap.
                        const qreal wide = std::min(i->width(), i->property("contentWidth").toReal());
                        QVERIFY2(i->height() + 0.5 >= drawn, qPrintable(what + QStringLiteral(": “%1” %2 high draws %3")
                                                                                   .arg(i->property("text").toString())
                                                                                   .arg(i->height())
                                                                                   .arg(drawn)));
                        texts << qMakePair(i, QRectF(i->mapToItem(panel, QPointF(0, 0)), QSizeF(wide, drawn)));
                        // A breakdown label breaks at its spaces only: each word fits its width.
                        if (i->objectName().startsWith(QLatin1String("balance-label-"))) {
                            // Counts labels that did wrap, for the check of the fixture at the
                            // end.
                            if (i->property("lineCount").toInt() == 2) ++twoLines;
                            // Measured with the label's own font. If the longest word fits the
                            // width, the text can be broken at its spaces and no word has to be
                            // split.
                            const QFontMetricsF metrics(i->property("font").value<QFont>());
                            for (const QString& word : i->property("text").toString().split(QLatin1Char(' ')))
                                QVERIFY2(metrics.horizontalAdvance(word) <= i->width() + 0.5,
                                         qPrintable(what + QStringLiteral(": “%1” is wider than its label (%2)")
                                                               .arg(word)
                                                               .arg(i->width())));
                        }
                    }
                    // Children are visited whether or not the item was a text itself, as texts may
                    // stand at any depth of the panel.
                    for (QQuickItem* ch : i->childItems()) collect(ch);
                };
                collect(panel);
                // A failed check inside collect leaves only that one call, so the case has to stop
                // here by itself.
                if (QTest::currentTestFailed()) return;
                // j stays below i, so each pair of texts is compared once and no text with itself.
                for (qsizetype i = 0; i < texts.size(); ++i)
                    for (qsizetype j = 0; j < i; ++j) {
                        // Texts overlap only if they share area in both directions. Two lines that
                        // touch with 0.3 pixels of common height pass, while a common area of 10
                        // by 4 pixels fails.
                        const QRectF both = texts[i].second.intersected(texts[j].second);
                        QVERIFY2(both.width() <= 0.5 || both.height() <= 0.5,
                                 qPrintable(what + QStringLiteral(": “%1” overlaps “%2” by %3 px")
                                                       .arg(texts[i].first->property("text").toString(),
                                                            texts[j].first->property("text").toString())
                                                       .arg(both.height())));
                    }
            }
        // If no label wrapped at any width, the checks on two-line labels would have had nothing
        // to look at.
        QVERIFY2(twoLines > 0, "the fixture needs a breakdown label of two lines");
    }

    // The breakdown's cells stand in rows that share the panel's width, each
    // cell parted from the next by a line on its right and from the row
    // below by a line under it; the last of a row and the last row have none.
    void theBreakdownsCellsArePartedByLines() {
        // The window is dropped at the end of the statement. The call is there for the engine and
        // its singletons, which the components below need.
        QVERIFY(h->show(QStringLiteral("OverviewScreen"), QSize(420, 900), false));
        QObject* theme = h->engine->singletonInstance<QObject*>(qmlTypeId("Korvo.Design", 1, 0, "DeskTheme"));
        QVERIFY(theme);
        // Calls the theme's own px() through the meta-object, because the theme is known only as a
        // QObject here. The expected insets thus go through the theme's conversion and are not
        // taken as plain pixels.
        const auto px = [theme](double v) {
            int out = 0;
            QMetaObject::invokeMethod(theme, "px", Q_RETURN_ARG(int, out), Q_ARG(double, v));
            return double(out);
        };
        // One layout to check: the window's width, how many cells it gets and how they are
        // expected to fall into rows. The entries of `rows` have to add up to `cells`.
        struct Case {
            int width;
            int cells;
            QList<int> rows;  // cells per row
        };
        // In 600 pixels, five cells stand as three and two, but four as two and two and not as
        // three and one. At 1100 pixels, four and five cells each fit in one row.
        const QList<Case> cases{{1100, 5, {5}}, {600, 5, {3, 2}}, {600, 4, {2, 2}}, {1100, 4, {4}}};
        const QVariantList all{balanceCell("Confirming", "1.0000", "ring"), balanceCell("Immature", "2.0000", "clock"),
                               balanceCell("Waiting for sender", "3.0000", "pen"),
                               balanceCell("Locked in sends", "4.0000", "lock"),
                               balanceCell("Total", "10.0000", "wallet")};
        for (const Case& k : cases) {
            const QString what = QStringLiteral("%1 cells at %2 px").arg(k.cells).arg(k.width);
            QQmlComponent c(h->engine.get());
            c.setData(kBalanceWindow, QUrl(QStringLiteral("qrc:/wallet/parted-balance.qml")));
            std::unique_ptr<QObject> o(
                c.createWithInitialProperties({{QStringLiteral("width"), k.width}, {QStringLiteral("height"), 900}}));
            QVERIFY2(o, qPrintable(c.errorString()));
            auto* w = qobject_cast<QQuickWindow*>(o.get());
            QVERIFY(w && QTest::qWaitForWindowExposed(w));
            QQuickItem* panel = find(w, "balance");
            QVERIFY(panel);
            QTRY_VERIFY(panel->width() == k.width);
            auto* vm = o->property("vm").value<QObject*>();
            // Takes the first cells of the list, so the cases with four cells do without "Total".
            vm->setProperty("cells", all.mid(0, k.cells));
            vm->setProperty("loading", false);
            // The last cell, "balance-cell-4" for five of them, tells that all have been made. The
            // bytes are held in a variable so that the pointers passed on below stay valid while
            // the wait repeats.
            const QByteArray lastName = QStringLiteral("balance-cell-%1").arg(k.cells - 1).toLatin1();
            QTRY_VERIFY(find(w, lastName.constData()) && find(w, lastName.constData())->isVisible());
            QCoreApplication::processEvents();
            // Runs on across the rows, since the cells are numbered through: with rows of three
            // and two, the second row starts at index 3.
            int index = 0;
            for (qsizetype r = 0; r < k.rows.size(); ++r) {
                // The right edge of the cell before, starting at 0 for each row, where the next
                // cell has to begin.
                qreal rowEnd = 0;
                for (int col = 0; col < k.rows[r]; ++col, ++index) {
                    const QString at = what + QStringLiteral(", cell %1").arg(index);
                    auto* right = find(w, qPrintable(QStringLiteral("balance-divider-right-%1").arg(index)));
                    auto* below = find(w, qPrintable(QStringLiteral("balance-divider-below-%1").arg(index)));
                    auto* icon = find(w, qPrintable(QStringLiteral("balance-icon-%1").arg(index)));
                    QVERIFY2(right && below && icon, qPrintable(at));
                    // The cell's full area is the parent of its divider, so position and width are
                    // read from that.
                    QQuickItem* cell = right->parentItem();
                    // With rows of three and two, cells 0, 1 and 3 have a line on their right; 2
                    // and 4 end their rows.
                    QCOMPARE(right->isVisible(), col < k.rows[r] - 1);
                    // In the same layout, cells 0 to 2 have a line under them, and 3 and 4, in the
                    // last row, have none.
                    QCOMPARE(below->isVisible(), r < k.rows.size() - 1);
                    // The cells of a row share the whole width, one after the other.
                    QVERIFY2(qAbs(cell->x() - rowEnd) <= 1, qPrintable(at));
                    // The width is shared per row: at 600 pixels, three cells get 200 each and the
                    // two below them 300 each. One pixel is allowed for rounding.
                    QVERIFY2(qAbs(cell->width() - qreal(k.width) / k.rows[r]) <= 1, qPrintable(at));
                    rowEnd = cell->x() + cell->width();
                    // The first cell of a row starts with the head above it.
                    QCOMPARE(icon->x(), px(col == 0 ? 32 : 20));
                    // The line runs the full height of its cell, so the lines of one row do not
                    // end at different heights next to a taller cell's text.
                    QCOMPARE(right->height(), cell->height());
                }
                // After its last cell the row has to reach the panel's right edge, so no gap is
                // left there.
                QVERIFY2(qAbs(rowEnd - k.width) <= 1, qPrintable(what));
            }
        }
    }

    void activityOpensTheDetailAndPages() {
        // The argument is a payment's id, given as qint64; the screen opens with the detail of
        // payment 39 beside the list.
        auto window = h->show(QStringLiteral("ActivityScreen"), QSize(1400, 1000), true, QVariant(qint64(39)));
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, "activity-detail-pane") && find(w, "activity-detail-pane")->isVisible());
        QVERIFY(find(w, "tx-detail-now"));
        auto* model = w->findChild<ActivityModel*>();
        QVERIFY(model);
        QCOMPARE(model->pages(), 3);  // 34 canned payments
        press(find(w, "pager-next"));
        // Pages are counted from 0, so the second page is 1.
        QCOMPARE(model->page(), 1);
        // Set on the model directly; the typing is not part of this case, only what the page shows
        // when nothing matches.
        model->setQuery(QStringLiteral("zzz-no-such-payment"));
        QTRY_VERIFY(find(w, "activity-no-match")->isVisible());
        press(find(w, "activity-clear-search"));
        // The button has to empty the query itself and not only bring the list back.
        QCOMPARE(model->query(), QString());
        press(find(w, "activity-detail-close"));
        // Closing the detail also ends the selection in the model, so the pane is not just hidden.
        QVERIFY(!model->hasSelected());
    }

    // At 800 pixels the Thai filter tabs all stand in the page's width, the
    // last one with its count: the tabs give up side padding first.
    void theActivityFiltersFitANarrowThaiWindow() {
        QVERIFY(h->texts->setLanguage(QStringLiteral("th")));
        // About the page's width in a window of 800 beside the compact sidebar,
        // less the room a long history's larger counts take.
        auto window = h->show(QStringLiteral("ActivityScreen"), QSize(700, 900), true);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QQuickItem* filters = find(w, "activity-filters");
        QQuickItem* view = find(w, "activity-filters-view");
        QVERIFY(filters && view);
        // Both are waited for first, as a view that has no width yet would tell nothing about
        // whether the tabs fit.
        QTRY_VERIFY(filters->isVisible() && view->width() > 0);
        // Tried repeatedly, since the tabs may need more than one layout pass to give up their
        // padding. Half a pixel is allowed for fractional widths.
        QTRY_VERIFY2(filters->width() <= view->width() + 0.5,
                     qPrintable(QStringLiteral("tabs %1 wide in %2").arg(filters->width()).arg(view->width())));
        QVERIFY(h->texts->setLanguage(QStringLiteral("en")));
    }

    // Turning onto the short last page and back makes no row again: the list
    // keeps every slot, the hidden ones included, so a turn only fills them.
    void aShortLastPageKeepsEveryRowOfTheList() {
        auto window = h->show(QStringLiteral("ActivityScreen"), QSize(1400, 1000), true);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        auto* model = w->findChild<ActivityModel*>();
        QVERIFY(model);
        // A filter whose payments end on a short page.
        int lastRows = 0;
        // Tries one filter after another and stops at the first that has at least two pages and a
        // last page that is not full. The filter found stays set for the rest of the case.
        for (int f = 0; f < model->segments().size() && lastRows == 0; ++f) {
            model->setFilter(f);
            // The counts below are read only once the model has finished with the new filter.
            QTRY_VERIFY(!model->loading());
            // The remainder is the number of rows on the last page: with pages of 15, 34 payments
            // would leave 4. It is 0 when the last page is full, and the search goes on.
            if (model->pages() >= 2) lastRows = model->matching() % ActivityModel::kPageSize;
        }
        QVERIFY2(lastRows > 0, "no filter of the canned payments ends on a short page");
        const int last = model->pages() - 1;
        QQuickItem* list = find(w, "activity-rows");
        QVERIFY(list);
        // Gives the slots the list has made, and how many of them hold a row now. Slots are told
        // from the content item's other children by their `present` property.
        const auto slotsShown = [list] {
            QList<QQuickItem*> made;
            int present = 0;
            for (QQuickItem* c : list->property("contentItem").value<QQuickItem*>()->childItems())
                if (c->property("present").isValid()) {
                    made << c;
                    present += c->property("present").toBool() ? 1 : 0;
                }
            return std::pair{made, present};
        };
        // A turn has shown its rows and drawn them before the slots are compared.
        const auto turnTo = [&](int page, int rows) {
            // Sets the page, waits until the expected number of rows is shown and then for one
            // more frame. It gives false if either does not come in time.
            model->setPage(page);
            if (!QTest::qWaitFor([&] { return slotsShown().second == rows; })) return false;
            // The spy is made after the rows are there and before the frame is asked for, so
            // frames drawn earlier do not count.
            QSignalSpy frames(w, &QQuickWindow::frameSwapped);
            w->update();
            return frames.wait();
        };
        QTRY_COMPARE(slotsShown().second, ActivityModel::kPageSize);
        // The items themselves are kept, so the comparisons below ask whether they are the same
        // objects in the same order and not only whether they look alike.
        const QList<QQuickItem*> before = slotsShown().first;
        QCOMPARE(before.size(), ActivityModel::kPageSize);
        QVERIFY(turnTo(last, lastRows));
        // On the short page the surplus slots have to be there still, hidden but not destroyed.
        QCOMPARE(slotsShown().first, before);
        // The page before the last is a full one, so all slots are filled again. It exists, as the
        // filter was chosen with at least two pages.
        QVERIFY(turnTo(last - 1, ActivityModel::kPageSize));
        QCOMPARE(slotsShown().first, before);
    }

    void aFoundPaymentTakesDetailsTypedByHand() {
        // Payment 102 is opened by its id; the case needs one that has no details yet, which the
        // "Add details" button below confirms.
        auto window = h->show(QStringLiteral("ActivityScreen"), QSize(1400, 1000), true, QVariant(qint64(102)));
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        // The wide pane and the narrow page each hold a detail: the shown one counts.
        auto shown = [w](const char* name) -> QQuickItem* {
            for (auto* i : w->findChildren<QQuickItem*>(QString::fromLatin1(name)))
                if (i->isVisible()) return i;
            return nullptr;
        };
        QTRY_VERIFY(shown("tx-details-open"));
        QCOMPARE(shown("tx-details-open")->property("text").toString(), QStringLiteral("Add details"));
        click(w, shown("tx-details-open"));
        QTRY_VERIFY(shown("tx-details-save"));
        // More than one details model can live in the window, so the one for this payment is
        // picked by its id.
        TxDetailsModel* vm = nullptr;
        for (auto* m : w->findChildren<TxDetailsModel*>())
            if (m->txId() == 102) vm = m;
        QVERIFY(vm);
        QCOMPARE(vm->txId(), qint64(102));

        // A plain word: the field shows its error and the dialog stays.
        shown("tx-details-sender")->setProperty("text", QStringLiteral("alice"));
        // Setting the field's text has to reach the model at once, which shows that the two are
        // bound.
        QCOMPARE(vm->sender(), QStringLiteral("alice"));
        click(w, shown("tx-details-save"));
        // The word is refused when saving is tried. The save button still being visible below
        // tells that the dialog did not close.
        QVERIFY(vm->badSender());
        QVERIFY(shown("tx-details-save"));

        // Choose contact: the first contact of the picker gives its address
        // to the field, the error clears and the details dialog stays.
        std::vector<korvo::app::desk::Contact> book = *h->controller->state().contacts;
        QVERIFY(!book.empty());
        // Puts the copy in the order the picker is expected to use, by name without regard to
        // case. The sort is stable, so contacts of equal name keep the order they are stored in.
        std::stable_sort(book.begin(), book.end(),
                         [](const auto& a, const auto& b) { return a.name.toLower() < b.name.toLower(); });
        const auto& first = book.front();
        // The address expected from a contact with several: murabox comes before tor, and tor
        // before http. A contact without any would give an empty text.
        const QString expected = first.murabox ? *first.murabox
                                 : first.tor   ? *first.tor
                                               : first.http.value_or(QString());
        click(w, shown("tx-details-pick"));
        QQuickItem* pick = nullptr;
        // The item is looked up anew on each try, as the picker makes its rows only after it
        // opens. The inner brackets mark the assignment as meant.
        QTRY_VERIFY((pick = find(w, "contact-pick-0")) && pick->isVisible());
        click(w, pick);
        QTRY_COMPARE(vm->sender(), expected);
        // The error has to go with the new address and without a second try at saving.
        QVERIFY(!vm->badSender());
        QCOMPARE(shown("tx-details-sender")->property("text").toString(), expected);
        QVERIFY(shown("tx-details-save"));

        // This address is typed over the contact's, so the value saved is one entered by hand.
        shown("tx-details-sender")->setProperty("text", QStringLiteral("http://192.168.1.5:3415"));
        QVERIFY(!vm->badSender());
        vm->setVia(QStringLiteral("http"));
        click(w, shown("tx-details-save"));
        // Saving takes a moment, so the closing of the dialog is waited for. Here the button's
        // disappearance stands for it.
        QTRY_VERIFY(!shown("tx-details-save"));
        // The stored details come back with the payment, so the button now edits them.
        QTRY_COMPARE(shown("tx-details-open")->property("text").toString(), QStringLiteral("Edit"));
    }

    void consolidatingOneOutputTellsThereIsNothingToMerge() {
        auto window = h->show(QStringLiteral("OutputsScreen"), QSize(1400, 1000), true);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QObject* dialog = nullptr;
        QTRY_VERIFY((dialog = w->findChild<QObject*>(QStringLiteral("self-send-dialog"))));
        // Puts the dialog into consolidating mode with one spendable output, whatever the wallet
        // really holds. Both are set before it opens.
        dialog->setProperty("split", false);
        dialog->setProperty("spendable", 1);
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        QTRY_VERIFY(find(w, "self-send-nothing") && find(w, "self-send-nothing")->isVisible());
        auto* nothing = find(w, "self-send-nothing");
        // `plain` holds the sentence without markup, so it can be compared whole; `text` is the
        // marked one, looked at below for its emphasis only.
        QCOMPARE(nothing->property("plain").toString(),
                 QStringLiteral("Nothing to consolidate: the wallet has one spendable output."));
        // The part is marked; the rest is the sentence as the catalogue writes it.
        QVERIFY(nothing->property("text").toString().contains(QStringLiteral("one spendable output</")));
        // With nothing to do there is nothing to confirm or cancel either, so a single button is
        // left to close the dialog.
        QVERIFY(find(w, "self-send-done-button")->isVisible());
        QVERIFY(!find(w, "self-send-go")->isVisible());
        QVERIFY(!find(w, "self-send-cancel")->isVisible());
        click(w, find(w, "self-send-done-button"));
        QTRY_VERIFY(!dialog->property("visible").toBool());

        // More than one output asks as before.
        dialog->setProperty("spendable", 3);
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        // The same dialog is opened a second time, so it must not keep the state with nothing to
        // merge from the first.
        QTRY_VERIFY(find(w, "self-send-cancel")->isVisible());
        QVERIFY(!find(w, "self-send-nothing")->isVisible());
        // Closed by the case itself, so the window is not taken down with the dialog open.
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    // The split's count stepper is a slider for a screen reader: it steps
    // up and down by its actions, within its range, and its buttons say
    // which value they lead to.
    void theCountStepperStepsForAScreenReader() {
        auto window = h->show(QStringLiteral("OutputsScreen"), QSize(1400, 1000), true);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QObject* dialog = nullptr;
        QTRY_VERIFY((dialog = w->findChild<QObject*>(QStringLiteral("self-send-dialog"))));
        // Splitting mode, the other use of the dialog, is the one that shows the count stepper.
        dialog->setProperty("split", true);
        dialog->setProperty("spendable", 3);
        QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
        QQuickItem* stepper = nullptr;
        QTRY_VERIFY((stepper = find(w, "self-send-count")) && stepper->isVisible());
        // Qt keeps and owns the interface it returns here, so it is not deleted. The stepper has
        // to be shown first, as it is looked up by its item.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(stepper);
        QVERIFY(a && a->actionInterface());
        QCOMPARE(a->role(), QAccessible::Slider);
        const QStringList actions = a->actionInterface()->actionNames();
        // The names come from Qt's own constants, which assistive tools ask for, and not from
        // literals.
        QVERIFY(actions.contains(QAccessibleActionInterface::increaseAction()));
        QVERIFY(actions.contains(QAccessibleActionInterface::decreaseAction()));
        // Steps through the accessibility action, the way a screen reader does, without touching a
        // button or a key.
        auto step = [&](const QString& action) { a->actionInterface()->doAction(action); };
        // Down to the lowest value, where down stays and up goes one step.
        for (int i = 0; i < 12; ++i) step(QAccessibleActionInterface::decreaseAction());
        // The range is 2 to 10, so at most eight steps lead to an end and the twelve sent are
        // enough from any start.
        QTRY_COMPARE(stepper->property("value").toInt(), 2);
        // At the lowest value the step down names the value itself, since it leads nowhere; the
        // step up names 3.
        QCOMPARE(stepper->property("spokenDecreased").toString(), QStringLiteral("2"));
        QCOMPARE(stepper->property("spokenIncreased").toString(), QStringLiteral("3"));
        step(QAccessibleActionInterface::decreaseAction());
        // Already at the end, so one more step down changes nothing.
        QCOMPARE(stepper->property("value").toInt(), 2);
        step(QAccessibleActionInterface::increaseAction());
        QTRY_COMPARE(stepper->property("value").toInt(), 3);
        // The description carries the present value, so a screen reader can say it after a step.
        QCOMPARE(a->text(QAccessible::Description), QStringLiteral("3"));
        QCOMPARE(stepper->property("spokenDecreased").toString(), QStringLiteral("2"));
        QCOMPARE(stepper->property("spokenIncreased").toString(), QStringLiteral("4"));
        QAccessibleInterface* more = QAccessible::queryAccessibleInterface(find(w, "stepper-more"));
        QVERIFY(more);
        // The plus button tells the value it leads to, 4, and not the present 3.
        QCOMPARE(more->text(QAccessible::Description), QStringLiteral("4"));
        step(QAccessibleActionInterface::decreaseAction());
        QTRY_COMPARE(stepper->property("value").toInt(), 2);
        // At the top, up stays and the next value read is the top one.
        for (int i = 0; i < 12; ++i) step(QAccessibleActionInterface::increaseAction());
        // Twelve steps up from 2 would lead to 14, so reaching 10 shows that the range is held at
        // the top as well.
        QTRY_COMPARE(stepper->property("value").toInt(), 10);
        QCOMPARE(stepper->property("spokenIncreased").toString(), QStringLiteral("10"));
        QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }

    void outputsShowConfirmationsAndHeightColumnsOnlyInAWideList() {
        // Gathers the items whose name starts with the prefix, from the visual tree so that
        // delegates are found. Hidden ones are included, since the narrow case has to see that
        // cells are there but not shown.
        auto cells = [](QQuickWindow* w, const char* prefix) {
            QList<QQuickItem*> out;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
                if (i->objectName().startsWith(QLatin1String(prefix))) out << i;
                for (QQuickItem* c : i->childItems()) walk(c);
            };
            walk(w->contentItem());
            return out;
        };
        {
            // Stands in a block of its own, so the wide window is gone before the narrow one
            // opens.
            auto window = h->show(QStringLiteral("OutputsScreen"), QSize(1400, 1000), true);
            QQuickWindow* w = window.get();
            QVERIFY(w && QTest::qWaitForWindowExposed(w));
            QTRY_VERIFY(!cells(w, "out-confirmations-").isEmpty());
            QTRY_VERIFY(cells(w, "out-confirmations-").first()->isVisible());
            // Every row, with or without a second line, puts the cells after
            // its value and status (150 + 200 units and the gaps).
            for (QQuickItem* c : cells(w, "out-confirmations-")) {
                if (!c->isVisible()) continue;
                // The name's end is the output's commitment: "out-confirmations-ab12" gives
                // "ab12", and its row is then found as "out-ab12".
                const QString commitment = c->objectName().mid(int(qstrlen("out-confirmations-")));
                auto* row = find(w, ("out-" + commitment).toUtf8().constData());
                QVERIFY(row);
                // Measured from the row's left edge. The limit is the two columns before it, 150
                // and 200, without the gaps, so the exact spacing may change.
                QVERIFY2(c->mapToItem(row, QPointF(0, 0)).x() >= 350, qPrintable(commitment));
            }
        }
        auto window = h->show(QStringLiteral("OutputsScreen"), QSize(760, 1000), true);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        // The notes are waited for because they show that the rows have been made. Without rows,
        // the loop below would pass with nothing to check.
        QTRY_VERIFY(!cells(w, "out-note-").isEmpty());
        for (QQuickItem* c : cells(w, "out-confirmations-")) QVERIFY(!c->isVisible());
        int spendableLines = 0;
        // Notes of other kinds are passed over; "confirmation" also matches the plural, so one and
        // many are both counted.
        for (QQuickItem* n : cells(w, "out-note-"))
            if (n->isVisible() && n->property("text").toString().contains(QLatin1String("confirmation")))
                ++spendableLines;
        QVERIFY2(spendableLines > 1, "narrow rows say their confirmations under the status");
    }

    void narrowOutputRowsTakeTwoLines() {
        // Like a search by name, but for visible items only, so rows the list keeps in reserve are
        // not measured.
        auto named = [](QQuickWindow* w, const QString& prefix) {
            QList<QQuickItem*> out;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
                if (i->objectName().startsWith(prefix) && i->isVisible()) out << i;
                for (QQuickItem* c : i->childItems()) walk(c);
            };
            walk(w->contentItem());
            return out;
        };
        // Below 560 units inside the rows' insets: status and value, then
        // commitment and payment; wider, one line in the head's order.
        for (const auto& [width, twoLines] : {std::pair{620, true}, std::pair{1400, false}}) {
            // The two widths lie on either side of the point where the rows change their form.
            auto window = h->show(QStringLiteral("OutputsScreen"), QSize(width, 1000), false);
            QQuickWindow* w = window.get();
            QVERIFY(w && QTest::qWaitForWindowExposed(w));
            QTRY_VERIFY(!named(w, QStringLiteral("out-value-")).isEmpty());
            QCoreApplication::processEvents();
            for (QQuickItem* value : named(w, QStringLiteral("out-value-"))) {
                // The value's name ends in the commitment, which leads to the other parts of the
                // same row: "out-value-ab12" belongs to "out-status-ab12" and "out-copy-ab12".
                const QString c = value->objectName().mid(int(qstrlen("out-value-")));
                QQuickItem* row = find(w, ("out-" + c).toUtf8().constData());
                QQuickItem* status = find(w, ("out-status-" + c).toUtf8().constData());
                QQuickItem* copy = find(w, ("out-copy-" + c).toUtf8().constData());
                QVERIFY(row && status && copy);
                // All three in the window's coordinates, since they may have different parents and
                // could not be compared otherwise.
                const QPointF v = value->mapToScene(QPointF(0, 0)), st = status->mapToScene(QPointF(0, 0)),
                              cp = copy->mapToScene(QPointF(0, 0));
                const QString what = QStringLiteral("%1 in a row %2 wide").arg(c).arg(row->width());
                QVERIFY2(row->width() <= width, qPrintable(what));  // the page does not run past the window
                if (twoLines) {
                    QVERIFY2(v.x() > st.x(), qPrintable(what));                       // the value at the status's right
                    QVERIFY2(cp.y() >= st.y() + status->height(), qPrintable(what));  // the commitment below
                } else {
                    // On one line the order is the other way round, with the value to the left of
                    // the status.
                    QVERIFY2(v.x() < st.x(), qPrintable(what));
                    // The copy button starts above the status's lower edge, which means the two
                    // share a line and do not stand one below the other.
                    QVERIFY2(cp.y() < st.y() + status->height(), qPrintable(what));
                }
            }
        }
    }

    // A slot hidden by a search keeps the row it showed last; when the search
    // shows that row again in another slot, only the shown one edits its label.
    void aHiddenSlotTakesNoPartInTheLabelEditOfItsLastRow() {
        auto window = h->show(QStringLiteral("ActivityScreen"), QSize(1400, 1000), true);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        auto* model = w->findChild<ActivityModel*>();
        QVERIFY(model);
        // A full page is needed: the last slot must hold a row that the search can later move to
        // the first.
        QTRY_COMPARE(model->shown().size(), std::size_t(ActivityModel::kPageSize));
        // A copy, because the model's list changes with the search below.
        const Tx last = model->shown().back();
        const QString name = QStringLiteral("tx-row-label-field-%1").arg(last.fallbackId);
        // Gathers every editor of this payment, hidden ones too. If a hidden slot opened one as
        // well, the count would be 2 where 1 is expected.
        const auto fields = [w, &name] {
            QList<QQuickItem*> all;
            const std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
                if (i->objectName() == name) all << i;
                for (QQuickItem* c : i->childItems()) walk(c);
            };
            walk(w->contentItem());
            return all;
        };
        press(find(w, qPrintable(QStringLiteral("tx-row-pen-%1").arg(last.fallbackId))));
        QTRY_COMPARE(fields().size(), 1);
        fields().front()->setProperty("text", QStringLiteral("Marked row"));
        // Return saves the label and closes the editor, which gives the row a text that the search
        // can find.
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_COMPARE(fields().size(), 0);
        // Found again, the row stands in the first slot; its old slot is hidden and still holds it.
        model->setQuery(QStringLiteral("marked row"));
        // The query is in lower case while the label is not, so the search has to ignore case for
        // the row to be found.
        QTRY_COMPARE(model->shown().size(), std::size_t(1));
        press(find(w, qPrintable(QStringLiteral("tx-row-pen-%1").arg(last.fallbackId))));
        QTRY_COMPARE(fields().size(), 1);
        QVERIFY(fields().front()->isVisible());
        // The focus has to be in the editor that is shown; with a second one in the hidden slot,
        // that one could take it.
        QTRY_VERIFY(fields().front()->hasActiveFocus());
        // Escape closes without saving, so the payment keeps the label "Marked row".
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_COMPARE(fields().size(), 0);
    }

    void aRowsLabelIsEditedInPlaceOneRowAtATime() {
        auto window = h->show(QStringLiteral("ActivityScreen"), QSize(1400, 1000), true);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        auto* model = w->findChild<ActivityModel*>();
        QVERIFY(model);
        QTRY_VERIFY(model->shown().size() >= 2);
        // Copies of the two rows, so they stay usable when the model's list is renewed after a
        // label is saved.
        const Tx first = model->shown()[0];
        const Tx second = model->shown()[1];
        auto item = [w](const QString& name) { return find(w, qPrintable(name)); };
        auto pen = [&](const Tx& t) { return item(QStringLiteral("tx-row-pen-%1").arg(t.fallbackId)); };
        // Looked up anew at each call, because the editor exists only while its row is being
        // edited. A null result is thus the sign that it is closed.
        auto field = [&](const Tx& t) { return item(QStringLiteral("tx-row-label-field-%1").arg(t.fallbackId)); };
        // Reads the label from the controller's state and not from the list, so the checks see
        // what was stored. No label and an unknown payment both give an empty text.
        auto labelOf = [this](const Tx& t) {
            for (const Tx& x : *h->controller->state().txs)
                if (x.key() == t.key()) return x.labelText().value_or(QString());
            return QString();
        };
        // Remembered before anything is edited, to prove later that Escape left it alone.
        const QString secondLabel = labelOf(second);

        press(pen(first));
        // Key presses go to the item that has the focus, so the editor must have it before
        // anything is typed.
        QTRY_VERIFY(field(first) && field(first)->hasActiveFocus());
        // Typing past 60 characters is refused.
        for (int i = 0; i < 61; ++i) QTest::keyClick(w, 'r');
        // 61 characters were typed and 60 are there: the last one is refused, and what stood
        // before it is kept.
        QCOMPARE(field(first)->property("text").toString(), QString(60, QLatin1Char('r')));
        field(first)->setProperty("text", QStringLiteral("Rent for March"));
        // The second row's pen saves the first row's editor and opens its own.
        press(pen(second));
        QTRY_VERIFY(field(second) && field(second)->hasActiveFocus());
        // Only one row may be in edit, so the first editor has to be gone once the second is open.
        QTRY_VERIFY(!field(first));
        // Saving takes a moment, so the stored label is waited for.
        QTRY_COMPARE(labelOf(first), QStringLiteral("Rent for March"));
        QTRY_COMPARE(
            find(w, qPrintable(QStringLiteral("tx-title-%1").arg(first.fallbackId)))->property("text").toString(),
            QStringLiteral("Rent for March"));
        // Escape closes it unsaved and gives the focus back to its pen.
        field(second)->setProperty("text", QStringLiteral("not kept"));
        QTest::keyClick(w, Qt::Key_Escape);
        QTRY_VERIFY(!field(second));
        // Without this, a keyboard user would lose their place in the list when the editor closes.
        QTRY_VERIFY(pen(second)->hasActiveFocus());
        // Compared with the label noted at the start, as the payment may have had one already.
        QCOMPARE(labelOf(second), secondLabel);
        // Enter saves.
        press(pen(second));
        QTRY_VERIFY(field(second) && field(second)->hasActiveFocus());
        field(second)->setProperty("text", QStringLiteral("Bike from Ola"));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(!field(second));
        QTRY_COMPARE(labelOf(second), QStringLiteral("Bike from Ola"));
        // The search has to know the new label at once, again without regard to case.
        model->setQuery(QStringLiteral("bike from"));
        QTRY_COMPARE(model->shown().size(), std::size_t(1));
        QCOMPARE(model->shown()[0].fallbackId, second.fallbackId);
    }

    void theNarrowDetailAddsALabelFromItsFactsBar() {
        // At 720 pixels there is no room for a pane beside the list, so payment 37 opens as a page
        // of its own.
        auto window = h->show(QStringLiteral("ActivityScreen"), QSize(720, 900), false, QVariant(qint64(37)));
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(find(w, "activity-detail-page")->isVisible());
        // The lookup goes over all items of that name and takes the visible one, as the window may
        // hold the same detail twice.
        auto shown = [w](const char* name) -> QQuickItem* {
            for (auto* i : w->findChildren<QQuickItem*>(QString::fromLatin1(name)))
                if (i->isVisible()) return i;
            return nullptr;
        };
        // The page names the kind of payment: no title until there is a label.
        QVERIFY(!shown("tx-label-title"));
        QCOMPARE(shown("tx-facts-label")->property("text").toString(), QStringLiteral("Add label"));
        press(shown("tx-facts-label"));
        // Waits for the focus as well, since the Return sent below goes to the focused item.
        QTRY_VERIFY(shown("tx-label-field") && shown("tx-label-field")->hasActiveFocus());
        shown("tx-label-field")->setProperty("text", QStringLiteral("Croissants"));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_VERIFY(shown("tx-label-title"));
        QCOMPARE(shown("tx-label-title")->property("text").toString(), QStringLiteral("Croissants"));
        // The same button changes its wording from adding to editing, now that there is a label.
        QCOMPARE(shown("tx-facts-label")->property("text").toString(), QStringLiteral("Edit label"));
        QVERIFY(shown("tx-label-pen"));
    }

    void theTechnicalFactsStandOnTheFactsLabelColumn() {
        auto window = h->show(QStringLiteral("ActivityScreen"), QSize(1400, 1000), true, QVariant(qint64(39)));
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        // The wide pane and the narrow page each hold a detail: the shown one counts.
        auto shown = [w](const char* name) -> QQuickItem* {
            for (auto* i : w->findChildren<QQuickItem*>(QString::fromLatin1(name)))
                if (i->isVisible()) return i;
            return nullptr;
        };
        QTRY_VERIFY(shown("tx-detail-more"));
        // The technical facts are folded away at first, so they have to be opened before they can
        // be measured.
        press(shown("tx-detail-more"));
        QTRY_VERIFY(shown("tx-detail-tech"));
        QQuickItem* facts = shown("tx-detail-facts");
        QQuickItem* tech = shown("tx-detail-tech");
        // The same label width and, below, the same left edge together put the values of both
        // blocks on one column.
        QCOMPARE(tech->property("labelWidth").toReal(), facts->property("labelWidth").toReal());
        QCOMPARE(tech->mapToScene(QPointF(0, 0)).x(), facts->mapToScene(QPointF(0, 0)).x());
    }

    // The cancel note's help link opens the cancelling topic at the note's
    // case: the case is a block of the topic (its anchor), not a help section.
    void theCancelNoteOpensTheHelpAtItsCase() {
        auto window = h->show(QStringLiteral("OverviewScreen"), QSize(720, 900), true);  // the singletons' engine
        QVERIFY(window && h->engine);
        for (const char* which : {"sending", "receiving"}) {
            QQmlComponent c(h->engine.get());
            // Only the note is made, without a screen around it; the section is written into its
            // source, once for each case.
            c.setData(QByteArray("import QtQuick\nimport Korvo.Screens.Wallet\nDeskCancelNote { section: \"") + which +
                          "\" }\n",
                      QUrl(QStringLiteral("qrc:/test/cancel-note.qml")));
            std::unique_ptr<QObject> note(c.create());
            QVERIFY2(note, qPrintable(c.errorString()));
            auto* link = note->findChild<QObject*>(QStringLiteral("cancel-note-help"));
            QVERIFY(link);
            // The link is pressed by name, as the note stands in no window and cannot take a mouse
            // click.
            QVERIFY(QMetaObject::invokeMethod(link, "clicked"));
            QCOMPARE(h->nav->current(), korvo::app::desk::DeskRoute::settingsHelp);
            const QVariant arg = h->nav->arg();
            // An object passed on from QML may arrive wrapped in a QJSValue, which toMap() on the
            // outer variant does not open. It is unwrapped first in that case.
            const QVariantMap at = arg.metaType() == QMetaType::fromType<QJSValue>()
                                       ? arg.value<QJSValue>().toVariant().toMap()
                                       : arg.toMap();
            QCOMPARE(at.value("topic").toString(), QStringLiteral("cancel"));
            QCOMPARE(at.value("anchor").toString(), QString::fromLatin1(which));
            // A missing key reads as an empty text too, so the check holds whether the section is
            // left out or empty.
            QCOMPARE(at.value("section").toString(), QString());
            // Put back in each round, so the route seen in the second one comes from its own
            // click.
            h->nav->reset(korvo::app::desk::DeskRoute::overview);
        }
    }

    void narrowActivityShowsTheDetailAsAPage() {
        // Payment 38 is chosen for its state: sent by file and not answered, so its detail has
        // something left to do.
        auto window = h->show(QStringLiteral("ActivityScreen"), QSize(720, 900), false, QVariant(qint64(38)));
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        // The detail is looked for as the page and not as the pane, which is the form for wide
        // windows.
        QTRY_VERIFY(find(w, "activity-detail-page")->isVisible());
        QVERIFY(find(w, "tx-finalize") && find(w, "tx-finalize")->isVisible());  // the file send waits for its answer
    }
};

// The application object is made first and so destroyed last: the test object, with the harness,
// its engine and its windows, goes while the application still exists. The result is zero only if
// no case failed.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    WalletScreensTest t;
    return QTest::qExec(&t, argc, argv);
}
#include "wallet_screens_test.moc"
