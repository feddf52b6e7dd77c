#pragma once
// An open wallet database: the file, its one connection behind a mutex and the
// store key of the sealed columns; the lock that takes the connection and the
// transaction object through which every table operation runs.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "korvo/crypto/bytes.hpp"
#include "korvo/crypto/random.hpp"
#include "korvo/store/error.hpp"
#include "korvo/store/ops.hpp"
#include "korvo/store/types.hpp"

struct sqlite3;

namespace korvo::store {

/// The 32-byte key of the sealed columns. Never written to the file.
using StoreKey = crypto::SecretBytes<32>;

/// The schema version this build writes and reads.
inline constexpr std::uint32_t kSchemaVersion = 13;

namespace detail {
struct StoreState;
class Connection;
}  // namespace detail

/// Where an open takes the time (for naming a damaged file) and the
/// randomness of the sealed columns.
struct OpenOptions {
    std::shared_ptr<const crypto::Clock> clock;
    std::shared_ptr<crypto::RandomSource> random;
};

class StoreLock;

/// When a write transaction's commit is on the disk. `Synced`: before
/// `commit` returns (every store write). `Deferred`: with the next synced
/// commit or checkpoint; a power loss or system crash before then takes the
/// transaction back whole (never a part of it), a failure of the program
/// alone does not. Only for rows that can be written again from elsewhere.
enum class Durability { Synced, Deferred };

/// Where the database stands. Two marks taken apart differ when a row was
/// written through this connection between them, or anything was committed
/// through another.
struct ChangeMark {
    std::int64_t changes{0};       // rows this connection wrote since it opened
    std::int64_t data_version{0};  // moves with each commit of another connection
    bool operator==(const ChangeMark&) const = default;
};

/// The handle of one open wallet database.
class WalletStore {
  public:
    WalletStore(WalletStore&&) noexcept;
    WalletStore& operator=(WalletStore&&) noexcept;
    ~WalletStore();

    /// Takes the connection. `Poisoned` once a holder left by an exception.
    std::expected<StoreLock, StoreError> lock();
    /// Marks the store unusable until it is reopened.
    void mark_poisoned() noexcept;
    bool poisoned() const noexcept;
    const std::filesystem::path& path() const noexcept;

  private:
    friend std::expected<WalletStore, StoreError> make_store(std::unique_ptr<detail::StoreState>);
    explicit WalletStore(std::unique_ptr<detail::StoreState> state) noexcept;
    std::unique_ptr<detail::StoreState> state_;
};

/// Exclusive use of the connection. Leaving it while an exception unwinds
/// poisons the store.
class StoreLock {
  public:
    StoreLock(StoreLock&&) noexcept;
    StoreLock& operator=(StoreLock&&) = delete;
    ~StoreLock();

  private:
    friend class WalletStore;
    friend class StoreTx;
    StoreLock(detail::StoreState* state, std::unique_lock<std::mutex> lock) noexcept;
    detail::StoreState* state_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
};

/// An open SQLite transaction with the store key: the object that implements
/// the store interface. Dropped while open, it rolls back.
class StoreTx final : public StoreOps {
  public:
    /// "BEGIN DEFERRED"; never committed.
    static std::expected<StoreTx, StoreError> begin_read(StoreLock& lock);
    /// "BEGIN IMMEDIATE"; ended by `commit` when its work succeeded.
    static std::expected<StoreTx, StoreError> begin_write(StoreLock& lock, Durability durability = Durability::Synced);
    StoreTx(StoreTx&& o) noexcept;
    StoreTx& operator=(StoreTx&&) = delete;
    ~StoreTx() override;

    /// "COMMIT" of a write transaction; a failed commit rolls back on drop.
    std::expected<void, StoreError> commit();
    /// "ROLLBACK" now (also what the destructor does).
    void rollback() noexcept;
    bool is_write() const noexcept { return write_; }
    /// Where the database stands now.
    StoreResult<ChangeMark> change_mark();
    /// The steps the connection's statements have run since it opened. It
    /// grows with the rows they visit: what a read costs, for the tests
    /// that hold a read to what it should visit.
    std::int64_t statement_steps() const noexcept;

    detail::Connection& connection() noexcept;
    const StoreKey& key() const noexcept;
    crypto::RandomSource& random() noexcept;

    // 1. accounts
    StoreResult<void> save_account(const AccountRecord& account) override;
    StoreResult<std::optional<AccountRecord>> get_account(std::uint32_t index) override;
    StoreResult<std::optional<AccountRecord>> find_account_by_label(std::string_view label) override;
    StoreResult<std::vector<AccountRecord>> list_accounts() override;

    // 2. outputs
    StoreResult<void> save_output(const WalletOutputRecord& output) override;
    StoreResult<void> insert_output(const WalletOutputRecord& output) override;
    StoreResult<std::optional<WalletOutputRecord>> get_output(const CommitmentBytes& commitment) override;
    StoreResult<std::vector<WalletOutputRecord>> list_outputs(std::uint32_t account,
                                                              std::optional<OutputStatus> status) override;
    StoreResult<std::vector<WalletOutputRecord>> list_transaction_outputs(std::uint32_t tx_id) override;
    StoreResult<std::vector<WalletOutputRecord>> list_live_outputs(std::uint32_t account) override;
    StoreResult<void> delete_output(const CommitmentBytes& commitment) override;

    // 3. transactions
    StoreResult<std::uint32_t> create_transaction(const TxRecord& record) override;
    StoreResult<void> update_transaction(std::uint32_t id, const TxRecord& record) override;
    StoreResult<std::optional<TxRecord>> get_transaction(std::uint32_t id) override;
    StoreResult<void> delete_transaction(std::uint32_t id) override;
    StoreResult<std::optional<TxRecord>> find_transaction_by_slate(const SlateId& slate_id,
                                                                   TxDirection direction) override;
    StoreResult<std::vector<TxRecord>> list_transactions(std::uint32_t account) override;
    StoreResult<std::vector<TxRecord>> list_open_transactions() override;
    StoreResult<std::vector<TxRecord>> list_ended_sends(std::uint32_t account, std::int64_t since_secs) override;
    StoreResult<void> set_confirmed_height(std::uint32_t id, std::uint64_t height) override;
    StoreResult<std::optional<std::uint64_t>> confirmed_height(std::uint32_t id) override;
    StoreResult<void> set_counterparty(std::uint32_t id, std::string_view text) override;
    StoreResult<std::optional<std::string>> transaction_counterparty(std::uint32_t id) override;
    StoreResult<std::vector<AwaitingStage>> transactions_awaiting_stage(std::string_view transport) override;

    // 4. slates
    StoreResult<void> put_slate(const SlateRecord& slate) override;
    StoreResult<std::optional<SlateRecord>> get_slate(const SlateId& slate_id, SlateStage stage) override;
    StoreResult<bool> has_slate(const SlateId& slate_id, SlateStage stage) override;
    StoreResult<std::vector<SlateRecord>> list_slates(const SlateId& slate_id) override;

    // 5. private contexts (sealed under the store key)
    StoreResult<void> put_private_context(const SlateId& slate_id, std::uint8_t participant,
                                          crypto::ByteView plaintext) override;
    StoreResult<std::optional<crypto::SecretVec>> get_private_context(const SlateId& slate_id,
                                                                      std::uint8_t participant) override;
    StoreResult<void> delete_private_context(const SlateId& slate_id, std::uint8_t participant) override;

    // 6. relay inbox and outbox
    StoreResult<void> put_inbox_message(const InboxRecord& record) override;
    StoreResult<std::optional<InboxRecord>> get_inbox_message(std::string_view msg_id) override;
    StoreResult<std::uint64_t> prune_inbox(const Timestamp& cutoff) override;
    StoreResult<std::int64_t> add_outbox_entry(const OutboxRecord& entry) override;
    StoreResult<void> update_outbox_entry(std::int64_t id, const OutboxRecord& entry) override;
    StoreResult<std::vector<OutboxRecord>> list_outbox(bool delivered) override;
    StoreResult<void> delete_outbox_entry(std::int64_t id) override;

    // 7. settings
    StoreResult<void> set_setting(std::string_view key, std::string_view value) override;
    StoreResult<std::optional<std::string>> get_setting(std::string_view key) override;
    StoreResult<void> delete_setting(std::string_view key) override;

    // 12. transaction tracking
    StoreResult<TxMarks> get_tx_marks(std::uint32_t tx_id) override;
    StoreResult<void> put_tx_marks(std::uint32_t tx_id, const TxMarks& marks) override;
    StoreResult<std::optional<TxWatch>> get_tx_watch(std::uint32_t tx_id) override;
    StoreResult<std::vector<std::pair<std::uint32_t, TxWatch>>> list_tx_watches() override;
    StoreResult<void> put_tx_watch(std::uint32_t tx_id, const TxWatch& watch) override;
    StoreResult<void> delete_tx_watch(std::uint32_t tx_id) override;
    StoreResult<std::optional<OtherWalletSpend>> get_other_wallet_spend(std::uint32_t tx_id) override;
    StoreResult<std::vector<std::pair<std::uint32_t, OtherWalletSpend>>> list_other_wallet_spends() override;
    StoreResult<void> put_other_wallet_spend(std::uint32_t tx_id, const OtherWalletSpend& spend) override;
    StoreResult<std::optional<ScanFindRecord>> get_scan_found(std::uint32_t tx_id) override;
    StoreResult<void> put_scan_found(std::uint32_t tx_id, const ScanFindRecord& found) override;

  private:
    StoreTx(detail::StoreState* state, bool write, bool deferred = false) noexcept
        : state_(state), write_(write), deferred_(deferred) {}
    /// Back to synced commits once a deferred transaction has ended.
    void end_deferral() noexcept;
    detail::StoreState* state_;
    bool write_;
    bool deferred_;
    bool open_{true};
};

/// Creates the file if missing, opens, checks and migrates it. The key is
/// taken over by the store, or wiped when the open fails.
std::expected<WalletStore, StoreError> open_or_create(const std::filesystem::path& path, StoreKey&& key,
                                                      const OpenOptions& options = {});
/// Opens a file that must exist; nullopt (not an error) when there is none.
std::expected<std::optional<WalletStore>, StoreError> open_existing(const std::filesystem::path& path, StoreKey&& key,
                                                                    const OpenOptions& options = {});

/// The first free name for a damaged database: path + ".damaged-" + S, then
/// with "-1" to "-999".
std::expected<std::filesystem::path, StoreError> name_damaged(const std::filesystem::path& path,
                                                              const crypto::Clock& clock);
/// Moves the database and its "-wal", "-shm", "-journal" files to that name.
std::expected<void, StoreError> move_damaged_aside(const std::filesystem::path& path, const crypto::Clock& clock);
/// Renames one file; a missing source is not an error.
std::expected<void, StoreError> rename_if_present(const std::filesystem::path& from, const std::filesystem::path& to);
/// "SELECT count(*) FROM sqlite_schema" on any connection.
std::expected<std::int64_t, StoreError> schema_object_count(sqlite3* db);

}  // namespace korvo::store
