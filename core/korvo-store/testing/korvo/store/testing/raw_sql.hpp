#pragma once
// Test support: plain SQL on a transaction's connection, for tests that set
// up or inspect rows the store's interface does not reach (damaged values,
// foreign-key checks, page limits). Linked only into test programs.
#include <cstdint>

#include "korvo/store/wallet_store.hpp"

namespace korvo::store::testing {

/// Runs the SQL text (one or more statements) on the transaction's connection.
StoreResult<void> exec_sql(StoreTx& tx, const char* sql);
/// Steps the query once and gives its first column as a number.
StoreResult<std::int64_t> query_i64(StoreTx& tx, const char* sql);

}  // namespace korvo::store::testing
