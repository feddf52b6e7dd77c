// Owner secrets of own nodes: one storage key per node however its address
// is written, and the channels a secret may never take.
#include <gtest/gtest.h>

#include <QFile>

#include "own_node_access.hpp"
#include "settings/settings_globals.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;

namespace {

// Gives a null string when the file cannot be opened; the assertions on the parsed settings come
// later, in SetUp.
QString asset(const char* name) {
    QFile f(QString::fromUtf8(KORVO_APP_ASSETS) + QStringLiteral("/") + name);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

// The host settings are shared by the whole process, so each test installs the defaults and clears
// them again afterwards.
class OwnNode : public ::testing::Test {
  protected:
    void SetUp() override {
        // The configuration comes first because the host settings are parsed against it. A failed
        // assertion here keeps the test body from running.
        auto config = settings::AppConfig::fromText(asset("app-config.toml"));
        ASSERT_TRUE(config);
        auto host = settings::HostSettings::fromText(asset("settings.default.toml"), *config);
        ASSERT_TRUE(host);
        settings::setHostSettings(*host);
    }
    void TearDown() override { settings::resetHostSettings(); }
};

}  // namespace

TEST_F(OwnNode, OneKeyPerNode) {
    // Outer blanks, the case of the host, the default port and the final slash must not lead to a
    // second key for one node.
    EXPECT_EQ(ownerSecretKey(" https://Node.Example.ORG:443/ "), ownerSecretKey("https://node.example.org"));
    EXPECT_EQ(ownerSecretKey("https://node.example.org"), "node.ownerSecret.https://node.example.org:443");
    // The port is always written out in these keys: 443 for https, 80 for http.
    EXPECT_EQ(ownerSecretKey("http://192.168.1.20"), "node.ownerSecret.http://192.168.1.20:80");
    EXPECT_EQ(ownerSecretKey("http://[::1]:3413"), "node.ownerSecret.http://[::1]:3413");
    // Text that is no URL still gets a key, made from the trimmed text.
    EXPECT_EQ(ownerSecretKey("  not a url  "), "node.ownerSecret.not a url");
}

TEST_F(OwnNode, WhereTheSecretMayTravel) {
    // The loopback and 192.168 rows pass with mine false, so a local address is enough there;
    // https to a public name needs mine and no Tor.
    struct Case {
        const char* address;
        bool mine, tor, want;
    } cases[] = {
        {"http://127.0.0.1:3413", false, false, true},
        {"http://192.168.1.20:3413", false, false, true},
        {"http://100.64.3.4:3413", true, false, true},
        {"http://node.example.org:3413", true, false, false},  // plain http to a public name
        {"http://93.184.216.34:3413", true, false, false},     // plain http to a public address
        {"https://node.example.org", true, false, true},
        {"https://node.example.org", true, true, false},    // never over Tor
        {"https://node.example.org", false, false, false},  // not the user's: a public node
        {"ftp://127.0.0.1", true, false, false},
        {"127.0.0.1:3413", true, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ownerSecretMayTravel(c.address, c.mine, c.tor), c.want)
            << c.address << " mine=" << c.mine << " tor=" << c.tor;
    // Without host settings the answer is no, even for an address that was allowed above.
    settings::resetHostSettings();
    EXPECT_FALSE(ownerSecretMayTravel("https://node.example.org", true, false));
}

TEST_F(OwnNode, PlainOnTheLocalNetworkAndPastedSecrets) {
    EXPECT_TRUE(ownerSecretPlainOnLan("http://192.168.1.20:3413"));
    EXPECT_TRUE(ownerSecretPlainOnLan("http://100.100.1.1:3413"));
    // Loopback traffic stays on the machine and https is encrypted, so neither counts as plain on
    // the network.
    EXPECT_FALSE(ownerSecretPlainOnLan("http://127.0.0.1:3413"));
    EXPECT_FALSE(ownerSecretPlainOnLan("https://192.168.1.20:3413"));
    // Only the first line that is not blank counts, trimmed: a pasted second line is dropped and
    // leading empty lines are skipped.
    EXPECT_EQ(ownerSecretOf("  s3cret \r\nsecond line\n"), "s3cret");
    EXPECT_EQ(ownerSecretOf("\n\n  only  "), "only");
    const OwnerUnavailable torOn{OwnerOff::torOn, std::nullopt};
    EXPECT_EQ(torOn.text(), "OwnerUnavailable: torOn");
}
