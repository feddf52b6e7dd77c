// What the receiving listeners' events do to the health the status shows,
// and the watch for a relay that the local network blocks.
#include <gtest/gtest.h>

#include "listener_state.hpp"

using namespace korvo::app;
using namespace korvo::app::desk;
using namespace korvo::app::desk::facade;
using RK = korvo::bridge::ListenerEventKind;
using HK = korvo::bridge::HttpListenerEventKind;

namespace {
// Feeds listener events by hand into two small state objects, then checks both the fields they
// keep and the effect each call returns, such as a log line, a reload, an end or the offer of
// another relay. The relay state recognises a blocked relay by the text of its disconnects, which
// is why this message is spelled out in full. The HTTP state turns the kind of event and an
// optional port into health, problem and shown port. The order of events matters for the relay,
// since its count of refusals carries over from call to call.
const QString kRefused = QStringLiteral("Could not connect to the relay: TLS: received fatal alert: handshake_failure");
const net::MuraboxRelay kRelay{QStringLiteral("relay.one"), 443};
}  // namespace

TEST(RelayListener, TwoRefusedHandshakesInARowMarkTheRelayBlocked) {
    struct Case {
        const char* name;
        std::vector<QString> disconnects;
        bool torOn;
        bool blocked;
    };
    // In the third case two refusals are seen in total, but the timeout between them starts the
    // count again, so the relay is not blocked.
    const std::vector<Case> cases{
        {"one refusal", {kRefused}, false, false},
        {"two in a row", {kRefused, kRefused}, false, true},
        {"another failure between them", {kRefused, QStringLiteral("timed out"), kRefused}, false, false},
        {"never while Tor is on", {kRefused, kRefused, kRefused}, true, false},
    };
    for (const auto& c : cases) {
        RelayListenerState s;
        s.onEvent(RK::connected, {}, {}, c.torOn, kRelay);
        // Overwritten by each disconnect, so the offer has to come from the last event of the
        // case.
        ListenerEffect last;
        for (const auto& text : c.disconnects)
            last = s.onEvent(RK::disconnected, QStringLiteral("disconnected"), text, c.torOn, kRelay);
        // Health is down in all four cases, after a single refusal and with Tor on too; blocked is
        // a separate flag on top of it.
        EXPECT_EQ(s.health, ServiceHealth::down) << c.name;
        EXPECT_EQ(s.blocked, c.blocked) << c.name;
        EXPECT_EQ(last.offerInsteadOf.has_value(), c.blocked) << c.name;
        EXPECT_EQ(s.blockedRelays.contains(kRelay), c.blocked) << c.name;
    }
}

TEST(RelayListener, AReconnectClearsTheBlockButTheRelayStaysAvoided) {
    RelayListenerState s;
    // No connect comes first: refusals count from a new state as well.
    s.onEvent(RK::disconnected, {}, kRefused, false, kRelay);
    auto fx = s.onEvent(RK::disconnected, {}, kRefused, false, kRelay);
    ASSERT_TRUE(s.blocked);
    EXPECT_EQ(fx.log, QStringLiteral("murabox relay blocked by the network"));
    // Filled in by hand, so that the check after the reconnect can show it being cleared.
    s.instead = net::MuraboxRelay{QStringLiteral("relay.two"), 443};
    EXPECT_FALSE(s.onEvent(RK::disconnected, {}, kRefused, false, kRelay).offerInsteadOf) << "once blocked, not again";
    s.onEvent(RK::connected, {}, {}, false, kRelay);
    EXPECT_EQ(s.health, ServiceHealth::ok);
    EXPECT_FALSE(s.blocked);
    EXPECT_FALSE(s.instead);
    EXPECT_TRUE(s.blockedRelays.contains(kRelay)) << "kept until the wallet locks";
    // The count is back at zero, so another block needs two new refusals in a row.
    EXPECT_EQ(s.watch.refusals(), 0);

    EXPECT_TRUE(s.onEvent(RK::received, {}, {}, false, kRelay).reload);
    EXPECT_TRUE(s.onEvent(RK::finalized, {}, {}, false, kRelay).reload);
    EXPECT_EQ(s.onEvent(RK::repeated, {}, {}, false, kRelay).log, QStringLiteral("listener repeated"));
    auto stopped = s.onEvent(RK::stopped, {}, {}, false, kRelay);
    EXPECT_TRUE(stopped.ended);
    EXPECT_EQ(s.health, ServiceHealth::off);
}

TEST(HttpListener, EventsGiveHealthProblemAndTheReportedPort) {
    struct Case {
        const char* name;
        HK kind;
        std::optional<int> port;
        ServiceHealth health;
        std::optional<HttpProblem> problem;
        int shownPort;
        bool ended;
    };
    // A reported port replaces the shown one even when the listener failed, as with 3416 in use;
    // without a report the starting 3415 stays.
    const std::vector<Case> cases{
        {"started on another port", HK::started, 3420, ServiceHealth::ok, std::nullopt, 3420, false},
        {"port in use", HK::portInUse, 3416, ServiceHealth::down, HttpProblem::portInUse, 3416, true},
        {"bind failed, no port told", HK::bindFailed, std::nullopt, ServiceHealth::down, HttpProblem::portUnavailable,
         3415, true},
        {"stopped", HK::stopped, std::nullopt, ServiceHealth::off, std::nullopt, 3415, true},
    };
    for (const auto& c : cases) {
        // Starts as checking, a health that no case expects, so a state left untouched by its
        // event would fail.
        HttpListenerState s{ServiceHealth::checking, std::nullopt, 3415};
        const auto fx = s.onEvent(c.kind, c.port, std::nullopt);
        EXPECT_EQ(s.health, c.health) << c.name;
        EXPECT_EQ(s.problem, c.problem) << c.name;
        EXPECT_EQ(s.port, c.shownPort) << c.name;
        EXPECT_EQ(fx.ended, c.ended) << c.name;
    }
    HttpListenerState s;
    EXPECT_TRUE(s.onEvent(HK::received, std::nullopt, std::nullopt).reload);
    EXPECT_EQ(s.onEvent(HK::refused, std::nullopt, korvo::bridge::HttpRefusal::rejected).log,
              QStringLiteral("http listener refused: rejected"));
    // A refusal that comes without a reason is logged with a question mark in its place.
    EXPECT_EQ(s.onEvent(HK::refused, std::nullopt, std::nullopt).log, QStringLiteral("http listener refused: ?"));
}
