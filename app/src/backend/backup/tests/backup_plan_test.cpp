// The plan of a settings backup: what is taken, what conflicts with the
// user's own choice, what needs consent, what is refused and skipped.
#include <gtest/gtest.h>

#include "backup/backup_plan.hpp"

using namespace korvo::app::backup;
using korvo::app::platform::AdvancedFeature;
using korvo::app::platform::AdvancedPrefs;

namespace {

/// A desktop backup document with the default values.
Json defaults() {
    // The stored defaults and, unless a test passes its own, the values here too. A test that
    // changes one field of it as the backup therefore gets a plan about that field alone. The
    // version number 2 and the platform "desktop" are ones the planner accepts, so they must stay
    // valid for the other tests to reach the settings.
    return Json{{"v", 2},
                {"from", "desktop"},
                {"theme", "system"},
                {"language", nullptr},
                {"hideBalances", false},
                {"autoLock", 5},
                {"sendStrategy", "smallest"},
                {"seenAs", ""},
                {"advanced", {{"features", Json::array()}, {"networkMode", "standard"}, {"nodeFailover", true}}},
                {"servers", {{"node", {"https://node.one.example"}}, {"murabox", {"relay.one.example"}}}},
                {"online", {{"status_site", true}, {"update_check", true}, {"price", false}}},
                {"desktop", {{"invoiceExpiry", 86400}, {"seedsDeleted", Json::array()}, {"muraboxAutostart", true}}}};
}

// Works on its own copy, so the document passed in stays unchanged and calls can be nested. It
// sets a top-level key only; tests that change a nested value index into the document themselves.
Json with(Json doc, const char* key, Json value) {
    doc[key] = std::move(value);
    return doc;
}

// Keeps the order and any repeats of the plan, so comparing with a list checks the number and
// order of the items as well as their keys.
QStringList keysOf(const std::vector<BackupSettingItem>& items) {
    QStringList out;
    for (const auto& i : items) out.append(i.key);
    return out;
}

// Passes no wallet name on either side, so the plan is about settings alone. Tests of the name
// call planBackupSettings directly.
BackupSettingsPlan planOf(const Json& backup, const Json& current = defaults(), bool otherWallets = false) {
    return planBackupSettings(defaults(), backup, std::nullopt, current, std::nullopt, otherWallets);
}

}  // namespace

TEST(BackupPlan, UnknownVersionOrPlatformPlansOnlyTheName) {
    // A newer version, an unknown platform and a version given as text are each enough to stop the
    // settings from being read.
    for (const Json& backup :
         {with(defaults(), "v", 3), with(defaults(), "from", "phone"), with(defaults(), "v", "2")}) {
        // The dark theme would be taken from a readable document, so its absence below shows that
        // no setting was looked at. The wallet name arrives as a separate argument and is still
        // planned.
        const auto plan = planBackupSettings(defaults(), with(backup, "theme", "dark"), QStringLiteral("Savings"),
                                             defaults(), QStringLiteral("Main wallet"), false);
        EXPECT_EQ(keysOf(plan.take), QStringList{QStringLiteral("walletName")});
        EXPECT_EQ(plan.skipped, QStringList{QStringLiteral("v")});
    }
    // A document that is no object at all must give an empty plan instead of throwing.
    EXPECT_TRUE(planOf(Json("not an object")).take.empty());
}

TEST(BackupPlan, TakenWhenUnchangedHereElseConflict) {
    const auto taken = planOf(with(defaults(), "theme", "dark"));
    // The item runs from the value here to the value in the backup. The theme here equals the
    // default, so nothing the user chose is lost by taking it.
    EXPECT_EQ(taken.take, (std::vector<BackupSettingItem>{{QStringLiteral("theme"), "system", "dark"}}));
    // Three different values: the default is "system", here it is "light" and the backup says
    // "dark". The value here is no longer the default, so the backup may not replace it unasked.
    const auto clash = planOf(with(defaults(), "theme", "dark"), with(defaults(), "theme", "light"));
    EXPECT_TRUE(clash.take.empty());
    EXPECT_EQ(keysOf(clash.conflicts), QStringList{QStringLiteral("theme")});
    // A conflict gives no value until it is accepted, and then it gives the backup's.
    EXPECT_EQ(clash.values(false).size(), 0u);
    EXPECT_EQ(clash.values(true).at(QStringLiteral("theme")), "dark");
    EXPECT_EQ(clash.conflicts[0].text(), QStringLiteral("theme: \"light\" \u2192 \"dark\""));
}

TEST(BackupPlan, ASwitchThatListensHereIsAskedEvenAtItsDefault) {
    const Json payments = {{"murabox", true},   {"linkHttp", false},  {"linkTor", false},
                           {"directQr", false}, {"directFile", true}, {"default", "murabox"}};
    Json listening = payments;
    listening["linkHttp"] = true;
    Json torMethod = payments;
    torMethod["linkTor"] = true;
    // Serves both as the values here and as the base of each backup, so each case differs from it
    // in a single switch.
    const Json here = with(with(defaults(), "payments", payments), "tor", false);
    struct Case {
        const char* what;
        Json backup;
        Json current;
        const char* conflict;  ///< the key asked about; none: taken
    };
    // Turning on linkHttp or tor must be asked about. The last case turns on linkTor while tor
    // stays off, so it is taken like any other unchanged value.
    const Case cases[] = {
        {"the file's HTTP listener on", with(here, "payments", listening), here, "payments"},
        {"the file's Tor on", with(here, "tor", true), here, "tor"},
        {"the Tor method alone listens for nothing", with(here, "payments", torMethod), here, nullptr},
    };
    for (const Case& c : cases) {
        // The defaults here hold the current payments and Tor switch: the user never changed them.
        Json defaultsHere = defaults();
        // With the same values as defaults, the ordinary rule would take all three backups. A
        // conflict can then come only from the rule about listening.
        defaultsHere["payments"] = payments;
        defaultsHere["tor"] = false;
        const auto plan = planBackupSettings(defaultsHere, c.backup, std::nullopt, c.current, std::nullopt, false);
        if (c.conflict) {
            EXPECT_TRUE(plan.take.empty()) << c.what;
            EXPECT_EQ(keysOf(plan.conflicts), QStringList{QString::fromLatin1(c.conflict)}) << c.what;
            // "Keep mine": nothing of it is taken.
            EXPECT_TRUE(plan.values(false).empty()) << c.what;
        } else {
            EXPECT_TRUE(plan.conflicts.empty()) << c.what;
            EXPECT_EQ(keysOf(plan.take), QStringList{QStringLiteral("payments")}) << c.what;
        }
    }
}

TEST(BackupPlan, ValueReaders) {
    struct Case {
        const char* key;
        Json value;
        std::optional<Json> planned;  ///< none: skipped
    };
    // Shows three outcomes: a value kept as it is, one adjusted, and one skipped. A lock time of 7
    // is planned as 10 while 2000 is refused, and "never" is the accepted word where "soon" is
    // not. A name of 49 characters is skipped, not cut, and spaces around "Ann" are trimmed.
    const Case cases[] = {
        {"autoLock", 7, Json(10)},
        {"autoLock", 2000, std::nullopt},
        {"autoLock", "soon", std::nullopt},
        {"autoLock", "never", Json("never")},
        {"seenAs", std::string(49, 'a'), std::nullopt},
        {"seenAs", "  Ann  ", Json("Ann")},
        {"language", "de", Json("de")},
        {"language", "xx", std::nullopt},
        {"sendStrategy", "all", Json("all")},
        {"hideBalances", "yes", std::nullopt},
    };
    for (const Case& c : cases) {
        // One key changes per case, so an accepted value must be the only item taken.
        const auto plan = planOf(with(defaults(), c.key, c.value));
        if (c.planned) {
            ASSERT_EQ(plan.take.size(), 1u) << c.key;
            EXPECT_EQ(plan.take[0].to, *c.planned) << c.key;
        } else {
            EXPECT_TRUE(plan.take.empty()) << c.key;
            EXPECT_TRUE(plan.skipped.contains(QString::fromLatin1(c.key))) << c.key;
        }
    }
    // Spaces alone trim to the empty text, which equals the value here. That is no change and no
    // fault, so the key is in neither list.
    EXPECT_TRUE(planOf(with(defaults(), "seenAs", "  ")).take.empty());
    EXPECT_TRUE(planOf(with(defaults(), "seenAs", "  ")).skipped.isEmpty());
    // A key the planner does not know is reported as skipped, so the user can see that it was not
    // applied.
    EXPECT_TRUE(planOf(with(defaults(), "shoeSize", 44)).skipped.contains(QStringLiteral("shoeSize")));
}

TEST(BackupPlan, MobileBackups) {
    Json mobile = with(defaults(), "from", "mobile");
    // From a mobile backup, "system" raises no conflict even though the theme here was changed to
    // dark.
    EXPECT_TRUE(planOf(with(mobile, "theme", "system"), with(defaults(), "theme", "dark")).conflicts.empty());
    EXPECT_EQ(keysOf(planOf(with(mobile, "theme", "light")).take), QStringList{QStringLiteral("theme")});
    // Fiat values are the mobile edition's own: never taken here.
    const auto fiat = planOf(with(with(mobile, "fiat", "eur"), "showFiat", true));
    EXPECT_TRUE(fiat.skipped.contains(QStringLiteral("fiat")));
    EXPECT_TRUE(fiat.skipped.contains(QStringLiteral("showFiat")));
    // The built-in node stays as it is here; linked devices always keep their state.
    Json adv = mobile;
    // Two of these three names are dropped from the planned list, and linkedDevices is added
    // although the backup does not name it.
    adv["advanced"]["features"] = {"logs", "builtInNode", "transactionFiles"};
    const auto plan = planOf(adv);
    ASSERT_EQ(keysOf(plan.take), QStringList{QStringLiteral("advanced.features")});
    // Two plain strings in braces build a JSON array; nlohmann makes an object only when each
    // element is itself a pair that starts with a string.
    EXPECT_EQ(plan.take[0].to, (Json{"linkedDevices", "logs"}));
    // Follows the planned list through to the preferences, starting from fresh ones.
    const AdvancedPrefs applied = advancedFromBackup(AdvancedPrefs(), plan.values(false));
    EXPECT_TRUE(applied.has(AdvancedFeature::logs));
    EXPECT_TRUE(applied.linkedDevicesOn());
    EXPECT_FALSE(applied.has(AdvancedFeature::builtInNode));
}

TEST(BackupPlan, LocalNodesAreRefusedAndPublicOnesOfferedFirst) {
    Json backup = defaults();
    // One node on a private address, one new public node and one that is already listed here.
    backup["servers"]["node"] = {"http://192.168.1.20:3413", "https://node.two.example", "https://node.one.example"};
    const auto plan = planOf(backup);
    ASSERT_EQ(plan.refused.size(), 1u);
    EXPECT_EQ(plan.refused[0].to, "http://192.168.1.20:3413");
    ASSERT_EQ(keysOf(plan.take), QStringList{QStringLiteral("node.servers")});
    // The local address stood first in the backup but is left out of the planned list, so the new
    // public node leads it.
    EXPECT_EQ(plan.take[0].to[0], "https://node.two.example");
    // With other wallets here, server lists wait for consent.
    const auto asked = planOf(backup, defaults(), true);
    EXPECT_TRUE(asked.asksServers());
    // Accepting the conflicts is not consent to the servers; only the second argument adds them.
    EXPECT_EQ(asked.values(true).count(QStringLiteral("node.servers")), 0u);
    EXPECT_EQ(asked.values(true, true).count(QStringLiteral("node.servers")), 1u);
    // With nothing usable left, no list is planned at all, so the nodes here are not replaced by
    // an empty list.
    Json onlyLocal = defaults();
    onlyLocal["servers"]["node"] = {"http://localhost:3413"};
    EXPECT_TRUE(planOf(onlyLocal).take.empty());
    EXPECT_EQ(planOf(onlyLocal).refused.size(), 1u);
}

TEST(BackupPlan, OnlineSwitchesDependOnOtherWallets) {
    // The price switch is off by default and on here, so the backup's "off" differs from the
    // user's own choice.
    Json priceChanged = defaults();
    priceChanged["online"]["price"] = true;
    Json backup = defaults();
    backup["online"]["price"] = false;
    // No such switch exists in the defaults, so it is skipped.
    backup["online"]["news"] = true;
    // Without other wallets a differing switch is taken even when the user changed it.
    const auto alone = planOf(backup, priceChanged, false);
    EXPECT_EQ(keysOf(alone.take), QStringList{QStringLiteral("online.price")});
    EXPECT_TRUE(alone.skipped.contains(QStringLiteral("online.news")));
    // The same backup and values as above; only the presence of other wallets turns the taken
    // switch into a conflict.
    EXPECT_EQ(keysOf(planOf(backup, priceChanged, true).conflicts), QStringList{QStringLiteral("online.price")});
}

TEST(BackupPlan, DeletedPhrasesAreNeverBroughtBack) {
    Json current = defaults();
    current["desktop"]["seedsDeleted"] = {"w1"};
    Json backup = defaults();
    // "w1" is already recorded here and an id of 65 characters is not accepted, so merging adds
    // nothing and no item is planned.
    backup["desktop"]["seedsDeleted"] = {"w1", std::string(65, 'x')};
    EXPECT_TRUE(planOf(backup, current).take.empty());
    backup["desktop"]["seedsDeleted"] = {"w2"};
    const auto plan = planOf(backup, current);
    ASSERT_EQ(plan.take.size(), 1u);
    // The planned list is the union of both sides. Replacing the list here with the backup's would
    // lose the record that "w1" was deleted.
    EXPECT_EQ(plan.take[0].to, (Json{"w1", "w2"}));
    // A second desktop value in the same backup must not disturb the merged list, which stays the
    // last item taken.
    backup["desktop"]["invoiceExpiry"] = 999999;
    EXPECT_EQ(planOf(backup, current).take.back().to, (Json{"w1", "w2"}));
    EXPECT_EQ(keysOf(planOf(backup, current).take),
              (QStringList{QStringLiteral("desktop.invoiceExpiry"), QStringLiteral("desktop.seedsDeleted")}));
}

TEST(BackupPlan, WalletNames) {
    // Each row holds the name here, the name in the backup and the list it should land in; an
    // empty third text means neither list. A default name such as "Wallet 3" never displaces
    // "Mine", "  Mine " is equal once trimmed, and the last name is too long with its 33
    // characters.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"Main wallet", "Savings", "take"},
        {"Mine", "Savings", "conflicts"},
        {"Mine", "Wallet 3", ""},
        {"Mine", "  Mine ", ""},
        {"Main wallet", "123456789012345678901234567890123", ""},
    };
    for (const auto& [here, there, where] : cases) {
        const auto plan = planBackupSettings(defaults(), defaults(), QString::fromLatin1(there), defaults(),
                                             QString::fromLatin1(here), false);
        // Both lists are checked for every row, so a name that lands in the wrong one fails too.
        EXPECT_EQ(keysOf(plan.take).contains(QStringLiteral("walletName")), std::string(where) == "take") << there;
        EXPECT_EQ(keysOf(plan.conflicts).contains(QStringLiteral("walletName")), std::string(where) == "conflicts")
            << there;
    }
    // Spaces around the name are ignored, but the part after "Wallet" has to be a number in
    // digits.
    EXPECT_TRUE(isDefaultWalletName(QStringLiteral(" Wallet 12 ")));
    EXPECT_FALSE(isDefaultWalletName(QStringLiteral("Wallet twelve")));
}

TEST(BackupPlan, ServerListsReadWithoutDuplicates) {
    // The first two entries name the same server once the scheme and the standard port are filled
    // in, so they count once. The number and the text with a space are dropped without spoiling
    // the rest of the list.
    const auto nodes = serverValuesFromJson(korvo::app::node::ServerKind::node,
                                            Json{"node.one.example", "https://node.one.example:443", 7, "bad url"});
    ASSERT_TRUE(nodes.has_value());
    EXPECT_EQ(nodes->size(), 1);
    // Parentheses make a JSON string here, where braces would make a list with one entry.
    EXPECT_FALSE(serverValuesFromJson(korvo::app::node::ServerKind::relay, Json("x")).has_value());
}
