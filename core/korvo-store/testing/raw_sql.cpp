/*
 * Reaches through a StoreTx to its connection so that tests can run SQL inside the open
 * transaction, and passes back errors from preparing or stepping.
 */
#include "korvo/store/testing/raw_sql.hpp"

#include "sqlite/connection.hpp"

namespace korvo::store::testing {

StoreResult<void> exec_sql(StoreTx& tx, const char* sql) { return detail::exec(tx.connection().raw(), sql); }

StoreResult<std::int64_t> query_i64(StoreTx& tx, const char* sql) {
    auto stmt = tx.connection().prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    return stmt->i64(0);
}

}  // namespace korvo::store::testing
