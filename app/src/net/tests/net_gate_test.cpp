// The network gate and the route of the application's own traffic: which
// mode allows what, how the route follows the core's Tor state, and how a
// client is prepared for each target.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

#include "net_gate.hpp"

using namespace korvo::app::net;
using korvo::app::platform::AdvancedFeature;
using korvo::app::platform::AdvancedPrefs;

namespace {

// NetGate and TorNet keep their state in statics shared by the whole process. Resetting both
// before and after each test keeps a mode or route set in one test from deciding the result of
// another.
class Gate : public ::testing::Test {
  protected:
    void SetUp() override {
        NetGate::reset();
        TorNet::reset();
    }
    void TearDown() override {
        NetGate::reset();
        TorNet::reset();
    }
};

const SocksProxy kProxy{QStringLiteral("127.0.0.1"), 9150};

TEST_F(Gate, AnnouncesRealChangesOnly) {
    std::vector<NetworkMode> heard;
    NetGate::listen([&](NetworkMode m) { heard.push_back(m); });
    // After a reset the mode is already standard, so this call is no change and must stay silent,
    // as must the second offline below. Five calls thus give three announcements.
    NetGate::set(NetworkMode::standard);
    NetGate::set(NetworkMode::offline);
    NetGate::set(NetworkMode::offline);
    NetGate::set(NetworkMode::torOnly);
    // The unknown value is taken as standard, and since the mode was torOnly just before, that
    // counts as a real change and is heard.
    NetGate::set(static_cast<NetworkMode>(7));  // not a mode: standard
    EXPECT_EQ(heard, (std::vector{NetworkMode::offline, NetworkMode::torOnly, NetworkMode::standard}));
    EXPECT_EQ(NetGate::mode(), NetworkMode::standard);
}

TEST_F(Gate, ChecksOfTheWalletService) {
    NetGate::set(NetworkMode::offline);
    // With true as the second argument the action passes even offline; without it the same action
    // is blocked.
    EXPECT_TRUE(NetGate::check(QStringLiteral("refresh"), true));
    const auto blocked = NetGate::check(QStringLiteral("refresh"));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(),
              (NetBlocked{NetworkMode::offline, QStringLiteral("refresh"), false, false, std::nullopt}));
    EXPECT_EQ(blocked.error().text(), QStringLiteral("NetBlocked(offline): refresh"));

    // Offline wins over the relay switch.
    NetGate::setPayments(PaymentPrefs{.murabox = false});
    const auto relay = NetGate::checkMurabox(QStringLiteral("send"));
    ASSERT_FALSE(relay);
    // The relay is switched off too, but the error must name the mode as the cause, so methodOff
    // stays false.
    EXPECT_FALSE(relay.error().methodOff);

    // Once the mode no longer blocks, the relay switch set above shows through: the same call now
    // fails with methodOff true and the method named.
    NetGate::set(NetworkMode::torOnly);
    const auto off = NetGate::checkMurabox(QStringLiteral("send"));
    ASSERT_FALSE(off);
    EXPECT_EQ(off.error(),
              (NetBlocked{NetworkMode::torOnly, QStringLiteral("send"), false, true, MethodKind::murabox}));
    EXPECT_EQ(off.error().text(), QStringLiteral("NetBlocked(murabox off): send"));
    EXPECT_TRUE(NetGate::muraboxOff());
    NetGate::setPayments(PaymentPrefs{});
    // This passes in Tor-only mode although no Tor route exists yet. Waiting for Tor is a separate
    // question, answered by checkTorReady below.
    EXPECT_TRUE(NetGate::checkMurabox(QStringLiteral("send")));

    // Pairing words wait for Tor in Tor-only mode.
    ASSERT_FALSE(checkTorReady());
    EXPECT_EQ(checkTorReady().error().action, QStringLiteral("pairing words"));
    EXPECT_TRUE(torOnlyWaiting());
    // One follow with Tor on and a known proxy is enough to flip both answers.
    TorNet::follow(TorState::on, kProxy);
    EXPECT_TRUE(checkTorReady());
    EXPECT_FALSE(torOnlyWaiting());
}

// A payment to a web address never leaves directly in Tor-only mode; only
// this computer may be reached without Tor.
TEST_F(Gate, DirectConnectionsInEachMode) {
    struct Case {
        NetworkMode mode;
        bool local, loopback, allowed;
    };
    // Local and loopback weigh differently by mode. Offline lets a local target through, but
    // Tor-only refuses that same target unless it is loopback, because a direct connection to
    // another machine would bypass Tor.
    const Case cases[] = {
        {NetworkMode::standard, false, false, true}, {NetworkMode::torOnly, false, false, false},
        {NetworkMode::torOnly, true, false, false},  {NetworkMode::torOnly, true, true, true},
        {NetworkMode::offline, false, false, false}, {NetworkMode::offline, true, false, true},
    };
    for (const auto& c : cases) {
        NetGate::set(c.mode);
        const auto r = NetGate::checkDirect(QStringLiteral("send over HTTP"), c.local, c.loopback);
        EXPECT_EQ(r.has_value(), c.allowed) << static_cast<int>(c.mode) << c.local << c.loopback;
        if (!r) {
            // The error must carry the mode that caused the block, not only the fact of it.
            EXPECT_EQ(r.error().mode, c.mode);
        }
    }
}

TEST_F(Gate, ExperimentalFlagsFollowThePrefs) {
    const AdvancedPrefs prefs = AdvancedPrefs().withExperimental(AdvancedFeature::invoices, true);
    NetGate::setExperimental(prefs);
    // Only invoices was switched on above, yet pairing is expected to be on as well.
    EXPECT_TRUE(NetGate::pairingOn);
    EXPECT_TRUE(NetGate::invoicesOn);
    // Compared with what the prefs themselves answer, so the test holds whichever way that setting
    // defaults.
    EXPECT_EQ(NetGate::linkedDevicesOn, prefs.linkedDevicesOn());
}

// The fields before want stand in the argument order of netBlockFor. The three bools sit side by
// side, so a swapped pair would still compile.
struct BlockCase {
    NetworkMode mode;
    TorState tor;
    bool relayOn, nodeLocal, methodOn;
    NetBlock want;
};

TEST(NetBlockFor, FirstMatchWins) {
    using enum NetworkMode;
    // Most rows trip several conditions at once to pin the order: offline, waiting for Tor, relay
    // off, method off. With torOnly, Tor starting, relay off and method off, the answer is
    // waitingForTor. The first row is the exception: offline with a local node gives none, even
    // with relay and method off.
    const BlockCase cases[] = {
        {offline, TorState::off, false, true, false, NetBlock::none},
        {offline, TorState::on, true, false, true, NetBlock::offline},
        {torOnly, TorState::starting, false, true, false, NetBlock::waitingForTor},
        {torOnly, TorState::off, true, true, true, NetBlock::waitingForTor},
        {torOnly, TorState::on, false, false, false, NetBlock::muraboxOff},
        {standard, TorState::failed, true, false, false, NetBlock::methodOff},
        {standard, TorState::off, true, false, true, NetBlock::none},
    };
    for (const BlockCase& c : cases)
        EXPECT_EQ(netBlockFor(c.mode, c.tor, c.relayOn, c.nodeLocal, c.methodOn), c.want)
            << int(c.mode) << " " << int(c.tor);
    // Only offline together with false gives true; changing either argument turns the answer
    // around.
    EXPECT_TRUE(offlineUsesNode(offline, false));
    EXPECT_FALSE(offlineUsesNode(offline, true));
    EXPECT_FALSE(offlineUsesNode(standard, false));
}

// The route and torWanted are checked separately because a waiting route also counts as Tor being
// wanted.
struct FollowCase {
    NetworkMode mode;
    TorState tor;
    bool proxyKnown;
    TorNetMode want;
    bool torWanted;
};

TEST_F(Gate, FollowChoosesTheRoute) {
    using enum NetworkMode;
    // The route is direct only when Tor is off and the mode is not torOnly. It is tor only when
    // Tor is on and its proxy is known. Everything else waits, so a failed Tor in standard mode
    // does not fall back to a direct connection.
    const FollowCase cases[] = {
        {standard, TorState::off, true, TorNetMode::direct, false},
        {standard, TorState::starting, true, TorNetMode::waiting, true},
        {standard, TorState::on, true, TorNetMode::tor, true},
        {standard, TorState::on, false, TorNetMode::waiting, true},
        {standard, TorState::failed, true, TorNetMode::waiting, true},
        {offline, TorState::off, false, TorNetMode::direct, false},
        {offline, TorState::on, true, TorNetMode::tor, true},
        {torOnly, TorState::off, true, TorNetMode::waiting, true},
        {torOnly, TorState::starting, true, TorNetMode::waiting, true},
        {torOnly, TorState::on, true, TorNetMode::tor, true},
        {torOnly, TorState::on, false, TorNetMode::waiting, true},
        {torOnly, TorState::failed, true, TorNetMode::waiting, true},
    };
    for (const FollowCase& c : cases) {
        TorNet::useTor(kProxy);  // a route from before must not survive
        NetGate::set(c.mode);
        TorNet::follow(c.tor, c.proxyKnown ? std::optional(kProxy) : std::nullopt);
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << int(c.tor) << " " << c.proxyKnown);
        EXPECT_EQ(TorNet::mode(), c.want);
        EXPECT_EQ(TorNet::connected(), c.want == TorNetMode::tor);
        // A proxy is handed out only on the tor route. Rows that pass a known proxy while Tor is
        // starting must still show none.
        EXPECT_EQ(TorNet::proxy().has_value(), c.want == TorNetMode::tor);
        EXPECT_EQ(TorNet::torWanted(), c.torWanted);
    }
}

// No follow is called here. The mode alone must turn the route to waiting, so that a client
// prepared before the first Tor state arrives is refused instead of going out directly.
TEST_F(Gate, TorOnlyWaitsBeforeAnyRouteIsChosen) {
    NetGate::set(NetworkMode::torOnly);
    EXPECT_EQ(TorNet::mode(), TorNetMode::waiting);
    ClientRoute client;
    EXPECT_EQ(TorNet::configure(client).error(), NetError::blocked(QStringLiteral("Tor not connected")));
}

struct ConfigureCase {
    const char* name;
    NetworkMode mode;
    std::optional<TorState> tor;  // none: no follow yet
    bool local, loopback;
    std::optional<QString> error;  // none: prepared
    bool viaTor;
};

TEST_F(Gate, ConfigurePreparesEachClient) {
    using enum NetworkMode;
    const QString offlineText = QStringLiteral("Offline mode"), waitText = QStringLiteral("Tor not connected");
    // Loopback is direct in each mode, even when Tor is on. Offline refuses a public target even
    // with Tor on and reaches a local one directly. In the other two modes a local target is
    // treated like a public one and goes over Tor or waits for it.
    const ConfigureCase cases[] = {
        {"standard direct", standard, TorState::off, false, false, std::nullopt, false},
        {"standard while Tor starts", standard, TorState::starting, false, false, waitText, false},
        {"standard over Tor", standard, TorState::on, false, false, std::nullopt, true},
        {"a local target over Tor too", standard, TorState::on, true, false, std::nullopt, true},
        {"loopback stays direct over Tor", standard, TorState::on, false, true, std::nullopt, false},
        {"offline public", offline, TorState::off, false, false, offlineText, false},
        {"offline public with Tor on", offline, TorState::on, false, false, offlineText, false},
        {"offline local is direct", offline, TorState::on, true, false, std::nullopt, false},
        {"offline loopback", offline, std::nullopt, false, true, std::nullopt, false},
        {"Tor-only before Tor", torOnly, TorState::off, false, false, waitText, false},
        {"Tor-only loopback", torOnly, TorState::off, false, true, std::nullopt, false},
        {"Tor-only local still waits", torOnly, TorState::starting, true, false, waitText, false},
        {"Tor-only over Tor", torOnly, TorState::on, false, false, std::nullopt, true},
    };
    for (const ConfigureCase& c : cases) {
        // The fixture runs SetUp once per test, not per row. Without this call "offline loopback",
        // which makes no follow, would inherit the Tor route of the row before it.
        SetUp();
        NetGate::set(c.mode);
        if (c.tor) TorNet::follow(*c.tor, kProxy);
        ClientRoute client;
        // The client starts with a connector to port 1, which no row expects to keep. This shows
        // that configure clears an old connector for direct routes and replaces it for Tor, rather
        // than merely leaving the field alone.
        client.viaTor = socksConnectionFactory(SocksProxy{QStringLiteral("127.0.0.1"), 1}, nullptr);
        const auto r = TorNet::configure(client, c.local, c.loopback);
        SCOPED_TRACE(c.name);
        if (c.error) {
            // An ASSERT, because reading the error of a successful result below would be invalid;
            // a failure here ends the whole test, not just the row.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, NetError::Kind::blocked);
            EXPECT_EQ(r.error().message, *c.error);
            EXPECT_EQ(r.error().text(), QStringLiteral("NetError: ") + *c.error);
        } else {
            EXPECT_TRUE(r);
        }
        // This is checked after a refusal too: a blocked client must not keep its old connector.
        EXPECT_EQ(client.viaTor.has_value(), c.viaTor);
        if (c.viaTor) {
            EXPECT_EQ(client.viaTor->proxy(), kProxy);
        }
    }
}

TEST(LoopbackUrl, OnlyTheFourNames) {
    // Port and letter case play no part in the match.
    for (const char* yes : {"http://localhost:3413/", "http://LocalHost/", "http://127.0.0.1/", "http://[::1]:80/"})
        EXPECT_TRUE(isLoopbackUrl(QUrl(QString::fromLatin1(yes)))) << yes;
    for (const char* no : {"http://127.0.0.2/", "http://10.0.0.1/", "http://localhost.example/", "http://[::2]/", ""})
        EXPECT_FALSE(isLoopbackUrl(QUrl(QString::fromLatin1(no)))) << no;
}

TEST(MuraboxRelayText, ParseAndLabel) {
    // One input covers three clean-ups: outer spaces are dropped, the host becomes lower case, and
    // the port text 0443 is read as the number 443.
    const auto r = MuraboxRelay::parse(QStringLiteral("  Relay.Example.ORG:0443 "));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (MuraboxRelay{QStringLiteral("relay.example.org"), 443}));
    EXPECT_EQ(r->label(), QStringLiteral("relay.example.org"));
    // The label shows a port only when it is not 443, which is also the port used when none is
    // given.
    EXPECT_EQ(MuraboxRelay::parse(QStringLiteral("r.example:8443"))->label(), QStringLiteral("r.example:8443"));
    EXPECT_EQ(MuraboxRelay::parse(QStringLiteral("r.example"))->port, 443);
    // The list covers ports out of range, a colon with no port, and anything beyond a plain host
    // name: scheme, user, path, underscore, bracketed IPv6 and empty text.
    for (const char* bad : {"r.example:0", "r.example:70000", "r.example:123456", "wss://r.example", "u@r.example",
                            "r.example/path", "r_x.example", "[::1]:443", "", "r.example:"})
        EXPECT_FALSE(MuraboxRelay::parse(QString::fromLatin1(bad))) << bad;
    // Equal relays must hash alike, or a lookup in a QHash would miss them. Nothing is asked of
    // the hashes of different relays.
    EXPECT_EQ(qHash(MuraboxRelay{QStringLiteral("a"), 1}), qHash(MuraboxRelay{QStringLiteral("a"), 1}));
    EXPECT_NE(MuraboxRelay({QStringLiteral("a"), 1}), MuraboxRelay({QStringLiteral("a"), 2}));
}

TEST(SocksProxyValue, EqualityAndText) {
    EXPECT_NE((SocksProxy{QStringLiteral("127.0.0.1"), 9050}), (SocksProxy{QStringLiteral("127.0.0.1"), 9051}));
    EXPECT_EQ((SocksProxy{QStringLiteral("127.0.0.1"), 9050}).text(), QStringLiteral("SocksProxy(127.0.0.1:9050)"));
}

// Nothing in this test loads the settings, so the presets must report that instead of falling back
// to a built-in address.
TEST(Presets, NeedTheLoadedSettings) {
    const auto url = NetworkPreset::nodeUrl();
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error().message,
              QStringLiteral("settings.toml is not loaded yet: open it at start (openAppSettings)"));
    EXPECT_FALSE(defaultMuraboxHost());
}

}  // namespace
