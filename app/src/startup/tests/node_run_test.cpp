// The built-in node of a real run with the real node program: laid out as
// the build places it (bin/mura beside the application), started in its
// chain folder under the data folder, followed by the desktop's node access
// through its sync states, and stopped by the close down's stop-all. Also
// the rule that decides whether it starts with the application.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <qcoro/qcorotask.h>

#include "node_run.hpp"
#include "node_test_support.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app;
using namespace korvo::app::startup;
using namespace std::chrono_literals;

namespace {

bool alive(qint64 pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

/// An application folder with the node program at bin/mura, a data folder, free ports.
struct Install {
    QTemporaryDir app, data;
    std::pair<int, int> ports{freePortPair()};
    int api{ports.first}, p2p{ports.second};
    std::shared_ptr<MapStore> secrets{std::make_shared<MapStore>()};
    Install() {
        QDir(app.path()).mkpath(QStringLiteral("bin"));
        QFile::link(QString::fromUtf8(KORVO_MURA_PROGRAM), app.filePath(QStringLiteral("bin/mura")));
    }
    NodeRunSetup setup() {
        NodeRunSetup s;
        s.dataFolder = data.path();
        s.appFolder = app.path();
        s.secrets = secrets;
        const int a = api, p = p2p;
        s.ports = [a, p]() -> std::expected<node::NodePorts, settings::SettingsStateError> {
            return node::NodePorts{a, p};
        };
        return s;
    }
};

}  // namespace

class NodeRunTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { useShippedSettings(); }

    void whenStartUpStartsTheNode_data() {
        QTest::addColumn<QString>("stored");  // "-" for never written
        QTest::addColumn<bool>("withApp");
        QTest::addColumn<QString>("inUse");
        QTest::addColumn<bool>("starts");
        const QString own = QStringLiteral("http://127.0.0.1:7413");
        QTest::newRow("chosen") << "true" << true << QStringLiteral("https://node.example") << true;
        QTest::newRow("chosen, not with the app") << "true" << false << own << false;
        QTest::newRow("another node chosen") << "false" << true << own << false;
        QTest::newRow("damaged choice") << "yes" << true << own << false;
        QTest::newRow("never chosen, the shipped node") << "-" << true << own << true;
        QTest::newRow("never chosen, trailing slash")
            << "-" << true << QStringLiteral("http://127.0.0.1:7413/") << true;
        QTest::newRow("never chosen, another port") << "-" << true << QStringLiteral("http://127.0.0.1:7414") << false;
        QTest::newRow("never chosen, a public node") << "-" << true << QStringLiteral("https://node.example") << false;
        QTest::newRow("never chosen, no node") << "-" << true << QString() << false;
    }
    void whenStartUpStartsTheNode() {
        QFETCH(QString, stored);
        QFETCH(bool, withApp);
        QFETCH(QString, inUse);
        QFETCH(bool, starts);
        const std::optional<QString> chosen =
            stored == QLatin1String("-") ? std::nullopt : std::optional<QString>(stored);
        QCOMPARE(resumesBuiltInNode(chosen, withApp, inUse, QStringLiteral("http://127.0.0.1:7413")), starts);
    }

    // The address the wallet asks for the built-in node's own: while another
    // program holds its port (before the start-up's start and after a start
    // that failed on it) it reaches nobody; once another node at that address
    // is chosen, it is asked as it is and the failed start is forgotten.
    void theWalletsAddressOfTheBuiltInNodeNeverReachesAnotherProgramOnItsPort() {
        Install in;
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, static_cast<quint16>(in.api)));
        NodeRun run(in.setup());
        const QString own = run.url();
        QCOMPARE(QCoro::waitFor(run.addressOf(own)), node::unreachableNodeAddress());
        const auto started = QCoro::waitFor(run.start());
        QVERIFY(!started);
        QCOMPARE(started.error().failure, node::NodeFailure::portInUse);
        QCOMPARE(QCoro::waitFor(run.addressOf(own)), node::unreachableNodeAddress());
        QVERIFY(run.node().portHeldByAnother());
        // Another node at that address chosen (one already running on this computer).
        QVERIFY(QCoro::waitFor(run.setChosen(false)).has_value());
        QCOMPARE(QCoro::waitFor(run.addressOf(own)), own);
        QCOMPARE(run.node().state().kind, node::NodeStatusKind::off);
        // A wallet on another node forgets a failed start just the same.
        QVERIFY(QCoro::waitFor(run.setChosen(true)).has_value());
        QVERIFY(!QCoro::waitFor(run.start()));
        const QString other = QStringLiteral("https://node.example");
        QVERIFY(QCoro::waitFor(run.setChosen(false)).has_value());
        QCOMPARE(QCoro::waitFor(run.addressOf(other)), other);
        QCOMPARE(run.node().state().kind, node::NodeStatusKind::off);
    }

    void theNodeAccessKeepsOwnerSecretsInTheSecretStoreAndAsksWhichNodesAreTheUsers() {
        Install in;
        QStringList asked;
        NodeRunSetup setup = in.setup();
        setup.mine = [&asked](const QString& url) {
            asked << url;
            return false;
        };
        const QString stored = QStringLiteral("https://own.example:3413");
        in.secrets->values[desk::ownerSecretKey(stored)] = QStringLiteral("s3cret");
        NodeRun run(std::move(setup));
        QVERIFY(QCoro::waitFor(run.desk()->hasOwnerSecret(stored)));
        QVERIFY(!QCoro::waitFor(run.desk()->hasOwnerSecret(QStringLiteral("https://other.example:3413"))));
        // Not marked as the user's own: refused before any request, nothing stored.
        const QString other = QStringLiteral("https://other.example:3413");
        auto added = QCoro::waitFor(run.desk()->addOwnerSecret(other, QStringLiteral("pasted")));
        QVERIFY(added);
        QCOMPARE(*added, desk::OwnerCheck::refused);
        QVERIFY(asked.contains(other));
        QCOMPARE(in.secrets->values.size(), std::size_t(1));
    }

    // A stopped built-in node with chain data, as a restart finds it: from
    // the start of the run its stored chain-data folder and origin are read
    // and the chain data and free space measured, with no start asked.
    void aStoppedNodesChainDataIsMeasuredAndItsOriginReadFromTheStartOfTheRun() {
        Install in;
        QTemporaryDir elsewhere;
        const QString chain = elsewhere.filePath(QStringLiteral("chain_data"));
        QVERIFY(QDir().mkpath(chain + QStringLiteral("/header")));
        {
            QFile f(chain + QStringLiteral("/header/data.bin"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(40000, 'x'));
        }
        node::NodeSettings stored(in.secrets, node::Chain::mainnet);
        QVERIFY(QCoro::waitFor(stored.setChainDataOrigin(node::ChainDataOrigin::pointed)).has_value());
        QVERIFY(QCoro::waitFor(stored.setChainDataPath(chain)).has_value());
        NodeRun run(in.setup());
        QVERIFY(waitUntil([&] { return run.controller().state().bytes.has_value(); }));
        const auto& s = run.controller().state();
        QCOMPARE(s.phase, node::LocalNodePhase::stopped);
        QCOMPARE(s.chainDataPath, chain);
        QVERIFY(*s.bytes >= 40000);
        QCOMPARE(s.startBytes, s.bytes);
        QVERIFY(s.freeBytes.has_value());
        QCOMPARE(s.origin, node::ChainDataOrigin::pointed);
        QVERIFY2(!run.node().wanted(), "reading and measuring starts nothing");
    }

    void aRealRunStartsBinMuraInItsChainFolderAndStopsItOnQuit() {
        Install in;
        NodeRun run(in.setup());
        // The check of free space is real elsewhere; this machine's disk may be small.
        run.node().freeBytes = [](QString) -> QCoro::Task<std::optional<std::int64_t>> {
            co_return std::int64_t{1} << 40;
        };
        run.node().pollBase = 100ms;
        run.node().pollMax = 400ms;
        // The stand-in walks through sync states; the configuration is then the user's own.
        QVERIFY(QCoro::waitFor(run.node().prepareFolder()).has_value());
        {
            QFile toml(run.node().files().tomlPath());
            QVERIFY(toml.open(QIODevice::Append));
            toml.write(
                "\n[server.test_chain]\nsync_script = [\"header_sync:2\", \"body_sync:2\", \"no_sync\"]\n"
                "peer_connections = 8\nmine_interval_secs = 1\n");
        }
        std::vector<desk::LocalNodeState> seen;
        connect(run.desk().get(), &desk::DeskNodeApi::stateChanged, this,
                [&](const desk::LocalNodeState& s) { seen.push_back(s); });

        QVERIFY2(!run.node().wanted(), "making the run starts nothing");
        QVERIFY(QCoro::waitFor(run.start()).has_value());
        QVERIFY(run.node().attached());
        const qint64 pid = *run.node().pid();
        const QString folder = in.data.path() + QStringLiteral("/node/main");
        QCOMPARE(run.node().folder(), folder);
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid)), QFileInfo(folder).canonicalFilePath());
        const QStringList cmd =
            readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).split(QChar(0), Qt::SkipEmptyParts);
        QCOMPARE(cmd.value(0), in.app.filePath(QStringLiteral("bin/mura")));
        QCOMPARE(cmd.mid(1), (QStringList{QStringLiteral("server"), QStringLiteral("--config_file"),
                                          folder + QStringLiteral("/mura-server.toml"), QStringLiteral("run")}));
        QCOMPARE(QFileInfo(in.data.path() + QStringLiteral("/node")).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser | QFileDevice::ExeUser);

        // The desktop's access follows the node from syncing to synced (ready for transactions once the script ends).
        QVERIFY(waitUntil([&] { return run.node().state().kind == node::NodeStatusKind::running; }));
        QVERIFY(
            waitUntil([&] { return run.desk()->state() && run.desk()->state()->ready == std::optional<bool>(true); }));
        QVERIFY(std::ranges::any_of(seen, [](const auto& s) { return s.phase == node::LocalNodePhase::syncing; }));

        // Quit: every node started in this run stops.
        QCoro::waitFor(NodeRun::stopAll());
        QCOMPARE(run.node().state().kind, node::NodeStatusKind::stopped);
        QVERIFY(waitUntil([&] { return !alive(pid); }, 5s));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/node.pid")));
    }
};

QTEST_GUILESS_MAIN(NodeRunTest)
#include "node_run_test.moc"
