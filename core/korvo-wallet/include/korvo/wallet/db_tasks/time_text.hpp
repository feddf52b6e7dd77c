#pragma once
// The text form of the times the wallet stores.
#include <optional>
#include <string>
#include <string_view>

#include "korvo/wallet/db_tasks/base.hpp"

namespace korvo::wallet::db_tasks {

/// RFC 3339 UTC text ending in "Z" of a time, and back.
std::string rfc3339(const Timestamp& t);
std::optional<Timestamp> parse_rfc3339(std::string_view text) noexcept;

}  // namespace korvo::wallet::db_tasks
