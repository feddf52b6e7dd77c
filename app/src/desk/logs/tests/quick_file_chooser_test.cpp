// The application's own file chooser as the choosers make it: in the
// application's theme, every control named, and a path typed into it is the
// answer (relative to the folder shown, "~" for home, a folder opens).
#include <QtQml/qqmlextensionplugin.h>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "l10n/app_localizations.h"
#include "quick_file_dialogs.hpp"

// The design module is linked in statically; without this import its plugin is not part of the
// program and the engine cannot load the chooser.
Q_IMPORT_QML_PLUGIN(Korvo_DesignPlugin)

using namespace korvo::app::desk;

// The helpers build on each other: `dialogs` remembers the chooser it made in `last`, `opened`
// shows it and waits until it can take keys, `type` sends them to the window, and the answer lands
// in `got`.
class QuickFileChooserTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    AppLocalizations catalogue;
    // Turns null by itself when the chooser is deleted after its answer, so `part` and `cleanup`
    // never touch a dead object.
    QPointer<QObject> last;
    QTemporaryDir dir;
    /// The chooser's answer, once it came (kept here: a chooser left open answers when it goes).
    std::optional<std::optional<QString>> got;

    // Wraps the real factory to keep hold of the chooser it makes, since `QuickFileDialogs` does
    // not hand it out. A factory that makes none passes its null on.
    QuickFileDialogs dialogs() {
        auto make = QuickFileDialogs::quickDialogs(engine.get(), [this]() -> QWindow* { return window.get(); });
        return QuickFileDialogs([this, make]() -> QObject* {
            last = make();
            return last;
        });
    }
    // Finds a control by its object name at any depth; null when the chooser is gone or has no
    // such part.
    QObject* part(const char* name) { return last ? last->findChild<QObject*>(QLatin1String(name)) : nullptr; }
    // The engine's own instance, the one the chooser follows, so changing it here changes the
    // chooser. The type has to be registered by then, so call this after a chooser was made.
    QObject* theme() { return engine->singletonInstance<QObject*>(qmlTypeId("Korvo.Design", 1, 0, "DeskTheme")); }
    /// Opens the chooser on `folder` and waits until its path field has the keyboard.
    bool opened(QuickFileDialogs& d, const QString& folder) {
        // The task starts running at once, so `last` is already set when `open` returns, and the
        // folder can be changed before any key is typed.
        auto asking = d.open(QStringLiteral("Open transaction file"), {});
        if (!last) return qWarning("no chooser"), false;
        last->setProperty("currentFolder", QUrl::fromLocalFile(folder));
        // The outer optional tells that an answer came, the inner one whether it holds a path: a
        // cancelled chooser sets `got` to a value that is none.
        std::move(asking).then([this](std::optional<QString> p) { got = p; });
        QObject* path = part("file-chooser-path");
        if (!path) return qWarning("no path"), false;
        auto* edit = path->property("edit").value<QQuickItem*>();
        // Keys go to the item with the active focus, so text typed before this would be lost. The
        // wait that follows needs a first row: a folder with nothing to list would run into the
        // time limit.
        if (!edit || !QTest::qWaitFor([edit] { return edit->hasActiveFocus(); }, 10000))
            return qWarning("no focus"), false;
        // The folder's listing comes in from a thread of its own.
        return QTest::qWaitFor([this] { return row(0) != nullptr; }, 10000);
    }
    /// The list's row `i` as it is shown.
    QQuickItem* row(int i) {
        // `item` stays null when there is no list or the row has not been made yet, which is what
        // `opened` polls for.
        QObject* list = part("file-chooser-list");
        QQuickItem* item = nullptr;
        if (list) QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
        return item;
    }
    // Sends Latin-1 characters one by one, then Return to confirm; a character outside Latin-1
    // would not arrive, and that includes those of the temporary folder's path.
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(window.get(), c.toLatin1());
        QTest::keyClick(window.get(), Qt::Key_Return);
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // `inbox` holds one folder, so its first row is known to be `sub`.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("inbox/sub")));
        QFile f(dir.filePath(QStringLiteral("inbox/sub/b.tx")));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    void init() {
        // The test object lives through all tests, so an answer of the one before would end the
        // next one's wait at once.
        got.reset();
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Registered before a chooser is loaded, because the chooser's texts come from this
        // catalogue.
        AppLocalizations::registerForQml(&catalogue);
        window = std::make_unique<QQuickWindow>();
        window->resize(1100, 820);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->requestActivate();
        // An item gets the active focus only in an active window; without this the wait in
        // `opened` would fail.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() {
        // The chooser goes before the window it lies over, and the engine that made it goes last.
        // One still open answers as it is deleted; `init` clears that answer.
        if (last) delete last.data();
        window.reset();
        engine.reset();
    }

    void theChooserFollowsTheThemeAndNamesItsControls() {
        auto d = dialogs();
        QVERIFY(opened(d, dir.filePath(QStringLiteral("inbox"))));
        QObject* desk = theme();
        QVERIFY(desk);
        auto* frame = last->property("background").value<QQuickItem*>();
        QVERIFY(frame);
        // Indexed by the theme: `seen[1]` is the dark colour, `seen[0]` the light one.
        QColor seen[2];
        for (bool dark : {true, false}) {
            desk->setProperty("dark", dark);
            // Compared after each switch while the chooser stays open, so a colour copied once
            // when it was made would fail on the second round.
            QCOMPARE(frame->property("color").value<QColor>(), desk->property("dialog").value<QColor>());
            seen[dark] = frame->property("color").value<QColor>();
        }
        QVERIFY2(seen[0] != seen[1], "the chooser is dark on the dark theme and light on the light one");
        // What assistive technology reads for each control.
        const struct {
            const char* name;
            QString accessible;
        } named[] = {
            {"file-chooser-home", QStringLiteral("Home folder")},
            {"file-chooser-up", QStringLiteral("Up one folder")},
            {"file-chooser-cancel", QStringLiteral("Cancel")},
            {"file-chooser-accept", QStringLiteral("Open")},
        };
        for (const auto& n : named) {
            QObject* control = part(n.name);
            QVERIFY2(control, n.name);
            const QString label = control->property("label").toString();
            // Some controls carry their name as `label`, others as their visible `text`; the label
            // wins where there is one.
            QCOMPARE(label.isEmpty() ? control->property("text").toString() : label, n.accessible);
        }
        QCOMPARE(part("file-chooser-path")->property("label").toString(), QStringLiteral("Path"));
        // A folder's row is named by the folder.
        QCOMPARE(row(0)->property("fileName").toString(), QStringLiteral("sub"));
        QCOMPARE(row(0)->property("objectName").toString(), QStringLiteral("file-chooser-row0"));
    }

    void aTypedPathIsTheAnswer_data() {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("answer");  // relative to the temporary folder; "~/" for home
        // No "a.tx" exists in the folder: a typed name is taken as it stands, without having to be
        // in the list.
        QTest::newRow("a name in the folder shown")
            << QStringList{QStringLiteral("a.tx")} << QStringLiteral("inbox/a.tx");
        QTest::newRow("a listed folder opens, then a name in it")
            << QStringList{QStringLiteral("sub"), QStringLiteral("b.tx")} << QStringLiteral("inbox/sub/b.tx");
        // "sub/" opens inbox/sub, and "../c.tx" is then taken from there, which leads back up to
        // inbox/c.tx.
        QTest::newRow("a path ending in a slash opens")
            << QStringList{QStringLiteral("sub/"), QStringLiteral("../c.tx")} << QStringLiteral("inbox/c.tx");
        // "@" stands for the temporary folder. "#" and "?" would cut the path short if it were
        // turned into an address without escaping.
        QTest::newRow("an absolute path with odd letters")
            << QStringList{QStringLiteral("@/x #1?.tx")} << QStringLiteral("x #1?.tx");
        QTest::newRow("home") << QStringList{QStringLiteral("~/w.tx")} << QStringLiteral("~/w.tx");
    }
    void aTypedPathIsTheAnswer() {
        QFETCH(QStringList, typed);
        QFETCH(QString, answer);
        auto d = dialogs();
        QVERIFY(opened(d, dir.filePath(QStringLiteral("inbox"))));
        for (QString t : typed) {
            // Opening a folder must not count as an answer, so nothing may have come before the
            // last entry is typed.
            QVERIFY(!got);
            type(t.replace(QLatin1Char('@'), dir.path()));
        }
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        // "~/w.tx" becomes w.tx in the home folder: `mid(2)` drops the "~/".
        const QString want = answer.startsWith(QLatin1String("~/")) ? QDir(home).filePath(answer.mid(2))
                                                                    : QDir(dir.path()).filePath(answer);
        QCOMPARE(*got, std::optional<QString>(want));
    }

    void cancellingAnswersNothingAndSavingProposesTheName() {
        auto d = dialogs();
        QVERIFY(opened(d, dir.path()));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        QCOMPARE(*got, std::optional<QString>());

        // Cleared so that the wait for the save does not end on the cancelled answer.
        got.reset();
        // Asks the factory for a second chooser, so `last` and the parts found through it now
        // belong to the save dialog.
        d.save(QStringLiteral("Save transaction file"), QStringLiteral("pay 1.tx"))
            .then([this](std::optional<QString> p) { got = p; });
        QVERIFY(last);
        QObject* path = part("file-chooser-path");
        QVERIFY(path);
        QTRY_COMPARE_WITH_TIMEOUT(path->property("text").toString(), QStringLiteral("pay 1.tx"), 10000);
        QCOMPARE(part("file-chooser-accept")->property("text").toString(), QStringLiteral("Save"));
        auto* edit = path->property("edit").value<QQuickItem*>();
        QVERIFY(QTest::qWaitFor([edit] { return edit->hasActiveFocus(); }, 10000));
        // Nothing is typed: Return alone has to accept the proposed name in the proposed documents
        // folder.
        QTest::keyClick(window.get(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(*got, std::optional<QString>(QDir(docs).filePath(QStringLiteral("pay 1.tx"))));
    }
};

// Needs the full GUI application, as real windows, focus and key events are involved.
QTEST_MAIN(QuickFileChooserTest)
#include "quick_file_chooser_test.moc"
