// The onboarding flow over the demonstration wallet: the shared rules, the
// phrase entry, and each page's model driven through its main paths, its
// failures and the faults the pages must not have (a phrase kept in the
// navigation history, a stale probe answer, a save left busy, unthrottled
// password attempts).
#include <QSignalSpy>
#include <QtTest>

#include <set>

#include "create_model.hpp"
#include "desk_controller.hpp"
#include "desk_nav.hpp"
#include "desk_server_lists.hpp"
#include "fake_capabilities.hpp"
#include "fake_node.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "mock_desk_wallet.hpp"
#include "onb_parts.hpp"
#include "phrase_entry.hpp"
#include "remove_wallet_model.hpp"
#include "reset_model.hpp"
#include "restore_model.hpp"
#include "settings/settings_globals.hpp"
#include "settings/settings_read.hpp"
#include "setup_model.hpp"
#include "unlock_model.hpp"

using namespace korvo::app::desk;
using namespace korvo::app::desk::onboarding;
using namespace std::chrono_literals;
namespace settings = korvo::app::settings;

namespace {

// Reads a shipped file from the folder named at build time. A missing file ends the whole run,
// since the settings built from it are needed by each Run.
QString asset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

// The application's config comes first, because the host settings are parsed against it. The
// result is stored for the whole process, and Run's constructor dereferences it, so this must have
// run before the first Run is built.
void loadShippedSettings() {
    auto config = settings::AppConfig::fromText(asset("app-config.toml"));
    if (!config) qFatal("app-config.toml does not load");
    auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
    if (!host) qFatal("settings.toml does not load");
    settings::setHostSettings(*host);
}

/// Counters and failures a test sets on the demonstration wallet (without waits).
struct TestWallet {
    // Counts attempts that reached the wallet, right or wrong, so a test can tell a page that
    // waited by itself from one that asked at once.
    int unlocks{0};
    bool failCreate{false};
    /// Listings of the wallets that fail from now on.
    int failListings{0};
    bool failRelay{false};
    bool failRemove{false};
    bool failListening{false};
    /// Nodes the wallet refuses to switch to.
    QStringList refuseNodes;
    /// While set, a node switch takes a second of this clock.
    std::shared_ptr<ManualDeskClock> slowNodes;
    /// The wallet listed with its folder gone.
    QString missingId;
    // Each requested switch in order, noted before any wait or refusal. A switch that failed is
    // listed too, as is the switch back after a failed save.
    QStringList nodeSwitches;
    // Filled just before a removal is passed on, so a removal refused by failRemove leaves no
    // entry.
    QStringList removed;
    /// Listed before the demonstration's own nodes.
    std::vector<NodeServer> extraNodes;
    /// The list holds the extra nodes alone.
    bool onlyExtraNodes{false};
    /// The start the last restore was given, and the day it came from.
    std::optional<std::int64_t> restoredFrom;
    // Stays null after a restore that gave a height instead of a day.
    QDateTime restoredDay;
};

// Wraps the demonstration's wallets and shares one TestWallet with the Run. The flags are read at
// each call, so a test can turn a failure on or off while a page is already open.
class TestWallets : public fakes::ForwardingWallets {
  public:
    TestWallets(WalletsApi& to, std::shared_ptr<TestWallet> t) : ForwardingWallets(to), t_(std::move(t)) {}
    DeskTask<void> restoreWallet(QString name, QString password, QStringList words,
                                 std::optional<std::int64_t> from) override {
        t_->restoredFrom = from;
        // Cleared here so that a restore by height does not keep the day of an earlier restore.
        t_->restoredDay = {};
        co_return co_await ForwardingWallets::restoreWallet(name, password, words, from);
    }
    // Goes through this class's own restoreWallet(), so the start height is recorded on this path
    // as well.
    DeskTask<void> restoreWalletFromDay(QString name, QString password, QStringList words, std::int64_t estimate,
                                        QDateTime day) override {
        auto restoring = restoreWallet(name, password, words, estimate);
        auto done = co_await restoring;
        // Must come after the await: the nested restore clears the day, and an earlier assignment
        // would be lost.
        t_->restoredDay = day;
        co_return done;
    }
    DeskTask<std::vector<WalletEntry>> wallets() override {
        // Counts down, so a value of 1 fails the next listing and lets the one after it through.
        if (t_->failListings > 0) {
            --t_->failListings;
            co_return std::unexpected(toldAs(QStringLiteral("The wallet list could not be read.")));
        }
        auto list = co_await ForwardingWallets::wallets();
        // The mark is assigned for each entry rather than only set, so changing missingId also
        // takes the mark off the wallet named before. A failed listing is passed on unchanged.
        if (list)
            for (auto& e : *list) e.missing = e.id == t_->missingId;
        co_return list;
    }
    DeskTask<void> removeWallet(QString id, WalletRemoval removal, QString password) override {
        if (t_->failRemove) co_return std::unexpected(toldAs(QStringLiteral("The wallet list could not be saved.")));
        t_->removed << id;
        co_return co_await ForwardingWallets::removeWallet(id, removal, password);
    }
    DeskTask<QStringList> createWallet(QString name, QString password) override {
        if (t_->failCreate) co_return std::unexpected(toldAs(QStringLiteral("disk full")));
        co_return co_await ForwardingWallets::createWallet(name, password);
    }
    DeskTask<bool> unlock(QString password, bool remember) override {
        ++t_->unlocks;
        co_return co_await ForwardingWallets::unlock(password, remember);
    }

  private:
    std::shared_ptr<TestWallet> t_;
};

// Adds three things to the demonstration's nodes: a listing the test can shape, a log of the
// switches, and switches that can be slow or refused.
class TestNodes : public fakes::ForwardingNodes {
  public:
    TestNodes(NodesApi& to, std::shared_ptr<TestWallet> t) : ForwardingNodes(to), t_(std::move(t)) {}
    DeskTask<std::vector<NodeServer>> nodes() override {
        auto listing = ForwardingNodes::nodes();
        auto list = co_await listing;
        // The demonstration's nodes are dropped before the test's own are inserted; the other way
        // round the extra nodes would go as well.
        if (list && t_->onlyExtraNodes) list->clear();
        if (list) list->insert(list->begin(), t_->extraNodes.begin(), t_->extraNodes.end());
        co_return list;
    }
    DeskTask<void> useNode(QString url) override {
        t_->nodeSwitches << url;
        // The clock is copied into this call. A test can reset slowNodes while a switch is
        // sleeping: that switch still ends on its clock, and the next one does not wait.
        if (auto clock = t_->slowNodes) {
            auto sleeping = clock->sleep(1000ms);
            co_await std::move(sleeping);
        }
        // Judged after the wait and before forwarding, so a refused switch leaves the wallet on
        // the node it had.
        if (t_->refuseNodes.contains(url)) co_return std::unexpected(toldAs(QStringLiteral("node refused.")));
        auto switching = ForwardingNodes::useNode(url);
        co_return co_await std::move(switching);
    }

  private:
    std::shared_ptr<TestWallet> t_;
};

// Both failures return before the call is forwarded, so a refused relay or listener changes
// nothing in the demonstration wallet behind it.
class TestReceiving : public fakes::ForwardingReceiving {
  public:
    TestReceiving(ReceivingApi& to, std::shared_ptr<TestWallet> t) : ForwardingReceiving(to), t_(std::move(t)) {}
    DeskTask<void> useMurabox(QString domain) override {
        if (t_->failRelay) co_return std::unexpected(toldAs(QStringLiteral("relay refused.")));
        co_return co_await ForwardingReceiving::useMurabox(domain);
    }
    DeskTask<void> setListening(bool on) override {
        if (t_->failListening) co_return std::unexpected(toldAs(QStringLiteral("listener refused.")));
        auto setting = ForwardingReceiving::setListening(on);
        co_return co_await std::move(setting);
    }

  private:
    std::shared_ptr<TestWallet> t_;
};

/// Services whose node probe answers after a delay on the test clock.
class SlowProbe : public MemoryOnbServices {
  public:
    SlowProbe(DeskWalletApi* api, std::shared_ptr<ManualDeskClock> clock)
        : MemoryOnbServices(api), clock_(std::move(clock)) {}
    // Answers one second later on the test clock. Without an address it is the automatic look,
    // which finds nothing; with a typed address it answers.
    QCoro::Task<NodeProbe> probe(std::optional<QString> url) override {
        // Copied into the coroutine, which after the sleep uses just its own locals and parameter,
        // not this object.
        auto clock = clock_;
        co_await clock->sleep(1000ms);
        NodeProbe p;
        p.url = url.value_or(QStringLiteral("http://127.0.0.1:3413"));
        p.answered = url.has_value();
        p.version = QStringLiteral("5.3.1");
        co_return p;
    }
    /// What a typed node and a typed relay answer; none: nothing answers.
    std::optional<korvo::app::node::NodeInfo> nodeAnswer;
    // Three outcomes: true when the relay answers, false when nothing does, and the error when the
    // probe could not be run at all. The pages word the last two differently.
    std::expected<bool, korvo::app::net::ProbeNotRun> relayAnswer{false};
    // Typed nodes and relays in the order they were tested. The timed probe() is not recorded
    // here.
    QStringList asked;
    QCoro::Task<std::optional<korvo::app::node::NodeInfo>> checkNode(QString url) override {
        asked << url;
        co_return std::optional<korvo::app::node::NodeInfo>(nodeAnswer);
    }
    QCoro::Task<std::expected<bool, korvo::app::net::ProbeNotRun>> relayReachable(
        korvo::app::net::MuraboxRelay relay) override {
        asked << relay.label();
        co_return std::expected<bool, korvo::app::net::ProbeNotRun>(relayAnswer);
    }
    bool failPref{false};
    bool failStart{false};
    DeskTask<void> setBuiltinChosen(bool on) override {
        // A failure with a text of the catalogue, so that its language shows.
        if (failPref)
            co_return std::unexpected(
                DeskError::l10n([](const AppLocalizations& l) { return l.deskErrSomethingWrong(); }));
        // Reached when no failure is set. A refused choice never gets to the base class, so
        // builtinChosen() keeps its earlier value.
        auto storing = MemoryOnbServices::setBuiltinChosen(on);
        co_return co_await std::move(storing);
    }
    DeskTask<void> setRelayOnStart(bool on) override {
        if (failStart) co_return std::unexpected(toldAs(QStringLiteral("start choice not stored.")));
        auto storing = MemoryOnbServices::setRelayOnStart(on);
        co_return co_await std::move(storing);
    }
    bool failMark{false};
    DeskTask<void> setSetupPending(QString id, bool pending) override {
        // Fails the clearing of the mark but not the setting of it, so a test can still put the
        // mark in place while failMark is on.
        if (failMark && !pending) co_return std::unexpected(toldAs(QStringLiteral("store locked.")));
        co_return co_await MemoryOnbServices::setSetupPending(id, pending);
    }
    // The whole error rather than a flag, because the reset page picks its next step by the
    // error's kind.
    std::optional<DeskError> resetFailure;
    DeskTask<void> resetPassword(QString id, QString pw, QStringList words) override {
        if (resetFailure) co_return std::unexpected(*resetFailure);
        co_return co_await MemoryOnbServices::resetPassword(id, pw, words);
    }

  private:
    std::shared_ptr<ManualDeskClock> clock_;
};

/// A stopped built-in node whose store can refuse the fallback answer; it
/// keeps the starts and the reused folders it was asked for.
class ConsentNode : public fakes::FakeDeskNode {
  public:
    // The state must be present: start() and moveFolder() both dereference it to make a changed
    // copy.
    ConsentNode() { shown = korvo::app::node::LocalNodeState{}; }
    bool refuse{false};
    NodeTask<void> setFallbackChoice(FallbackChoice answer) override {
        // Refused before the base class is called, so the earlier answer remains the stored one.
        if (refuse) co_return std::unexpected(DeskNodeError{QStringLiteral("keyring locked.")});
        auto storing = FakeDeskNode::setFallbackChoice(std::move(answer));
        co_return co_await std::move(storing);
    }
    // Notes the action, then shows a copy of the state with the phase set to starting, so whoever
    // watches the node sees the launch.
    NodeTask<void> start() override {
        actions_ << QStringLiteral("start");
        korvo::app::node::LocalNodeState s = *shown;
        s.phase = korvo::app::node::LocalNodePhase::starting;
        show(std::move(s));
        co_return {};
    }
    // Logged in the same list as start(), which lets a test check that the folder was put in use
    // before the node was launched.
    NodeTask<void> reuseChainData(korvo::app::node::ChainDataInfo candidate) override {
        actions_ << QStringLiteral("reuse point ") + candidate.path;
        co_return {};
    }
    void moveFolder(QString to) {
        korvo::app::node::LocalNodeState s = *shown;
        s.folder = std::move(to);
        show(std::move(s));
    }
    const QStringList& actions() const { return actions_; }

  private:
    QStringList actions_;
};

/// The built-in node, with ports another program holds.
class HeldPortsNode : public ConsentNode {
  public:
    std::set<int> used;
    QCoro::Task<bool> portInUse(int port) override { co_return used.contains(port); }
};

/// One run of the application: wallet, clock, controller, navigation, services.
struct Run {
    // Members are destroyed from the last to the first. The services hold a plain pointer to the
    // api, so the api has to be declared before them.
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<TestWallet> wallet = std::make_shared<TestWallet>();
    /// The demonstration's capabilities, with the wallets, nodes and receiving the test sets.
    DeskWalletApiPtr api;
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<DeskNav> nav;
    std::shared_ptr<SlowProbe> services;

    // Builds the demonstration wallet on the test clock without waits, then replaces three of its
    // capabilities by wrappers that forward to the originals. Controller, wallet, wrappers and
    // services share the one clock, so settle() moves them together.
    Run() {
        auto demo = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
        auto parts = fakes::overridesOf(demo);
        parts.wallets = &fakes::kept(parts, std::make_shared<TestWallets>(demo->wallets, wallet));
        parts.nodes = &fakes::kept(parts, std::make_shared<TestNodes>(demo->nodes, wallet));
        parts.receiving = &fakes::kept(parts, std::make_shared<TestReceiving>(demo->receiving, wallet));
        api = fakes::fakePort(std::move(parts));
        auto providers = std::make_shared<DeskProviders>();
        providers->api = api;
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        nav = std::make_unique<DeskNav>(DeskRoute::welcome);
        services = std::make_shared<SlowProbe>(providers->api.get(), clock);
    }
    // Hands a page's model its parts in a fixed order, the argument before controller and
    // navigation, and then runs the events once. A model that has no setArg() compiles too and
    // ignores the argument.
    template <typename M>
    std::unique_ptr<M> model(const QVariant& arg = {}) {
        auto m = std::make_unique<M>();
        m->setClock(clock);
        m->setServices(services);
        if constexpr (requires { m->setArg(arg); }) m->setArg(arg);
        m->setController(controller.get());
        m->setNav(nav.get());
        QCoreApplication::processEvents();
        return m;
    }
    /// Lets coroutines resume and timers on the test clock fire.
    void settle(Millis by = 0ms) {
        // The clock moves by the full step in the first round and by zero afterwards, so the total
        // is exactly `by`. Events run first, which lets a coroutine reach its sleep before time
        // passes. Two sleeps of 1000 ms in a row need two calls, because the second one starts
        // after the step was spent.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            clock->advance(by);
            by = 0ms;
        }
        QCoreApplication::processEvents();
    }
};

QString joined(const QStringList& w) { return w.join(QLatin1Char(' ')); }

/// The history of places as text, to look for a phrase in it.
bool historyHolds(const DeskNav& nav, const QString& needle) {
    // Looks at the current place's argument twice: as JSON, which reaches into nested maps and
    // lists, and as a string, for an argument that is a bare text and has no JSON document.
    return QJsonDocument::fromVariant(nav.arg()).toJson().contains(needle.toUtf8()) ||
           QVariant(nav.arg()).toString().contains(needle);
}

}  // namespace

class OnboardingModelsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { loadShippedSettings(); }
    // Qt Test runs this before each test function and each data row. Both objects are shared by
    // the whole process, so wrong passwords or skipped setups of one test would otherwise change
    // the next. A loop inside one test has to reset them itself.
    void init() {
        OnbSession::shared() = OnbSession{};
        UnlockThrottle::shared() = UnlockThrottle{};
    }

    void defaultNames_data();
    void defaultNames();
    void passwordRules_data();
    void passwordRules();
    void folders_data();
    void folders();
    void openedAges_data();
    void openedAges();
    void startHeights_data();
    void startHeights();
    void dateHeights();
    void dayStartsOnTheNodesChain_data();
    void dayStartsOnTheNodesChain();
    void restoreHandsAPickedDayToTheWallet();
    void backoffMatchesTheCore_data();
    void backoffMatchesTheCore();

    void splitText_data();
    void splitText();
    void pasteFillsTheGrid();
    void typedPhraseIsFirmOnlyAtFullLength();
    void editsAndMarks();
    void suggestions_data();
    void suggestions();
    void checkerAskedOncePerPhrase();

    void createHandsTheWalletToSetup();
    void createFailureKeepsTheForm();
    void aWalletIsNotMadeWhileTheWalletsBeforeItCannotBeListed();
    void newWalletsAreNamedAfterTheListedOnesBeforeAnyWalletOpens();
    void unlockHoldsBackRepeatedWrongPasswords();
    void unlockCountsTheCoresHoldDownAcrossARestart();
    void unlockKeepsThePasswordFieldUntilTheWalletOpens();
    void unlockOpensAndResumesSetup();
    void unlockRemovesAMissingWalletFromTheList();
    void restoreOffersTheSameWalletWithoutPhraseInHistory();
    void restoreMakesWalletFromPastedPhrase();
    void resetHandsThePhraseToRestoreOutsideHistory();
    void resetTellsFailuresApartByKind();
    void setupIgnoresStaleProbeAnswers();
    void setupFailedSaveEndsBusyAndTakesNodeBack();
    void setupFailureTakesTheSwitchesBack_data();
    void setupFailureTakesTheSwitchesBack();
    void setupSaveRunsToItsEndWhenThePageCloses();
    void setupSaveAndSkipClearTheMark();
    void setupStoresTheFallbackAnswerFirst();
    void setupRunAgainKeepsTheFallbackAnswerItDidNotAsk();
    void setupLocalStepShowsTheNodeFacts();
    void setupAsksAboutChainDataBeforeStoringAnything();
    void setupTellsATakenPortOnTheLocalStepWithAFreeOneToTake();
    void setupReviewFollowsTheBuiltInNodesFolder();
    void setupTypedServersAreTestedAndKept();
    void setupOffersNoNodeOfThisComputerAsARemoteNode();
    void setupWithNoRemoteNodeListedPreselectsTheBuiltInNode();
    void setupOfOneMoreWalletStartsFromTheNodeAndRelayInUse();
    void setupWithNoHealthyPublicNodePreselectsAHealthyNodeTheUserAdded_data();
    void setupWithNoHealthyPublicNodePreselectsAHealthyNodeTheUserAdded();
};

// The default is the lowest free number, so a lone "Wallet 2" leaves 1 free. Names are compared
// exactly: "wallet 2" and "Wallet 1 " with a blank at the end take no number.
void OnboardingModelsTest::defaultNames_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{} << "Wallet 1";
    QTest::newRow("1 and 2") << QStringList{"Wallet 1", "Wallet 2"} << "Wallet 3";
    QTest::newRow("gap") << QStringList{"Wallet 2"} << "Wallet 1";
    QTest::newRow("case matters") << QStringList{"Wallet 1", "wallet 2"} << "Wallet 2";
    QTest::newRow("no trimming") << QStringList{"Wallet 1 "} << "Wallet 1";
}

void OnboardingModelsTest::defaultNames() {
    QFETCH(QStringList, names);
    QFETCH(QString, expected);
    std::vector<WalletEntry> wallets;
    for (const auto& n : names) {
        WalletEntry e;
        e.id = n;
        e.name = n;
        wallets.push_back(e);
    }
    QCOMPARE(defaultWalletName(AppLocalizations::english(), wallets), expected);
    // The same in the window's language, among wallets named in it.
    auto ru = AppLocalizations::lookup(QStringLiteral("ru"));
    QVERIFY(ru);
    // Turns the table into its Russian form, in the names and in the expected result. The
    // replacement is case-sensitive, so "wallet 2" stays as it is and still takes no number. The
    // lambda changes its own copy of the name.
    const auto russian = [](QString n) { return n.replace(QStringLiteral("Wallet"), QStringLiteral("Кошелёк")); };
    for (auto& w : wallets) w.name = russian(w.name);
    QCOMPARE(defaultWalletName(**ru, wallets), russian(expected));
}

// Length is counted in characters, not in UTF-16 units, where an emoji takes two. Seven letters
// and an emoji are 8 characters and pass; six and an emoji are 7 characters, though 8 units, and
// are short.
void OnboardingModelsTest::passwordRules_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<bool>("shortError");
    QTest::addColumn<bool>("differs");
    QTest::addColumn<bool>("ok");
    // An untouched form shows no error and yet may not be sent, so accountOk() cannot be derived
    // from the error flags alone.
    QTest::newRow("fresh form") << ""
                                << "" << false << false << false;
    QTest::newRow("7 letters and an emoji") << QString::fromUtf8("abcdefg\xF0\x9F\x98\x80")
                                            << QString::fromUtf8("abcdefg\xF0\x9F\x98\x80") << false << false << true;
    QTest::newRow("6 letters and an emoji")
        << QString::fromUtf8("abcdef\xF0\x9F\x98\x80") << "" << true << false << false;
    QTest::newRow("8 blanks") << "        "
                              << "        " << false << false << true;
    // An empty repeat is not yet reported as different; the user has not come to that field.
    QTest::newRow("short, empty repeat") << "abc"
                                         << "" << true << false << false;
    // The reverse case: the empty password is not called short, but a repeat that has begun
    // already differs from it.
    QTest::newRow("empty, one-letter repeat") << ""
                                              << "a" << false << true << false;
    QTest::newRow("repeat differs") << "password1"
                                    << "password2" << false << true << false;
}

void OnboardingModelsTest::passwordRules() {
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(bool, shortError);
    QFETCH(bool, differs);
    QFETCH(bool, ok);
    const auto e = accountErrors(password, repeat);
    QCOMPARE(e.passwordShort, shortError);
    QCOMPARE(e.repeatDiffers, differs);
    QCOMPARE(accountOk(password, repeat), ok);
}

// A wallet's own folder lies two levels below "wallets", here "mainnet/ab12"; one level is not
// enough. Shortening keeps a closing slash as it was given.
void OnboardingModelsTest::folders_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inWallets");
    QTest::addColumn<QString>("shortened");
    QTest::newRow("own wallet") << "/home/u/.mura_cash_desktop/wallets/mainnet/ab12" << true
                                << "~/.mura_cash_desktop/wallets/mainnet/ab12";
    QTest::newRow("trailing slash") << "/home/u/.mura_cash_desktop/wallets/mainnet/ab12/" << true
                                    << "~/.mura_cash_desktop/wallets/mainnet/ab12/";
    QTest::newRow("one level only") << "/home/u/.mura_cash_desktop/wallets/ab12" << false
                                    << "~/.mura_cash_desktop/wallets/ab12";
    // "/home/u2" begins with the same letters as "/home/u" but is another folder. The match has to
    // end at a path separator.
    QTest::newRow("beside home") << "/home/u2/w" << false << "/home/u2/w";
    QTest::newRow("home itself") << "/home/u" << false << "~";
    QTest::newRow("elsewhere") << "/srv/w" << false << "/srv/w";
}

void OnboardingModelsTest::folders() {
    QFETCH(QString, folder);
    QFETCH(bool, inWallets);
    QFETCH(QString, shortened);
    QCOMPARE(inWalletsFolder(folder), inWallets);
    // The home folder is passed with a slash at its end, and the result must still have a single
    // one after the tilde.
    QCOMPARE(shortFolder(folder, QStringLiteral("/home/u/")), shortened);
    QCOMPARE(shortFolder(folder, QString()), folder);
}

// Counts are rounded down and a unit starts when it is full: 3540 seconds are 59 minutes, 3600 are
// 1 hour, 86400 are 1 day. An opening time in the future, as after a clock change, reads as just
// now.
void OnboardingModelsTest::openedAges_data() {
    QTest::addColumn<qint64>("secondsAgo");
    QTest::addColumn<int>("unit");
    QTest::addColumn<qint64>("count");
    QTest::newRow("in the future") << qint64(-600) << int(OpenedAge::Unit::justNow) << qint64(0);
    QTest::newRow("59 s") << qint64(59) << int(OpenedAge::Unit::justNow) << qint64(0);
    QTest::newRow("59 min") << qint64(59 * 60) << int(OpenedAge::Unit::minutes) << qint64(59);
    QTest::newRow("60 min") << qint64(3600) << int(OpenedAge::Unit::hours) << qint64(1);
    QTest::newRow("24 h") << qint64(86400) << int(OpenedAge::Unit::days) << qint64(1);
}

void OnboardingModelsTest::openedAges() {
    QFETCH(qint64, secondsAgo);
    QFETCH(int, unit);
    QFETCH(qint64, count);
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const auto age = openedAge(now.addSecs(-secondsAgo), now);
    QCOMPARE(int(age.unit), unit);
    QCOMPARE(age.count, count);
}

// An empty field is valid and means no height, shown in the table as -1. Otherwise plain digits
// are accepted, with blanks around them allowed: signs, hex, exponents, separators and inner
// blanks are refused.
void OnboardingModelsTest::startHeights_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("height");  // -1 absent
    QTest::newRow("empty") << "" << true << qint64(-1);
    QTest::newRow("blanks around") << "  1200000 " << true << qint64(1200000);
    for (const char* bad : {"-5", "+5", "0x10", "1e6", "1,000", "12 34"})
        QTest::newRow(bad) << bad << false << qint64(-1);
}

void OnboardingModelsTest::startHeights() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, height);
    QCOMPARE(startHeightTextOk(text), ok);
    QCOMPARE(startHeightOf(text).value_or(-1), height);
}

void OnboardingModelsTest::dateHeights() {
    // The values fit one block a minute, begun two days early. From second 1567476608 to this date
    // are 10,360,192 seconds, or 172,669.87 minutes; less 2,880 for the two days that is
    // 169,789.87, and 169,790 is expected.
    QCOMPARE(mainnetHeightForDate(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)), 169790);
    QCOMPARE(mainnetHeightForDate(QDateTime::fromSecsSinceEpoch(1567476608, Qt::UTC)), 1);
    // 164,992 seconds after the same moment, which is less than the two days of margin, so the
    // result stops at 1 instead of going below it.
    QCOMPARE(mainnetHeightForDate(QDateTime(QDate(2019, 9, 5), QTime(0, 0), Qt::UTC)), 1);
    // Midnight twelve hours west of UTC is noon UTC: 3,469.87 minutes less 2,880 gives 590. Taking
    // the bare date without its zone would give 1.
    QCOMPARE(mainnetHeightForDate(QDateTime(QDate(2019, 9, 5), QTime(0, 0), QTimeZone(-12 * 3600))), 590);

    // The start point of a restore follows the section's switches.
    Run run;
    auto m = run.model<RestoreModel>();
    // Both the height and the date are filled in, so the results below depend on the switches
    // alone. The date is the way in force until setByDate(false).
    m->setHeightText(QStringLiteral("1200000"));
    m->setStartDate(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
    QVERIFY(!m->startHeight());  // closed: the whole chain
    m->setStartOpen(true);
    QCOMPARE(m->startHeight().value_or(-1), 169790);
    m->setByDate(false);
    QCOMPARE(m->startHeight().value_or(-1), 1200000);
    m->setHeightText(QStringLiteral("1e6"));
    // A height that cannot be read also blocks the account step, though the two passwords are
    // fine.
    QVERIFY(!m->fromHeightOk());
    QVERIFY(!m->accountOk(QStringLiteral("password1"), QStringLiteral("password1")));
}

// The start is counted back from the tip: the minutes from two days before the day to the tip's
// time, rounded up, are taken off the tip's height. The result is kept between 1 and the tip and
// never exceeds the estimate, which for this day is about 3.84 million.
void OnboardingModelsTest::dayStartsOnTheNodesChain_data() {
    QTest::addColumn<qint64>("estimate");
    QTest::addColumn<QDateTime>("day");
    QTest::addColumn<qint64>("tip");
    QTest::addColumn<QDateTime>("tipTime");
    QTest::addColumn<qint64>("start");
    const QDateTime day(QDate(2026, 12, 27), QTime(0, 0), Qt::UTC);
    const qint64 estimate = mainnetHeightForDate(day);
    const QDateTime twoDaysBefore = day.addDays(-2);
    // A young chain mined in minutes (a test node's): the estimate lies far
    // past its tip, the day comes before its first block.
    QTest::newRow("young chain mined today") << estimate << day << qint64(405) << day.addSecs(15 * 3600) << qint64(1);
    // A chain behind the schedule: counting back from its tip wins.
    QTest::newRow("chain behind the schedule")
        << estimate << day << qint64(3'000'000) << day.addSecs(600) << qint64(3'000'000 - 2880 - 10);
    // Started a minute after the moment two days early: one block back, rounded up.
    QTest::newRow("part of a minute counts whole")
        << estimate << day << qint64(3'000'000) << twoDaysBefore.addSecs(1) << qint64(3'000'000 - 1);
    // A chain ahead of the schedule keeps the estimate, which lies lower.
    QTest::newRow("chain ahead keeps the estimate")
        << qint64(1000) << day << qint64(3'000'000) << day.addSecs(600) << qint64(1000);
    // Every block was mined before the day's early moment: at most the tip.
    QTest::newRow("tip before the day") << estimate << day << qint64(500) << twoDaysBefore.addSecs(-60) << qint64(500);
    // A tip of 0 would cap the start at 0, but the lowest start is 1.
    QTest::newRow("empty chain") << estimate << day << qint64(0) << twoDaysBefore.addSecs(-60) << qint64(1);
}

void OnboardingModelsTest::dayStartsOnTheNodesChain() {
    QFETCH(qint64, estimate);
    QFETCH(QDateTime, day);
    QFETCH(qint64, tip);
    QFETCH(QDateTime, tipTime);
    QFETCH(qint64, start);
    const auto got = dayStartOnChain(estimate, day, std::uint64_t(tip), tipTime.toMSecsSinceEpoch());
    QCOMPARE(got, start);
    // A start above the estimate could pass over blocks the wallet needs, so this is checked on
    // each row besides the exact value.
    QVERIFY(got <= estimate);
}

// Date and height are both entered on each pass and only the switch differs. By date the wallet
// gets the estimate and the day itself; by height it gets 1200 and no day.
void OnboardingModelsTest::restoreHandsAPickedDayToTheWallet() {
    const QDateTime day(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    for (const bool byDate : {true, false}) {
        Run run;
        auto m = run.model<RestoreModel>();
        m->pasteText(joined(MockDeskWallet::samplePhrase()));
        m->toAccount();
        run.settle();
        // Without opening the section neither entry would count, and the restore would carry no
        // start at all.
        m->setStartOpen(true);
        m->setStartDate(day);
        m->setHeightText(QStringLiteral("1200"));
        m->setByDate(byDate);
        m->restore(QStringLiteral("password1"));
        run.settle();
        QCOMPARE(run.nav->current(), DeskRoute::setup);
        QCOMPARE(run.wallet->restoredFrom.value_or(-1), byDate ? 169790 : 1200);
        QCOMPARE(run.wallet->restoredDay, byDate ? day : QDateTime());
    }
}

// The argument is the number of wrong passwords so far. Up to 2 cost nothing, the third brings 30
// seconds, and each one more doubles it: 30, 60, 120. Ten would make 3,840 seconds and is cut to
// 3,600; a thousand must reach the same cap and not overflow the doubling.
void OnboardingModelsTest::backoffMatchesTheCore_data() {
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("seconds");
    QTest::newRow("first three free") << 2 << 0;
    QTest::newRow("fourth") << 3 << 30;
    QTest::newRow("fifth") << 4 << 60;
    QTest::newRow("capped at an hour") << 10 << 3600;
    QTest::newRow("huge") << 1000 << 3600;
}

void OnboardingModelsTest::backoffMatchesTheCore() {
    QFETCH(int, failures);
    QFETCH(int, seconds);
    QCOMPARE(int(unlockBackoff(std::uint32_t(failures)).count()), seconds);
}

// Numbering and punctuation around words are dropped and capitals lowered, so a list copied with
// its numbers can be pasted. Digits that are part of a word stay, which lets it be marked as
// invalid rather than silently changed.
void OnboardingModelsTest::splitText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("numbered") << "1. abandon 2) ability, able;" << QStringList{"abandon", "ability", "able"};
    QTest::newRow("number and stop") << "3:Zoo." << QStringList{"zoo"};
    QTest::newRow("bare number") << "12-" << QStringList{};
    QTest::newRow("capitals") << "ZOO" << QStringList{"zoo"};
    QTest::newRow("digits stay") << "abandon1" << QStringList{"abandon1"};
    QTest::newRow("other script") << QString::fromUtf8("\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE") << QStringList{};
}

void OnboardingModelsTest::splitText() {
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QCOMPARE(PhraseEntry::split(text), words);
}

void OnboardingModelsTest::pasteFillsTheGrid() {
    // This checker passes any beginning of the sample phrase, so the 12 words pasted further down
    // count as valid although the sample has 24.
    PhraseEntry e([](const QStringList& w) { return MockDeskWallet::samplePhrase().mid(0, w.size()) == w; });
    e.paste(QStringLiteral("1. abandon 2. ability"));
    QCOMPARE(e.text(0), "abandon");
    QCOMPARE(e.text(2), "");
    QCOMPARE(e.pasteCount().value_or(0), 2);
    // Two words were pasted, which is no length a phrase can have, so the grid stays at 24 boxes.
    QVERIFY(!e.pastedLength());
    QCOMPARE(e.length(), 24);

    QSignalSpy changed(&e, &PhraseEntry::changed);
    // Only a number and separators: there is no word to take. The paste returns an empty list and
    // sends no change, so the words already entered stay.
    QVERIFY(e.paste(QStringLiteral("12 ; ,")).isEmpty());
    QCOMPARE(changed.count(), 0);

    QStringList words = MockDeskWallet::samplePhrase();
    words.append(QStringLiteral("zoo"));
    e.paste(joined(words));  // 25 words
    // The count tells how many words the text had, 25, while the grid keeps the first 24.
    QCOMPARE(e.pasteCount().value_or(0), 25);
    QCOMPARE(e.text(23), words[23]);

    e.paste(joined(MockDeskWallet::samplePhrase().mid(0, 12)));
    QCOMPARE(e.pastedLength().value_or(0), 12);
    QCOMPARE(e.length(), 12);
    QVERIFY(e.checksumOk().has_value());
    e.edited(2, QStringLiteral("ability"));  // inside the pasted phrase: length stays
    QCOMPARE(e.pastedLength().value_or(0), 12);
    e.edited(12, QStringLiteral("zoo"));  // beyond it: the user writes on
    QVERIFY(!e.pastedLength());

    QStringList bad = MockDeskWallet::samplePhrase().mid(0, 12);
    // Not a word of the list. The entry names its index, 4, and gives no checksum result at all,
    // which differs from a checksum that failed.
    bad[4] = QStringLiteral("qwerty");
    e.paste(joined(bad));
    QCOMPARE(e.firstInvalid().value_or(-1), 4);
    QVERIFY(!e.checksumOk().has_value());
}

void OnboardingModelsTest::typedPhraseIsFirmOnlyAtFullLength() {
    const QStringList phrase = MockDeskWallet::samplePhrase();
    // A checker that passes the first 12 words and the whole phrase.
    PhraseEntry e([&](const QStringList& w) { return w == phrase.mid(0, 12) || w == phrase; });
    // With 12 words typed the checksum passes, but the user may be on the way to 24. The phrase is
    // complete without being firm, so it cannot be sent yet; a pasted phrase of 12 words gives its
    // length directly.
    for (int i = 0; i < 12; ++i) e.edited(i, phrase[i]);
    QVERIFY(e.complete());
    QVERIFY(!e.checksumFirm());
    QVERIFY(!e.submittable());
    QCOMPARE(e.length(), 12);
    for (int i = 12; i < 24; ++i) e.edited(i, phrase[i]);
    QVERIFY(e.submittable());
    QCOMPARE(e.phrase(), phrase);
    // Clearing box 2 leaves filled boxes after an empty one. Such a phrase is not checked,
    // whatever the words before and after the gap are.
    e.edited(2, QString());  // a gap
    QVERIFY(!e.contiguous());
    QVERIFY(!e.checksumOk().has_value());
    QVERIFY(!e.complete());
}

void OnboardingModelsTest::editsAndMarks() {
    // The checker always refuses, since marks depend on the word list and not on the checksum.
    PhraseEntry e([](const QStringList&) { return false; });
    QSignalSpy focus(&e, &PhraseEntry::focusRequested);
    e.edited(0, QStringLiteral("aban"));
    QVERIFY(e.invalidIndexes().isEmpty());  // an edit never adds a mark
    // Marking is a separate step, so a half-typed word such as "aban" is not shown as wrong while
    // the user is still typing it.
    e.validate(0);
    QVERIFY(e.invalidIndexes().contains(0));
    e.edited(0, QStringLiteral("abandon"));
    QVERIFY(e.invalidIndexes().isEmpty());  // a list word removes it at once

    // A single word goes into the box it was pasted in and leaves the others alone.
    e.pasteInto(4, QStringLiteral("ability"));
    QCOMPARE(e.text(4), "ability");
    QCOMPARE(e.text(0), "abandon");
    // Several words are taken as a phrase: they fill the grid from box 0 whatever box received
    // them, and the rest is emptied, so the word in box 4 is gone.
    e.pasteInto(8, QStringLiteral("abandon ability able"));
    QCOMPARE(e.text(0), "abandon");
    QCOMPARE(e.text(2), "able");
    QCOMPARE(e.text(4), "");
    QCOMPARE(focus.last().at(0).toInt(), 3);  // the box after the paste

    focus.clear();
    // The boxes run from 0 to 23. An index outside is ignored without a signal, so moving on from
    // the last box needs no check by the caller.
    e.focusField(24);
    e.focusField(-1);
    QCOMPARE(focus.count(), 0);
    e.clear();
    QCOMPARE(e.filled(), 0);
}

// A suggestion needs at least two letters and is a list word that starts with them. A text that is
// already a list word gets none.
void OnboardingModelsTest::suggestions_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("suggested");
    QTest::newRow("one letter") << "a"
                                << "";
    QTest::newRow("ab") << "ab"
                        << "abandon";
    QTest::newRow("abi") << "abi"
                         << "ability";
    QTest::newRow("zo") << "zo"
                        << "zone";
    QTest::newRow("a list word") << "able"
                                 << "";
    QTest::newRow("nothing starts so") << "qx"
                                       << "";
}

void OnboardingModelsTest::suggestions() {
    QFETCH(QString, typed);
    QFETCH(QString, suggested);
    PhraseEntry e([](const QStringList&) { return false; });
    e.edited(0, typed);
    QCOMPARE(e.suggestion(0), suggested);
    // Accepting reports whether there was something to accept, and then the box holds the full
    // word.
    QCOMPARE(e.accept(0), !suggested.isEmpty());
    if (!suggested.isEmpty()) QCOMPARE(e.text(0), suggested);
}

void OnboardingModelsTest::checkerAskedOncePerPhrase() {
    int calls = 0;
    PhraseEntry e([&](const QStringList&) {
        ++calls;
        return true;
    });
    e.paste(joined(MockDeskWallet::samplePhrase()));
    // The getters are read over and over while the grid does not change. The checker's answer has
    // to be kept between changes: thirty reads, one call.
    for (int i = 0; i < 10; ++i) {
        (void)e.complete();
        (void)e.length();
        (void)e.submittable();
    }
    QCOMPARE(calls, 1);
}

void OnboardingModelsTest::createHandsTheWalletToSetup() {
    Run run;
    auto m = run.model<CreateModel>();
    // Left unnamed in a Russian window, the wallet is named in Russian.
    auto ru = AppLocalizations::lookup(QStringLiteral("ru"));
    QVERIFY(ru);
    m->setTexts(ru->get());
    // Read after the texts are set, because the default name is made in their language and among
    // the wallets already listed.
    const QString named = m->defaultName();
    QVERIFY2(named.startsWith(QStringLiteral("Кошелёк ")), qPrintable(named));
    m->create(QStringLiteral("password1"));
    run.settle();
    QCOMPARE(m->step(), "phrase");
    auto listed = QCoro::waitFor(run.api->wallets.wallets());
    QVERIFY(listed);
    QVERIFY(std::any_of(listed->begin(), listed->end(), [&](const WalletEntry& w) { return w.name == named; }));
    QCOMPARE(m->words().size(), 24);
    // The tick that the words are written down belongs to one showing of the phrase, so hide()
    // takes it back and the page cannot be left until both are done again.
    m->setRevealed(true);
    m->setWritten(true);
    m->hide();  // hiding unticks: the user ticks again after revealing again
    QVERIFY(!m->canContinue());
    m->setRevealed(true);
    m->setWritten(true);
    m->finish();
    run.settle();
    QCOMPARE(run.nav->current(), DeskRoute::setup);
    // The move to setup clears the history, so Back cannot lead to the page that showed the
    // phrase.
    QVERIFY(!run.nav->canBack());
    const QVariantMap arg = run.nav->arg().toMap();
    QCOMPARE(argKind(arg), "setupFirstRun");
    QVERIFY(arg.value("hasOtherWallets").toBool());
    QVERIFY(!arg.value("resumed").toBool());
    const QString id = arg.value("added").toMap().value("walletId").toString();
    QVERIFY(id.startsWith("new-"));
    // The mark is stored before setup begins. If the application ends there, the next unlock can
    // take the user back to it.
    QVERIFY(*QCoro::waitFor(run.services->setupPending(id)));
    QVERIFY(m->words().isEmpty());  // the phrase does not outlive its step
}

void OnboardingModelsTest::newWalletsAreNamedAfterTheListedOnesBeforeAnyWalletOpens() {
    Run run;
    // "Wallet 1" is listed; no wallet is open, so the desktop state lists
    // none (as on the unlock page's Add a wallet).
    const QString first = defaultWalletName(AppLocalizations::english(), {});
    // Created through the capability and not through a page, so the controller never hears of it.
    // The page must ask for the list itself instead of using the desktop state.
    QVERIFY(QCoro::waitFor(run.api->wallets.createWallet(first, QStringLiteral("password1"))));
    QVERIFY(!run.controller->state().wallets);
    auto listed = QCoro::waitFor(run.api->wallets.wallets());
    QVERIFY(listed);
    // Worked out from the list as it stands, demonstration wallets included, so the test does not
    // depend on how many there are.
    const QString next = defaultWalletName(AppLocalizations::english(), *listed);
    QVERIFY(next != first);

    auto restore = run.model<RestoreModel>();
    auto create = run.model<CreateModel>();
    // The pages load the list asynchronously; their default names are right once that listing has
    // come in.
    run.settle();
    QCOMPARE(restore->defaultName(), next);
    QCOMPARE(create->defaultName(), next);
    // Left unnamed, the wallet is stored under that name: one "Wallet 1".
    create->create(QStringLiteral("password1"));
    run.settle();
    QCOMPARE(create->step(), "phrase");
    listed = QCoro::waitFor(run.api->wallets.wallets());
    QVERIFY(listed);
    QCOMPARE(std::count_if(listed->begin(), listed->end(), [&](const WalletEntry& w) { return w.name == first; }), 1);
    QVERIFY(std::any_of(listed->begin(), listed->end(), [&](const WalletEntry& w) { return w.name == next; }));
}

void OnboardingModelsTest::createFailureKeepsTheForm() {
    Run run;
    run.wallet->failCreate = true;
    auto m = run.model<CreateModel>();
    m->create(QStringLiteral("password1"));
    run.settle();
    // The page goes to a failure step rather than back to the form. From there the same model
    // returns to the account step and a second attempt works, so no leftover of the first one may
    // block it.
    QCOMPARE(m->step(), "failed");
    QCOMPARE(m->error(), "disk full");
    m->backToAccount();
    QCOMPARE(m->step(), "account");
    run.wallet->failCreate = false;
    m->create(QStringLiteral("password1"));
    run.settle();
    QCOMPARE(m->step(), "phrase");
}

void OnboardingModelsTest::aWalletIsNotMadeWhileTheWalletsBeforeItCannotBeListed() {
    // Both pages record the wallets there before the new one; a list that
    // cannot be read is the page's failure, and no wallet is made.
    for (const bool restoring : {false, true}) {
        Run run;
        auto before = QCoro::waitFor(run.api->wallets.wallets());
        QVERIFY(before);
        std::unique_ptr<CreateModel> create;
        std::unique_ptr<RestoreModel> restore;
        if (restoring) {
            restore = run.model<RestoreModel>();
            restore->pasteText(joined(MockDeskWallet::samplePhrase()));
            // Leaving the words step takes an asynchronous check of the phrase, so the step is
            // compared after the events have run.
            restore->toAccount();
            run.settle();
            QCOMPARE(restore->step(), "account");
        } else {
            create = run.model<CreateModel>();
            run.settle();
        }
        // Set only after the page has finished loading. The listing that page makes when it opens
        // would otherwise use up the one failure, and the listing before the creation would
        // succeed.
        run.wallet->failListings = 1;
        if (restoring)
            restore->restore(QStringLiteral("password1"));
        else
            create->create(QStringLiteral("password1"));
        run.settle();
        const QString step = restoring ? restore->step() : create->step();
        const QString error = restoring ? restore->error() : create->error();
        QVERIFY2(step == QLatin1String("failed"), restoring ? "restore" : "create");
        QCOMPARE(error, "The wallet list could not be read.");
        QCOMPARE(run.nav->current() == DeskRoute::setup, false);
        // The single failure has been used, so this listing works and can show that the number of
        // wallets is unchanged.
        auto after = QCoro::waitFor(run.api->wallets.wallets());
        QVERIFY(after);
        QCOMPARE(after->size(), before->size());
    }
}

namespace {

/// The largest hold the page announced while its "unlock" stage ran.
struct HoldWatch {
    int most{0};
    QMetaObject::Connection c;
    explicit HoldWatch(UnlockModel* m) {
        // The lambda keeps a pointer to this object, so a watch must not be moved, and the
        // destructor disconnects it while the model lives on. Values outside the "unlock" stage
        // are left out.
        c = QObject::connect(m, &UnlockModel::changed, m, [this, m] {
            if (m->stage() == QLatin1String("unlock")) most = std::max(most, m->waitSeconds());
        });
    }
    ~HoldWatch() { QObject::disconnect(c); }
};

// One full attempt. The page paces its stages on the clock, and each settle() moves time once, so
// two paced steps are needed before the last call handles what remains.
void attempt(Run& run, UnlockModel* m, const QString& password) {
    m->unlock(password);
    run.settle(UnlockModel::kPace);
    run.settle(UnlockModel::kPace);
    run.settle();
}

}  // namespace

// The core holds every attempt after three wrong passwords back before it
// checks it, however long the user waited: the page makes the attempt at once
// and counts the core's hold down while the "unlock" stage runs.
void OnboardingModelsTest::unlockHoldsBackRepeatedWrongPasswords() {
    Run run;
    auto m = run.model<UnlockModel>();
    run.settle();
    QVERIFY(m->loaded());
    const QString id = m->selectedId();
    // The first three tries are free: the third is made with two failures counted, and no hold is
    // announced.
    for (int i = 0; i < 3; ++i) {
        HoldWatch watch(m.get());
        attempt(run, m.get(), QStringLiteral("wrong"));
        QCOMPARE(m->errorKind(), "wrong");
        QCOMPARE(watch.most, 0);
    }
    QCOMPARE(run.wallet->unlocks, 3);
    HoldWatch watch(m.get());
    attempt(run, m.get(), QStringLiteral("wrong"));
    QCOMPARE(run.wallet->unlocks, 4);  // no wait of the page's own before the core's
    // Three failures are counted by now, which gives the first hold of 30 seconds. The largest
    // value is kept because the countdown is over again when the attempt returns.
    QCOMPARE(watch.most, 30);
    QCOMPARE(m->errorKind(), "wrong");
    QCOMPARE(m->waitSeconds(), 0);  // the hold ends with the core's answer
    QCOMPARE(UnlockThrottle::shared().failures(id), 4u);
    // Another wallet has a count of its own.
    QCOMPARE(UnlockThrottle::shared().failures(QStringLiteral("Savings")), 0u);
}

// A restart forgets nothing the core still counts: the count is kept with the
// services, so the first attempt of the next run shows the core's hold too,
// and a good password clears it.
void OnboardingModelsTest::unlockCountsTheCoresHoldDownAcrossARestart() {
    Run run;
    auto m = run.model<UnlockModel>();
    run.settle();
    const QString id = m->selectedId();
    for (int i = 0; i < 4; ++i) attempt(run, m.get(), QStringLiteral("wrong"));
    QCOMPARE(QCoro::waitFor(run.services->unlockFailures(id)), 4u);
    // The page goes first, then the count in memory is replaced by an empty one. What is left is
    // the count the services stored, as after a real restart.
    m.reset();
    UnlockThrottle::shared() = UnlockThrottle{};  // the next run of the application

    auto again = run.model<UnlockModel>();
    run.settle();
    {
        HoldWatch watch(again.get());
        attempt(run, again.get(), QStringLiteral("wrong"));
        // Four stored failures give 60 seconds. Had the page started from zero, this would be 0.
        QCOMPARE(watch.most, 60);
    }
    QCOMPARE(QCoro::waitFor(run.services->unlockFailures(id)), 5u);
    HoldWatch watch(again.get());
    attempt(run, again.get(), QStringLiteral("password1"));
    // The right password is held as well, because the hold comes before the check: five failures
    // make 120 seconds. Its success then sets the stored count back to zero.
    QCOMPARE(watch.most, 120);
    QCOMPARE(run.nav->current(), DeskRoute::overview);
    QCOMPARE(QCoro::waitFor(run.services->unlockFailures(id)), 0u);
}

// The page empties its password field on the clear signal alone: the key
// that clears a wrong password's error must not empty it too (it took the
// first key of the next password).
void OnboardingModelsTest::unlockKeepsThePasswordFieldUntilTheWalletOpens() {
    Run run;
    auto m = run.model<UnlockModel>();
    run.settle();
    // Two signals are watched apart: the general change, which typing must send so that the error
    // disappears, and the clear signal, which must come once and only after the wallet opened.
    QSignalSpy cleared(m.get(), &UnlockModel::clearRevisionChanged);
    QSignalSpy changed(m.get(), &UnlockModel::changed);
    m->unlock(QStringLiteral("wrong"));
    run.settle(UnlockModel::kPace);
    run.settle(UnlockModel::kPace);
    QCOMPARE(m->errorKind(), "wrong");
    changed.clear();
    m->typed();
    QCOMPARE(m->errorKind(), "");
    QVERIFY(changed.count() > 0);
    QCOMPARE(cleared.count(), 0);
    m->unlock(QStringLiteral("password1"));
    run.settle(UnlockModel::kPace);
    run.settle(UnlockModel::kPace);
    run.settle();
    QCOMPARE(run.nav->current(), DeskRoute::overview);
    QCOMPARE(cleared.count(), 1);
}

void OnboardingModelsTest::unlockRemovesAMissingWalletFromTheList() {
    Run run;
    auto list = QCoro::waitFor(run.api->wallets.wallets());
    // The size is checked before at(1) is used; the test needs a second wallet to declare missing.
    QVERIFY(list && list->size() >= 2);
    const WalletEntry gone = list->at(1);
    // Set before the page is built, because the mark is put on when the page lists the wallets.
    // The argument below then preselects that wallet.
    run.wallet->missingId = gone.id;
    auto m = run.model<UnlockModel>(unlockPickArg(gone.id));
    run.settle();
    QCOMPARE(m->selectedId(), gone.id);
    QVERIFY(m->missing());
    // Fills the controller's own list of wallets. The task is kept in a variable while settle()
    // lets it run.
    auto loading = run.controller->loadWallets();
    run.settle(3s);
    // The unlock page's remove dialog: list mode, the wallet not open.
    auto dialog = run.model<RemoveWalletModel>();
    dialog->setWalletId(gone.id);
    // In this mode the dialog is ready without the wallet being open, which a wallet whose folder
    // is gone could not be.
    dialog->setMode(QStringLiteral("list"));
    dialog->start();
    QCOMPARE(dialog->choice(), QStringLiteral("list"));
    QVERIFY(!dialog->isOpen());
    QVERIFY(dialog->ready());
    QSignalSpy removed(dialog.get(), &RemoveWalletModel::removed);
    QSignalSpy closing(dialog.get(), &RemoveWalletModel::closeRequested);

    // A failed removal keeps the dialog with the reason, and the wallet listed.
    run.wallet->failRemove = true;
    dialog->remove();
    run.settle(3s);
    QVERIFY(!dialog->busy());
    QCOMPARE(dialog->errorText(), QStringLiteral("The wallet list could not be saved."));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(closing.count(), 0);
    // Starting the dialog again clears the earlier error, so an old reason is not shown on a new
    // attempt.
    dialog->start();
    QCOMPARE(dialog->errorText(), QString());

    run.wallet->failRemove = false;
    dialog->remove();
    run.settle(3s);
    run.settle(3s);
    // Just one entry: the refused attempt ended before it was recorded.
    QCOMPARE(run.wallet->removed, QStringList{gone.id});
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toString(), gone.name);
    QCOMPARE(closing.count(), 1);
    // The page does not learn of the removal by itself in this test, so its list is loaded again.
    m->load();
    run.settle(3s);
    QVERIFY(!m->missing());
    bool listed = false;
    for (const QVariant& row : m->wallets()) listed = listed || row.toMap().value("id").toString() == gone.id;
    QVERIFY(!listed);
}

void OnboardingModelsTest::unlockOpensAndResumesSetup() {
    Run run;
    {
        auto m = run.model<UnlockModel>();
        run.settle();
        // An empty password is refused by the page at once, without a settle().
        m->unlock(QString());
        QCOMPARE(m->errorKind(), "enterPassword");
        m->unlock(QStringLiteral("password1"));
        run.settle(UnlockModel::kPace);
        run.settle(UnlockModel::kPace);
        run.settle();
        QCOMPARE(run.nav->current(), DeskRoute::overview);
        QVERIFY(run.controller->unlocked());
    }
    // A wallet whose first setup was left unfinished goes back to setup.
    QVERIFY(QCoro::waitFor(run.services->setSetupPending(QStringLiteral("Savings-id"), true)));
    auto list = QCoro::waitFor(run.api->wallets.wallets());
    // The id is taken from the listing, as the mark is compared with the id the unlock page is
    // given.
    const QString savings = list->at(1).id;
    QVERIFY(QCoro::waitFor(run.services->setSetupPending(savings, true)));
    QVERIFY(QCoro::waitFor(run.services->setSetupRestored(savings)));
    // Coming to the unlock page for a wallet with a pending setup is enough to be sent on; no
    // password is entered here. The restored mark decides which notice goes along.
    run.nav->reset(DeskRoute::unlock, unlockAddedArg(savings));
    auto m = run.model<UnlockModel>(run.nav->arg());
    run.settle();
    QCOMPARE(run.nav->current(), DeskRoute::setup);
    const QVariantMap arg = run.nav->arg().toMap();
    QVERIFY(arg.value("resumed").toBool());
    QCOMPARE(arg.value("added").toMap().value("notice").toString(), "deskOnbRestoreDone");
    // Once saved or skipped in this run it is not sent there again.
    OnbSession::shared().setupSkipped.insert(savings);
    run.nav->reset(DeskRoute::unlock, unlockAddedArg(savings));
    auto again = run.model<UnlockModel>(run.nav->arg());
    run.settle();
    QCOMPARE(run.nav->current(), DeskRoute::unlock);
    QCOMPARE(again->selectedId(), savings);
}

void OnboardingModelsTest::restoreOffersTheSameWalletWithoutPhraseInHistory() {
    Run run;
    run.nav->go(DeskRoute::restore);
    auto m = run.model<RestoreModel>();
    // A phrase that belongs to a wallet already listed. The page therefore stays on the words and
    // offers that wallet instead of going on to the account step.
    const QStringList owned = MockDeskWallet::ownedPhrase();
    m->pasteText(joined(owned));
    QVERIFY(m->entry()->complete());
    m->toAccount();
    run.settle();
    QCOMPARE(m->step(), "words");
    QCOMPARE(m->sameWallet().value("id").toString(), "legacy-mainnet");
    m->sameWalletChosen(QStringLiteral("newPassword"));
    QCOMPARE(run.nav->current(), DeskRoute::resetPassword);
    // Looks for two neighbouring words, which finds a phrase kept as one text. The next line looks
    // for a single word, which also finds a phrase kept as a list.
    QVERIFY(!historyHolds(*run.nav, owned[0] + " " + owned[1]));
    QVERIFY(!QJsonDocument::fromVariant(run.nav->arg()).toJson().contains(owned[5].toUtf8()));
    // The reset page takes the phrase from memory and starts at the password.
    auto reset = run.model<ResetModel>(run.nav->arg());
    run.settle();
    QCOMPARE(reset->step(), "password");
    QCOMPARE(reset->entry()->phrase(), owned);
    // The phrase was handed over in memory under a key made from the wallet's id. Taking it
    // removes it, so a second visit to the page would start with an empty grid.
    QVERIFY(!OnbPhraseHandOff::holds(QStringLiteral("reset:legacy-mainnet")));  // taken once
}

void OnboardingModelsTest::resetHandsThePhraseToRestoreOutsideHistory() {
    Run run;
    // No phrase waits in memory here, so the reset page starts at its words and the test pastes
    // them.
    auto reset = run.model<ResetModel>(resetPasswordArg(QStringLiteral("legacy-mainnet"), false));
    run.settle();
    const QStringList owned = MockDeskWallet::ownedPhrase();
    reset->entry()->paste(joined(owned));
    QVERIFY(reset->entry()->complete());
    reset->restoreInstead();
    run.settle();
    QCOMPARE(run.nav->current(), DeskRoute::restore);
    QVERIFY(!historyHolds(*run.nav, owned[0] + " " + owned[1]));
    QVERIFY(!QJsonDocument::fromVariant(run.nav->arg()).toJson().contains(owned[5].toUtf8()));
    // The restore page fills its grid from memory, and the phrase is taken once.
    auto restore = run.model<RestoreModel>(run.nav->arg());
    run.settle();
    QCOMPARE(restore->entry()->phrase(), owned);
    // The same hand-over in the other direction, under a key without a wallet's id, since a
    // restore does not concern a listed wallet.
    QVERIFY(!OnbPhraseHandOff::holds(QStringLiteral("restore")));
}

void OnboardingModelsTest::restoreMakesWalletFromPastedPhrase() {
    Run run;
    auto m = run.model<RestoreModel>();
    // Blanks contain no word, so the page says there is nothing to paste. The next good paste must
    // take that message away.
    m->pasteText(QStringLiteral("   "));
    QVERIFY(m->nothingToPaste());
    m->pasteText(joined(MockDeskWallet::samplePhrase()));
    QVERIFY(!m->nothingToPaste());
    m->toAccount();
    run.settle();
    QCOMPARE(m->step(), "account");
    m->restore(QStringLiteral("password1"));
    run.settle();
    QCOMPARE(run.nav->current(), DeskRoute::setup);
    const QVariantMap added = run.nav->arg().toMap().value("added").toMap();
    QCOMPARE(added.value("notice").toString(), "deskOnbRestoreDone");
    // Stored for the new wallet's id, so that a setup resumed later can still speak of a restored
    // wallet.
    QVERIFY(*QCoro::waitFor(run.services->setupRestored(added.value("walletId").toString())));
}

void OnboardingModelsTest::resetTellsFailuresApartByKind() {
    struct Case {
        const char* name;
        std::optional<DeskError> failure;
        const char* step;
    };
    // Two kinds have a step of their own, and the others share "failed". The texts vary freely,
    // since the choice must follow the kind and not the words.
    const std::vector<Case> cases{
        {"unverifiable", toldAs(DeskErrorKind::resetUnverifiable, "Nothing confirms it."), "unverifiable"},
        {"wrong phrase", toldAs(DeskErrorKind::wrongPhrase, "Recovery phrase not valid"), "words"},
        {"other", toldAs("Wallet busy"), "failed"},
        {"locked", toldAs(DeskErrorKind::locked, "The wallet is closed."), "failed"},
    };
    for (const auto& c : cases) {
        Run run;
        // Empties the log for each case. A line left by an earlier case could otherwise satisfy
        // the search below.
        korvo::app::platform::AppLog::reset();
        run.services->resetFailure = c.failure;
        auto m = run.model<ResetModel>(resetPasswordArg(QStringLiteral("legacy-mainnet"), false));
        run.settle();
        m->entry()->paste(joined(MockDeskWallet::ownedPhrase()));
        m->toPassword();
        run.settle();
        QCOMPARE(m->step(), "password");
        m->reset(QStringLiteral("password1"), QStringLiteral("password1"));
        run.settle();
        QVERIFY2(m->step() == QLatin1String(c.step), c.name);
        // A wrong phrase leads back to the words, and the page has to say why; the other steps
        // carry their own message.
        if (QLatin1String(c.step) == QLatin1String("words")) QCOMPARE(m->phraseNote(), "text");
        // The log names the failure's kind, never its text.
        const QString line = QStringLiteral("password not reset: ") + deskErrorKindName(c.failure->kind);
        const QStringList lines = korvo::app::platform::AppLog::sink().tail(1 << 20).split(QLatin1Char('\n'));
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(line); }), c.name);
    }
    // A run of its own without a failure set: the same calls now end on the unlock page with the
    // notice of the changed password.
    Run ok;
    auto m = ok.model<ResetModel>(resetPasswordArg(QStringLiteral("legacy-mainnet"), false));
    ok.settle();
    m->entry()->paste(joined(MockDeskWallet::ownedPhrase()));
    m->toPassword();
    ok.settle();
    m->reset(QStringLiteral("password1"), QStringLiteral("password1"));
    ok.settle();
    QCOMPARE(ok.nav->current(), DeskRoute::unlock);
    QCOMPARE(ok.nav->arg().toMap().value("notice").toString(), "deskOnbPasswordChanged");
}

void OnboardingModelsTest::setupIgnoresStaleProbeAnswers() {
    Run run;
    auto m = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
    run.settle();
    // The user types before the automatic probe of the usual address answers.
    m->typeExisting(QStringLiteral("127.0.0.1:4413"));
    run.settle(1000ms);
    QCOMPARE(m->existingText(), "127.0.0.1:4413");
    QVERIFY(m->probe().isEmpty());
    m->checkExisting();
    // No time passes here. The check just reaches its wait, so that the edit that follows falls
    // between question and answer.
    run.settle();
    m->typeExisting(QStringLiteral("127.0.0.1:5413"));  // edited while the check runs
    run.settle(1000ms);
    // A dropped answer still ends the busy state; otherwise the check could not be started again.
    QVERIFY(!m->checking());
    QVERIFY(m->probe().isEmpty());
    m->checkExisting();
    run.settle(1000ms);
    // The typed text had no scheme. A node on this computer is completed with http, while the
    // remote node in the next test gets https.
    QCOMPARE(m->probe().value("url").toString(), "http://127.0.0.1:5413");
    QVERIFY(m->probe().value("answered").toBool());
}

void OnboardingModelsTest::setupFailedSaveEndsBusyAndTakesNodeBack() {
    Run run;
    // The controller has no status before this, and the node in use is needed to recognise the
    // switch back.
    QVERIFY(QCoro::waitFor(run.controller->refresh()));
    const QString before = run.controller->state().status->node.url;
    run.wallet->failRelay = true;
    auto m = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
    run.settle(1000ms);
    QCOMPARE(m->steps(), (QStringList{"node", "murabox", "review"}));
    m->pickNode(QStringLiteral("node.example.org:3413"));
    QCOMPARE(m->picked(), "https://node.example.org:3413");
    m->continueStep();
    // Leaving the node step waits for kAdvance on the clock, so the step changes after that time.
    // Leaving the relay step below takes effect at once.
    QVERIFY(m->advancing());
    run.settle(SetupModel::kAdvance);
    QCOMPARE(m->step(), "murabox");
    m->setRelay(QStringLiteral("relay.example.org"));
    m->continueStep();
    QCOMPARE(m->step(), "review");
    // The node is switched before the relay is tried. When the relay is refused, the wallet must
    // not be left half changed, so the node goes back to the earlier one, which the list of
    // switches shows.
    m->save();
    run.settle();
    QVERIFY(!m->saving());
    QCOMPARE(m->saveError(), "relay refused.");
    QVERIFY(m->savedParts().isEmpty());
    QCOMPARE(run.wallet->nodeSwitches, (QStringList{"https://node.example.org:3413", before}));
    QCOMPARE(run.nav->current(), DeskRoute::welcome);  // stays on the review
    // A failed save does not count as a finished setup, so this session may still send the wallet
    // to it.
    QVERIFY(!OnbSession::shared().setupSkipped.contains(QStringLiteral("w1")));
    // Saving again once the relay answers goes on to unlock.
    run.wallet->failRelay = false;
    m->save();
    run.settle();
    QCOMPARE(run.nav->current(), DeskRoute::unlock);
}

namespace {
/// The node and relay the wallet uses now.
std::pair<QString, QString> inUse(DeskWalletApi& wallet) {
    auto status = QCoro::waitFor(wallet.nodes.status());
    if (!status) return {};
    return {status->node.url, relayLabel(status->relay)};
}

/// The first setup of a new wallet on a run whose built-in node is `node`, the local step's first look done.
std::unique_ptr<SetupModel> firstSetupOn(Run& run, DeskNodeApi* node) {
    // The api gets a plain pointer, so the caller must keep the node alive as long as the run uses
    // it. It has to be set before the model is built, which looks for a built-in node when it
    // starts.
    run.api->node = node;
    OnbBuiltInNode own;
    own.url = QStringLiteral("http://127.0.0.1:7500");
    run.services->setBuiltIn(own);
    auto m = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
    // One second on the clock ends the first look of SlowProbe, so no late answer falls into the
    // test that follows.
    run.settle(1000ms);
    return m;
}

/// A setup model on the review step with a remote node and a relay chosen.
std::unique_ptr<SetupModel> reviewed(Run& run, bool firstRun) {
    auto m = firstRun ? run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false))
                      : run.model<SetupModel>();
    run.settle(1000ms);
    m->pickNode(QStringLiteral("node.example.org:3413"));
    m->setRelay(QStringLiteral("relay.example.org"));
    m->goTo(QStringLiteral("review"));
    return m;
}
}  // namespace

void OnboardingModelsTest::setupFailureTakesTheSwitchesBack_data() {
    QTest::addColumn<bool>("firstRun");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("saved");
    const QStringList none;
    for (const bool firstRun : {true, false}) {
        const QString run = firstRun ? QStringLiteral("first run, ") : QStringLiteral("rerun, ");
        // A setup run again also saves the language, before the parts that fail here, and that
        // part is not taken back. A first run has no such part.
        const QStringList language = firstRun ? none : QStringList{"language"};
        QTest::newRow(qPrintable(run + "node")) << firstRun << "node"
                                                << "node refused." << language;
        QTest::newRow(qPrintable(run + "relay")) << firstRun << "relay"
                                                 << "relay refused." << language;
        QTest::newRow(qPrintable(run + "preference")) << firstRun << "pref"
                                                      << "Something went wrong" << language;
        QTest::newRow(qPrintable(run + "start choice")) << firstRun << "start"
                                                        << "start choice not stored." << language;
        // The node the wallet used before refuses it back: that switch stays, and the review says so.
        QTest::newRow(qPrintable(run + "relay, node not taken back"))
            << firstRun << "relay+back"
            << "relay refused." << language + QStringList{"node"};
    }
    // Listening is tested in the rerun alone. It comes after the other receiving settings, which
    // are therefore listed as saved next to the language.
    QTest::newRow("rerun, listening") << false << "listening"
                                      << "listener refused." << QStringList{"language", "receiving"};
}

void OnboardingModelsTest::setupFailureTakesTheSwitchesBack() {
    QFETCH(bool, firstRun);
    QFETCH(QString, failing);
    QFETCH(QString, error);
    QFETCH(QStringList, saved);
    Run run;
    const auto before = inUse(*run.api);
    QVERIFY(!before.first.isEmpty());
    QVERIFY(before.second != "relay.example.org");
    auto m = reviewed(run, firstRun);
    QCOMPARE(m->step(), "review");
    // Matches both "relay" and "relay+back", since the second case needs the same refusal and one
    // more.
    run.wallet->failRelay = failing.startsWith("relay");
    run.wallet->failListening = failing == "listening";
    run.services->failPref = failing == "pref";
    run.services->failStart = failing == "start";
    if (failing == "node") run.wallet->refuseNodes << "https://node.example.org:3413";
    // Refuses the old node's address. The way to the new node is open, but the way back is closed,
    // so the wallet stays on the new one.
    if (failing.endsWith("+back")) run.wallet->refuseNodes << before.first;

    m->save();
    run.settle();
    QVERIFY(!m->saving());
    QCOMPARE(m->saveError(), error);
    // The list holds what remained changed after everything was taken back, not what was tried.
    QCOMPARE(m->savedParts(), saved);
    QCOMPARE(run.nav->current(), DeskRoute::welcome);  // the review stays
    QVERIFY(!OnbSession::shared().setupSkipped.contains(QStringLiteral("w1")));
    const auto after = inUse(*run.api);
    QCOMPARE(after.first, failing.endsWith("+back") ? QStringLiteral("https://node.example.org:3413") : before.first);
    QCOMPARE(after.second, before.second);
    QVERIFY(!run.services->builtinChosen());

    // In the user's language; a refusal without a catalogue text stays as the wallet gave it.
    auto de = AppLocalizations::lookup(QStringLiteral("de"));
    QVERIFY(de.has_value());
    // An error from the catalogue is made again in the language asked for, while a text given by
    // the wallet is passed through.
    QCOMPARE(m->saveErrorIn(de->get()), failing == "pref" ? (*de)->deskErrSomethingWrong() : error);
    // Makes sure the German text really differs from the English one; equal texts would let the
    // check above pass without showing anything.
    QVERIFY(failing != "pref" || m->saveErrorIn(de->get()) != error);

    // Once nothing refuses, the same save goes through and leaves the page.
    run.wallet->failRelay = run.wallet->failListening = run.services->failPref = run.services->failStart = false;
    // Each refusal is lifted, and the same model saves again. A state left over from the failed
    // save would show here.
    run.wallet->refuseNodes.clear();
    m->save();
    run.settle();
    QCOMPARE(m->saveError(), QString());
    QCOMPARE(run.nav->current(), firstRun ? DeskRoute::unlock : DeskRoute::overview);
    QCOMPARE(inUse(*run.api), (std::pair<QString, QString>{"https://node.example.org:3413", "relay.example.org"}));
}

void OnboardingModelsTest::setupSaveRunsToItsEndWhenThePageCloses() {
    // The page closes while the node switch runs: the save still ends, and a
    // later failure still takes the switch back.
    {
        Run run;
        const auto before = inUse(*run.api);
        auto m = reviewed(run, true);
        run.wallet->slowNodes = run.clock;
        run.wallet->failRelay = true;
        m->save();
        // No time passes: the switch has been asked for and sleeps. This is the moment at which
        // the page is closed.
        run.settle();
        QCOMPARE(run.wallet->nodeSwitches, QStringList{"https://node.example.org:3413"});
        m.reset();
        // Affects the switch back, which then need not wait. The switch under way keeps its own
        // copy of the clock and still ends with the next step.
        run.wallet->slowNodes.reset();
        run.settle(1000ms);
        run.settle(1000ms);
        // The coroutine went on without its page: it met the relay's refusal and restored the
        // node.
        QCOMPARE(run.wallet->nodeSwitches, (QStringList{"https://node.example.org:3413", before.first}));
        QCOMPARE(inUse(*run.api), before);
        QCOMPARE(run.nav->current(), DeskRoute::welcome);
    }
    // It succeeds after the page closed: everything holds, nothing navigates, no mark is cleared.
    {
        Run run;
        // Put in place beforehand, so that the end of the test can tell a mark that was kept from
        // one that never existed.
        QVERIFY(QCoro::waitFor(run.services->setSetupPending(QStringLiteral("w1"), true)));
        auto m = reviewed(run, true);
        run.wallet->slowNodes = run.clock;
        m->save();
        run.settle();
        m.reset();
        run.settle(1000ms);
        run.settle();
        QCOMPARE(inUse(*run.api), (std::pair<QString, QString>{"https://node.example.org:3413", "relay.example.org"}));
        QCOMPARE(run.nav->current(), DeskRoute::welcome);
        // The user did not see the save end, so the mark stays and setup can be offered again at
        // the next unlock.
        QVERIFY(*QCoro::waitFor(run.services->setupPending(QStringLiteral("w1"))));
    }
    // The navigation is gone when the save ends: the page does not stay busy.
    {
        Run run;
        auto m = reviewed(run, false);
        run.wallet->slowNodes = run.clock;
        m->save();
        run.settle();
        QVERIFY(m->saving());
        // Only the navigation goes while the model lives on. The save must end its busy state even
        // though there is nowhere to go, and it is no error.
        run.nav.reset();
        run.settle(1000ms);
        QVERIFY(!m->saving());
        QCOMPARE(m->saveError(), QString());
    }
}

void OnboardingModelsTest::setupSaveAndSkipClearTheMark() {
    Run run;
    QVERIFY(QCoro::waitFor(run.services->setSetupPending(QStringLiteral("w1"), true)));
    // Blocks just the clearing, so the mark set above is in place and stays.
    run.services->failMark = true;
    auto m = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
    run.settle(1000ms);
    QSignalSpy toasts(m.get(), &OnbModel::toast);
    m->skip();
    run.settle();
    // The mark could not be cleared: a warning, and the flow still goes on.
    QCOMPARE(toasts.count(), 1);
    // The toast carries the key of its text and, after it, the reason. The closing full stop of
    // "store locked." is dropped so that the reason fits into a sentence.
    QCOMPARE(toasts.first().at(1).toString(), "deskSetupMarkNotCleared");
    QCOMPARE(toasts.first().at(2).toString(), "store locked");
    QCOMPARE(run.nav->current(), DeskRoute::unlock);
    QCOMPARE(run.nav->arg().toMap().value("walletId").toString(), "w1");
    // Remembered for this session although the stored mark remains, so the unlock page does not
    // send the user straight back.
    QVERIFY(OnbSession::shared().setupSkipped.contains(QStringLiteral("w1")));

    // A built-in node choice is stored as the preference only with the save.
    Run local;
    auto s = local.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w2")), false, false));
    local.settle(1000ms);
    // Choosing the local card puts one more step, "local", after the node step. Both share the
    // first place on the rail, hence the index 0.
    s->setLocal(true);
    s->continueStep();
    QCOMPARE(s->step(), "local");
    QCOMPARE(s->railIndex(), 0);
    QVERIFY(!local.services->builtinChosen());
    s->continueStep();
    s->continueStep();
    QCOMPARE(s->nodeKind(), "bundled");
    s->save();
    local.settle();
    QVERIFY(local.services->builtinChosen());
    QCOMPARE(local.nav->current(), DeskRoute::unlock);
}

void OnboardingModelsTest::setupStoresTheFallbackAnswerFirst() {
    for (const bool accepted : {false, true}) {
        // init() does not run between the passes of this loop, so an answer given in the first
        // would still be remembered in the second.
        OnbSession::shared() = OnbSession{};
        Run run;
        auto node = std::make_shared<ConsentNode>();
        run.api->node = node.get();
        OnbBuiltInNode own;
        own.url = QStringLiteral("http://127.0.0.1:7500");
        own.apiPort = 7413;
        own.fallback = QStringLiteral("https://fallback.example");
        run.services->setBuiltIn(own);
        auto m = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
        run.settle(1000ms);
        m->setLocal(true);
        // Three calls: from the node step to the local one, on to the relay and to the review.
        m->continueStep();
        m->continueStep();
        m->continueStep();
        QCOMPARE(m->nodeKind(), "bundled");
        QVERIFY(m->useFallback());  // offered whenever the settings name a fallback node
        m->setUseFallback(accepted);

        // A refused answer is the save's error; nothing else is applied.
        node->refuse = true;
        m->save();
        run.settle();
        // The page shows the catalogue's text for settings that were not saved; the node's own
        // reason does not appear.
        QCOMPARE(m->saveError(), AppLocalizations::english().deskErrSettingsNotSaved());
        QVERIFY(!m->saving());
        QVERIFY(!node->actions().contains(QStringLiteral("start")));
        QVERIFY(!run.services->builtinChosen());
        QVERIFY(!OnbSession::shared().fallbackAnswered);
        QCOMPARE(run.nav->current(), DeskRoute::welcome);

        node->refuse = false;
        m->save();
        run.settle();
        const FallbackChoice stored = QCoro::waitFor(node->fallbackChoice());
        QCOMPARE(stored.consent,
                 accepted ? korvo::app::node::FallbackConsent::accepted : korvo::app::node::FallbackConsent::declined);
        // No earlier node address is kept with the answer. The time below can be compared exactly
        // because the last settle() did not move the clock.
        QVERIFY(!stored.storedNodeUrl);
        QCOMPARE(stored.at, std::optional<QDateTime>(run.clock->now()));
        QVERIFY(OnbSession::shared().fallbackAnswered);
        QVERIFY(node->actions().contains(QStringLiteral("start")));
        QCOMPARE(run.nav->current(), DeskRoute::unlock);
    }
}

void OnboardingModelsTest::setupRunAgainKeepsTheFallbackAnswerItDidNotAsk() {
    OnbSession::shared() = OnbSession{};
    Run run;
    auto node = std::make_shared<ConsentNode>();
    // Three days back on purpose: storing the same answer again would stamp it with the present
    // time, and the comparison at the end would notice.
    const QDateTime answered = run.clock->now().addDays(-3);
    node->choice = FallbackChoice{korvo::app::node::FallbackConsent::declined, std::nullopt, answered};
    run.api->node = node.get();
    OnbBuiltInNode own;
    own.url = QStringLiteral("http://127.0.0.1:7500");
    own.apiPort = 7413;
    own.fallback = QStringLiteral("https://fallback.example");
    run.services->setBuiltIn(own);
    // With the preference set, the setup opens with the local node already chosen, as the check of
    // local() shows.
    QVERIFY(QCoro::waitFor(run.services->setBuiltinChosen(true)));
    // Setup run again from the settings: only the language changes; the
    // local step, where the public node while syncing is asked, is never shown.
    run.nav->go(DeskRoute::settingsAccount);
    auto m = run.model<SetupModel>();
    run.settle(1000ms);
    QVERIFY(m->local());
    m->setLanguage(QStringLiteral("de"));
    m->goTo(QStringLiteral("review"));
    m->save();
    run.settle();
    QCOMPARE(run.nav->current(), DeskRoute::overview);
    const FallbackChoice stored = QCoro::waitFor(node->fallbackChoice());
    QCOMPARE(stored.consent, korvo::app::node::FallbackConsent::declined);
    QCOMPARE(stored.at, std::optional<QDateTime>(answered));
}

void OnboardingModelsTest::setupLocalStepShowsTheNodeFacts() {
    auto en = AppLocalizations::lookup(QStringLiteral("en"));
    QVERIFY(en.has_value());
    // A plain pointer into the texts held by `en`, which must therefore outlive its use here.
    AppLocalizations* l = en->get();
    // Without a built-in node the facts never come: the usual size, free space unknown.
    Run bare;
    auto m = bare.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
    bare.settle(1000ms);
    QVERIFY(!m->factsKnown());
    QCOMPARE(m->diskText(l), "About 5 GB now,");
    QCOMPARE(m->freeText(l), "free space unknown");

    const struct {
        korvo::app::node::LocalNodeFacts facts;
        const char* disk;
        const char* free;
    } cases[] = {{{7'200'000'000, true, 120'000'000'000}, "7.2 GB now,", "120.0 GB free"},
                 {{5'000'000'000, false, std::nullopt}, "About 5.0 GB now,", "free space unknown"}};
    for (const auto& c : cases) {
        Run run;
        auto node = std::make_shared<ConsentNode>();
        // Set before the model is built, so that the first look already finds the facts.
        node->known = c.facts;
        run.api->node = node.get();
        OnbBuiltInNode own;
        run.services->setBuiltIn(own);
        auto s = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
        run.settle(1000ms);
        QVERIFY(s->factsKnown());
        QCOMPARE(s->diskText(l), QLatin1String(c.disk));
        QCOMPARE(s->freeText(l), QLatin1String(c.free));
    }
}

void OnboardingModelsTest::setupReviewFollowsTheBuiltInNodesFolder() {
    OnbSession::shared() = OnbSession{};
    Run run;
    auto node = std::make_shared<ConsentNode>();
    // With no folder in the state, the review shows the usual one rather than an empty line.
    node->shown->folder = QString();  // a state that does not know its folder yet
    auto m = firstSetupOn(run, node.get());
    m->setLocal(true);
    m->continueStep();
    m->continueStep();
    m->continueStep();
    QCOMPARE(m->step(), "review");
    QCOMPARE(m->nodeKind(), "bundled");
    QCOMPARE(m->dataFolder(), "~/.mura_cash_desktop/node");

    QSignalSpy changed(m.get(), &SetupModel::changed);
    // The move happens while the review is open. The model has to follow the node's state and
    // announce the change, or the page would go on showing the old folder.
    node->moveFolder(QStringLiteral("/srv/mura/node"));
    QCOMPARE(m->dataFolder(), "/srv/mura/node");
    QVERIFY(!changed.isEmpty());
}

void OnboardingModelsTest::setupTellsATakenPortOnTheLocalStepWithAFreeOneToTake() {
    OnbSession::shared() = OnbSession{};
    Run run;
    auto node = std::make_shared<HeldPortsNode>();
    // Held from the start, but the page says nothing until the ports are checked; hence the ports
    // section is closed at first.
    node->used = {7413};
    auto m = firstSetupOn(run, node.get());
    QVERIFY(m->ports() != nullptr);
    QVERIFY(!m->portsShown());
    m->setLocal(true);
    m->continueStep();
    QCOMPARE(m->step(), "local");
    QCOMPARE(m->how(), "bundled");

    // Leaving the local step checks the ports: the taken one is told with a free one.
    m->continueStep();
    // The port check is asynchronous, and the step may change only once its answer is in.
    run.settle();
    QCOMPARE(m->step(), "local");
    QVERIFY(m->portsShown());
    // The search for a free port goes upwards from 7413 and passes over 7414, which the P2P field
    // already uses, so 7415 is offered.
    QCOMPARE(m->ports()->apiError(), QStringLiteral("Port 7413 is used by another program. 7415 is free."));
    QVERIFY(m->canContinue());
    // Takes the free port into the field. The next attempt checks again and passes.
    m->ports()->useApiSuggestion();
    m->continueStep();
    run.settle();
    QCOMPARE(m->step(), "murabox");
    m->continueStep();
    QCOMPARE(m->step(), "review");

    // Taken meanwhile: Save starts nothing and leads back to the field, with
    // no failure that asks to save again.
    node->used.insert(7415);
    m->save();
    run.settle();
    QCOMPARE(m->step(), "local");
    QVERIFY(!m->saving());
    QCOMPARE(m->saveError(), QString());
    QVERIFY(!node->actions().contains(QStringLiteral("start")));
    // The walk starts at the port now entered: after 7415 comes 7416, and 7414 is not in the way.
    QCOMPARE(m->ports()->apiError(), QStringLiteral("Port 7415 is used by another program. 7416 is free."));
    QVERIFY(!run.services->builtinChosen());
    QCOMPARE(run.nav->current(), DeskRoute::welcome);
}

void OnboardingModelsTest::setupAsksAboutChainDataBeforeStoringAnything() {
    OnbSession::shared() = OnbSession{};
    Run run;
    auto node = std::make_shared<ConsentNode>();
    // Chain data of other installations, there before the model starts, is what makes the save ask
    // a question.
    node->found = fakes::twoInstallations();
    run.api->node = node.get();
    OnbBuiltInNode own;
    own.url = QStringLiteral("http://127.0.0.1:7500");
    own.fallback = QStringLiteral("https://fallback.example");
    run.services->setBuiltIn(own);
    auto m = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
    run.settle(1000ms);
    m->setLocal(true);
    m->continueStep();
    m->continueStep();
    m->continueStep();
    QCOMPARE(m->step(), "review");

    // Closing the question without an answer changes nothing.
    m->save();
    run.settle();
    QVERIFY(m->reuse() != nullptr);
    QVERIFY(!m->saving());
    QVERIFY(!m->canContinue());
    m->dismissReuse();
    run.settle();
    QVERIFY(m->reuse() == nullptr);
    QVERIFY(m->canContinue());
    // No folder reused and no node started. Together with the two checks below this shows that the
    // question comes before anything is stored.
    QVERIFY(node->actions().isEmpty());
    QVERIFY(!run.services->builtinChosen());
    QVERIFY(!OnbSession::shared().fallbackAnswered);
    QCOMPARE(run.nav->current(), DeskRoute::welcome);

    // Asked again; the free folder is put in use and the save goes on.
    m->save();
    run.settle();
    QVERIFY(m->reuse() != nullptr);
    QVERIFY(m->reuse()->loaded());
    // Goes on with the choice the dialog made by itself; the test selects nothing.
    m->reuse()->go();
    run.settle();
    // First in the list, so the folder was put in use before the start. A node launched earlier
    // would already be working in its own folder.
    QCOMPARE(node->actions().value(0), "reuse point ~/.mura/main/chain_data");
    QVERIFY(node->actions().contains(QStringLiteral("start")));
    QVERIFY(run.services->builtinChosen());
    QCOMPARE(run.nav->current(), DeskRoute::unlock);

    // Already the built-in node: no question at all.
    Run again;
    again.api->node = node.get();
    // A copy of the same node's data with only the choice changed. The other installations are
    // still found, so the missing question is due to that choice.
    again.services->setBuiltIn([&] {
        OnbBuiltInNode b = own;
        b.chosen = true;
        return b;
    }());
    auto s = again.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w2")), false, false));
    again.settle(1000ms);
    s->setLocal(true);
    s->continueStep();
    s->continueStep();
    s->continueStep();
    s->save();
    again.settle();
    QVERIFY(s->reuse() == nullptr);
    QCOMPARE(again.nav->current(), DeskRoute::unlock);
}

void OnboardingModelsTest::setupTypedServersAreTestedAndKept() {
    // The server lists belong to the whole process and this test adds to them. They start from the
    // shipped settings and are reset at the end, so that the tests after it do not see the added
    // servers.
    loadShippedSettings();
    resetDeskServerLists();
    Run run;
    auto m = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
    run.settle(1000ms);
    ServerListPanelModel* nodes = m->nodePanel();
    // Reads the list anew at each call, so the same lambda serves for the state before and after.
    const auto nodeList = [] { return deskServerList(ServerKind::node)->value()->servers; };
    const QStringList before = nodeList();

    // A text that is no address is offered no add row; Enter on it says why.
    nodes->setFilter(QStringLiteral("not a server!"));
    // Without an add row there is nothing to click, so the reason has to come from submitting the
    // field.
    QVERIFY(!nodes->offerAdd());
    nodes->submit();
    run.settle();
    QCOMPARE(nodes->fieldError(), "Not a server address. Use host or host:port.");
    QVERIFY(run.services->asked.isEmpty());

    // Nothing answers, then the node says it is down: nothing is added either way.
    nodes->setFilter(QStringLiteral("node.example.org"));
    QCOMPARE(nodes->addTitle(), "Add node.example.org");
    nodes->submit();
    run.settle();
    // The address is tested in its full form, with https put in front of the bare host.
    QCOMPARE(run.services->asked, (QStringList{"https://node.example.org"}));
    QCOMPARE(nodes->fieldError(), "No answer from this node. Nothing added.");
    korvo::app::node::NodeInfo answer;
    // A node that answers but reports itself down is treated like one that does not answer. The
    // filter text stays, so the same entry can be submitted again.
    answer.state = korvo::app::node::NodeHealthState::down;
    run.services->nodeAnswer = answer;
    nodes->submit();
    run.settle();
    QCOMPARE(nodes->fieldError(), "No answer from this node. Nothing added.");
    QCOMPARE(nodeList(), before);

    // It answers: kept as the user's own and chosen at once.
    run.services->nodeAnswer->state = korvo::app::node::NodeHealthState::healthy;
    nodes->submit();
    run.settle();
    QCOMPARE(nodes->fieldError(), QString());
    QCOMPARE(m->picked(), "https://node.example.org");
    QCOMPARE(nodeList(), before + QStringList{"https://node.example.org"});
    // The user's own servers are kept by host and port. An https address without a port counts as
    // 443.
    QVERIFY(deskServerList(ServerKind::node)->value()->own.contains(QStringLiteral("node.example.org:443")));
    QCOMPARE(nodes->filter(), QString());
    // Without this flag the loop would also pass if the new row were missing altogether.
    bool shown = false;
    for (const QVariant& row : nodes->rowsList()) {
        const QVariantMap r = row.toMap();
        if (r.value("host").toString() != "node.example.org") continue;
        shown = true;
        QVERIFY(r.value("selected").toBool());
        QCOMPARE(r.value("badge").toString(), "Added by you");
    }
    QVERIFY(shown);

    // A plain-http node in the shared address range asks first.
    run.services->asked.clear();
    nodes->setFilter(QStringLiteral("http://100.64.1.2:3413"));
    nodes->submit();
    // Checked without a settle(): the question is raised before anything is sent to the address.
    QCOMPARE(nodes->plainHttpHost(), "100.64.1.2:3413");
    nodes->answerPlainHttp(false);
    run.settle();
    QVERIFY(run.services->asked.isEmpty());
    // Answering no kept the text in the field, so the same address can be submitted again. It is
    // tested only after the yes.
    nodes->submit();
    nodes->answerPlainHttp(true);
    run.settle();
    QCOMPARE(run.services->asked, (QStringList{"http://100.64.1.2:3413"}));

    // Relays: a port past 65535 is no address; Tor not ready and no answer add nothing.
    ServerListPanelModel* relays = m->relayPanel();
    const auto relayList = [] { return deskServerList(ServerKind::relay)->value()->servers; };
    const QStringList relaysBefore = relayList();
    relays->setFilter(QStringLiteral("relay.example.org:70000"));
    relays->submit();
    QCOMPARE(relays->fieldError(), "Not a server address. Use host or host:port.");
    relays->setFilter(QStringLiteral("relay.example.org:8443"));
    // The error means the probe could not be run, so the message speaks of Tor and not of a server
    // that stays silent, which is the next case.
    run.services->relayAnswer = std::unexpected(korvo::app::net::ProbeNotRun{});
    relays->submit();
    run.settle();
    QCOMPARE(relays->fieldError(), "Tor is not connected yet. Nothing added.");
    run.services->relayAnswer = false;
    relays->submit();
    run.settle();
    QCOMPARE(relays->fieldError(), "No answer from this server. Nothing added.");
    QCOMPARE(relayList(), relaysBefore);
    run.services->relayAnswer = true;
    relays->submit();
    run.settle();
    QCOMPARE(m->relay(), "relay.example.org:8443");
    // Added at the end of the list, with the port the user typed, and chosen at the same time.
    QCOMPARE(relayList(), relaysBefore + QStringList{"relay.example.org:8443"});
    resetDeskServerLists();
}

namespace {
/// The settings' shipped first node: the built-in node's own address, answering.
NodeServer shippedFirstNode() {
    NodeServer n;
    n.url = QStringLiteral("http://127.0.0.1:7413");
    n.name = QStringLiteral("127.0.0.1");
    n.health = ServiceHealth::ok;
    n.latencyMs = 1;
    return n;
}
}  // namespace

void OnboardingModelsTest::setupOffersNoNodeOfThisComputerAsARemoteNode() {
    Run run;
    // The shipped first node (the built-in node's own address), answering fastest,
    // and a node on this computer the user added.
    const NodeServer builtIn = shippedFirstNode();
    NodeServer added = builtIn;
    added.url = QStringLiteral("http://127.0.0.1:5413");
    // This flag is all that sets it apart, besides the port: a local node the user added remains
    // listed, while the built-in node's own address is left out.
    added.own = true;
    NodeServer remote = builtIn;
    remote.url = QStringLiteral("https://node.example.org");
    remote.name = QStringLiteral("node.example.org");
    // Far slower than the two nodes on this computer, so a choice by latency alone would not pick
    // it.
    remote.latencyMs = 80;
    run.wallet->extraNodes = {builtIn, added, remote};
    auto m = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
    run.settle(1000ms);
    QVERIFY(m->nodesLoaded());
    QStringList urls;
    for (const auto& row : m->nodes()) urls << row.toMap().value(QStringLiteral("url")).toString();
    QVERIFY2(!urls.contains(builtIn.url), qPrintable(urls.join(' ')));
    QVERIFY(urls.contains(added.url));
    // The preselected remote node is the fastest healthy public one.
    QCOMPARE(m->picked(), remote.url);
    QVERIFY(!m->local());
}

void OnboardingModelsTest::setupWithNoRemoteNodeListedPreselectsTheBuiltInNode() {
    Run run;
    // The settings list only the built-in node's own address, which the local card offers.
    run.wallet->extraNodes = {shippedFirstNode()};
    // Removes the demonstration's nodes. The one entry left is filtered out, the remote list is
    // empty, and the local card becomes the preselection so that the page can be continued.
    run.wallet->onlyExtraNodes = true;
    auto m = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
    run.settle(1000ms);
    QVERIFY(m->nodesLoaded());
    QVERIFY(m->nodes().isEmpty());
    QVERIFY(m->local());
    QCOMPARE(m->nodeKind(), "bundled");
    QVERIFY(m->canContinue());
}

void OnboardingModelsTest::setupOfOneMoreWalletStartsFromTheNodeAndRelayInUse() {
    Run run;
    // No wallet is open on a first run: the service tells what the others use.
    QVERIFY(!run.controller->state().status);
    auto status = QCoro::waitFor(run.api->nodes.status());
    QVERIFY(status);
    QVERIFY(!status->node.url.isEmpty());
    auto m = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w2")), true, false));
    run.settle(1000ms);
    QVERIFY(!m->local());
    // The node the other wallets use is taken over, rather than the fastest public one.
    QCOMPARE(m->picked(), status->node.url);
    QVERIFY(m->canContinue());
}

// The health values travel as int and are cast back in the test. Each row gives the user's node
// and the public one a state and says which of the two may be picked; the last row allows neither.
void OnboardingModelsTest::setupWithNoHealthyPublicNodePreselectsAHealthyNodeTheUserAdded_data() {
    QTest::addColumn<int>("ownHealth");
    QTest::addColumn<int>("publicHealth");
    QTest::addColumn<bool>("ownPicked");
    QTest::addColumn<bool>("publicPicked");
    const int ok = int(ServiceHealth::ok), down = int(ServiceHealth::down), off = int(ServiceHealth::off);
    // The public nodes were never checked (the status site is off) or do not answer.
    QTest::newRow("public never checked") << ok << off << true << false;
    QTest::newRow("public down") << ok << down << true << false;
    // A healthy public node still comes first.
    QTest::newRow("public healthy") << ok << ok << false << true;
    // A node of their own that does not answer is no choice either.
    QTest::newRow("own down") << down << off << false << false;
}

void OnboardingModelsTest::setupWithNoHealthyPublicNodePreselectsAHealthyNodeTheUserAdded() {
    QFETCH(int, ownHealth);
    QFETCH(int, publicHealth);
    QFETCH(bool, ownPicked);
    QFETCH(bool, publicPicked);
    Run run;
    // A node stand-in on this computer the user named in the settings, at tip.
    NodeServer own = shippedFirstNode();
    own.url = QStringLiteral("http://127.0.0.1:13613");
    own.own = true;
    own.health = ServiceHealth(ownHealth);
    NodeServer remote = shippedFirstNode();
    remote.url = QStringLiteral("https://node.example.org");
    remote.name = QStringLiteral("node.example.org");
    remote.health = ServiceHealth(publicHealth);
    remote.latencyMs = 80;
    run.wallet->extraNodes = {remote, own};
    run.wallet->onlyExtraNodes = true;
    auto m = run.model<SetupModel>(setupFirstRunArg(unlockAddedArg(QStringLiteral("w1")), false, false));
    run.settle(1000ms);
    QVERIFY(m->nodesLoaded());
    // Also holds when nothing could be picked: nodes are listed, so the built-in node is not
    // chosen in their place.
    QVERIFY(!m->local());
    QCOMPARE(m->picked() == own.url, ownPicked);
    QCOMPARE(m->picked() == remote.url, publicPicked);
    // With no node picked the step cannot be left; the user has to choose one.
    QCOMPARE(m->canContinue(), ownPicked || publicPicked);
}

QTEST_GUILESS_MAIN(OnboardingModelsTest)
#include "onboarding_models_test.moc"
