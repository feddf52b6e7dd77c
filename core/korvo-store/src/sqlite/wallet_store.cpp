/*
 * Gives out exclusive access to one SQLite connection and runs transactions on it. A caller takes
 * a StoreLock, which keeps the state's mutex, begins a StoreTx from that lock and ends it with
 * commit; destroying an open transaction rolls it back. The poisoned flag in the shared state
 * blocks further locks and begins, for instance after an exception unwinds past a held lock. Lock
 * and transaction both point into the store's state, so the transaction must end first, then the
 * lock, then the store.
 */
#include "korvo/store/wallet_store.hpp"

#include <exception>

#include "sqlite/state.hpp"

namespace korvo::store {

std::expected<WalletStore, StoreError> make_store(std::unique_ptr<detail::StoreState> state) {
    return WalletStore(std::move(state));
}

WalletStore::WalletStore(std::unique_ptr<detail::StoreState> state) noexcept : state_(std::move(state)) {}
WalletStore::WalletStore(WalletStore&&) noexcept = default;
WalletStore& WalletStore::operator=(WalletStore&&) noexcept = default;
WalletStore::~WalletStore() = default;

std::expected<StoreLock, StoreError> WalletStore::lock() {
    if (!state_) return std::unexpected(StoreError::poisoned());
    std::unique_lock lk(state_->mu);
    // Read only after the mutex is taken: a holder may have poisoned the store while this call was
    // waiting.
    if (state_->poisoned.load()) return std::unexpected(StoreError::poisoned());
    return StoreLock(state_.get(), std::move(lk));
}

void WalletStore::mark_poisoned() noexcept {
    if (state_) state_->poisoned.store(true);
}

bool WalletStore::poisoned() const noexcept { return !state_ || state_->poisoned.load(); }

const std::filesystem::path& WalletStore::path() const noexcept {
    static const std::filesystem::path kNone;
    return state_ ? state_->path : kNone;
}

// The count taken here is the baseline for the destructor. A lock taken during an unwind starts at
// 1, and 1 > 1 is false, so leaving it normally does not poison.
StoreLock::StoreLock(detail::StoreState* state, std::unique_lock<std::mutex> lock) noexcept
    : state_(state), lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()) {}

StoreLock::StoreLock(StoreLock&& o) noexcept : state_(o.state_), lock_(std::move(o.lock_)), uncaught_(o.uncaught_) {
    // A null state keeps the moved-from lock's destructor idle and makes a begin on it fail as
    // poisoned.
    o.state_ = nullptr;
}

StoreLock::~StoreLock() {
    // Leaving the connection while an exception unwinds: the work it held may
    // be half done, so the store is not used again until reopened.
    if (state_ && lock_.owns_lock() && std::uncaught_exceptions() > uncaught_) {
        // This body runs before lock_ is destroyed, so the flag is set while the mutex is still
        // held.
        state_->poisoned.store(true);
    }
}

namespace {
std::expected<void, StoreError> begin(detail::StoreState* state, const char* sql) {
    if (!state || !state->conn || state->poisoned.load()) {
        return std::unexpected(StoreError::poisoned());
    }
    return detail::exec(state->conn->raw(), sql);
}
}  // namespace

std::expected<StoreTx, StoreError> StoreTx::begin_read(StoreLock& lock) {
    if (auto r = begin(lock.state_, "BEGIN DEFERRED"); !r) return std::unexpected(r.error());
    return StoreTx(lock.state_, false);
}

std::expected<StoreTx, StoreError> StoreTx::begin_write(StoreLock& lock, Durability durability) {
    const bool deferred = durability == Durability::Deferred;
    // The sync level cannot change inside a transaction: it is set for this
    // one before it begins and set back when it ends.
    if (deferred) {
        if (auto r = begin(lock.state_, "PRAGMA synchronous = NORMAL"); !r) return std::unexpected(r.error());
    }
    // Built before BEGIN so that it already owns the lowered sync level. If BEGIN fails, open_ is
    // cleared because there is nothing to roll back, and end_deferral restores FULL.
    StoreTx tx(lock.state_, true, deferred);
    if (auto r = begin(lock.state_, "BEGIN IMMEDIATE"); !r) {
        tx.open_ = false;
        tx.end_deferral();
        return std::unexpected(r.error());
    }
    return tx;
}

StoreTx::StoreTx(StoreTx&& o) noexcept : state_(o.state_), write_(o.write_), deferred_(o.deferred_), open_(o.open_) {
    o.open_ = false;
    o.deferred_ = false;
}

StoreTx::~StoreTx() { rollback(); }

std::expected<void, StoreError> StoreTx::commit() {
    if (!open_) return std::unexpected(StoreError::poisoned());
    if (!write_) {
        // A read transaction is never committed.
        rollback();
        return {};
    }
    auto r = detail::exec(state_->conn->raw(), "COMMIT");
    if (!r) {
        rollback();
        return r;
    }
    open_ = false;
    end_deferral();
    return {};
}

void StoreTx::rollback() noexcept {
    if (open_) {
        open_ = false;
        sqlite3* db = state_->conn->raw();
        // SQLite ends a transaction by itself after some errors. Autocommit is then on again, and
        // a ROLLBACK would only fail.
        if (db && !sqlite3_get_autocommit(db)) (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    end_deferral();
}

void StoreTx::end_deferral() noexcept {
    if (!deferred_) return;
    deferred_ = false;
    sqlite3* db = state_->conn->raw();
    // Left lowered, every later commit of this connection would skip the
    // wait for the disk too: the store is not used again until reopened.
    if (!db || sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        state_->poisoned.store(true);
    }
}

StoreResult<ChangeMark> StoreTx::change_mark() {
    auto st = connection().prepare("PRAGMA data_version");
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(StoreError::database(SQLITE_ERROR, "no data version"));
    // The two numbers complement each other: data_version moves when another connection commits,
    // total_changes when this connection changes rows.
    return ChangeMark{sqlite3_total_changes64(state_->conn->raw()), st->i64(0)};
}

std::int64_t StoreTx::statement_steps() const noexcept { return state_->conn->statement_steps(); }

detail::Connection& StoreTx::connection() noexcept { return *state_->conn; }
const StoreKey& StoreTx::key() const noexcept { return state_->key; }
crypto::RandomSource& StoreTx::random() noexcept { return *state_->random; }

}  // namespace korvo::store
