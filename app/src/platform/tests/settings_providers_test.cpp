// The settings of the run: opening at start, the installed controller and
// its forwarded streams, writes with and without a controller, the state
// objects and the notices still to show.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "settings/settings_providers.hpp"

using namespace korvo::app::settings;

class SettingsProvidersTest : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        uninstallSettingsController();
        resetHostSettings();
    }
    void cleanup() { uninstallSettingsController(); }

    void withoutSettingsNothingIsReadable() {
        QVERIFY(!HostSettingsNotifier::create().has_value());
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
        const HostSettings before = (*notifier)->state();
        auto refused = QCoro::waitFor((*notifier)->set(QStringLiteral("no.such_key"), SettingsValue{true}));
        QVERIFY(!refused.has_value());
        QVERIFY(std::holds_alternative<SettingsArgError>(refused.error()));
        QVERIFY((*notifier)->state() == before);
        auto taken = QCoro::waitFor((*notifier)->set(QStringLiteral("online.price"), SettingsValue{true}));
        QVERIFY(taken.has_value());
        QVERIFY((*notifier)->state().priceEnabled());
        QVERIFY(hostSettings()->priceEnabled());
        QVERIFY(forwarded >= 1);
        QFile f(dir.filePath(QStringLiteral("settings.toml")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("price = true"));
        // Without a controller, writes stay in memory.
        QCoro::waitFor(opened->controller->close());
        uninstallSettingsController();
        auto mem = QCoro::waitFor(writeHostSettings({{QStringLiteral("online.price"), SettingsValue{false}}}));
        QVERIFY(mem.has_value());
        QVERIFY(!hostSettings()->priceEnabled());
    }

    void dismissedNoticesStayHidden() {
        QTemporaryDir dir;
        QFile shipped(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/settings.default.toml"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QFile f(dir.filePath(QStringLiteral("settings.toml")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(shipped.readAll() + "\n[extra]\nshoe_size = 44\n");
        f.close();
        auto opened = QCoro::waitFor(openAppSettings(dir.path(), QString::fromUtf8(KORVO_APP_ASSETS)));
        QVERIFY(opened.has_value());
        SettingsNoticesNotifier notices;
        QCOMPARE(notices.state().size(), std::size_t(1));
        const SettingsNotice first = notices.state()[0];
        QCOMPARE(first.kind, SettingsNoticeKind::unknownKey);
        notices.dismiss(SettingsNotice(first));  // an equal notice hides it
        QVERIFY(notices.state().empty());
        notices.rebuild();
        QVERIFY(notices.state().empty());
        QCoro::waitFor(opened->controller->close());
    }
};

QTEST_GUILESS_MAIN(SettingsProvidersTest)
#include "settings_providers_test.moc"
