// Which relays a contact's relay text may name.
#include <gtest/gtest.h>

#include <map>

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
    std::map<std::string, std::vector<std::string>> dns = {
        {"public.example", {"93.184.216.34", "2606:2800:220:1::1"}},
        {"sneaky.example", {"93.184.216.34", "10.0.0.7"}},
        {"inside.example", {"fe80::1"}},
        {"mapped.example", {"::ffff:127.0.0.1"}},
    };
    relay::RelayContext ctx;
    ctx.own = RelayEndpoint{"127.0.0.1", 40001, true};
    ctx.meeting = {RelayEndpoint{"meet.example", 443, false}};
    ctx.allowed = {RelayEndpoint{"192.168.1.5", 9443, false}};
    ctx.resolve = [&](std::string_view host) { return dns[std::string(host)]; };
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
        {"public.example", RelayEndpoint{"public.example", 443, false}},
        {"public.example:443", RelayEndpoint{"public.example", 443, false}},
        {"public.example:8443", std::nullopt},  // unknown relays only on 443
        {"sneaky.example", std::nullopt},       // one private address is enough
        {"inside.example", std::nullopt},
        {"mapped.example", std::nullopt},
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
    for (const char* a : {"127.0.0.1", "10.9.9.9", "172.16.0.1", "192.168.0.1", "169.254.1.1", "100.64.0.1", "0.0.0.0",
                          "::1", "fd00::1", "fe80::1", "::ffff:10.0.0.1"})
        EXPECT_TRUE(relay::non_public_address(a)) << a;
    for (const char* a : {"93.184.216.34", "2606:2800:220:1::1", "8.8.8.8"})
        EXPECT_FALSE(relay::non_public_address(a)) << a;
}

TEST(RelayTexts, TheSystemResolverGivesAddressesAsText) {
    EXPECT_EQ(relay::system_resolve("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(relay::system_resolve("::1"), std::vector<std::string>{"::1"});
}

}  // namespace
}  // namespace korvo::contact
