#pragma once
// Reading the two settings files: the shipped, read-only app-config.toml
// (AppConfig) and the user's settings.toml over it (HostSettings). Reading
// the user's file never fails on a bad value: each one becomes an issue and
// the last good value stays in force.
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "settings/settings_keys.hpp"
#include "settings/settings_value.hpp"
#include "settings/toml_editor.hpp"

namespace korvo::app::settings {

/// The largest settings file read, in bytes: a larger one is refused as a
/// whole (line 1), and only this much of it is ever read into memory.
inline constexpr qsizetype kMaxSettingsBytes = 1048576;

/// A text the TOML reader refuses.
struct SettingsSyntaxError {
    int line{1};
    QString message;
    QString file{QStringLiteral("settings.toml")};
    /// "settings.toml, line 3: <reader's message>"
    QString text() const;
};

/// A file that cannot be completed: a key missing, a needed key missing, a bad value.
struct SettingsStateError {
    QString message;
};

/// The TOML reader's view of a text, entries in the order of the file.
std::expected<SettingsMap, SettingsSyntaxError> parseSettingsToml(
    const QString& text, const QString& file = QStringLiteral("settings.toml"));

/// Walks a parsed map by the path's parts; null when a part is missing or an
/// intermediate value is not a table.
const SettingsValue* rawValue(const SettingsMap& parsed, const QString& dottedPath);

struct NodeServer {
    QString url;
    std::optional<QString> operatorName;
    bool operator==(const NodeServer&) const = default;
};

struct MuraboxServer {
    QString host;  ///< lower case
    std::int64_t port{443};
    std::optional<QString> operatorName;
    QString label() const { return muraboxLabel(host, port); }
    bool operator==(const MuraboxServer&) const = default;
    static std::optional<MuraboxServer> parse(const QString& text);
};

struct OnionRoute {
    QString host;
    std::int64_t port{443};
    QString onion;
    std::int64_t onionPort{443};
    bool tls{true};
    bool operator==(const OnionRoute&) const = default;
    SettingsMap toEntry() const;
};

class AppConfig {
  public:
    static std::expected<AppConfig, std::variant<SettingsSyntaxError, SettingsStateError>> fromText(
        const QString& text);
    /// Every key of the table that is present or has an empty value.
    const SettingsMap& values() const { return values_; }

    /// The stored value; a key not in the table, or one left out, is an error.
    std::expected<SettingsValue, SettingsArgError> value(const QString& path) const;
    QString text(const QString& path) const;
    QStringList texts(const QString& path) const;
    std::int64_t integer(const QString& path) const;
    std::chrono::seconds seconds(const QString& path) const;

    /// Operator name of the longest listed domain that is the host or that
    /// the host ends with after a ".".
    std::optional<QString> operatorOf(const QString& host) const;
    std::vector<OnionRoute> torOnions() const;
    /// The empty text of an optional address is none.
    std::optional<QString> optionalText(const QString& path) const;
    std::optional<QString> explorerBlock(std::uint64_t height) const;
    std::optional<QString> statusReach(int port) const;
    std::chrono::hours updatesEvery() const;
    std::vector<std::chrono::minutes> repostWaits() const;
    std::vector<std::chrono::minutes> answerResendWaits() const;
    std::vector<std::chrono::seconds> torStartBackoff() const;

    /// A new config with values replaced; each must be an app-config key and pass its kind.
    std::expected<AppConfig, SettingsArgError> withValues(const SettingsMap& changes) const;

    bool operator==(const AppConfig& other) const;

  private:
    SettingsMap values_;
};

class HostSettings {
  public:
    static std::expected<HostSettings, std::variant<SettingsSyntaxError, SettingsStateError>> fromText(
        const QString& text, const AppConfig& config);

    const SettingsMap& values() const { return values_; }
    const AppConfig& config() const { return config_; }
    /// A settings.toml key, else an app-config key.
    std::expected<SettingsValue, SettingsArgError> value(const QString& path) const;

    std::vector<NodeServer> nodeServers() const;
    QString nodeFallback() const;
    QStringList muraboxLabels() const;
    std::vector<MuraboxServer> muraboxServers() const;
    QString muraboxUse() const;
    QStringList pairingServers() const;
    QStringList deviceLinkServers() const;
    int localNodeApiPort() const;
    int localNodeP2pPort() const;
    bool statusEnabled() const;
    bool updatesCheck() const;
    bool priceEnabled() const;
    /// Host names the settings mention (for cleaning support reports).
    QSet<QString> allHosts() const;

    /// A new object with values replaced (settings keys checked, app-config keys passed on).
    std::expected<HostSettings, SettingsArgError> withValues(const SettingsMap& changes) const;

    bool operator==(const HostSettings& other) const;

    /// An object over values that are already checked against the settings table.
    static HostSettings fromChecked(SettingsMap values, AppConfig config);

  private:
    SettingsMap values_;
    AppConfig config_;
};

/// The value to keep for a settings.toml key: its empty value when the given
/// one equals it, else the checked value.
std::expected<SettingsValue, SettingsArgError> checkAppValue(const QString& path, const SettingsValue& value);

/// The two port values to write: each 0 when it equals the built-in default.
SettingsMap localNodePortValues(const HostSettings& settings, int apiPort, int p2pPort);

struct ValueIssue {
    QString key;
    std::optional<int> line;
    ValueProblem problem{ValueProblem::notText};
    bool operator==(const ValueIssue&) const = default;
    QString text() const;
};

struct UnknownKey {
    QString key;
    std::optional<int> line;
    bool operator==(const UnknownKey&) const = default;
    QString text() const;
};

struct SettingsRead {
    HostSettings settings;
    std::vector<ValueIssue> issues;
    std::vector<UnknownKey> unknownKeys;
};

std::expected<SettingsRead, SettingsSyntaxError> readSettings(
    const QString& text, const HostSettings& base, const std::optional<HostSettings>& lastGood = std::nullopt);

}  // namespace korvo::app::settings
