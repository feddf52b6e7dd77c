#pragma once
// What the settings file controller has to tell the user about settings.toml.
#include <QHashFunctions>
#include <QString>

#include <optional>

#include "settings/value_checks.hpp"

namespace korvo::app::settings {

enum class SettingsNoticeKind {
    syntaxError,
    badValue,
    unknownKey,
    conflict,
    brokenSaved,
    recreated,
    writeFailed,
    readFailed,
};

QString settingsNoticeKindName(SettingsNoticeKind kind);

struct SettingsNotice {
    SettingsNoticeKind kind{SettingsNoticeKind::syntaxError};
    std::optional<int> line;
    std::optional<QString> key;
    std::optional<ValueProblem> problem;
    std::optional<QString> savedAs;
    /// Unknown keys of the same read told with this one (not named).
    int moreKeys{0};

    static QString file() { return QStringLiteral("settings.toml"); }
    bool operator==(const SettingsNotice&) const = default;
    /// "settings.toml, line 3: badValue local_node.api_port notPort"
    QString plainText() const;
};

size_t qHash(const SettingsNotice& n, size_t seed = 0);

}  // namespace korvo::app::settings

class AppLocalizations;

namespace korvo::app::settings {

/// The notice's text for the user in the catalogue's language.
QString settingsNoticeText(const AppLocalizations& l10n, const SettingsNotice& notice);

}  // namespace korvo::app::settings
