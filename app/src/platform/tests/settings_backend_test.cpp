// The settings file on disk: atomic owner-only writes, decoding, broken
// copies, the lock against other processes and the queue inside this one,
// and the watcher's signals.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "settings/settings_backend.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::settings;

namespace {

// Masks out the file type, so the result compares directly with a mode such as 0600.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Replaces the whole content, going around the backend. A failed QVERIFY here marks the test as
// failed but returns only from this helper.
void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class SettingsBackendTest : public QObject {
    Q_OBJECT
  private slots:
    // Starts with neither folder there. The first write has to create both levels, data and
    // data/korvo, and close both to other users.
    void writeReplacesAtomicallyWithOwnerOnlyModes() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("data/korvo");
        FileSettingsBackend b(folder);
        QVERIFY(b.read().has_value());
        // Two layers: the outer result tells whether reading worked, the inner one whether there
        // is a file.
        QVERIFY(!b.read()->has_value());  // missing is no error
        QVERIFY(b.write("a = 1\n").has_value());
        QCOMPARE(**b.read(), QString("a = 1\n"));
        QCOMPARE(modeOf(b.file()), mode_t(0600));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(dir.filePath("data")), mode_t(0700));
        // The temporary file must be gone once the write has succeeded.
        QVERIFY(!QFile::exists(b.file() + ".tmp"));
    }

    void readDecodesLeniently() {
        QTemporaryDir dir;
        FileSettingsBackend b(dir.path());
        // A byte order mark is dropped in reading. The literal is split because the letter a after
        // \xBF would be read as one more hex digit.
        put(b.file(),
            "\xEF\xBB\xBF"
            "a = \"x\"\n");
        QCOMPARE(**b.read(), QString("a = \"x\"\n"));
        // A byte that is not valid UTF-8 becomes the replacement character; the rest of the file
        // still reads.
        put(b.file(), "a = \"\xFF\"\n");
        QCOMPARE(**b.read(), QString("a = \"") + QChar(0xFFFD) + "\"\n");
    }

    void brokenCopiesGetNewNames() {
        QTemporaryDir dir;
        FileSettingsBackend b(dir.path());
        const QDateTime t(QDate(2026, 3, 5), QTime(9, 7, 3));
        QCOMPARE(brokenName(t), QString("settings.toml.bad-20260305-090703"));
        // The same time three times over: the name is taken after the first copy, so the next ones
        // get -2 and -3. Reading the first copy back shows that it was not overwritten.
        QCOMPARE(*b.saveBroken("one", t), QString("settings.toml.bad-20260305-090703"));
        QCOMPARE(*b.saveBroken("two", t), QString("settings.toml.bad-20260305-090703-2"));
        QCOMPARE(*b.saveBroken("three", t), QString("settings.toml.bad-20260305-090703-3"));
        QFile first(dir.filePath("settings.toml.bad-20260305-090703"));
        QVERIFY(first.open(QIODevice::ReadOnly));
        QCOMPARE(first.readAll(), QByteArray("one"));
    }

    void lockWaitsForAnotherProcessThenTimesOut() {
        QTemporaryDir dir;
        FileSettingsBackend b(dir.path(), std::chrono::milliseconds(300));
        // The other process keeps the lock well beyond the 300 ms that the backend will wait, and
        // is killed at the end of the test.
        const auto holder = holdLock(b.lockFile(), 30);
        bool ran = false;
        const auto r = QCoro::waitFor(b.locked<int>([&]() -> QCoro::Task<std::expected<int, SettingsIoError>> {
            ran = true;
            co_return 1;
        }));
        QVERIFY(!r.has_value());
        QVERIFY(r.error().lockTimeout);
        QCOMPARE(r.error().message, "SettingsLockTimeout: " + b.lockFile());
        // Without the lock the work must not even begin.
        QVERIFY(!ran);
        holder->kill();
        holder->waitForFinished();
    }

    void lockIsHadOnceTheOtherProcessLetsGo() {
        QTemporaryDir dir;
        // The limit is far above the time the lock is held, so a slow machine does not turn this
        // wait into a timeout.
        FileSettingsBackend b(dir.path(), std::chrono::seconds(20));
        const auto holder = holdLock(b.lockFile(), 0.4);
        const auto r =
            QCoro::waitFor(b.locked<int>([]() -> QCoro::Task<std::expected<int, SettingsIoError>> { co_return 7; }));
        QVERIFY(r.has_value());
        QCOMPARE(*r, 7);
        holder->waitForFinished();
    }

    // Two calls in one process must not overlap either. The first sleeps while it has the lock; b
    // and c take no time of their own, so they would finish first if the queue did not hold them
    // back.
    void lockedCallsOfOneProcessRunInOrder() {
        QTemporaryDir dir;
        FileSettingsBackend b(dir.path());
        QStringList log;
        auto step = [&](QString name, int ms) {
            return b.locked<int>([&log, name, ms]() -> QCoro::Task<std::expected<int, SettingsIoError>> {
                log << name + " in";
                const std::chrono::milliseconds held(ms);
                co_await QCoro::sleepFor(held);
                log << name + " out";
                co_return 0;
            });
        };
        auto first = step("a", 50);
        auto second = step("b", 0);
        auto third = step("c", 0);
        // Waits for the last call first, to show that the order of the calls decides and not the
        // order of waiting.
        QCoro::waitFor(std::move(third));
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        QCOMPARE(log, QStringList({"a in", "a out", "b in", "b out", "c in", "c out"}));
    }

    void watcherSignalsChangesOfTheSettingsFileOnly() {
        QTemporaryDir dir;
        FileSettingsBackend b(dir.path());
        auto watcher = b.changes();
        QVERIFY(watcher);
        QSignalSpy spy(watcher.get(), &SettingsWatcher::changed);
        // Neighbours in the same folder, one of them the temporary file, must raise no signal.
        put(dir.filePath("other.txt"), "x");
        put(b.file() + ".tmp", "x");
        QTest::qWait(50);
        QCOMPARE(spy.count(), 0);
        // A rename puts a different file under the name, so a watch tied to the old file alone
        // would miss it.
        QVERIFY(QFile::rename(b.file() + ".tmp", b.file()));  // rename onto it
        QVERIFY(spy.wait(2000));
        // Cleared so that a signal from the rename is not counted for the edit that follows.
        spy.clear();
        QFile f(b.file());
        // After the rename the watcher must follow the new file, and this write changes it without
        // replacing it.
        QVERIFY(f.open(QIODevice::Append));
        f.write("y");
        f.close();
        QVERIFY(spy.wait(2000));  // an edit in place
        spy.clear();
        QVERIFY(b.read().has_value());  // reading is no change
        QTest::qWait(50);
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_GUILESS_MAIN(SettingsBackendTest)
#include "settings_backend_test.moc"
