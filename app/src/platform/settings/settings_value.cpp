#include "settings/settings_value.hpp"

#include <algorithm>

namespace korvo::app::settings {

const SettingsValue* find_entry(const SettingsMap& map, const QString& key) {
    auto it = std::find_if(map.begin(), map.end(), [&](const SettingsEntry& e) { return e.first == key; });
    return it == map.end() ? nullptr : &it->second;
}

bool deepEquals(const SettingsValue& a, const SettingsValue& b) {
    if (const SettingsList* la = a.list()) {
        const SettingsList* lb = b.list();
        if (!lb || la->size() != lb->size()) return false;
        for (std::size_t i = 0; i < la->size(); ++i) {
            if (!deepEquals((*la)[i], (*lb)[i])) return false;
        }
        return true;
    }
    if (const SettingsMap* ma = a.map()) {
        const SettingsMap* mb = b.map();
        if (!mb || ma->size() != mb->size()) return false;
        for (const auto& [k, v] : *ma) {
            const SettingsValue* other = find_entry(*mb, k);
            if (!other || !deepEquals(v, *other)) return false;
        }
        return true;
    }
    if (a.v.index() != b.v.index()) return false;
    if (const QString* s = a.text()) return *s == *b.text();
    if (const std::int64_t* i = a.integer()) return *i == *b.integer();
    if (const bool* f = a.boolean()) return *f == *b.boolean();
    if (const auto* r = std::get_if<SettingsValue::Real>(&a.v))
        return r->value == std::get<SettingsValue::Real>(b.v).value;
    return true;  // both None
}

}  // namespace korvo::app::settings
