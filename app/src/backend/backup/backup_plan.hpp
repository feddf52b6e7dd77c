#pragma once
// The settings carried in a history export, and the plan that sorts a
// backup's values on import: taken at once (the user never changed the
// value here), conflicting with the user's own choice, server lists that
// need consent, refused, or skipped because they do not read or apply here.
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "prefs/advanced_prefs.hpp"
#include "server_list.hpp"
#include "settings/settings_read.hpp"

namespace korvo::app::backup {

using Json = nlohmann::json;

enum class BackupPlatform { mobile, desktop };

struct BackupSettingItem {
    QString key;
    Json from;  ///< null for none
    Json to;
    /// "theme: \"dark\" → \"light\"".
    QString text() const;
    bool operator==(const BackupSettingItem&) const = default;
};

struct BackupSettingsPlan {
    std::vector<BackupSettingItem> take;
    std::vector<BackupSettingItem> conflicts;
    std::vector<BackupSettingItem> servers;
    std::vector<BackupSettingItem> refused;
    QStringList skipped;

    bool asksServers() const { return !servers.empty(); }
    /// Item key to the value to apply: `take`, then the conflicts when
    /// accepted, then the servers when taken (later lists win).
    std::map<QString, Json> values(bool acceptConflicts, bool takeServers = false) const;
    QString text() const;
    bool operator==(const BackupSettingsPlan&) const = default;
};

/// The part of the backup document that comes from "settings.toml".
Json backupHostSettings(const settings::HostSettings& s);

/// Sorts a backup's values against the defaults and the values here. Never
/// fails: a fault inside gives a plan that only skips "v".
BackupSettingsPlan planBackupSettings(const Json& defaults, const Json& backup,
                                      const std::optional<QString>& backupWalletName, const Json& current,
                                      const std::optional<QString>& currentWalletName, bool otherWallets);

/// The advanced preferences with the backed-up values of a plan applied.
platform::AdvancedPrefs advancedFromBackup(const platform::AdvancedPrefs& current,
                                           const std::map<QString, Json>& values);

/// Empty, "Main wallet" or "Wallet <number>".
bool isDefaultWalletName(const QString& name);

/// The usable entries of a server list, without duplicates; none when the
/// value is not a list.
std::optional<QStringList> serverValuesFromJson(node::ServerKind kind, const Json& value);

}  // namespace korvo::app::backup
