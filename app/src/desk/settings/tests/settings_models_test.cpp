// The settings frame's sub-navigation and Settings › Node over a wallet and
// node access of the test's own: what the page shows for each kind of node,
// the switch to a typed or listed node, the way to the built-in node through
// the set-up answer and the chain-data question, and the failures that must
// leave the wallet on its node.
#include <QSignalSpy>
#include <QtTest>

#include <set>

#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "desk_server_lists.hpp"
#include "fake_capabilities.hpp"
#include "fake_node.hpp"
#include "file_chip.hpp"
#include "l10n/app_localizations.h"
#include "memory_onb_services.hpp"
#include "mock_desk_node.hpp"
#include "mock_desk_wallet.hpp"
#include "net_gate.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"
#include "settings_frame.hpp"
#include "settings_node.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
using namespace korvo::app::desk::onboarding;
using namespace std::chrono_literals;
namespace settings = korvo::app::settings;
namespace node = korvo::app::node;

namespace {

// Name is derived from the address, so rows read as they would for a real entry. Height, version
// and latency stay at NodeServer's defaults; a test that needs them fills them in afterwards.
NodeServer server(const QString& url, ServiceHealth health) {
    NodeServer n;
    n.url = url;
    n.name = nodeHost(url);
    n.health = health;
    return n;
}

/// The nodes of a wallet whose node list and node in use the test sets; every switch is recorded.
class ListedNodes : public fakes::ForwardingNodes {
  public:
    using ForwardingNodes::ForwardingNodes;
    // What nodes() hands out and where status() looks up the node in use. A test may change it at
    // any time; the page sees the change at its next read.
    std::vector<NodeServer> list;
    QString inUse;
    // One entry for each useNode call, in order. Comparing it with a list of one address therefore
    // proves both where the wallet went and that it went there only once.
    QStringList switches;
    std::vector<NodeServer> added;
    // Returns a copy, so a list the page already holds does not change when addNode later appends
    // to this one.
    DeskTask<std::vector<NodeServer>> nodes() override { co_return std::vector<NodeServer>(list); }
    // Answers with the listed entry for the address in use, health included. An address that is
    // not listed gets a made-up entry with health ok, so the wallet reports a freshly typed node
    // as healthy.
    DeskTask<ServiceStatus> status() override {
        ServiceStatus s;
        auto it = std::find_if(list.begin(), list.end(), [&](const NodeServer& n) { return n.url == inUse; });
        s.node = it != list.end() ? *it : server(inUse, ServiceHealth::ok);
        s.nodeHealth = s.node.health;
        co_return s;
    }
    // Never fails and does not touch the list: after a switch to an unlisted address, nodes()
    // still returns the same entries as before.
    DeskTask<void> useNode(QString url) override {
        switches << url;
        inUse = url;
        co_return DeskResult<void>();
    }
    // The entry goes to two places: added keeps what the page asked for, list makes it visible to
    // the next nodes() and status().
    DeskTask<void> addNode(NodeServer n) override {
        added.push_back(n);
        list.push_back(n);
        co_return DeskResult<void>();
    }
};

/// Services whose node check answers from a table (a missing address does not answer).
class TableServices : public MemoryOnbServices {
  public:
    using MemoryOnbServices::MemoryOnbServices;
    std::map<QString, node::NodeHealthState> answers;
    // Filled before any wait, so it holds the checks that were begun, whether or not they have
    // finished.
    QStringList asked;
    // Counts attempts: it goes up before builtInFails is looked at, so a refused switch is counted
    // too.
    int builtInSwitches{0};
    // When set, useBuiltInNode fails with this text and the base class is not reached.
    std::optional<QString> builtInFails;
    // The fallback answers in the order they were stored, kept here as well as passed on to the
    // base class.
    std::vector<bool> consents;
    /// When set, every check waits a minute on this clock.
    std::shared_ptr<ManualDeskClock> slow;
    /// The checks go to the page's node access, as in a run.
    bool throughNode{false};
    // Two ways to an answer. With throughNode the real check runs against the page's node access
    // and neither the table nor the slow clock plays a part; otherwise the table decides, after
    // the wait if slow is set.
    QCoro::Task<std::optional<node::NodeInfo>> checkNode(QString url) override {
        asked << url;
        if (throughNode) {
            auto through = checkNodeThrough(*this, url);
            co_return co_await std::move(through);
        }
        // The clock is copied into the coroutine, so it stays alive over the wait even if the test
        // clears slow meanwhile. The table is read after the wait, so an answer set during it
        // counts.
        if (auto clock = slow) co_await clock->sleep(60000ms);
        const auto it = answers.find(url);
        node::NodeInfo info;
        info.url = url;
        info.state = it == answers.end() ? node::NodeHealthState::down : it->second;
        // Only a node that answered has a source; the answer for a silent one carries just its
        // address and the down state.
        if (info.state != node::NodeHealthState::down) info.source = node::NodeInfoSource::limited;
        co_return info;
    }
    DeskTask<BuiltInNodeMove> useBuiltInNode() override {
        ++builtInSwitches;
        if (builtInFails) co_return std::unexpected(toldAs(*builtInFails));
        co_return co_await MemoryOnbServices::useBuiltInNode();
    }
    DeskTask<void> setFallbackConsent(bool accepted, QDateTime at) override {
        consents.push_back(accepted);
        co_return co_await MemoryOnbServices::setFallbackConsent(accepted, at);
    }
};

/// A stopped built-in node with the chain data and the state the test sets;
/// it reuses any folder it is asked to.
class FoundNode : public fakes::FakeDeskNode {
  public:
    // Assigning a default state makes the node known from the start, so tests replace shown only
    // when they need another phase, such as a failed one.
    FoundNode() { shown = LocalNodeState{}; }
    // Succeeds at once without touching a disk, so the reuse question can run to its end on
    // folders that do not exist.
    NodeTask<void> reuseChainData(node::ChainDataInfo) override { co_return {}; }
};

// The node in use unless a test says otherwise, and the one address that Page puts in the answer
// table by itself.
const QString kPublicA = QStringLiteral("https://node-a.example.org:3413");
// Not in the answer table at first: a test that wants a pick of it to succeed must add a healthy
// answer before picking.
const QString kPublicB = QStringLiteral("https://node-b.example.org:3413");

/// One page over its own wallet, node, services and preferences.
struct Page {
    // Time on this clock moves only when a test calls advance(). The wallet, the providers and the
    // model share it, so one call moves them all together.
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<ListedNodes> wallet;
    std::shared_ptr<FoundNode> node = std::make_shared<FoundNode>();
    std::shared_ptr<TableServices> services;
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<DeskNav> nav = std::make_unique<DeskNav>(DeskRoute::settingsNode);
    std::unique_ptr<SettingsPrefsController> prefs;
    // Declared last so that it is destroyed first: it was given plain pointers to the preferences,
    // the controller and the navigation above, which must outlive it.
    std::unique_ptr<SettingsNodeModel> model;

    // Builds the whole page in dependency order and returns only after its first round of events.
    // The answer given applies to kPublicA alone, even if another address is in use. Passing a
    // node access also sends the checks there, and the table is then not consulted.
    explicit Page(std::vector<NodeServer> list, QString inUse = kPublicA,
                  node::NodeHealthState answer = node::NodeHealthState::healthy, QVariant demonstration = {},
                  DeskNodeApi* nodeApi = nullptr) {
        auto demo = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
        wallet = std::make_shared<ListedNodes>(demo->nodes);
        wallet->list = std::move(list);
        wallet->inUse = std::move(inUse);
        auto providers = std::make_shared<DeskProviders>();
        // Only the nodes part of the demonstration wallet is replaced; everything else the
        // controller loads comes from the demonstration wallet itself.
        providers->api = fakes::portWith(demo, &fakes::Overrides::nodes, wallet);
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        // The page is built over the state this refresh loads, so a failure ends the program here
        // instead of letting every later check fail for an unrelated reason.
        if (!QCoro::waitFor(controller->refresh())) qFatal("the wallet does not load");
        // Set once the wallet has loaded but before the services and the model are built, so both
        // find this node access from their first call.
        providers->api->node = nodeApi ? nodeApi : node.get();
        services = std::make_shared<TableServices>(providers->api.get());
        services->answers[kPublicA] = answer;
        // A test that brings its own node access wants its seeded values to show, so the checks
        // must reach that node and not the table.
        services->throughNode = nodeApi != nullptr;
        prefs = std::make_unique<SettingsPrefsController>(nav.get());
        model = std::make_unique<SettingsNodeModel>();
        model->setClock(clock);
        model->setServices(services);
        model->setPrefs(prefs.get());
        // Given before the controller and the navigation, so the model already knows the
        // demonstration when it gets the wallet's state.
        model->setDemo(demonstration);
        model->setController(controller.get());
        model->setNav(nav.get());
        settle();
    }
    // One finished task often queues the next step, so a single pass is not enough; eight passes
    // carry a check, a switch and the reload after it through. This does not move the manual
    // clock, so a task asleep on it stays asleep.
    void settle() {
        for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
    }
};

}  // namespace

// Qt Test runs each private slot as one test. Tests that need a page build their own Page, so
// switches, answers and preferences do not carry over from one to the next. Q_OBJECT in a source
// file is why the generated moc file is included at the end.
class SettingsModelsTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this once before the first test. Page dereferences the host settings without a
    // check, so they have to be in place before any Page is built.
    void initTestCase() { useShippedSettings(); }

    void subNavigationHasItsGroupsAndTheInvoicesItemOnlyWhenShown() {
        const auto& l = AppLocalizations::english();
        // Turns the items into one line of text. An empty item is a separator and is written as a
        // dash, so order and grouping are compared together.
        const auto routes = [&](bool invoices) {
            QStringList out;
            for (const auto& i : settingsNavItems(l, invoices))
                out << (i ? deskRouteName(i->route) : QStringLiteral("-"));
            return out.join(QLatin1Char(' '));
        };
        QCOMPARE(routes(false), QStringLiteral("settingsNode settingsReceiving settingsPrivacy settingsAppearance - "
                                               "settingsAccount settingsWallets settingsPhrase settingsRescan - "
                                               "settingsAdvanced - settingsAbout settingsHelp"));
        QCOMPARE(routes(true), QStringLiteral("settingsNode settingsReceiving settingsPrivacy settingsInvoices "
                                              "settingsAppearance - settingsAccount settingsWallets settingsPhrase "
                                              "settingsRescan - settingsAdvanced - settingsAbout settingsHelp"));
        QCOMPARE(settingsNavItems(l, false).front()->label, QStringLiteral("Node"));
        // The devices page has no item of its own in the navigation; while it is open, the account
        // item is the one marked. A page with an item marks itself, as the next check shows.
        QCOMPARE(settingsNavSelected(DeskRoute::settingsDevices), DeskRoute::settingsAccount);
        QCOMPARE(settingsNavSelected(DeskRoute::settingsNode), DeskRoute::settingsNode);
        SettingsFrameModel frame;
        QCOMPARE(frame.selected(QStringLiteral("settingsDevices")), QStringLiteral("settingsAccount"));
        frame.setBuilt([](DeskRoute) { return true; });
        // With every page accepted the frame gives 11 pages and 3 separators, which is the list
        // without the invoices item.
        QCOMPARE(frame.items().size(), 14);

        // Only the pages the program holds are offered, and no group is left as a bare separator.
        const struct {
            // The three rows cover the places where a separator could be left over: groups that
            // only lose some pages, a last group that is gone (no dash at the end) and a first
            // group that is gone (no dash at the start).
            std::set<DeskRoute> missing;
            const char* want;
        } rows[] = {
            {{DeskRoute::settingsReceiving, DeskRoute::settingsAbout},
             "settingsNode settingsPrivacy settingsAppearance - settingsAccount settingsWallets settingsPhrase "
             "settingsRescan - settingsAdvanced - settingsHelp"},
            {{DeskRoute::settingsAdvanced, DeskRoute::settingsAbout, DeskRoute::settingsHelp},
             "settingsNode settingsReceiving settingsPrivacy settingsAppearance - settingsAccount settingsWallets "
             "settingsPhrase settingsRescan"},
            {{DeskRoute::settingsNode, DeskRoute::settingsReceiving, DeskRoute::settingsPrivacy,
              DeskRoute::settingsAppearance},
             "settingsAccount settingsWallets settingsPhrase settingsRescan - settingsAdvanced - settingsAbout "
             "settingsHelp"},
        };
        for (const auto& r : rows) {
            const auto built = [&](DeskRoute route) { return !r.missing.contains(route); };
            QStringList out;
            for (const auto& i : settingsNavItems(l, false, built))
                out << (i ? deskRouteName(i->route) : QStringLiteral("-"));
            QCOMPARE(out.join(QLatin1Char(' ')), QString::fromLatin1(r.want));
            // The frame is given the same filter and must come to the same number of items,
            // separators included, so that it cannot drift from settingsNavItems.
            frame.setBuilt(built);
            QCOMPARE(frame.items().size(), out.size());
        }
    }

    void switchSuggestionIsTheFirstOtherNodeInOkState() {
        // Read in order: A is down and is the node in use, B answers slowly, c and d are both ok.
        // The first ok one is c, so d is not offered.
        const std::vector<NodeServer> rows{server(kPublicA, ServiceHealth::down), server(kPublicB, ServiceHealth::slow),
                                           server(QStringLiteral("https://c.example.org"), ServiceHealth::ok),
                                           server(QStringLiteral("https://d.example.org"), ServiceHealth::ok)};
        const auto target = settingsNodeSwitchTarget(rows, kPublicA);
        QVERIFY(target);
        QCOMPARE(target->address, QStringLiteral("https://c.example.org"));
        // The only ok node is the one already in use, so there is nothing to switch to.
        QVERIFY(!settingsNodeSwitchTarget({server(kPublicA, ServiceHealth::ok)}, kPublicA));
    }

    void switchSuggestionSkipsNodesMarkedBehindOrOldAndKeepsToTheUsersList() {
        // A node that answers but is behind the others or older than the
        // released version is no better place to go.
        const auto at = [](const QString& url, std::int64_t height, const char* version, int latency) {
            // Every row made here is in the ok state, so only height, version, latency and the
            // user's list can decide between them.
            NodeServer n = server(url, ServiceHealth::ok);
            n.height = height;
            n.version = QString::fromLatin1(version);
            n.latencyMs = latency;
            return n;
        };
        const QString c = QStringLiteral("https://c.example.org");
        const QString d = QStringLiteral("https://d.example.org");
        const QString e = QStringLiteral("https://e.example.org");
        const NodeServer down = server(kPublicA, ServiceHealth::down);
        // Holds A and d but neither c nor e. Given to a case, it rules out c although c is faster
        // (10 ms against 90 ms for d), and it leaves nothing to offer when e is the only ok node.
        node::ServerList listed;
        listed.servers = {kPublicA, d};
        // B is at height 90 against 100 for c, or at 4.0.9 against 4.1.0, and loses both times
        // although its 10 ms beats 50 ms. With 4.2.0 given as the released version, B at 4.1.0 is
        // too old and nothing is offered. Between equals the latency decides: d at 20 ms wins over
        // c at 80 ms, although c comes first.
        struct Case {
            const char* name;
            std::vector<NodeServer> rows;
            std::optional<node::ServerList> listed;
            std::optional<QString> released;
            std::optional<QString> want;
        } cases[] = {
            {"behind", {down, at(kPublicB, 90, "4.1.0", 10), at(c, 100, "4.1.0", 50)}, {}, {}, c},
            {"older than released", {down, at(kPublicB, 100, "4.0.9", 10), at(c, 100, "4.1.0", 50)}, {}, {}, c},
            {"released given", {down, at(kPublicB, 100, "4.1.0", 10)}, {}, QStringLiteral("4.2.0"), {}},
            {"faster first", {down, at(c, 100, "4.1.0", 80), at(d, 100, "4.1.0", 20)}, {}, {}, d},
            {"user's list", {down, at(c, 100, "4.1.0", 10), at(d, 100, "4.1.0", 90)}, listed, {}, d},
            {"none listed ok", {down, at(e, 100, "4.1.0", 10)}, listed, {}, {}},
        };
        for (const Case& k : cases) {
            const auto target = settingsNodeSwitchTarget(k.rows, kPublicA, k.listed, k.released);
            // Reduced to an optional address so that "nothing offered" and "nothing wanted"
            // compare as equal.
            const std::optional<QString> got = target ? std::optional<QString>(target->address) : std::nullopt;
            if (got != k.want)
                QFAIL(qPrintable(QStringLiteral("%1: offered %2").arg(QLatin1String(k.name), got.value_or("nothing"))));
            // Reading want is sound here: a target that was not wanted has already ended the test
            // through QFAIL.
            if (target) QCOMPARE(target->host, nodeHost(*k.want));
        }
    }

    // The offer is made from the health the wallet's list gives for B, before B has any answer in
    // the table; the switch itself then depends on that answer.
    void aPublicNodeShowsTheCardAndARiskNodeOffersTheOtherOne() {
        // The node offered is one of the user's node list.
        DeskServerListController* listed = deskServerList(ServerKind::node);
        QVERIFY(listed);
        // Added before the page is built, so the page finds B among the user's nodes when it looks
        // for one to offer.
        QVERIFY(QCoro::waitFor(listed->add(kPublicB)));
        Page p({server(kPublicA, ServiceHealth::down), server(kPublicB, ServiceHealth::ok)}, kPublicA,
               node::NodeHealthState::down);
        QVERIFY(!p.model->loading());
        QVERIFY(!p.model->builtin());
        QVERIFY(p.model->showCard());
        QCOMPARE(p.model->statusState(), int(NodeTone::risk));
        QVERIFY(p.model->card()->offerSwitch());
        QSignalSpy switched(p.model.get(), &SettingsNodeModel::changed);
        // Without this the table would report B as silent, and the switch would stop at the check
        // without reaching the wallet.
        p.services->answers[kPublicB] = node::NodeHealthState::healthy;
        p.model->card()->switchNow();
        p.settle();
        QCOMPARE(p.wallet->switches, QStringList{kPublicB});
        // A listed node is not kept as typed.
        QVERIFY(!p.prefs->prefs().typedNode);
    }

    void theMineSwitchIsOfferedOnlyForHttpsServersOutsideTheLocalNetworks() {
        // Each refused case fails for one reason: the second address is outside the local networks
        // but uses plain http, the third is this computer, the fourth lies in a private network;
        // the last two do use https.
        const struct {
            QString address;
            bool offered;
        } cases[] = {
            {kPublicA, true},
            {QStringLiteral("http://203.0.113.7:3413"), false},
            {QStringLiteral("https://127.0.0.1:3413"), false},
            {QStringLiteral("https://192.168.1.5:3413"), false},
        };
        for (const auto& c : cases) {
            Page p({server(c.address, ServiceHealth::ok)}, c.address);
            QVERIFY2(p.model->offerMine() == c.offered, qPrintable(c.address));
        }
        // The mark is kept in the preferences under the node's address, so switching it off has to
        // take out exactly that entry.
        Page p({server(kPublicA, ServiceHealth::ok)});
        p.model->setMine(true);
        QVERIFY(p.prefs->prefs().mineNodes.contains(kPublicA));
        QVERIFY(p.model->mine());
        p.model->setMine(false);
        QVERIFY(!p.prefs->prefs().mineNodes.contains(kPublicA));
    }

    void aTypedAddressGetsItsSchemeAndAnUnlistedOneIsKeptAsTyped() {
        const struct {
            QString typed;
            QString used;
        } cases[] = {
            {QStringLiteral("192.168.1.5:3413"), QStringLiteral("http://192.168.1.5:3413")},
            {QStringLiteral("203.0.113.7:3413"), QStringLiteral("https://203.0.113.7:3413")},
        };
        for (const auto& c : cases) {
            Page p({server(kPublicA, ServiceHealth::ok)});
            // The answer is stored under the full address, not under what was typed. The pick
            // succeeds only if the scheme was added before the check was made.
            p.services->answers[c.used] = node::NodeHealthState::healthy;
            p.model->pick(c.typed);
            p.settle();
            QCOMPARE(p.wallet->switches, QStringList{c.used});
            QCOMPARE(p.prefs->prefs().typedNode.value_or(QString()), c.used);
            QVERIFY(!p.model->busy());
            // The typed node is a row of the list now.
            const QVariantList rows = p.model->panel()->rowsList();
            // The wallet's useNode does not add to its list, so the switch alone would not put
            // this row here; the page has to show the typed node itself.
            QVERIFY(std::any_of(rows.begin(), rows.end(), [&](const QVariant& r) {
                return r.toMap().value(QStringLiteral("address")) == c.used;
            }));
        }
    }

    // The address is missing from the table, so its check says down. The check has to come before
    // the wallet is touched: no switch is recorded, nothing is kept as typed, and the busy mark is
    // taken off again on this path too.
    void aNodeThatDoesNotAnswerLeavesTheWalletOnItsNode() {
        Page p({server(kPublicA, ServiceHealth::ok)});
        p.model->pick(QStringLiteral("https://silent.example.org"));
        p.settle();
        QVERIFY(p.wallet->switches.isEmpty());
        QCOMPARE(p.model->errorText(), QStringLiteral("Check the address and the port (usually 3413)."));
        QVERIFY(!p.model->busy());
        QVERIFY(!p.prefs->prefs().typedNode);
    }

    // A built-in node in use that failed says why on its row, with the way out; picking it opens its set-up
    // (where other ports are chosen) instead of starting it again as it failed.
    void aFailedBuiltInNodeSaysWhyAndOpensItsSetUp() {
        // Only a port conflict leads to the advice to choose other ports; the other failures
        // suggest a new set-up. The last case has no known reason and must still give a full
        // sentence.
        const struct {
            std::optional<node::NodeFailure> failure;
            QString detail;
        } cases[] = {
            {node::NodeFailure::portInUse,
             QStringLiteral("Failed: port 7413 is used by another program. Select it to choose other ports.")},
            {node::NodeFailure::diskLow,
             QStringLiteral("Failed: not enough disk space. Select it to set it up again.")},
            {std::nullopt, QStringLiteral("Failed: the node did not start. Select it to set it up again.")},
        };
        for (const auto& c : cases) {
            Page p({server(kPublicA, ServiceHealth::ok)});
            LocalNodeState failed;
            failed.phase = node::LocalNodePhase::error;
            failed.failure = c.failure;
            p.node->shown = failed;
            // The preferences are copied, changed and set as a whole. This puts the built-in node
            // in use without a call to useBuiltInNode, so the switch count is still zero when the
            // pick is made.
            SettingsPrefs prefs = p.prefs->prefs();
            prefs.builtin = true;
            p.prefs->set(prefs);
            p.settle();
            QVERIFY(p.model->localRow());
            QCOMPARE(p.model->localDetail(), c.detail);
            QSignalSpy asked(p.model.get(), &SettingsNodeModel::setupRequested);
            // A built-in node that works is switched to again at once when picked while in use;
            // one that failed must ask for its set-up and leave the switch alone.
            p.model->pick(kInternalNode);
            p.settle();
            QCOMPARE(asked.size(), 1);
            QCOMPARE(p.services->builtInSwitches, 0);
        }
    }

    void theBuiltInNodeIsSetUpThroughTheDialogAndTheChainDataQuestion() {
        Page p({server(kPublicA, ServiceHealth::ok)});
        // Chain data found on this computer is what makes the page ask its question between the
        // dialog and the switch.
        p.node->found = fakes::twoInstallations();
        QVERIFY(!p.node->found.empty());
        QSignalSpy asked(p.model.get(), &SettingsNodeModel::setupRequested);
        QSignalSpy notices(p.model.get(), &SettingsNodeModel::notice);
        p.model->pick(kInternalNode);
        // Checked with no events run in between: the request for the dialog is sent within pick
        // itself.
        QCOMPARE(asked.size(), 1);
        // Has the form of the dialog's answer. The value of "how" selects the way: "bundled" leads
        // to the built-in node, "existing" to an address used like any other node.
        const QVariantMap choice{{QStringLiteral("how"), QStringLiteral("bundled")},
                                 {QStringLiteral("useFallback"), true},
                                 {QStringLiteral("apiPort"), 0},
                                 {QStringLiteral("p2pPort"), 0}};
        // Closing the chain-data question changes nothing.
        p.model->setupChosen(choice);
        p.settle();
        QVERIFY(p.model->reuse());
        // Dismissing must drop the whole set-up, the stored answers included: neither the switch
        // nor the preference may change, and the same choice can be sent again below.
        p.model->dismissReuse();
        p.settle();
        QCOMPARE(p.services->builtInSwitches, 0);
        QVERIFY(!p.prefs->prefs().builtin);
        // Answered: the fallback answer is stored, then the switch runs.
        p.model->setupChosen(choice);
        p.settle();
        QVERIFY(p.model->reuse());
        p.model->reuse()->select(QString());
        p.model->reuse()->go();
        p.settle();
        // A single entry after two rounds shows that the dismissed round did not store the
        // fallback answer.
        QCOMPARE(p.services->consents, std::vector<bool>{true});
        QCOMPARE(p.services->builtInSwitches, 1);
        QVERIFY(p.prefs->prefs().builtin);
        QVERIFY(p.model->builtin());
        QVERIFY(!p.model->showCard());
        QVERIFY(p.model->localRow());
        // One notice for both rounds: the dismissed one says nothing. The arguments are the kind,
        // the title and the detail, so index 1 is the title.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.front().at(1).toString(), QStringLiteral("Local node in use"));
        // Picked again while in use: no dialog, the switch runs again.
        p.model->pick(kInternalNode);
        p.settle();
        QCOMPARE(asked.size(), 1);
        // The second switch runs without another request for the dialog, whose count is still 1
        // from the first pick.
        QCOMPARE(p.services->builtInSwitches, 2);
    }

    void theBuiltInNodeInUseIsNotListedAgainByItsAddress() {
        // An entry of the built-in node's own address (this computer at its
        // API port), added while its port moved there: listed while another
        // node is in use (another program may hold that port), not beside
        // the built-in node's own row once that is in use.
        const auto probe = std::make_unique<Page>(std::vector<NodeServer>{server(kPublicA, ServiceHealth::ok)});
        const QString own = QStringLiteral("127.0.0.1:%1").arg(probe->services->localApiPort());
        Page p({server(kPublicA, ServiceHealth::ok), server(own, ServiceHealth::ok)});
        // Reads the rows anew on each call, so the same question can be put before and after the
        // switch.
        auto addresses = [&] {
            QStringList out;
            for (const auto& r : p.model->panel()->rowsList())
                out << r.toMap().value(QStringLiteral("address")).toString();
            return out;
        };
        QVERIFY2(addresses().contains(own), qPrintable(addresses().join(u' ')));
        p.model->pick(kInternalNode);
        p.model->setupChosen({{QStringLiteral("how"), QStringLiteral("bundled")},
                              {QStringLiteral("useFallback"), true},
                              {QStringLiteral("apiPort"), 0},
                              {QStringLiteral("p2pPort"), 0}});
        p.settle();
        // The test sets no chain data of its own, so the question may or may not come up; both
        // ways have to end with the built-in node in use.
        if (p.model->reuse()) {
            p.model->reuse()->select(QString());
            p.model->reuse()->go();
            p.settle();
        }
        QVERIFY(p.prefs->prefs().builtin);
        QVERIFY(p.model->localRow());
        QVERIFY2(!addresses().contains(own), qPrintable(addresses().join(u' ')));
        // Makes sure that only the one entry was left out; an empty list would pass the check
        // before this one as well.
        QVERIFY(addresses().contains(kPublicA));
    }

    void aNodeAlreadyRunningHereIsUsedAsARemoteNode() {
        Page p({server(kPublicA, ServiceHealth::ok)});
        const QString here = QStringLiteral("http://127.0.0.1:3413");
        // An existing node is checked like a typed one, so it has to answer before the wallet is
        // switched to it.
        p.services->answers[here] = node::NodeHealthState::healthy;
        p.model->setupChosen(
            {{QStringLiteral("how"), QStringLiteral("existing")}, {QStringLiteral("existingUrl"), here}});
        p.settle();
        QCOMPARE(p.wallet->switches, QStringList{here});
        // Although the choice came through the built-in node's set-up, it ends in useNode: the
        // built-in node is not started and not marked as in use.
        QCOMPARE(p.services->builtInSwitches, 0);
        QVERIFY(!p.prefs->prefs().builtin);
    }

    void aFailedSwitchToTheBuiltInNodeSaysWhyAndKeepsTheChoice() {
        Page p({server(kPublicA, ServiceHealth::ok)});
        // The text given here has to reach the page word for word. The preference may be written
        // only after the switch succeeded, which is why it must still be unset at the end.
        p.services->builtInFails = QStringLiteral("The node program is missing.");
        p.model->setupChosen({{QStringLiteral("how"), QStringLiteral("bundled")}});
        p.settle();
        QCOMPARE(p.model->errorText(), QStringLiteral("The node program is missing."));
        QVERIFY(!p.model->busy());
        QVERIFY(!p.prefs->prefs().builtin);
    }

    void aTypedServerIsAddedOnlyWhenItAnswers() {
        Page p({server(kPublicA, ServiceHealth::ok)});
        // The filter field doubles as the address field: submit takes its text, has the node
        // checked and adds it only on an answer. The error shows at the field and not as the
        // page's errorText.
        p.model->panel()->setFilter(QStringLiteral("https://silent.example.org"));
        p.model->panel()->submit();
        p.settle();
        QCOMPARE(p.model->panel()->fieldError(), QStringLiteral("No answer from this node. Nothing added."));
        QVERIFY(p.wallet->added.empty());
        // The same panel is used again after the failed attempt, so that attempt must not block
        // the next one.
        p.services->answers[kPublicB] = node::NodeHealthState::healthy;
        p.model->panel()->setFilter(kPublicB);
        p.model->panel()->submit();
        p.settle();
        QCOMPARE(p.wallet->added.size(), std::size_t(1));
        QCOMPARE(p.wallet->added.front().url, kPublicB);
        // An entry added by hand carries the own flag, which the test's other entries do not set.
        QVERIFY(p.wallet->added.front().own);
    }

    void picksWaitWhileASwitchRunsAndTheBusyMarkEndsAtItsLimit() {
        Page p({server(kPublicA, ServiceHealth::ok)});
        // From here on a check sleeps for a minute on the manual clock, so it cannot finish by
        // itself while the second pick is made.
        p.services->slow = p.clock;
        // The page may already have checked its node while it was built; clearing leaves only the
        // checks that come from the picks.
        p.services->asked.clear();
        p.model->pick(kPublicB);
        QVERIFY(p.model->busy());
        p.model->pick(QStringLiteral("https://other.example.org"));
        // The second address was never asked for: a pick made while another one runs does not
        // start a check.
        QCOMPARE(p.services->asked, QStringList{kPublicB});
        // No real time passes. The clock moves by exactly the limit, and that has to be enough to
        // free the page for further picks.
        p.clock->advance(SettingsNodeModel::kBusyLimit);
        p.settle();
        QVERIFY(!p.model->busy());
    }

    void theBuiltInNodesPanelReusesChainDataAndOpensItsFolder() {
        Page p({server(kPublicA, ServiceHealth::ok)});
        p.node->found = fakes::twoInstallations();
        // The panel's reuse question: the dialog's model, gone once it is answered.
        p.model->reuseFromPanel();
        QVERIFY(p.model->reuse());
        QTRY_VERIFY(p.model->reuse()->loaded());
        p.model->reuse()->go();
        // Answering takes a few turns of the event loop, and the model must be dropped at the end,
        // or the page would go on showing the question.
        QTRY_VERIFY(!p.model->reuse());
        // A folder the desktop would not open is told as a warning, with the folder.
        QStringList opened;
        // Takes the place of the desktop's opener for the whole program. Returning false stands
        // for a desktop that refuses the folder.
        transfer::setFolderOpener([&](QString folder) -> QCoro::Task<bool> {
            opened << folder;
            co_return false;
        });
        QSignalSpy told(p.model.get(), &SettingsNodeModel::notice);
        p.model->openFolder(QStringLiteral("/data/node"));
        QTRY_COMPARE(told.size(), 1);
        // The opener refers to the local list above, so it has to be taken out before that list
        // goes away; a later call would otherwise write to a dead object.
        transfer::setFolderOpener({});
        QCOMPARE(opened, QStringList{QStringLiteral("/data/node")});
        QCOMPARE(told[0], (QVariantList{QStringLiteral("warn"), QStringLiteral("Folder not opened"),
                                        QStringLiteral("/data/node")}));
    }

    void aFailOverDescribesTheOwnNodeAndNamesItUnderTheNodeStandingIn() {
        // The own node stopped answering and the public node A stands in:
        // the page describes the own node (its panel, no card) and the entry
        // in use says whose place it takes. A node typed in this run, or the
        // built-in node, is described as it is.
        Page p({server(kPublicA, ServiceHealth::ok), server(kPublicB, ServiceHealth::ok)});
        const auto& l = AppLocalizations::english();
        const QString own = QStringLiteral("http://192.168.1.20:3413");
        const node::NodeFailover failover{own, kPublicA, QDateTime(QDate(2026, 10, 22), QTime(14, 2)), false};
        // The same fail-over is passed in all three cases; only the preferences differ. A typed
        // node or the built-in choice takes precedence over it, and then the line "Instead of"
        // must not appear.
        const struct {
            const char* what;
            std::optional<QString> typed;
            bool builtin;
            QString subject;
            bool card;
            bool insteadOf;
        } cases[] = {
            {"the fail-over in force", std::nullopt, false, own, false, true},
            {"a node typed in this run", kPublicB, false, kPublicB, true, false},
            {"the built-in node chosen", std::nullopt, true, kPublicA, false, false},
        };
        for (const auto& c : cases) {
            // A changed copy that is never set back, so each case starts from the page's own
            // preferences and the model is not involved.
            SettingsPrefs prefs = p.prefs->prefs();
            prefs.typedNode = c.typed;
            prefs.builtin = c.builtin;
            SettingsNodeInput in;
            // The input holds plain pointers to the state and the preferences; both have to live
            // until settingsNodeView has returned.
            in.state = &p.controller->state();
            in.prefs = &prefs;
            in.failover = failover;
            const SettingsNodeView v = settingsNodeView(l, in);
            QVERIFY2(v.subject == c.subject, c.what);
            QVERIFY2(v.card == c.card, c.what);
            QVERIFY2(v.currentLine.startsWith(QStringLiteral("Instead of ")) == c.insteadOf,
                     qPrintable(QString::fromLatin1(c.what) + QStringLiteral(": ") + v.currentLine));
            if (c.insteadOf) QCOMPARE(v.currentLine, QStringLiteral("Instead of 192.168.1.20"));
            // The own node is not told healthy by the health of the node standing in for it.
            if (c.insteadOf) QVERIFY(v.status.tone != NodeTone::ok);
        }
    }

    void eachDemonstrationStagesThePageAndSeedsTheDemonstrationNode() {
        // Joins every value of every fact into one text, so a check can look for a value without
        // knowing which fact holds it or in what order they come.
        const auto factsText = [](const NodeCardModel& card) {
            QStringList out;
            for (const QVariant& f : card.facts())
                for (const QVariant& v : f.toMap()) out << v.toString();
            return out.join(QLatin1Char('|'));
        };
        struct Case {
            const char* demo;
            std::function<void(Page&, MockDeskNode&)> check;
        };
        // Each check gets the page and the node it was built over, because some demonstrations
        // show only on the page and others are seeded in the node.
        const std::vector<Case> cases{
            {"down",
             [](Page& p, MockDeskNode&) {
                 QCOMPARE(p.model->statusState(), int(NodeTone::risk));
                 QVERIFY(p.model->showCard());
             }},
            {"behind",
             [&](Page& p, MockDeskNode&) {
                 QVERIFY2(factsText(*p.model->card()).contains(QStringLiteral("12")),
                          qPrintable(factsText(*p.model->card())));
             }},
            {"old",
             [&](Page& p, MockDeskNode&) {
                 // The latency is shown with a thousands separator, so the text to look for is
                 // "1,083 ms" and not "1083 ms".
                 const QString facts = factsText(*p.model->card());
                 QVERIFY2(facts.contains(QStringLiteral("4.1.0")) && facts.contains(QStringLiteral("1,083 ms")),
                          qPrintable(facts));
             }},
            {"limited", [](Page& p, MockDeskNode&) { QVERIFY(p.model->card()->limited()); }},
            {"comboOpen",
             [](Page& p, MockDeskNode&) {
                 QVERIFY(p.model->openListAtStart());
                 QCOMPARE(p.model->startTab(), QStringLiteral("status"));
             }},
            {"builtin",
             [](Page& p, MockDeskNode&) {
                 QVERIFY(p.prefs->prefs().builtin);
                 QCOMPARE(p.model->startTab(), QStringLiteral("status"));
             }},
            {"peers",
             [](Page& p, MockDeskNode&) {
                 QVERIFY(p.model->builtin());
                 QCOMPARE(p.model->startTab(), QStringLiteral("peers"));
             }},
            {"typed",
             [](Page& p, MockDeskNode&) {
                 // The address is only written into the field and not submitted, so the wallet
                 // must show neither a switch nor an added node.
                 QCOMPARE(p.model->panel()->filter(),
                          QStringLiteral("node.example.org:%1").arg(p.services->localApiPort()));
                 QVERIFY(p.wallet->switches.isEmpty());
                 QVERIFY(p.wallet->added.empty());
             }},
            {"badAddress",
             [](Page& p, MockDeskNode&) {
                 // Text with spaces is not an address. It is submitted all the same, so the
                 // field's error shows from the start, and the wallet must not be touched.
                 QCOMPARE(p.model->panel()->filter(), QStringLiteral("my home node"));
                 QVERIFY(p.model->openListAtStart());
                 QVERIFY(!p.model->panel()->fieldError().isEmpty());
                 QVERIFY(p.wallet->switches.isEmpty());
             }},
            {"ownSyncing",
             [](Page& p, MockDeskNode& node) {
                 // The address depends on the services' port, so it is built with the same
                 // function and port and not written out.
                 const QString own = ownDemoUrl(p.services->localApiPort());
                 QCOMPARE(p.prefs->prefs().typedNode, std::optional<QString>(own));
                 QVERIFY(!p.prefs->prefs().builtin);
                 // The owner status is read with the stored secret, so the seeding has to supply
                 // one; no secret is passed in the call below.
                 QVERIFY(QCoro::waitFor(node.hasOwnerSecret(own)));
                 const auto status = QCoro::waitFor(node.ownerStatus(own, std::nullopt));
                 QVERIFY(status);
                 QCOMPARE(status->word, QStringLiteral("txhashset_kernels_validation"));
                 QCOMPARE(status->peers, 9);
                 QCOMPARE(status->progress->overall, std::optional<double>(0.64));
                 const auto info = QCoro::waitFor(node.nodeInfo(own, false));
                 // The node's public answer and its owner status must tell the same story: still
                 // syncing, 12,340 blocks behind, with 0.64 of the work done.
                 QCOMPARE(info.head, std::optional<node::NodeHead>(node::NodeHead::syncing));
                 QCOMPARE(info.behind, std::optional<std::int64_t>(12340));
                 QCOMPARE(p.model->startTab(), QStringLiteral("status"));
             }},
            {"ownDialog",
             [](Page& p, MockDeskNode& node) {
                 const QString own = ownDemoUrl(p.services->localApiPort());
                 QCOMPARE(p.prefs->prefs().typedNode, std::optional<QString>(own));
                 // The counterpart of the cases with a seeded secret: here it is missing, and that
                 // is when the owner dialog opens by itself.
                 QVERIFY(!QCoro::waitFor(node.hasOwnerSecret(own)));
                 QVERIFY(p.model->openOwnerDialog());
             }},
            {"ownDown",
             [](Page& p, MockDeskNode&) {
                 // The own node's panel is given the fail-over to the shipped public node.
                 const QVariantMap f = p.model->demoFailover();
                 // Read from the model, because this fail-over is handed to the panel by the page
                 // and does not come from the wallet.
                 QCOMPARE(f.value(QStringLiteral("from")).toString(), ownDemoUrl(p.services->localApiPort()));
                 QCOMPARE(f.value(QStringLiteral("to")).toString(),
                          korvo::app::net::NetworkPreset::nodeUrl().value_or(QString()));
                 QCOMPARE(f.value(QStringLiteral("since")).toDateTime(), QDateTime(QDate(2026, 10, 22), QTime(14, 2)));
                 // Guards the comparison with the preset's address: if no preset were set, both
                 // sides would be empty and would still compare as equal.
                 QVERIFY(!f.value(QStringLiteral("to")).toString().isEmpty());
             }},
            {"ownPeers",
             [](Page& p, MockDeskNode& node) {
                 const QString own = ownDemoUrl(p.services->localApiPort());
                 QVERIFY(QCoro::waitFor(node.hasOwnerSecret(own)));
                 // Unlike the syncing demonstration, this one has to be fully synced, and with a
                 // secret stored the dialog stays closed.
                 QVERIFY(QCoro::waitFor(node.ownerStatus(own, std::nullopt))->synced());
                 QCOMPARE(p.model->startTab(), QStringLiteral("peers"));
                 QVERIFY(!p.model->openOwnerDialog());
             }},
        };
        for (const Case& c : cases) {
            // A new node for each case, so nothing seeded by one demonstration reaches the next.
            // It is declared before the page, which keeps a plain pointer to it, and so it is
            // destroyed after the page.
            MockDeskNode node;
            Page p({server(kPublicA, ServiceHealth::ok)}, kPublicA, node::NodeHealthState::healthy,
                   QString::fromLatin1(c.demo), &node);
            p.settle();
            QCOMPARE(p.model->demo(), QVariant(QString::fromLatin1(c.demo)));
            // A failing QVERIFY inside a check returns only from that lambda. The failure is
            // recorded, and the loop goes on with the next demonstration.
            c.check(p, node);
        }
    }

    void withoutADemonstrationAnEarlierOverrideIsRemovedAndAnUnknownOneIsNone() {
        // Shared by all pages of this test on purpose: what a demonstration seeds stays in the
        // node after its page is gone, and the next page has to clear it.
        MockDeskNode node;
        {
            Page p({server(kPublicA, ServiceHealth::ok)}, kPublicA, node::NodeHealthState::healthy,
                   QStringLiteral("behind"), &node);
            // Proves that the override is really in place, so that the 0 expected further down
            // means it was removed and not that it never existed.
            QCOMPARE(QCoro::waitFor(node.nodeInfo(kPublicA, false)).behind, std::optional<std::int64_t>(12));
        }
        // No argument, an unknown name and a value of the wrong type are treated alike: no
        // demonstration, a clean node at 0 blocks behind and the normal start of the page.
        for (const QVariant& arg : {QVariant(), QVariant(QStringLiteral("sideways")), QVariant(3)}) {
            Page p({server(kPublicA, ServiceHealth::ok)}, kPublicA, node::NodeHealthState::healthy, arg, &node);
            QVERIFY(!p.model->demo().isValid());
            QCOMPARE(QCoro::waitFor(node.nodeInfo(kPublicA, false)).behind, std::optional<std::int64_t>(0));
            QVERIFY(!p.model->openListAtStart());
            QCOMPARE(p.model->startTab(), QStringLiteral("status"));
        }
    }

    void withTheRealNodeServiceOnlyThePagesOwnReactionsApply() {
        // The test's own node access stands for the real one: it has no seeding.
        for (const char* demo : {"ownSyncing", "behind", "down"}) {
            // No node access is passed, so the page uses its FoundNode and the answers come from
            // the table, which says healthy for A. A typed node or a lag would need a node that
            // can be seeded.
            Page p({server(kPublicA, ServiceHealth::ok)}, kPublicA, node::NodeHealthState::healthy,
                   QString::fromLatin1(demo));
            QVERIFY(!p.prefs->prefs().typedNode);
            QVERIFY(!p.prefs->prefs().builtin);
            // An equality of two conditions: "down" must show risk, and the other two must not.
            // The page brings about the "down" state by itself, so it works without seeding.
            QCOMPARE(p.model->statusState() == int(NodeTone::risk), QByteArray(demo) == "down");
        }
    }

    void thePortNoteOfAFailedPickIsShownOnce() {
        Page p({server(kPublicA, ServiceHealth::ok)}, kPublicA, node::NodeHealthState::healthy,
               QStringLiteral("pickFailed"));
        // The expected text is built with the services' own port, so the test holds whatever port
        // is set.
        const QString note = AppLocalizations::english().deskSetNodePortNote(p.services->localApiPort());
        QCOMPARE(p.model->errorText(), note);
        // A pick that succeeds clears it, and the note does not come back.
        p.services->answers[kPublicB] = node::NodeHealthState::healthy;
        p.model->pick(kPublicB);
        p.settle();
        QCOMPARE(p.wallet->switches, QStringList{kPublicB});
        // Settling after the pick gives the page every chance to apply its demonstration again;
        // the note must stay away even so.
        QCOMPARE(p.model->errorText(), QString());
    }

    void theServerListsDemonstrationInputFollowsTheSettingsFile() {
        // Two entries are the least that tell the rules apart: "removed" takes the last address of
        // the list, "picked" takes the second.
        const QStringList two{QStringLiteral("https://a.example.org"), QStringLiteral("https://b.example.org")};
        const QString shipped = QStringLiteral("https://shipped.example.org");
        QVERIFY(!panelDemoFor(std::nullopt, 3413, two, shipped));
        QVERIFY(!panelDemoFor(NodeDemo::behind, 3413, two, shipped));
        QCOMPARE(panelDemoFor(NodeDemo::removed, 3413, two, shipped)->remove, two.back());
        // With an empty list there is nothing to remove, so there is no input at all.
        QVERIFY(!panelDemoFor(NodeDemo::removed, 3413, {}, shipped));
        QCOMPARE(panelDemoFor(NodeDemo::picked, 3413, two, shipped)->pick, two.at(1));
        // The list has no second address, so the shipped one is picked in its place. With no
        // shipped address either, the next line still gets an input, but its pick is empty.
        QCOMPARE(panelDemoFor(NodeDemo::picked, 3413, {two.front()}, shipped)->pick, shipped);
        QCOMPARE(panelDemoFor(NodeDemo::picked, 3413, {}, QString())->pick, QString());
        const auto bad = panelDemoFor(NodeDemo::badAddress, 3413, two, shipped);
        // Only submit is set; the pick and remove parts stay empty, so this demonstration goes
        // through the address field alone.
        QVERIFY(bad->submit && !bad->pick && !bad->remove);

        // The panel removes a demonstration's address only once it is listed, and picks at once.
        ServerListPanelModel panel(ServerKind::node, systemDeskClock());
        QSignalSpy picked(&panel, &ServerListPanelModel::picked);
        ServerPanelDemo pick;
        pick.pick = kPublicB;
        panel.play(pick);
        // Checked right after play, without running events: the signal is sent from within the
        // call.
        QCOMPARE(picked.size(), 1);
        pick.pick = QString();
        panel.play(pick);
        // The count stays at 1, so an empty pick, as in the case with no list and no shipped
        // address, sends no signal.
        QCOMPARE(picked.size(), 1);
    }
};

// Creates a QCoreApplication without a display. The models and signals tested here need its event
// loop, but no windows.
QTEST_GUILESS_MAIN(SettingsModelsTest)
#include "settings_models_test.moc"
