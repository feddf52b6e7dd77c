// The licence texts start-up registers: Tor's entry and the other shipped
// texts from the assets compiled into the program, in place before the first
// page asks for providers.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "app_settings.hpp"
#include "files/data_folder.hpp"
#include "licence/licences.hpp"
#include "startup.hpp"

using namespace korvo::app;
using platform::LicenceRegistry;

namespace {

QString sourceAsset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) qFatal("asset %s missing", name);
    return QString::fromUtf8(f.readAll());
}

QString expectedTorText() {
    return sourceAsset("licenses/tor-source.txt").trimmed() + QStringLiteral("\n\n") + sourceAsset("licenses/tor.txt");
}

}  // namespace

class StartupLicenceTest : public QObject {
    Q_OBJECT
    QTemporaryDir home;
  private slots:
    void init() { LicenceRegistry::clear(); }

    void compiledInTorTextIsTheShippedOne() {
        startup::registerLicenceTexts();
        QStringList expected{QStringLiteral("tor")};
        for (const auto& l : platform::shippedLicences()) {
            expected << l.package;
            // Each text compiled in is the shipped file as it stands.
            QCOMPARE(LicenceRegistry::text(l.package).value_or(QString()), sourceAsset(qPrintable(l.file)));
        }
        expected.sort();
        QStringList packages = LicenceRegistry::packages();
        packages.sort();
        QCOMPARE(packages, expected);
        const auto text = LicenceRegistry::text(QStringLiteral("tor"));
        QVERIFY(text.has_value());
        QCOMPARE(*text, expectedTorText());
        QCOMPARE(platform::torSourceNote(startup::kAppAssets), sourceAsset("licenses/tor-source.txt").trimmed());
    }

    // A broken app-config.toml stops the start with the reader's reason, and
    // nothing is installed: the next start with a good one opens.
    void aBrokenAppConfigIsToldWithItsReason() {
        qputenv("HOME", QFile::encodeName(home.path()));
        platform::settleDataFolder();
        const QString broken = home.filePath(QStringLiteral("broken-app-config.toml"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[node]\nservers = [\"https://a\"\n");
        f.close();
        qputenv("KORVO_APP_CONFIG", QFile::encodeName(broken));
        const auto failed = QCoro::waitFor(startup::openAppSettings());
        qunsetenv("KORVO_APP_CONFIG");
        QVERIFY(failed.has_value());
        QVERIFY2(failed->startsWith(QStringLiteral("app-config.toml is not valid: line ")), qPrintable(*failed));
        QVERIFY2(failed->size() > QStringLiteral("app-config.toml is not valid: line 1: ").size(), qPrintable(*failed));
        QVERIFY(!startup::installedSettings());
    }

    void providersOfARunComeWithTheLicences() {
        qputenv("HOME", QFile::encodeName(home.path()));
        platform::settleDataFolder();
        auto making = startup::deskOverrides(desk::DeskBackend::demo);
        auto run = QCoro::waitFor(std::move(making));
        QVERIFY2(run.has_value(), run ? "" : qPrintable(run.error()));
        const auto text = LicenceRegistry::text(QStringLiteral("tor"));
        QVERIFY(text.has_value());
        QCOMPARE(*text, expectedTorText());
    }
};

QTEST_GUILESS_MAIN(StartupLicenceTest)
#include "startup_licence_test.moc"
