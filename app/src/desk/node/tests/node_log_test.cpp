// The node log viewer's lines: the timestamp split off (one space drawn after
// it however many there were), the level marks, carriage returns dropped, the
// text Copy takes, and an answer that comes after the viewer closed dropped.
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include "fake_node.hpp"
#include "node_log.hpp"

using namespace korvo::app::desk;
using Level = NodeLogLine::Level;

// Lets a Level travel in a QVariant, which the data table's column and QFETCH rely on. The macro
// specialises a Qt template, so it has to stand outside any namespace, hence the fully qualified
// name.
Q_DECLARE_METATYPE(korvo::app::desk::NodeLogLine::Level)

namespace {

/// A node whose log tail comes when the test releases it.
class LogNode : public fakes::FakeDeskNode {
    Q_OBJECT
  public:
    // Read only when the wait in logTail() ends, so a test may fill it at any time before it emits
    // released().
    QStringList tail;
    QString logPath() const override { return QStringLiteral("/data/node/mura-server.log"); }
    QCoro::Task<QStringList> logTail() override {
        // Suspends until the signal fires. An emission before this point is not remembered, so a
        // test must call open() first and emit afterwards.
        co_await qCoro(this, &LogNode::released);
        co_return tail;
    }
  signals:
    void released();
};

}  // namespace

class NodeLogTest : public QObject {
    Q_OBJECT
  private slots:
    void linesSplitAndMarked_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<Level>("level");
        QTest::newRow("stamp with fraction, error") << "20260301 12:00:01.250   ERROR chain: bad block"
                                                    << "20260301 12:00:01.250"
                                                    << "ERROR chain: bad block" << Level::error;
        // Only the gap behind the stamp is dropped: the two spaces after ERROR stay in the rest.
        QTest::newRow("error inside") << "20260301 12:00:01 p2p ERROR  refused"
                                      << "20260301 12:00:01"
                                      << "p2p ERROR  refused" << Level::error;
        QTest::newRow("error at the start is plain") << "ERROR without a space before"
                                                     << ""
                                                     << "ERROR without a space before" << Level::plain;
        QTest::newRow("warn without a stamp") << "peer 1.2.3.4 WARN slow"
                                              << ""
                                              << "peer 1.2.3.4 WARN slow" << Level::warn;
        // ERROR wins even though WARN stands earlier in the line.
        QTest::newRow("error beats warn") << "x WARN y ERROR z"
                                          << ""
                                          << "x WARN y ERROR z" << Level::error;
        // The date has seven digits instead of eight, so nothing is split off and the whole line
        // stays in the rest.
        QTest::newRow("short date is no stamp") << "2026031 12:00:01 INFO"
                                                << ""
                                                << "2026031 12:00:01 INFO" << Level::plain;
    }
    void linesSplitAndMarked() {
        QFETCH(QString, line);
        QFETCH(QString, stamp);
        QFETCH(QString, rest);
        QFETCH(Level, level);
        const NodeLogLine l = nodeLogLine(line);
        QCOMPARE(l.stamp, stamp);
        QCOMPARE(l.rest, rest);
        QCOMPARE(l.level, level);
    }

    void tailIsShownWithoutCarriageReturnsAndCopiedAsItIs() {
        // Declared before the model, so it is destroyed after it and the pointer given to
        // setNode() stays valid for the model's whole life.
        LogNode node;
        node.tail = {QStringLiteral("20260301 12:00:01     INFO up\r"), QStringLiteral("x ERROR <b>&")};
        NodeLogModel log;
        log.setNode(&node);
        log.open();
        // The tail is still held back here, which makes the loading state observable before the
        // release.
        QVERIFY(log.loading());
        emit node.released();
        QTRY_VERIFY(!log.loading());
        QCOMPARE(log.lineCount(), 2);
        QCOMPARE(log.path(), QStringLiteral("/data/node/mura-server.log"));
        // Copy keeps all five spaces after the stamp, loses the carriage return, and puts a
        // newline between lines but none at the end.
        QCOMPARE(log.text(), QStringLiteral("20260301 12:00:01     INFO up\nx ERROR <b>&"));
        // Four different colours show which argument paints what: the first the stamp, the second
        // a plain rest, the fourth an error.
        const QString html = log.html(QColor("#000001"), QColor("#000002"), QColor("#000003"), QColor("#000004"));
        QVERIFY2(html.contains(QStringLiteral("<span style=\"color:#000001\">20260301 12:00:01 </span><span "
                                              "style=\"color:#000002\">INFO up</span>")),
                 qPrintable(html));
        // A line without a stamp gets a single span, and its markup characters are escaped so that
        // they show as text.
        QVERIFY2(html.contains(QStringLiteral("<span style=\"color:#000004\">x ERROR &lt;b&gt;&amp;</span>")),
                 qPrintable(html));
    }

    void emptyLogCopiesAnEmptyText() {
        LogNode node;
        NodeLogModel log;
        log.setNode(&node);
        log.open();
        emit node.released();
        QTRY_VERIFY(!log.loading());
        QCOMPARE(log.lineCount(), 0);
        QCOMPARE(log.text(), QString());
    }

    void answerAfterCloseIsDropped() {
        LogNode node;
        node.tail = {QStringLiteral("late")};
        NodeLogModel log;
        log.setNode(&node);
        log.open();
        log.close();
        // Created after close(), so signals from opening and closing are not counted.
        QSignalSpy changes(&log, &NodeLogModel::changed);
        emit node.released();
        // Gives queued work a chance to run; otherwise a count of zero could just mean that the
        // answer had not arrived yet.
        QCoreApplication::processEvents();
        QCOMPARE(changes.size(), 0);
        QCOMPARE(log.lineCount(), 0);
    }
};

QTEST_GUILESS_MAIN(NodeLogTest)
#include "node_log_test.moc"
