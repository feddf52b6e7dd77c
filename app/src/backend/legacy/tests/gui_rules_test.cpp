/*
 * Pins down how hosts, node addresses, relay domains and display labels are judged and normalised
 * for a GUI import. The rules lean on each other: a bare address gets http when its host is
 * private and https otherwise, and the cleaning and fallback functions choose between the saved
 * address, the configured node and a local one. In the table tests the input is streamed into the
 * failure message, so a broken row can be found. Tests that need configuration build their own
 * copy through settings() and share no state.
 */
#include "legacy/gui_rules.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvo::app::legacy {
namespace {

GuiImportSettings settings() {
    GuiImportSettings s;
    s.guiMurabox = "relay.default.example";
    s.renamedMurabox = {{"old.relay.example", "new.relay.example"}};
    s.guiNode = "https://node.default.example";
    // A later row expects api.DEAD.example to match "Dead.Example", so the comparison has to
    // ignore case on both sides.
    s.deadFallbacks = {"gone.example", "Dead.Example"};
    return s;
}

TEST(GuiRules, PrivateHosts) {
    // Several rows sit on the edges of a range: 172.31 is private and 172.32 is not, 100.64 is in
    // and 100.128 is out, febf:: is in and fec0:: is out. "fd" has no colon, so it is not taken
    // for an IPv6 prefix.
    const std::pair<const char*, bool> cases[] = {
        {"LocalHost.", true},   {"printer.local", true}, {"box.lan", true},    {"a.localhost", true},
        {"10.300.1.1", true},   {"172.16.0.1", true},    {"172.31.9.9", true}, {"172.32.0.1", false},
        {"192.168.0.1", true},  {"192.169.0.1", false},  {"8.8.8.8", false},   {"100.64.0.1", true},
        {"100.128.0.1", false}, {"169.254.1.1", true},   {"127.0.0.1", true},  {"[::1]", true},
        {"fd12:3456::1", true}, {"fc00::1", true},       {"fe80::1", true},    {"febf::1", true},
        {"fec0::1", false},     {"2001:db8::1", false},  {"", false},          {"  ", false},
        {"example.com", false}, {"fd", false},           {"1.2.3.4.5", false},
    };
    for (const auto& [host, want] : cases) EXPECT_EQ(isPrivateHost(host), want) << host;
}

TEST(GuiRules, ParsingAddresses) {
    // 443 is the default for https, so it disappears from both port and authority().
    const auto https = GuiUrl::parse("HTTPS://Node.Example:443");
    ASSERT_TRUE(https);
    EXPECT_EQ(https->scheme, "https");
    EXPECT_EQ(https->host, "node.example");
    EXPECT_EQ(https->port, std::nullopt);
    EXPECT_EQ(https->path, "/");
    EXPECT_EQ(https->authority(), "node.example");

    const auto v6 = GuiUrl::parse("http://user@[FE80::1]:3413/a/?#");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "[fe80::1]");
    EXPECT_EQ(v6->port, 3413);
    EXPECT_TRUE(v6->hasUser);
    EXPECT_FALSE(v6->hasExtra);  // a bare "?" and "#"
    EXPECT_EQ(v6->path, "/a/");

    EXPECT_FALSE(GuiUrl::parse("http://node.example:70000"));
    EXPECT_FALSE(GuiUrl::parse("http://node.example:12345678901234567890"));
    // Leading zeros are read as the number they make.
    EXPECT_EQ(GuiUrl::parse("http://node.example:00000000000000000080")->port, std::nullopt);
    EXPECT_FALSE(GuiUrl::parse("http://no de.example"));
    EXPECT_FALSE(GuiUrl::parse("node.example"));
    // The parser takes ftp; refusing that scheme is left to nodeCheckAddress, which returns an
    // empty string for it.
    EXPECT_TRUE(GuiUrl::parse("ftp://files.example/x"));
    EXPECT_TRUE(GuiUrl::parse("http://node.example?x=1")->hasExtra);
}

TEST(GuiRules, NodeAddresses) {
    // An empty result means the address is refused. A bare "?" does not count as a query, so that
    // row passes with its text unchanged.
    const std::pair<const char*, const char*> checks[] = {
        {"192.168.1.5:3413/", "http://192.168.1.5:3413"},
        {" node.example:3413 ", "https://node.example:3413"},
        {"https://user@node.example", ""},
        {"https://node.example/?x=1", ""},
        {"https://node.example/?", "https://node.example/?"},
        {"ftp://node.example", ""},
        {"https://", ""},
        {"", ""},
    };
    for (const auto& [in, want] : checks) EXPECT_EQ(nodeCheckAddress(in), want) << in;
    EXPECT_EQ(nodeCheckAddress("https://" + std::string(300, 'a')), "");
    EXPECT_EQ(nodeFieldAddress("localhost:3413//"), "http://localhost:3413");
}

TEST(GuiRules, CleaningSavedNodeAddresses) {
    const auto s = settings();
    struct Case {
        const char* saved;
        const char* chain;
        const char* want;
    };
    // An address that cannot be used comes back exactly as saved. A dead host also covers its
    // subdomains, but only at a dot, so notgone.example survives. Its replacement is guiNode on
    // mainnet and the local node on the other chains, where the mainnet default is replaced too.
    const Case cases[] = {
        {"https://node.example:8443/api/?x=1#top", "mainnet", "https://node.example:8443/api"},
        {"http://", "mainnet", "http://"},
        {"  ", "mainnet", "  "},
        {"https://a@node.example", "mainnet", "https://a@node.example"},
        {"ftp://node.example", "mainnet", "ftp://node.example"},
        {"https://gone.example", "mainnet", "https://node.default.example"},
        {"https://api.DEAD.example:3413", "mainnet", "https://node.default.example"},
        {"https://notgone.example", "mainnet", "https://notgone.example"},
        {"node.default.example", "zevadev", "http://127.0.0.1:3413"},
        {"https://gone.example", "daridoz", "http://127.0.0.1:3413"},
        {"192.168.1.2:3413", "zevadev", "http://192.168.1.2:3413"},
    };
    for (const auto& c : cases) {
        const auto got = cleanNodeAddress(c.saved, c.chain, s);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, c.want) << c.saved << " on " << c.chain;
    }
    // An unusable guiNode is an error on zevadev, yet does no harm on mainnet while the saved
    // address is kept.
    auto broken = s;
    broken.guiNode = "not an address";
    EXPECT_FALSE(cleanNodeAddress("https://node.example", "zevadev", broken));
    EXPECT_TRUE(cleanNodeAddress("https://node.example", "mainnet", broken));
}

TEST(GuiRules, FallbackAndImporterAddresses) {
    const auto s = settings();
    // With nothing usable saved, the local port depends on the chain: 13413 for zevadev and 23413
    // for daridoz.
    EXPECT_EQ(fallbackNodeAddress("", "mainnet", s), "https://node.default.example");
    EXPECT_EQ(fallbackNodeAddress(" ", "zevadev", s), "http://127.0.0.1:13413");
    EXPECT_EQ(fallbackNodeAddress("LOCALHOST:3413/", "daridoz", s), "http://LOCALHOST:3413");
    EXPECT_EQ(fallbackNodeAddress("node.example/", "mainnet", s), "https://node.example");
    EXPECT_EQ(fallbackNodeAddress("ftp://x", "daridoz", s), "http://127.0.0.1:23413");
    EXPECT_EQ(importerNodeAddress("", "zevadev", s).value(), "http://127.0.0.1:13413");
    EXPECT_EQ(importerNodeAddress("https://gone.example", "mainnet", s).value(), "https://node.default.example");
    EXPECT_EQ(guiLocalNodeUrl("anything"), "http://127.0.0.1:3413");
}

TEST(GuiRules, RelayDomainsAndLabels) {
    const auto s = settings();
    EXPECT_EQ(cleanMurabox("  Relay.Example.ORG ", s), "relay.example.org");
    EXPECT_EQ(cleanMurabox("OLD.relay.example", s), "new.relay.example");
    EXPECT_EQ(cleanMurabox("", s), "relay.default.example");

    // The limit is 32: 30 letters, the space and "b" fit exactly. With 31 letters the cut falls
    // after the space, which is then trimmed.
    EXPECT_EQ(cleanGuiLabel(std::string(30, 'a') + " bcdefgh"), std::string(30, 'a') + " b");
    EXPECT_EQ(cleanGuiLabel(std::string(31, 'a') + " bcdefgh"), std::string(31, 'a'));
    EXPECT_EQ(cleanGuiLabel("first\r\n\tsecond"), "first second");
    // The direction marks U+200F and U+2066 and the control character U+0085 vanish without
    // leaving a space.
    EXPECT_EQ(cleanGuiLabel("\xE2\x80\x8Fright\xE2\x81\xA6 mark\xC2\x85"), "right mark");
    // Code points, not bytes: 33 two-byte letters give 32.
    std::string many;
    for (int i = 0; i < 33; ++i) many += "\xC5\x81";
    EXPECT_EQ(cleanGuiLabel(many).size(), 64U);
    EXPECT_EQ(cleanGuiLabel("  x  ", 40), "x");
}

}  // namespace
}  // namespace korvo::app::legacy
