// The settings of a history backup on the desktop, over the demonstration
// wallet and the settings file in memory: the section a backup carries, the
// plan of an import, and the apply of that plan to the desktop settings,
// the settings file, the output preferences, the wallet and the server lists.
#include <QFile>

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include "backup_settings.hpp"
#include "fake_capabilities.hpp"
#include "log/app_log.hpp"
#include "mock_desk_wallet.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

using Json = nlohmann::json;
using backup::BackupSettingItem;

// A missing file ends the whole test program through qFatal, because no fixture could be built
// without it.
QString asset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + name);
    if (!f.open(QIODevice::ReadOnly)) qFatal("missing asset %s", name);
    return QString::fromUtf8(f.readAll());
}

// Wraps plain strings in the list form that withValues takes; fileList below does the reverse for
// the checks.
settings::SettingsValue texts(const QStringList& list) {
    settings::SettingsList v;
    for (const QString& t : list) v.emplace_back(t);
    return settings::SettingsValue(v);
}

/// The shipped settings with public nodes and two relays.
settings::HostSettings hostSettings() {
    // The app config has to load first, since the settings text is read against it.
    auto config = settings::AppConfig::fromText(asset("app-config.toml"));
    if (!config) qFatal("app-config.toml does not load");
    auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
    if (!host) qFatal("settings.toml does not load");
    auto changed =
        host->withValues({{QStringLiteral("node.servers"), texts({"https://node-a.example", "https://node-b.example"})},
                          {QStringLiteral("murabox.servers"), texts({"relay-a.example", "relay-b.example"})}});
    if (!changed) qFatal("servers not taken: %s", qPrintable(changed.error().message));
    return *changed;
}

// Matches any part of a line, so a test can name just the words it cares about. The cast is
// unchecked and relies on the sink in place being a MemoryLogSink.
bool logged(const QString& text) {
    const auto lines = static_cast<platform::MemoryLogSink&>(platform::AppLog::sink()).lines();
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); });
}

/// Counters and the failures a test switches on.
struct Probe {
    // Reading a name that was not called gives 0 but also inserts it, so a check that calls is
    // empty has to come before any lookup by name.
    std::map<QString, int> calls;
    std::vector<QStringList> restored;
    bool failRelay{false};
    bool failTor{false};
    bool failOutputs{false};
};

/// The demonstration's settings, counted and failing on the probe's switches.
class ProbeSettings : public fakes::ForwardingSettings {
  public:
    // The probe is shared with the test, which can flip a failure switch after the port is built
    // and still see the counts.
    ProbeSettings(SettingsApi& to, std::shared_ptr<Probe> probe) : ForwardingSettings(to), p_(std::move(probe)) {}
    DeskTask<void> saveSettings(DeskSettings s) override {
        ++p_->calls["saveSettings"];
        co_return co_await ForwardingSettings::saveSettings(s);
    }
    DeskTask<void> saveOutputPrefs(OutputPrefs p) override {
        ++p_->calls["saveOutputPrefs"];
        // The call is already counted here, and the failure returns before forwarding, so the
        // demonstration's output preferences stay as they were.
        if (p_->failOutputs) co_return std::unexpected(toldAs("keyring locked"));
        co_return co_await ForwardingSettings::saveOutputPrefs(p);
    }
    DeskTask<void> restoreBackupItems(QStringList ids) override {
        // The ids are noted before the call goes on, so an empty record means this step was not
        // reached at all.
        p_->restored.push_back(ids);
        co_return co_await ForwardingSettings::restoreBackupItems(ids);
    }

  private:
    std::shared_ptr<Probe> p_;
};

// Counts the relay and Tor calls before looking at the switches: a refused try still shows as one
// call, while the demonstration behind it is left untouched.
class ProbeReceiving : public fakes::ForwardingReceiving {
  public:
    ProbeReceiving(ReceivingApi& to, std::shared_ptr<Probe> probe) : ForwardingReceiving(to), p_(std::move(probe)) {}
    DeskTask<void> useMurabox(QString domain) override {
        ++p_->calls["useMurabox"];
        if (p_->failRelay) co_return std::unexpected(toldAs("relay unreachable"));
        co_return co_await ForwardingReceiving::useMurabox(domain);
    }
    DeskTask<void> setTor(bool on) override {
        ++p_->calls["setTor"];
        if (p_->failTor) co_return std::unexpected(toldAs("tor did not start"));
        co_return co_await ForwardingReceiving::setTor(on);
    }

  private:
    std::shared_ptr<Probe> p_;
};

// Has no failure switch; it counts the node changes and passes them on.
class ProbeNodes : public fakes::ForwardingNodes {
  public:
    ProbeNodes(NodesApi& to, std::shared_ptr<Probe> probe) : ForwardingNodes(to), p_(std::move(probe)) {}
    DeskTask<void> useNode(QString url) override {
        ++p_->calls["useNode"];
        co_return co_await ForwardingNodes::useNode(url);
    }

  private:
    std::shared_ptr<Probe> p_;
};

// Waits for the task in the event loop and unwraps its value. A failure ends the test program, so
// a test that expects an error has to call QCoro::waitFor itself.
template <typename T>
T ok(DeskTask<T>&& task) {
    auto r = QCoro::waitFor(std::move(task));
    if (!r) qFatal("operation failed: %s", qPrintable(r.error().logText()));
    if constexpr (!std::is_void_v<T>) return *r;
}

// Fills just the part of a plan that needs no consent; conflicts and servers stay empty.
BackupSettingsPlan taking(std::vector<BackupSettingItem> items) {
    BackupSettingsPlan p;
    p.take = std::move(items);
    return p;
}

// Stacks the layers a backup passes through: the demonstration wallet at the bottom, the probes
// forwarding to it, a port made of both, and the controller on that port. The settings file stands
// beside them in its own notifier. Tests act on the top and check each layer separately.
class BackupSettings : public ::testing::Test {
  protected:
    // The order matters: the host settings are set before the demonstration is made from them, and
    // the probes are put into parts before parts is moved into the port. It may run again within a
    // test and then replaces the wallet, controller and notifier, while fileWrites and listReloads
    // count on.
    void SetUp() override {
        platform::AppLog::reset();
        settings::setHostSettings(hostSettings());
        probe = std::make_shared<Probe>();
        demo = MockDeskWallet::port(MockDeskWallet::over(systemDeskClock(), Millis(0), *settings::hostSettings()));
        auto parts = fakes::overridesOf(demo);
        parts.settings = &fakes::kept(parts, std::make_shared<ProbeSettings>(demo->settings, probe));
        parts.receiving = &fakes::kept(parts, std::make_shared<ProbeReceiving>(demo->receiving, probe));
        parts.nodes = &fakes::kept(parts, std::make_shared<ProbeNodes>(demo->nodes, probe));
        api = fakes::fakePort(std::move(parts));
        auto providers = std::make_shared<DeskProviders>();
        providers->api = api;
        controller = std::make_unique<DeskController>(providers);
        auto notifier = settings::HostSettingsNotifier::create();
        ASSERT_TRUE(notifier);
        host = std::move(*notifier);
        // Connected after the notifier is created, so the count covers later changes and not the
        // setup.
        QObject::connect(host.get(), &settings::HostSettingsNotifier::stateChanged, [this] { ++fileWrites; });
    }
    // Borrows the controller, the notifier and this fixture, so a view must not be kept across
    // another SetUp. Each call makes a new one.
    DeskBackupView view() {
        return DeskBackupView{controller.get(), host.get(), [this] { ++listReloads; }};
    }
    // Both consents are off by default, so conflicts and server lists in the plan are passed over
    // unless a test asks for them. Returns the number of items applied.
    int apply(BackupSettingsPlan plan, bool conflicts = false, bool servers = false) {
        return ok(applyDeskBackupSettings(view(), std::move(plan), conflicts, servers));
    }
    // A missing key or a value that is no list gives an empty list, and elements that are not text
    // are left out.
    QStringList fileList(const char* key) {
        QStringList out;
        auto v = host->state().value(QString::fromLatin1(key));
        if (!v) return out;
        if (const auto* list = std::get_if<settings::SettingsList>(&v->v)) {
            for (const auto& e : *list)
                if (const QString* t = e.text()) out << *t;
        }
        return out;
    }

    std::shared_ptr<Probe> probe;
    /// The demonstration's own port, and the port of the test over it.
    DeskWalletApiPtr demo;
    // Calls through this one pass the probes and are counted; calls through demo are not.
    DeskWalletApiPtr api;
    std::unique_ptr<DeskController> controller;
    std::unique_ptr<settings::HostSettingsNotifier> host;
    int fileWrites{0};
    int listReloads{0};
};

}  // namespace

TEST_F(BackupSettings, TheSectionHoldsEveryMemberInItsOrder) {
    DeskSettings s;
    s.theme = ThemeChoice::light;
    s.autoLockOn = false;
    s.autoLockMinutes = 30;
    s.torAutostart = true;
    s.muraboxAutostart = false;
    s.pairingSeenAs = QStringLiteral("Ann");
    const auto map = deskBackupMap(s, *settings::hostSettings(), std::chrono::seconds(3600),
                                   OutputPrefs{SelectionStrategy::all, false}, {"zeta", "tessel"});
    // The keys are compared as a list because the lookups by name below would pass in any order.
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "from", "theme", "language", "helpLanguage", "hideBalances",
                                              "autoLock", "advanced", "payments", "sendStrategy", "splitChange", "tor",
                                              "seenAs", "servers", "online", "desktop"}));
    EXPECT_EQ(map["v"], 2);
    EXPECT_EQ(map["from"], "desktop");
    EXPECT_EQ(map["theme"], "light");
    // An unset language is written as null rather than left out, so the member list above stays
    // the same.
    EXPECT_TRUE(map["language"].is_null());
    EXPECT_EQ(map["autoLock"], "never") << "auto-lock off is written as never";
    EXPECT_EQ(map["sendStrategy"], "all");
    EXPECT_EQ(map["splitChange"], false);
    EXPECT_EQ(map["tor"], true);
    EXPECT_EQ(map["seenAs"], "Ann");
    EXPECT_EQ(map["servers"]["murabox"], (nlohmann::ordered_json{"relay-a.example", "relay-b.example"}));
    // Comparing the dumped text also pins the member order and rules out extra members. The
    // removed contacts were given as zeta, tessel and come out sorted.
    EXPECT_EQ(map["desktop"].dump(),
              R"({"invoiceExpiry":3600,"seedsDeleted":["tessel","zeta"],"muraboxAutostart":false})");
    // The same 30 minutes were set above but hidden behind "never"; with the lock on they are
    // written as a number.
    s.autoLockOn = true;
    EXPECT_EQ(deskBackupMap(s, *settings::hostSettings(), std::chrono::seconds(3600), {}, {})["autoLock"], 30);
}

TEST_F(BackupSettings, ABackupOfTheDefaultsPlansNothingAndAppliesNothing) {
    const DeskBackupSettings b = ok(api->settings.backupSettings());
    HistoryImport import;
    import.settings = b.defaults;
    const BackupSettingsPlan plan = ok(planDeskBackupSettings(view(), import));
    EXPECT_EQ(plan, BackupSettingsPlan{}) << plan.text().toStdString();
    // Both consents are given, so the 0 cannot come from something held back.
    EXPECT_EQ(apply(plan, true, true), 0);
    EXPECT_TRUE(probe->calls.empty());
    EXPECT_EQ(fileWrites, 0);
    EXPECT_EQ(listReloads, 0);
    EXPECT_FALSE(logged("settings from the backup")) << "nothing was applied";

    // An import without settings or a name is not even compared.
    EXPECT_EQ(ok(planDeskBackupSettings(view(), HistoryImport{})), BackupSettingsPlan{});
}

TEST_F(BackupSettings, ThePlanSortsValuesAgainstTheDefaultsAndAsksBeforeServers) {
    DeskBackupSettings b = ok(api->settings.backupSettings());
    // Starts from the present values and changes two members, so whatever else turned up in the
    // plan would be a mistake in the comparison.
    nlohmann::ordered_json file = b.current;
    file["theme"] = "light";
    file["servers"]["node"] = {"https://node-c.example"};
    HistoryImport import;
    import.settings = file;
    import.walletName = QStringLiteral("Holidays");
    const BackupSettingsPlan plan = ok(planDeskBackupSettings(view(), import));
    // The demonstration lists another wallet, so server lists wait for consent.
    ASSERT_EQ(plan.servers.size(), 1u) << plan.text().toStdString();
    // The nested member servers.node of the backup appears in the plan under the settings file's
    // key.
    EXPECT_EQ(plan.servers[0].key, QStringLiteral("node.servers"));
    std::set<QString> taken;
    // Gathered in a set so that the check does not depend on the order in which the plan lists its
    // items.
    for (const auto& i : plan.take) taken.insert(i.key);
    EXPECT_EQ(taken, (std::set<QString>{"theme", "walletName"}));
}

TEST_F(BackupSettings, EachBackedUpValueLandsWhereItBelongs) {
    // One backed-up group of items: before prepares the state and may be empty, check looks at the
    // three places a value can land, and count is what apply must return.
    struct Case {
        const char* name;
        std::vector<BackupSettingItem> items;
        std::function<void(DeskController&, SettingsApi& unwatched)> before;
        std::function<void(const DeskSettings&, const OutputPrefs&, const settings::HostSettings&)> check;
        int count;
    };
    // The middle value stays null, so the outcomes below rest on the new value alone.
    auto item = [](const char* key, Json to) {
        return BackupSettingItem{QString::fromLatin1(key), Json(), std::move(to)};
    };
    const Case cases[] = {
        {"never switches auto-lock off and keeps the minutes",
         {item("autoLock", "never")},
         [](DeskController& c, SettingsApi&) {
             // Stores 30 minutes first, so the check can tell that "never" clears the switch and
             // leaves the minutes alone.
             DeskSettings s;
             s.autoLockMinutes = 30;
             ok(c.saveSettings(s));
         },
         [](const DeskSettings& s, const OutputPrefs&, const settings::HostSettings&) {
             EXPECT_FALSE(s.autoLockOn);
             EXPECT_EQ(s.autoLockMinutes, 30);
         },
         1},
        {"minutes switch auto-lock on",
         {item("autoLock", 5)},
         {},
         [](const DeskSettings& s, const OutputPrefs&, const settings::HostSettings&) {
             // One backup member carries two settings: a number means on with that many minutes,
             // the text "never" means off.
             EXPECT_TRUE(s.autoLockOn);
             EXPECT_EQ(s.autoLockMinutes, 5);
         },
         1},
        {"theme, language and hidden balances in one save",
         {item("theme", "light"), item("language", nullptr), item("hideBalances", true), item("seenAs", "Ann")},
         {},
         [](const DeskSettings& s, const OutputPrefs&, const settings::HostSettings&) {
             EXPECT_EQ(s.theme, ThemeChoice::light);
             // A null in the backup is a value of its own, no chosen language, and it counts as
             // one of the four items.
             EXPECT_FALSE(s.language);
             EXPECT_TRUE(s.hideAmounts);
             EXPECT_EQ(s.pairingSeenAs, QStringLiteral("Ann"));
         },
         4},
        {"only splitChange keeps the strategy",
         {item("splitChange", false)},
         [](DeskController&, SettingsApi& unwatched) {
             // Written to the demonstration beneath the probe, so it adds no counted call. Both
             // output preferences are saved as one value, so the apply has to read the present
             // strategy and carry it along.
             ok(unwatched.saveOutputPrefs({SelectionStrategy::all, true}));
         },
         [](const DeskSettings&, const OutputPrefs& p, const settings::HostSettings&) {
             EXPECT_EQ(p.strategy, SelectionStrategy::all);
             EXPECT_FALSE(p.smartOutputs);
         },
         1},
        {"only sendStrategy keeps smart outputs",
         {item("sendStrategy", "all")},
         {},
         [](const DeskSettings&, const OutputPrefs& p, const settings::HostSettings&) {
             EXPECT_EQ(p.strategy, SelectionStrategy::all);
             EXPECT_TRUE(p.smartOutputs);
         },
         1},
        {"the settings file's switches",
         {item("online.update_check", false), item("online.price", false)},
         {},
         [](const DeskSettings&, const OutputPrefs&, const settings::HostSettings& h) {
             // These keys go to the settings file, so they are checked on the notifier's state and
             // not on the wallet's settings.
             EXPECT_FALSE(h.updatesCheck());
             EXPECT_FALSE(h.priceEnabled());
         },
         2},
        {"advanced members count one each",
         {item("advanced.nodeFailover", false), item("advanced.networkMode", "offline")},
         {},
         [](const DeskSettings& s, const OutputPrefs&, const settings::HostSettings&) {
             EXPECT_FALSE(s.advanced.nodeFailover());
             EXPECT_EQ(s.advanced.networkMode(), platform::NetworkMode::offline);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called by hand so that no case sees what the one before it changed; the first case is
        // therefore set up twice.
        SetUp();
        if (c.before) c.before(*controller, demo->settings);
        EXPECT_EQ(apply(taking(c.items)), c.count);
        c.check(controller->state().settings, ok(api->settings.outputPrefs()), host->state());
        // Compares the stored settings with the shown ones, which would differ if a change reached
        // the controller's state but not the wallet.
        EXPECT_EQ(ok(api->settings.settings()), controller->state().settings) << "the wallet has what the state shows";
    }
}

TEST_F(BackupSettings, ConflictsAndServersApplyOnlyWhenTaken) {
    BackupSettingsPlan plan;
    plan.conflicts = {{QStringLiteral("theme"), Json("dark"), Json("light")}};
    plan.servers = {{QStringLiteral("node.servers"), Json(), Json{"https://node-c.example"}}};
    // Without consent the plan yields 0, and the theme keeps its dark value.
    EXPECT_EQ(apply(plan), 0);
    EXPECT_EQ(controller->state().settings.theme, ThemeChoice::dark);
    EXPECT_EQ(apply(plan, true), 1);
    EXPECT_EQ(controller->state().settings.theme, ThemeChoice::light);
    EXPECT_EQ(probe->calls["useNode"], 0);
    EXPECT_EQ(probe->calls["saveSettings"], 1);
    // The result is 2 although the theme was light already: items are counted as applied even when
    // their value does not differ.
    EXPECT_EQ(apply(plan, true, true), 2);
    EXPECT_EQ(probe->calls["saveSettings"], 1) << "the theme was light already: no second save";
    EXPECT_EQ(probe->calls["useNode"], 1);
    EXPECT_EQ(fileList("node.servers"), QStringList{"https://node-c.example"});
}

TEST_F(BackupSettings, AnUnreachableRelayStaysInFrontOfTheBackedUpRelays) {
    probe->failRelay = true;
    // The file starts with relays a and b, and a is in use. The backup wants c, a; switching to c
    // fails, so a stays in front and c follows, while b drops out. The node switch succeeds, so
    // that list is taken as it stands.
    const int n = apply(
        taking({{QStringLiteral("murabox.servers"), Json(), Json{"relay-c.example", "relay-a.example"}},
                {QStringLiteral("node.servers"), Json(), Json{"https://node-b.example", "https://node-c.example"}}}));
    // The relay list counts as applied although its first server could not be used, because the
    // list itself was written.
    EXPECT_EQ(n, 2);
    EXPECT_EQ(probe->calls["useMurabox"], 1);
    EXPECT_EQ(probe->calls["useNode"], 1);
    EXPECT_EQ(fileList("murabox.servers"), (QStringList{"relay-a.example", "relay-c.example"}))
        << "the relay in use first, then the backup's without it";
    EXPECT_EQ(fileList("node.servers"), (QStringList{"https://node-b.example", "https://node-c.example"}));
    EXPECT_EQ(fileWrites, 1) << "both lists in one write";
    EXPECT_EQ(listReloads, 1);
    EXPECT_TRUE(logged("murabox server from the backup not used: DeskError"));
}

TEST_F(BackupSettings, AFailingTorSwitchStillLogsTheOtherChanges) {
    probe->failTor = true;
    // A refused Tor switch does not stop the apply, but it is not counted either: two items give
    // 1.
    EXPECT_EQ(
        apply(taking({{QStringLiteral("theme"), Json(), Json("light")}, {QStringLiteral("tor"), Json(), Json(true)}})),
        1);
    EXPECT_EQ(probe->calls["setTor"], 1);
    EXPECT_TRUE(logged("tor from the backup not set: DeskError"));
    EXPECT_TRUE(logged("settings from the backup: 1 changed"));
}

TEST_F(BackupSettings, AFailedStepStopsTheApplyAndKeepsWhatCameBefore) {
    probe->failOutputs = true;
    // Waits directly because ok would end the program on the failure expected here. The steps run
    // as theme, output preferences, removed contacts, and the second one fails.
    auto r = QCoro::waitFor(
        applyDeskBackupSettings(view(),
                                taking({{QStringLiteral("theme"), Json(), Json("light")},
                                        {QStringLiteral("splitChange"), Json(), Json(false)},
                                        {QStringLiteral("desktop.seedsDeleted"), Json(), Json{"tessel"}}}),
                                false, false));
    // Has to stop the test here, because error() may be read only when the result holds no value.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().logText(), QStringLiteral("keyring locked"));
    EXPECT_EQ(controller->state().settings.theme, ThemeChoice::light) << "applied before the failure";
    EXPECT_TRUE(probe->restored.empty()) << "nothing after it";
    // The summary line comes after the last step, so an apply that broke off does not write it.
    EXPECT_FALSE(logged("settings from the backup"));
}

TEST_F(BackupSettings, RemovedBuiltInContactsAndTheWalletNameGoToTheWallet) {
    // The 7 is no contact id and has to be dropped without failing the rest of the list.
    const int n = apply(taking({{QStringLiteral("desktop.seedsDeleted"), Json(), Json{"tessel", 7}},
                                {QStringLiteral("walletName"), Json("Main wallet"), Json("Holidays")}}));
    EXPECT_EQ(n, 2);
    ASSERT_EQ(probe->restored.size(), 1u);
    EXPECT_EQ(probe->restored[0], QStringList{"tessel"}) << "only the texts of the list";
    EXPECT_EQ(ok(api->wallets.account()).name, QStringLiteral("Holidays"));
    // Asks the wallet for a new backup section, which shows that the removal was stored and not
    // just passed through the probe.
    const auto b = ok(api->settings.backupSettings());
    EXPECT_EQ(b.current["desktop"]["seedsDeleted"], (nlohmann::ordered_json{"tessel"}))
        << "a later backup lists the removed contact";
}

TEST_F(BackupSettings, TheDemonstrationHistoryImportReportsNewRecordsOnce) {
    EXPECT_EQ(ok(api->history->exportHistory()).bytes, QByteArray("VORA mock history backup"));
    const HistoryImport first = ok(api->history->importHistory(QByteArray("any"), std::nullopt));
    EXPECT_TRUE(first.done);
    EXPECT_EQ(std::tuple(first.merged, first.added, first.alreadyHere, first.contactsAdded), std::tuple(3, 2, 41, 1));
    const HistoryImport again = ok(api->history->importHistory(QByteArray("any"), std::nullopt));
    // The second import finds the 41 known records plus the 3 merged and 2 added by the first, 46
    // in all, and adds nothing.
    EXPECT_EQ(std::tuple(again.merged, again.added, again.alreadyHere, again.contactsAdded), std::tuple(0, 0, 46, 0));
    // Without a wallet name or settings the import offers nothing to plan.
    EXPECT_EQ(ok(planDeskBackupSettings(view(), first)), BackupSettingsPlan{});
}
