// The settings preferences' stored form and jumps, and Settings › Advanced
// and Settings › Privacy over the demonstration wallet with the test's own
// capability in one place: what each page shows for its inputs, the rules
// between switches, and the switch-overs that fail or do not answer.
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include "desk_controller.hpp"
#include "desk_min_confirmations.hpp"
#include "desk_nav.hpp"
#include "desk_store.hpp"
#include "fake_capabilities.hpp"
#include "l10n/app_localizations.h"
#include "log/app_log.hpp"
#include "mock_desk_wallet.hpp"
#include "secrets/memory_secret_store.hpp"
#include "settings/settings_globals.hpp"
#include "settings_advanced.hpp"
#include "settings_frame.hpp"
#include "settings_prefs.hpp"
#include "settings_privacy.hpp"
#include "settings_receiving.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::desk;
using namespace std::chrono_literals;
namespace settings = korvo::app::settings;
using korvo::app::core::SecretResult;
using korvo::app::core::SecretStoreError;
using Json = nlohmann::json;

namespace {

// Runs the event loop a fixed twelve times, so queued callbacks and resumed coroutines get their
// turn. It waits for no condition. Tests use it mostly before checking that something did not
// happen, where QTRY_COMPARE would pass at once and prove nothing. A chain of work that needs more
// than twelve passes would still be pending afterwards.
void settle() {
    for (int i = 0; i < 12; ++i) QCoreApplication::processEvents();
}

/// A store whose writes the test can refuse; every written value is kept.
class CountingStore : public MemorySecretStore {
  public:
    // Counts accepted writes only: a refused write returns before the counter is raised. Tests
    // therefore compare against a count taken beforehand, not against zero.
    int writes{0};
    bool refuse{false};
    QCoro::Task<SecretResult<void>> write(QString key, QString value) override {
        if (refuse) co_return std::unexpected(SecretStoreError{QStringLiteral("locked")});
        ++writes;
        co_return co_await MemorySecretStore::write(std::move(key), std::move(value));
    }
};

// Reads the preferences document back through the store, as the controller's own loading would see
// it. A failed read and an absent document both come back as a null value, so a caller cannot tell
// the two apart.
Json storedPrefs(DeskStore& store) {
    auto read = QCoro::waitFor(store.readJson(QStringLiteral("desk.prefs")));
    return read && *read ? (*read)->value : Json();
}

/// Receiving whose switches fail with a reason, or answer only when the test's clock passes a minute.
class TorReceiving : public fakes::ForwardingReceiving {
  public:
    using ForwardingReceiving::ForwardingReceiving;
    // One reason for each listener switch: fails for setTor, httpFails for setHttpListening,
    // muraboxFails for setMuraboxListening. While a reason is unset the call goes on to the
    // wrapped receiving part, so a test breaks one switch and leaves the others working.
    std::optional<QString> fails, httpFails, muraboxFails;
    // A null clock means no delay. Tests put the wallet's own manual clock here, so one advance
    // moves both the held call and the time limit of the page model under test.
    std::shared_ptr<ManualDeskClock> slow, slowHttp;
    // The values asked for, noted before any delay or refusal. A list that still holds one entry
    // after two toggles shows that the second toggle was stopped in the page model and did not
    // reach this call.
    QList<bool> asked, askedHttp;
    DeskTask<void> setTor(bool on) override {
        asked << on;
        // The local copy keeps the clock alive while the coroutine is suspended, even if the test
        // resets the member meanwhile. The failure is looked at after the wait, so a slow call can
        // still end in a refusal.
        if (auto clock = slow) co_await clock->sleep(60000ms);
        if (fails) co_return std::unexpected(toldAs(*fails));
        co_return co_await ForwardingReceiving::setTor(on);
    }
    DeskTask<void> setHttpListening(bool on) override {
        askedHttp << on;
        if (auto clock = slowHttp) co_await clock->sleep(60000ms);
        if (httpFails) co_return std::unexpected(toldAs(*httpFails));
        co_return co_await ForwardingReceiving::setHttpListening(on);
    }
    std::optional<QString> relayFails;
    DeskTask<void> useMurabox(QString domain) override {
        // Refuses a change of relay server, which is a separate call from turning the relay's
        // listener on or off below and so has its own reason.
        if (relayFails) co_return std::unexpected(toldAs(*relayFails));
        co_return co_await ForwardingReceiving::useMurabox(std::move(domain));
    }
    DeskTask<void> setMuraboxListening(bool on) override {
        if (muraboxFails) co_return std::unexpected(toldAs(*muraboxFails));
        co_return co_await ForwardingReceiving::setMuraboxListening(on);
    }
};

/// Settings whose writes the test can refuse.
class RefusingSettings : public fakes::ForwardingSettings {
  public:
    using ForwardingSettings::ForwardingSettings;
    std::optional<QString> refuse;
    DeskTask<void> saveSettings(DeskSettings settings) override {
        // The refusal comes before the forwarding, so the wrapped settings see nothing of a
        // refused save and keep their old values.
        if (refuse) co_return std::unexpected(toldAs(*refuse));
        co_return co_await ForwardingSettings::saveSettings(std::move(settings));
    }
};

/// Nodes whose service status the test sets (the demonstration's while unset).
class StatusNodes : public fakes::ForwardingNodes {
  public:
    using ForwardingNodes::ForwardingNodes;
    std::optional<ServiceStatus> fixed;
    DeskTask<ServiceStatus> status() override {
        // Hands out a copy, so the fixed status stays in place and answers each later refresh as
        // well.
        if (fixed) co_return ServiceStatus(*fixed);
        co_return co_await ForwardingNodes::status();
    }
};

/// A page's controller over the demonstration wallet with the test's receiving and status in place.
struct Wallet {
    // The single source of time for the demonstration wallet and the controller, and for those
    // models that a test gives it with setClock. It moves only when a test advances it, so limits
    // of many seconds run out without real waiting.
    std::shared_ptr<ManualDeskClock> clock = std::make_shared<ManualDeskClock>();
    std::shared_ptr<TorReceiving> receiving;
    std::shared_ptr<StatusNodes> nodes;
    std::shared_ptr<RefusingSettings> settings;
    std::unique_ptr<DeskController> controller;
    // Builds the demonstration wallet, wraps three of its parts in the test's own classes, and
    // gives the controller a port in which the wrappers take the place of the originals. The other
    // parts stay as the demonstration has them. The members keep the wrappers at hand so that a
    // test can set a failure or a status after construction.
    Wallet() {
        auto demo = MockDeskWallet::port(MockDeskWallet::over(clock, Millis(0), *settings::hostSettings()));
        receiving = std::make_shared<TorReceiving>(demo->receiving);
        nodes = std::make_shared<StatusNodes>(demo->nodes);
        settings = std::make_shared<RefusingSettings>(demo->settings);
        auto parts = fakes::overridesOf(demo);
        // The override slots take plain pointers, which own nothing. Each wrapper therefore also
        // goes into keep as a shared pointer; an override added here without its keep entry would
        // depend on this struct outliving the port.
        parts.settings = settings.get();
        parts.keep.push_back(settings);
        parts.receiving = receiving.get();
        parts.nodes = nodes.get();
        parts.keep.push_back(receiving);
        parts.keep.push_back(nodes);
        auto providers = std::make_shared<DeskProviders>();
        providers->api = fakes::fakePort(std::move(parts));
        providers->clock = clock;
        controller = std::make_unique<DeskController>(providers);
        // The first refresh fills the state that tests read right after construction. A failure
        // ends the whole run with qFatal, because QVERIFY would merely return from the constructor
        // and let the test go on with an unloaded wallet.
        if (!QCoro::waitFor(controller->refresh())) qFatal("the wallet does not load");
    }
    // Starts from the settings now in the state and replaces just the advanced part, so Tor,
    // payment and port settings survive. It blocks until the save is done, so a test can check the
    // model on the next line.
    void saveAdvanced(const AdvancedPrefs& a) {
        DeskSettings s = controller->state().settings;
        s.advanced = a;
        if (!QCoro::waitFor(controller->saveSettings(s))) qFatal("settings not saved");
    }
    /// The status the wallet reports from now on, read into the state.
    void setStatus(const std::function<void(ServiceStatus&)>& change) {
        // Changes build on each other: the last fixed status is the starting point, then the one
        // the wallet reported, then an empty one. A second call that sets only torHealth thus
        // keeps the torFound of the first.
        ServiceStatus s = nodes->fixed.value_or(controller->state().status.value_or(ServiceStatus{}));
        change(s);
        // The new status has to be in place before the refresh, since the refresh is what carries
        // it from the nodes part into the controller's state.
        nodes->fixed = s;
        if (!QCoro::waitFor(controller->refresh())) qFatal("the wallet does not refresh");
    }
};

}  // namespace

// Qt Test runs each private slot as a test, in the order declared, and feeds a slot from the table
// its _data twin fills. Tests that need a wallet build their own, so no wallet state passes from
// one to the next. The application log and the last handled jump are shared by the whole process,
// which is why the log is reset before it is checked.
class SettingsPagesTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { useShippedSettings(); }

    // --- preferences ------------------------------------------------------

    void storedMembersOfAnotherTypeReadAsTheirDefaults() {
        // Mixes well-typed and badly typed members. A wrong plain value falls back to its default:
        // "yes" leaves muraboxOnStart true and 1 leaves builtin false. Lists and maps are judged
        // entry by entry, so one bad entry does not cost the user the good ones beside it.
        const Json stored = {{"muraboxOnStart", "yes"},
                             {"builtin", 1},
                             {"nodeBackground", true},
                             {"nodeLabels", {{"https://a.example", "home"}, {"https://b.example", 7}}},
                             {"mineNodes", {"https://a.example", 5}},
                             {"removedNodes", "not a list"},
                             {"walletLabel", 3},
                             {"ownFallback", {{"https://a.example", true}, {"https://b.example", "no"}}},
                             {"plainHttpSeen", {"http://10.0.0.2:3413"}}};
        const SettingsPrefs p = SettingsPrefs::fromJson(stored);
        QCOMPARE(p.muraboxOnStart, true);
        QCOMPARE(p.builtin, false);
        QCOMPARE(p.nodeBackground, true);
        // A number where text belongs is kept as its text, here 7 as "7". The same goes for the 5
        // in mineNodes below.
        QCOMPARE(p.nodeLabels.value(QStringLiteral("https://b.example")), QStringLiteral("7"));
        QCOMPARE(p.mineNodes.list(), (QStringList{QStringLiteral("https://a.example"), QStringLiteral("5")}));
        QVERIFY(p.removedNodes.isEmpty());
        QVERIFY(!p.walletLabel);
        // Unlike the labels, a yes-or-no entry of another type is dropped, not converted: "no"
        // must not be read as either answer, so one of the two entries remains.
        QCOMPARE(p.ownFallback.size(), 1);
        QCOMPARE(p.ownFallback.value(QStringLiteral("https://a.example")), true);
        QCOMPARE(p.plainHttpSeen.list(), QStringList{QStringLiteral("http://10.0.0.2:3413")});
        // Not an object at all: the defaults.
        QCOMPARE(SettingsPrefs::fromJson(Json::array()), SettingsPrefs{});
    }

    void theStoredFormKeepsItsOrderAndRoundTrips() {
        SettingsPrefs p;
        // Added with z before a on purpose. A set that sorted its members would put a first, and
        // the check of the first stored entry below would catch it.
        p.mineNodes.insert(QStringLiteral("https://z.example"));
        p.mineNodes.insert(QStringLiteral("https://a.example"));
        p.walletLabel = QStringLiteral("Savings");
        p.typedNode = QStringLiteral("https://typed.example");
        const auto j = p.toJson();
        QStringList names;
        // The names are not in alphabetical order, so this also requires toJson to return an
        // ordered document. A plain nlohmann::json object iterates by key and would begin with
        // builtin.
        for (auto it = j.begin(); it != j.end(); ++it) names << QString::fromStdString(it.key());
        QCOMPARE(names.join(QLatin1Char(' ')), QStringLiteral("muraboxOnStart nodeBackground builtin nodeLabels "
                                                              "removedNodes walletLabel removedWallets mineNodes "
                                                              "ownFallback plainHttpSeen"));
        // Sets in the order their members were added; the typed node is never stored.
        QCOMPARE(j["mineNodes"][0].get<std::string>(), std::string("https://z.example"));
        // Parsing into the plain Json type sorts the object's keys, so the round trip also shows
        // that fromJson finds members by name and not by position. Arrays keep their order through
        // it.
        SettingsPrefs back = SettingsPrefs::fromJson(Json::parse(j.dump()));
        // Put back by hand, because the stored text does not carry the typed node and the
        // comparison is meant to cover the rest.
        back.typedNode = p.typedNode;
        QCOMPARE(back, p);
        // A screen's QSet copy keeps the order of the members that stay.
        QSet<QString> copy = p.mineNodes;
        copy.insert(QStringLiteral("https://m.example"));
        // A QSet has no order of its own, so assigning one has to be reconciled with the old list:
        // members already known keep their places and new ones go to the end. Here z, a plus m
        // becomes z, a, m.
        p.mineNodes = copy;
        QCOMPARE(p.mineNodes.list().first(), QStringLiteral("https://z.example"));
        QCOMPARE(p.mineNodes.list().last(), QStringLiteral("https://m.example"));
    }

    void aChangeWritesOnceAndAJumpNeverWrites() {
        auto secrets = std::make_shared<CountingStore>();
        auto store = std::make_shared<DeskStore>(secrets);
        // Seeds the document with a member that SettingsPrefs does not write itself. Finding it
        // again after the save shows that the controller updates the stored document and does not
        // replace it with its own members.
        QVERIFY(QCoro::waitFor(
            store->writeJson(QStringLiteral("desk.prefs"), nlohmann::ordered_json{{"httpAutostart", true}})));
        const int before = secrets->writes;
        DeskNav nav(DeskRoute::overview);
        SettingsPrefsController prefs(&nav);
        prefs.attach(store, storedPrefs(*store));
        QCOMPARE(secrets->writes, before);  // loading writes nothing
        QSignalSpy saved(&prefs, &SettingsPrefsController::saved);
        // The jump and the typed node live in the same record as the stored preferences, so a
        // controller that saved on any change of the record would write here. Both are changed
        // before the count is compared.
        prefs.jumpTo(SettingsJump::tor);
        SettingsPrefs typed = prefs.prefs();
        typed.typedNode = QStringLiteral("https://typed.example");
        prefs.set(typed);
        settle();
        QCOMPARE(secrets->writes, before);
        // Copied again after the jump and the typed node were set. Changing an older copy would
        // put those two back to what they were when set stores the whole record.
        SettingsPrefs p = prefs.prefs();
        p.builtin = true;
        prefs.set(p);
        // Waiting for exactly one signal also shows that neither the jump nor the typed node
        // announced a save earlier. The write has ended by the time saved arrives, so the count
        // can be read directly.
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(secrets->writes, before + 1);
        const Json doc = storedPrefs(*store);
        QCOMPARE(doc["builtin"].get<bool>(), true);
        QCOMPARE(doc["httpAutostart"].get<bool>(), true);  // carried over from the stored document
        QVERIFY(!doc.contains("jump"));
        // A refusing store leaves the record in memory as it was set.
        secrets->refuse = true;
        p.muraboxOnStart = false;
        prefs.set(p);
        QTRY_COMPARE(saved.size(), 2);
        // The signal's argument tells whether the write succeeded. It is sent for a refused write
        // too, so a listener must look at the argument before it reports success.
        QCOMPARE(saved.last().first().toBool(), false);
        QCOMPARE(prefs.prefs().muraboxOnStart, false);
    }

    // A jump is a numbered request in the preferences. A watch announces it with jumped and
    // consumes it with take, and the number taken last is kept for all watches together. That
    // shared number is what stops a section created later from replaying an old jump.
    void aJumpIsTakenOnceByTheFirstSectionWithItsTarget() {
        DeskNav nav(DeskRoute::overview);
        SettingsPrefsController prefs(&nav);
        SettingsJumpWatch tor, other, later;
        tor.setSection(QStringLiteral("tor"));
        other.setSection(QStringLiteral("confirmations"));
        tor.setPrefs(&prefs);
        other.setPrefs(&prefs);
        QSignalSpy jumped(&tor, &SettingsJumpWatch::jumped);
        prefs.jumpTo(SettingsJump::tor);
        // jumpTo also moves the navigation given to the controller, from the overview to the page
        // that holds the Tor section.
        QCOMPARE(nav.current(), DeskRoute::settingsPrivacy);
        QCOMPARE(jumped.size(), 1);
        // Asked first on purpose: a section with another name must say no without using the jump
        // up, otherwise the Tor section's own take on the next line would fail.
        QVERIFY(!other.take());
        QVERIFY(tor.take());
        QVERIFY(!tor.take());
        // A section shown again later does not replay the jump it had.
        later.setSection(QStringLiteral("tor"));
        later.setPrefs(&prefs);
        QVERIFY(!later.take());
        // A second jump to the same section is a new number and is taken again.
        prefs.jumpTo(SettingsJump::tor);
        // The first watch is told of the second jump as well, although the later one takes it.
        // Being told and taking are separate steps, and only the take uses the number up.
        QCOMPARE(jumped.size(), 2);
        QVERIFY(later.take());
        QCOMPARE(SettingsJumpWatch::lastHandled(), prefs.prefs().jumpCount);
    }

    // --- Advanced ---------------------------------------------------------

    void aRefusedLinkCopyIsLoggedPerAttempt() {
        // The log belongs to the whole process. Without the reset, lines from earlier tests could
        // upset the exact count of refusals below.
        korvo::app::platform::AppLog::reset();
        SettingsLinkCopier copier;
        int tries = 0;
        // Stands in for the clipboard: it refuses the first two calls and accepts the third, as
        // ++tries gives 1, 2 and then 3. The third copy passes attempt number 1 again, so a logged
        // success would show up as an extra line in the count.
        copier.setPut([&](const QString&) { return ++tries > 2; });
        QVERIFY(!copier.copy(QStringLiteral("https://murarazo.example"), 1));
        QVERIFY(!copier.copy(QStringLiteral("https://murarazo.example"), 2));
        QVERIFY(copier.copy(QStringLiteral("https://murarazo.example"), 1));
        const QString log = korvo::app::platform::AppLog::sink().tail(1 << 20);
        QVERIFY2(log.contains(QStringLiteral("copy refused (attempt 1)")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("copy refused (attempt 2)")));
        QCOMPARE(log.count(QStringLiteral("copy refused")), 2);
        // The log may say that a copy was refused and which attempt it was, but not the address
        // the user tried to copy.
        QVERIFY(!log.contains(QStringLiteral("murarazo.example")));
    }

    void hidingEverythingKeepsTheExperimentalFeatures() {
        Wallet w;
        SettingsAdvancedModel m;
        m.setController(w.controller.get());
        // Three features are turned on by name, yet the count below is 2: the experimental one is
        // not among the things that hideEverything hides.
        w.saveAdvanced(AdvancedPrefs{}
                           .withFeature(AdvancedFeature::outputs, true)
                           .withFeature(AdvancedFeature::logs, true)
                           .withExperimental(AdvancedFeature::invoices, true));
        QCOMPARE(m.shownCount(), 2);
        m.hideEverything();
        QTRY_COMPARE(m.shownCount(), 0);
        const AdvancedPrefs a = w.controller->state().settings.advanced;
        // Pairing and linkedDevices were not named above; they are on through the defaults or
        // through withExperimental. Hiding must leave them alone just like the invoices feature
        // that was named.
        QVERIFY(a.has(AdvancedFeature::invoices) && a.has(AdvancedFeature::pairing) &&
                a.has(AdvancedFeature::linkedDevices));
    }

    void invoicesNeedPairing_data() {
        // Each row gives the two switches before, the one that is touched and its new value, and
        // the two switches after. The rule is that invoices cannot stay on without pairing:
        // turning invoices on pulls pairing up, and turning pairing off pulls invoices down.
        // Turning invoices off leaves pairing as it is.
        QTest::addColumn<bool>("pairing");
        QTest::addColumn<bool>("invoices");
        QTest::addColumn<QString>("feature");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("pairingAfter");
        QTest::addColumn<bool>("invoicesAfter");
        QTest::addRow("invoices on turns pairing on") << false << false << "invoices" << true << true << true;
        QTest::addRow("pairing off turns invoices off") << true << true << "pairing" << false << false << false;
        QTest::addRow("invoices off keeps pairing") << true << true << "invoices" << false << true << false;
    }
    void invoicesNeedPairing() {
        QFETCH(bool, pairing);
        QFETCH(bool, invoices);
        QFETCH(QString, feature);
        QFETCH(bool, on);
        QFETCH(bool, pairingAfter);
        QFETCH(bool, invoicesAfter);
        Wallet w;
        SettingsAdvancedModel m;
        m.setController(w.controller.get());
        w.saveAdvanced(AdvancedPrefs{}
                           .withFeature(AdvancedFeature::pairing, pairing)
                           .withFeature(AdvancedFeature::invoices, invoices));
        m.setExperimental(feature, on);
        // Waits for invoices, which changes in each row, and then reads pairing without waiting.
        // Both switches therefore have to change in the same save; two saves in a row could leave
        // pairing behind at this point.
        QTRY_COMPARE(w.controller->state().settings.advanced.has(AdvancedFeature::invoices), invoicesAfter);
        QCOMPARE(w.controller->state().settings.advanced.has(AdvancedFeature::pairing), pairingAfter);
    }

    void thePairingSwitchShowsOnWhileInvoicesAloneIsOn() {
        Wallet w;
        SettingsAdvancedModel m;
        m.setController(w.controller.get());
        w.saveAdvanced(AdvancedPrefs{}.withFeature(AdvancedFeature::invoices, true));
        // Index 0 is the pairing row, so this check depends on the order of the list. The row
        // shows what is in effect, not the bare stored flag: invoices brings pairing with it.
        QCOMPARE(m.experimental().at(0).toMap().value("on").toBool(), true);
    }

    void torOnlyCannotBeChosenWithoutATorProgram() {
        Wallet w;
        SettingsAdvancedModel m;
        m.setController(w.controller.get());
        w.setStatus([](ServiceStatus& s) { s.torFound = false; });
        // Read by position: Tor only is the second mode in the list. A mode added before it would
        // shift the index.
        const QVariantMap torOnly = m.modes().at(1).toMap();
        QCOMPARE(torOnly.value("enabled").toBool(), false);
        QCOMPARE(torOnly.value("note").toString(), QStringLiteral("Not in this build"));
        // A disabled entry on the page is not enough; the model itself must ignore the request.
        // Nothing is expected to change, so the test settles first and then looks at the stored
        // mode.
        m.setMode(QStringLiteral("torOnly"));
        settle();
        QCOMPARE(w.controller->state().settings.advanced.networkMode(), NetworkMode::standard);
        // Offline needs no Tor program, so it is still accepted. This also shows that the refused
        // choice above did not leave the model stuck.
        m.setMode(QStringLiteral("offline"));
        QTRY_COMPARE(w.controller->state().settings.advanced.networkMode(), NetworkMode::offline);
        QCOMPARE(m.modeNote(), QStringLiteral("offline"));
    }

    void theConfirmationsRowAtEachCount_data() {
        // The rows stand around the default of 6: 6 itself is at the default, 5 is the nearest
        // count below and already low, and 7 is neither at the default nor low. So low means below
        // the default, not different from it.
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("atDefault");
        QTest::addColumn<bool>("low");
        QTest::addRow("6") << 6 << true << false;
        QTest::addRow("5") << 5 << false << true;
        QTest::addRow("1") << 1 << false << true;
        QTest::addRow("7") << 7 << false << false;
    }
    void theConfirmationsRowAtEachCount() {
        QFETCH(int, count);
        QFETCH(bool, atDefault);
        QFETCH(bool, low);
        // The balance's count of 10 is passed along in each row and must lose to the count that is
        // set.
        const ConfirmationsView v = confirmationsView(count, 10);
        QCOMPARE(v.count, count);
        QCOMPARE(v.atDefault, atDefault);
        QCOMPARE(v.low, low);
        // No setting value yet: the balance's count, else 6.
        QCOMPARE(confirmationsView(std::nullopt, 3).count, 3);
        QCOMPARE(confirmationsView(std::nullopt, std::nullopt).count, 6);
    }

    void aRefusedCountReturnsToTheOldOneWithANotice() {
        Wallet w;
        DeskMinConfirmationsSetting setting(w.controller.get());
        SettingsAdvancedModel m;
        m.setMinConfirmations(&setting);
        m.setController(w.controller.get());
        // Moves away from the default first. If the old count were still 6, a wrong reset to the
        // default would look the same as a proper return to the old count.
        m.setConfirmations(3);
        QTRY_COMPARE(setting.value(), std::optional<int>(3));
        QSignalSpy failed(&m, &SettingsAdvancedModel::failed);
        QList<int> shown;
        // Notes the count at each change signal, because the refused 31 is visible just for a
        // moment and is gone by the time the failure has been reported.
        connect(&m, &SettingsAdvancedModel::changed, &m, [&] { shown << m.confirmations(); });
        m.setConfirmations(31);
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(shown.contains(31));  // shown at once, then the old count again
        QCOMPARE(m.confirmations(), 3);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Confirmations not changed"));
        // The notice states the allowed range of 1 to 30, and 31 is the first count above it.
        QCOMPARE(failed.first().at(1).toString(), AppLocalizations::english().deskSetAdvConfirmationsHint(6, 1, 30));
        // The count already shown changes nothing.
        m.setConfirmations(3);
        settle();
        QCOMPARE(failed.size(), 1);
    }

    // --- Privacy ----------------------------------------------------------

    void theTorStateLine_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("health");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("line");
        using S = korvo::app::net::TorState;
        // Availability is decided before anything else: the state says on and the health says ok,
        // yet the line reads as not in this build. The expected text in this table is the state
        // and the detail joined by a bar, with nothing after the bar when there is no detail.
        QTest::addRow("missing") << int(S::on) << int(ServiceHealth::ok) << "" << false << "Not in this build|";
        QTest::addRow("off") << int(S::off) << int(ServiceHealth::off) << "" << true << "Off|";
        QTest::addRow("starting") << int(S::starting) << int(ServiceHealth::checking) << "" << true
                                  << "Starting…|0%. Every connection waits for Tor.";
        // A starting Tor's problem is why the run before ended.
        QTest::addRow("starting again") << int(S::starting) << int(ServiceHealth::checking) << "Tor did not start"
                                        << true << "Starting…|Tor did not start. Starting Tor again…";
        QTest::addRow("on") << int(S::on) << int(ServiceHealth::ok) << "" << true << "On|Connected";
        QTest::addRow("slow, no address yet")
            << int(S::on) << int(ServiceHealth::slow) << "" << true << "On|Tor address not published yet. Sends work.";
        // A problem takes the place of the sentence about the unpublished address, while the part
        // saying that sends work stays, because a slow Tor still carries them.
        QTest::addRow("slow with a problem")
            << int(S::on) << int(ServiceHealth::slow) << "Bridges slow." << true << "On|Bridges slow. Sends work.";
        QTest::addRow("failed") << int(S::failed) << int(ServiceHealth::down) << "" << true
                                << "Not connected|Tor stopped. Retry, or turn Tor off.";
        // This row and the next differ only in the full stop at the end of the problem. Both must
        // give the same line, so a stop is added where it is missing and not doubled where it is
        // there.
        QTest::addRow("failed, stop") << int(S::failed) << int(ServiceHealth::down) << "No network." << true
                                      << "Not connected|No network. Retry, or turn Tor off.";
        QTest::addRow("failed, no stop") << int(S::failed) << int(ServiceHealth::down) << "No network" << true
                                         << "Not connected|No network. Retry, or turn Tor off.";
    }
    void theTorStateLine() {
        QFETCH(int, state);
        QFETCH(int, health);
        QFETCH(QString, problem);
        QFETCH(bool, available);
        QFETCH(QString, line);
        ServiceStatus s;
        s.torHealth = ServiceHealth(health);
        // The problem goes into a different field depending on the state: a starting Tor reads
        // torRestartReason, the other states read torError. Putting it into the wrong one would
        // show the line without its reason.
        if (!problem.isEmpty() && TorState(state) == korvo::app::net::TorState::starting)
            s.torRestartReason = DeskText([problem](const AppLocalizations&) { return problem; });
        else if (!problem.isEmpty())
            s.torError = DeskText([problem](const AppLocalizations&) { return problem; });
        const TorLine l = torStateLine(AppLocalizations::english(), TorState(state), s, available);
        QCOMPARE(l.text + QLatin1Char('|') + l.detail, line);
    }

    // A start that has not reached the Tor network for a minute says why it
    // goes on and offers to turn Tor off; the reason of a restart comes first.
    void aStalledTorStartSaysWhyAndOffersToTurnTorOff() {
        // In the last row both the slow flag and a restart reason are set, and the reason wins the
        // text while the slow flag still brings the offer to turn Tor off. The offer follows the
        // slow flag in all three rows.
        const struct {
            const char* what;
            bool slow;
            QString restartReason;
            QString line;
            bool turnOff;
        } cases[] = {
            {"just started", false, {}, QStringLiteral("Starting…|0%. Every connection waits for Tor."), false},
            {"a minute without the network", true, {}, QStringLiteral("Starting…|Cannot reach the Tor network"), true},
            {"started again", true, QStringLiteral("Tor did not start"),
             QStringLiteral("Starting…|Tor did not start. Starting Tor again…"), true},
        };
        for (const auto& c : cases) {
            // A new wallet for each case, because setStatus builds on the status fixed before and
            // a leftover reason would change the next line.
            Wallet w;
            SettingsPrivacyModel m;
            m.setController(w.controller.get());
            // The Tor setting has to be on before the status is changed. With it on, a health of
            // checking reads as starting.
            QVERIFY2(QCoro::waitFor(w.controller->setTor(true)), c.what);
            w.setStatus([&](ServiceStatus& s) {
                s.torFound = true;
                s.torHealth = ServiceHealth::checking;
                s.torConnected = false;
                // Without a progress value the line shows 0%, which is what the first case
                // expects.
                s.torProgress.reset();
                s.torSlow = c.slow;
                if (!c.restartReason.isEmpty())
                    s.torRestartReason = DeskText([r = c.restartReason](const AppLocalizations&) { return r; });
            });
            QCOMPARE(m.stateText() + QLatin1Char('|') + m.stateDetail(), c.line);
            // Retry belongs to a Tor that has failed. One that is still trying, however slowly,
            // does not offer it.
            QVERIFY2(!m.showRetry(), c.what);
            QCOMPARE(m.showTurnOff(), c.turnOff);
        }
    }

    void theModesDecideTheSwitchAndTheLines() {
        Wallet w;
        SettingsPrivacyModel m;
        m.setController(w.controller.get());
        w.setStatus([](ServiceStatus& s) {
            s.torFound = true;
            s.torHealth = ServiceHealth::off;
        });
        // The mode overrides the switch without touching its setting: tor stays false in the
        // settings, while the page shows the switch on and locks it. The state reads as starting
        // although the reported health is off, since this mode needs Tor.
        w.saveAdvanced(AdvancedPrefs{}.withMode(NetworkMode::torOnly));
        QVERIFY(!w.controller->state().settings.tor);
        QVERIFY(m.torShownOn());
        QVERIFY(!m.torUsable());
        QCOMPARE(m.stateText(), QStringLiteral("Starting…"));
        QCOMPARE(m.modeLine(), QStringLiteral("Tor only is on in Advanced."));
        // Tor failed in Tor only: Retry, and no way to turn it off.
        w.setStatus([](ServiceStatus& s) { s.torHealth = ServiceHealth::down; });
        // With Tor asked for and its health down, the state counts as failed. The switch then
        // shows off even in Tor only, but Turn off stays hidden because the mode does not allow
        // it.
        QVERIFY(QCoro::waitFor(w.controller->setTor(true)));
        QVERIFY(!m.torShownOn());
        QVERIFY(m.showRetry());
        QVERIFY(!m.showTurnOff());
        // Offline hides the state line and Retry even though the fixed status still reports Tor as
        // down.
        w.saveAdvanced(AdvancedPrefs{}.withMode(NetworkMode::offline));
        QVERIFY(!m.showState());
        QVERIFY(!m.showRetry());
        QCOMPARE(m.modeLine(), QStringLiteral("Offline is on in Advanced."));
    }

    void aTorSwitchThatFailsShowsOffWithTheReason() {
        Wallet w;
        w.receiving->fails = QStringLiteral("Port 9050 is taken");
        SettingsPrivacyModel m;
        // The model's time limit runs on the manual clock, which this test does not advance. The
        // failure can thus come from the refused call alone and not from a timeout.
        m.setClock(w.clock);
        m.setController(w.controller.get());
        QVERIFY(!m.torShownOn());
        QSignalSpy failed(&m, &SettingsPrivacyModel::failed);
        m.setTor(true);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toString(), QStringLiteral("Tor not turned on"));
        QCOMPARE(failed.first().at(1).toString(), QStringLiteral("Port 9050 is taken"));
        // Waits again, because the setting may return to off shortly after the failure signal and
        // not together with it.
        QTRY_VERIFY(!w.controller->state().settings.tor);
        QVERIFY(!m.torShownOn());
        QVERIFY(!m.switching());
        QCOMPARE(m.failure(), QStringLiteral("Port 9050 is taken"));
        // A failed attempt must undo the autostart setting along with the switch itself.
        QVERIFY(!w.controller->state().settings.torAutostart);
    }

    void aTorSwitchThatDoesNotAnswerEndsTheBusyStateAndALateYesCounts() {
        Wallet w;
        // Holds the Tor call for 60000 ms of the wallet's clock. The test relies on kBusyLimit
        // being shorter, so that the model gives up while the call is still open.
        w.receiving->slow = w.clock;
        SettingsPrivacyModel m;
        m.setClock(w.clock);
        m.setController(w.controller.get());
        m.setTor(true);
        settle();
        QVERIFY(m.switching());
        m.setTor(false);  // no second switch-over meanwhile
        // The request to turn Tor off was dropped because a switch-over was running. It is not
        // queued either: the list still holds the one entry when the busy state ends.
        QCOMPARE(w.receiving->asked, QList<bool>{true});
        w.clock->advance(SettingsPrivacyModel::kBusyLimit);
        settle();
        QVERIFY(!m.switching());
        QVERIFY(!m.failure().isEmpty());
        QTRY_VERIFY(!w.controller->state().settings.tor);
        QVERIFY(!m.torShownOn());
        // The answer comes after all: Tor did start, and the page says so.
        w.clock->advance(60000ms);
        // The held call has now answered yes. Although the model gave up on it earlier, the late
        // answer puts the setting on and clears the failure text, so the page does not go on
        // showing an error for a Tor that runs.
        QTRY_VERIFY(w.controller->state().settings.tor);
        QVERIFY(m.failure().isEmpty());
    }

    // --- Receiving --------------------------------------------------------

    /// A listener switch that fails is shown off with the reason, and the page is not left busy.
    void aReceivingSwitchThatFailsShowsOffWithTheReason_data() {
        // HTTP has two rows because it can fail in two places: when the listener is started and
        // when the settings are saved. Both must end in the same title and the same switched-off
        // state.
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("fault");  // which call refuses
        QTest::addColumn<QString>("title");
        QTest::newRow("HTTP listener refused") << "http"
                                               << "listener"
                                               << "Link · HTTP not turned on";
        QTest::newRow("HTTP settings refused") << "http"
                                               << "settings"
                                               << "Link · HTTP not turned on";
        QTest::newRow("Tor refused") << "tor"
                                     << "tor"
                                     << "Link · Tor not turned on";
        QTest::newRow("relay refused") << "murabox"
                                       << "relay"
                                       << "Murabox not turned on";
    }
    void aReceivingSwitchThatFailsShowsOffWithTheReason() {
        QFETCH(QString, method);
        QFETCH(QString, fault);
        QFETCH(QString, title);
        Wallet w;
        const QString reason = QStringLiteral("The relay refused the connection");
        if (fault == QLatin1String("listener")) w.receiving->httpFails = reason;
        if (fault == QLatin1String("settings")) w.settings->refuse = reason;
        if (fault == QLatin1String("tor")) w.receiving->fails = reason;
        if (fault == QLatin1String("relay")) {
            // The listener is turned off first so that the toggle below is a real change. The
            // failure has to be set after that, or this preparing call would be refused itself.
            QVERIFY(QCoro::waitFor(w.controller->setMuraboxListening(false)));
            w.receiving->muraboxFails = reason;
        }
        SettingsReceivingModel m;
        m.setClock(w.clock);
        m.setController(w.controller.get());
        QVERIFY(m.loaded());
        QSignalSpy notified(&m, &SettingsReceivingModel::notify);
        m.toggle(method, true);
        QTRY_COMPARE(notified.size(), 1);
        QCOMPARE(notified.first().at(0).toString(), title);
        QCOMPARE(notified.first().at(1).toString(), reason);
        QCOMPARE(notified.first().at(2).toString(), QStringLiteral("risk"));
        // The notice may come before the switch has finished putting things back, so the remaining
        // work is let through before the busy flags and settings are read.
        settle();
        const DeskSettings& s = w.controller->state().settings;
        QVERIFY(!m.muraboxBusy() && !m.httpBusy() && !m.torBusy());
        if (method == QLatin1String("http")) {
            QVERIFY(!m.httpOn());
            // Turning HTTP on touches three settings, and after a failure none of them may remain
            // on. A half-undone switch would show off on the page while a setting still asks for
            // the listener.
            QVERIFY(!s.payments.linkHttp && !s.directHttp && !s.httpAutostart);
            QCOMPARE(m.httpFailure(), reason);
        } else if (method == QLatin1String("tor")) {
            QVERIFY(!s.tor && !s.torAutostart);
            QCOMPARE(m.torFailure(), reason);
        } else {
            QVERIFY(!m.muraboxListening());
            QCOMPARE(m.muraboxFailure(), reason);
        }
    }

    void aListenerThatCouldNotStartShowsItsMethodOffWithTheProblem() {
        Wallet w;
        // Turned on successfully first, so what follows is a problem reported later and not a
        // refused switch.
        QVERIFY(QCoro::waitFor(w.controller->setHttp(true)));
        SettingsReceivingModel m;
        m.setController(w.controller.get());
        QVERIFY(m.httpOn());
        // The listener reports afterwards that its port is taken.
        w.setStatus([](ServiceStatus& s) {
            s.httpHealth = ServiceHealth::down;
            s.httpProblem = HttpProblem::portInUse;
            s.httpProblemPort = 3415;
        });
        // The method counts as on only while its listener is not reported as down, so the switch
        // goes off without the user touching it. The details stay open, since the problem and
        // Retry are shown there.
        QVERIFY(!m.httpOn());
        QVERIFY(m.httpDetails());
        const QVariantMap line = m.httpLine();
        QCOMPARE(line.value(QStringLiteral("state")).toInt(), 3);  // risk
        QVERIFY(line.value(QStringLiteral("retry")).toBool());
        // The port number from the status must reach the text, so the user can see which port is
        // taken.
        QVERIFY2(line.value(QStringLiteral("detail")).toString().contains(QStringLiteral("3415")),
                 qPrintable(line.value(QStringLiteral("detail")).toString()));
    }

    void aReceivingSwitchThatDoesNotAnswerEndsTheBusyState() {
        Wallet w;
        w.receiving->slowHttp = w.clock;
        SettingsReceivingModel m;
        m.setClock(w.clock);
        m.setController(w.controller.get());
        m.toggle(QStringLiteral("http"), true);
        settle();
        QVERIFY(m.httpBusy());
        m.toggle(QStringLiteral("http"), true);  // no second switch meanwhile
        // The second toggle arrived while the first was still held and must not start another
        // listener call.
        QCOMPARE(w.receiving->askedHttp, QList<bool>{true});
        // As with Tor, the limit runs out while the listener call is still waiting on the same
        // clock. Busy ends, the text says the method stays as it was, and the link setting goes
        // back to off.
        w.clock->advance(SettingsReceivingModel::kBusyLimit);
        settle();
        QVERIFY(!m.httpBusy());
        QCOMPARE(m.httpFailure(), QStringLiteral("Link · HTTP did not answer in time. It stays as it was; try again."));
        QTRY_VERIFY(!w.controller->state().settings.payments.linkHttp);
        QVERIFY(!m.httpOn());
    }

    void theLastMethodStaysOnAndTheRelayAsksWhilePaymentsWait() {
        Wallet w;
        PaymentPrefs only;
        only.murabox = true;
        // Direct file is turned off by hand so that the relay is the one method left, which is the
        // case the rule protects.
        only.directFile = false;
        DeskSettings s = w.controller->state().settings;
        s.payments = only;
        QVERIFY(QCoro::waitFor(w.controller->saveSettings(s)));
        SettingsReceivingModel m;
        m.setController(w.controller.get());
        QSignalSpy notified(&m, &SettingsReceivingModel::notify);
        QSignalSpy asked(&m, &SettingsReceivingModel::askMuraboxOff);
        m.setMethod(QStringLiteral("murabox"), false);
        // Checked without waiting: the refusal is decided within the call to setMethod, before
        // anything is saved.
        QCOMPARE(notified.size(), 1);
        QCOMPARE(notified.first().at(0).toString(), QStringLiteral("Keep at least one payment method on."));
        QCOMPARE(notified.first().at(2).toString(), QStringLiteral("warn"));
        QVERIFY(m.muraboxOn());
        // With the QR method on (not listed here) the relay can go.
        only.directQr = true;
        s.payments = only;
        QVERIFY(QCoro::waitFor(w.controller->saveSettings(s)));
        // Counted from the demonstration's own payments, so the test holds whatever number of them
        // is waiting. Only outgoing relay payments that still wait for their recipient count, as
        // those are what the question is about.
        const int waiting =
            int(std::count_if(w.controller->state().txs->begin(), w.controller->state().txs->end(), [](const Tx& t) {
                return t.method == TxMethod::murabox && t.state == TxState::waitingRecipient &&
                       t.direction != TxDirection::received;
            }));
        m.setMethod(QStringLiteral("murabox"), false);
        // With payments waiting, the relay stays on until the question is answered: no leaves it
        // on, yes turns it off. With none waiting there is no question, and the relay goes off at
        // once.
        if (waiting > 0) {
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.first().at(0).toInt(), waiting);
            QVERIFY(m.muraboxOn());
            m.answerMuraboxOff(false);
            settle();
            QVERIFY(m.muraboxOn());
            m.answerMuraboxOff(true);
        } else {
            QCOMPARE(asked.size(), 0);
        }
        QTRY_VERIFY(!m.muraboxOn());
    }

    void theSendChoicesFollowTheMethodsOn_data() {
        QTest::addColumn<bool>("murabox");
        QTest::addColumn<bool>("linkTor");
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("defaultMethod");
        QTest::addColumn<QStringList>("choices");
        QTest::addColumn<QString>("selected");
        QTest::newRow("file only: no group")
            << false << false << true << "directFile" << QStringList{"directFile"} << "directFile";
        QTest::newRow("relay and file") << true << false << true << "murabox" << QStringList{"murabox", "directFile"}
                                        << "murabox";
        // Both link methods share one choice, named linkHttp. A default of linkTor therefore
        // selects linkHttp, even though only the Tor link is on in this row.
        QTest::newRow("a Tor default selects the link")
            << true << true << false << "linkTor" << QStringList{"murabox", "linkHttp"} << "linkHttp";
        // The default names a link method that is off, so it is not offered, and the selection
        // falls back to murabox, the first choice in the list.
        QTest::newRow("a default that is off falls back")
            << true << false << true << "linkHttp" << QStringList{"murabox", "directFile"} << "murabox";
    }
    void theSendChoicesFollowTheMethodsOn() {
        QFETCH(bool, murabox);
        QFETCH(bool, linkTor);
        QFETCH(bool, file);
        QFETCH(QString, defaultMethod);
        QFETCH(QStringList, choices);
        QFETCH(QString, selected);
        Wallet w;
        DeskSettings s = w.controller->state().settings;
        // Starts from fresh payment preferences, so what the demonstration had switched on does
        // not add choices that the row does not list.
        s.payments = PaymentPrefs{};
        s.payments.murabox = murabox;
        s.payments.linkTor = linkTor;
        s.payments.directFile = file;
        // Turns the name in the table into its enumerator. A name that matches none would leave
        // the default as it was without any error, so names in new rows have to match
        // methodKindName exactly.
        for (MethodKind k : {MethodKind::murabox, MethodKind::linkHttp, MethodKind::linkTor, MethodKind::directFile})
            if (methodKindName(k) == defaultMethod) s.payments.defaultMethod = k;
        QVERIFY(QCoro::waitFor(w.controller->saveSettings(s)));
        SettingsReceivingModel m;
        m.setController(w.controller.get());
        QStringList got;
        for (const QVariant& c : m.sendChoices()) got << c.toMap().value(QStringLiteral("value")).toString();
        QCOMPARE(got, choices);
        // One choice is no choice: the group appears from two entries on, which is why the
        // file-only row hides it.
        QCOMPARE(m.sendGroupShown(), choices.size() >= 2);
        QCOMPARE(m.sendChoice(), selected);
    }

    void anHttpPortIsOneTo65535_data() {
        QTest::addColumn<QString>("text");
        // Zero can stand for no port because it is not a valid port itself; the row "zero" expects
        // the same result as the rows that do not parse.
        QTest::addColumn<int>("port");  // 0: none
        QTest::newRow("blanks around") << " 8080 " << 8080;
        QTest::newRow("lowest") << "1" << 1;
        QTest::newRow("highest") << "65535" << 65535;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("too high") << "70000" << 0;
        QTest::newRow("empty") << "  " << 0;
        // Only plain digits count once the blanks are trimmed. QString::toInt accepts a leading
        // plus, so the digits need a check of their own.
        QTest::newRow("sign") << "+80" << 0;
        QTest::newRow("not digits") << "80a" << 0;
        QTest::newRow("other digits") << QString::fromUtf8("٨٠") << 0;
    }
    void anHttpPortIsOneTo65535() {
        QFETCH(QString, text);
        QFETCH(int, port);
        QCOMPARE(parseHttpPort(text).value_or(0), port);
    }

    void thePortFieldSavesAChangedPortAndShowsAnError() {
        Wallet w;
        SettingsReceivingModel m;
        m.setController(w.controller.get());
        // Read before the attempt, so the check that a refused port changes nothing does not
        // depend on the default number.
        const int current = *w.controller->state().settings.httpPort();
        m.applyPort(QStringLiteral("70000"));
        QCOMPARE(m.portError(), QStringLiteral("Port must be 1 to 65535"));
        QCOMPARE(*w.controller->state().settings.httpPort(), current);
        m.applyPort(QStringLiteral(" 8080 "));
        QVERIFY(m.portError().isEmpty());
        // The error clears at once, but the save takes a moment, hence the wait. The field then
        // shows the port as stored, without the blanks that were typed.
        QTRY_COMPARE(*w.controller->state().settings.httpPort(), 8080);
        QCOMPARE(m.portText(), QStringLiteral("8080"));
    }

    void theFirstFromTheInternetShowsTheGuideFirst() {
        Wallet w;
        SettingsReceivingModel m;
        m.setController(w.controller.get());
        QVERIFY(!w.controller->state().settings.internetGuideSeen);
        QSignalSpy guide(&m, &SettingsReceivingModel::guideRequested);
        // The first pick asks for the guide and does not switch yet. The guide is marked as seen
        // when it is requested, not when it is answered, so closing it without a choice still
        // counts.
        m.pickPublic();
        QCOMPARE(guide.size(), 1);
        QCOMPARE(guide.first().at(1).toBool(), false);
        QTRY_VERIFY(w.controller->state().settings.internetGuideSeen);
        QVERIFY(!m.publicMode());
        m.answerGuide(QStringLiteral("public"));
        QTRY_VERIFY(m.publicMode());
        m.answerGuide(QStringLiteral("local"));
        QTRY_VERIFY(!m.publicMode());
        // Seen once: the next "From the internet" switches at once.
        m.pickPublic();
        // Still the one request from before: the second pick went straight to public mode.
        QCOMPARE(guide.size(), 1);
        QTRY_VERIFY(m.publicMode());
        m.answerGuide(QString());  // closed: nothing
        settle();
        QVERIFY(m.publicMode());
    }

    void turnOnTorInTheGuideOpensPrivacyAtTorAndTurnsTorOn() {
        Wallet w;
        DeskNav nav(DeskRoute::settingsReceiving);
        // Neither the navigation nor this controller is handed to the model, yet both must react
        // to the answer. They therefore have to exist before answerGuide is called.
        SettingsPrefsController prefs(&nav);
        SettingsReceivingModel m;
        m.setController(w.controller.get());
        m.answerGuide(QStringLiteral("tor"));
        QCOMPARE(nav.current(), DeskRoute::settingsPrivacy);
        QCOMPARE(prefs.prefs().jump, std::optional<SettingsJump>(SettingsJump::tor));
        // The answer does two things, opening the Tor section and turning Tor on, and the switch
        // must be asked for exactly once.
        QTRY_COMPARE(w.receiving->asked, QList<bool>{true});
        QTRY_VERIFY(w.controller->state().settings.tor);
    }

    void aTypedRelayServerIsTestedBeforeItIsAdded_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("answer");  // the probe: 1 reached, 0 no answer, -1 not run
        QTest::addColumn<QString>("shown");
        // The rows with a malformed address set the probe to succeed. Were it run by mistake, the
        // result would be success and the expected message would be missing.
        QTest::newRow("port 0") << "relay.example:0" << 1 << "Not a server address. Use host or host:port.";
        QTest::newRow("six digits") << "relay.example:443443" << 1 << "Not a server address. Use host or host:port.";
        QTest::newRow("a space") << "relay example" << 1 << "Not a server address. Use host or host:port.";
        QTest::newRow("no answer") << "relay.example" << 0 << "No answer from this server. Nothing added.";
        // A probe that could not run is kept apart from a server that did not answer, since the
        // cause then lies with Tor and not with the address typed.
        QTest::newRow("Tor not ready") << "relay.example:8443" << -1 << "Tor is not connected yet. Nothing added.";
        QTest::newRow("reached") << "relay.example" << 1 << "";
    }
    void aTypedRelayServerIsTestedBeforeItIsAdded() {
        QFETCH(QString, text);
        QFETCH(int, answer);
        QFETCH(QString, shown);
        SettingsReceivingModel m;
        QStringList probed;
        m.setRelayProbe([&probed, answer](korvo::app::net::MuraboxRelay relay)
                            -> QCoro::Task<std::expected<bool, korvo::app::net::ProbeNotRun>> {
            // Notes each host the probe is given, so the test can tell a message from checking the
            // address apart from one that follows a real attempt.
            probed << relay.host;
            if (answer < 0) co_return std::unexpected(korvo::app::net::ProbeNotRun{});
            co_return answer == 1;
        });
        const auto said = QCoro::waitFor(m.testRelay(text));
        QVERIFY(said);
        // The inner value is the message to show and is absent when the server was reached; it is
        // read here as an empty text.
        QCOMPARE(said->value_or(QString()), shown);
        // The probe must run exactly when the text is a valid address: not for the three malformed
        // rows, and in each of the other three.
        QCOMPARE(probed.isEmpty(), shown.startsWith(QStringLiteral("Not a server")));
    }

    void aRelaySwitchThatFailsSaysSoAndEndsTheBusyState() {
        Wallet w;
        w.receiving->relayFails = QStringLiteral("The relay refused the connection");
        SettingsReceivingModel m;
        m.setController(w.controller.get());
        QSignalSpy notified(&m, &SettingsReceivingModel::notify);
        // Runs the switch to its end before going on, so the checks below need no further waiting.
        // The busy flag has to be cleared on the failing path too, or the page would stay locked
        // after a refusal.
        QCoro::waitFor(m.switchRelay(QStringLiteral("relay.example")));
        QCOMPARE(notified.size(), 1);
        QCOMPARE(notified.first().at(0).toString(), QStringLiteral("Server not changed"));
        QCOMPARE(notified.first().at(1).toString(), QStringLiteral("The relay refused the connection"));
        QVERIFY(!m.switchingRelay());
    }
};

// The application object comes first because processEvents and QCoro::waitFor need it to run
// events. No windows are created; the tests work on the models alone. The result of qExec becomes
// the exit code, which is zero when no test failed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SettingsPagesTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "settings_pages_test.moc"
