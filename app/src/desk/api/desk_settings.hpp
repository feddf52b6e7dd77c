#pragma once
// The desktop preferences record and the small per-wallet preference
// records, with their JSON forms. Every reader takes any JSON value and falls
// back member by member, so one damaged member never costs the others.
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

#include "net_gate.hpp"
#include "prefs/advanced_prefs.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::desk {

using net::MethodKind;
using net::PaymentPrefs;
using platform::AdvancedPrefs;

enum class ThemeChoice { system, dark, light };
QString themeChoiceName(ThemeChoice t);

enum class SelectionStrategy { smallest, all };
QString selectionStrategyName(SelectionStrategy s);

/// The payment methods as stored: reads any value; older forms ("qr",
/// "file", "direct") are understood and `legacyDirect` switches both link
/// methods on when the stored form predates them.
PaymentPrefs paymentPrefsFromJson(const nlohmann::json& value, bool legacyDirect = false);
nlohmann::ordered_json paymentPrefsToJson(const PaymentPrefs& prefs);

/// The application's languages; any other code reads as none.
bool isAppLanguage(const QString& code);
/// The scales the application offers, in per cent.
bool isAppScale(int percent);

struct DeskSettings {
    ThemeChoice theme{ThemeChoice::dark};
    QString pairingSeenAs;
    QString pairingClipSeen;
    int scale{100};
    std::optional<QString> language;
    std::optional<QString> helpLanguage;
    bool hideAmounts{false};
    bool directHttp{false};
    bool tor{false};
    bool publicMode{false};
    std::optional<int> storedHttpPort;
    bool httpAutostart{false};
    bool muraboxAutostart{true};
    bool torAutostart{false};
    int autoLockMinutes{15};
    bool autoLockOn{true};
    QString currency{QStringLiteral("USD")};
    bool newLookSeen{false};
    bool internetGuideSeen{false};
    bool tourSeen{false};
    bool importWarningSeen{false};
    bool useStatusSite{true};
    PaymentPrefs payments{};
    AdvancedPrefs advanced{};

    /// The chosen port, else the settings file's listen port; an error
    /// before the settings file is loaded.
    std::expected<int, settings::SettingsStateError> httpPort() const;

    bool operator==(const DeskSettings&) const = default;
};

/// The changes a copy takes; a member left empty keeps the value. The
/// currency and the new-look flag are always carried over.
struct DeskSettingsChange {
    std::optional<ThemeChoice> theme;
    std::optional<QString> pairingSeenAs;
    std::optional<QString> pairingClipSeen;
    std::optional<int> scale;
    /// Set to give a new language; an inner none clears it.
    std::optional<std::optional<QString>> language;
    std::optional<std::optional<QString>> helpLanguage;
    std::optional<bool> hideAmounts;
    std::optional<bool> directHttp;
    std::optional<bool> tor;
    std::optional<bool> publicMode;
    std::optional<int> httpPort;
    std::optional<bool> httpAutostart;
    std::optional<bool> muraboxAutostart;
    std::optional<bool> torAutostart;
    std::optional<int> autoLockMinutes;
    std::optional<bool> autoLockOn;
    std::optional<bool> internetGuideSeen;
    std::optional<bool> tourSeen;
    std::optional<bool> importWarningSeen;
    std::optional<bool> useStatusSite;
    std::optional<PaymentPrefs> payments;
    std::optional<AdvancedPrefs> advanced;
};

DeskSettings copyWith(const DeskSettings& s, const DeskSettingsChange& c);

nlohmann::ordered_json deskSettingsToJson(const DeskSettings& s);
DeskSettings deskSettingsFromJson(const nlohmann::json& map);

struct OutputPrefs {
    SelectionStrategy strategy{SelectionStrategy::smallest};
    bool smartOutputs{true};
    bool operator==(const OutputPrefs&) const = default;
};

struct HttpPrefs {
    bool publicMode{false};
    std::optional<int> httpPort;
    bool autostart{false};
    /// `httpPort`, else the settings file's listen port.
    std::expected<int, settings::SettingsStateError> port() const;
    /// Equal when the mode, the resolved port and autostart agree.
    bool operator==(const HttpPrefs& other) const;
};

struct AutostartPrefs {
    bool murabox{true};
    bool tor{false};
    bool operator==(const AutostartPrefs&) const = default;
};

/// The HTTP members of a stored object: bools else false, a port of 1 to 65535 else none.
HttpPrefs httpPrefsFromJson(const nlohmann::json& value);
/// An integer member of 1 to 65535, else none.
std::optional<int> portMember(const nlohmann::json& object, const char* name);

/// The settings file's HTTP listen port, or the not-loaded error.
std::expected<int, settings::SettingsStateError> configuredHttpPort();

}  // namespace korvo::app::desk
