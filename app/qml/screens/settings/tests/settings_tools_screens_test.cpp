// Settings › Recovery phrase and Recheck balance on the demonstration wallet: loaded offscreen
// in both themes, wide and narrow, failing on any QML warning; driven
// through its object names. With --shot it writes one image instead:
// settings_tools_screens_test --shot <phrase|phrase-shown|phrase-qr|phrase-copy|rescan|rescan-choices|rescan-done>
// <dark|light> <file>
#include <QtQml/qqmlextensionplugin.h>
#include <QQuickItem>
#include <QtTest>

#include "settings_about.hpp"
#include "support/settled_grab.hpp"
#include "wallet_screens_harness.hpp"

// Shot names are turned by shotOf into a page, an argument and the object name that marks the page
// as ready, and showShot carries that recipe out on a ScreensHarness; the test table and the
// picture mode of main share both. Demonstration work moves on only as the harness's clock is
// advanced, so waits that depend on it advance the clock inside the polled condition. One harness
// serves the whole test run, so showShot sets the start-height feature anew for each shot.
// Warnings are cleared before a test and checked after it.
Q_IMPORT_QML_PLUGIN(Korvo_Screens_SettingsPlugin)

using korvo::app::desk::DeskRoute;
using korvo::app::desk::wallet::testing::qmlWarnings;
using korvo::app::desk::wallet::testing::ScreensHarness;

namespace {

// Walks the visual tree depth first, the item itself before its children. isVisible() also takes
// the parents into account, so a named item under a hidden parent is no match.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* found = findIn(c, name)) return found;
    return nullptr;
}
QQuickItem* find(QQuickWindow* w, const QString& name) {
    // findChildren follows QObject ownership, which can differ from the visual tree, so both are
    // searched. Hidden items of the same name are passed over rather than ending the search.
    for (auto* o : w->findChildren<QQuickItem*>(name))
        if (o->isVisible()) return o;
    return findIn(w->contentItem(), name);
}
// Searches for QObject because a Qt Quick popup is not an item and find() would miss it. An object
// without an "opened" property reads as false.
bool dialogOpen(QQuickWindow* w, const QString& name) {
    for (QObject* d : w->findChildren<QObject*>(name))
        if (d->property("opened").toBool()) return true;
    return false;
}
// Emits the signal directly, with no pointer event, so neither position nor enabled state plays a
// part. A null item gives false, which lets the result of find() be passed straight in.
bool press(QQuickItem* item) { return item && QMetaObject::invokeMethod(item, "clicked"); }

/// Every text any object of the window holds in a property, attached ones included.
QStringList textsIn(QObject* root) {
    QStringList out;
    auto read = [&](QObject* o) {
        const QMetaObject* m = o->metaObject();
        // Counting from 0 takes in the properties inherited from base classes, not just those of
        // the object's own type.
        for (int i = 0; i < m->propertyCount(); ++i) {
            const QMetaProperty p = m->property(i);
            if (p.typeId() == QMetaType::QString) out << p.read(o).toString();
            // List entries are added one by one, so contains() on the result can match a single
            // word of a list.
            if (p.typeId() == QMetaType::QStringList) out << p.read(o).toStringList();
        }
    };
    // findChildren leaves out the object it is called on, so the root is read separately.
    read(root);
    for (QObject* o : root->findChildren<QObject*>()) read(o);
    return out;
}

const QString kPhrase = QStringLiteral("Settings/SettingsPhraseScreen");
const QString kRescan = QStringLiteral("Settings/SettingsRescanScreen");
const QString kAbout = QStringLiteral("Settings/SettingsAboutScreen");
const QSize kWide(1400, 1000), kNarrow(760, 1000);

struct Shot {
    // Left invalid when the page opens without an argument; showShot also tells by this which
    // button marks the phrase page as ready.
    QVariant arg;
    bool copyDialog{false};
    QString page{kPhrase};
    /// Shown when the page is ready for its picture.
    QString ready{};
};
// Gives nullopt for an unknown name. main turns that into an exit code, while everyStateLoads
// dereferences the result directly, so each name in its table must have a branch here.
std::optional<Shot> shotOf(const QByteArray& name) {
    if (name == "phrase") return Shot{};
    if (name == "phrase-shown") return Shot{QStringLiteral("shown")};
    if (name == "phrase-qr") return Shot{QStringLiteral("qr")};
    if (name == "phrase-copy") return Shot{QStringLiteral("shown"), true};
    if (name == "rescan") return Shot{{}, false, kRescan, QStringLiteral("rescan-start")};
    // The start choices, with the block height picked.
    if (name == "rescan-choices") return Shot{{}, false, kRescan, QStringLiteral("rescan-from-wholeChain")};
    // The demonstration's recheck, photographed once it has ended.
    if (name == "rescan-done") return Shot{QStringLiteral("running"), false, kRescan, QStringLiteral("rescan-result")};
    // The About page with every link of the settings, and the licence texts over it.
    if (name == "about") return Shot{{}, false, kAbout, QStringLiteral("about-licences-view")};
    if (name == "about-licences") return Shot{{}, false, kAbout, QStringLiteral("about-licences-done")};
    return std::nullopt;
}

/// The About page's services for its pictures: a fixed version, links in
/// every row, two licence texts, no browser.
void useAboutPictureServices() {
    using namespace korvo::app::desk;
    // Starts from the defaults so that the services not replaced below keep working.
    AboutServices s = defaultAboutServices();
    s.build = [] { return BuildFacts{"26.10.24", "1", "e6dde8c0", "0.1.0"}; };
    s.openUrl = [](const QUrl&) { return false; };
    s.setting = [](const QString& key) {
        static const QHash<QString, QString> links{{"links.community", "https://t.me/murarazo"},
                                                   {"links.website", "https://murarazo.example/"},
                                                   {"support.email", "help@murarazo.example"},
                                                   {"links.source", "https://code.murarazo.example/korvo"},
                                                   {"links.privacy", "https://murarazo.example/privacy"}};
        return links.value(key);
    };
    s.torSourceNote = [] { return QStringLiteral("Tor's source: https://dist.torproject.example/tor-0.4.8.tar.gz"); };
    s.licencePackages = [] { return QStringList{QStringLiteral("tor"), QStringLiteral("zxcvbn")}; };
    s.licenceText = [](const QString& name) {
        return name + QStringLiteral(": the licence's text, line after line.\nCopyright the authors.");
    };
    setAboutServices(std::move(s));
}

/// Switches the start-height choices of the recheck page on or off.
bool offerStartHeight(ScreensHarness& h, bool on) {
    using korvo::app::platform::AdvancedFeature;
    auto offered = [&] { return h.controller->state().settings.advanced.has(AdvancedFeature::recheckFromHeight); };
    // Nothing is saved when the state already agrees, which is the case for most shots in a row.
    if (offered() == on) return true;
    korvo::app::desk::DeskSettings next = h.controller->state().settings;
    next.advanced = next.advanced.withFeature(AdvancedFeature::recheckFromHeight, on);
    // Kept until the end: the save goes on over the harness's clock.
    static std::vector<korvo::app::desk::DeskTask<void>> saving;
    saving.push_back(h.controller->saveSettings(next));
    return QTest::qWaitFor(
        [&] {
            h.clock->advance(korvo::app::desk::Millis(200));
            return offered() == on;
        },
        20000);
}

// Returns null as soon as one step fails. Settings and services are put in place before the page
// is created, and the dialogs and choices are opened after it.
std::unique_ptr<QQuickWindow> showShot(ScreensHarness& h, const Shot& s, QSize size, bool dark) {
    // Only "rescan-choices" turns the feature on; every other shot turns it off, so "rescan-done",
    // which follows it in the table, does not inherit the choices.
    if (!offerStartHeight(h, s.ready == QLatin1String("rescan-from-wholeChain"))) return nullptr;
    if (s.page == kAbout) useAboutPictureServices();
    auto window = h.show(s.page, size, dark, s.arg);
    if (!window) return nullptr;
    QQuickWindow* w = window.get();
    if (s.ready == QLatin1String("about-licences-done")) {
        // The press sits inside the wait: it is tried again until the button is shown, and the
        // first press that goes through ends the wait.
        if (!QTest::qWaitFor([&] { return press(find(w, QStringLiteral("about-licences-view"))); }, 20000))
            return nullptr;
        if (!QTest::qWaitFor([&] { return dialogOpen(w, QStringLiteral("about-licences-dialog")); }, 20000))
            return nullptr;
    }
    // "phrase-qr" names no ready item but has the argument "qr", so it waits for the hide button;
    // "phrase" has neither and waits for the show button.
    const QString ready = !s.ready.isEmpty() ? s.ready
                          : s.arg.isValid()  ? QStringLiteral("settings-phrase-hide")
                                             : QStringLiteral("settings-phrase-show");
    // The demonstration's waits run on the harness's clock.
    if (!QTest::qWaitFor(
            [&] {
                h.clock->advance(korvo::app::desk::Millis(200));
                return find(w, ready) != nullptr;
            },
            30000))
        return nullptr;
    // The hide button alone does not prove that the code is drawn, so this shot waits for the code
    // item as well.
    if (s.arg == QVariant(QStringLiteral("qr")) &&
        !QTest::qWaitFor([&] { return find(w, QStringLiteral("settings-phrase-qr-code")) != nullptr; }, 20000))
        return nullptr;
    if (s.ready == QLatin1String("rescan-from-wholeChain")) {
        // The ready name was the whole-chain card, which shows that the choices are up; the height
        // card is the one picked, and its height field must then appear.
        QQuickItem* card = find(w, QStringLiteral("rescan-from-height"));
        if (!card || !QMetaObject::invokeMethod(card, "chosen")) return nullptr;
        if (!QTest::qWaitFor([&] { return find(w, QStringLiteral("rescan-height")) != nullptr; }, 20000))
            return nullptr;
    }
    if (!s.copyDialog) return window;
    if (!press(find(w, QStringLiteral("settings-phrase-copy")))) return nullptr;
    if (!QTest::qWaitFor([&] { return dialogOpen(w, QStringLiteral("settings-phrase-copy-dialog")); }, 20000))
        return nullptr;
    return window;
}

}  // namespace

class SettingsToolsScreensTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ScreensHarness> h;

  private slots:
    void initTestCase() {
        qmlWarnings();
        h = std::make_unique<ScreensHarness>();
    }
    void init() {
        qmlWarnings().clear();
        h->nav->reset(DeskRoute::settingsPhrase);
    }
    // Runs after each row of the table, when the test's window is already destroyed, so warnings
    // raised while the page is torn down count too.
    void cleanup() { QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join('\n'))); }

    void everyStateLoads_data() {
        // Nine shots in two themes and two sizes make 36 rows; the first is named "phrase 760x1000
        // dark".
        QTest::addColumn<QByteArray>("shot");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dark");
        for (const char* shot : {"phrase", "phrase-shown", "phrase-qr", "phrase-copy", "rescan", "rescan-choices",
                                 "rescan-done", "about", "about-licences"})
            for (bool dark : {true, false})
                for (QSize size : {kNarrow, kWide})
                    QTest::addRow("%s %dx%d %s", shot, size.width(), size.height(), dark ? "dark" : "light")
                        << QByteArray(shot) << size << dark;
    }
    void everyStateLoads() {
        QFETCH(QByteArray, shot);
        QFETCH(QSize, size);
        QFETCH(bool, dark);
        QVERIFY(showShot(*h, *shotOf(shot), size, dark));
    }

    void onceHiddenNoWordIsLeftOnThePage() {
        auto window = showShot(*h, *shotOf("phrase"), kWide, true);
        QVERIFY(window);
        QQuickWindow* w = window.get();
        // No password: the field says so and nothing is asked of the wallet.
        QVERIFY(press(find(w, QStringLiteral("settings-phrase-show"))));
        QTRY_VERIFY(textsIn(w).contains(QStringLiteral("Enter the password.")));

        QQuickItem* field = find(w, QStringLiteral("settings-phrase-password"));
        QVERIFY(field);
        field->setProperty("text", QStringLiteral("any password"));
        QVERIFY(press(find(w, QStringLiteral("settings-phrase-show"))));
        QVERIFY(QTest::qWaitFor(
            [&] {
                h->clock->advance(korvo::app::desk::Millis(100));
                return find(w, QStringLiteral("settings-phrase-words")) != nullptr;
            },
            20000));
        // The list is copied out now, because the item holding it is gone once the phrase is
        // hidden.
        const QStringList words = find(w, QStringLiteral("settings-phrase-words"))->property("words").toStringList();
        QCOMPARE(words.size(), 24);
        // Proves that textsIn does see the words while they are shown; without this the search
        // after hiding could pass without having looked in the right place.
        QVERIFY(textsIn(w).contains(words.first()));
        QVERIFY(press(find(w, QStringLiteral("settings-phrase-qr"))));
        QTRY_VERIFY(find(w, QStringLiteral("settings-phrase-qr-code")));

        QVERIFY(press(find(w, QStringLiteral("settings-phrase-hide"))));
        QTRY_VERIFY(find(w, QStringLiteral("settings-phrase-show")));
        QTRY_VERIFY(!find(w, QStringLiteral("settings-phrase-words")));
        // The shown block's items go at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList left = textsIn(w);
        for (const QString& word : words) QVERIFY2(!left.contains(word), qPrintable(word));
        // contains() compares whole strings, so the word-by-word check above would not notice the
        // phrase held as one string.
        QVERIFY(!left.contains(words.join(QLatin1Char(' '))));
        QCOMPARE(find(w, QStringLiteral("settings-phrase-password"))->property("text").toString(), QString());
    }
};

int main(int argc, char** argv) {
    // Five arguments are the program, --shot, the shot's name, the theme and the file; any theme
    // other than "dark" gives the light one. The exit code is 2 for an unknown name, 1 when the
    // page does not come up or the image is not saved, and 0 otherwise.
    if (argc == 5 && QByteArray(argv[1]) == "--shot") {
        QGuiApplication app(argc, argv);
        const auto shot = shotOf(argv[2]);
        if (!shot) return 2;
        ScreensHarness h;
        h.nav->reset(DeskRoute::settingsPhrase);
        auto window = showShot(h, *shot, kWide, QByteArray(argv[3]) == "dark");
        if (!window) return 1;
        return korvo::app::testing::saveExpected(window.get(), QString::fromLocal8Bit(argv[4])) ? 0 : 1;
    }
    QGuiApplication app(argc, argv);
    // Declared after the application, so the test object and the harness it owns are destroyed
    // while the application still exists.
    SettingsToolsScreensTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "settings_tools_screens_test.moc"
