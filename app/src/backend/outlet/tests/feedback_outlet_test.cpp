// Delivering a problem report: the service's answers and failures, the
// texts the user sees, a real post over loopback with a bounded answer.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "net_gate.hpp"
#include "outlet/feedback_outlet.hpp"
#include "settings/settings_globals.hpp"

#include "net_test_support.hpp"

using namespace korvo::app::platform;
using korvo::app::net::HttpBytes;
using korvo::app::net::NetError;

namespace {

/// A key of the right form; the service side is not needed here.
SupportSealKey testKey() { return SupportSealKey{QByteArray(32, '\x09').toBase64(), "korvo-support-seal1"}; }

// A report with a fixed time, so it does not depend on the clock. The version carries a suffix in
// brackets to show what the app tag leaves out.
SupportReport report() {
    SupportReport r;
    r.created = QDateTime(QDate(2026, 3, 1), QTime(9, 5), Qt::UTC);
    r.description = QStringLiteral("it broke");
    r.app = {{QStringLiteral("version"), QStringLiteral("1.2.3 (abc)")}};
    return r;
}

// Builds a post function that gives one prepared answer without any network. When sent is given,
// it receives the body and must outlive the function. The captures belong to the lambda, not to
// the coroutine frame, so the function must also outlive the task it returns.
SupportPost answering(std::expected<HttpBytes, NetError> answer, QByteArray* sent = nullptr) {
    return [answer, sent](QUrl, QByteArray body,
                          std::chrono::milliseconds) -> QCoro::Task<std::expected<HttpBytes, NetError>> {
        if (sent) *sent = body;
        auto copy = answer;
        co_return copy;
    };
}

/// A loopback HTTP server that answers every request with one reply.
class OneReplyServer : public QObject {
  public:
    explicit OneReplyServer(QByteArray reply) : reply_(std::move(reply)) {
        // Port 0 lets the system pick a free port, so test runs do not collide; url() asks the
        // server which one it got.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                // Each connection has its own buffer, shared with the lambda, because a request
                // may arrive in several pieces and readyRead fires for each.
                auto buf = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, this, [this, s, buf] {
                    *buf += s->readAll();
                    const qsizetype end = buf->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    // The search runs on a lower-case copy since header names ignore case. The
                    // copy has the same length, so the position also fits the original buffer.
                    const qsizetype lenAt = buf->toLower().indexOf("content-length:");
                    // 15 is the length of "content-length:", so the slice runs from behind the
                    // colon to the end of that line. A request without the header counts as having
                    // no body.
                    const qint64 len =
                        lenAt < 0
                            ? 0
                            : buf->mid(lenAt + 15, buf->indexOf("\r\n", lenAt) - lenAt - 15).trimmed().toLongLong();
                    // The request is complete after the headers, the four bytes of the blank line
                    // and the body. With the headers ending at 100 and a body of 20, that is 124
                    // bytes; replying earlier would record half a request.
                    if (buf->size() < end + 4 + len) return;
                    received = *buf;
                    s->write(reply_);
                    // Qt writes the pending bytes before it closes the connection, so the reply is
                    // not cut off.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/report").arg(server_.serverPort())); }
    QByteArray received;

  private:
    QTcpServer server_;
    QByteArray reply_;
};

// The content length is computed from the body, so the client can tell where the answer ends. The
// reason phrase is a filler.
QByteArray httpReply(int status, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\ncontent-type: application/json\r\ncontent-length: " + QByteArray::number(body.size()) +
           "\r\nconnection: close\r\n\r\n" + body;
}

}  // namespace

class FeedbackOutletTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs before each test. The network gate and the settings are shared by the process, and
    // addressFromTheSettings drops the settings, so both are set up anew each time.
    void init() {
        korvo::app::net::NetGate::reset();
        loadSettings();
    }

    // Each row gives either an HTTP answer or a network failure, then the expected id or the text
    // the user sees. An empty text means the post must succeed.
    void answersAndFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("netFailure");  // -1: none, else a NetError kind
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ok") << 200 << QByteArray(R"({"ok":true,"id":"r-1"})") << -1 << "r-1"
                            << "";
        // An accepted report without an id is still a success; the id is just empty.
        QTest::newRow("ok, no id") << 200 << QByteArray(R"({"ok":true})") << -1 << ""
                                   << "";
        // Status 200 is not enough: the body says the report was not taken, so this is a failure,
        // and its text still names the 200.
        QTest::newRow("ok false") << 200 << QByteArray(R"({"ok":false})") << -1 << ""
                                  << "The feedback server answered 200.";
        QTest::newRow("too big") << 413 << QByteArray() << -1 << ""
                                 << "The feedback server answered 413.";
        QTest::newRow("timeout") << 0 << QByteArray() << int(NetError::Kind::timeout) << ""
                                 << "The feedback server did not answer.";
        QTest::newRow("offline") << 0 << QByteArray() << int(NetError::Kind::io) << ""
                                 << "Could not reach the feedback server.";
        // A request stopped by the gate reads the same to the user as a failed connection.
        QTest::newRow("blocked") << 0 << QByteArray() << int(NetError::Kind::blocked) << ""
                                 << "Could not reach the feedback server.";
        // An answer over the limit is treated as a fault of the service. No status is kept for it,
        // so the text shows 0.
        QTest::newRow("answer over limit") << 0 << QByteArray() << int(NetError::Kind::tooLarge) << ""
                                           << "The feedback server answered 0.";
    }
    void answersAndFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, netFailure);
        QFETCH(QString, id);
        QFETCH(QString, shown);
        std::expected<HttpBytes, NetError> answer = HttpBytes{status, body};
        // Replaces the HTTP answer with the failure named by the row; the status and body of such
        // rows are not used.
        if (netFailure >= 0) answer = std::unexpected(NetError{NetError::Kind(netFailure), QStringLiteral("x")});
        QByteArray sent;
        PlatformFeedbackOutlet outlet(testKey(), {}, answering(answer, &sent));
        auto r = QCoro::waitFor(outlet.post(QUrl(QStringLiteral("https://support.example/r")), report()));
        if (shown.isEmpty()) {
            QVERIFY(r.has_value());
            QCOMPARE(*r, id);
        } else {
            QVERIFY(!r.has_value());
            QCOMPARE(r.error().text, shown);
        }
        const auto json = nlohmann::json::parse(sent.toStdString());
        QCOMPARE(json["v"].get<int>(), 2);
        // The tag takes the version only up to the space: "1.2.3 (abc)" becomes "qvk-1.2.3".
        QCOMPARE(QString::fromStdString(json["app"].get<std::string>()), QStringLiteral("qvk-1.2.3"));
    }

    void postsOverLoopbackWithABoundedAnswer() {
        OneReplyServer ok(httpReply(200, R"({"ok":true,"id":"abc"})"));
        // No post function is given, so this goes through postSupportJson and the real HTTP
        // client.
        const HttpSupportSender sender(ok.url(), std::chrono::seconds(20), testKey());
        auto id = QCoro::waitFor(sender.send(report(), QStringLiteral("qvk-1")));
        QVERIFY2(id.has_value(), qPrintable(id ? QString() : id.error().text()));
        QCOMPARE(*id, QStringLiteral("abc"));
        QVERIFY(ok.received.startsWith("POST /report"));
        QVERIFY(ok.received.toLower().contains("content-type: application/json"));

        // The body is one byte over the limit, 65537 bytes, and comes with status 200. The size
        // alone makes the sender refuse it.
        OneReplyServer flood(httpReply(200, QByteArray(kSupportAnswerLimit + 1, ' ')));
        const HttpSupportSender flooded(flood.url(), std::chrono::seconds(20), testKey());
        auto refused = QCoro::waitFor(flooded.send(report(), QStringLiteral("qvk-1")));
        QVERIFY(!refused.has_value());
        // The failure is of the server kind, not offline, because the service was reached.
        QCOMPARE(refused.error().send->failure, SupportFailure::server);
    }

    void addressFromTheSettings() {
        QCOMPARE(supportTimeout().value(), std::chrono::seconds(30));
        QCOMPARE(feedbackUrl().value(), std::optional<QUrl>());  // shipped: sending off
        // Without settings the result is an error, not an empty address. A caller can so tell
        // "sending is off" from "asked too early".
        korvo::app::settings::resetHostSettings();
        QCOMPARE(feedbackUrl().error().message,
                 QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)"));
    }

    void savingGoesThroughTheSaver() {
        QByteArray written;
        SaveToDevice saver = [&written](QString, QString,
                                        QByteArray bytes) -> QCoro::Task<std::expected<bool, QString>> {
            written = bytes;
            co_return true;
        };
        PlatformFeedbackOutlet outlet(testKey(), saver);
        // The outlet turns the text into UTF-8 before the saver sees it, so the one letter "ä"
        // arrives as the two bytes c3 a4.
        QCOMPARE(QCoro::waitFor(outlet.save(QStringLiteral("Save"), QStringLiteral("f.txt"), QStringLiteral("ä"))),
                 (std::expected<bool, QString>(true)));
        QCOMPARE(written, QByteArray("\xc3\xa4"));
        // An outlet without a saver answers false, the same as a cancelled dialog.
        PlatformFeedbackOutlet none(testKey(), {});
        QCOMPARE(QCoro::waitFor(none.save(QStringLiteral("Save"), QStringLiteral("f.txt"), QStringLiteral("x"))),
                 (std::expected<bool, QString>(false)));
        // The saver's own reason must reach the caller unchanged, since the outlet adds no text to
        // it.
        SaveToDevice failing = [](QString, QString, QByteArray) -> QCoro::Task<std::expected<bool, QString>> {
            co_return std::unexpected(QStringLiteral("disk full"));
        };
        PlatformFeedbackOutlet refused(testKey(), failing);
        QCOMPARE(QCoro::waitFor(refused.save(QStringLiteral("Save"), QStringLiteral("f.txt"), QStringLiteral("x"))),
                 (std::expected<bool, QString>(std::unexpected(QStringLiteral("disk full")))));
    }
};

// QCoro::waitFor needs an event loop and the loopback server needs its signals delivered, so an
// application object must exist; a display is not needed.
QTEST_GUILESS_MAIN(FeedbackOutletTest)
#include "feedback_outlet_test.moc"
