// The invoice screens in a window over a set invoice book: what the user's
// clicks lead to (offscreen; any QML warning fails).
#include <QQuickItem>
#include <QtTest>

#include "desk_invoices.hpp"
#include "fake_capabilities.hpp"
#include "invoices_card_model.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "wallet_screens_harness.hpp"

#include <QtQml/qqmlextensionplugin.h>

// A statically linked plugin that nothing refers to can be dropped by the linker; this reference
// keeps the module's registration in the test binary.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_InvoicesPlugin)

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

/// Two issued invoices: one waiting for its payer, one whose payment was not
/// posted; the incoming invoices are set by each test.
class SceneInvoices : public fakes::ForwardingInvoices {
  public:
    // Every time is set relative to the clock's now, so both requests were issued an hour ago and
    // have 20 hours left whatever the clock shows.
    SceneInvoices(InvoicesApi& to, DeskClockPtr clock) : ForwardingInvoices(to), clock_(clock) {
        const QDateTime at = clock->now();
        auto request = [&](const char* id, RequestState state) {
            IssuedRequest r;
            r.id = QString::fromLatin1(id);
            r.payerName = QStringLiteral("Tallow & Co");
            r.payerAddress = QStringLiteral("es7k2m9q4w8e3r6t1y5u0i2o4p6a8s0d2f4g6h8j0k2l4z@relay.example");
            r.amount = 12'050'000'000;
            r.issuedAt = at.addSecs(-3600);
            r.expiresAt = at.addSecs(20 * 3600);
            r.state = state;
            // An answer time goes with an answered state: req-np was answered ten minutes ago, 50
            // minutes after its issue, while req-wait keeps the unset default.
            if (state != RequestState::waiting) r.answeredAt = at.addSecs(-600);
            return r;
        };
        book_.now = at;
        book_.checkedAt = at;
        book_.requests = {request("req-wait", RequestState::waiting), request("req-np", RequestState::notPosted)};
    }
    // Both reads give book_ as of the clock's present time, so a test that edits book_ has to run
    // DeskInvoices::load() before the screens can show the change.
    DeskTask<InvoiceBook> invoices() override { co_return book_.at(clock_->now()); }
    DeskTask<InvoiceBook> checkInvoices() override { co_return book_.at(clock_->now()); }
    // Records the id and leaves the request in book_, so the list tells whether the screen's
    // action got this far.
    DeskTask<void> withdrawRequest(QString id) override {
        withdrawn << id;
        co_return {};
    }
    DeskTask<void> cancelRequestPayment(QString id) override {
        cancelled << id;
        co_return {};
    }
    QStringList withdrawn;
    QStringList cancelled;
    InvoiceBook book_;

  private:
    DeskClockPtr clock_;
};

// Depth-first search that skips the whole subtree of an invisible item. Being clipped or scrolled
// out of sight does not count as invisible, so a row outside the viewport is still found.
QQuickItem* shownIn(QQuickItem* item, const QString& name) {
    if (!item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* found = shownIn(c, name)) return found;
    return nullptr;
}

// Looks at the QObject children of each visual item, because a dialog is not itself in
// childItems(). It ignores visibility and so also finds a dialog that is still closed.
QObject* heldIn(QQuickItem* item, const QString& name) {
    if (QObject* o = item->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return o;
    for (QQuickItem* c : item->childItems())
        if (QObject* found = heldIn(c, name)) return found;
    return nullptr;
}

// A script object handed over by QML can arrive wrapped in a QJSValue, which is unpacked first;
// other variants are converted directly.
QVariantMap argMap(const QVariant& arg) {
    return arg.metaType() == QMetaType::fromType<QJSValue>() ? arg.value<QJSValue>().toVariant().toMap() : arg.toMap();
}

}  // namespace

// The tests share one harness, book and DeskInvoices, built once in initTestCase, so a test that
// changes the book has to restore it.
class InvoicesScreensTest : public QObject {
    Q_OBJECT
    std::shared_ptr<MockDeskWallet> mock;
    std::shared_ptr<SceneInvoices> issued;
    std::unique_ptr<wallet::testing::ScreensHarness> h;
    // Declared after h so that it is destroyed first: it is built on the harness's api and clock
    // and watches its controller.
    std::unique_ptr<DeskInvoices> invoices;

  private slots:
    void initTestCase() {
        // The factory also fills mock and issued, which lets the tests reach the same book the
        // screens read through the port.
        h = std::make_unique<wallet::testing::ScreensHarness>([this](DeskClockPtr clock) {
            mock = MockDeskWallet::over(clock, Millis(0), *settings::hostSettings());
            auto demo = MockDeskWallet::port(mock);
            issued = std::make_shared<SceneInvoices>(*demo->invoices, clock);
            return fakes::portWith(demo, &fakes::Overrides::invoices, issued);
        });
        // Changes a copy of the current settings and saves it before DeskInvoices follows the
        // state, so the invoices feature is already on by then.
        DeskSettings on = h->controller->state().settings;
        on.tourSeen = true;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::invoices, true);
        QVERIFY(QCoro::waitFor(h->controller->saveSettings(on)));
        invoices = std::make_unique<DeskInvoices>(
            DeskInvoices::Parts{.api = h->providers->api, .clock = h->clock, .refresh = {}});
        invoices->watch(h->controller.get());
        invoices->follow(h->controller->state());
        // Waits for the first read to finish, so no window is shown before the book is loaded.
        QCoro::waitFor(invoices->load());
        wallet::InvoicesCardModel::setDefaultInvoices(invoices.get());
    }

    // The default is a plain pointer to an object this class owns, so it is cleared before that
    // object is destroyed.
    void cleanupTestCase() { wallet::InvoicesCardModel::setDefaultInvoices(nullptr); }

    // The question before a withdrawal leads to the help about cancelling an
    // invoice: the link closes the question unanswered, withdraws nothing and
    // opens the help at the block about invoices. The question before
    // cancelling a payment has no such link.
    void withdrawQuestionLeadsToHelp() {
        h->nav->reset(DeskRoute::invoices);
        auto window = h->show(QStringLiteral("Invoices/InvoicesScreen"), QSize(1280, 1000), false,
                              QVariant(QStringLiteral("req-wait")));
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(shownIn(w->contentItem(), QStringLiteral("invoices-request-withdraw")));
        // Emits the button's signal directly, so the result does not depend on mouse positions;
        // the call returns false if the item has no such signal.
        QVERIFY(QMetaObject::invokeMethod(shownIn(w->contentItem(), QStringLiteral("invoices-request-withdraw")),
                                          "clicked"));
        QObject* ask = heldIn(w->contentItem(), QStringLiteral("invoice-issuer-ask"));
        QVERIFY(ask);
        QTRY_VERIFY(ask->property("opened").toBool());
        QQuickItem* note = nullptr;
        // A dialog stands in the window's overlay, an item under its content.
        QTRY_VERIFY((note = shownIn(w->contentItem(), QStringLiteral("invoice-issuer-help"))));
        QQuickItem* link = shownIn(note, QStringLiteral("cancel-note-help"));
        QVERIFY(link);
        QVERIFY(QMetaObject::invokeMethod(link, "clicked"));
        // Closing is polled but the route below is compared once, so the link must have navigated
        // by the time the question is closed.
        QTRY_VERIFY(!ask->property("opened").toBool());
        QCOMPARE(h->nav->current(), DeskRoute::settingsHelp);
        const QVariantMap at = argMap(h->nav->arg());
        QCOMPARE(at.value("topic").toString(), QStringLiteral("cancel"));
        QCOMPARE(at.value("anchor").toString(), QStringLiteral("requests"));
        QVERIFY(issued->withdrawn.isEmpty());

        // The payment's cancel question: no way to the help.
        h->nav->reset(DeskRoute::invoices);
        auto again = h->show(QStringLiteral("Invoices/InvoicesScreen"), QSize(1280, 1000), false,
                             QVariant(QStringLiteral("req-np")));
        QQuickWindow* w2 = again.get();
        QVERIFY(w2 && QTest::qWaitForWindowExposed(w2));
        // Either button will do as the sign that the page has opened req-np.
        QTRY_VERIFY(shownIn(w2->contentItem(), QStringLiteral("invoices-request-cancel")) != nullptr ||
                    shownIn(w2->contentItem(), QStringLiteral("invoices-request-repost")) != nullptr);
        QObject* ask2 = heldIn(w2->contentItem(), QStringLiteral("invoice-issuer-ask"));
        QVERIFY(ask2);
        // Opens the question by calling its function, with filler texts. Untyped QML parameters
        // are seen from C++ as QVariant, hence the wrapping. The call's result is not checked
        // here; the wait for opened below catches a failed call.
        QMetaObject::invokeMethod(ask2, "ask", Q_ARG(QVariant, QStringLiteral("req-np")),
                                  Q_ARG(QVariant, QStringLiteral("t")), Q_ARG(QVariant, QStringLiteral("b")),
                                  Q_ARG(QVariant, QStringLiteral("c")), Q_ARG(QVariant, QVariant()));
        QTRY_VERIFY(ask2->property("opened").toBool());
        QVERIFY(!shownIn(w2->contentItem(), QStringLiteral("invoice-issuer-help")));
        QVERIFY2(wallet::testing::qmlWarnings().isEmpty(), qPrintable(wallet::testing::qmlWarnings().join('\n')));
    }

    // An invoice opened by its id that sits above the waiting rows (a
    // payment to settle, an answered invoice) is scrolled into view even
    // when the notices before it fill more than the window.
    void focusedHeadRowsScrollIntoView() {
        const QDateTime at = h->clock->now();
        auto invoice = [&](QString id, PayState state) {
            IncomingInvoice i;
            i.id = std::move(id);
            i.payeeName = QStringLiteral("Hollis Rent");
            i.payeeAddress = QStringLiteral("es4p9w2k7x3m8n5q6r1t0v2y4z6a8c0e2g4j6l8n0p2r4t@relay.example");
            i.amount = 64'000'000'000;
            i.fee = 700'000;
            i.feeKnown = true;
            i.receivedAt = at.addSecs(-3 * 3600);
            i.expiresAt = at.addSecs(20 * 3600);
            i.state = state;
            i.txId = 40;
            return i;
        };
        // Twelve undelivered payments come first and the completed invoice last, so both invoices
        // opened below have at least eleven others before them in the book.
        std::vector<IncomingInvoice> book;
        for (int n = 0; n < 12; ++n)
            book.push_back(invoice(QStringLiteral("inv-lost-%1").arg(n), PayState::notDelivered));
        book.push_back(invoice(QStringLiteral("inv-done"), PayState::completed));
        issued->book_.invoices = book;
        QCoro::waitFor(invoices->load());
        struct Case {
            const char* id;
            const char* item;
        };
        // Pairs the id given to the screen with the object name of the row expected in view; the
        // paid row's name carries no id, the undelivered one's does.
        for (const Case c :
             {Case{"inv-done", "invoices-paid-row"}, Case{"inv-lost-11", "invoices-needs-inv-lost-11"}}) {
            h->nav->reset(DeskRoute::invoices);
            auto window = h->show(QStringLiteral("Invoices/InvoicesScreen"), QSize(1280, 800), false,
                                  QVariant(QString::fromLatin1(c.id)));
            QQuickWindow* w = window.get();
            QVERIFY(w && QTest::qWaitForWindowExposed(w));
            QQuickItem* list = nullptr;
            QTRY_VERIFY((list = shownIn(w->contentItem(), QStringLiteral("invoices-pay-list"))));
            QQuickItem* item = nullptr;
            QTRY_VERIFY((item = shownIn(list, QString::fromLatin1(c.item))));
            // Within the list's viewport, whole.
            auto inView = [&] {
                // Maps the row's top into the list's own coordinates, where 0 is the viewport's
                // upper edge whatever the scroll position. In a list 600 high, a row of 80 passes
                // with its top at 520 (it ends at 600) and fails at 521 or at -1.
                const QPointF top = item->mapToItem(list, QPointF(0, 0));
                return top.y() >= 0 && top.y() + item->height() <= list->height();
            };
            // The geometry is read again at each poll, which gives layout and scrolling time to
            // settle; the id names the failing case.
            QTRY_VERIFY2(inView(), c.id);
        }
        // Empties the shared book and reloads it, so that DeskInvoices does not keep these rows.
        issued->book_.invoices.clear();
        QCoro::waitFor(invoices->load());
        QVERIFY2(wallet::testing::qmlWarnings().isEmpty(), qPrintable(wallet::testing::qmlWarnings().join('\n')));
    }
};

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // Created after the application and therefore destroyed before it, so the harness and its
    // models go while the application still exists. The value from qExec becomes the exit code,
    // nonzero when a test fails.
    InvoicesScreensTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "invoices_screens_test.moc"
