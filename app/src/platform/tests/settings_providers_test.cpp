// The settings of the run: opening at start, the installed controller and
// its forwarded streams, writes with and without a controller, the state
// objects and the notices still to show.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_notice.hpp"
#include "settings/settings_providers.hpp"

using namespace korvo::app::settings;

// Opens the settings in a fresh temporary directory and checks what reaches the file, the
// process-wide settings, the notices and the log. The tests that open settings go through
// openAppSettings with the shipped assets, then use the returned controller, or notifiers built
// after the opening, and close the controller at the end. The controller and the host settings are
// globals shared by the tests, so init clears both before each run.
class SettingsProvidersTest : public QObject {
    Q_OBJECT
  private slots:
    // Two separate globals need clearing: uninstalling the controller leaves the host settings
    // readable, as the end of writesGoThroughTheControllerAndReachTheStreams shows. Qt Test calls
    // this before each test function and each data row.
    void init() {
        uninstallSettingsController();
        resetHostSettings();
    }
    // Runs even when a failed QVERIFY returned early from a test and skipped the close at its end.
    void cleanup() { uninstallSettingsController(); }

    void withoutSettingsNothingIsReadable() {
        QVERIFY(!HostSettingsNotifier::create().has_value());
        // waitFor runs an event loop until the task has finished, so the result can be checked in
        // plain synchronous code.
        auto w = QCoro::waitFor(writeHostSettings({{QStringLiteral("online.price"), SettingsValue{true}}}));
        QVERIFY(!w.has_value());
        QCOMPARE(std::get<SettingsStateError>(w.error()).message,
                 QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)"));
    }

    void firstStartWritesTheShippedFileWithoutNotices() {
        QTemporaryDir dir;
        auto opened = QCoro::waitFor(openAppSettings(dir.path(), QString::fromUtf8(KORVO_APP_ASSETS)));
        QVERIFY(opened.has_value());
        QCOMPARE(opened->controller, installedSettingsController());
        QFile written(dir.filePath(QStringLiteral("settings.toml")));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QFile shipped(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/settings.default.toml"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        // The first start must leave a byte for byte copy of the shipped file, comments and layout
        // included, not a rewritten equivalent.
        QCOMPARE(written.readAll(), shipped.readAll());
        QVERIFY(opened->controller->notices().empty());
        QVERIFY(hostSettings().has_value());
        QCoro::waitFor(opened->controller->close());
    }

    void writesGoThroughTheControllerAndReachTheStreams() {
        QTemporaryDir dir;
        auto opened = QCoro::waitFor(openAppSettings(dir.path(), QString::fromUtf8(KORVO_APP_ASSETS)));
        QVERIFY(opened.has_value());
        auto notifier = HostSettingsNotifier::create();
        QVERIFY(notifier.has_value());
        int forwarded = 0;
        connect(&HostSettingsStreams::instance(), &HostSettingsStreams::changed, this,
                [&](const SettingsChange&) { ++forwarded; });
        // Kept as a value, so the check after the refused write compares with the state from
        // before it.
        const HostSettings before = (*notifier)->state();
        auto refused = QCoro::waitFor((*notifier)->set(QStringLiteral("no.such_key"), SettingsValue{true}));
        QVERIFY(!refused.has_value());
        QVERIFY(std::holds_alternative<SettingsArgError>(refused.error()));
        QVERIFY((*notifier)->state() == before);
        auto taken = QCoro::waitFor((*notifier)->set(QStringLiteral("online.price"), SettingsValue{true}));
        QVERIFY(taken.has_value());
        // One accepted write has to show in three places: the notifier's state, the global host
        // settings and the file on disk.
        QVERIFY((*notifier)->state().priceEnabled());
        QVERIFY(hostSettings()->priceEnabled());
        QVERIFY(forwarded >= 1);
        QFile f(dir.filePath(QStringLiteral("settings.toml")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("price = true"));
        // Without a controller, writes stay in memory.
        QCoro::waitFor(opened->controller->close());
        uninstallSettingsController();
        // Unlike in withoutSettingsNothingIsReadable, settings are still loaded here, so the write
        // succeeds. It turns true into false, so a write that did nothing would fail the next
        // check.
        auto mem = QCoro::waitFor(writeHostSettings({{QStringLiteral("online.price"), SettingsValue{false}}}));
        QVERIFY(mem.has_value());
        QVERIFY(!hostSettings()->priceEnabled());
    }

    // Files that once ended the application at every start or filled its
    // log: each is refused with its line, or its unknown keys told in one
    // notice and one line of the log; the shipped settings stay in force and
    // the file stays as it was.
    void hostileFilesAtStart_data() {
        // Builds a dotted key of n parts: parts(3) gives "a.a.a".
        const auto parts = [](int n) { return QByteArray("a.").repeated(n - 1) + "a"; };
        QFile shipped(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/settings.default.toml"));
        if (!shipped.open(QIODevice::ReadOnly)) qFatal("no shipped settings");
        const QByteArray good = shipped.readAll();
        const int after = int(good.count('\n')) + 1;
        QByteArray unknown;
        // The keys k0 to k49999 are all different, so none is a duplicate. Together they take
        // 538,890 bytes, which leaves room for the shipped text below the limit of 1,048,576.
        for (int i = 0; i < 50'000; ++i) unknown += "k" + QByteArray::number(i) + " = 1\n";
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");  // of the refusal; 0 when the file reads
        QTest::addColumn<QString>("logged");
        QTest::newRow("a dotted key of 25,000 parts in an inline table") << "x = { " + parts(25'000) + " = 1 }\n"
                                                                         << 1 << "nest deeper than 64 levels";
        QTest::newRow("the same in an inline table in an array") << good + "x = [{ " + parts(25'000) + " = 1 }]\n"
                                                                 << after << "nest deeper than 64 levels";
        QTest::newRow("a value of 2 MiB") << good + "x = \"" + QByteArray(2 * 1048576, 'a') + "\"\n"
                                          << 1 << "line 1: the file is larger than 1048576 bytes";
        // The shipped file ends in a table of settings: the keys are unknown in it.
        QTest::newRow("50,000 unknown keys")
            << good + unknown << 0
            << "line " + QString::number(after) + ": unknown local_node.k0 (and 49999 more unknown keys)";
    }

    void hostileFilesAtStart() {
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        QFETCH(QString, logged);
        // Drops what earlier rows logged; otherwise their lines would be counted in the check for
        // a single line below.
        korvo::app::platform::AppLog::reset();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.toml"));
        {
            // The inner scope closes the file, which flushes it to disk before openAppSettings
            // reads it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        auto opened = QCoro::waitFor(openAppSettings(dir.path(), QString::fromUtf8(KORVO_APP_ASSETS)));
        // Even a refused file must give a running controller, since a bad file may not stop the
        // start.
        QVERIFY(opened.has_value());
        const auto& notices = opened->controller->notices();
        QCOMPARE(notices.size(), std::size_t(1));
        // The expected line also picks the case: 0 means the file reads and only has unknown keys,
        // anything else is a syntax error on that line.
        QCOMPARE(notices[0].kind, line ? SettingsNoticeKind::syntaxError : SettingsNoticeKind::unknownKey);
        if (line) {
            QCOMPARE(notices[0].line, std::optional<int>(line));
            QVERIFY(opened->controller->settings() == *shippedHostSettings());
        } else {
            // The one notice tells the user how many keys it stands for, as the log does.
            QCOMPARE(settingsNoticeText(AppLocalizations::english(), notices[0]),
                     "settings.toml, line " + QString::number(notices[0].line.value_or(0)) +
                         ": unknown key local_node.k0 and 49999 more, ignored.");
        }
        // The cast gives null if the current sink is of another type, and the next check then ends
        // the test.
        const auto* memory = dynamic_cast<korvo::app::platform::MemoryLogSink*>(&korvo::app::platform::AppLog::sink());
        QVERIFY(memory);
        const QStringList lines = memory->lines().filter(QStringLiteral("settings.toml"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(logged), qPrintable(lines[0]));
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QVERIFY(after.readAll() == file);
        QCoro::waitFor(opened->controller->close());
    }

    void dismissedNoticesStayHidden() {
        QTemporaryDir dir;
        QFile shipped(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/settings.default.toml"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QFile f(dir.filePath(QStringLiteral("settings.toml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The shipped text comes first, so the added table is the only thing to report. The whole
        // table must give one notice.
        f.write(shipped.readAll() + "\n[extra]\nshoe_size = 44\n");
        f.close();
        auto opened = QCoro::waitFor(openAppSettings(dir.path(), QString::fromUtf8(KORVO_APP_ASSETS)));
        QVERIFY(opened.has_value());
        SettingsNoticesNotifier notices;
        QCOMPARE(notices.state().size(), std::size_t(1));
        // A copy, because dismissing empties the list this entry comes from.
        const SettingsNotice first = notices.state()[0];
        QCOMPARE(first.kind, SettingsNoticeKind::unknownKey);
        notices.dismiss(SettingsNotice(first));  // an equal notice hides it
        QVERIFY(notices.state().empty());
        // The dismissal has to survive a rebuild of the list, not just remove the entry once.
        notices.rebuild();
        QVERIFY(notices.state().empty());
        QCoro::waitFor(opened->controller->close());
    }
};

// Creates a QCoreApplication without a GUI, which supplies what the waitFor event loops need.
QTEST_GUILESS_MAIN(SettingsProvidersTest)
#include "settings_providers_test.moc"
