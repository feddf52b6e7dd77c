// The wallet screens of a wallet with no payment yet: the activity page
// explains what a payment goes through, with the wallet's own number of
// confirmations, and the outputs page waits for outputs it cannot read yet
// without showing counts of 0; fails on any QML warning.
#include <QQuickItem>
#include <QtTest>

#include "fake_capabilities.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "wallet_screens_harness.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

/// The demonstration's payments before the first payment.
class EmptyPayments : public desk::fakes::ForwardingPayments {
  public:
    using ForwardingPayments::ForwardingPayments;
    // Does not forward, so the history is empty whatever the wrapped payments hold.
    DeskTask<std::vector<Tx>> transactions() override { co_return std::vector<Tx>{}; }
    /// The outputs cannot be read while set.
    std::optional<DeskError> outputsError;
    DeskTask<std::vector<Output>> outputs() override {
        // Returns a copy, so the stored error stays and each further read fails too until a test
        // resets it.
        if (outputsError) co_return std::unexpected(DeskError(*outputsError));
        auto reading = ForwardingPayments::outputs();
        co_return co_await std::move(reading);
    }
};

/// Every item named `name` shown under `item`.
int countShown(QQuickItem* item, const QString& name) {
    // A hidden item ends the search of its whole branch. `childItems` follows the visual tree, so
    // items are found by where they are drawn, not by which object owns them.
    if (!item->isVisible()) return 0;
    int n = item->objectName() == name ? 1 : 0;
    for (QQuickItem* c : item->childItems()) n += countShown(c, name);
    return n;
}

// Depth first, the item itself before its children, so the outermost match wins. `item` must not
// be null.
QQuickItem* findShown(QQuickItem* item, const QString& name) {
    if (!item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* hit = findShown(c, name)) return hit;
    return nullptr;
}

/// Every themed text (the design system's `EText`) shown under `item`, in tree order.
QStringList textsUnder(QQuickItem* item) {
    QStringList out;
    if (!item->isVisible()) return out;
    const QVariant t = item->property("text");
    // Having a `role` beside `text` is what marks a themed text; other items with a `text`
    // property are passed over, and so are empty texts.
    if (t.isValid() && item->property("role").isValid() && !t.toString().isEmpty()) out << t.toString();
    for (QQuickItem* c : item->childItems()) out << textsUnder(c);
    return out;
}

}  // namespace

// One harness serves all the tests, so state that a test changes in `empty` carries over to the
// next unless it is reset.
class WalletEmptyScreensTest : public QObject {
    Q_OBJECT
    std::unique_ptr<wallet::testing::ScreensHarness> h;
    // Set by the factory in `initTestCase` while the harness is built. It is the very object the
    // screens read from, so a test can make reads fail through it.
    std::shared_ptr<EmptyPayments> empty;

  private slots:
    void initTestCase() {
        wallet::testing::qmlWarnings();
        h = std::make_unique<wallet::testing::ScreensHarness>(
            [this](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
                auto demo = MockDeskWallet::create(clock, Millis(0));
                if (!demo) return nullptr;
                auto shown = MockDeskWallet::port(std::move(*demo));
                empty = std::make_shared<EmptyPayments>(shown->payments);
                // Starts from the demonstration's own capabilities and replaces the payments
                // alone. `payments` is a raw pointer, so `keep` has to hold the shared one as
                // well.
                auto own = desk::fakes::overridesOf(shown);
                own.payments = empty.get();
                own.keep.push_back(empty);
                return desk::fakes::fakePort(std::move(own));
            });
        // Checks that the payments were read and that there are none; a list not read yet would
        // not do.
        QVERIFY(h->controller->state().txs && h->controller->state().txs->empty());
    }
    void init() { wallet::testing::qmlWarnings().clear(); }
    // Runs after each test function, when its local window is already destroyed, so warnings
    // raised while closing it count as well.
    void cleanup() {
        QVERIFY2(wallet::testing::qmlWarnings().isEmpty(), qPrintable(wallet::testing::qmlWarnings().join('\n')));
    }

    void activityExplainsTheStagesOfAPayment() {
        auto window = h->show(QStringLiteral("ActivityScreen"), QSize(1200, 1000), false);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(findShown(w->contentItem(), QStringLiteral("activity-stages")));
        QVERIFY(findShown(w->contentItem(), QStringLiteral("activity-empty")));
        // Taken from the controller, so the expected text follows the wallet's setting: with 10
        // the last line reads "After 10 confirmations, about 10 minutes."
        const int needed = h->controller->minConfirmations();
        QCOMPARE(
            textsUnder(findShown(w->contentItem(), QStringLiteral("activity-stages"))),
            (QStringList{
                QStringLiteral("Waiting"), QStringLiteral("Both wallets sign it. Over Murabox this is automatic."),
                QStringLiteral("Confirming"), QStringLiteral("On the chain. About one block a minute."),
                QStringLiteral("Spendable"), QStringLiteral("After %1 confirmations, about %1 minutes.").arg(needed)}));
        // The spendable ring is full at the wallet's own count; the confirming one shows the first block.
        auto* spendable = findShown(w->contentItem(), QStringLiteral("activity-stage-spendable"));
        QVERIFY(spendable);
        QQuickItem* ring = nullptr;
        // The ring has no name to look for and is known by its `needed` property. This search
        // follows object ownership and also returns hidden items, hence the check for visibility.
        for (auto* i : spendable->findChildren<QQuickItem*>())
            if (i->property("needed").isValid() && i->isVisible()) ring = i;
        QVERIFY(ring);
        QCOMPARE(ring->property("needed").toInt(), needed);
        QVERIFY(ring->property("complete").toBool());
        // No list controls on an empty wallet.
        QVERIFY(!findShown(w->contentItem(), QStringLiteral("activity-no-match")));
    }

    void outputTilesShowPlaceholdersUntilTheOutputsAreRead() {
        auto wallet = empty;
        QVERIFY(wallet);
        // Set before the window opens, so the page meets the failure from the start.
        wallet->outputsError = DeskError::of(QStringLiteral("wallet busy."));
        auto window = h->show(QStringLiteral("OutputsScreen"), QSize(1200, 1000), true);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(findShown(w->contentItem(), QStringLiteral("outputs-not-loaded")));
        QQuickItem* tiles = findShown(w->contentItem(), QStringLiteral("outputs-tiles"));
        QVERIFY(tiles);
        // One placeholder per tile, and no count line at all.
        const int shownTiles = countShown(tiles, QStringLiteral("outputs-tile-spendable")) +
                               countShown(tiles, QStringLiteral("outputs-tile-confirming")) +
                               countShown(tiles, QStringLiteral("outputs-tile-immature")) +
                               countShown(tiles, QStringLiteral("outputs-tile-locked")) +
                               countShown(tiles, QStringLiteral("outputs-tile-total"));
        // The sum may be four or five, as one of the named tiles may be hidden. The next check
        // ties the placeholders to that number: five shown tiles need exactly five.
        QVERIFY(shownTiles >= 4);
        QCOMPARE(countShown(tiles, QStringLiteral("outputs-count-loading")), shownTiles);
        QVERIFY(!findShown(tiles, QStringLiteral("outputs-count-total")));
        // A substring test, so "10 outputs" would fail it too, which is right while no count may
        // be shown.
        QVERIFY(!textsUnder(tiles).join(' ').contains(QStringLiteral("0 outputs")));

        // Cleared before the retry, or the new read would fail with the same error.
        wallet->outputsError.reset();
        QQuickItem* retry = findShown(w->contentItem(), QStringLiteral("outputs-retry"));
        // Emits the button's signal by name. `invokeMethod` gives false when there is no such
        // signal, so that fails here rather than as a timeout further down.
        QVERIFY(retry && QMetaObject::invokeMethod(retry, "clicked"));
        // Real time for the event loop to run what the click started, before the harness's clock
        // is moved by hand; a timed wait that began after the advance would not be ended by it.
        QTest::qWait(50);
        h->clock->advance(Millis(5000));
        QTRY_VERIFY(findShown(tiles, QStringLiteral("outputs-count-total")));
        // The placeholders must be gone from every tile, not just from the total.
        QCOMPARE(countShown(tiles, QStringLiteral("outputs-count-loading")), 0);
        // Leaves the number open and checks only that a plural count is written.
        QVERIFY(findShown(tiles, QStringLiteral("outputs-count-total"))
                    ->property("text")
                    .toString()
                    .endsWith(QStringLiteral(" outputs")));
    }
};

QTEST_MAIN(WalletEmptyScreensTest)
#include "wallet_empty_screens_test.moc"
