#pragma once
// The values that settings files hold once read: text, whole number, switch,
// list and table (an inline table or one block of an array of tables). A
// table keeps the order of its entries, because the editor writes new blocks
// in that order. `Real` exists only so that a value the settings never take
// can be represented and refused by the encoder.
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace korvo::app::settings {

struct SettingsValue;
using SettingsList = std::vector<SettingsValue>;
using SettingsEntry = std::pair<QString, SettingsValue>;
using SettingsMap = std::vector<SettingsEntry>;

struct SettingsValue {
    /// `None` stands for an entry given without a value (skipped by writers).
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Real {
        double value{0};
        bool operator==(const Real&) const = default;
    };
    std::variant<None, QString, std::int64_t, bool, SettingsList, SettingsMap, Real> v{None{}};

    SettingsValue() = default;
    SettingsValue(None n) : v(n) {}
    SettingsValue(QString s) : v(std::move(s)) {}
    SettingsValue(const char* s) : v(QString::fromUtf8(s)) {}
    SettingsValue(std::int64_t i) : v(i) {}
    SettingsValue(int i) : v(std::int64_t{i}) {}
    SettingsValue(bool b) : v(b) {}
    SettingsValue(SettingsList l) : v(std::move(l)) {}
    SettingsValue(SettingsMap m) : v(std::move(m)) {}
    SettingsValue(Real r) : v(r) {}

    bool is_none() const { return std::holds_alternative<None>(v); }
    const QString* text() const { return std::get_if<QString>(&v); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&v); }
    const bool* boolean() const { return std::get_if<bool>(&v); }
    const SettingsList* list() const { return std::get_if<SettingsList>(&v); }
    const SettingsMap* map() const { return std::get_if<SettingsMap>(&v); }
};

/// The entry of `map` named `key`, or null.
const SettingsValue* find_entry(const SettingsMap& map, const QString& key);

/// Lists: same length and equal items in order. Tables: same number of keys
/// and every key of the first in the second with an equal value, whatever the
/// order. Other values: ordinary equality.
bool deepEquals(const SettingsValue& a, const SettingsValue& b);

}  // namespace korvo::app::settings
