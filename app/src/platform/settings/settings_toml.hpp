#pragma once
// The settings files as TOML: the reader's refusals made before the TOML
// library sees a text (its size, nesting, headers without a key, bytes it
// would misread) and a refusal told at the line of the statement that holds
// it. settings_read.cpp turns what it reads into checked settings.
#include <QString>

#include <expected>
#include <optional>

#include "settings/settings_read.hpp"
#include "settings/toml_scan.hpp"

namespace korvo::app::settings {

/// The refusal of a text past kMaxSettingsBytes (at line 1), told before the
/// text is scanned; none for a text within.
std::optional<SettingsSyntaxError> sizeRefusal(const QString& text, const QString& file);

/// `text` read with its scan (the caller keeps the scan for the lines of its
/// keys); a refusal is told at the first line of its statement.
std::expected<SettingsMap, SettingsSyntaxError> parseScannedSettings(const QString& text, const TomlScan& scan,
                                                                     const QString& file);

}  // namespace korvo::app::settings
