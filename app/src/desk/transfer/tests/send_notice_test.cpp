// The blocking notice of the send page: network mode, Tor state, relay
// health and method decide which one shows.
#include <gtest/gtest.h>

#include "murabox_notice.hpp"
#include "send_notice.hpp"
#include "transfer_test_support.hpp"

namespace korvo::app::desk::transfer {
namespace {

using net::NetworkMode;
using net::TorState;
using H = ServiceHealth;
using B = SendBlock;

// A baseline in which the node blocks nothing: its health is ok and its tip is above 0. NodeRows
// shows that a tip of 0 alone already yields nodeNotSynced, which would hide the relay rows that
// the tables are after.
ServiceStatus healthy(H relay = H::ok) {
    ServiceStatus s;
    s.nodeHealth = H::ok;
    s.tipHeight = 1000;
    s.relayHealth = relay;
    return s;
}

// Builds an input with nothing switched off, so a test changes just the field it is about. The
// recipient has to fit the method, because a typed address brings its own method into the
// decision.
SendBlockInput input(TxMethod method, NetworkMode mode, TorState tor, H relay) {
    SendBlockInput in;
    in.method = method;
    // The last branch also serves the file method, which therefore carries a relay address; the
    // file rows show that this address does not pull in relay or Tor notices.
    in.recipient = method == TxMethod::tor    ? test::kOnion
                   : method == TxMethod::http ? "http://10.0.0.2:3415"
                                              : test::kRelay;
    // Positional initialisation: the switches all start as true, and tests clear them by name
    // afterwards. A field inserted or reordered in PaymentPrefs would shift these values.
    in.prefs = PaymentPrefs{true, true, true, true, true, MethodKind::murabox};
    in.mode = mode;
    in.tor = tor;
    in.status = healthy(relay);
    return in;
}

TEST(SendNotice, ModeTorRelayAndMethod) {
    struct Case {
        TxMethod method;
        NetworkMode mode;
        TorState tor;
        H relay;
        std::optional<B> notice;
    };
    const auto std_ = NetworkMode::standard, torOnly = NetworkMode::torOnly, offline = NetworkMode::offline;
    // In standard mode Tor off blocks nothing, starting gives torWait and failed gives torBlocked,
    // while http and file ignore Tor there. Tor-only mode turns the same off, starting and failed
    // states into netBlocked for network methods. Relay health counts for murabox alone: http with
    // the relay down still gets no notice.
    const Case cases[] = {
        {TxMethod::murabox, std_, TorState::off, H::ok, std::nullopt},
        {TxMethod::murabox, std_, TorState::off, H::down, B::muraboxDown},
        {TxMethod::murabox, std_, TorState::off, H::off, B::muraboxNotOn},
        {TxMethod::murabox, std_, TorState::off, H::checking, B::muraboxNotOn},
        {TxMethod::murabox, std_, TorState::failed, H::ok, B::torBlocked},
        {TxMethod::murabox, std_, TorState::starting, H::ok, B::torWait},
        {TxMethod::murabox, std_, TorState::on, H::ok, std::nullopt},
        {TxMethod::http, std_, TorState::failed, H::down, std::nullopt},
        {TxMethod::http, std_, TorState::on, H::ok, std::nullopt},
        {TxMethod::tor, std_, TorState::off, H::ok, std::nullopt},
        {TxMethod::tor, std_, TorState::failed, H::ok, B::torBlocked},
        {TxMethod::tor, std_, TorState::starting, H::ok, B::torWait},
        {TxMethod::file, std_, TorState::failed, H::down, std::nullopt},
        // Tor only without Tor: every network method waits, with the file hint.
        {TxMethod::murabox, torOnly, TorState::off, H::ok, B::netBlocked},
        {TxMethod::http, torOnly, TorState::starting, H::ok, B::netBlocked},
        {TxMethod::tor, torOnly, TorState::failed, H::ok, B::netBlocked},
        {TxMethod::file, torOnly, TorState::off, H::ok, std::nullopt},
        // Tor only with Tor on: an HTTP link never leaves directly.
        {TxMethod::http, torOnly, TorState::on, H::ok, B::httpTorOnly},
        {TxMethod::tor, torOnly, TorState::on, H::ok, std::nullopt},
        {TxMethod::murabox, torOnly, TorState::on, H::ok, std::nullopt},
        {TxMethod::murabox, torOnly, TorState::on, H::down, B::muraboxDown},
        {TxMethod::murabox, offline, TorState::off, H::ok, B::netBlocked},
        {TxMethod::http, offline, TorState::off, H::ok, B::netBlocked},
        {TxMethod::file, offline, TorState::off, H::ok, B::fileOfflineNode},
    };
    for (const auto& c : cases) {
        // The enums are printed as their integer values, so a failing row is found by matching the
        // numbers against the declaration order of the enums.
        SCOPED_TRACE(testing::Message() << "method " << int(c.method) << " mode " << int(c.mode) << " tor "
                                        << int(c.tor) << " relay " << int(c.relay));
        // An empty optional equals only another empty one, so a nullopt row fails on whatever
        // notice comes back.
        EXPECT_EQ(sendBlock(input(c.method, c.mode, c.tor, c.relay)), c.notice);
    }
}

TEST(SendNotice, MethodsSwitchedOff) {
    auto in = input(TxMethod::murabox, NetworkMode::standard, TorState::off, H::ok);
    in.prefs.murabox = false;
    EXPECT_EQ(sendBlock(in), B::muraboxOff);
    // A paired send is queued while the relay method is off: nothing blocks it.
    in.pairing = true;
    // The switch stays off from the step above; pairing alone lifts the block. The network check
    // is asserted by itself too, and it reports "nothing" as the value none, whereas sendBlock
    // uses an empty optional.
    EXPECT_EQ(sendNetBlock(in), net::NetBlock::none);
    EXPECT_EQ(sendBlock(in), std::nullopt);
    // Link with an empty recipient: any Link method on is enough.
    in = input(TxMethod::http, NetworkMode::standard, TorState::off, H::ok);
    in.recipient.clear();
    // Tor links are still on, so the empty recipient passes although the input's method is http.
    // Clearing linkTor next leaves no link method and gives methodOff.
    in.prefs.linkHttp = false;
    EXPECT_EQ(sendBlock(in), std::nullopt);
    in.prefs.linkTor = false;
    EXPECT_EQ(sendBlock(in), B::methodOff);
    // With an address typed, the address's own method decides.
    in = input(TxMethod::tor, NetworkMode::standard, TorState::on, H::ok);
    // The fresh input has linkHttp on again, yet the send is blocked: an onion recipient needs
    // linkTor itself, and the other switch cannot stand in for it.
    in.prefs.linkTor = false;
    EXPECT_EQ(sendBlock(in), B::methodOff);
}

// The steps build on one another until the input is made anew, so their order matters: a field set
// for one expectation still holds in the next.
TEST(SendNotice, NodeRows) {
    auto in = input(TxMethod::murabox, NetworkMode::standard, TorState::off, H::ok);
    in.status->nodeHealth = H::down;
    EXPECT_EQ(sendBlock(in), B::nodeDown);
    // The node is still down here, so an empty node list takes precedence over nodeDown.
    in.nodeListEmpty = true;
    EXPECT_EQ(sendBlock(in), B::noNode);
    // The list is still empty, but a node that answers slowly is enough: noNode does not show for
    // it.
    in.status->nodeHealth = H::slow;
    EXPECT_EQ(sendBlock(in), std::nullopt);
    in.status->tipHeight = 0;
    EXPECT_EQ(sendBlock(in), B::nodeNotSynced);
    // Before any status, the rows after the node's still apply.
    in = input(TxMethod::murabox, NetworkMode::standard, TorState::failed, H::ok);
    in.status.reset();
    EXPECT_EQ(sendBlock(in), B::torBlocked);
    in = input(TxMethod::murabox, NetworkMode::standard, TorState::off, H::ok);
    // The relay's health is still ok in the status, so the empty list gives the notice by itself.
    // Pairing then lifts it, as it does for the switched-off method.
    in.muraboxListEmpty = true;
    EXPECT_EQ(sendBlock(in), B::noMurabox);
    in.pairing = true;
    EXPECT_EQ(sendBlock(in), std::nullopt);
    in = input(TxMethod::http, NetworkMode::offline, TorState::off, H::ok);
    // The same http send offline gives netBlocked in the table above; with a local node and a peer
    // count of 0 the more specific offlineNoPeers shows instead.
    in.nodeLocal = true;
    in.offlinePeers = 0;
    EXPECT_EQ(sendBlock(in), B::offlineNoPeers);
    EXPECT_EQ(sendBlockKey(B::fileOfflineNode), "file-offline-node");
}

MuraboxServer relay(const char* host, int port, H health, std::optional<int> latency) {
    MuraboxServer m;
    m.host = QString::fromLatin1(host);
    m.port = port;
    m.health = health;
    m.latencyMs = latency;
    return m;
}

TEST(MuraboxDown, TheHealthiestOtherServerIsOffered) {
    struct Case {
        const char* what;
        std::vector<MuraboxServer> servers;
        std::optional<QString> offered;
    };
    // Health ranks before latency, so ok at 300 ms beats slow at 20 ms. Within one health the
    // lower latency wins, a missing one counting as 9999 against 80, and a tie at 50 keeps the
    // first in the list.
    const Case cases[] = {
        {"ok before slow, whatever the latency",
         {relay("slow.example", 443, H::slow, 20), relay("ok.example", 443, H::ok, 300)},
         QStringLiteral("ok.example")},
        {"no latency counts as 9999 ms",
         {relay("none.example", 443, H::ok, std::nullopt), relay("fast.example", 443, H::ok, 80)},
         QStringLiteral("fast.example")},
        {"equal ones keep the list order",
         {relay("first.example", 443, H::ok, 50), relay("second.example", 443, H::ok, 50)},
         QStringLiteral("first.example")},
        {"the server in use never, on another port neither",
         {relay("in-use.example", 8443, H::ok, 1), relay("down.example", 443, H::down, 1)},
         std::nullopt},
        {"down, off and checking are no candidates",
         {relay("a.example", 443, H::off, 1), relay("b.example", 443, H::checking, 1)},
         std::nullopt},
    };
    for (const auto& c : cases) {
        DeskState state;
        ServiceStatus status = healthy(H::down);
        // The server in use has port 443 while the candidate with its host has 8443. That row
        // yields nothing although the candidate is ok at 1 ms, so the exclusion goes by host and
        // not by host and port.
        status.relay = relay("in-use.example", 443, H::down, std::nullopt);
        state.status = status;
        state.muraboxes = c.servers;
        const auto best = healthiestOtherMurabox(state);
        // Only the host is compared, so a wrong port in the result would not fail here. The cast
        // gives both branches of the conditional one type.
        EXPECT_EQ(best ? std::optional<QString>(best->host) : std::nullopt, c.offered) << c.what;
    }
}

TEST(MuraboxDown, ASuggestedRelaySwitchesByTheBareHostOnPort443) {
    // The host loses its port in each row, while the label keeps a port other than 443:
    // "relay2.example:8443" gives host "relay2.example" and the full text as label.
    const struct {
        const char* text;
        const char* host;
        const char* label;
    } cases[] = {
        {"relay2.example:443", "relay2.example", "relay2.example"},
        {"relay2.example:8443", "relay2.example", "relay2.example:8443"},
        {"relay2.example", "relay2.example", "relay2.example"},
    };
    for (const auto& c : cases) {
        const auto s = suggestedRelayOf(QString::fromLatin1(c.text));
        // Must be an ASSERT: the lines below dereference the result, which is empty for text
        // without a host, such as the blanks at the end.
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(s->host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(s->label, QString::fromLatin1(c.label)) << c.text;
    }
    EXPECT_FALSE(suggestedRelayOf(QStringLiteral("  ")));
}

}  // namespace
}  // namespace korvo::app::desk::transfer
