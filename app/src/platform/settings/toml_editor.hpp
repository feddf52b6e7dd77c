#pragma once
// Edits a settings text in place: a change replaces only the lines of the
// value concerned, every other line stays byte for byte (comments, order,
// blank lines, keys as written, spacing, trailing comments, line ends). What
// is added takes the comment block the shipped default file has above the
// same key or table, so an edited file reads like the shipped one.
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

#include "settings/settings_value.hpp"
#include "settings/toml_scan.hpp"

namespace korvo::app::settings {

/// A value the settings cannot hold (a real number, an entry without value).
struct SettingsArgError {
    QString message;
    QString name{};   ///< the argument at fault ("path", or a key's path)
    QString value{};  ///< the value given, as text
};

QString encodeTomlKey(const QString& key);
QString encodeTomlString(const QString& text);
std::expected<QString, SettingsArgError> encodeTomlValue(const SettingsValue& value, bool multiline = false);

class TomlEditor {
  public:
    explicit TomlEditor(QString text, std::optional<QString> shipped = std::nullopt);

    const QString& text() const { return text_; }

    std::expected<void, SettingsArgError> setValue(const QString& dottedKey, const SettingsValue& value);
    void removeValue(const QString& dottedKey);
    /// Writes `dottedKey` as an array of tables, matching old and new blocks
    /// by their identity; `current` is the full reader's view of the old
    /// blocks, when the caller has it.
    std::expected<void, SettingsArgError> setTables(
        const QString& dottedKey, const std::vector<SettingsMap>& blocks,
        const std::optional<std::vector<SettingsMap>>& current = std::nullopt);

  private:
    void store(const QStringList& lines, const QString& eol);
    std::expected<QStringList, SettingsArgError> editBlock(const TomlScan& scan, int blockIndex, bool first,
                                                           const SettingsMap& oldValues, const SettingsMap& next) const;
    std::expected<QStringList, SettingsArgError> newBlock(const QStringList& path, const SettingsMap& block) const;
    void appendTable(QStringList& lines, const QStringList& tablePath, const QStringList& keyLines) const;

    QString text_;
    std::optional<TomlScan> shipped_;
};

}  // namespace korvo::app::settings
