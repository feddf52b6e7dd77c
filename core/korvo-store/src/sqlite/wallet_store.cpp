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

StoreLock::StoreLock(detail::StoreState* state, std::unique_lock<std::mutex> lock) noexcept
    : state_(state), lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()) {}

StoreLock::StoreLock(StoreLock&& o) noexcept : state_(o.state_), lock_(std::move(o.lock_)), uncaught_(o.uncaught_) {
    o.state_ = nullptr;
}

StoreLock::~StoreLock() {
    // Leaving the connection while an exception unwinds: the work it held may
    // be half done, so the store is not used again until reopened.
    if (state_ && lock_.owns_lock() && std::uncaught_exceptions() > uncaught_) {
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

std::expected<StoreTx, StoreError> StoreTx::begin_write(StoreLock& lock) {
    if (auto r = begin(lock.state_, "BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    return StoreTx(lock.state_, true);
}

StoreTx::StoreTx(StoreTx&& o) noexcept : state_(o.state_), write_(o.write_), open_(o.open_) { o.open_ = false; }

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
    return {};
}

void StoreTx::rollback() noexcept {
    if (!open_) return;
    open_ = false;
    sqlite3* db = state_->conn->raw();
    if (db && !sqlite3_get_autocommit(db)) (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

detail::Connection& StoreTx::connection() noexcept { return *state_->conn; }
const StoreKey& StoreTx::key() const noexcept { return state_->key; }
crypto::RandomSource& StoreTx::random() noexcept { return *state_->random; }

}  // namespace korvo::store
