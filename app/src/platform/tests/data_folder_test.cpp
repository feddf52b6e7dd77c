// Where the data folder is, and settling it owner-only.
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "files/data_folder.hpp"

using namespace korvo::app::platform;

class DataFolderTest : public QObject {
    Q_OBJECT
  private slots:
    // A slash at the end of the home folder must not be doubled, and an empty HOME gives no folder
    // at all, which the test sees as an empty text.
    void folders_data() {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "/home/someone"
                               << "/home/someone/.mura_cash_desktop";
        QTest::newRow("trailing slash") << "/home/someone/"
                                        << "/home/someone/.mura_cash_desktop";
        QTest::newRow("root") << "/"
                              << "/.mura_cash_desktop";
        QTest::newRow("empty") << ""
                               << "";
    }
    void folders() {
        QFETCH(QString, home);
        QFETCH(QString, folder);
        // An environment of its own, so the real HOME plays no part in these rows.
        QProcessEnvironment env;
        env.insert("HOME", home);
        QCOMPARE(desktopDataFolder(env).value_or(QString()), folder);
    }

    void settleMakesItOwnerOnly() {
        QTemporaryDir home;
        // From here on the data folder lies inside the temporary home, so settling it cannot touch
        // the user's own.
        qputenv("HOME", home.path().toUtf8());
        QCOMPARE(appCacheDirectory(), appDataDirectory() + "/cache");
        settleDataFolder();
        struct stat st {};
        // Nothing has created the folder before, so a successful stat shows that settling made it.
        QCOMPARE(::stat(QFile::encodeName(appDataDirectory()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        ::chmod(QFile::encodeName(appDataDirectory()).constData(), 0755);
        // The mode was just loosened to 0755; settling must tighten a folder that already exists.
        settleDataFolder();  // a second settle changes nothing but the mode
        ::stat(QFile::encodeName(appDataDirectory()).constData(), &st);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(lanNodesFile(), appDataDirectory() + "/lan_nodes.json");
    }
};

QTEST_GUILESS_MAIN(DataFolderTest)
#include "data_folder_test.moc"
