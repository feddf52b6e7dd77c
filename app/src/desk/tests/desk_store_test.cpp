// The desktop preference documents over an in-memory store: the JSON forms,
// seen flags that never go back, per-wallet keys and their migrations.
#include <QTest>

#include <qcoro/qcorotask.h>

#include "desk_store.hpp"
#include "desk_test_support.hpp"
#include "log/app_log.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using korvo::app::desk::testing::SwitchableStore;

namespace {

// Waits for a store call that the test expects to succeed, and ends the whole run through `qFatal`
// if it fails. A test of a failure must therefore call `QCoro::waitFor` itself. The `if constexpr`
// leaves out the return for `void` results, which have no value to hand back.
template <typename T>
T ok(QCoro::Task<SecretResult<T>>&& task) {
    auto r = QCoro::waitFor(std::move(task));
    if (!r) qFatal("store failed: %s", qPrintable(r.error().message));
    if constexpr (!std::is_void_v<T>) return *r;
}

// Finds text logged since `init` last reset the log, so a match cannot come from an earlier test.
bool logged(const char* text) { return platform::AppLog::sink().tail(1 << 20).contains(QString::fromUtf8(text)); }

}  // namespace

// Tests plant documents in `mem` directly and read them back from it, which checks the stored JSON
// itself and not only what `store` makes of it.
class DeskStoreTest : public QObject {
    Q_OBJECT
    std::shared_ptr<SwitchableStore> mem;
    // Works over the same object as `mem`, so a document put there, or `locked` set on it, is seen
    // by the next call.
    std::unique_ptr<DeskStore> store;

  private slots:
    // Builds an empty store for each test and data row, so write counts and documents start
    // afresh. The detailed log is opened for an hour ahead, long enough not to close during a
    // test.
    void init() {
        platform::AppLog::reset();
        platform::AppLog::setDetailedUntil(QDateTime::currentDateTimeUtc().addSecs(3600));
        mem = std::make_shared<SwitchableStore>();
        store = std::make_unique<DeskStore>(mem);
    }

    void settingsSurviveARoundTrip() {
        DeskSettings s;
        s.theme = ThemeChoice::light;
        s.scale = 110;
        s.language = QStringLiteral("de");
        s.hideAmounts = true;
        s.autoLockMinutes = 45;
        s.autoLockOn = false;
        s.internetGuideSeen = true;
        s.pairingSeenAs = QStringLiteral("Alice");
        s.payments.directQr = true;
        s.payments.defaultMethod = MethodKind::directQr;
        // `withMode` gives back a changed copy, so the result has to be assigned.
        s.advanced = s.advanced.withMode(platform::NetworkMode::torOnly);
        // A member lost on the way would come back as its default and break the equality, for
        // example scale 110 as 100. Converting to plain `nlohmann::json` sorts the members by
        // name, so the reader cannot depend on the order they were written in.
        QCOMPARE(deskSettingsFromJson(nlohmann::json(deskSettingsToJson(s))), s);
        // Members in their order; the optional texts and the port appear only when set.
        auto j = deskSettingsToJson(DeskSettings{});
        QString names;
        for (auto& [k, v] : j.items()) names += QString::fromStdString(k) + ' ';
        QCOMPARE(names, QStringLiteral("theme scale language helpLanguage hideAmounts newLookSeen internetGuideSeen "
                                       "tourSeen importWarningSeen autoLock autoLockOn publicMode advanced payments "));
        // The interface language is the exception among unset values: its member is written,
        // holding null.
        QVERIFY(j["language"].is_null());
    }

    void runTimeFieldsAreNeverStored() {
        DeskSettings s;
        s.tor = s.directHttp = s.httpAutostart = s.torAutostart = true;
        s.muraboxAutostart = s.useStatusSite = false;
        const DeskSettings back = deskSettingsFromJson(nlohmann::json(deskSettingsToJson(s)));
        // Compared with the defaults and not with `s`, because the values set above must be lost
        // in the round trip.
        QCOMPARE(back, DeskSettings{});
    }

    // A save merges the seen flags with the stored ones, and a stored true wins over a false in
    // the saved copy. Ordinary members such as the scale take the new value.
    void aStaleSaveNeverClearsASeenFlag() {
        ok(store->saveTourSeen());
        DeskSettings stale;  // read before the tour ended
        stale.scale = 125;
        ok(store->saveSettings(stale));
        auto s = ok(store->settings());
        QCOMPARE(s.tourSeen, true);
        QCOMPARE(s.scale, 125);
        QVERIFY(logged("settings save kept tourSeen=true over a stale false"));
    }

    // `legacy` is the second argument of the reader, the older switch for direct receiving.
    // `expect` lists five switches as 0 or 1 and then the name of the default method.
    void paymentPrefsReadOlderForms_data() {
        QTest::addColumn<QString>("doc");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("expect");  // murabox linkHttp linkTor qr file default
        QTest::newRow("empty object") << "{}" << false << "1 0 0 0 1 murabox";
        QTest::newRow("a number") << "7" << false << "1 0 0 0 1 murabox";
        // With the older switch on, even a document that is no object gets both links switched on.
        QTest::newRow("legacy direct on") << "[]" << true << "1 1 1 0 1 murabox";
        QTest::newRow("older direct") << R"({"direct":true})" << false << "1 1 1 0 1 murabox";
        // One member of the newer form is enough to put the older ones aside: `linkHttp` is
        // present, so neither `direct` nor the legacy argument switches `linkTor` on.
        QTest::newRow("newer form wins") << R"({"direct":true,"linkHttp":false})" << true << "1 0 0 0 1 murabox";
        // The older names `qr` and `file` set the newer switches, and the older default "qr" is
        // read as `directQr`.
        QTest::newRow("older qr and file")
            << R"({"qr":true,"file":false,"default":"qr"})" << false << "1 0 0 1 0 directQr";
        QTest::newRow("newer qr over older") << R"({"qr":true,"directQr":false})" << false << "1 0 0 0 1 murabox";
        QTest::newRow("wrong types") << R"({"murabox":"yes","default":"nothing"})" << false << "1 0 0 0 1 murabox";
        // The older default "direct" becomes `linkHttp` even though that switch is off and only
        // `linkTor` is on, so the default method is not matched against the switches.
        QTest::newRow("default direct") << R"({"linkTor":true,"default":"direct"})" << false << "1 0 1 0 1 linkHttp";
    }
    void paymentPrefsReadOlderForms() {
        QFETCH(QString, doc);
        QFETCH(bool, legacy);
        const auto p = paymentPrefsFromJson(nlohmann::json::parse(doc.toStdString()), legacy);
        const QString got = QStringLiteral("%1 %2 %3 %4 %5 %6")
                                .arg(int(p.murabox))
                                .arg(int(p.linkHttp))
                                .arg(int(p.linkTor))
                                .arg(int(p.directQr))
                                .arg(int(p.directFile))
                                .arg(net::methodKindName(p.defaultMethod));
        QTEST(got, "expect");
        // Whatever form was read, writing it out gives the newer form, which reads back the same
        // without the legacy argument.
        QCOMPARE(paymentPrefsFromJson(nlohmann::json(paymentPrefsToJson(p))), p);
    }

    // The older feature name under `advanced` switches both links on, since `payments` names
    // neither of them. The `murabox` choice made there still holds.
    void directReceivingOfAnOlderFileSwitchesLinksOn() {
        mem->put("desk.settings", R"({"advanced":{"features":["directReceiving"]},"payments":{"murabox":false}})");
        auto s = ok(store->settings());
        QVERIFY(s.payments.linkHttp && s.payments.linkTor && !s.payments.murabox);
    }

    // `savePrefs` replaces the members it is given but keeps the stored `httpAutostart`, both when
    // the new document leaves it out and when it says false. Only `saveHttpPrefs` is shown
    // changing it.
    void savingPrefsKeepsTheOlderWalletsHttpAutostart() {
        mem->put("desk.prefs", R"({"httpAutostart":true,"walletLabel":"old"})");
        ok(store->savePrefs(nlohmann::ordered_json{{"walletLabel", "new"}}));
        auto p = mem->json("desk.prefs");
        QCOMPARE(p["walletLabel"].get<std::string>(), std::string("new"));
        QCOMPARE(p["httpAutostart"].get<bool>(), true);
        ok(store->savePrefs(nlohmann::ordered_json{{"httpAutostart", false}}));
        QCOMPARE(mem->json("desk.prefs")["httpAutostart"].get<bool>(), true);
    }

    void httpPrefsOfTheOlderWalletLiveInTwoDocuments() {
        mem->put("desk.settings", R"({"scale":110,"publicMode":false})");
        mem->put("desk.prefs", R"({"walletLabel":"w"})");
        // No wallet id means the older wallet. Its public mode and port are merged into
        // `desk.settings` and its autostart into `desk.prefs`, where a wallet with an id has one
        // `desk.http` document of its own. The neighbours `scale` and `walletLabel` must survive
        // both writes.
        ok(store->saveHttpPrefs(std::nullopt, HttpPrefs{true, 4100, true}));
        auto s = mem->json("desk.settings");
        QCOMPARE(s["scale"].get<int>(), 110);
        QCOMPARE(s["publicMode"].get<bool>(), true);
        QCOMPARE(s["httpPort"].get<int>(), 4100);
        auto p = mem->json("desk.prefs");
        QCOMPARE(p["walletLabel"].get<std::string>(), std::string("w"));
        QCOMPARE(p["httpAutostart"].get<bool>(), true);
        auto back = ok(store->httpPrefs(std::nullopt));
        QCOMPARE(back.publicMode, true);
        QCOMPARE(back.httpPort, std::optional<int>(4100));
        QCOMPARE(back.autostart, true);
        // A settings save leaves them alone.
        ok(store->saveSettings(DeskSettings{}));
        QCOMPARE(mem->json("desk.settings")["httpPort"].get<int>(), 4100);
    }

    void perWalletDocumentsFallBackToDefaults() {
        const WalletId id = QStringLiteral("w1");
        // An unknown strategy name gives the default preferences instead of an error.
        mem->put("desk.outputs.w1", R"({"strategy":"largest"})");
        QCOMPARE(ok(store->outputPrefs(id)), OutputPrefs{});
        ok(store->saveOutputPrefs(id, OutputPrefs{SelectionStrategy::all, false}));
        QCOMPARE(ok(store->outputPrefs(id)), (OutputPrefs{SelectionStrategy::all, false}));
        // The same wrongly typed document reads differently by key: the common switch tells "never
        // set" apart and gives no value, while the wallet's own switch gives plain off.
        mem->put("desk.tor_switch", R"({"on":"yes"})");
        mem->put("desk.tor.w1", R"({"on":"yes"})");
        QCOMPARE(ok(store->torSwitch()), std::optional<bool>());
        QCOMPARE(ok(store->torOn(id)), false);
        // Checked member by member: the number 1 is no boolean and 0 is no usable port, so both
        // are dropped, while the valid autostart is kept.
        mem->put("desk.http.w1", R"({"publicMode":1,"httpPort":0,"autostart":true})");
        auto h = ok(store->httpPrefs(id));
        QVERIFY(!h.publicMode && !h.httpPort && h.autostart);
    }

    void autostartMigratesOnceFromOlderKeys() {
        const WalletId id = QStringLiteral("w2");
        // The two halves come from different older places: the relay from `muraboxOnStart` in the
        // common preferences, and Tor from the wallet's own switch saved next.
        mem->put("desk.prefs", R"({"muraboxOnStart":false})");
        ok(store->saveTorOn(id, true));
        QCOMPARE(ok(store->autostart(id)), (AutostartPrefs{false, true}));
        QVERIFY(mem->json("desk.autostart.w2") == (nlohmann::json{{"murabox", false}, {"tor", true}}));
        // Changed after the migration to show that the older key is no longer consulted: the
        // wallet's new document answers, and the unchanged write count shows that it is not
        // written again.
        mem->put("desk.prefs", R"({"muraboxOnStart":true})");
        const int writes = mem->writes;
        QCOMPARE(ok(store->autostart(id)), (AutostartPrefs{false, true}));
        QCOMPARE(mem->writes, writes);
        // A fresh install: relay on, Tor off, written under the wallet's key.
        QCOMPARE(ok(store->autostart(QStringLiteral("fresh"))), (AutostartPrefs{true, false}));
        QVERIFY(mem->get("desk.autostart.fresh").has_value());
    }

    // An id that starts with "legacy-" counts as no id, as does an absent one, so the older wallet
    // uses keys without an ending, such as `desk.favourites`. Another id is added to the key, so
    // "abc" gives `desk.tor.abc`. Changing these forms would leave stored documents out of reach.
    void keyFormsFollowTheWalletId() {
        QCOMPARE(DeskStore::keyIdOf(QStringLiteral("legacy-1")), WalletId());
        QCOMPARE(DeskStore::keyIdOf(std::nullopt), WalletId());
        QCOMPARE(DeskStore::torKeyOf(DeskStore::keyIdOf(QStringLiteral("abc"))), QStringLiteral("desk.tor.abc"));
        QCOMPARE(DeskStore::favouritesKeyOf(std::nullopt), QStringLiteral("desk.favourites"));
        QCOMPARE(DeskStore::walletMetaKey("mainnet", "abc"), QStringLiteral("desk.wallet.mainnet.abc"));
        QCOMPARE(DeskStore::httpKeyOf("abc"), QStringLiteral("desk.http.abc"));
    }

    // Damaged content and a failing store are kept apart: text that is not JSON leaves `prefs`
    // empty and the start goes on, but a locked keyring fails the load. Otherwise a locked keyring
    // would look like a fresh install.
    void bootReadsPrefsAndSettingsAndStoreFailuresPassOn() {
        mem->put("desk.prefs", "not json");
        mem->put("desk.settings", R"({"tourSeen":true})");
        auto boot = QCoro::waitFor(DeskBoot::load(*store));
        QVERIFY(boot.has_value());
        QVERIFY(!boot->prefs);
        QVERIFY(boot->settings.tourSeen);
        QVERIFY(logged("saved desk.prefs is not JSON; using defaults"));
        QVERIFY(logged("settings read at start: tourSeen=true"));
        // From here every read fails, and the store's own message must arrive unchanged.
        mem->locked = true;
        auto failed = QCoro::waitFor(DeskBoot::load(*store));
        QVERIFY(!failed.has_value());
        QCOMPARE(failed.error().message, QStringLiteral("keyring locked"));
    }

    // A port stored in the older document answers by itself. Without one the value has to come
    // from `settings.toml`, which this test never opens, so the call returns an error and not a
    // made-up port.
    void thePortNeedsTheSettingsFile() {
        DeskSettings s;
        auto p = s.httpPort();
        QVERIFY(!p.has_value());
        QCOMPARE(p.error().message,
                 QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)"));
        s.storedHttpPort = 4000;
        QCOMPARE(*s.httpPort(), 4000);
    }
};

// Runs with a `QCoreApplication`, so no display is needed.
QTEST_GUILESS_MAIN(DeskStoreTest)
#include "desk_store_test.moc"
