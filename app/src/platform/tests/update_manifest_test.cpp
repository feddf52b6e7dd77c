// The wallet update manifest: packages and desktop releases confined to the
// configured download base and page prefixes.
#include <gtest/gtest.h>

#include "manifest/update_manifest.hpp"
#include "manifest_test_support.hpp"
#include "settings_test_support.hpp"

using namespace korvo::app::platform;
using namespace korvo::app::settings;
using Json = nlohmann::json;

namespace {

// Has the form of a SHA-256 in lower-case hex, 64 digits; the tests hash no file against it.
const std::string kSha(64, 'a');
// Ends in a slash because file names are appended directly: "wallet.apk" gives
// ".../wallet/wallet.apk".
const std::string kBase = "https://dl.maker.example/wallet/";

Json apkEntry(const char* abi, const std::string& file = "wallet.apk") {
    return {{"sha256", kSha}, {"url", kBase + file}, {"abi", abi}, {"versionCode", 7}, {"size", 1000}};
}

// The payload the tests start from. Its dates enclose 2026-06-01, the time `Fixture::verify`
// passes, and its addresses lie under the two prefixes the fixture configures. The desktop size is
// 2^32, which no 32-bit field can hold.
Json basePayload() {
    return Json{{"schema", 1},
                {"serial", 1},
                {"issued_at", "2026-05-01T00:00:00Z"},
                {"expires_at", "2026-09-01T00:00:00Z"},
                {"packageName", "com.maker.wallet"},
                {"versionName", "1.2.3"},
                {"apks", Json::array({apkEntry("arm64-v8a")})},
                {"desktop",
                 {{"linux",
                   {{"version", "1.2.3"},
                    {"page", "https://maker.example/releases/1.2.3"},
                    {"url", kBase + "wallet-1.2.3.tar.gz"},
                    {"sha256", kSha},
                    {"size", 4294967296}}}}}};
}

struct Fixture {
    // Must stay above `ring`: members are initialised in declaration order and the ring is built
    // from this key.
    SigningKey key;
    Keyring ring{keyringOf({{&key, 1}})};
    AppConfig config;
    Fixture() {
        auto shipped = AppConfig::fromText(shippedAsset("app-config.toml"));
        // Both prefixes have to cover the addresses in `basePayload`. Otherwise the unedited
        // payload would be refused too, and the cases below would fail for a reason other than
        // their edit.
        config = *shipped->withValues(
            {{"updates.downloads", SettingsValue{QString::fromStdString(kBase)}},
             {"updates.pages", SettingsValue{SettingsList{SettingsValue{"https://maker.example/releases/"}}}}});
    }
    // Signs the payload anew on each call, so an edited payload still carries a matching signature
    // and is judged on its content. `other` replaces the fixture's settings for this one call.
    VerifyResult<WalletUpdate> verify(const Json& p, const AppConfig* other = nullptr) const {
        return verifyWalletUpdate(signedEnvelope(p.dump(), {&key}, kWalletUpdateType), ring,
                                  QDateTime(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC), std::nullopt,
                                  other ? *other : config);
    }
    // False for an accepted payload, where `get_if` gives null, and also for one refused with
    // another reason.
    bool malformed(const Json& p) const {
        auto r = verify(p);
        auto* reason = std::get_if<RejectReason>(&r);
        return reason && *reason == RejectReason::malformed;
    }
};

Json with(const std::function<void(Json&)>& edit) {
    Json p = basePayload();
    edit(p);
    return p;
}

}  // namespace

TEST(UpdateManifest, DesktopReleaseForThisSystem) {
    Fixture f;
    auto r = f.verify(basePayload());
    ASSERT_TRUE(std::holds_alternative<Accepted<WalletUpdate>>(r));
    // The payload names a release for Linux alone, so the test expects to run there.
    const auto entry = std::get<Accepted<WalletUpdate>>(r).payload.desktop->forSystem();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->file->size, 4294967296);
    // A `desktop` object with the release's fields directly in it, not grouped by system, counts
    // for the running system. A version alone is enough.
    const auto single = f.verify(with([](Json& p) { p["desktop"] = {{"version", "2.0.0"}}; }));
    EXPECT_EQ(std::get<Accepted<WalletUpdate>>(single).payload.desktop->forSystem()->version, QString("2.0.0"));
    const auto windowsOnly = f.verify(with([](Json& p) { p["desktop"] = {{"windows", {{"version", "2.0.0"}}}}; }));
    EXPECT_FALSE(std::get<Accepted<WalletUpdate>>(windowsOnly).payload.desktop->forSystem().has_value());
}

TEST(UpdateManifest, RefusesWhatBreaksARule) {
    Fixture f;
    // Each edit starts from a fresh payload. Numbers sit just past a limit where they can: the
    // version code 2147483648 is one above the largest signed 32-bit value.
    const std::function<void(Json&)> broken[] = {
        [](Json& p) { p["apks"] = Json::array(); },
        [](Json& p) {
            // Nine entries over four names, so names repeat here as well; the next case repeats
            // one name with just two entries.
            p["apks"] = Json::array();
            for (const char* abi : {"arm64-v8a", "armeabi-v7a", "x86_64", "universal", "arm64-v8a", "x86_64",
                                    "universal", "armeabi-v7a", "x86_64"})
                p["apks"].push_back(apkEntry(abi));
        },
        [](Json& p) { p["apks"].push_back(apkEntry("arm64-v8a")); },
        [](Json& p) { p["apks"][0] = apkEntry("arm64-v8a", "sub/wallet.apk"); },
        [](Json& p) { p["apks"][0] = apkEntry("arm64-v8a", ".hidden.apk"); },
        [](Json& p) { p["apks"][0]["url"] = "https://elsewhere.example/wallet.apk"; },
        [](Json& p) { p["apks"][0]["versionCode"] = 2147483648LL; },
        [](Json& p) { p["apks"][0]["size"] = 4294967297LL; },
        [](Json& p) {
            // An address without its digest and size is refused; the next case takes only the size
            // away.
            p["desktop"] = {{"version", "1.0.0"}, {"url", kBase + "x.tar.gz"}};
        },
        [](Json& p) { p["desktop"]["linux"].erase("size"); },
        [](Json& p) {
            p["desktop"] = {{"freebsd", {{"version", "1.0.0"}}}};
        },
        [](Json& p) { p["desktop"] = Json::object(); },
        [](Json& p) { p["notes"] = "ends with a line feed\n"; },
        [](Json& p) { p["notes"] = "carriage\rreturn"; },
        [](Json& p) { p["notes"] = std::string(2001, 'n'); },
        [](Json& p) {
            // The nested list is held to the known `abi` names too.
            p["notor"] = {{"apks", Json::array({apkEntry("bogus")})}};
        },
        [](Json& p) { p["notor"] = 1; },
        [](Json& p) { p["desktop"]["linux"]["page"] = "https://maker.example/other/1.2.3"; },
        // Prefixes are compared as parsed addresses, not as text.
        [](Json& p) { p["desktop"]["linux"]["page"] = "https://maker.example.evil.example/releases/1.2.3"; },
        [](Json& p) { p["desktop"]["linux"]["page"] = "https://maker.example/releases/../other/1.2.3"; },
        [](Json& p) { p["desktop"]["linux"]["page"] = "https://maker.example:8443/releases/1.2.3"; },
        [](Json& p) {
            // Scheme, host and folder all match `kBase`, so a comparison of leading text would let
            // it through; the query sets it apart.
            p["desktop"]["linux"]["url"] = "https://dl.maker.example/wallet/x.tar.gz?u=https://evil.example";
        },
        [](Json& p) { p["apks"][0]["url"] = "https://dl.maker.example@evil.example/wallet/wallet.apk"; },
        [](Json& p) { p["apks"][0]["url"] = "https://dl.maker.example/wallet/%2e%2e/wallet.apk"; },
        [](Json& p) { p["packageName"] = "wallet"; },
        [](Json& p) { p["packageName"] = "com.Maker.wallet"; },
    };
    for (const auto& edit : broken) EXPECT_TRUE(f.malformed(with(edit))) << with(edit).dump();
    // A line feed between lines is allowed, while the same character at the end is refused above.
    EXPECT_FALSE(f.malformed(with([](Json& p) { p["notes"] = "line one\nline two"; })));
    // With no download base the payload accepted above is refused: an unset prefix does not mean
    // that every address is allowed.
    const AppConfig noBase = *f.config.withValues({{"updates.downloads", SettingsValue{QString()}}});
    auto r = f.verify(basePayload(), &noBase);
    EXPECT_EQ(std::get<RejectReason>(r), RejectReason::malformed);
}
