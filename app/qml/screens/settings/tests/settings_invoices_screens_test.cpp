// Settings › Invoices on the demonstration wallet with paired wallets in each
// state: loaded offscreen in both themes, failing on any QML warning. With
// --shot it writes one image instead:
// settings_invoices_screens_test --shot invoices <dark|light> <file>
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QtTest>

#include "desk_invoices.hpp"
#include "fake_pairing.hpp"
#include "invoices_card_model.hpp"
#include "mock_desk_wallet.hpp"
#include "send_pairing.hpp"
#include "settings/settings_globals.hpp"
#include "support/settled_grab.hpp"
#include "wallet_screens_harness.hpp"

// Shows the invoices settings page over five seeded pairings and drives it with real clicks on
// items found by object name. Scene holds the wallet, the harness and the invoices together:
// make() fills them and has to succeed before show() puts up the page. Each test builds its own
// Scene, so contacts saved and pairings removed in one do not reach the next. The QML warning list
// is the state they share, emptied before a test and checked after it.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)
// The check words and the contact actions the page makes from their files.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_PairingPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_ContactsPlugin)

using namespace korvo::app;
using namespace korvo::app::desk;
using korvo::app::desk::wallet::testing::qmlWarnings;
using korvo::app::desk::wallet::testing::ScreensHarness;

namespace {

// Searches the item and then its children in order. Hidden items do not match, which lets the
// tests below read a null as "this row or button is not offered".
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* found = findIn(c, name)) return found;
    return nullptr;
}

/// Clicks the middle of `item`; false when there is none to click.
bool click(QQuickWindow* w, QQuickItem* item) {
    // The null check lets a test write QVERIFY(click(w, item(...))) and fail cleanly when the item
    // is not shown. True says the click was sent, not that the item took it.
    if (!item) return false;
    // mouseClick wants window coordinates, so the item's middle is mapped to the scene first; an
    // item scrolled out of the window would be missed.
    QTest::mouseClick(w, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    return true;
}

/// The page over paired wallets of every kind, invoices and pairing switched on, its book loaded.
struct Scene {
    // Must stand before h: the factory below assigns mock, and were mock declared later, its own
    // initialisation would come after h's and wipe what was stored.
    std::shared_ptr<MockDeskWallet> mock;
    // The lambda keeps this, so a Scene has to stay where it was built.
    ScreensHarness h{[this](DeskClockPtr clock) -> std::shared_ptr<DeskWalletApi> {
        mock = MockDeskWallet::over(clock, Millis(0), *settings::hostSettings());
        return MockDeskWallet::port(mock);
    }};
    // Declared after h and so destroyed before it, as it works on the harness's api and clock.
    std::unique_ptr<DeskInvoices> invoices;

    // False means a step failed and the Scene is not ready to show. The order counts: features on,
    // old pairings out, new ones seeded, the book reloaded, then the invoices loaded and made the
    // default.
    bool make() {
        // A copy of the whole settings is changed and saved, so the values not named here stay as
        // they were.
        DeskSettings on = h.controller->state().settings;
        on.tourSeen = true;
        on.advanced = on.advanced.withExperimental(platform::AdvancedFeature::pairing, true)
                          .withExperimental(platform::AdvancedFeature::invoices, true);
        if (!QCoro::waitFor(h.controller->saveSettings(on))) return false;
        DeskPairing* p = transfer::sendPairingOf(h.controller.get());
        QCoro::waitFor(p->reload());
        // The loop runs over a copy of the records, so a removal that changes the book's own list
        // cannot disturb it.
        for (const PairingRecord& r : std::vector<PairingRecord>(p->records()))
            if (!QCoro::waitFor(p->api()->removePairing(r.id))) return false;
        struct Seed {
            const char* name;
            const char* id;
            core::PairingState state;
            bool allow;
            bool contact;
        };
        // Verified appears with invoices allowed, not allowed, and with no contact; paired and
        // keysChanged appear once each, both with a contact. The ids end up in the object names of
        // the rows, so the tests spell them out again.
        for (const Seed& s : {Seed{"Ana Shop", "pr-ana", core::PairingState::verified, true, true},
                              Seed{"Nordlicht Exchange", "pr-nord", core::PairingState::verified, false, true},
                              Seed{"Ben Roe", "pr-ben", core::PairingState::paired, false, true},
                              Seed{"Hollis Rent", "pr-hollis", core::PairingState::keysChanged, false, true},
                              Seed{"Tallow & Co", "pr-tallow", core::PairingState::verified, false, false}}) {
            // Stays empty for Tallow & Co, which makes it the pairing no contact holds.
            QString contactId;
            if (s.contact) {
                Contact c;
                c.name = QString::fromUtf8(s.name);
                const auto id = QCoro::waitFor(h.controller->saveContact(c));
                if (!id) return false;
                contactId = *id;
            }
            FakePairing::Seed seed = FakePairing::Seed::in(s.state);
            seed.allowInvoices = s.allow;
            mock->pairingService().seedPaired(contactId, QString::fromLatin1(s.id), QString::fromUtf8(s.name), seed);
        }
        // The seeds went straight into the mock's service, so the book still has the list from
        // before and must read again.
        QCoro::waitFor(p->reload());
        invoices = std::make_unique<DeskInvoices>(
            DeskInvoices::Parts{.api = h.providers->api, .clock = h.clock, .refresh = {}});
        // The state handed over is the one with invoices switched on, and it is handed over before
        // the first load.
        invoices->follow(h.controller->state());
        QCoro::waitFor(invoices->load());
        // A plain pointer to an object this Scene owns, set before any page is shown.
        wallet::InvoicesCardModel::setDefaultInvoices(invoices.get());
        h.nav->reset(DeskRoute::settingsInvoices);
        return true;
    }
    // The destructor body runs before the members go, so the default is cleared while the invoices
    // still exist and the next Scene does not meet a dangling pointer.
    ~Scene() { wallet::InvoicesCardModel::setDefaultInvoices(nullptr); }

    // Null when the page, its time row or the unfolded part does not show within 20 seconds;
    // make() is expected to have run.
    std::unique_ptr<QQuickWindow> show(QSize size, bool dark) {
        auto window = h.show(QStringLiteral("Settings/SettingsInvoicesScreen"), size, dark, QVariant());
        if (!window) return nullptr;
        QQuickWindow* w = window.get();
        auto shown = [w](const char* name) { return findIn(w->contentItem(), QString::fromLatin1(name)) != nullptr; };
        if (!QTest::qWaitFor([&] { return shown("settings-invoices-time"); }, 20000)) return nullptr;
        // The time to pay is folded out for the picture.
        findIn(w->contentItem(), QStringLiteral("settings-invoices-time"))->setProperty("_open", true);
        if (!QTest::qWaitFor([&] { return shown("settings-invoices-expiry"); }, 20000)) return nullptr;
        return window;
    }
};

}  // namespace

class SettingsInvoicesScreensTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { qmlWarnings(); }
    void init() { qmlWarnings().clear(); }
    // By now the test's Scene has been destroyed, so a warning from closing the page fails the
    // test as well.
    void cleanup() { QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join('\n'))); }

    void thePageLoadsWithEveryKindOfPairing_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        // Two themes by two widths give four rows, the first named "760x1000 dark".
        for (bool dark : {true, false})
            for (QSize size : {QSize(760, 1000), QSize(1400, 1000)})
                QTest::addRow("%dx%d %s", size.width(), size.height(), dark ? "dark" : "light") << size << dark;
    }
    void thePageLoadsWithEveryKindOfPairing() {
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        Scene scene;
        QVERIFY(scene.make());
        auto window = scene.show(size, dark);
        QVERIFY(window);
        QQuickWindow* w = window.get();
        // The id is the failure message, so a missing row names its pairing.
        for (const char* id : {"pr-ana", "pr-nord", "pr-ben", "pr-hollis", "pr-tallow"})
            QVERIFY2(findIn(w->contentItem(), QStringLiteral("settings-invoices-allow-") + QLatin1String(id)), id);
        QVERIFY(!findIn(w->contentItem(), QStringLiteral("settings-invoices-empty")));
    }

    // "Verify" stands on the rows of a pairing only paired (a first check) and
    // of one whose keys changed (a re-check), and opens the check words of
    // that pairing; a pairing no contact holds carries the contact actions.
    void theRowsOfferTheCheckWordsAndTheContactActions() {
        Scene scene;
        QVERIFY(scene.make());
        auto window = scene.show(QSize(1400, 1000), true);
        QVERIFY(window);
        QQuickWindow* w = window.get();
        // Searches afresh on each call, so a row rebuilt after a click is found again and no old
        // pointer is kept.
        auto item = [w](const QString& name) { return findIn(w->contentItem(), name); };
        for (const char* id : {"pr-ana", "pr-nord", "pr-ben", "pr-hollis", "pr-tallow"}) {
            const QString pid = QString::fromLatin1(id);
            // The expected presence is compared with the real one, so a button too many fails like
            // one missing: pr-ben must have Verify and pr-ana must not.
            const bool verify = pid == "pr-ben" || pid == "pr-hollis";
            QVERIFY2((item("settings-invoices-verify-" + pid) != nullptr) == verify, id);
            // pr-tallow must show all three actions and the other four pairings none of them.
            const bool orphan = pid == "pr-tallow";
            for (const char* action : {"new", "add-to", "remove"})
                QVERIFY2((item(QStringLiteral("settings-invoices-orphan-%1-%2").arg(QLatin1String(action), pid)) !=
                          nullptr) == orphan,
                         id);
        }
        QCOMPARE(item("settings-invoices-verify-pr-ben")->property("text").toString(), QStringLiteral("Verify"));

        struct Check {
            const char* id;
            bool recheck;
        };
        // One after the other in the same window, so recheck has to go from true for pr-hollis to
        // false for pr-ben and cannot be left over from the dialog before.
        for (const Check& c : {Check{"pr-hollis", true}, Check{"pr-ben", false}}) {
            QVERIFY(click(w, item(QStringLiteral("settings-invoices-verify-") + QLatin1String(c.id))));
            QObject* dialog = nullptr;
            // The assignment is repeated until it gives a non-null pointer. The dialog is looked
            // up among the window's QObject children, as a popup is not an item and findIn would
            // not meet it.
            QTRY_VERIFY_WITH_TIMEOUT(dialog = w->findChild<QObject*>(QStringLiteral("check-words-dialog")), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
            QCOMPARE(dialog->property("pairingId").toString(), QLatin1String(c.id));
            QCOMPARE(dialog->property("recheck").toBool(), c.recheck);
            QVERIFY(item("check-words-tiles"));
            QMetaObject::invokeMethod(dialog, "close");
            // The next click waits for the dialog to be gone, since one still closing could take
            // it.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 10000);
        }

        // Saved as a new contact, the pairing is in the book: its actions go.
        QVERIFY(click(w, item("settings-invoices-orphan-new-pr-tallow")));
        QTRY_VERIFY_WITH_TIMEOUT(item("pair-save-contact-save"), 10000);
        QCOMPARE(item("pair-save-contact-name")->property("text").toString(), QStringLiteral("Tallow & Co"));
        QVERIFY(click(w, item("pair-save-contact-save")));
        QTRY_VERIFY_WITH_TIMEOUT(!item("settings-invoices-orphan-remove-pr-tallow"), 10000);
        // Only the actions go; the row itself has to stay.
        QVERIFY(item("settings-invoices-row-pr-tallow"));
    }

    // A contact named like the pairing is offered first; taking it puts the
    // pairing in that contact, and the row is no longer "Not in contacts".
    void aContactNamedLikeThePairingIsOfferedFirst() {
        Scene scene;
        QVERIFY(scene.make());
        Contact named;
        named.name = QStringLiteral("Tallow & Co");
        // Saved after make(), so the contact has the pairing's name while the pairing still has no
        // contact.
        QVERIFY(QCoro::waitFor(scene.h.controller->saveContact(named)));
        auto window = scene.show(QSize(1400, 1000), true);
        QVERIFY(window);
        QQuickWindow* w = window.get();
        auto item = [w](const QString& name) { return findIn(w->contentItem(), name); };
        QQuickItem* offer = item("settings-invoices-orphan-add-to-named-pr-tallow");
        QVERIFY(offer);
        QCOMPARE(offer->property("text").toString(), QStringLiteral("Add to Tallow & Co"));
        QVERIFY(click(w, offer));
        QTRY_VERIFY_WITH_TIMEOUT(!item("settings-invoices-orphan-new-pr-tallow"), 10000);
        // Tallow & Co was seeded as verified with invoices not allowed, which the row now tells in
        // place of the missing contact.
        QCOMPARE(item("settings-invoices-row-pr-tallow")->property("text").toString(),
                 QStringLiteral("Verified · off"));
    }

    // Skipping the first check of a pairing no contact holds ends, as
    // everywhere, in the offer to put it in the contact book.
    void aFirstCheckOfAPairingNoContactHoldsOffersToSaveIt() {
        Scene scene;
        QVERIFY(scene.make());
        // Seeded with an empty contact id after make() has read the book, hence the second reload
        // before the page is shown.
        scene.mock->pairingService().seedPaired(QString(), QStringLiteral("pr-ivo"), QStringLiteral("Ivo Post"),
                                                FakePairing::Seed::in(core::PairingState::paired));
        QCoro::waitFor(transfer::sendPairingOf(scene.h.controller.get())->reload());
        auto window = scene.show(QSize(1400, 1000), true);
        QVERIFY(window);
        QQuickWindow* w = window.get();
        auto item = [w](const QString& name) { return findIn(w->contentItem(), name); };
        // Makes sure the pairing is taken as one without a contact before its check is opened.
        QVERIFY(item("settings-invoices-orphan-remove-pr-ivo"));
        QVERIFY(click(w, item("settings-invoices-verify-pr-ivo")));
        QTRY_VERIFY_WITH_TIMEOUT(item("desk-check-skip"), 10000);
        QVERIFY(click(w, item("desk-check-skip")));
        QObject* offer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(offer = w->findChild<QObject*>(QStringLiteral("paired-save-dialog")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(offer->property("opened").toBool(), 10000);
        QCOMPARE(offer->property("pairingId").toString(), QStringLiteral("pr-ivo"));
        // The check was skipped, so the offer must not present the pairing as verified.
        QCOMPARE(offer->property("verified").toBool(), false);
    }

    // Remove pairing asks first; kept, the row stays, confirmed, it goes.
    void removingAPairingNoContactHolds() {
        Scene scene;
        QVERIFY(scene.make());
        auto window = scene.show(QSize(1400, 1000), false);
        QVERIFY(window);
        QQuickWindow* w = window.get();
        auto item = [w](const QString& name) { return findIn(w->contentItem(), name); };
        QVERIFY(click(w, item("settings-invoices-orphan-remove-pr-tallow")));
        QTRY_VERIFY_WITH_TIMEOUT(item("remove-pairing-keep"), 10000);
        QVERIFY(click(w, item("remove-pairing-keep")));
        // The question has to be gone before the row is looked at and Remove is clicked again.
        QTRY_VERIFY_WITH_TIMEOUT(!item("remove-pairing-keep"), 10000);
        QVERIFY(item("settings-invoices-row-pr-tallow"));
        QVERIFY(click(w, item("settings-invoices-orphan-remove-pr-tallow")));
        QTRY_VERIFY_WITH_TIMEOUT(item("desk-confirm-remove-pairing"), 10000);
        QVERIFY(click(w, item("desk-confirm-remove-pairing")));
        QTRY_VERIFY_WITH_TIMEOUT(!item("settings-invoices-row-pr-tallow"), 10000);
        // Removing one pairing leaves its neighbours in place.
        QVERIFY(item("settings-invoices-row-pr-ana"));
    }
};

int main(int argc, char** argv) {
    if (argc == 5 && QByteArray(argv[1]) == "--shot") {
        QGuiApplication app(argc, argv);
        // This test has a single picture, and another name ends with 2 before a wallet is made.
        if (QByteArray(argv[2]) != "invoices") return 2;
        Scene scene;
        if (!scene.make()) return 1;
        auto window = scene.show(QSize(1400, 1000), QByteArray(argv[3]) == "dark");
        if (!window) return 1;
        // Read before the image is taken. With warnings the image is still attempted, but the exit
        // code is 1, as the condition groups as (saved && clean) ? 0 : 1.
        const bool clean = qmlWarnings().isEmpty();
        for (const QString& warning : qmlWarnings()) std::fprintf(stderr, "%s\n", qPrintable(warning));
        return korvo::app::testing::saveExpected(window.get(), QString::fromLocal8Bit(argv[4])) && clean ? 0 : 1;
    }
    QGuiApplication app(argc, argv);
    SettingsInvoicesScreensTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "settings_invoices_screens_test.moc"
