#pragma once
// The two key tables: the seven keys of the user's settings.toml and the
// read-only keys of the shipped app-config.toml, each with its kind, the
// value that stands for a key not set, and the keys that make it needed.
// Table order is the order of completion and of the first error reported.
#include <QString>
#include <QStringList>

#include <optional>
#include <unordered_map>
#include <vector>

#include "settings/value_checks.hpp"

namespace korvo::app::settings {

struct SettingsKey {
    QString path;
    QStringList parts;
    const ValueKind* kind{nullptr};
    /// Taken unchecked when the key is absent; a value equal to it is
    /// accepted as it is and, when written, removes the key.
    std::optional<SettingsValue> emptyValue;
    /// Without an empty value: the key may be absent unless one of these has
    /// a non-empty value.
    std::optional<QStringList> neededWith;
};

inline constexpr std::size_t kSettingsKeyCount = 7;

const std::vector<SettingsKey>& settingsKeys();
const std::vector<SettingsKey>& configKeys();
const std::unordered_map<QString, const SettingsKey*>& settingsKeysByPath();
const std::unordered_map<QString, const SettingsKey*>& configKeysByPath();
/// First parts of the dotted settings keys: node, murabox, online, local_node.
const QStringList& settingsTables();

}  // namespace korvo::app::settings
