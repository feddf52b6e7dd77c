// The maker's public manifest: every section validated, donations and the
// maker's onion routes kept, a cached copy read again.
#include <gtest/gtest.h>

#include "manifest/public_manifest.hpp"
#include "manifest_test_support.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::platform;
using namespace korvo::app::settings;
using Json = nlohmann::json;

namespace {

const std::string kOnion = std::string(56, 'a') + ".onion";

// The valid starting point for the tests here; with() edits a new copy of it for each case.
Json basePayload() { return publicPayload(); }

// Holds the key, keyring, configuration and clock that a verification needs. The members are
// initialised in the order they are declared, and ring is built from key, so key has to stay above
// it.
struct Fixture {
    SigningKey key;
    Keyring ring{keyringOf({{&key, 1}})};
    AppConfig config;
    // A fixed time inside the payload's validity, so the result does not depend on the day the
    // tests run.
    QDateTime now{QDate(2026, 6, 1), QTime(0, 0), Qt::UTC};
    Fixture() {
        auto shipped = AppConfig::fromText(shippedAsset("app-config.toml"));
        // Makes murarazo.example the Tor-only domain. The route tests rely on it: routes for hosts
        // outside that domain are dropped from the manifest.
        config = *shipped->withValues(
            {{"tor.onion_only_domains", SettingsValue{SettingsList{SettingsValue{"murarazo.example"}}}}});
    }
    // Signs whatever payload it is given with the keyring's own key, so a refusal comes from the
    // content and not from the signature.
    VerifyResult<TesselPublic> verify(const Json& payload) const {
        return verifyTesselPublic(signedEnvelope(payload.dump(), {&key}, kTesselPublicType), {}, ring, now,
                                  std::nullopt, config);
    }
    // Turns the outcome around for easy comparison: nullopt stands for an accepted payload.
    std::optional<RejectReason> reason(const Json& payload) const {
        auto r = verify(payload);
        if (auto* x = std::get_if<RejectReason>(&r)) return *x;
        return std::nullopt;
    }
    // For payloads that must pass. On a rejected one std::get throws, and the test fails there.
    TesselPublic accepted(const Json& payload) const {
        return std::get<Accepted<TesselPublic>>(verify(payload)).payload;
    }
};

// Each edit gets a fresh payload, so the faults of one case do not leak into the next.
Json with(std::function<void(Json&)> edit) {
    Json p = basePayload();
    edit(p);
    return p;
}

}  // namespace

TEST(PublicManifest, KeepsDonationsAndMakerRoutes) {
    Fixture f;
    const TesselPublic pub = f.accepted(basePayload());
    // The payload has two donations on different networks; called without arguments,
    // donationsFor() gives the one on mainnet.
    ASSERT_EQ(pub.donationsFor().size(), 1u);
    EXPECT_EQ(pub.donationsFor()[0].address, QString("es1abc@relay.murarazo.example"));
    ASSERT_TRUE(pub.onions.has_value());
    EXPECT_EQ(pub.onions->size(), 1u);
}

// One bad entry is enough to refuse the whole manifest as malformed; the entry is not merely left
// out, as happens with onion routes.
TEST(PublicManifest, SectionsRejectWhole) {
    Fixture f;
    const std::function<void(Json&)> broken[] = {
        [](Json& p) {
            Json d = p["donations"][0];
            for (int i = 0; i < 32; ++i) p["donations"].push_back(d);
        },
        [](Json& p) { p["donations"][1]["id"] = "d1"; },
        [](Json& p) { p["donations"][0]["note"] = " leading space"; },
        [](Json& p) { p["donations"][0]["note"] = "line\nfeed"; },
        [](Json& p) { p["donations"][0]["note"] = "zero\u200bwidth"; },
        [](Json& p) { p["donations"][0]["address"] = "has space"; },
        [](Json& p) { p["donations"][0]["address"] = std::string(257, 'a'); },
        [](Json& p) {
            p["notices"] =
                Json::array({{{"id", "x"}, {"severity", "info"}, {"title", std::string(81, 't')}, {"text", "t"}}});
        },
        [](Json& p) {
            // The links get distinct ids, l0 to l64, so that their number, 65, is what counts and
            // not a repeated id.
            Json l = p["links"][0];
            p["links"] = Json::array();
            for (int i = 0; i < 65; ++i) {
                l["id"] = "l" + std::to_string(i);
                p["links"].push_back(l);
            }
        },
    };
    // The payload is printed on failure because the edits have no names of their own.
    for (const auto& edit : broken) EXPECT_EQ(f.reason(with(edit)), RejectReason::malformed) << with(edit).dump();
    // The accepted side of the note rules: 280 plain letters pass.
    EXPECT_EQ(f.reason(with([](Json& p) { p["donations"][0]["note"] = std::string(280, 'n'); })), std::nullopt);
    // The base payload has no notices at all and is accepted, and an empty list passes just as
    // well.
    EXPECT_EQ(f.reason(with([](Json& p) { p["notices"] = Json::array(); })), std::nullopt);
}

TEST(PublicManifest, OnionRoutesAreReadLeniently) {
    Fixture f;
    // An object where a list belongs does not refuse the manifest. It leaves onions without a
    // value, which differs from an empty list: OnionDirectory then keeps the routes it has.
    EXPECT_FALSE(f.accepted(with([](Json& p) { p["infrastructure"]["onions"] = Json::object(); })).onions.has_value());
    // Adds eight entries to the one already there. Of the nine, three remain: the relay on 443,
    // the relay on 8443 and the bare domain, in that order.
    auto routes = f.accepted(with([](Json& p) {
                       Json& o = p["infrastructure"]["onions"];
                       Json bad = onionEntry("relay.murarazo.example", 444);
                       // Text where a boolean belongs. Its port, 444, is used nowhere else, so the
                       // entry cannot fall out as a repeat.
                       bad["tls"] = "yes";
                       o.push_back(bad);
                       Json upper = onionEntry("relay.murarazo.example", 445);
                       // The right length, but in capitals: the onion address is not folded to
                       // lower case as a host is, and the entry is dropped.
                       upper["onion"] = std::string(56, 'A') + ".onion";
                       o.push_back(upper);
                       o.push_back(onionEntry("relay.murarazo.example", 0));
                       o.push_back(onionEntry("evil.example"));
                       // Ends in the letters of the Tor-only domain but not after a dot, so it is
                       // a different domain and is dropped. The domain itself, added last, does
                       // count.
                       o.push_back(onionEntry("xmurarazo.example"));
                       o.push_back(onionEntry("relay.murarazo.example"));        // repeats host and port
                       o.push_back(onionEntry("relay.murarazo.example", 8443));  // same host, other port
                       o.push_back(onionEntry("murarazo.example"));
                   })).onions;
    ASSERT_TRUE(routes.has_value());
    ASSERT_EQ(routes->size(), 3u);
    EXPECT_EQ((*routes)[1].port, 8443);
    EXPECT_EQ((*routes)[2].host, QString("murarazo.example"));
    auto many = f.accepted(with([](Json& p) {
                     Json& o = p["infrastructure"]["onions"];
                     o = Json::array();
                     // Ports 1000 to 1069 make 70 distinct routes, so none falls out as a repeat
                     // and the cut to 64 comes from the limit.
                     for (int i = 0; i < 70; ++i) o.push_back(onionEntry("relay.murarazo.example", 1000 + i));
                 })).onions;
    ASSERT_TRUE(many.has_value());
    EXPECT_EQ(many.value().size(), 64u);
}

// Accepts an envelope once, then reads the same text back against the state which that acceptance
// returned.
TEST(PublicManifest, CachedCopy) {
    Fixture f;
    const QString env = signedEnvelope(basePayload().dump(), {&f.key}, kTesselPublicType);
    auto r = verifyTesselPublic(env, {}, f.ring, f.now, std::nullopt, f.config);
    const ManifestState state = std::get<Accepted<TesselPublic>>(r).state;
    EXPECT_TRUE(loadCachedTesselPublic(env, {}, f.ring, state, f.config).has_value());
    // Expiry is not checked for the cached copy, but the digest and signer are.
    ManifestState other = state;
    // Everything but the digest still fits, so the refusal below is due to the digest.
    other.digest = QString(64, '0');
    EXPECT_FALSE(loadCachedTesselPublic(env, {}, f.ring, other, f.config).has_value());
    // Here the digest fits again, and the signer's keyid in the second argument is what turns the
    // copy down.
    EXPECT_FALSE(loadCachedTesselPublic(env, {f.key.keyid}, f.ring, state, f.config).has_value());
}

// The configured entry leaves out the ports and writes the host in capitals: the onion port falls
// back to 443 and the host reads back in lower case.
TEST(PublicManifest, ConfiguredRoutes) {
    Fixture f;
    auto config = f.config.withValues(
        {{"tor.onions",
          SettingsValue{SettingsList{SettingsValue{SettingsMap{
              {"host", SettingsValue{"Relay.Example"}}, {"onion", SettingsValue{QString::fromStdString(kOnion)}}}}}}}});
    ASSERT_TRUE(config.has_value());
    const auto routes = settingsOnions(*config);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].host, QString("relay.example"));
    EXPECT_EQ(routes[0].onionPort, 443);
}
