#pragma once
// The layout of the wallet database and the steps that bring an older file to
// the current schema version.
#include <cstdint>

#include "sqlite/connection.hpp"

namespace korvo::store::detail {

/// Checks the stored schema version and runs the missing steps up to
/// `target` (the current version outside tests), inside the caller's write
/// transaction. Refuses a version above the current one.
R<void> migrate(Connection& conn, std::uint32_t target);

/// The stored version, or nullopt for a file without the version table.
R<std::optional<std::uint32_t>> read_schema_version(Connection& conn);

/// Moves the per-transaction records of older files out of the settings
/// table (runs once, when version 8 is reached).
R<void> move_transaction_records(Connection& conn);

}  // namespace korvo::store::detail
