// The onion routes in force: configured routes until a manifest is adopted,
// then the manifest alone decides the routes of Tor-only hosts.
#include <gtest/gtest.h>

#include "manifest/onion_directory.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::platform;
using namespace korvo::app::settings;

namespace {

// The tests give A to configured routes and B to adopted ones, so the address found shows which
// source won.
const QString kOnionA = QString(56, 'a') + ".onion";
const QString kOnionB = QString(56, 'b') + ".onion";

// One entry of tor.onions. It names no port; the tests below find such a route under 443.
SettingsValue route(const char* host, const QString& onion, bool tls = true) {
    return SettingsValue{
        SettingsMap{{"host", SettingsValue{host}}, {"onion", SettingsValue{onion}}, {"tls", SettingsValue{tls}}}};
}

/// Tor-only "murarazo.example"; routes for a Tor-only relay, a plain host and a route without TLS.
AppConfig config() {
    auto shipped = AppConfig::fromText(shippedAsset("app-config.toml"));
    // Overlays two keys on the shipped configuration and leaves the rest as shipped. The first
    // host is written in mixed case on purpose: it has to count as part of murarazo.example and
    // read back in lower case.
    auto c = shipped->withValues(
        {{"tor.onion_only_domains", SettingsValue{SettingsList{SettingsValue{"murarazo.example"}}}},
         {"tor.onions",
          SettingsValue{SettingsList{route("Relay.Murarazo.Example", kOnionA), route("relay.other.example", kOnionA),
                                     route("plain.other.example", kOnionA, false)}}}});
    // ADD_FAILURE because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    if (!c) ADD_FAILURE() << "config does not load";
    return *c;
}

// Keeps the order of the routes, so comparing with a list checks their order too.
QStringList hostsOf(const std::vector<TesselOnion>& routes) {
    QStringList out;
    for (const auto& r : routes) out << r.host;
    return out;
}

}  // namespace

// Runs four stages of adoption against the same configured routes. The two routes outside the
// Tor-only domain survive in every case; what changes is the Tor-only relay.
TEST(OnionDirectory, AdoptedRoutesReplaceOnlyThoseOfTorOnlyHosts) {
    const TesselOnion adopted{"RELAY.murarazo.example", 443, kOnionB, 443, true};
    struct Case {
        const char* name;
        // Two layers of absence: the outer one means adopt() is not called, the inner one a
        // manifest without an onion list. An empty vector is a third state, a list that grants no
        // route.
        std::optional<std::optional<std::vector<TesselOnion>>> manifest;  // none: nothing adopted
        QStringList hosts;
        std::optional<QString> relayOnion;
    };
    // In the last case the configured relay route, first in the list before, is dropped and the
    // adopted one joins at the end, so the relay's host moves from first to last and its address
    // from A to B.
    const std::vector<Case> cases = {
        {"nothing adopted",
         std::nullopt,
         {"relay.murarazo.example", "relay.other.example", "plain.other.example"},
         kOnionA},
        {"a manifest without an onion list",
         std::optional<std::vector<TesselOnion>>{},
         {"relay.murarazo.example", "relay.other.example", "plain.other.example"},
         kOnionA},
        {"an empty onion list",
         std::vector<TesselOnion>{},
         {"relay.other.example", "plain.other.example"},
         std::nullopt},
        {"a route of its own",
         std::vector<TesselOnion>{adopted},
         {"relay.other.example", "plain.other.example", "relay.murarazo.example"},
         kOnionB},
    };
    for (const Case& c : cases) {
        // A new directory for each case, since an adopted list would otherwise carry over into the
        // next one.
        OnionDirectory directory(config());
        if (c.manifest) directory.adopt(TesselPublic{{}, *c.manifest});
        EXPECT_EQ(hostsOf(directory.entries()), c.hosts) << c.name;
        // Neither the configured nor the adopted spelling of the host, so the lookup must ignore
        // case.
        const auto relay = directory.onionFor("Relay.Murarazo.EXAMPLE", 443);
        EXPECT_EQ(relay ? std::optional<QString>(relay->onion) : std::nullopt, c.relayOnion) << c.name;
        // The port is part of the match: the route exists for 443, so asking for 80 finds nothing.
        EXPECT_FALSE(directory.onionFor("relay.other.example", 80)) << c.name << ": another port";
    }
}

// Adopts an empty list and then a manifest without one. The second must not bring the configured
// relay route back.
TEST(OnionDirectory, AnEmptyListAdoptedStaysUntilAManifestWithRoutesAndSessionsTakeOnlyTlsRoutes) {
    OnionDirectory directory(config());
    directory.adopt(TesselPublic{{}, std::vector<TesselOnion>{}});
    directory.adopt(TesselPublic{{}, std::nullopt});
    EXPECT_FALSE(directory.onionFor("relay.murarazo.example", 443)) << "a manifest without a list changes nothing";
    // Of the three configured hosts the relay fell to the empty list and plain.other.example has
    // tls false, which leaves one route.
    EXPECT_EQ(hostsOf(onionRoutesOf(directory)), QStringList{"relay.other.example"});
}
