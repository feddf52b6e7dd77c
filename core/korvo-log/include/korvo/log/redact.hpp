#pragma once
// Redaction of event values before they leave the process: only fields
// whose names are on the allowed list are shown in clear; an error text is
// shown with its quoted parts hidden (a quoted part may be a user's text, an
// address or a file name); every other value becomes "[redacted]".
#include <array>
#include <string>
#include <string_view>

namespace korvo::log {

inline constexpr std::string_view kRedacted = "[redacted]";

/// The 17 fields whose values are written in clear.
inline constexpr std::array<std::string_view, 17> kAllowedFields = {
    "wallet", "account", "tx_id",   "slate_id",   "stage",       "codec", "transport", "relay", "node",
    "msg_id", "height",  "attempt", "elapsed_ms", "retry_in_ms", "code",  "error",     "tag"};

/// Quoted parts ("…" with backslash escapes, or `…`) replaced by "[redacted]".
std::string hide_quoted(std::string_view value);
/// A field's value as it may leave the process: in clear, with quoted parts
/// hidden (`error`), or "[redacted]".
std::string shown_value(std::string_view name, std::string_view value);

}  // namespace korvo::log
