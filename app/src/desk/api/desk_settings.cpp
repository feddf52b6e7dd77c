/*
 * Converts the desktop preferences between records and JSON and works out which HTTP port a record
 * stands for. Reading goes through small member helpers that give a value only when the key exists
 * with the right type; the record readers then put a default in place of none.
 * deskSettingsFromJson looks at the advanced part before the payments, because a feature listed
 * there decides how paymentPrefsFromJson reads older forms. A port is kept only when one was
 * chosen; otherwise it is asked from the host settings at each call, which gives an error until
 * those are available. Records are plain values, and copyWith returns a changed copy.
 */
#include "desk_settings.hpp"

#include <algorithm>
#include <array>

#include "l10n/app_localizations.h"
#include "settings/settings_globals.hpp"
#include "settings/status_site.hpp"

namespace korvo::app::desk {
namespace {

// Reading a theme searches this list by name, so a theme left out of it could be saved but would
// read back as the default.
constexpr std::array kThemes{ThemeChoice::system, ThemeChoice::dark, ThemeChoice::light};
// The stored default method is looked up here by name; a method missing from the list would read
// back as murabox.
constexpr std::array kMethods{MethodKind::murabox, MethodKind::linkHttp, MethodKind::linkTor, MethodKind::directQr,
                              MethodKind::directFile};

// There is no conversion between types: 1 or "true" gives none, just like a missing key, and the
// caller's value_or then decides.
std::optional<bool> boolMember(const nlohmann::json& o, const char* name) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(name);
    if (it == o.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<QString> textMember(const nlohmann::json& o, const char* name) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(name);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// A number written with a fraction part, such as 15.0, is a float in JSON and reads as none, as
// does the text "15".
std::optional<std::int64_t> intMember(const nlohmann::json& o, const char* name) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(name);
    if (it == o.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
}

// A stored code that the application does not offer is dropped here, so the record never carries a
// language without a catalogue entry.
std::optional<QString> languageMember(const nlohmann::json& o, const char* name) {
    auto t = textMember(o, name);
    if (t && isAppLanguage(*t)) return t;
    return std::nullopt;
}

// None is written as an explicit null, which textMember later rejects as not being a string, so it
// reads back as none.
nlohmann::ordered_json textOrNull(const std::optional<QString>& t) {
    return t ? nlohmann::ordered_json(t->toStdString()) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// These names are also the stored form in deskSettingsToJson, so changing one makes themes saved
// under the old name read as the default.
QString themeChoiceName(ThemeChoice t) {
    switch (t) {
        case ThemeChoice::system: return QStringLiteral("system");
        case ThemeChoice::dark: return QStringLiteral("dark");
        case ThemeChoice::light: return QStringLiteral("light");
    }
    return QString();
}

QString selectionStrategyName(SelectionStrategy s) {
    return s == SelectionStrategy::all ? QStringLiteral("all") : QStringLiteral("smallest");
}

bool isAppLanguage(const QString& code) { return AppLocalizations::supportedLanguages().contains(code); }

// The match is exact, not to the nearest step: 125 passes, while 120 fails and leaves a reader
// with its default of 100.
bool isAppScale(int percent) {
    constexpr std::array kScales{90, 100, 110, 125, 150};
    return std::find(kScales.begin(), kScales.end(), percent) != kScales.end();
}

// For example, {"qr": true, "default": "qr"} gives directQr on, murabox and directFile on by their
// defaults, directQr as the default method, and both link methods off unless legacyDirect is set.
// A value that is not an object keeps the record's own defaults, with legacyDirect alone deciding
// on the links.
PaymentPrefs paymentPrefsFromJson(const nlohmann::json& value, bool legacyDirect) {
    PaymentPrefs p;
    bool flag = legacyDirect;
    if (value.is_object()) {
        p.murabox = boolMember(value, "murabox").value_or(true);
        p.linkHttp = boolMember(value, "linkHttp").value_or(false);
        p.linkTor = boolMember(value, "linkTor").value_or(false);
        // The newer key wins and the older one counts only when the newer is missing or not a
        // bool, so {"directQr": false, "qr": true} reads as off.
        p.directQr = boolMember(value, "directQr").value_or(boolMember(value, "qr").value_or(false));
        p.directFile = boolMember(value, "directFile").value_or(boolMember(value, "file").value_or(true));
        // A missing default is treated as the text "null", and a value that is not a string is
        // turned into its JSON text; neither fails, and what matches no name below leaves murabox
        // chosen.
        QString def = QStringLiteral("null");
        if (auto it = value.find("default"); it != value.end())
            def = it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
        p.defaultMethod = MethodKind::murabox;
        if (def == QLatin1String("direct"))
            p.defaultMethod = MethodKind::linkHttp;
        else if (def == QLatin1String("qr"))
            p.defaultMethod = MethodKind::directQr;
        else if (def == QLatin1String("file"))
            p.defaultMethod = MethodKind::directFile;
        else
            for (MethodKind k : kMethods)
                if (net::methodKindName(k) == def) p.defaultMethod = k;
        // The mere presence of either key marks the newer form, even with a damaged value:
        // {"linkHttp": "yes"} returns here with both links off, and legacyDirect is not consulted.
        if (value.contains("linkHttp") || value.contains("linkTor")) return p;
        // An explicit "direct" bool outranks the caller's flag, so {"direct": false} keeps both
        // links off even when legacyDirect is true.
        flag = boolMember(value, "direct").value_or(legacyDirect);
    }
    if (flag) p.linkHttp = p.linkTor = true;
    return p;
}

// Both link keys are written even when false. That makes paymentPrefsFromJson take its early
// return, so a saved choice is not overridden by the legacy flag.
nlohmann::ordered_json paymentPrefsToJson(const PaymentPrefs& p) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["murabox"] = p.murabox;
    j["linkHttp"] = p.linkHttp;
    j["linkTor"] = p.linkTor;
    j["directQr"] = p.directQr;
    j["directFile"] = p.directFile;
    j["default"] = net::methodKindName(p.defaultMethod).toStdString();
    return j;
}

std::expected<int, settings::SettingsStateError> configuredHttpPort() {
    auto host = settings::hostSettings();
    // The error is passed on instead of a substitute port, so callers can tell "not available yet"
    // from a real number.
    if (!host) return std::unexpected(host.error());
    return static_cast<int>(host->config().integer(QStringLiteral("http.listen_port")));
}

std::expected<int, settings::SettingsStateError> DeskSettings::httpPort() const {
    if (storedHttpPort) return *storedHttpPort;
    return configuredHttpPort();
}

std::expected<int, settings::SettingsStateError> HttpPrefs::port() const {
    if (httpPort) return *httpPort;
    return configuredHttpPort();
}

bool HttpPrefs::operator==(const HttpPrefs& other) const {
    if (publicMode != other.publicMode || autostart != other.autostart) return false;
    auto a = port();
    auto b = other.port();
    // The resolved ports count, not the stored ones: an unset port equals a stored 8080 while the
    // settings file also says 8080.
    if (a.has_value() != b.has_value()) return false;
    // When both sides failed, neither has a stored port, since a stored one cannot fail; two unset
    // ports then compare equal.
    return a ? *a == *b : httpPort == other.httpPort;
}

DeskSettings copyWith(const DeskSettings& s, const DeskSettingsChange& c) {
    DeskSettings n = s;
    // Only the outer optional is tested. For the two language fields the inner one is then
    // assigned as it is, so a change holding an inner none clears the language.
    auto take = [](auto& field, const auto& change) {
        if (change) field = *change;
    };
    take(n.theme, c.theme);
    take(n.pairingSeenAs, c.pairingSeenAs);
    take(n.pairingClipSeen, c.pairingClipSeen);
    take(n.scale, c.scale);
    take(n.language, c.language);
    take(n.helpLanguage, c.helpLanguage);
    take(n.hideAmounts, c.hideAmounts);
    take(n.directHttp, c.directHttp);
    take(n.tor, c.tor);
    take(n.publicMode, c.publicMode);
    // The change holds a plain optional int, so it can set or replace the stored port but not
    // return it to unset.
    if (c.httpPort) n.storedHttpPort = *c.httpPort;
    take(n.httpAutostart, c.httpAutostart);
    take(n.muraboxAutostart, c.muraboxAutostart);
    take(n.torAutostart, c.torAutostart);
    take(n.autoLockMinutes, c.autoLockMinutes);
    take(n.autoLockOn, c.autoLockOn);
    take(n.internetGuideSeen, c.internetGuideSeen);
    take(n.tourSeen, c.tourSeen);
    take(n.importWarningSeen, c.importWarningSeen);
    take(n.useStatusSite, c.useStatusSite);
    take(n.payments, c.payments);
    take(n.advanced, c.advanced);
    return n;
}

// Members without a key here, such as the autostart switches and the currency, come back from
// deskSettingsFromJson with their defaults.
nlohmann::ordered_json deskSettingsToJson(const DeskSettings& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["theme"] = themeChoiceName(s.theme).toStdString();
    j["scale"] = s.scale;
    j["language"] = textOrNull(s.language);
    j["helpLanguage"] = textOrNull(s.helpLanguage);
    j["hideAmounts"] = s.hideAmounts;
    j["newLookSeen"] = s.newLookSeen;
    j["internetGuideSeen"] = s.internetGuideSeen;
    j["tourSeen"] = s.tourSeen;
    j["importWarningSeen"] = s.importWarningSeen;
    j["autoLock"] = s.autoLockMinutes;
    j["autoLockOn"] = s.autoLockOn;
    j["publicMode"] = s.publicMode;
    // The key is left out when no port was chosen, so that the record goes on following the
    // settings file after a reload.
    if (s.storedHttpPort) j["httpPort"] = *s.storedHttpPort;
    j["advanced"] = s.advanced.toJson();
    j["payments"] = paymentPrefsToJson(s.payments);
    if (!s.pairingSeenAs.isEmpty()) j["pairingSeenAs"] = s.pairingSeenAs.toStdString();
    if (!s.pairingClipSeen.isEmpty()) j["pairingClipSeen"] = s.pairingClipSeen.toStdString();
    return j;
}

std::optional<int> portMember(const nlohmann::json& object, const char* name) {
    auto v = intMember(object, name);
    // The range is tested on the 64-bit value before narrowing: 65535 is accepted, 0 and 65536
    // give none.
    if (v && *v >= 1 && *v <= 65535) return static_cast<int>(*v);
    return std::nullopt;
}

DeskSettings deskSettingsFromJson(const nlohmann::json& map) {
    DeskSettings s;
    if (auto t = textMember(map, "theme"))
        for (ThemeChoice c : kThemes)
            if (themeChoiceName(c) == *t) s.theme = c;
    // The int range must be checked before the cast: 4294967396 could otherwise narrow to 100 and
    // pass as a valid scale.
    if (auto v = intMember(map, "scale"); v && *v >= INT32_MIN && *v <= INT32_MAX && isAppScale(int(*v)))
        s.scale = int(*v);
    s.language = languageMember(map, "language");
    s.helpLanguage = languageMember(map, "helpLanguage");
    s.hideAmounts = boolMember(map, "hideAmounts").value_or(false);
    s.newLookSeen = boolMember(map, "newLookSeen").value_or(false);
    s.internetGuideSeen = boolMember(map, "internetGuideSeen").value_or(false);
    s.tourSeen = boolMember(map, "tourSeen").value_or(false);
    s.importWarningSeen = boolMember(map, "importWarningSeen").value_or(false);
    s.publicMode = boolMember(map, "publicMode").value_or(false);
    // Clamping comes before the narrowing, so 5000000000 reaches autoLockChoice as 2147483647 and
    // not as a wrapped number. Without the member the default of 15 stays.
    if (auto v = intMember(map, "autoLock"))
        s.autoLockMinutes = settings::autoLockChoice(int(std::clamp<std::int64_t>(*v, INT32_MIN, INT32_MAX)));
    s.autoLockOn = boolMember(map, "autoLockOn").value_or(true);
    s.storedHttpPort = portMember(map, "httpPort");
    s.pairingSeenAs = textMember(map, "pairingSeenAs").value_or(QString()).trimmed();
    s.pairingClipSeen = textMember(map, "pairingClipSeen").value_or(QString());
    // The contains test has to come first, because operator[] on a const JSON object must not be
    // used with a missing key.
    const nlohmann::json advanced = map.is_object() && map.contains("advanced") ? map["advanced"] : nlohmann::json();
    s.advanced = AdvancedPrefs::fromJson(advanced);
    bool legacyDirect = false;
    if (advanced.is_object()) {
        auto f = advanced.find("features");
        // Elements that are not strings are skipped by the is_string test, which also keeps get
        // from throwing on them.
        if (f != advanced.end() && f->is_array())
            legacyDirect = std::any_of(f->begin(), f->end(), [](const nlohmann::json& x) {
                return x.is_string() && x.get<std::string>() == "directReceiving";
            });
    }
    s.payments = paymentPrefsFromJson(map.is_object() && map.contains("payments") ? map["payments"] : nlohmann::json(),
                                      legacyDirect);
    return s;
}

HttpPrefs httpPrefsFromJson(const nlohmann::json& value) {
    HttpPrefs p;
    p.publicMode = boolMember(value, "publicMode").value_or(false);
    p.httpPort = portMember(value, "httpPort");
    p.autostart = boolMember(value, "autostart").value_or(false);
    return p;
}

}  // namespace korvo::app::desk
