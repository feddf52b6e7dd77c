// Address rules: literals, local and shared-space ranges, host kinds, the
// two meanings of "local" for URLs, and where a node lives.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "local_address.hpp"
#include "settings/settings_globals.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::net;
using namespace korvo::app::settings;

namespace {

// In the table below a loopback address also counts as local, while a shared-space (cgnat) address
// never does.
struct RangeCase {
    const char* text;
    bool local, loopback, cgnat;
};

TEST(AddressRanges, LocalLoopbackAndSharedSpace) {
    const RangeCase cases[] = {
        {"10.1.2.3", true, false, false},
        {"127.0.0.2", true, true, false},
        {"172.15.0.1", false, false, false},
        {"172.16.0.1", true, false, false},
        {"172.31.255.255", true, false, false},
        {"172.32.0.1", false, false, false},
        {"192.168.1.10", true, false, false},
        {"169.254.3.4", true, false, false},
        {"100.63.255.255", false, false, false},
        {"100.64.0.1", false, false, true},
        {"100.127.255.255", false, false, true},
        {"100.128.0.0", false, false, false},
        {"0.0.0.0", false, false, false},
        {"8.8.8.8", false, false, false},
        {"::ffff:192.168.1.10", true, false, false},
        {"::ffff:100.100.1.1", false, false, true},
        {"::ffff:127.0.0.1", true, true, false},
        {"::1", true, true, false},
        {"[::1]", true, true, false},
        {"fd12::1", true, false, false},
        {"fc00::1", true, false, false},
        {"[fe80::1%eth0]", true, false, false},
        {"fec0::1", false, false, false},
        {"2001:db8::1", false, false, false},
        {"256.1.1.1", false, false, false},
        {"1.2.3", false, false, false},
        {"10.0.0.1.", false, false, false},
        {"::1::2", false, false, false},
        {"localhost", false, false, false},
        {"", false, false, false},
    };
    // EXPECT goes on after a failure, so each check prints the text of its row.
    for (const RangeCase& c : cases) {
        const QString t = QString::fromLatin1(c.text);
        EXPECT_EQ(isLocalIp(t), c.local) << c.text;
        EXPECT_EQ(isLoopbackIp(t), c.loopback) << c.text;
        EXPECT_EQ(isCgnatIp(t), c.cgnat) << c.text;
    }
    EXPECT_EQ(literalBytes(QStringLiteral(" 1.2.3.4 "))->size(), 4);
    // A mapped address keeps its 16 bytes, so code that works on these bytes has to look for the
    // IPv4 part itself, as the mapped rows above require.
    EXPECT_EQ(literalBytes(QStringLiteral("::ffff:1.2.3.4"))->size(), 16);
}

TEST(HostKinds, EachKind) {
    const std::pair<const char*, HostKind> cases[] = {
        {"LocalHost.", HostKind::local},
        {"[fe80::1%25en0]", HostKind::local},
        {"[fe80::1%en0]", HostKind::local},
        {"100.64.0.1", HostKind::publicAddress},
        {"93.184.216.34", HostKind::publicAddress},
        {"abc.onion", HostKind::onion},
        {"ABC.ONION.", HostKind::onion},
        {"nas.lan", HostKind::name},
        {"node.example.org", HostKind::name},
    };
    for (const auto& [host, kind] : cases) EXPECT_EQ(hostKind(QString::fromLatin1(host)), kind) << host;
    EXPECT_TRUE(isLocalNetworkName(QStringLiteral("nas.local.")));
    EXPECT_TRUE(isLocalNetworkName(QStringLiteral(" Box.LAN ")));
    // The suffix alone is no name in the local network; a label has to stand before it.
    EXPECT_FALSE(isLocalNetworkName(QStringLiteral("local")));
    EXPECT_FALSE(isLocalNetworkName(QStringLiteral("example.localhost")));
}

// localAddress holds for hosts that are local by the URL alone, and localNode also takes in local
// names and the shared space. consent is true only for plain http into the shared space.
struct UrlCase {
    const char* url;
    bool localAddress, localNode, consent;
};

TEST(UrlRules, LocalAddressAndLocalNodeDiffer) {
    const UrlCase cases[] = {
        {"http://localhost:3413", true, true, false},
        {"http://192.168.1.20:3413/v2/foreign", true, true, false},
        {"http://[fd00::5]:3413", true, true, false},
        {"http://nas.lan:3413", false, true, false},
        {"http://100.90.1.2:3413", false, true, true},
        {"https://100.90.1.2:3413", false, true, false},
        {"http://node.example.org:3413", false, false, false},
        {"https://93.184.216.34", false, false, false},
        {"localhost:3413", false, false, false},  // no scheme: no host
        {"", false, false, false},
    };
    for (const UrlCase& c : cases) {
        const QString u = QString::fromLatin1(c.url);
        EXPECT_EQ(isLocalAddressUrl(u), c.localAddress) << c.url;
        EXPECT_EQ(isLocalNodeUrl(u), c.localNode) << c.url;
        EXPECT_EQ(needsPlainHttpConsent(u), c.consent) << c.url;
    }
    // A missing URL is accepted as an argument and counts as not local.
    EXPECT_FALSE(isLocalAddressUrl(std::nullopt));
}

struct TypedNodeCase {
    const char* typed;
    const char* url;
};

// A typed node address without a scheme: plain http for this computer, the
// home network and the shared space, https for the rest. Every screen that
// takes a typed node address reads it with this one rule.
TEST(UrlRules, TypedNodeAddressGetsTheSchemeOfWhereItLives) {
    const TypedNodeCase cases[] = {
        {"  10.0.0.5:3413 ", "http://10.0.0.5:3413"},
        {"192.168.1.5:3413", "http://192.168.1.5:3413"},
        {"203.0.113.7:3413", "https://203.0.113.7:3413"},
        {"[fd00::1]:3413", "http://[fd00::1]:3413"},
        {"[fe80::1]:3413", "http://[fe80::1]:3413"},
        {"[2001:db8::1]:3413", "https://[2001:db8::1]:3413"},
        {"100.64.0.1:3413", "http://100.64.0.1:3413"},
        {"100.127.255.255", "http://100.127.255.255"},
        {"100.63.0.1", "https://100.63.0.1"},
        {"box.lan/v2", "http://box.lan/v2"},
        {"Box.LAN.:3413", "http://Box.LAN.:3413"},
        {"printer.local", "http://printer.local"},
        {"node.localhost:3413", "http://node.localhost:3413"},
        {"localhost", "http://localhost"},
        {"127.0.0.2:3413", "http://127.0.0.2:3413"},
        {"169.254.1.1", "http://169.254.1.1"},
        {"172.32.0.1", "https://172.32.0.1"},
        {"node.example.org", "https://node.example.org"},
        {"lan.example.org", "https://lan.example.org"},
        {" https://10.0.0.5:3413/ ", "https://10.0.0.5:3413/"},
        {"http://node.example.org", "http://node.example.org"},
    };
    for (const TypedNodeCase& c : cases)
        EXPECT_EQ(nodeUrlOf(QString::fromLatin1(c.typed)), QString::fromLatin1(c.url)) << c.typed;
    // An empty host, or brackets with nothing between them, is not private.
    EXPECT_FALSE(isPrivateHost(QString()));
    EXPECT_FALSE(isPrivateHost(QStringLiteral("[]")));
}

TEST(NodeClasses, WhereANodeLives) {
    // The settings are shared by the whole process, so the test first makes sure that none are
    // loaded.
    resetHostSettings();
    // Without settings only the suffix rule cannot be answered.
    EXPECT_EQ(nodeClassOf(QStringLiteral("http://127.0.0.1:3413")), NodeClass::thisComputer);
    const auto early = nodeClassOf(QStringLiteral("https://node.example.org"));
    // ASSERT rather than EXPECT, because error() may be read only when there is no value.
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message,
              QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)"));

    // The order matters: the settings text is parsed against the app config, and nodeClassOf sees
    // the result only after setHostSettings.
    auto config = AppConfig::fromText(shippedAsset("app-config.toml"));
    ASSERT_TRUE(config);
    auto host = HostSettings::fromText(shippedAsset("settings.default.toml"), *config);
    ASSERT_TRUE(host);
    setHostSettings(*host);
    struct Case {
        const char* url;
        bool mine, unlisted;
        NodeClass want;
    };
    const Case cases[] = {
        {"http://LOCALHOST.:3413", false, false, NodeClass::thisComputer},
        {"http://[::1]:3413", false, false, NodeClass::thisComputer},
        {"http://192.168.1.20", false, false, NodeClass::homeNetwork},
        {"http://box.local", false, false, NodeClass::homeNetwork},
        {"http://100.64.1.1", false, false, NodeClass::vpn},
        {"https://node.tail1234.ts.net", false, false, NodeClass::vpn},
        {"https://node.example.org", true, false, NodeClass::ownServer},
        {"https://node.example.org", false, true, NodeClass::ownServer},
        {"https://node.example.org", false, false, NodeClass::publicNode},
        {"not a url", false, false, NodeClass::publicNode},
    };
    for (const Case& c : cases) EXPECT_EQ(nodeClassOf(QString::fromLatin1(c.url), c.mine, c.unlisted), c.want) << c.url;
    // Leaves the process without settings again, so that later tests do not depend on this one
    // having run.
    resetHostSettings();
}

}  // namespace

// The plain-HTTP consent file.
#include <QTemporaryDir>

#include "files/data_folder.hpp"
#include "lan_consent.hpp"

namespace {

// Each test gets its own temporary folder and starts with no consents in memory, so what it finds
// comes from its own calls or its own file.
class Consent : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The "data" folder is not created here, so code that records a consent has to create it;
        // only write() makes it for the tests.
        path = dir.filePath(QStringLiteral("data/lan_nodes.json"));
        // The lambda reads path through this at each call, so it must not outlive the fixture;
        // TearDown takes it back.
        korvo::app::platform::lanNodesFile = [this] { return path; };
        resetPlainHttpConsents();
    }
    void TearDown() override {
        korvo::app::platform::lanNodesFile = nullptr;
        resetPlainHttpConsents();
    }
    // The QFile closes at the end of the function, so the bytes are on disk before the code under
    // test looks for them.
    void write(const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that is missing or cannot be opened reads as empty bytes.
    QByteArray read() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(Consent, FirstRunWithoutAFileRecordsEveryNodeItUses) {
    EXPECT_TRUE(plainHttpAgreedOrEarlier(QStringLiteral("http://100.90.0.2:3413/v2")));
    // The call before has already created the file, yet this node is accepted too: the first run
    // lasts until the state in memory is reset, not until the file appears.
    EXPECT_TRUE(plainHttpAgreedOrEarlier(QStringLiteral("http://100.64.0.9")));
    EXPECT_EQ(read(), QByteArray("{\"plainHttp\":[\"100.64.0.9:80\",\"100.90.0.2:3413\"]}"));
    // The mask keeps the read bits of group and others, and none of them may be set.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
}

TEST_F(Consent, AnExistingFileDecides) {
    // Entries that are not strings (7 and null) are passed over and the unknown key "later" is
    // tolerated; neither spoils the valid entry.
    write("{\"plainHttp\":[\"100.90.0.2:3413\", 7, null], \"later\": true}");
    EXPECT_TRUE(plainHttpAgreedOrEarlier(QStringLiteral("http://100.90.0.2:3413")));
    // Since a file exists, an unlisted node is refused and not recorded, unlike in the first run.
    EXPECT_FALSE(plainHttpAgreedOrEarlier(QStringLiteral("http://100.90.0.3:3413")));
    allowPlainHttpNode(QStringLiteral("http://100.90.0.3:3413"));
    allowPlainHttpNode(QStringLiteral("https://100.90.0.4"));        // https needs none
    allowPlainHttpNode(QStringLiteral("http://192.168.1.20:3413"));  // the local network needs none
    EXPECT_TRUE(plainHttpAgreedOrEarlier(QStringLiteral("http://100.90.0.3:3413")));
    // Of the three calls only the plain http one into the shared space has added an entry.
    EXPECT_EQ(plainHttpConsents(), (QStringList{QStringLiteral("100.90.0.2:3413"), QStringLiteral("100.90.0.3:3413")}));
    // With the memory cleared, the next answer can come only from the file that allowPlainHttpNode
    // wrote.
    resetPlainHttpConsents();
    EXPECT_TRUE(plainHttpAgreedOrEarlier(QStringLiteral("http://100.90.0.3:3413")));
}

TEST_F(Consent, ADamagedFileGrantsNothing) {
    write("{not json");
    // A file that cannot be parsed still counts as existing. Taken for a first run, it would let
    // every node through.
    EXPECT_FALSE(plainHttpAgreedOrEarlier(QStringLiteral("http://100.90.0.2:3413")));
    allowPlainHttpNode(QStringLiteral("http://100.90.0.2:3413"));
    // The new consent starts a fresh file with this one entry, and the unreadable bytes are kept
    // beside it under ".damaged".
    EXPECT_EQ(read(), QByteArray("{\"plainHttp\":[\"100.90.0.2:3413\"]}"));
    QFile aside(path + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{not json"));
}

TEST_F(Consent, NoDataFolderYetGrantsNothing) {
    // Without the hook there is no place to look for a file, which must not be taken for a first
    // run.
    korvo::app::platform::lanNodesFile = nullptr;
    EXPECT_FALSE(plainHttpAgreedOrEarlier(QStringLiteral("http://100.90.0.2:3413")));
    allowPlainHttpNode(QStringLiteral("http://100.90.0.2:3413"));
    EXPECT_TRUE(plainHttpAgreedOrEarlier(QStringLiteral("http://100.90.0.2:3413")));  // for this run only
    // path still names the place SetUp chose, so this shows that the consent was kept in memory
    // and not written there.
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
