// Direct HTTP addresses, the local-network address, and the reachability
// check with its two-minute cache, one check per port at a time and the
// Tor rule.
#include <QTest>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "http_reach.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;

namespace {

// Only publicIp counts its calls. As each check asks for the public IP once, the count equals the
// number of checks made.
struct CountingProbe : ReachProbe {
    int calls{0};
    bool tor{false};
    bool slow{false};
    QCoro::Task<std::expected<std::optional<QString>, ReachNeedsTorOff>> publicIp() override {
        ++calls;
        // The 50 ms pause keeps a check running long enough for a second read to find it.
        if (slow) {
            QTimer t;
            t.setSingleShot(true);
            t.start(50);
            co_await t;
        }
        if (tor) co_return std::unexpected(ReachNeedsTorOff{});
        co_return std::optional<QString>{QStringLiteral("203.0.113.7")};
    }
    QCoro::Task<std::expected<std::optional<bool>, ReachNeedsTorOff>> reachable(int) override {
        co_return std::optional<bool>{true};
    }
};

// The list is captured by copy, so each call reports the same interfaces whatever the caller does
// later.
InterfaceList interfaces(std::vector<std::pair<QString, std::vector<QHostAddress>>> list) {
    return [list] { return list; };
}

}  // namespace

class HttpReachTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this slot once, before the test slots.
    void initTestCase() { useShippedSettings(); }

    void addressProblems() {
        struct Row {
            const char* text;
            const char* problem;
        };
        // A null problem marks an address that must be accepted. Ports 0 and 65536 are both listed
        // because QUrl refuses only the second by itself, yet both must get the port message.
        const Row rows[] = {
            {"  ", "Enter the recipient’s address"},
            {"192.168.1.5:3415", "Start with https:// or http://"},
            {"https://abcdef.onion", "Onion addresses need Tor"},
            {"http://user:pw@host.example:3415", "Not an http(s) address"},
            {"ftp://host.example", "Not an http(s) address"},
            {"http://host.example:0", "Port must be 1 to 65535"},
            {"http://host.example:65536", "Port must be 1 to 65535"},
            {"http://host.example", nullptr},
            {"https://[::1]:3415/v2/foreign", nullptr},
        };
        for (const auto& r : rows) {
            auto p = httpAddressProblem(QString::fromUtf8(r.text));
            // The placeholder makes a missing message fail as a readable comparison instead of
            // reading an empty optional.
            if (r.problem)
                QCOMPARE(p.value_or(QStringLiteral("<none>")), QString::fromUtf8(r.problem));
            else
                QVERIFY2(!p, r.text);
        }
        // This computer needs no consent, by name or by number; a private network address does,
        // unless it uses https.
        QVERIFY(!plainHttpNeedsConsent(QStringLiteral("http://localhost:3415")));
        QVERIFY(!plainHttpNeedsConsent(QStringLiteral("http://127.0.0.1:3415")));
        QVERIFY(plainHttpNeedsConsent(QStringLiteral("http://192.168.1.5:3415")));
        QVERIFY(!plainHttpNeedsConsent(QStringLiteral("https://192.168.1.5:3415")));
    }

    void theLocalAddressSkipsBridgesAndPrefersHomeRanges() {
        auto list =
            interfaces({{QStringLiteral("docker0"), {QHostAddress(QStringLiteral("172.17.0.1"))}},
                        {QStringLiteral("wlan0"), {QHostAddress(QStringLiteral("10.0.0.5"))}},
                        {QStringLiteral("eth0"),
                         {QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress(QStringLiteral("169.254.3.3"))}}});
        QCOMPARE(lanAddress(list), std::optional<QString>(QStringLiteral("192.168.1.20")));
        QCOMPARE(lanAddress(interfaces({{QStringLiteral("eth0"), {QHostAddress(QStringLiteral("198.51.100.4"))}},
                                        {QStringLiteral("lo"), {QHostAddress(QStringLiteral("127.0.0.1"))}}})),
                 std::optional<QString>(QStringLiteral("198.51.100.4")));
        // The only interface is a tunnel, so its private address must not be offered as a fallback
        // either.
        QVERIFY(!lanAddress(interfaces({{QStringLiteral("tun0"), {QHostAddress(QStringLiteral("10.8.0.2"))}}})));
    }

    void checksAreCachedAndShared() {
        auto probe = std::make_shared<CountingProbe>();
        auto clock = std::make_shared<ManualDeskClock>();
        QString lan = QStringLiteral("192.168.1.20");
        // The local address is captured by reference, so assigning to it later changes what the
        // cache sees on its next read.
        HttpReachCache cache(probe, clock, [&] {
            return std::vector<std::pair<QString, std::vector<QHostAddress>>>{
                {QStringLiteral("eth0"), {QHostAddress(lan)}}};
        });
        auto r = QCoro::waitFor(cache.read(3415));
        QCOMPARE(r.publicAddress(), std::optional<QString>(QStringLiteral("http://203.0.113.7:3415")));
        QCOMPARE(r.open, std::optional<bool>(true));
        // The clock has not moved and nothing else has changed, so this read must leave the count
        // at 1.
        QCoro::waitFor(cache.read(3415));
        QCOMPARE(probe->calls, 1);
        // 121 seconds is just past the two minutes a result is kept.
        clock->advance(Millis(121000));
        QCoro::waitFor(cache.read(3415));
        QCOMPARE(probe->calls, 2);
        lan = QStringLiteral("192.168.1.21");  // another local address: a new check
        QCoro::waitFor(cache.read(3415));
        QCOMPARE(probe->calls, 3);
        // The kept result is still fresh here; only the recheck flag forces the fourth check.
        QCoro::waitFor(cache.read(3415, true));
        QCOMPARE(probe->calls, 4);
        // Two reads while a check runs share it, a recheck included.
        probe->slow = true;
        // A QCoro task starts running when it is called, so the first read is already waiting in
        // the slow probe when the second begins. Port 3416 is new, which rules out an answer from
        // the kept result for 3415.
        auto a = cache.read(3416);
        auto b = cache.read(3416, true);
        auto ra = QCoro::waitFor(std::move(a));
        auto rb = QCoro::waitFor(std::move(b));
        // One more than before, although two reads were made.
        QCOMPARE(probe->calls, 5);
        QCOMPARE(ra, rb);
    }

    void withTorNothingLeaves() {
        auto probe = std::make_shared<CountingProbe>();
        // The first half has the probe itself report Tor, and the cache must turn that into
        // needsTorOff with no address and no open state.
        probe->tor = true;
        HttpReachCache cache(probe, std::make_shared<ManualDeskClock>(), interfaces({}));
        auto r = QCoro::waitFor(cache.read(3415));
        QVERIFY(r.needsTorOff && !r.publicIp && !r.open);
        WebReachProbe web;
        int gets = 0;
        web.torInUse = [] { return true; };
        // Stands in for the network and counts requests. It would answer with status 200, so a
        // count of 0 shows that publicIp stopped before asking.
        web.get = [&](QUrl, korvo::app::net::HttpHeaders, std::chrono::milliseconds, std::optional<qint64>)
            -> QCoro::Task<std::expected<korvo::app::net::HttpReply, korvo::app::net::NetError>> {
            ++gets;
            co_return korvo::app::net::HttpReply{200, QStringLiteral("{}")};
        };
        QVERIFY(!QCoro::waitFor(web.publicIp()).has_value());
        QCOMPARE(gets, 0);
    }
};

// The tests need an event loop for the timer and the awaited tasks, but no GUI.
QTEST_GUILESS_MAIN(HttpReachTest)
#include "http_reach_test.moc"
