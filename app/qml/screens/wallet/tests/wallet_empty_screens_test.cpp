// The wallet screens of a wallet with no payment yet: the activity page
// explains what a payment goes through, with the wallet's own number of
// confirmations; fails on any QML warning.
#include <QQuickItem>
#include <QtTest>

#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"
#include "wallet_screens_harness.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

/// The demonstration wallet before its first payment.
class EmptyWallet : public MockDeskWallet {
  public:
    EmptyWallet(DeskClockPtr clock, const settings::HostSettings& host) : MockDeskWallet(clock, Millis(0), host) {}
    DeskTask<std::vector<Tx>> transactions() override { co_return std::vector<Tx>{}; }
};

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
    if (t.isValid() && item->property("role").isValid() && !t.toString().isEmpty()) out << t.toString();
    for (QQuickItem* c : item->childItems()) out << textsUnder(c);
    return out;
}

}  // namespace

class WalletEmptyScreensTest : public QObject {
    Q_OBJECT
    std::unique_ptr<wallet::testing::ScreensHarness> h;

  private slots:
    void initTestCase() {
        wallet::testing::qmlWarnings();
        h = std::make_unique<wallet::testing::ScreensHarness>([](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
            return std::make_shared<EmptyWallet>(clock, *settings::hostSettings());
        });
        QVERIFY(h->controller->state().txs && h->controller->state().txs->empty());
    }
    void init() { wallet::testing::qmlWarnings().clear(); }
    void cleanup() {
        QVERIFY2(wallet::testing::qmlWarnings().isEmpty(), qPrintable(wallet::testing::qmlWarnings().join('\n')));
    }

    void activityExplainsTheStagesOfAPayment() {
        auto window = h->show(QStringLiteral("ActivityScreen"), QSize(1200, 1000), false);
        QQuickWindow* w = window.get();
        QVERIFY(w && QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(findShown(w->contentItem(), QStringLiteral("activity-stages")));
        QVERIFY(findShown(w->contentItem(), QStringLiteral("activity-empty")));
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
        for (auto* i : spendable->findChildren<QQuickItem*>())
            if (i->property("needed").isValid() && i->isVisible()) ring = i;
        QVERIFY(ring);
        QCOMPARE(ring->property("needed").toInt(), needed);
        QVERIFY(ring->property("complete").toBool());
        // No list controls on an empty wallet.
        QVERIFY(!findShown(w->contentItem(), QStringLiteral("activity-no-match")));
    }
};

QTEST_MAIN(WalletEmptyScreensTest)
#include "wallet_empty_screens_test.moc"
