// Which relays a contact's relay text may name.
#include <gtest/gtest.h>

#include "korvo/contact/relay.hpp"

namespace korvo::contact {
namespace {

using transport::RelayEndpoint;

TEST(RelayTexts, Parsing) {
    struct Case {
        const char* text;
        std::optional<relay::RelayText> parsed;
    };
    const Case cases[] = {
        {"relay.example", relay::RelayText{"relay.example", std::nullopt}},
        {"relay.example:8443", relay::RelayText{"relay.example", 8443}},
        {"relay.example:+0443", relay::RelayText{"relay.example", 443}},
        {"relay.example:65536", std::nullopt},
        {"relay.example:", std::nullopt},
        {"relay.example:+", std::nullopt},
        {"relay.example:-", std::nullopt},
        {"relay.example:-1", std::nullopt},
        {"relay_example", std::nullopt},
        {":443", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = relay::parse_relay(c.text);
        EXPECT_EQ(r.has_value(), c.parsed.has_value()) << c.text;
        if (r && c.parsed) {
            EXPECT_EQ(*r, *c.parsed) << c.text;
        }
    }
}

TEST(RelayTexts, OnlyOwnConfiguredOrPublicRelaysOnPort443) {
    relay::RelayContext ctx;
    ctx.own = RelayEndpoint{"127.0.0.1", 40001, true};
    ctx.meeting = {RelayEndpoint{"meet.example", 443, false}};
    ctx.allowed = {RelayEndpoint{"192.168.1.5", 9443, false}};
    struct Case {
        const char* text;
        std::optional<RelayEndpoint> endpoint;
    };
    const Case cases[] = {
        {"127.0.0.1", ctx.own},  // the user's own relay, as configured
        {"127.0.0.1:40001", ctx.own},
        {"127.0.0.1:40002", std::nullopt},  // same host, other port: unknown, and an address
        {"meet.example", ctx.meeting[0]},
        {"192.168.1.5:9443", ctx.allowed[0]},  // allowed by the settings
        // An unknown name is not looked up: its connection may reach only
        // public addresses.
        {"public.example", RelayEndpoint{"public.example", 443, false, true}},
        {"public.example:443", RelayEndpoint{"public.example", 443, false, true}},
        {"public.example:8443", std::nullopt},  // unknown relays only on 443
        {"LOCALHOST.", std::nullopt},
        {"relay.localhost", std::nullopt},
        {"10.1.2.3", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x7f000001", std::nullopt},  // numbers the system's resolver reads as 127.0.0.1
        {"0x7f.1", std::nullopt},
        {"0xa.0x1.0x2.0x3", std::nullopt},
        {"public.example:0", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = relay::endpoint_for(c.text, ctx);
        EXPECT_EQ(r.has_value(), c.endpoint.has_value()) << c.text;
        if (r && c.endpoint) {
            EXPECT_EQ(*r, *c.endpoint) << c.text;
        }
        if (!r) {
            EXPECT_EQ(r.error(), relay::kRelayError);
        }
    }
}

// After the wallet moved to another relay, a private pairing's row still
// reaches the home relay it was linked on; nothing else about that row, and
// no other contact's row, widens what a relay text may name.
TEST(RelayTexts, APrivatePairingKeepsTheHomeRelayItWasLinkedOn) {
    relay::RelayContext moved;
    moved.own = RelayEndpoint{"127.0.0.1", 40002, true};
    const RelayEndpoint first{"127.0.0.1", 40001, true};
    struct Case {
        const char* what;
        bool private_pairing;
        const char* home;
        const char* named;  // the relay text looked up with the row's relays
        std::optional<RelayEndpoint> endpoint;
    };
    const Case cases[] = {
        {"its home relay", true, "127.0.0.1:40001", "127.0.0.1:40001", first},
        {"another private relay the peer names", true, "127.0.0.1:40001", "127.0.0.1:40003", std::nullopt},
        {"a private network relay the peer names", true, "127.0.0.1:40001", "10.0.0.7:40001", std::nullopt},
        {"a contact's row on the same relay", false, "127.0.0.1:40001", "127.0.0.1:40001", std::nullopt},
        {"a home relay that does not read", true, "127.0.0.1:+", "127.0.0.1:40001", std::nullopt},
        {"the wallet's own relay still", true, "127.0.0.1:40001", "127.0.0.1:40002", moved.own},
        {"a public home relay on another port", true, "home.example:8443", "home.example:8443",
         RelayEndpoint{"home.example", 8443, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto relays = relay::with_pairing_home(moved, c.private_pairing, c.home);
        auto r = relay::endpoint_for(c.named, relays);
        EXPECT_EQ(r.has_value(), c.endpoint.has_value());
        if (r && c.endpoint) {
            EXPECT_EQ(*r, *c.endpoint);
        }
    }
}

}  // namespace
}  // namespace korvo::contact
