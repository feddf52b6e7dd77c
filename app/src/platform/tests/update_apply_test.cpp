// The update file checks and the AppImage replacement, on files in a
// temporary folder; the restart script is run for real against a process
// that has ended.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "update/update_apply.hpp"

using namespace korvo::app::platform;

namespace {

// A failed check in here marks the running test as failed but returns only from this helper, so
// the calling test goes on.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}
// A file that cannot be opened reads as empty, so a comparison with expected bytes fails for a
// missing file as well.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Describes a release whose content is exactly these bytes: size and SHA-256 digest are computed
// from them, so a file on disk matches only if it holds the same bytes.
WalletDesktopFile entryOf(const QByteArray& bytes) {
    WalletDesktopFile f;
    f.url = QUrl(QStringLiteral("https://downloads.example/desktop/Mura-26.11.0-x86_64.AppImage"));
    f.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    f.size = bytes.size();
    return f;
}

}  // namespace

// One temporary folder serves all tests and is deleted with this object. Files stay in it from
// test to test, so each test uses names of its own.
class UpdateApplyTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString at(const QString& name) const { return dir.filePath(name); }

  private slots:
    void theFileNameIsTheAddressesLastSegment() {
        QCOMPARE(deskUpdateFileName(entryOf("x")), QStringLiteral("Mura-26.11.0-x86_64.AppImage"));
    }

    void aFileMatchesOnlyWithTheAnnouncedSizeAndDigest_data() {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("matches");
        QTest::newRow("the release") << QByteArray("release bytes") << true << true;
        QTest::newRow("one byte short") << QByteArray("release byte") << true << false;
        // The size is equal here, so only the digest can tell the two apart.
        QTest::newRow("same size, other bytes") << QByteArray("release bytez") << true << false;
        QTest::newRow("missing") << QByteArray() << false << false;
    }
    void aFileMatchesOnlyWithTheAnnouncedSizeAndDigest() {
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, present);
        QFETCH(bool, matches);
        // The row's name is part of the file name; with a shared name the "missing" row would find
        // the file left by an earlier row.
        const QString path = at(QStringLiteral("match-%1").arg(QTest::currentDataTag()));
        if (present) write(path, onDisk);
        QCOMPARE(deskFileMatches(path, entryOf("release bytes")), matches);
    }

    void onlyACopyRunFromAnAppImageCanReplaceItself() {
        write(at("Mura.AppImage"), "old");
        QFile::link(at("Mura.AppImage"), at("current.AppImage"));
        // A null string leaves APPIMAGE unset and an empty one sets it to nothing; both must count
        // as not running from an AppImage. The start function only returns true, so no process is
        // launched.
        auto applierFor = [](const QString& appimage) {
            QProcessEnvironment env;
            if (!appimage.isNull()) env.insert(QStringLiteral("APPIMAGE"), appimage);
            return AppImageApplier(env, 4242, [](const DetachedStart&) { return true; });
        };
        QVERIFY(!applierFor(QString()).canApply());
        QVERIFY(!applierFor(QStringLiteral("")).canApply());
        QVERIFY(!applierFor(at("gone.AppImage")).target());
        // A link is followed to the file it names.
        QCOMPARE(*applierFor(at("current.AppImage")).target(), QFileInfo(at("Mura.AppImage")).canonicalFilePath());
        QVERIFY(applierFor(at("current.AppImage")).canApply());
        // No check file carrying the process id may be left in the folder once canApply has
        // returned.
        QVERIFY(!QFile::exists(at(".mura-cash-desktop-check-4242")));
        // The file handed over exists, so the refusal comes from the missing target and not from
        // the download.
        const auto refused = applierFor(QString()).apply(at("Mura.AppImage"));
        QVERIFY(!refused);
        QCOMPARE(refused.error().message, QStringLiteral("not an AppImage"));
    }

    void applyPutsTheDownloadInPlaceAndStartsTheRestartScript() {
        write(at("app.AppImage"), "old program");
        write(at("download"), "new program");
        QProcessEnvironment env;
        env.insert(QStringLiteral("APPIMAGE"), at("app.AppImage"));
        env.insert(QStringLiteral("APPDIR"), QStringLiteral("/tmp/.mount_x"));
        env.insert(QStringLiteral("ARGV0"), QStringLiteral("app"));
        env.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
        std::optional<DetachedStart> started;
        // Records what would be started instead of starting it, so the command can be inspected
        // below.
        AppImageApplier applier(env, 777, [&](const DetachedStart& s) {
            started = s;
            return true;
        });
        const QString target = *applier.target();
        QVERIFY(applier.apply(at("download")));
        QCOMPARE(read(target), QByteArray("new program"));
        // The download was written as a plain file without execute rights, so apply has to add
        // them or the new program could not be started.
        QVERIFY(QFileInfo(target).permissions().testFlag(QFileDevice::ExeOwner));
        QVERIFY(QFileInfo(target).permissions().testFlag(QFileDevice::ExeOther));
        QCOMPARE(read(at("download")), QByteArray("new program"));  // the download stays until the next one
        // The intermediate copy carries the process id in its name and must be gone after success.
        QVERIFY(!QFile::exists(at(".app.AppImage.new-777")));
        QVERIFY(started);
        QCOMPARE(started->program, QStringLiteral("/bin/sh"));
        // In sh -c the argument after the script becomes $0, so the script sees the process id 777
        // as $1 and the target as $2. Changing this order would break the script.
        QCOMPARE(started->arguments,
                 (QStringList{QStringLiteral("-c"), AppImageApplier::kRestartScript,
                              QStringLiteral("mura-cash-desktop-update"), QStringLiteral("777"), target}));
        QCOMPARE(started->workingFolder, QFileInfo(target).absolutePath());
        // The new program starts outside this AppImage's mount.
        QVERIFY(!started->environment.contains(QStringLiteral("APPIMAGE")));
        QVERIFY(!started->environment.contains(QStringLiteral("APPDIR")));
        QVERIFY(!started->environment.contains(QStringLiteral("ARGV0")));
        QCOMPARE(started->environment.value(QStringLiteral("HOME")), QStringLiteral("/home/someone"));
    }

    void aFailedCopyLeavesTheProgramAsItWas() {
        write(at("keep.AppImage"), "old program");
        QProcessEnvironment env;
        env.insert(QStringLiteral("APPIMAGE"), at("keep.AppImage"));
        bool started = false;
        // The assignment both notes the call and yields true, so the flag shows whether the
        // restart was reached at all.
        AppImageApplier applier(env, 9, [&](const DetachedStart&) { return started = true; });
        QVERIFY(!applier.apply(at("no-such-download")));
        QCOMPARE(read(at("keep.AppImage")), QByteArray("old program"));
        // A failed copy may leave no partial file beside the program either.
        QVERIFY(!QFile::exists(at(".keep.AppImage.new-9")));
        QVERIFY(!started);
    }

    void theRestartScriptStartsTheProgramOnceTheOldProcessHasEnded() {
        // A program that leaves a mark, and a process id that has ended.
        write(at("marker.sh"), "#!/bin/sh\necho started > \"$(dirname \"$0\")/started\"\n");
        QFile(at("marker.sh")).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcess gone;
        // The shell prints its own process id through $$, and waiting for it to finish makes sure
        // that process has ended before the id is used.
        gone.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
        QVERIFY(gone.waitForFinished());
        const qint64 pid = gone.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY(pid > 0);
        QProcess script;
        // Passes the arguments in the same order as apply does, with the marker script as the
        // program to start.
        script.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), AppImageApplier::kRestartScript, QStringLiteral("mura-cash-desktop-update"),
                      QString::number(pid), at("marker.sh")});
        // The limit of ten seconds turns a script that keeps waiting for the ended process into a
        // failure instead of a hang.
        QVERIFY(script.waitForFinished(10000));
        QCOMPARE(script.exitCode(), 0);
        // The mark is read as soon as the restart script has finished, so the program must have
        // run by then. It lands in this folder because marker.sh writes next to itself, and echo
        // adds the line feed.
        QCOMPARE(read(at("started")), QByteArray("started\n"));
    }
};

QTEST_GUILESS_MAIN(UpdateApplyTest)
#include "update_apply_test.moc"
