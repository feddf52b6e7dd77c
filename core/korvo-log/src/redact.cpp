/*
 * Decides by field name how much of a value is shown, and blanks quoted text inside errors.
 */
#include "korvo/log/redact.hpp"

namespace korvo::log {

std::string hide_quoted(std::string_view v) {
    std::string out;
    std::size_t i = 0;
    while (i < v.size()) {
        const char c = v[i];
        out += c;
        ++i;
        if (c != '"' && c != '`') continue;
        out += kRedacted;
        while (i < v.size()) {
            // A backslash skips the next character inside double quotes only; an unclosed quote
            // hides the rest.
            if (c == '"' && v[i] == '\\' && i + 1 < v.size()) {
                i += 2;
                continue;
            }
            if (v[i] == c) {
                out += c;
                ++i;
                break;
            }
            ++i;
        }
    }
    return out;
}

std::string shown_value(std::string_view name, std::string_view value) {
    // Must come before the list, which also contains "error" and would show it whole.
    if (name == "error") return hide_quoted(value);
    for (auto a : kAllowedFields)
        if (a == name) return std::string(value);
    return std::string(kRedacted);
}

}  // namespace korvo::log
