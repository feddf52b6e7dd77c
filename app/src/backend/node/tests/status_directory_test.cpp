// The status site: parsing and ranking the document, cleaning operator
// names, icons on the site's own host, node lookups, and the directory's
// cache, switch, chain query and size limit against a loopback server.
#include <QTest>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "net_test_support.hpp"
#include "status_directory.hpp"

using namespace korvo::app::node;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

/// The shipped settings with a status directory.
void loadWithDirectory(const QString& url) {
    using namespace korvo::app::settings;
    QString text = shippedAsset("app-config.toml");
    // QString::replace changes nothing when the pattern is not found. Both patterns must therefore
    // match the shipped file line for line, or the tests would run with the shipped values and no
    // error here.
    text.replace(QStringLiteral("[status]\ndirectory = \"\""), QStringLiteral("[status]\ndirectory = \"%1\"").arg(url));
    // Only the two timeouts get shorter. fresh_s stays at 300 seconds, far longer than a test
    // runs, so the cache checks below never see an entry grow old.
    text.replace(QStringLiteral("\ntimeout_s = 10\ntor_timeout_s = 30\nfresh_s = 300\n"),
                 QStringLiteral("\ntimeout_s = 5\ntor_timeout_s = 10\nfresh_s = 300\n"));
    // The config comes first because the settings text is read against it. A failure in either
    // ends the program through qFatal, since no test could run meaningfully without them.
    auto config = AppConfig::fromText(text);
    if (!config)
        qFatal("app-config.toml does not load: %s",
               qPrintable(std::holds_alternative<SettingsSyntaxError>(config.error())
                              ? std::get<SettingsSyntaxError>(config.error()).text()
                              : std::get<SettingsStateError>(config.error()).message));
    auto host = HostSettings::fromText(shippedAsset("settings.default.toml"), *config);
    if (!host) qFatal("settings.toml does not load");
    // Replaces the settings for the whole process, so a later call takes over from an earlier one.
    setHostSettings(*host);
}

// The parsers take text, so each test builds its document as JSON and writes it out here.
QString doc(const json& j) { return QString::fromStdString(j.dump()); }

}  // namespace

class StatusDirectoryTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs before each test function. The settings and the switch are shared by the whole process,
    // and the cache test changes both, so every test starts again from this address with the site
    // switched on.
    void init() {
        loadWithDirectory("https://status.maker.example/v1/status.json");
        StatusSiteSwitch::instance().setOn(true);
    }

    void relaysRankedAndSkipped() {
        // In these brace lists nlohmann::json makes an object when every element is a pair that
        // starts with a string, and an array otherwise. One brace too few or too many changes the
        // document's shape without a compile error.
        const json d = {
            {"murabox",
             {{{"endpoint", "wss://slow.example"}, {"state", "healthy"}, {"verified", true}, {"latency_ms", 300}},
              {{"endpoint", "ws://plain.example"}, {"state", "healthy"}},
              {{"endpoint", "https://web.example"}, {"state", "healthy"}},
              {{"endpoint", "wss://Down.Example:8443"}, {"state", "down"}, {"verified", true}},
              {{"endpoint", "wss://nolatency.example"}, {"state", "healthy"}, {"verified", true}},
              {{"endpoint", "wss://fast.example"}, {"state", "healthy"}, {"verified", true}, {"latency_ms", 12.9}},
              {{"endpoint", "wss://unverified.example"}, {"state", "healthy"}}}}};
        const auto r = parseRelayStatus(doc(d));
        QVERIFY(r.has_value());
        QStringList order;
        for (const auto& s : *r) order << s.relay.label();
        // Seven entries give five relays, as the ws and https endpoints are skipped. Verified
        // healthy relays come first by latency, 12.9 before 300, and one without a latency follows
        // them. Then comes the unverified relay, and the one that is down is last although it is
        // verified.
        QCOMPARE(order, (QStringList{"fast.example", "slow.example", "nolatency.example", "unverified.example",
                                     "down.example:8443"}));
        // A fractional latency is cut, not rounded: 12.9 becomes 12.
        QCOMPARE(r->front().latencyMs, std::optional<std::int64_t>(12));
        // A field of the wrong type refuses the whole document.
        const json bad = {{"murabox", {{{"endpoint", "wss://a.example"}, {"latency_ms", "12"}}}}};
        QVERIFY(!parseRelayStatus(doc(bad)));
        QCOMPARE(parseRelayStatus("[]").error().message, QString("status: not an object"));
        QCOMPARE(parseRelayStatus("{}").error().message, QString("status: no murabox list"));
        // Nested 50,000 levels inside an entry: refused before a tree is made of it, by every reader.
        const QString deep = QStringLiteral("{\"murabox\":[{\"endpoint\":\"wss://a.example\",\"x\":") +
                             QStringLiteral("[").repeated(50'000) + QStringLiteral("]").repeated(50'000) +
                             QStringLiteral("}]}");
        QCOMPARE(parseRelayStatus(deep).error().message, QString("status: nests too deep"));
        // This text has no nodes list, yet the error is about the depth: the nesting is checked
        // before a reader looks for its own part.
        QCOMPARE(parseNodeStatus(deep).error().message, QString("status: nests too deep"));
        QCOMPARE(parseNetworkStatus(deep).error().message, QString("status: nests too deep"));
    }

    void nodes() {
        const json d = {{"nodes",
                         {{{"endpoint", "https://a.example:443/"},
                           {"state", "healthy"},
                           {"height", 100},
                           {"operator", "Tessel\u200b Nodes"}},
                          {{"endpoint", "https://relay.example"}, {"kind", "relay"}},
                          {{"endpoint", "https://p.example/api"}},
                          {{"endpoint", "http://h.example"}},
                          {{"endpoint", "https://b.example:3443"},
                           {"state", "weird"},
                           {"uptime", {{"24h", 99.5}}},
                           {"location", {{"country", "PL"}}}}}}};
        const auto n = parseNodeStatus(doc(d));
        QVERIFY(n.has_value());
        // Five entries leave two nodes. The entry of kind relay, the address with a path and the
        // plain http address are left out without an error.
        QCOMPARE(n->size(), 2u);
        // The address is stored in its short form, without the default port and the slash.
        QCOMPARE((*n)[0].url, QString("https://a.example"));
        // The name was sent with a zero-width space after "Tessel". It is removed, so two names
        // that look the same also compare the same.
        QCOMPARE((*n)[0].operatorName, std::optional<QString>("Tessel Nodes"));
        QCOMPARE((*n)[1].url, QString("https://b.example:3443"));
        // A state word the reader does not know becomes unknown; it costs neither the entry nor
        // the document.
        QCOMPARE((*n)[1].state, NodeHealthState::unknown);
        QCOMPARE((*n)[1].uptime24h, std::optional<double>(99.5));
        QCOMPARE((*n)[1].country, std::optional<QString>("PL"));
        // The lookup ignores the case of the host but not the scheme: http means port 80, which is
        // another server than the https one on 443.
        QVERIFY(nodeStatusFor(*n, "https://A.example"));
        QVERIFY(!nodeStatusFor(*n, "http://a.example"));
        const auto net = parseNetworkStatus(doc({{"network", {{"tip_height", 5000}, {"forked", false}}}}));
        QCOMPARE(net->tipHeight, std::optional<std::int64_t>(5000));
        QCOMPARE(parseNetworkStatus("{}").error().message, QString("status: no network object"));
    }

    void operatorNames() {
        // The limit is 64 characters. A longer name is refused as a whole, not shortened.
        QCOMPARE(cleanOperator(QString(65, 'a')), std::nullopt);
        QCOMPARE(cleanOperator(QString(64, 'a'))->size(), 64);
        // These three are a zero-width space, a right-to-left override and a byte order mark.
        // Nothing visible remains, so the result is no name, not an empty one.
        QCOMPARE(cleanOperator(QString::fromUtf8("\u200b\u202e\ufeff")), std::nullopt);
        // Invisible and control characters go from the middle and the end alike, and so do the
        // outer spaces, including the one behind the control character.
        QCOMPARE(cleanOperator(QString::fromUtf8("  Mu\u200bra\x01 ")), std::optional<QString>("Mura"));
    }

    void icons() {
        const QString host = "status.maker.example";
        const json icon = {{"hash", "h1"},
                           {"urls",
                            {{"36", "https://status.maker.example/i/36.png"},
                             {"72", "https://status.maker.example/i/72.png"},
                             {"0", "https://status.maker.example/i/0.png"},
                             {"abc", "https://status.maker.example/x.png"},
                             {"48", "https://elsewhere.example/i/48.png"},
                             {"96", "http://status.maker.example/i/96.png"}}}};
        const auto i = parseServerIcon(icon, host);
        QVERIFY(i.has_value());
        // Two of six sizes survive: 0 is no usable size, "abc" is no number, the 48 address is on
        // another host and the 96 address is plain http.
        QCOMPARE(i->urls.keys(), (QList<int>{36, 72}));
        // The smallest icon that covers the wanted size is chosen: 40 pixels need the 72 one. When
        // none is large enough, as for 500, the largest is used.
        QCOMPARE(i->forPixels(40), QString("https://status.maker.example/i/72.png"));
        QCOMPARE(i->forPixels(500), QString("https://status.maker.example/i/72.png"));
        // When no address passes the host check there is no icon at all, so a caller never gets
        // one without an address.
        QVERIFY(!parseServerIcon({{"hash", "h"}, {"urls", {{"36", "https://elsewhere.example/a.png"}}}}, host));
        QVERIFY(!parseServerIcon({{"hash", ""}, {"urls", json::object()}}, host));
    }

    void directoryCachesSharesAndLimits() {
        int served = 0;
        QByteArray body = QByteArray::fromStdString(
            json{{"murabox", json::array()}, {"nodes", json::array()}, {"network", json::object()}}.dump());
        // The handler holds body and served by reference. Changing body later in the test
        // therefore changes what the server answers next.
        HttpPeer site([&](const QByteArray&) {
            ++served;
            return httpAnswer(200, body);
        });
        loadWithDirectory(site.url("127.0.0.1", "/status.json"));
        HttpRelayDirectory d;
        // A QCoro task starts running when it is called, not when it is awaited. Both reads are
        // therefore under way before the first waitFor, which makes the sharing testable.
        auto a = d.relays("mainnet");
        auto b = d.nodes("mainnet");  // asked while the first read runs: shared
        QVERIFY(QCoro::waitFor(a).has_value());
        const auto nodesRead = QCoro::waitFor(b);
        QVERIFY2(nodesRead.has_value(), nodesRead ? "" : qPrintable(nodesRead.error()));
        QVERIFY(QCoro::waitFor(d.network("mainnet")).has_value());
        // Three questions cost one request: two shared the running read, and the third used the
        // document it left in the cache.
        QCOMPARE(served, 1);
        QVERIFY(site.requests.back().startsWith("GET /status.json HTTP/1.1"));
        // Another chain is another document, named in the query.
        QVERIFY(QCoro::waitFor(d.relays("zevadev")).has_value());
        QVERIFY(site.requests.back().startsWith("GET /status.json?chain=zevadev HTTP/1.1"));
        // Off and on again: the cached document is not used.
        StatusSiteSwitch::instance().setOn(false);
        // The switch is asked before the cache: a document for this chain is still fresh, but the
        // reader gets an error.
        QCOMPARE(QCoro::waitFor(d.relays("mainnet")).error(), QString("status site off"));
        StatusSiteSwitch::instance().setOn(true);
        // A document over the limit is refused while it is read.
        body = QByteArray(kMaxStatusDocument + 1, ' ');
        // This read reaches the server because switching off dropped the cached document. The new
        // body is one byte over the limit.
        const auto big = QCoro::waitFor(d.relays("mainnet"));
        QVERIFY(!big);
        QVERIFY(big.error().contains("over"));
        // A failure is kept for the fresh time too.
        const int before = served;
        QVERIFY(!QCoro::waitFor(d.relays("mainnet")));
        // The count has not moved, so the second refusal came from the cache and a failing site is
        // not asked again on every read.
        QCOMPARE(served, before);
    }

    void iconsDownloadOncePerRunAndRetryAfterNothing() {
        std::map<QString, int> fetches;
        // The address is taken by value, so it lives in the coroutine's frame and is still valid
        // after the sleep. The counter is held by reference and must outlive the cache.
        ServerIconCache cache([&](QUrl url) -> QCoro::Task<std::optional<QByteArray>> {
            const QString key = url.toString();
            ++fetches[key];
            // The pause keeps the download open long enough for the second reader to arrive while
            // it runs.
            co_await QCoro::sleepFor(10ms);
            if (key.contains(QLatin1String("broken"))) co_return std::nullopt;
            co_return QByteArray("png:") + key.toUtf8();
        });
        const QUrl good(QStringLiteral("https://status.maker.example/icons/a.png"));
        const QUrl broken(QStringLiteral("https://status.maker.example/icons/broken.png"));

        // Two readers while the download runs share it.
        auto first = cache.icon(good);
        // Asked before the first task is awaited; waiting in between would only test the kept
        // bytes.
        auto second = cache.icon(good);
        const auto a = QCoro::waitFor(std::move(first));
        const auto b = QCoro::waitFor(std::move(second));
        QCOMPARE(a, std::optional<QByteArray>(QByteArray("png:https://status.maker.example/icons/a.png")));
        QCOMPARE(b, a);
        QCOMPARE(fetches[good.toString()], 1);
        // Later readers get the kept bytes.
        QCOMPARE(QCoro::waitFor(cache.icon(good)), a);
        QCOMPARE(fetches[good.toString()], 1);

        // Nothing is not kept: the next reader tries again.
        QCOMPARE(QCoro::waitFor(cache.icon(broken)), std::nullopt);
        QCOMPARE(QCoro::waitFor(cache.icon(broken)), std::nullopt);
        // Two reads, two fetches: a failed download leaves nothing behind that would block the
        // next try.
        QCOMPARE(fetches[broken.toString()], 2);
    }
};

// The application object matters here even without a display: QCoro::waitFor runs an event loop
// until the task is done.
QTEST_GUILESS_MAIN(StatusDirectoryTest)
#include "status_directory_test.moc"
