// The settings file controller against real files: first start, the
// application's writes, hand edits, broken and missing files, the lock held
// by another process, and what it announces.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "settings/settings_controller.hpp"
#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::settings;

namespace {

// Makes a settings list of plain texts, the form in which the server lists are set.
SettingsList texts(std::initializer_list<const char*> items) {
    SettingsList l;
    for (const char* i : items) l.emplace_back(i);
    return l;
}

/// A controller over a temporary data folder; reloads are driven by the test.
struct Fixture {
    // Declared first and so destroyed last: the folder is still there while the controller and the
    // backend are taken down.
    QTemporaryDir dir;
    std::shared_ptr<FileSettingsBackend> backend;
    std::unique_ptr<SettingsFileController> controller;
    // Collects the announced changes of server in order; the counter below counts the
    // announcements of changed settings.
    std::vector<UseChange> uses;
    int changes{0};

    // Keeps a generous wait for the lock by default; the test with the lock held elsewhere passes
    // a short one so that it ends soon.
    explicit Fixture(std::chrono::milliseconds lockTimeout = std::chrono::seconds(10)) {
        backend = std::make_shared<FileSettingsBackend>(dir.path(), lockTimeout, false);
    }
    // Kept apart from the constructor so that a test can look at the state before the start.
    // qFatal ends the run at once, as no test can go on without the shipped assets.
    void open() {
        auto config = AppConfig::fromText(shippedAsset("app-config.toml"));
        if (!config) qFatal("shipped config does not complete");
        // A fixed clock, so the names of saved broken files are known in advance:
        // settings.toml.bad-20260305-090703.
        auto c = SettingsFileController::create(backend, *config, shippedAsset("settings.default.toml"),
                                                [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 7, 3)); });
        if (!c) qFatal("shipped settings do not complete");
        controller = std::move(*c);
        // The signals are connected before start(), so that anything announced while starting is
        // recorded too.
        QObject::connect(controller.get(), &SettingsFileController::useChanged,
                         [this](const UseChange& u) { uses.push_back(u); });
        QObject::connect(controller.get(), &SettingsFileController::changed,
                         [this](const SettingsChange&) { ++changes; });
        QCoro::waitFor(controller->start());
    }
    QString file() const { return backend->file(); }
    // Reads the disk and not the controller, so a test sees what was really written. A file that
    // cannot be opened reads as empty text.
    QString text() const {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Writes in place behind the controller's back. The controller learns of it at the next
    // reload() or when it next writes.
    void handEdit(const QString& text) const {
        QFile f(file());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot edit");
        f.write(text.toUtf8());
    }
    /// Replaces one line of the current text, as a user's editor would.
    void handReplace(const QString& from, const QString& to) const {
        QString t = text();
        // Stops the run if the shipped text no longer has the expected line; the edit would
        // otherwise change nothing and the test would check the wrong thing. If the text occurs
        // more than once, every occurrence is replaced.
        if (!t.contains(from)) qFatal("no such text");
        handEdit(t.replace(from, to));
    }
    // Runs the write to its end. An error here means that the values were refused; a file that
    // could not be written still returns success and shows up as a notice.
    std::expected<void, SettingsArgError> set(SettingsMap values) {
        return QCoro::waitFor(controller->setAll(std::move(values)));
    }
    void reload() { QCoro::waitFor(controller->reload()); }
    // The kinds in the order in which they were reported. Notices add up over a test, so a
    // comparison covers its whole history so far.
    std::vector<SettingsNoticeKind> kinds() const {
        std::vector<SettingsNoticeKind> out;
        for (const auto& n : controller->notices()) out.push_back(n.kind);
        return out;
    }
};

using K = SettingsNoticeKind;

}  // namespace

class SettingsControllerTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before each test function. The host settings are global, so without the
    // reset a test would find those of the one before it.
    void init() { resetHostSettings(); }

    void firstStartWritesTheShippedFile() {
        Fixture f;
        // Before the file is opened the global settings give an error, not the shipped defaults.
        QVERIFY(!hostSettings().has_value());
        QCOMPARE(hostSettings().error().message,
                 QString("settings.toml is not loaded yet: open it at start (openAppSettings)"));
        f.open();
        // The file is written as the shipped text, byte for byte with its comments, and a first
        // start is no cause for a notice.
        QCOMPARE(f.text(), shippedAsset("settings.default.toml"));
        QVERIFY(f.controller->notices().empty());
        QVERIFY(f.controller->settings() == *shippedHostSettings());
        QVERIFY(hostSettings().has_value());
    }

    // The shipped file already has price = false. Setting the same value leaves the text alone and
    // announces nothing, which also shows that the start itself is not counted as a change.
    void aValueInUseWritesNothing() {
        Fixture f;
        f.open();
        const QString before = f.text();
        QVERIFY(f.set({{"online.price", SettingsValue{false}}}).has_value());
        QCOMPARE(f.text(), before);
        QVERIFY(f.controller->notices().empty());
        QCOMPARE(f.changes, 0);
    }

    void ownWriteKeepsCommentsAndIsNotReadAgain() {
        Fixture f;
        f.open();
        f.handReplace("price = false", "price = false  # my note");
        f.reload();
        QVERIFY(f.set({{"online.price", SettingsValue{true}}}).has_value());
        // The user's comment survives on its line, though the two spaces before it become one.
        QVERIFY(f.text().contains("price = true # my note"));
        QVERIFY(f.controller->settings().priceEnabled());
        // Remembered so that the reload can be checked on its own; the hand edit and the write
        // before it may have been announced.
        const int changes = f.changes;
        f.reload();  // the watcher's signal for our own write
        QCOMPARE(f.changes, changes);
        QVERIFY(f.controller->notices().empty());
    }

    void localPortZeroRemovesItsLine() {
        Fixture f;
        f.open();
        QVERIFY(f.set({{"local_node.api_port", SettingsValue{4000}}}).has_value());
        QVERIFY(f.text().contains("api_port = 4000"));
        QCOMPARE(f.controller->settings().localNodeApiPort(), 4000);
        // Zero is not stored as a port. It takes the line out of the file, after which the
        // default, 7413, applies again.
        QVERIFY(f.set({{"local_node.api_port", SettingsValue{0}}}).has_value());
        QVERIFY(!f.text().contains("api_port"));
        QCOMPARE(f.controller->settings().localNodeApiPort(), 7413);
    }

    // Reports are tied to the text: the same broken text is reported once, however often it is
    // read or saved, and a different broken text is reported anew.
    void syntaxErrorsAreReportedOncePerText() {
        Fixture f;
        f.open();
        const QString good = f.text();
        f.handEdit(good + "broken = [\n");
        f.reload();
        QCOMPARE(f.kinds(), (std::vector<K>{K::syntaxError}));
        // Reads the unchanged file again, which must add no notice.
        f.reload();
        f.handEdit(good + "broken = [\n");  // the same broken text saved again
        f.reload();
        QCOMPARE(f.kinds().size(), std::size_t{1});
        // The broken line differs from the first, so this counts as a new error and the list grows
        // to two.
        f.handEdit(good + "other = {\n");
        f.reload();
        QCOMPARE(f.kinds(), (std::vector<K>{K::syntaxError, K::syntaxError}));
        // The next write saves the broken file aside and writes the good text.
        QVERIFY(f.set({{"online.price", SettingsValue{true}}}).has_value());
        QCOMPARE(f.kinds().back(), K::brokenSaved);
        // The notice carries the name of the saved copy, so that the user can be told where the
        // old text went.
        QCOMPARE(f.controller->notices().back().savedAs, std::optional<QString>("settings.toml.bad-20260305-090703"));
        QVERIFY(QFile::exists(QDir(f.dir.path()).filePath("settings.toml.bad-20260305-090703")));
        QVERIFY(f.text().contains("price = true"));
        // The new file comes from the last good text with the change applied; nothing of the
        // broken text gets in.
        QVERIFY(!f.text().contains("other = {"));
    }

    // A file past the reader's limit is refused like any bad file, read only
    // so far; the next write moves the whole file aside, never a cut copy of
    // it, and writes the good text.
    void aFilePastTheLimitGoesAsideWhole() {
        Fixture f;
        f.open();
        // The good text plus a value of 3145728 letters. Apart from its size the file is well
        // formed, so the refusal is due to the limit.
        const QString big = f.text() + "x = \"" + QString(3 * 1048576, 'a') + "\"\n";
        f.handEdit(big);
        f.reload();
        QCOMPARE(f.kinds(), (std::vector<K>{K::syntaxError}));
        QCOMPARE(f.controller->notices().back().line, std::optional<int>(1));
        QVERIFY(f.set({{"online.price", SettingsValue{true}}}).has_value());
        QCOMPARE(f.kinds().back(), K::brokenSaved);
        QFile aside(QDir(f.dir.path()).filePath("settings.toml.bad-20260305-090703"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        // Compares every byte: a copy made from what the reader had taken in would be too short.
        QVERIFY(aside.readAll() == big.toUtf8());
        QVERIFY(f.text().contains("price = true"));
        QVERIFY(!f.text().contains("x = "));
    }

    void repeatedKeysAreKeptAsideAndDottedKeysEditedInPlace() {
        Fixture f;
        f.open();
        const QString good = f.text();
        // A key written twice: the reader refuses the file and names the
        // repeat's line; the next write keeps the user's file as it was.
        const QString twice = QString(good).replace("price = false", "price = false\nprice = true # again");
        f.handEdit(twice);
        f.reload();
        QCOMPARE(f.kinds(), (std::vector<K>{K::syntaxError}));
        // Works out the line of the repeat from the text: the newlines before it, plus one. The
        // shipped file can grow without the test having to change.
        const int repeat = int(twice.left(twice.indexOf("price = true")).count('\n')) + 1;
        QCOMPARE(f.controller->notices().back().line, std::optional<int>(repeat));
        QVERIFY(f.set({{"online.price", SettingsValue{true}}}).has_value());
        QCOMPARE(f.kinds().back(), K::brokenSaved);
        QFile copy(QDir(f.dir.path()).filePath("settings.toml.bad-20260305-090703"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), twice.toUtf8());
        // One price line remains, since the rewrite starts from the good text and not from the one
        // with the repeat.
        QCOMPARE(f.text().count("price = "), 1);
        QVERIFY(f.text().contains("price = true"));

        // The same settings as dotted keys before the first table: edited
        // where they stand, no table added, every other byte kept.
        const qsizetype from = good.indexOf("# What the wallet may fetch");
        const qsizetype to = good.indexOf("# The built-in node's ports.");
        // indexOf gives -1 for a mark that is missing, which would make the cuts below
        // meaningless.
        QVERIFY(from > 0 && to > from);
        // The online table between the two marks is cut out and its keys go to the very top. They
        // have to stand before the first table header, because in TOML a key after a header
        // belongs to that table.
        const QString dotted =
            "online.status_site = false\nonline.update_check = false\n"
            "online.price = true   # dotted\n\n" +
            good.left(from) + good.mid(to);
        f.handEdit(dotted);
        f.reload();
        QVERIFY(f.set({{"online.price", SettingsValue{false}}}).has_value());
        // Compares the whole text: one value changes, and the spaces before the comment shrink to
        // one.
        QCOMPARE(f.text(), QString(dotted).replace("online.price = true   # dotted", "online.price = false # dotted"));
    }

    void badValuesKeepTheLastGoodValue() {
        Fixture f;
        f.open();
        // First a valid port, 5000, so that the last good value differs from the default of 7413
        // and the two cannot be confused below.
        f.handReplace("[local_node]", "[local_node]\napi_port = 5000");
        f.reload();
        f.handReplace("api_port = 5000", "api_port = 80");
        f.reload();
        QCOMPARE(f.kinds(), (std::vector<K>{K::badValue}));
        QCOMPARE(f.controller->notices()[0].problem, std::optional<ValueProblem>(ValueProblem::notPort));
        // Port 80 is refused, and the value falls back to 5000 from the reload before, not to the
        // default.
        QCOMPARE(f.controller->settings().localNodeApiPort(), 5000);
        // The new key goes below the bad one, so the bad value keeps its line and counts as the
        // same issue.
        f.handReplace("api_port = 80", "api_port = 80\nmystery = 1");
        f.reload();  // the same issue is not reported again; the unknown key is
        QCOMPARE(f.kinds(), (std::vector<K>{K::badValue, K::unknownKey}));
    }

    // Three versions meet here: the text last loaded, the user's on disk and the one the
    // application wants. The key has changed on both sides to different values, so the user's
    // stays and a conflict is reported.
    void handEditWinsOverTheAppsWrite() {
        Fixture f;
        f.open();
        // The user saves another node list; the application writes before it reloads.
        f.handReplace("\"http://127.0.0.1:7413\",", "\"https://mine.example\",");
        // The call still succeeds although its value lost; the notice is what tells of it.
        QVERIFY(f.set({{"node.servers", SettingsValue{texts({"https://app.example"})}}}).has_value());
        QVERIFY(f.text().contains("https://mine.example"));
        QVERIFY(!f.text().contains("https://app.example"));
        QCOMPARE(f.kinds(), (std::vector<K>{K::conflict}));
        QCOMPARE(f.controller->notices()[0].key, std::optional<QString>("node.servers"));
        // The settings in use follow the file at once, without a reload.
        QCOMPARE(f.controller->settings().nodeServers().front().url, QString("https://mine.example"));
    }

    // Both sides changed the key, but to the same value, so nothing is lost and there is nothing
    // to report.
    void sameHandEditAsTheAppsIsNoConflict() {
        Fixture f;
        f.open();
        f.handReplace("\"http://127.0.0.1:7413\",", "\"https://same.example\",");
        QVERIFY(f.set({{"node.servers", SettingsValue{texts({"https://same.example"})}}}).has_value());
        QVERIFY(f.controller->notices().empty());
    }

    void useChangesSayWhoChangedTheRelay() {
        Fixture f;
        f.open();
        f.handReplace("\"murabox.murarazo.example\",", "\"hand.example:8443\",");
        f.reload();
        QCOMPARE(f.uses.size(), std::size_t{1});
        // The text gives the old server, the new one and where the change came from: file for a
        // hand edit.
        QCOMPARE(f.uses[0].text(), QString("UseChange(murabox: murabox.murarazo.example -> hand.example:8443, file)"));
        QVERIFY(f.set({{"murabox.servers", SettingsValue{texts({"app.example"})}}}).has_value());
        QCOMPARE(f.uses.size(), std::size_t{2});
        // The same kind of change through the application ends in app, and its old value is the
        // one from the hand edit.
        QCOMPARE(f.uses[1].text(), QString("UseChange(murabox: hand.example:8443 -> app.example, app)"));
        QVERIFY(!f.uses[1].isNode());
    }

    void lockHeldElsewhereAppliesInMemory() {
        Fixture f(std::chrono::milliseconds(300));
        f.open();
        const QString before = f.text();
        // Taken after open(), which has to write the first file itself and would otherwise run
        // into the lock.
        const auto holder = holdLock(f.backend->lockFile(), 30);
        // The wait of 300 ms runs out, yet the call succeeds: the value is in force in memory, a
        // notice reports the failed write and the file stays as it was.
        QVERIFY(f.set({{"online.price", SettingsValue{true}}}).has_value());
        QCOMPARE(f.kinds(), (std::vector<K>{K::writeFailed}));
        QVERIFY(f.controller->settings().priceEnabled());
        QCOMPARE(f.text(), before);
        holder->kill();
        holder->waitForFinished();
    }

    void deletedFileIsWrittenAgainFromTheGoodText() {
        Fixture f;
        f.open();
        // Leaves two marks in the good text, a comment by hand and a value by the application, to
        // tell it apart from the shipped text.
        f.handReplace("# Show the coin's price next to amounts.", "# I like prices.");
        f.reload();
        QVERIFY(f.set({{"online.price", SettingsValue{true}}}).has_value());
        QVERIFY(QFile::remove(f.file()));
        // The missing file is written again from the text kept in memory. Both marks must come
        // back, which a fresh copy of the shipped file would not have.
        f.reload();
        QCOMPARE(f.kinds(), (std::vector<K>{K::recreated}));
        QVERIFY(f.text().contains("# I like prices."));
        QVERIFY(f.text().contains("price = true"));
    }

    // Values are checked before anything is applied. One unknown key refuses the whole map, so the
    // valid price beside it does not take effect either.
    void refusedValuesQueueNothing() {
        Fixture f;
        f.open();
        const auto bad = f.set({{"online.price", SettingsValue{true}}, {"node.nope", SettingsValue{1}}});
        QVERIFY(!bad.has_value());
        QCOMPARE(bad.error().message, QString("not a settings key"));
        QVERIFY(!f.controller->settings().priceEnabled());
        // Port 80 is turned down here as it is in a hand-edited file, with the same problem name
        // as the message.
        const auto port = f.set({{"local_node.p2p_port", SettingsValue{80}}});
        QCOMPARE(port.error().message, QString("notPort"));
    }

    void noticeTextsForTheUser() {
        const auto& en = AppLocalizations::english();
        QCOMPARE(settingsNoticeText(en, SettingsNotice{K::badValue, {}, {}, {}, {}}),
                 QString("settings.toml, line 1: not text in double quotes. The last good value is in use."));
        QCOMPARE(settingsNoticeText(en, SettingsNotice{K::badValue, 4, QString("k"), ValueProblem::notPort, {}}),
                 QString("settings.toml, line 4: not a port number. The last good value is in use."));
        QCOMPARE(settingsNoticeText(en, SettingsNotice{K::unknownKey, 2, QString("node.x"), {}, {}}),
                 QString("settings.toml, line 2: unknown key node.x, ignored."));
        // Checks the translations without fixing their wording: the key must appear in each one.
        for (const char* language : {"de", "pl", "ru", "th", "zh"}) {
            const auto l = AppLocalizations::lookup(QString::fromLatin1(language));
            QVERIFY(l.has_value());
            const QString one = settingsNoticeText(**l, SettingsNotice{K::unknownKey, 2, QString("a.b"), {}, {}, 1});
            QVERIFY2(one.contains(QLatin1String("a.b")) && one.contains(QLatin1Char('1')), qPrintable(one));
            QVERIFY(one != settingsNoticeText(**l, SettingsNotice{K::unknownKey, 2, QString("a.b"), {}, {}}));
        }
        QCOMPARE(settingsNoticeText(en, SettingsNotice{K::brokenSaved, {}, {}, {}, QString("settings.toml.bad-1")}),
                 QString("settings.toml had errors. It was saved as settings.toml.bad-1 and written again."));
        QCOMPARE(settingsNoticeText(en, SettingsNotice{K::recreated, {}, {}, {}, {}}),
                 QString("settings.toml was missing and has been written again."));
    }

    // Two notices with the same fields are equal and must hash alike, or a hashed container would
    // keep both.
    void noticeTextsAndEquality() {
        const SettingsNotice a{K::unknownKey, 4, QString("node.extra"), {}, {}};
        const SettingsNotice b{K::unknownKey, 4, QString("node.extra"), {}, {}};
        QVERIFY(a == b);
        QCOMPARE(qHash(a), qHash(b));
        // These two differ only in the name of the saved copy, which is enough to make them
        // different notices.
        const SettingsNotice c{K::brokenSaved, {}, {}, {}, QString("x")};
        const SettingsNotice d{K::brokenSaved, {}, {}, {}, QString("y")};
        QVERIFY(!(c == d));
        // The plain form uses the names from the code in place of translated sentences and leaves
        // out the parts that are not set.
        QCOMPARE(a.plainText(), QString("settings.toml, line 4: unknownKey node.extra"));
        QCOMPARE((SettingsNotice{K::badValue, 3, QString("k"), ValueProblem::notPort, {}}).plainText(),
                 QString("settings.toml, line 3: badValue k notPort"));
    }
};

QTEST_GUILESS_MAIN(SettingsControllerTest)
#include "settings_controller_test.moc"
