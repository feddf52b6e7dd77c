// The application log: the filter, the memory buffer, the file with its
// rotation, tail and clearing, and the core's records.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "log/app_log.hpp"

using namespace korvo::app::platform;

namespace {
// A file that cannot be opened reads as empty, so a check that it contains some line fails.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

// AppLog is static, so a sink or a detailed period set by one test would carry over into the next.
// Resetting around every test function and data row brings back the memory sink, which several
// tests rely on when they cast AppLog::sink().
class AppLogTest : public QObject {
    Q_OBJECT
  private slots:
    void init() { AppLog::reset(); }
    void cleanup() { AppLog::reset(); }

    void filter_data() {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("detailed");
        QTest::addColumn<bool>("passes");
        QTest::newRow("debug dropped") << int(LogLevel::debug) << "app.x" << false << false;
        QTest::newRow("debug when detailed") << int(LogLevel::debug) << "app.x" << true << true;
        QTest::newRow("foreign info when detailed") << int(LogLevel::info) << "hyper" << true << true;
        QTest::newRow("core info") << int(LogLevel::info) << "korvo_wallet" << false << true;
        // A target belongs to the core by its whole first part: "korvo_wallet::refresh" passes,
        // while "korvonet" below only begins alike and is treated as foreign.
        QTest::newRow("core info with path") << int(LogLevel::info) << "korvo_wallet::refresh" << false << true;
        QTest::newRow("app info") << int(LogLevel::info) << "app.settings" << false << true;
        QTest::newRow("other word info") << int(LogLevel::info) << "korvonet" << false << false;
        QTest::newRow("foreign warn") << int(LogLevel::warn) << "hyper" << false << true;
    }
    void filter() {
        QFETCH(int, level);
        QFETCH(QString, target);
        QFETCH(bool, detailed);
        QFETCH(bool, passes);
        // Detailed logging is a deadline, not a switch; a minute ahead outlasts the row.
        if (detailed) AppLog::setDetailedUntil(QDateTime::currentDateTime().addSecs(60));
        QCOMPARE(logPasses(LogLevel(level), target), passes);
    }

    void lineFormat() {
        const QDateTime t(QDate(2026, 3, 1), QTime(9, 5, 7, 42), Qt::UTC);
        // The level is padded to five characters so that targets line up, and a line break inside
        // the message is followed by four spaces, so only a new record starts at the margin.
        QCOMPARE(formatLogLine(t, LogLevel::warn, "korvo_node", "a\nb"),
                 QString("2026-03-01T09:05:07.042Z WARN  korvo_node: a\n    b\n"));
        // The ellipsis comes on top of the limit: 5000 characters become 4096 plus one, while
        // exactly 4096 stay as they are.
        QCOMPARE(shortenLogMessage(QString(5000, 'x')), QString(4096, 'x') + QChar(0x2026));
        QCOMPARE(shortenLogMessage(QString(4096, 'x')), QString(4096, 'x'));
    }

    void memoryKeepsTheLast500() {
        for (int i = 0; i < 501; ++i) logWarn("t", QString("line %1").arg(i));
        auto& m = dynamic_cast<MemoryLogSink&>(AppLog::sink());
        QCOMPARE(m.records().size(), std::size_t{500});
        QCOMPARE(m.records().front().message, QString("line 1"));
        QCOMPARE(m.records().front().target, QString("app.t"));
        // The limit counts UTF-8 bytes and is met by leaving out older records, so the newest line
        // is still the last.
        const QString tail = m.tail(200);
        QVERIFY(tail.endsWith("line 500\n"));
        QVERIFY(tail.toUtf8().size() <= 200);
    }

    void fileRotatesAtOneMebibyte() {
        QTemporaryDir dir;
        // Logged while the memory sink is still in place; startLogging must carry it over into the
        // file.
        logWarn("early", "before the file");
        startLogging(dir.path());
        auto* f = dynamic_cast<FileLogSink*>(&AppLog::sink());
        QVERIFY(f);
        struct stat st {};
        ::stat(QFile::encodeName(dir.filePath("logs")).constData(), &st);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QVERIFY(fileBytes(f->currentPath()).contains("before the file"));  // memory moved in
        // Texts that redaction leaves as they are: short words, no long runs.
        const QString big = QString("yy ").repeated(200 * 1024);
        logWarn("t", big.left(400));                    // ~ nothing
        for (int i = 0; i < 3; ++i) logWarn("t", big);  // long lines are cut to 4096 bytes
        const qint64 before = QFileInfo(f->currentPath()).size();
        QVERIFY(before < FileLogSink::kRotateAt);
        // Fill up to just under the limit, then one line that would pass it.
        QFile raw(f->currentPath());
        // A chunk is 3000 characters, and the 3200 in the loop leaves room for the time, level and
        // target before it. The loop therefore ends less than 3200 bytes short of the limit,
        // without a rotation.
        const QString chunk = QString("zz ").repeated(1000);
        while (QFileInfo(f->currentPath()).size() + 3200 < FileLogSink::kRotateAt) logWarn("t", chunk);
        // 3900 characters: under the 4096 at which a message is cut, yet more than the room left,
        // so this line forces the rotation.
        logWarn("t", QString("ww ").repeated(1300));  // this line would pass the limit
        logWarn("t", "after rotation");
        QVERIFY(QFile::exists(f->previousPath()));
        QVERIFY(fileBytes(f->currentPath()).contains("after rotation"));
        // The rotation comes before the line that would pass the limit, so the previous file does
        // not exceed it.
        QVERIFY(QFileInfo(f->previousPath()).size() <= FileLogSink::kRotateAt);
        ::stat(QFile::encodeName(f->currentPath()).constData(), &st);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        // The tail reaches into the previous file and starts at a whole line.
        const QString tail = f->tail(10000);
        QVERIFY(tail.endsWith("after rotation\n"));
        // A whole line starts with its time, and so with the first digits of the year.
        QVERIFY(tail.startsWith("20"));
        QCOMPARE(AppLogFiles::files().size(), std::size_t{2});
        QCOMPARE(AppLogFiles::files()[0].name, QString("qvk.log"));
        AppLogFiles::clear();
        QVERIFY(!QFile::exists(f->previousPath()));
        // Clearing removes the previous file but keeps the current one going, with a single line
        // that records the clearing.
        const QByteArray after = fileBytes(f->currentPath());
        QVERIFY(after.contains("logs cleared"));
        QCOMPARE(after.count('\n'), 1);
    }

    void aLogFileThatCannotBeReadIsToldNotTakenAsEmpty() {
        QTemporaryDir dir;
        startLogging(dir.path());
        auto* f = dynamic_cast<FileLogSink*>(&AppLog::sink());
        QVERIFY(f);
        logWarn("t", "a line of today");
        // With no previous file yet, both ways of reading agree; a missing file is not an error.
        QCOMPARE(f->readTail(10000).value_or(QString()), f->tail(10000));
        // The previous file is there but cannot be read (a folder in its place).
        QVERIFY(QDir().mkpath(f->previousPath()));
        // One short line does not fill 10000 bytes, so the read goes on to the previous file and
        // must report the failure instead of returning only what it has.
        const auto read = f->readTail(10000);
        QVERIFY(!read);
        QVERIFY(!read.error().isEmpty());
    }

    void secretsNeverReachTheFile() {
        QTemporaryDir dir;
        startLogging(dir.path());
        logWarn("t", "password: hunter2");
        const QString path = dynamic_cast<FileLogSink&>(AppLog::sink()).currentPath();
        QVERIFY(!fileBytes(path).contains("hunter2"));
    }

    void coreEntries() {
        KorvoLogEntry e;
        e.level = KorvoLogEntry::Level::warn;
        e.target = "korvo_wallet::send";
        e.message = "sent";
        // Repeated spans and repeated fields are written once: a, a, b becomes a>b, and the second
        // height is dropped. The address value and the quoted part of the error are redacted.
        e.spans = {"a", "a", "b"};
        e.fields = {{"height", "5"}, {"address", "abc"}, {"height", "5"}, {"error", "bad \"x\""}};
        logKorvoEntry(e);
        auto& m = dynamic_cast<MemoryLogSink&>(AppLog::sink());
        QCOMPARE(m.records().back().message,
                 QString("sent in a>b height=5 address=[redacted] error=bad \"[redacted]\""));
        // This target is logged as debug although the core sends it as info, so it is dropped
        // until detailed logging is on.
        KorvoLogEntry refresh{KorvoLogEntry::Level::info, "korvo_wallet::refresh", "refresh completed", {}, {}};
        logKorvoEntry(refresh);  // debug: dropped
        KorvoLogEntry trace{KorvoLogEntry::Level::trace, "korvo_wallet", "x", {}, {}};
        AppLog::setDetailedUntil(QDateTime::currentDateTime().addSecs(60));
        logKorvoEntry(trace);  // never logged
        // Still only the first entry: the refresh came before the detailed period, and trace is
        // dropped even within it.
        QCOMPARE(m.records().size(), std::size_t{1});
        logKorvoEntry(refresh);
        QCOMPARE(m.records().back().level, LogLevel::debug);
    }

    void errorsCarryEightStackLines() {
        QStringList stack;
        // Twelve frames with hexadecimal addresses, such as "#11 0xb0" for the last. Frames 0 to 7
        // are kept, and the blank lines at the end leave no trace in the message.
        for (int i = 0; i < 12; ++i) stack << QString("#%1 0x%2").arg(i).arg(i * 16, 0, 16);
        logError("t", "boom", stack.join('\n') + "\n\n");
        auto& m = dynamic_cast<MemoryLogSink&>(AppLog::sink());
        QCOMPARE(m.records().back().message, "boom\n" + stack.mid(0, 8).join('\n'));
    }
};

QTEST_GUILESS_MAIN(AppLogTest)
#include "app_log_test.moc"
