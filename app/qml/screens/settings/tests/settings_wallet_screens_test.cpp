// Settings › This wallet and Settings › All wallets with their dialogs on the
// demonstration wallet: loaded offscreen in both themes, wide and narrow,
// failing on any QML warning; the buttons driven through their object
// names. With --shot it writes one image instead:
// settings_wallet_screens_test --shot
// <account|account-de|account-ru|account-th|account-zh|wallets|remove|delete|password> <dark|light> <file>
#include <QtQml/qqmlextensionplugin.h>
#include <QCursor>
#include <QQuickItem>
#include <QTimer>
#include <QtTest>

#include "history_import_model.hpp"
#include "support/settled_grab.hpp"
#include "wallet_screens_harness.hpp"

Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Korvo_Screens_OnboardingPlugin)
// The window's question of differing details, which the import opens.
Q_IMPORT_QML_PLUGIN(Korvo_ShellPlugin)

using korvo::app::desk::DeskRoute;
using korvo::app::desk::ImportConflict;
using korvo::app::desk::wallet::HistoryImportModel;
using korvo::app::desk::wallet::testing::qmlWarnings;
using korvo::app::desk::wallet::testing::ScreensHarness;

namespace {

QQuickItem* findIn(QQuickItem* item, const QString& name, bool prefix) {
    const bool hit = prefix ? item->objectName().startsWith(name) : item->objectName() == name;
    if (hit && item->isVisible()) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* found = findIn(c, name, prefix)) return found;
    return nullptr;
}
/// A shown item by its object name (or its start), pop-ups and dialogs included.
QQuickItem* find(QQuickWindow* w, const QString& name, bool prefix = false) {
    if (!prefix)
        for (auto* o : w->findChildren<QQuickItem*>(name))
            if (o->isVisible()) return o;
    return findIn(w->contentItem(), name, prefix);
}
bool dialogOpen(QQuickWindow* w, const QString& name) {
    for (QObject* d : w->findChildren<QObject*>(name))
        if (d->property("opened").toBool()) return true;
    return false;
}
bool press(QQuickItem* item) { return item && QMetaObject::invokeMethod(item, "clicked"); }

/// A device service that does nothing: the demonstration builds none, and
/// the This wallet page shows its Linked devices row only beside one.
struct IdleDevices : korvo::app::desk::DeskDeviceService {
    QCoro::Task<void> beforeSend() override { co_return; }
    void announceNow() override {}
    void sync() override {}
};
void giveDevices(ScreensHarness& h) { h.providers->deviceHandle->service = std::make_shared<IdleDevices>(); }

const QString kAccount = QStringLiteral("Settings/SettingsAccountScreen");
const QString kWallets = QStringLiteral("Settings/SettingsWalletsScreen");
const QSize kWide(1400, 1000), kNarrow(760, 1000);

/// The page of a shot, and what is opened on it before the picture.
struct Shot {
    QString page;
    QString button;
    QString dialog;
    /// The import's question of differing details is asked over its dialog.
    bool conflicts{false};
    /// A question of the import's settings step asked over its dialog.
    QString question{};
    /// In this language (German, Russian, Thai, Chinese) in a narrow window,
    /// where the rows' words wrap; English in the given size when empty.
    QString language{};
};
std::optional<Shot> shotOf(const QByteArray& name) {
    if (name == "account") return Shot{kAccount, {}, {}};
    for (const char* code : {"de", "ru", "th", "zh"})
        if (name == QByteArray("account-") + code) return Shot{kAccount, {}, {}, false, {}, QString::fromLatin1(code)};
    if (name == "wallets") return Shot{kWallets, {}, {}};
    if (name == "remove")
        return Shot{kWallets, QStringLiteral("settings-wallet-remove-"), QStringLiteral("remove-wallet-dialog")};
    if (name == "delete")
        return Shot{kAccount, QStringLiteral("settings-account-delete"), QStringLiteral("delete-wallet-dialog")};
    if (name == "password")
        return Shot{kAccount, QStringLiteral("settings-account-change-password"),
                    QStringLiteral("change-password-dialog")};
    // The wallet data group's dialogs.
    if (name == "export")
        return Shot{kAccount, QStringLiteral("backup-export"), QStringLiteral("export-history-dialog")};
    if (name == "csv") return Shot{kAccount, QStringLiteral("backup-csv"), QStringLiteral("export-csv-dialog")};
    if (name == "import-conflicts")
        return Shot{kAccount, QStringLiteral("backup-import"), QStringLiteral("import-history-dialog"), true};
    if (name == "import-servers")
        return Shot{kAccount, QStringLiteral("backup-import"), QStringLiteral("import-history-dialog"), false,
                    QStringLiteral("import-history-servers")};
    if (name == "import-settings")
        return Shot{kAccount, QStringLiteral("backup-import"), QStringLiteral("import-history-dialog"), false,
                    QStringLiteral("import-history-settings")};
    return std::nullopt;
}

/// Shows the shot's page and opens its dialog; none when either does not come up.
std::unique_ptr<QQuickWindow> showShot(ScreensHarness& h, const Shot& s, QSize size, bool dark) {
    if (!h.texts->setLanguage(s.language.isEmpty() ? QStringLiteral("en") : s.language)) return nullptr;
    auto window = h.show(s.page, s.language.isEmpty() ? size : kNarrow, dark);
    if (!window) return nullptr;
    QQuickWindow* w = window.get();
    const QString ready =
        s.page == kAccount ? QStringLiteral("settings-account-run-setup") : QStringLiteral("settings-wallets-create");
    if (!QTest::qWaitFor([&] { return find(w, ready) != nullptr; }, 20000)) return nullptr;
    if (s.button.isEmpty()) return window;
    const bool prefix = s.button.endsWith(QLatin1Char('-'));
    if (!QTest::qWaitFor([&] { return find(w, s.button, prefix) != nullptr; }, 20000)) return nullptr;
    if (!press(find(w, s.button, prefix))) return nullptr;
    if (!QTest::qWaitFor([&] { return dialogOpen(w, s.dialog); }, 20000)) return nullptr;
    if (!s.question.isEmpty()) {
        // The question as the settings step asks it: three settings differ.
        QObject* question = w->findChild<QObject*>(s.question);
        if (!question || !QMetaObject::invokeMethod(question, "open")) return nullptr;
        question->setProperty("_count", 3);
        if (!QTest::qWaitFor([&] { return dialogOpen(w, s.question); }, 20000)) return nullptr;
        return window;
    }
    if (!s.conflicts) return window;
    // Two details of a sent payment (one blank on the wallet's side, the
    // file's chosen for the other) and the method of a received one.
    QObject* dialog = w->findChild<QObject*>(s.dialog);
    auto* vm = dialog ? qobject_cast<HistoryImportModel*>(dialog->property("model").value<QObject*>()) : nullptr;
    if (!vm) return nullptr;
    vm->conflicts()->ask(
        {ImportConflict{QStringLiteral("slate-1|label"), QStringLiteral("label"), QStringLiteral("Flat share, October"),
                        QStringLiteral("Rent"), 1'790'000'000, -2'500'000'000},
         ImportConflict{QStringLiteral("slate-1|note"), QStringLiteral("note"),
                        QStringLiteral("Paid in two parts; the second on the 15th."), QString(), 1'790'000'000,
                        -2'500'000'000},
         ImportConflict{QStringLiteral("slate-2|transport"), QStringLiteral("transport"), QStringLiteral("murabox"),
                        QStringLiteral("file"), 1'790'200'000, 12'000'000'000}},
        false);
    vm->conflicts()->choose(QStringLiteral("slate-1|label"), true);
    QMetaObject::invokeMethod(dialog, "_askConflicts");
    if (!QTest::qWaitFor([&] { return dialogOpen(w, QStringLiteral("history-conflicts-dialog")); }, 20000))
        return nullptr;
    return window;
}

}  // namespace

class SettingsWalletScreensTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ScreensHarness> h;

  private slots:
    void initTestCase() {
        qmlWarnings();
        h = std::make_unique<ScreensHarness>();
        giveDevices(*h);
    }
    void init() {
        qmlWarnings().clear();
        h->nav->reset(DeskRoute::settingsAccount);
    }
    void cleanup() { QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join('\n'))); }

    void everyPageAndDialogLoads_data() {
        QTest::addColumn<QByteArray>("shot");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        for (const char* shot :
             {"account", "account-de", "account-ru", "account-th", "account-zh", "wallets", "remove", "delete",
              "password", "export", "csv", "import-conflicts", "import-servers", "import-settings"})
            for (bool dark : {true, false})
                for (QSize size : {kNarrow, kWide})
                    QTest::addRow("%s %dx%d %s", shot, size.width(), size.height(), dark ? "dark" : "light")
                        << QByteArray(shot) << size << dark;
    }
    void everyPageAndDialogLoads() {
        QFETCH(QByteArray, shot);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        auto window = showShot(*h, *shotOf(shot), size, dark);
        QVERIFY(window);
    }

    void theOpenWalletCannotBeRemovedFromTheWalletsPage() {
        auto window = showShot(*h, *shotOf("remove"), kWide, true);
        QVERIFY(window);
        QQuickWindow* w = window.get();
        const QString openId = h->controller->state().account->id.value_or(QString());
        QVERIFY(find(w, QStringLiteral("settings-wallet-folder-") + openId));
        QVERIFY(!find(w, QStringLiteral("settings-wallet-remove-") + openId));
        // Opened for a wallet that is not open: off the list only, and the way to unlock it.
        QVERIFY(find(w, QStringLiteral("remove-wallet-from-list"))->property("selected").toBool());
        QVERIFY(!find(w, QStringLiteral("remove-wallet-delete")));
        QVERIFY(find(w, QStringLiteral("remove-wallet-unlock")));
        QVERIFY(find(w, QStringLiteral("remove-wallet-remove"))->isEnabled());
    }

    void theThreeWaysToAddAWalletShareOneRowUnlessTheWindowIsNarrow() {
        // Below 600 units of content width the cards stack.
        const QSize phone(520, 1000);
        for (const QSize size : {kWide, phone}) {
            auto window = showShot(*h, *shotOf("wallets"), size, true);
            QVERIFY(window);
            QQuickWindow* w = window.get();
            // The cards are placed once the page has been laid out.
            QTRY_VERIFY_WITH_TIMEOUT(find(w, QStringLiteral("settings-wallets-restore"))->width() > 0, 20000);
            QList<qreal> tops;
            for (const char* name :
                 {"settings-wallets-create", "settings-wallets-import", "settings-wallets-restore"}) {
                QQuickItem* card = find(w, QString::fromLatin1(name));
                QVERIFY(card);
                tops << card->mapToScene(QPointF(0, 0)).y();
            }
            if (size == kWide) {
                QCOMPARE(tops[1], tops[0]);
                QCOMPARE(tops[2], tops[0]);
            } else {
                QVERIFY(tops[0] < tops[1] && tops[1] < tops[2]);
            }
        }
    }

    void theAccountPageRunsTheSetupAgain() {
        auto window = showShot(*h, *shotOf("account"), kWide, false);
        QVERIFY(window);
        QVERIFY(press(find(window.get(), QStringLiteral("settings-account-run-setup"))));
        QTRY_COMPARE(h->nav->current(), DeskRoute::setup);
        QVERIFY(h->nav->canBack());
    }

    void theLinkedDevicesRowOpensTheDevicesPage() {
        auto window = showShot(*h, *shotOf("account"), kWide, false);
        QVERIFY(window);
        QVERIFY(press(find(window.get(), QStringLiteral("settings-devices-open"))));
        QTRY_COMPARE(h->nav->current(), DeskRoute::settingsDevices);
    }

    void theDialogsStartDisabled() {
        for (const char* shot : {"delete", "password"}) {
            auto window = showShot(*h, *shotOf(shot), kWide, true);
            QVERIFY(window);
            const QString button = QByteArray(shot) == "delete" ? QStringLiteral("delete-wallet-delete")
                                                                : QStringLiteral("change-password-save");
            QVERIFY(find(window.get(), button));
            QVERIFY(!find(window.get(), button)->isEnabled());
        }
    }
};

int main(int argc, char** argv) {
    if (argc == 5 && QByteArray(argv[1]) == "--shot") {
        QGuiApplication app(argc, argv);
        // The pointer rests beside the window: no card under it shows hovered.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
        const auto shot = shotOf(argv[2]);
        if (!shot) return 2;
        ScreensHarness h;
        giveDevices(h);
        h.nav->reset(DeskRoute::settingsAccount);
        auto window = showShot(h, *shot, kWide, QByteArray(argv[3]) == "dark");
        if (!window) return 1;
        return korvo::app::testing::saveExpected(window.get(), QString::fromLocal8Bit(argv[4])) ? 0 : 1;
    }
    QGuiApplication app(argc, argv);
    SettingsWalletScreensTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "settings_wallet_screens_test.moc"
