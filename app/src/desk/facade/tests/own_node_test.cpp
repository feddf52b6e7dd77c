// The owner API of an own node: the node program on loopback, reached over
// plain http and through a TLS front signed by a test CA. A secret is sent
// as Basic authorization only where it may travel, is stored under the
// address's normalised key, and a refusal keeps the time it first happened.
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include "node_test_support.hpp"
#include "own_node.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace std::chrono_literals;

namespace {

// Runs the owner access against a real node process, directly and through a TLS front that passes
// bytes on, while a wrapper around the client's transport notes what is sent. The process and the
// front start once for the whole run; store, clock, record and access are made anew before each
// test. Tests reach into the store to plant or inspect secrets and flip a flag to turn Tor on, so
// they can compare what was kept with what went over the wire. The secret below is written to the
// node's own secret file, which makes it the one the node accepts.
const QString kSecret = QStringLiteral("own-node-secret-1");

/// The node program on loopback with a known owner secret and three peers.
struct StandIn {
    QTemporaryDir dir;
    std::pair<int, int> ports{freePortPair()};
    // Initialised from the pair above, so it has to stay declared after it. The second port goes
    // to the peer-to-peer side.
    int api{ports.first};
    QProcess proc;
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(api); }
    bool start() {
        // Has to be the path given as api_secret_path below, and to be written before the process
        // starts.
        QFile s(dir.path() + "/.api_secret");
        if (!s.open(QIODevice::WriteOnly)) return false;
        s.write(kSecret.toUtf8() + "\n");
        s.close();
        QFile f(dir.path() + "/mura-server.toml");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        // One arg() call fills each %1, so the folder is passed once for three places. The three
        // peer connections and the no_sync script are what the status and peer checks read back
        // later.
        f.write(QStringLiteral("[server]\ndb_root = \"%1/chain_data\"\napi_http_addr = \"127.0.0.1:%2\"\n"
                               "api_secret_path = \"%1/.api_secret\"\nchain_type = \"UserChain\"\n"
                               "[server.p2p_config]\nport = %3\n[server.test_chain]\npeer_connections = 3\n"
                               "sync_script = [\"no_sync\"]\n[logging]\nlog_to_stdout = false\n")
                    .arg(dir.path())
                    .arg(api)
                    .arg(ports.second)
                    .toUtf8());
        f.close();
        proc.setWorkingDirectory(dir.path());
        proc.start(QString::fromUtf8(KORVO_MURA_PROGRAM),
                   {"--usernet", "server", "--config_file", dir.path() + "/mura-server.toml", "run"});
        if (!proc.waitForStarted()) return false;
        // A started process is not yet listening. Probing the port until it accepts keeps the
        // first request of a test from failing on a node that is still coming up.
        return waitUntil([&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(api));
            return probe.waitForConnected(200);
        });
    }
    // The body runs before the members are destroyed, so the process has ended by the time its
    // folder is removed.
    ~StandIn() {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
    }
};

// Also false when openssl cannot be started or takes more than 30 seconds, so a failed step ends
// the setup instead of leaving a half-made certificate.
bool run(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

/// A test CA, a certificate for localhost signed by it, and a TLS front that
/// hands every connection's bytes to the node program.
struct TlsFront : QObject {
    QTemporaryDir dir;
    QSslServer server;
    int target{0};
    QSslCertificate ca;

    bool start(int to) {
        target = to;
        const QString d = dir.path();
        // Each key is a new P-256 key; -nodes leaves it without a passphrase, as openssl could not
        // ask for one here.
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        QFile ext(d + "/ext.cnf");
        if (!ext.open(QIODevice::WriteOnly)) return false;
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        if (!run(d,
                 QStringList{"req", "-x509"} + ec +
                     QStringList{"-days", "1", "-subj", "/CN=Own node test CA", "-keyout", "ca.key", "-out", "ca.pem"}))
            return false;
        if (!run(d, QStringList{"req"} + ec +
                        QStringList{"-subj", "/CN=localhost", "-keyout", "leaf.key", "-out", "leaf.csr"}))
            return false;
        // The names from ext.cnf enter the certificate in this step; the request made before does
        // not carry them.
        if (!run(d, {"x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days",
                     "1", "-extfile", "ext.cnf", "-out", "leaf.pem"}))
            return false;
        const auto cas = QSslCertificate::fromPath(d + "/ca.pem");
        const auto leaf = QSslCertificate::fromPath(d + "/leaf.pem");
        QFile keyFile(d + "/leaf.key");
        // Checked before first() is called on either list, which must not be empty there.
        if (cas.isEmpty() || leaf.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) return false;
        ca = cas.first();
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(leaf.first());
        conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        // Concerns the clients of this front, which are not asked for a certificate. How they
        // check the front's own certificate is not affected.
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(conf);
        connect(&server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            // Loops because several connections may be waiting when the signal arrives.
            while (auto* in = qobject_cast<QSslSocket*>(server.nextPendingConnection())) {
                // A child of the incoming socket, so deleting that one on disconnect takes the
                // outgoing one along.
                auto* out = new QTcpSocket(in);
                // Returns before the connection stands; bytes written meanwhile wait in the
                // socket's buffer.
                out->connectToHost(QHostAddress::LocalHost, quint16(target));
                connect(in, &QIODevice::readyRead, out, [in, out] { out->write(in->readAll()); });
                connect(out, &QIODevice::readyRead, in, [in, out] { in->write(out->readAll()); });
                // When the node closes, the TLS side is closed too, so a client waiting for the
                // end of a reply sees it.
                connect(out, &QAbstractSocket::disconnected, in, [in] { in->disconnectFromHost(); });
                connect(in, &QAbstractSocket::disconnected, in, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free one, so url() is of use only after this call.
        return server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("https://localhost:%1").arg(server.serverPort()); }
};

/// Every request the owner access sends, with whether it carried the secret.
struct Wire {
    int requests{0};
    // Grows only for requests that carry the header, so it can be shorter than the request count.
    QStringList authorizations;
    OwnNodeAccess::ClientFactory factory() {
        return [this](const QString& address, node::NodeApiClient::Secret secret) {
            node::NodeApiClient::Transport t = [this](QUrl url, QString body, node::NodeApiClient::Headers headers,
                                                      std::chrono::milliseconds timeout) {
                ++requests;
                // Header names are compared without regard to case, as HTTP defines them.
                for (const auto& [name, value] : headers)
                    if (name.compare(QLatin1String("authorization"), Qt::CaseInsensitive) == 0) authorizations << value;
                // Hands the request on unchanged to the real transport; this wrapper only watches.
                return node::NodeApiClient::ioTransport(std::move(url), std::move(body), std::move(headers), timeout);
            };
            return node::NodeApiClient(address.trimmed(), std::move(secret), 5s, std::move(t));
        };
    }
};

// Builds the expected header by hand: user name mura, a colon and the secret, together in Base64.
QString basic(const QString& secret) {
    return QStringLiteral("Basic ") + QString::fromLatin1((QStringLiteral("mura:") + secret).toUtf8().toBase64());
}

}  // namespace

class OwnNodeTest : public QObject {
    Q_OBJECT

    StandIn node;
    TlsFront front;
    std::shared_ptr<MapStore> store;
    std::shared_ptr<ManualDeskClock> clock;
    Wire wire;
    // Read through a callback at the time of a call, so a test can change it after the access is
    // made.
    bool tor{false};
    std::unique_ptr<OwnNodeAccess> access;

    void fresh() {
        store = std::make_shared<MapStore>();
        clock = std::make_shared<ManualDeskClock>();
        // Assigned in place: the factory made below captures the address of this member, which
        // stays the same.
        wire = Wire{};
        tor = false;
        OwnNodeAccess::Parts p;
        p.store = store;
        p.torInUse = [this] { return tor; };
        p.client = wire.factory();
        p.clock = clock;
        access = std::make_unique<OwnNodeAccess>(std::move(p));
    }
    // Empty means that the failure has another cause than an unusable secret, for example a node
    // that does not answer.
    static std::optional<OwnerOff> offOf(const OwnerFailure& f) {
        return f.unavailable ? std::optional<OwnerOff>(f.unavailable->reason) : std::nullopt;
    }

  private slots:
    void initTestCase() {
        useShippedSettings();
        QVERIFY(node.start());
        QVERIFY(front.start(node.api));
        // The client trusts the test CA, as a user's system would trust theirs.
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // Possible only after front.start(), which makes the CA. Connections that use the default
        // configuration from here on accept the front's certificate.
        conf.addCaCertificate(front.ca);
        QSslConfiguration::setDefaultConfiguration(conf);
    }
    // Qt Test runs this before each data row as well, so no row sees a secret stored by the one
    // before.
    void init() { fresh(); }

    void theSecretReachesTheOwnerApi_data() {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http on this computer") << false;
        QTest::newRow("https through a test CA") << true;
    }
    void theSecretReachesTheOwnerApi() {
        QFETCH(bool, tls);
        // Written with capitals and the scheme's port: one key for every spelling.
        const QString address = tls ? front.url().replace(QStringLiteral("localhost"), QStringLiteral("LocalHost"))
                                    : node.url() + QStringLiteral("/");
        // The expected key has the plain lower-case address without a trailing slash, while the
        // address passed in has the slash in the http row and capitals in the https row.
        const QString key = QStringLiteral("node.ownerSecret.") + (tls ? front.url() : node.url());

        auto wrong = QCoro::waitFor(access->add(address, QStringLiteral("not-the-secret")));
        QVERIFY(wrong);
        // A refusal by the node is a result and not an error, hence the value is checked after the
        // outcome.
        QCOMPARE(*wrong, OwnerCheck::refused);
        QVERIFY(store->values.empty());
        QVERIFY(!QCoro::waitFor(access->has(address)));

        // A pasted secret with a second line: the first line is the secret.
        auto added = QCoro::waitFor(access->add(address, QStringLiteral("  ") + kSecret + QStringLiteral("\r\nnotes")));
        QVERIFY(added);
        QCOMPARE(*added, OwnerCheck::ok);
        QCOMPARE(store->values.size(), std::size_t(1));
        QCOMPARE(store->values.begin()->first, key);
        // The leading spaces and everything from the line break on are gone.
        QCOMPARE(store->values.begin()->second, kSecret);
        QVERIFY(QCoro::waitFor(access->has(address)));

        auto status = QCoro::waitFor(access->status(address, 10));
        QVERIFY2(status, status ? "" : qPrintable(status.error().text()));
        QCOMPARE(status->word, QStringLiteral("no_sync"));
        QCOMPARE(status->peers, 3);
        // A node that does not sync has no progress to show, yet counts as synced.
        QVERIFY(!status->progress);
        QVERIFY(status->synced());

        auto peers = QCoro::waitFor(access->peers(address));
        QVERIFY(peers);
        QCOMPARE(int(peers->connected.size()), 3);
        QVERIFY(QCoro::waitFor(access->ban(address, QStringLiteral("10.0.0.1:3414"))));
        QVERIFY(QCoro::waitFor(access->unban(address, QStringLiteral("10.0.0.1:3414"))));
        // Filled by the calls above; it has to be empty again once the secret is removed.
        QVERIFY(!access->peerHistory(address).empty());

        // Every request after the wrong one carried the stored secret.
        QVERIFY(wire.authorizations.size() >= 6);
        // The six requests at least are the wrong add, the right add, status, peers, ban and
        // unban; the first of them is the only one with the wrong secret.
        QCOMPARE(wire.authorizations.first(), basic(QStringLiteral("not-the-secret")));
        for (qsizetype i = 1; i < wire.authorizations.size(); ++i) QCOMPARE(wire.authorizations[i], basic(kSecret));

        QVERIFY(QCoro::waitFor(access->remove(address)));
        QVERIFY(store->values.empty());
        auto gone = QCoro::waitFor(access->status(address, 10));
        QVERIFY(!gone);
        QCOMPARE(offOf(gone.error()), std::optional(OwnerOff::notSet));
        QVERIFY(access->peerHistory(address).empty());
    }

    void noSecretLeavesWhereItMayNotTravel_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("torOn");
        QTest::newRow("plain http to a public address") << "http://203.0.113.7:3413" << false;
        QTest::newRow("plain http to a name off this network") << "http://node.example.com:3413" << false;
        QTest::newRow("a public https node") << "https://203.0.113.7" << false;
        QTest::newRow("https while Tor is on") << "https://localhost:%1" << true;
        QTest::newRow("another scheme") << "ftp://127.0.0.1:%1" << false;
    }
    void noSecretLeavesWhereItMayNotTravel() {
        QFETCH(QString, address);
        QFETCH(bool, torOn);
        // Only the rows aimed at the front have a place for its port, which is chosen anew in each
        // run.
        if (address.contains(QLatin1String("%1"))) address = address.arg(front.server.serverPort());
        tor = torOn;
        auto added = QCoro::waitFor(access->add(address, kSecret));
        QVERIFY(added);
        QCOMPARE(*added, OwnerCheck::refused);
        QVERIFY(store->values.empty());
        // A secret stored earlier stays stored, and still goes nowhere.
        store->values[ownerSecretKey(address)] = kSecret;
        auto status = QCoro::waitFor(access->status(address, std::nullopt));
        QVERIFY(!status);
        // The same reason is expected in each row, also in the four with Tor off, so torOn here
        // does not tell whether Tor is running.
        QCOMPARE(offOf(status.error()), std::optional(OwnerOff::torOn));
        QVERIFY(!QCoro::waitFor(access->peers(address)));
        QVERIFY(!QCoro::waitFor(access->ban(address, QStringLiteral("10.0.0.1:3414"))));
        // Zero also covers add(): its refused came without asking the node.
        QCOMPARE(wire.requests, 0);
        QCOMPARE(store->values.size(), std::size_t(1));
    }

    void aRefusalKeepsTheTimeItFirstHappened() {
        const QString address = node.url();
        // Planted directly, because add() would not keep a secret that the node refuses.
        store->values[ownerSecretKey(address)] = QStringLiteral("an-old-secret");
        const qint64 first = clock->now().toMSecsSinceEpoch();
        auto once = QCoro::waitFor(access->status(address, std::nullopt));
        QVERIFY(!once);
        QCOMPARE(offOf(once.error()), std::optional(OwnerOff::refused));
        QCOMPARE(once.error().unavailable->refusedAt, std::optional(first));
        clock->advance(90s);
        // A different call than the one refused first: the time is kept for the address and not
        // for the kind of request.
        auto again = QCoro::waitFor(access->peers(address));
        QVERIFY(!again);
        QCOMPARE(again.error().unavailable->refusedAt, std::optional(first));
        QCOMPARE(again.error().text(), QStringLiteral("OwnerUnavailable: refused"));

        // A success forgets it; the next refusal has a time of its own.
        store->values[ownerSecretKey(address)] = kSecret;
        QVERIFY(QCoro::waitFor(access->status(address, std::nullopt)));
        store->values[ownerSecretKey(address)] = QStringLiteral("an-old-secret");
        clock->advance(30s);
        auto later = QCoro::waitFor(access->status(address, std::nullopt));
        QVERIFY(!later);
        // 90 s + 30 s = 120,000 ms after the first refusal. A time kept across the success would
        // still equal first.
        QCOMPARE(later.error().unavailable->refusedAt, std::optional(first + 120000));
    }

    void anUnreachableNodeKeepsTheSecretAndAFailingStoreKeepsNothing() {
        const QString away = QStringLiteral("http://127.0.0.1:%1").arg(freePort());
        auto added = QCoro::waitFor(access->add(away, kSecret));
        QVERIFY(added);
        // No answer says nothing against the secret, so it is stored, unlike one the node refused.
        QCOMPARE(*added, OwnerCheck::noAnswer);
        QCOMPARE(store->values[ownerSecretKey(away)], kSecret);
        auto status = QCoro::waitFor(access->status(away, std::nullopt));
        QVERIFY(!status);
        // The failure carries a node error and no owner reason, so it can be told apart from a
        // missing or refused secret.
        QVERIFY(!status.error().unavailable);
        QVERIFY(status.error().node);

        // A locked keyring: no secret to read, and an accepted secret that
        // cannot be kept is a failure, not an addition.
        store->failing = true;
        QVERIFY(!QCoro::waitFor(access->has(away)));
        auto unread = QCoro::waitFor(access->status(away, std::nullopt));
        // A store that cannot be read looks the same as one without a secret.
        QCOMPARE(offOf(unread.error()), std::optional(OwnerOff::notSet));
        // Uses the running node and the right secret, so the failure can only come from the store.
        auto unkept = QCoro::waitFor(access->add(node.url(), kSecret));
        QVERIFY(!unkept);
        QVERIFY(!unkept.error().unavailable);
    }

    void withoutAStoreNoSecretIsTestedOrKept() {
        // The store is left out; the other parts are set as usual.
        OwnNodeAccess::Parts p;
        p.torInUse = [] { return false; };
        p.client = wire.factory();
        p.clock = clock;
        OwnNodeAccess bare(std::move(p));
        auto added = QCoro::waitFor(bare.add(node.url(), kSecret));
        QVERIFY(!added);
        QVERIFY(!added.error().unavailable);
        // The failure comes before the node is asked, so a secret that could not be kept is not
        // sent either.
        QCOMPARE(wire.requests, 0);
        QVERIFY(!QCoro::waitFor(bare.has(node.url())));
        auto status = QCoro::waitFor(bare.status(node.url(), std::nullopt));
        QCOMPARE(offOf(status.error()), std::optional(OwnerOff::notSet));
    }
};

// The sockets, the TLS front and the coroutine waits share the event loop of this one application,
// so the front is served while a test waits.
QTEST_GUILESS_MAIN(OwnNodeTest)
#include "own_node_test.moc"
