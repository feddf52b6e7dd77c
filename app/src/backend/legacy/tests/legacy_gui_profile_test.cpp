#include "legacy/legacy_gui_profile.hpp"

#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvo::app::legacy {
namespace {

using testing::fixture;

GuiImportSettings settings() {
    GuiImportSettings s;
    s.guiMurabox = "relay.default.example";
    s.renamedMurabox = {{"old.relay.example", "new.relay.example"}};
    s.guiNode = "https://node.default.example";
    return s;
}

LegacyRoots roots(const std::filesystem::path& configHome) {
    LegacyRoots r;
    r.configHome = configHome.string();
    return r;
}

LegacyWallet wallet(const std::filesystem::path& folder, LegacySource source, const std::string& app,
                    const std::string& account) {
    LegacyWallet w;
    w.folder = folder.string();
    w.source = source;
    w.app = app;
    w.account = account;
    return w;
}

TEST(GuiProfile, CommandLineWalletFromItsTomlFile) {
    const auto got = readGuiImport({}, wallet(fixture("profiles/cli"), LegacySource::cli, "CLI", ""), settings());
    EXPECT_EQ(got.name, std::nullopt);
    // The comment after the value is dropped; the "#" inside single quotes
    // stays; the domain line before any section is not read.
    EXPECT_EQ(got.node, "https://cli.node.example:3413");
    EXPECT_EQ(got.muraboxDomain, "relay.example#1");
    EXPECT_EQ(got.muraboxPort, 443);  // 70000 is no port
    EXPECT_TRUE(got.contacts.empty());
    EXPECT_FALSE(got.unreadable);
}

// Values of tens of thousands of characters in the settings file, quoted,
// unquoted or behind long runs of blanks, are read without running out of
// stack; none of them is taken as a node address or relay port.
TEST(GuiProfile, LongValuesInTheTomlFileAreRefusedNotFatal) {
    const std::string many(50000, 'a');
    const std::string blanks(50000, ' ');
    struct Case {
        std::string toml;
        std::optional<std::string> node;
    };
    const std::vector<Case> cases = {
        {"[wallet]\ncheck_node_api_http_addr = \"https://" + many + "\"\n", std::nullopt},
        {"[wallet]\ncheck_node_api_http_addr = https://" + many + "\n", std::nullopt},
        {"[wallet]\ncheck_node_api_http_addr = \"" + std::string(25000, '\\') + "\"\n", std::nullopt},
        {"[wallet]\ncheck_node_api_http_addr = " + many + "\n", std::nullopt},
        // A long run of blanks before a short value: the value is read.
        {"[wallet]\ncheck_node_api_http_addr =" + blanks + "'node.example'\n", "https://node.example"},
        {"[" + many + "]\n[murabox]\nmurabox_port = " + many + "\n", std::nullopt},
        {"[wallet]\n" + many + " = 1\n", std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto folder = testing::copyOf("profiles/cli", "long-toml");
        std::ofstream(folder / "mura-wallet.toml", std::ios::binary | std::ios::trunc) << cases[i].toml;
        const auto got = readGuiImport({}, wallet(folder, LegacySource::cli, "CLI", ""), settings());
        EXPECT_EQ(got.node, cases[i].node);
        EXPECT_EQ(got.muraboxPort, std::nullopt);
        EXPECT_FALSE(got.unreadable);
    }
}

TEST(GuiProfile, OlderGuiWalletFromBothProfiles) {
    const auto got =
        readGuiImport(roots(fixture("profiles/config")),
                      wallet(fixture("profiles/older/savings"), LegacySource::gui, "4.x–5.x", "savings"), settings());
    // Name and relay from the newer profile; the relay's old name replaced.
    EXPECT_EQ(got.name, "Saver");
    EXPECT_EQ(got.muraboxDomain, "new.relay.example");
    EXPECT_EQ(got.muraboxPort, 8443);
    EXPECT_EQ(got.node, "https://node.example:3413");
    EXPECT_FALSE(got.unreadable);
    // Contacts of both profiles, the one in both once (the newer's), the
    // integer owner 3 matching the key 3.0 and the text owner "1" not
    // matching the key 1.
    ASSERT_EQ(got.contacts.size(), 3U);
    EXPECT_EQ(got.contacts[0], (LegacyContact{"Newer", "key@relay.example", std::nullopt, "n", std::nullopt}));
    EXPECT_EQ(got.contacts[1], (LegacyContact{"Both", std::nullopt, std::nullopt, "bothonion", "from the newer"}));
    EXPECT_EQ(got.contacts[2].name, "Older");
    EXPECT_EQ(got.contacts[2].http, "http://older.example");
    EXPECT_EQ(got.contacts[2].note, std::string(4096, 'x'));
}

TEST(GuiProfile, DamagedOrUnlistableProfilesMarkTheImportUnreadable) {
    const auto config = testing::copyOf("profiles/config", "damaged-config");
    const auto older = wallet(fixture("profiles/older/savings"), LegacySource::gui, "6.x", "savings");
    // The newer profile's database without its CURRENT: still read, with
    // problems.
    std::filesystem::remove(config / "mura-desktop-wallet/IndexedDB/app_._0.indexeddb.leveldb/CURRENT");
    const auto damaged = readGuiImport(roots(config), older, settings());
    EXPECT_TRUE(damaged.unreadable);
    EXPECT_EQ(damaged.name, "Saver");
    // The older profile's IndexedDB a file, so it cannot be listed.
    std::filesystem::remove(config / "mura-desktop-wallet/IndexedDB/app_._0.indexeddb.leveldb/MANIFEST-000002");
    std::filesystem::remove_all(config / "DodiVoviru/IndexedDB");
    std::ofstream(config / "DodiVoviru/IndexedDB") << "not a folder";
    std::filesystem::remove_all(config / "mura-desktop-wallet");
    const auto unlisted = readGuiImport(roots(config), older, settings());
    EXPECT_TRUE(unlisted.unreadable);
    EXPECT_TRUE(unlisted.contacts.empty());
    EXPECT_EQ(unlisted.name, "savings");
    // Without any IndexedDB folder nothing is unreadable.
    std::filesystem::remove(config / "DodiVoviru/IndexedDB");
    EXPECT_FALSE(readGuiImport(roots(config), older, settings()).unreadable);
    // A "default" account without a user record gives no name.
    EXPECT_EQ(readGuiImport(roots(config),
                            wallet(fixture("profiles/older/savings"), LegacySource::gui, "6.x", "default"), settings())
                  .name,
              std::nullopt);
}

TEST(GuiProfile, SixOneWalletReachedThroughALinkAndATrailingSlash) {
    const auto w1 = wallet(fixture("profiles/gui61/wallets/w1"), LegacySource::gui, "6.x", "");
    const auto got = readGuiImport({}, w1, settings());
    EXPECT_EQ(got.name, "Six one");
    EXPECT_EQ(got.node, "https://six.node.example");
    EXPECT_EQ(got.muraboxDomain, "six.relay.example");
    EXPECT_EQ(got.muraboxPort, 443);
    ASSERT_EQ(got.contacts.size(), 1U);
    EXPECT_EQ(got.contacts[0], (LegacyContact{"Six contact", std::nullopt, std::nullopt, "sixonion", std::nullopt}));

    const auto global = readGuiGlobal(w1);
    ASSERT_TRUE(global.nodes.contains("mainnet"));
    const auto& main = global.nodes.at("mainnet");
    ASSERT_EQ(main.size(), 50U);  // 60 distinct, two entries each differing by a slash
    EXPECT_EQ(main[0], (LegacyNode{"https://n0.example", "Node 0"}));
    EXPECT_EQ(main[49], (LegacyNode{"https://n49.example", "Node 98"}));
    EXPECT_EQ(global.nodes.at("zevadev"), (std::vector<LegacyNode>{{"http://192.168.1.9:13413", ""}}));
    EXPECT_FALSE(global.nodes.contains("daridoz"));
}

// The older GUI's settings.json nested past the limit is refused before it is
// parsed: the import goes on from the other files, marked unreadable, and the
// file stays as it was.
TEST(GuiProfile, SettingsNestedPastTheLimitMarkTheImportUnreadable) {
    const std::string nodes = R"({"myNodes":{"mainnet":[{"address":"https://n.example","label":"N"}]},"x":)";
    const auto nested = [](std::size_t levels, const std::string& open, const std::string& close) {
        std::string out;
        for (std::size_t i = 0; i < levels; ++i) out += open;
        for (std::size_t i = 0; i < levels; ++i) out += close;
        return out;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool refused;
    };
    const std::vector<Case> cases{
        {"objects 100,000 deep", nodes + nested(100'000, R"({"a":)", "}") + "}", true},
        {"arrays 100,000 deep, never closed", nodes + std::string(100'000, '['), true},
        {"one level past the limit", nodes + nested(64, "[", "]") + "}", true},
        {"at the limit", nodes + nested(63, "[", "]") + "}", false},
    };
    for (const Case& c : cases) {
        const auto root = testing::copyOf("profiles/gui61", "deep-settings");
        const auto file = root / "settings.json";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto w1 = wallet(root / "wallets" / "w1", LegacySource::gui, "6.x", "");
        EXPECT_EQ(readGuiImport({}, w1, settings()).unreadable, c.refused) << c.what;
        EXPECT_EQ(readGuiGlobal(w1).nodes.contains("mainnet"), !c.refused) << c.what;
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes) << c.what;
    }
}

TEST(GuiProfile, GuiRootOfWallet) {
    EXPECT_EQ(guiRootOfWallet("/home/a/gui/wallets/w1"), "/home/a/gui");
    EXPECT_EQ(guiRootOfWallet("/home/a/gui/wallets/w1/"), "/home/a/gui");
    EXPECT_EQ(guiRootOfWallet("/home/a/gui/other/w1"), std::nullopt);
    EXPECT_EQ(guiRootOfWallet("wallets/w1"), std::nullopt);
}

}  // namespace
}  // namespace korvo::app::legacy
