// The local node step's parts: the built-in node's port fields (the port
// rules, the check that finds the ports another program uses and walks up to
// a free one, the editor's errors, suggestions and subtitle), and the first
// setup's switch to the application's own built-in node.
#include <QSignalSpy>
#include <QTest>

#include <set>

#include <qcoro/qcorotask.h>

#include "desk_clock.hpp"
#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "fake_node.hpp"
#include "l10n/app_localizations.h"
#include "local_node_ports.hpp"
#include "local_node_step.hpp"
#include "memory_onb_services.hpp"
#include "mock_desk_wallet.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
using namespace korvo::app::desk::onboarding;

namespace {

/// A built-in node with ports that another program holds; every question is recorded.
class PortsNode : public fakes::FakeDeskNode {
  public:
    std::set<int> used;
    std::vector<int> asked;
    std::optional<QString> startFails;
    int starts{0};
    NodeTask<void> start() override {
        ++starts;
        if (startFails) co_return std::unexpected(DeskNodeError{*startFails});
        co_return {};
    }
    QCoro::Task<bool> portInUse(int port) override {
        asked.push_back(port);
        co_return used.contains(port);
    }
};

/// A node already running here that answers the first look only once the clock moved on.
class LateAnswer : public MemoryOnbServices {
  public:
    LateAnswer(DeskWalletApi* api, std::shared_ptr<ManualDeskClock> clock)
        : MemoryOnbServices(api), clock_(std::move(clock)) {}
    QCoro::Task<NodeProbe> probe(std::optional<QString> url) override {
        auto clock = clock_;
        const Millis aSecond(1000);
        co_await clock->sleep(aSecond);
        NodeProbe p;
        p.url = url.value_or(QStringLiteral("http://127.0.0.1:3413"));
        p.answered = true;
        p.version = QStringLiteral("5.3.1");
        co_return p;
    }

  private:
    std::shared_ptr<ManualDeskClock> clock_;
};

}  // namespace

class LocalNodeStepTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { useShippedSettings(); }

    void portRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");  // 0: not a port the node may use
        QTest::newRow("below") << "1023" << 0;
        QTest::newRow("lowest") << "1024" << 1024;
        QTest::newRow("highest") << "65535" << 65535;
        QTest::newRow("above") << "65536" << 0;
        QTest::newRow("spaces") << " 7413 " << 7413;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("not a number") << "74a3" << 0;
        QTest::newRow("negative") << "-7413" << 0;
    }
    void portRules() {
        QFETCH(QString, text);
        QFETCH(int, port);
        QCOMPARE(LocalNodePorts::parsePort(text), port ? std::optional<int>(port) : std::nullopt);
        QCOMPARE(problemOf(text, std::nullopt), port ? std::nullopt : std::optional<PortProblem>(PortProblem::range));
    }

    void equalPortsAreRefusedUnderTheP2pFieldOnly() {
        const auto& en = AppLocalizations::english();
        const LocalNodePorts same{QStringLiteral("7413"), QStringLiteral("7413")};
        QVERIFY(!same.valid());
        QCOMPARE(portFieldError(en, same.apiText, same.p2p(), false, {}), QString());
        QCOMPARE(portFieldError(en, same.p2pText, same.api(), true, {}), QStringLiteral("The two ports must differ."));
        QCOMPARE(portFieldError(en, QStringLiteral("80"), 7413, false, {}),
                 QStringLiteral("A number from 1024 to 65535."));
        // The defaults of the settings, and no subtitle for them.
        const auto shipped = LocalNodePorts::fromSettings();
        QCOMPARE(shipped, (LocalNodePorts{QStringLiteral("7413"), QStringLiteral("7414")}));
        QVERIFY(shipped.valid());
        QCOMPARE(portsSubtitle(en, shipped), QString());
        QCOMPARE(portsSubtitle(en, shipped.copyWith(QStringLiteral("7500"), std::nullopt)),
                 QStringLiteral("· API 7500 · P2P 7414"));
    }

    void takenPortsGetTheNextFreePortButNeverTheOtherField() {
        PortsNode node;
        // The API port is taken; the walk skips the P2P port, 7415 is taken too.
        node.used = {7413, 7415};
        const auto taken = QCoro::waitFor(findTakenPorts(node, {QStringLiteral("7413"), QStringLiteral("7414")}));
        QCOMPARE(taken, (TakenPorts{{7413, 7416}}));
        // One question after the other: API, P2P, then the walk.
        QCOMPARE(node.asked, (std::vector<int>{7413, 7415, 7416, 7414}));

        // Both taken, each with its own suggestion: never the same free
        // port twice, which could not start.
        node.asked.clear();
        node.used = {7413, 7414};
        QCOMPARE(QCoro::waitFor(findTakenPorts(node, {QStringLiteral("7413"), QStringLiteral("7414")})),
                 (TakenPorts{{7413, 7415}, {7414, 7416}}));

        // A port kept (the running node's own) is never reported.
        QCOMPARE(QCoro::waitFor(findTakenPorts(node, {QStringLiteral("7413"), QStringLiteral("7414")}, {7413, 7414})),
                 TakenPorts{});
        // Text that is no port: nothing is asked.
        node.asked.clear();
        QCOMPARE(QCoro::waitFor(findTakenPorts(node, {QStringLiteral("7413"), QStringLiteral("x")})), TakenPorts{});
        QVERIFY(node.asked.empty());
    }

    void theEditorShowsTheTakenPortAndTakesItsSuggestion() {
        auto node = std::make_shared<PortsNode>();
        node->used = {7413};
        LocalNodePortsModel m(node.get(), &AppLocalizations::english());
        QCOMPARE(m.apiText(), QStringLiteral("7413"));
        QCOMPARE(m.apiDefault(), 7413);
        QCOMPARE(m.p2pDefault(), 7414);
        QVERIFY(!QCoro::waitFor(m.checkNow()));
        QVERIFY(m.anyTaken());
        QCOMPARE(m.apiError(), QStringLiteral("Port 7413 is used by another program. 7415 is free."));
        QCOMPARE(m.apiSuggestion(), 7415);
        QCOMPARE(m.p2pError(), QString());
        m.useApiSuggestion();
        QCOMPARE(m.apiText(), QStringLiteral("7415"));
        QCOMPARE(m.apiError(), QString());  // the warning goes with the port
        QVERIFY(!m.anyTaken());
        QCOMPARE(m.subtitle(), QStringLiteral("· API 7415 · P2P 7414"));
        QVERIFY(QCoro::waitFor(m.checkNow()));

        // Invalid ports are not checked.
        m.setP2pText(QStringLiteral("7415"));
        QVERIFY(!m.valid());
        node->asked.clear();
        QVERIFY(!QCoro::waitFor(m.checkNow()));
        QVERIFY(node->asked.empty());
    }

    void theSetupDialogStaysOpenWhileAPortIsTaken();

    void aLateFirstLookNeverOverturnsTheUsersChoice_data() {
        QTest::addColumn<bool>("choseFirst");
        QTest::addColumn<QString>("how");
        QTest::newRow("nothing chosen: the running node is offered") << false << QStringLiteral("existing");
        QTest::newRow("built-in chosen while it looked") << true << QStringLiteral("bundled");
    }
    void aLateFirstLookNeverOverturnsTheUsersChoice() {
        QFETCH(bool, choseFirst);
        QFETCH(QString, how);
        auto wallet = MockDeskWallet::create(systemDeskClock(), Millis(0));
        QVERIFY(wallet.has_value());
        auto clock = std::make_shared<ManualDeskClock>();
        auto port = MockDeskWallet::port(std::move(*wallet));
        auto services = std::make_shared<LateAnswer>(port.get(), clock);
        LocalNodeStepModel step;
        step.start(services);
        if (choseFirst) step.setHow(QStringLiteral("bundled"));
        clock->advance(Millis(1000));
        QCoreApplication::processEvents();
        QCOMPARE(step.how(), how);
        // What the look found is shown either way.
        QCOMPARE(step.probeMap().value("answered").toBool(), true);
    }

    void theSetupStartsTheOwnNodeAndMovesTheWalletToIt() {
        auto wallet = MockDeskWallet::create(systemDeskClock(), Millis(0));
        QVERIFY(wallet.has_value());
        auto providers = std::make_shared<DeskProviders>();
        providers->api = MockDeskWallet::port(std::move(*wallet));
        DeskController controller(providers);
        QVERIFY(QCoro::waitFor(controller.refresh()).has_value());
        const QString before = controller.state().status->node.url;

        auto node = std::make_shared<PortsNode>();
        QStringList stored;
        MemoryOnbServices services(providers->api.get());
        providers->api->node = node.get();
        OnbBuiltInNode own;
        own.url = QStringLiteral("http://127.0.0.1:7500");  // not the node the wallet starts on
        own.apiPort = 7413;
        own.fallback = QStringLiteral("https://fallback.example");
        own.storeChoice = [&stored](bool on) -> DeskTask<void> {
            stored << (on ? QStringLiteral("true") : QStringLiteral("false"));
            co_return DeskResult<void>();
        };
        services.setBuiltIn(own);
        QCOMPARE(services.localApiPort(), 7413);
        QCOMPARE(services.nodeFallback(), QStringLiteral("https://fallback.example"));

        // A launch that fails is the save's error; the wallet stays on its node.
        node->startFails = QStringLiteral("Port 7413 in use");
        const auto refused = QCoro::waitFor(moveToBuiltInNode(controller, services));
        QVERIFY(!refused);
        QCOMPARE(refused.error().logText(), QStringLiteral("Port 7413 in use"));
        QCOMPARE(controller.state().status->node.url, before);

        node->startFails.reset();
        QVERIFY(QCoro::waitFor(moveToBuiltInNode(controller, services)).has_value());
        QCOMPARE(node->starts, 2);
        QCOMPARE(controller.state().status->node.url, own.url);
        QVERIFY(QCoro::waitFor(services.setBuiltinChosen(true)).has_value());
        QVERIFY(services.builtinChosen());
        QCOMPARE(stored, QStringList{QStringLiteral("true")});
    }
};

static void settleEvents() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

void LocalNodeStepTest::theSetupDialogStaysOpenWhileAPortIsTaken() {
    auto en = AppLocalizations::lookup(QStringLiteral("en"));
    QVERIFY(en.has_value());
    auto wallet = MockDeskWallet::create(systemDeskClock(), Millis(0));
    QVERIFY(wallet.has_value());
    auto providers = std::make_shared<DeskProviders>();
    providers->api = MockDeskWallet::port(std::move(*wallet));
    DeskController controller(providers);
    DeskNav nav(DeskRoute::welcome);
    auto node = std::make_shared<PortsNode>();
    node->used = {7413};
    auto services = std::make_shared<MemoryOnbServices>(providers->api.get());
    providers->api->node = node.get();
    OnbBuiltInNode own;
    own.apiPort = 7413;
    services->setBuiltIn(own);

    LocalNodeSetupModel m;
    m.setServices(services);
    m.setTexts(en->get());
    m.setController(&controller);
    m.setNav(&nav);
    settleEvents();
    QVERIFY(m.ports() != nullptr);
    QCOMPARE(m.step()->how(), QStringLiteral("bundled"));  // nothing answers on the usual address
    QSignalSpy chosen(&m, &LocalNodeSetupModel::chosen);
    QVERIFY(m.canConfirm());
    m.confirm();
    settleEvents();
    QCOMPARE(chosen.count(), 0);
    QVERIFY(m.ports()->anyTaken());
    QCOMPARE(m.ports()->apiError(), QStringLiteral("Port 7413 is used by another program. 7415 is free."));
    QVERIFY(m.canConfirm());
    m.ports()->useApiSuggestion();
    m.confirm();
    settleEvents();
    QCOMPARE(chosen.count(), 1);
    const QVariantMap choice = chosen.first().at(0).toMap();
    QCOMPARE(choice.value("how").toString(), QStringLiteral("bundled"));
    QCOMPARE(choice.value("apiPort").toInt(), 7415);
    QCOMPARE(choice.value("p2pPort").toInt(), 7414);

    // A node already running here can be used only once its check answered.
    m.step()->setHow(QStringLiteral("existing"));
    QCOMPARE(m.canConfirm(), m.step()->existingReady());
    m.step()->typeExisting(QStringLiteral("127.0.0.1:3413"));
    QVERIFY(!m.canConfirm());
}

QTEST_GUILESS_MAIN(LocalNodeStepTest)
#include "local_node_step_test.moc"
