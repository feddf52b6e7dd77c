// The facade's wallet-list side without a core: the first-setup marks and
// their marker file, wallets taken off the list and added back, the
// onboarding services over the facade, and which stored self-send counts
// as built but not posted, and the texts a failed send is told with.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <map>

#include "app_test_support.hpp"

#include "desk_errors.hpp"
#include "desk_test_support.hpp"
#include "fake_node.hpp"
#include "korvo_desk_wallet.hpp"
#include "korvo_onb_services.hpp"
#include "log/app_log.hpp"
#include "no_core_service.hpp"
#include "real_desk_start.hpp"
#include "session/wallet_registry.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;
using korvo::app::desk::facade::test_support::NoCore;

namespace {

using app_test::asset;
using app_test::wait;

class FacadeList : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto config = settings::AppConfig::fromText(asset("app-config.toml"));
        ASSERT_TRUE(config);
        auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
        ASSERT_TRUE(host);
        settings::setHostSettings(*host);
    }
    void SetUp() override {
        platform::AppLog::reset();
        service = std::make_shared<NoCore>();
        secrets = std::make_shared<korvo::app::desk::testing::SwitchableStore>();
    }
    std::unique_ptr<KorvoDeskWallet> facade() {
        return std::make_unique<KorvoDeskWallet>(DeskWalletInputs{
            FacadeService::standIn(service), dir.path(), secrets, {}, std::make_shared<ManualDeskClock>(), {}});
    }
    /// A listed wallet with its folder, as a made wallet leaves it.
    core::WalletEntry listedWallet(const QString& label) {
        core::WalletRegistry r(dir.path());
        EXPECT_TRUE(wait(r.load()));
        auto e = wait(r.add(label));
        EXPECT_TRUE(e);
        QDir().mkpath(e->dataDir + QStringLiteral("/korvo"));
        return *e;
    }
    std::vector<QString> listedIds() {
        core::WalletRegistry r(dir.path());
        EXPECT_TRUE(wait(r.load()));
        std::vector<QString> out;
        for (const auto& e : r.list()) out.push_back(e.id);
        return out;
    }

    QTemporaryDir dir;
    std::shared_ptr<NoCore> service;
    std::shared_ptr<korvo::app::desk::testing::SwitchableStore> secrets;
};

}  // namespace

TEST_F(FacadeList, SetupMarkFallsBackToTheFolderMarkerWhenTheStoreRefuses) {
    const auto entry = listedWallet(QStringLiteral("Two"));
    auto w = facade();
    const QString marker = entry.dataDir + QStringLiteral("/SETUP-DONE");
    EXPECT_FALSE(*wait(w->setupPending(entry.id))) << "nothing marked yet";
    ASSERT_TRUE(wait(w->setSetupPending(entry.id, true)));
    EXPECT_TRUE(*wait(w->setupPending(entry.id)));

    // The keyring locks before the setup ends: the marker notes it instead.
    secrets->locked = true;
    ASSERT_TRUE(wait(w->setSetupPending(entry.id, false)));
    EXPECT_TRUE(QFileInfo::exists(marker));
    secrets->locked = false;
    EXPECT_EQ(secrets->json(DeskStore::walletMetaKey(QStringLiteral("mainnet"), entry.id))["setupPending"], true)
        << "the store still says pending";
    EXPECT_FALSE(*wait(w->setupPending(entry.id))) << "the marker wins";

    // Marking it due again takes the marker away.
    ASSERT_TRUE(wait(w->setSetupPending(entry.id, true)));
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(*wait(w->setupPending(entry.id)));

    // Setting the mark due while the store refuses fails and leaves no marker.
    secrets->locked = true;
    EXPECT_FALSE(wait(w->setSetupPending(entry.id, true)));
    secrets->locked = false;

    EXPECT_FALSE(*wait(w->setupRestored(entry.id)));
    ASSERT_TRUE(wait(w->setSetupRestored(entry.id)));
    EXPECT_TRUE(*wait(w->setupRestored(entry.id)));
    EXPECT_FALSE(wait(w->setupPending(QStringLiteral("0123456789abcdef0123456789abcdef")))) << "an unknown id";
}

TEST_F(FacadeList, AWalletTakenOffTheListIsOfferedAndAddedBackUnderItsName) {
    const auto entry = listedWallet(QStringLiteral("Wallet 2"));
    auto w = facade();
    ASSERT_TRUE(wait(w->renameWallet(entry.id, QStringLiteral("Holidays"))));
    ASSERT_TRUE(wait(w->removeWallet(entry.id, WalletRemoval::list, QString())));
    EXPECT_TRUE(listedIds().empty());
    EXPECT_TRUE(QFileInfo(entry.dataDir).isDir()) << "its files stay";

    auto offered = wait(w->findRemoved());
    ASSERT_TRUE(offered) << offered.error().logText().toStdString();
    ASSERT_EQ(offered->size(), 1u);
    EXPECT_EQ(offered->front().id, entry.id);
    EXPECT_EQ(offered->front().name, QStringLiteral("Holidays"));
    EXPECT_FALSE(offered->front().current);

    auto gone = wait(w->addBack(QStringLiteral("ffffffffffffffffffffffffffffffff")));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().logText(), QStringLiteral("Wallet folder not found"));

    ASSERT_TRUE(wait(w->addBack(entry.id)));
    EXPECT_EQ(listedIds(), std::vector<QString>{entry.id});
    auto rows = wait(w->wallets());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().name, QStringLiteral("Holidays"));
    EXPECT_TRUE(wait(w->findRemoved())->empty());
}

TEST_F(FacadeList, TheFirstWalletOffTheListComesBackOnlyWhileTheCoreFindsIt) {
    const QString first = core::WalletRegistry::firstWalletDir(dir.path(), core::WalletChain::mainnet);
    QDir().mkpath(first + QStringLiteral("/korvo"));
    service->holding.insert(first);
    auto w = facade();
    ASSERT_EQ(wait(w->wallets())->size(), 1u) << "the first wallet is listed";
    ASSERT_TRUE(wait(w->removeWallet(KorvoDeskWallet::kLegacyId, WalletRemoval::list, QString())));
    EXPECT_TRUE(wait(w->wallets())->empty());
    auto offered = wait(w->findRemoved());
    ASSERT_TRUE(offered);
    ASSERT_EQ(offered->size(), 1u);
    EXPECT_EQ(offered->front().id, KorvoDeskWallet::kLegacyId);
    EXPECT_EQ(offered->front().name, QStringLiteral("Wallet 1"));

    ASSERT_TRUE(wait(w->addBack(KorvoDeskWallet::kLegacyId)));
    EXPECT_EQ(listedIds(), std::vector<QString>{KorvoDeskWallet::kLegacyId});

    // Gone from disk: adding it back lists nothing and is no failure.
    ASSERT_TRUE(wait(w->removeWallet(KorvoDeskWallet::kLegacyId, WalletRemoval::list, QString())));
    service->holding.clear();
    EXPECT_TRUE(wait(w->findRemoved())->empty());
    EXPECT_TRUE(wait(w->addBack(KorvoDeskWallet::kLegacyId)));
    EXPECT_TRUE(listedIds().empty());
}

// The data folder removed to start over while the keyring keeps the first
// wallet's vault: no wallet is listed, adopted or offered, so the start
// opens at the welcome page; with its folder back it is the wallet again.
TEST_F(FacadeList, AKeyringItemWhoseFolderIsGoneIsNoWallet) {
    const QString first = core::WalletRegistry::firstWalletDir(dir.path(), core::WalletChain::mainnet);
    service->holding.insert(first);
    {
        auto w = facade();
        auto rows = wait(w->wallets());
        ASSERT_TRUE(rows);
        EXPECT_TRUE(rows->empty());
        auto offered = wait(w->findRemoved());
        ASSERT_TRUE(offered);
        EXPECT_TRUE(offered->empty());
        EXPECT_TRUE(listedIds().empty()) << "nothing adopted into wallets.json";
        EXPECT_FALSE(QFileInfo::exists(first)) << "no folder made for it";
    }
    QDir().mkpath(first + QStringLiteral("/korvo"));
    auto w = facade();
    auto rows = wait(w->wallets());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().id, KorvoDeskWallet::kLegacyId);
    EXPECT_EQ(listedIds(), std::vector<QString>{KorvoDeskWallet::kLegacyId});
}

TEST_F(FacadeList, OnboardingServicesGoThroughTheFacade) {
    const auto entry = listedWallet(QStringLiteral("Two"));
    auto w = facade();
    KorvoOnbServices onb(w.get());
    ASSERT_TRUE(wait(onb.setSetupPending(entry.id, true)));
    EXPECT_TRUE(*wait(w->setupPending(entry.id))) << "the mark is the facade's, not kept for the run";
    ASSERT_TRUE(wait(onb.setSetupRestored(entry.id)));
    EXPECT_TRUE(*wait(onb.setupRestored(entry.id)));
    auto unlocked = wait(onb.unlockRemembered());
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(*unlocked, RememberedUnlock::notRemembered);

    // The facade tells a phrase nothing can confirm apart from a wrong one.
    auto phrase = app_test::kStandInPhrase.split(' ');
    auto reset = wait(onb.resetPassword(entry.id, QStringLiteral("a new password 1"), phrase));
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error().kind, DeskErrorKind::resetUnverifiable);
    auto bad = wait(onb.resetPassword(entry.id, QStringLiteral("a new password 1"), {QStringLiteral("abandon")}));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, DeskErrorKind::wrongPhrase);

    ASSERT_TRUE(wait(w->selectWallet(entry.id)));
    ASSERT_TRUE(wait(onb.setRelayOnStart(false)));
    auto prefs = wait(DeskStore(secrets).autostart(DeskStore::keyIdOf(entry.id)));
    ASSERT_TRUE(prefs);
    EXPECT_FALSE(prefs->murabox) << "stored for the selected wallet";
}

// A password remembered in a keyring that cannot be read now: the failure is
// told in the unlock page's own words in the window's language (never the
// plain failure), and the onboarding services answer it as unavailable.
TEST_F(FacadeList, ARememberedPasswordTheKeyringCannotReadIsToldInTheUnlockPagesWords) {
    const auto entry = listedWallet(QStringLiteral("Two"));
    RememberedPasswords kept(
        secrets, [this] { return dir.path() + QStringLiteral("/remember"); }, std::make_shared<ManualDeskClock>());
    ASSERT_TRUE(wait(kept.remember(entry.id, QStringLiteral("a password 1"))));
    auto w = facade();
    ASSERT_TRUE(*wait(w->isRemembered(entry.id)));
    secrets->locked = true;
    auto failed = wait(w->unlockRemembered());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, DeskErrorKind::unavailable);
    EXPECT_EQ(failed.error().logText(), QStringLiteral("Remembered password unavailable"));
    for (const QString& code : AppLocalizations::supportedLanguages()) {
        if (code == QLatin1String("en")) continue;
        auto c = AppLocalizations::lookup(code);
        ASSERT_TRUE(c);
        EXPECT_EQ(failed.error().text(**c), (*c)->deskOnbUnlockRememberedUnavailable()) << code.toStdString();
        EXPECT_NE(failed.error().text(**c), (*c)->deskErrSomethingWrong()) << code.toStdString();
    }
    KorvoOnbServices onb(w.get());
    auto unlocked = wait(onb.unlockRemembered());
    ASSERT_TRUE(unlocked) << unlocked.error().logText().toStdString();
    EXPECT_EQ(*unlocked, RememberedUnlock::unavailable);
    EXPECT_FALSE(w->isOpen());
}

// The onboarding services of a real run are the port's, and their node
// questions go to the port's built-in node: the probe of this computer's
// node, the start choice and the fallback answer stored; the settings' API
// port of the node.
TEST_F(FacadeList, TheOnboardingServicesAskThePortsBuiltInNode) {
    struct OwnNode : fakes::FakeDeskNode {
        bool startsWithApp{true};
        std::optional<bool> storedStart;
        QCoro::Task<bool> startWithApp() override { co_return startsWithApp; }
        NodeTask<void> setStartWithApp(bool on) override {
            storedStart = on;
            co_return {};
        }
        QCoro::Task<node::LocalNodeProbe> probe(std::optional<QString> url) override {
            node::LocalNodeProbe p;
            p.url = url.value_or(QStringLiteral("http://127.0.0.1:7413"));
            p.reachable = true;
            p.height = 1200;
            p.ours = true;
            co_return p;
        }
    };
    OwnNode node;
    std::shared_ptr<KorvoDeskWallet> w = facade();
    auto port = facadePort(w, &node);
    ASSERT_EQ(port->node, &node);
    // The facade lists the linked installations: the port offers them.
    EXPECT_EQ(port->devices, static_cast<DevicesApi*>(w.get()));
    OnbServices& onb = port->onboarding;
    EXPECT_EQ(onb.nodeApi(), &node);

    const NodeProbe probe = wait(onb.probe(std::nullopt));
    EXPECT_TRUE(probe.answered);
    EXPECT_TRUE(probe.own);
    EXPECT_EQ(probe.height, std::optional<std::int64_t>(1200));

    ASSERT_TRUE(wait(onb.setBuiltinChosen(false)));
    EXPECT_EQ(node.storedStart, std::optional<bool>(false));
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    ASSERT_TRUE(wait(onb.setFallbackConsent(true, at)));
    EXPECT_EQ(node.choice.consent, korvo::app::node::FallbackConsent::accepted);
    EXPECT_EQ(node.choice.at, std::optional<QDateTime>(at));

    auto host = settings::hostSettings();
    ASSERT_TRUE(host);
    EXPECT_EQ(onb.localApiPort(), host->localNodeApiPort());
    auto move = wait(onb.useBuiltInNode());
    ASSERT_TRUE(move);
    EXPECT_EQ(*move, BuiltInNodeMove{}) << "the wallet's own switch starts the built-in node";
    EXPECT_FALSE(onb.builtinChosen()) << "starting with the application is not the wallet's node now";
}

// The unlock page's count of wrong passwords outlives the run in the
// desktop store, a count a wallet; without a store it is none.
TEST_F(FacadeList, TheUnlockPagesWrongPasswordCountIsKeptInTheDesktopStore) {
    const auto entry = listedWallet(QStringLiteral("Two"));
    auto w = facade();
    KorvoOnbServices bare(w.get());
    wait(bare.setUnlockFailures(entry.id, 4));
    EXPECT_EQ(wait(bare.unlockFailures(entry.id)), 0u);

    auto store = std::make_shared<DeskStore>(secrets);
    {
        KorvoOnbServices onb(w.get());
        onb.setStore(store);
        wait(onb.setUnlockFailures(entry.id, 4));
    }
    KorvoOnbServices next(w.get());  // the next run
    next.setStore(store);
    EXPECT_EQ(wait(next.unlockFailures(entry.id)), 4u);
    EXPECT_EQ(wait(next.unlockFailures(QStringLiteral("other"))), 0u);
    wait(next.setUnlockFailures(entry.id, 0));
    EXPECT_EQ(wait(next.unlockFailures(entry.id)), 0u);
    EXPECT_FALSE(*wait(secrets->read(QStringLiteral("desk.unlock_failures.") + entry.id)))
        << "a cleared count leaves no item";
    // A damaged item reads as no count.
    wait(secrets->write(QStringLiteral("desk.unlock_failures.") + entry.id, QStringLiteral("many")));
    EXPECT_EQ(wait(next.unlockFailures(entry.id)), 0u);
}

TEST(SelfSends, TheStoredButUnpostedSendIsTheSmallestNewLiveId) {
    auto entry = [](std::optional<std::int64_t> id, core::TxStatus status = core::TxStatus::awaitingConfirmation) {
        core::TxEntry e;
        e.txId = id;
        e.status = status;
        return e;
    };
    const std::set<std::int64_t> before{1, 2};
    struct Case {
        const char* name;
        std::vector<core::TxEntry> after;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases{
        {"nothing new", {entry(1), entry(2)}, std::nullopt},
        {"one new", {entry(1), entry(2), entry(3)}, 3},
        {"a send and its receipt: the smaller", {entry(5), entry(1), entry(4), entry(2)}, 4},
        {"a build the core took back", {entry(1), entry(2), entry(3, core::TxStatus::cancelled)}, std::nullopt},
        {"rows without a local id", {entry(std::nullopt), entry(1)}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(KorvoDeskWallet::storedNotPosted(before, c.after), c.expected) << c.name;
}

namespace {

/// Puts the settings of the suite back (and forgets the shipped ones) when the test ends.
struct KeptSettings {
    settings::HostSettings s;
    ~KeptSettings() {
        settings::resetHostSettings();
        settings::setHostSettings(s);
    }
};

}  // namespace

TEST_F(FacadeList, AnAddedNodeIsListedOnceAsOwnWithItsCheckUntilItsHeightGoesStale) {
    const auto original = settings::hostSettings();
    ASSERT_TRUE(original);
    // The shipped list gives the public nodes; the settings in use add the user's own.
    settings::setShippedHostSettings(*original);
    const KeptSettings restore{*original};
    auto clock = std::make_shared<ManualDeskClock>();
    KorvoDeskWallet w(DeskWalletInputs{FacadeService::standIn(service), dir.path(), secrets, {}, clock, {}});
    auto shipped = wait(w.nodes().nodes());
    ASSERT_TRUE(shipped);
    ASSERT_FALSE(shipped->empty());
    EXPECT_FALSE(shipped->front().own);

    NodeServer added;
    added.url = QStringLiteral("http://10.0.0.5:7413");
    added.name = QStringLiteral("Lab");
    added.health = ServiceHealth::ok;
    added.latencyMs = 40;
    added.height = 1234;
    added.version = QStringLiteral("5.3.1");
    added.own = true;
    ASSERT_TRUE(wait(w.nodes().addNode(added)));
    ASSERT_TRUE(wait(w.nodes().addNode(added))) << "adding it again changes nothing";
    // A node the list already holds is not listed a second time.
    NodeServer again = shipped->front();
    ASSERT_TRUE(wait(w.nodes().addNode(again)));
    auto list = wait(w.nodes().nodes());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), shipped->size() + 1);
    const auto& own = list->back();
    EXPECT_EQ(own.url, added.url);
    EXPECT_EQ(own.name, QStringLiteral("10.0.0.5"));
    EXPECT_TRUE(own.own);
    EXPECT_EQ(own.health, ServiceHealth::ok);
    EXPECT_EQ(own.latencyMs, 40);
    EXPECT_EQ(own.height, 1234);
    EXPECT_EQ(own.version, QStringLiteral("5.3.1"));
    auto servers = settings::hostSettings();
    ASSERT_TRUE(servers);
    const auto inFile = servers->nodeServers();
    EXPECT_EQ(std::count_if(inFile.begin(), inFile.end(), [&](const auto& n) { return n.url == added.url; }), 1)
        << "the settings file holds it once";

    // Five minutes on, the height is no longer shown; health and version stay.
    clock->advance(std::chrono::seconds(301));
    list = wait(w.nodes().nodes());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->back().health, ServiceHealth::ok);
    EXPECT_FALSE(list->back().height);
    EXPECT_EQ(list->back().version, QStringLiteral("5.3.1"));

    // Before the settings file is loaded nothing can be added.
    settings::resetHostSettings();
    auto refused = wait(w.nodes().addNode(added));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().logText(),
              QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)"));
    EXPECT_EQ(refused.error().text(AppLocalizations::english()), AppLocalizations::english().deskErrSettingsNotRead());
}

// The list's own checks ask the user's nodes and the public ones elsewhere,
// never the shipped first node: the built-in node's address, where nothing of
// a wallet on another node answers (or another program does).
TEST_F(FacadeList, TheListAsksTheUsersNodesButNeverTheShippedAddressOfTheBuiltInNode) {
    const auto original = settings::hostSettings();
    ASSERT_TRUE(original);
    const KeptSettings restore{*original};
    const QString shippedFirst = QStringLiteral("http://127.0.0.1:7413");
    struct Case {
        QString url;
        bool asked;
    };
    const std::vector<Case> cases{
        {QStringLiteral("https://node.remote.example"), true},  // the user's node, elsewhere
        {QStringLiteral("http://127.0.0.1:24413"), true},       // a node here the user added
        {shippedFirst, false},                                  // the shipped built-in address
    };
    auto config = settings::AppConfig::fromText(asset("app-config.toml"));
    ASSERT_TRUE(config);
    QString text = asset("settings.default.toml");
    ASSERT_TRUE(text.contains(QLatin1Char('"') + shippedFirst + QLatin1Char('"')));
    auto shipped = settings::HostSettings::fromText(text, *config);
    ASSERT_TRUE(shipped);
    settings::setShippedHostSettings(*shipped);
    text.replace(QLatin1Char('"') + shippedFirst + QLatin1Char('"'),
                 QStringLiteral("\"%1\", \"%2\"").arg(cases[0].url, cases[1].url));
    auto mine = settings::HostSettings::fromText(text, *config);
    ASSERT_TRUE(mine);
    settings::setHostSettings(*mine);

    auto clock = std::make_shared<ManualDeskClock>();
    DeskWalletInputs inputs{FacadeService::standIn(service), dir.path(), secrets, {}, clock, {}, {}};
    std::map<QString, int> asked;
    inputs.nodeTip = [&asked](core::WalletConfig c) -> QCoro::Task<core::AppResult<core::NodeTip>> {
        ++asked[c.nodeUrl.value_or(QString())];
        co_return core::NodeTip{1445, QStringLiteral("5.3.1"), true, std::nullopt};
    };
    KorvoDeskWallet w(std::move(inputs));
    const auto checkedRound = [&](int round) {
        auto list = wait(w.nodes().nodes());
        ASSERT_TRUE(list);
        for (const auto& c : cases)
            EXPECT_TRUE(std::any_of(list->begin(), list->end(), [&](const NodeServer& n) { return n.url == c.url; }))
                << c.url.toStdString() << " is listed";
        // The checks asked for end with the change they announce.
        QElapsedTimer waited;
        waited.start();
        const auto done = [&] {
            return std::all_of(cases.begin(), cases.end(),
                               [&](const Case& c) { return !c.asked || asked[c.url] == round; });
        };
        while (!done() && waited.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        for (const auto& c : cases)
            EXPECT_EQ(asked[c.url], c.asked ? round : 0) << c.url.toStdString() << " in round " << round;
        // The address never asked reads as unknown, not as a check that never ends.
        list = wait(w.nodes().nodes());
        ASSERT_TRUE(list);
        for (const auto& n : *list)
            EXPECT_EQ(n.health, n.url == shippedFirst ? ServiceHealth::off : ServiceHealth::ok) << n.url.toStdString();
    };
    // No wallet is open yet (a fresh installation's first setup), then the checks fall due again.
    checkedRound(1);
    clock->advance(std::chrono::seconds(61));
    checkedRound(2);
}

// Saved settings reach the network gate: the network mode, the payment
// methods and the experimental features.
TEST_F(FacadeList, SavedSettingsReachTheNetworkGate) {
    struct Restore {
        ~Restore() {
            net::NetGate::set(platform::NetworkMode::standard);
            net::NetGate::setPayments(net::PaymentPrefs{});
            net::NetGate::setExperimental(platform::AdvancedPrefs{});
        }
    } restore;
    auto w = facade();
    auto read = wait(w->settings().settings());
    ASSERT_TRUE(read);
    struct Case {
        const char* what;
        platform::NetworkMode mode;
        bool murabox, linkHttp, invoices;
    };
    const Case cases[] = {
        {"offline", platform::NetworkMode::offline, true, false, false},
        {"Tor only, relay payments off", platform::NetworkMode::torOnly, false, true, true},
        {"back to standard", platform::NetworkMode::standard, true, true, false},
    };
    for (const auto& c : cases) {
        DeskSettings next = *read;
        next.advanced =
            next.advanced.withMode(c.mode).withExperimental(platform::AdvancedFeature::invoices, c.invoices);
        next.payments.murabox = c.murabox;
        next.payments.linkHttp = c.linkHttp;
        next.directHttp = !c.linkHttp;
        ASSERT_TRUE(wait(w->settings().saveSettings(next))) << c.what;
        EXPECT_EQ(net::NetGate::mode(), c.mode) << c.what;
        EXPECT_EQ(net::NetGate::murabox(), c.murabox) << c.what;
        EXPECT_EQ(net::NetGate::payments().linkHttp, c.linkHttp) << c.what;
        EXPECT_EQ(net::NetGate::invoicesOn, c.invoices) << c.what;
    }
}

// The experimental features stored by an earlier run reach the gate when the
// settings are read, before anything is saved: the pairing service and its
// collection ask the gate, not the settings.
TEST_F(FacadeList, StoredExperimentalFeaturesReachTheGateOnTheFirstRead) {
    struct Restore {
        ~Restore() { net::NetGate::setExperimental(platform::AdvancedPrefs{}); }
    } restore;
    struct Case {
        const char* what;
        bool pairing, invoices;
    };
    const Case cases[] = {
        {"pairing and invoices on", true, true},
        {"pairing on", true, false},
        {"both off again", false, false},
    };
    for (const auto& c : cases) {
        {
            auto earlier = facade();
            auto read = wait(earlier->settings().settings());
            ASSERT_TRUE(read) << c.what;
            DeskSettings next = *read;
            next.advanced = next.advanced.withExperimental(platform::AdvancedFeature::pairing, c.pairing)
                                .withExperimental(platform::AdvancedFeature::invoices, c.invoices);
            ASSERT_TRUE(wait(earlier->settings().saveSettings(next))) << c.what;
        }
        // A new run whose gate says the opposite of what is stored.
        platform::AdvancedPrefs opposite;
        if (!c.pairing)
            opposite = opposite.withExperimental(platform::AdvancedFeature::pairing, true)
                           .withExperimental(platform::AdvancedFeature::invoices, true);
        net::NetGate::setExperimental(opposite);
        auto w = facade();
        ASSERT_TRUE(wait(w->settings().settings())) << c.what;
        EXPECT_EQ(net::NetGate::pairingOn, c.pairing) << c.what;
        EXPECT_EQ(net::NetGate::invoicesOn, c.invoices) << c.what;
    }
}

// A network mode and payment methods stored by an earlier run hold from the
// first read: after a restart in Offline or Tor-only mode nothing may leave
// directly before the user next saves the settings.
TEST_F(FacadeList, StoredNetworkModeAndPaymentsReachTheGateOnTheFirstRead) {
    struct Restore {
        ~Restore() {
            net::NetGate::set(platform::NetworkMode::standard);
            net::NetGate::setPayments(net::PaymentPrefs{});
        }
    } restore;
    struct Case {
        const char* what;
        platform::NetworkMode mode;
        bool murabox;
    };
    const Case cases[] = {
        {"offline", platform::NetworkMode::offline, true},
        {"Tor only, relay payments off", platform::NetworkMode::torOnly, false},
        {"standard again", platform::NetworkMode::standard, true},
    };
    for (const auto& c : cases) {
        {
            auto earlier = facade();
            auto read = wait(earlier->settings().settings());
            ASSERT_TRUE(read) << c.what;
            DeskSettings next = *read;
            next.advanced = next.advanced.withMode(c.mode);
            next.payments.murabox = c.murabox;
            ASSERT_TRUE(wait(earlier->settings().saveSettings(next))) << c.what;
        }
        // A new run whose gate says the opposite of what is stored.
        net::NetGate::set(c.mode == platform::NetworkMode::standard ? platform::NetworkMode::offline
                                                                    : platform::NetworkMode::standard);
        net::PaymentPrefs opposite;
        opposite.murabox = !c.murabox;
        net::NetGate::setPayments(opposite);
        auto w = facade();
        ASSERT_TRUE(wait(w->settings().settings())) << c.what;
        EXPECT_EQ(net::NetGate::mode(), c.mode) << c.what;
        EXPECT_EQ(net::NetGate::murabox(), c.murabox) << c.what;
        EXPECT_EQ(net::NetGate::check(QStringLiteral("refresh")).has_value(), c.mode != platform::NetworkMode::offline)
            << c.what;
    }
}

// A failed send to an address is told by the way it went and by whether the
// payment was stored before it failed: only a stored one waits in Activity.
TEST(SendFailureText, FollowsTheWayTheFailureAndWhetherThePaymentWasStored) {
    auto walletError = [](core::WalletErrorKind kind, QString message = {}) {
        core::AppError e;
        e.wallet = core::WalletError{kind, std::move(message)};
        return e;
    };
    using WK = core::WalletErrorKind;
    const auto transport = walletError(WK::transportFailed, QStringLiteral("connection refused"));
    const QString waits = QStringLiteral(" The payment waits in Activity; cancel it there to free the coins.");
    struct Case {
        const char* what;
        SendWay way;
        core::AppError error;
        bool stored;
        QString address;
        bool contact;
        DeskErrorKind kind;
        QString text;
    };
    const Case cases[] = {
        {"HTTP, stored", SendWay::http, transport, true, QStringLiteral("http://127.0.0.1:9/"), false,
         DeskErrorKind::sendNotDelivered, QStringLiteral("The recipient’s wallet did not answer or refused.") + waits},
        {"HTTP, nothing stored", SendWay::http, transport, false, QStringLiteral("http://127.0.0.1:9/"), false,
         DeskErrorKind::sendFailed, QStringLiteral("The recipient’s wallet did not answer or refused.")},
        {"Tor, nothing stored", SendWay::tor, transport, false, QStringLiteral("abc.onion"), false,
         DeskErrorKind::sendFailed, QStringLiteral("The recipient’s wallet did not answer or refused.")},
        {"relay on its own port", SendWay::relay, transport, true, QStringLiteral(" key@Relay.Example:8443 "), false,
         DeskErrorKind::sendNotDelivered, QStringLiteral("Not delivered: relay.example:8443 did not answer.") + waits},
        {"relay on port 443", SendWay::relay, transport, true, QStringLiteral("key@relay.example:443"), false,
         DeskErrorKind::sendNotDelivered, QStringLiteral("Not delivered: relay.example did not answer.") + waits},
        {"relay address without a relay", SendWay::relay, transport, true, QStringLiteral("key"), false,
         DeskErrorKind::sendNotDelivered, QStringLiteral("Not delivered.") + waits},
        {"relay, nothing stored", SendWay::relay, transport, false, QStringLiteral("key@relay.example"), false,
         DeskErrorKind::sendFailed, QStringLiteral("Murabox server not reachable")},
        {"cancelled by the lock", SendWay::http, walletError(WK::other, QStringLiteral("The send was cancelled")), true,
         QStringLiteral("http://127.0.0.1:9/"), false, DeskErrorKind::sendNotDelivered,
         QStringLiteral("Interrupted by the lock. It may have gone out: check Activity after unlocking.")},
        {"another failure, stored: its reason, one final full stop dropped", SendWay::tor, walletError(WK::walletBusy),
         true, QStringLiteral("abc.onion"), false, DeskErrorKind::sendNotDelivered,
         QStringLiteral("Wallet busy. Try again in a moment.") + waits},
        {"another failure, nothing stored", SendWay::tor, walletError(WK::onionUnreachable), false,
         QStringLiteral("abc.onion"), false, DeskErrorKind::sendFailed,
         deskErrorText(walletError(WK::onionUnreachable))},
        {"through a paired contact", SendWay::relay, transport, false, QStringLiteral("key@relay.example"), true,
         DeskErrorKind::sendFailed, QStringLiteral("Murabox server not reachable")},
    };
    auto de = AppLocalizations::lookup(QStringLiteral("de"));
    ASSERT_TRUE(de);
    for (const auto& c : cases) {
        const DeskError e = sendFailureOf(c.way, c.error, c.stored, c.address, c.contact);
        EXPECT_EQ(e.kind, c.kind) << c.what;
        EXPECT_EQ(e.logText(), c.text) << c.what;
        EXPECT_NE(e.text(**de), e.logText()) << c.what << ": told in the screen's language too";
    }
}

// A failed password change says which password opens the wallet: the
// current one when the core refused or failed before the new vault was
// read back, either of them when the store's last write could not be
// confirmed.
TEST(PasswordChangeText, SaysWhichPasswordOpensTheWallet) {
    auto walletError = [](core::WalletErrorKind kind, QString message = {}) {
        core::AppError e;
        e.wallet = core::WalletError{kind, std::move(message)};
        return e;
    };
    using WK = core::WalletErrorKind;
    const auto& en = AppLocalizations::english();
    struct Case {
        const char* what;
        core::AppError error;
        DeskErrorKind kind;
        QString text;
    };
    const std::vector<Case> cases{
        {"wrong current password", walletError(WK::wrongPassword, QStringLiteral("wrong password")),
         DeskErrorKind::wrongPassword, deskErrorText(walletError(WK::wrongPassword, QStringLiteral("wrong password")))},
        {"new password refused", walletError(WK::invalidArgument, QStringLiteral("too short")), DeskErrorKind::other,
         en.deskErrPasswordShort()},
        {"store write failed, read back the old vault",
         walletError(WK::io, QStringLiteral("secret store: write failed")), DeskErrorKind::other,
         en.deskErrPasswordNotChanged()},
        {"store write failed and could not be read back",
         walletError(WK::io, QStringLiteral("the app's store may or may not hold the new password: the next unlock "
                                            "takes the one that opens")),
         DeskErrorKind::other, en.deskSetDlgPwOutcomeUnknown()},
        {"another failure", walletError(WK::other, QStringLiteral("boom")), DeskErrorKind::other,
         en.deskErrPasswordNotChanged()},
    };
    for (const auto& c : cases) {
        const DeskError e = passwordChangeError(c.error);
        EXPECT_EQ(e.kind, c.kind) << c.what;
        EXPECT_EQ(e.text(en), c.text) << c.what;
    }
}
