#pragma once
// The restore scan: walks the node's unspent outputs by output index from a
// start height to the tip, batch by batch, recognises the wallet's own
// outputs by rewinding their range proofs (in parallel on the blocking
// pool, the next batches fetched and rewound while one is applied) and
// applies each batch in one write transaction together with a checkpoint
// an interrupted scan resumes from. Progress goes out as wallet
// events of kind sync; a cancel flag stops it between node calls and
// batches.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "korvo/keychain/proof.hpp"
#include "korvo/node/records.hpp"
#include "korvo/store/ops.hpp"
#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/chain_state.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/tx_state.hpp"

namespace korvo::wallet {
class Wallet;
}

namespace korvo::wallet::scan {

using store::CommitmentBytes;

/// Where a scan starts: the chain's start, a given height, a little before
/// the last scanned block, or a little before the height a new wallet was
/// made at (`start_height`) when the node's chain reaches it. A node whose
/// tip is below that height holds another chain than the one the wallet was
/// made on (a stand-in, a node since reset): that scan starts at the chain's
/// start instead.
enum class ScanStart : std::uint8_t { Genesis, FromHeight, Resume, FromCreation };

struct ScanOptions {
    ScanStart start{ScanStart::Resume};
    std::uint64_t start_height{0};
    std::uint64_t batch_size{1000};
    std::uint64_t coinbase_maturity{1440};
    bool delete_unconfirmed{false};
    /// A recheck the user asked for: what it finds is marked as found by a
    /// recheck. The scans a refresh runs mark nothing of the kind.
    bool recheck{false};
    /// How many rewind tasks run side by side on the blocking pool; 0 takes
    /// every core.
    std::size_t parallelism{0};
};
/// Resume, batches of 1000, the coinbase maturity of the network.
ScanOptions default_options(Network network);

/// The scan's five counters; every addition saturates.
struct ScanCounters {
    std::uint64_t recognised{0};
    std::uint64_t restored{0};
    std::uint64_t revived{0};
    std::uint64_t locked_released{0};
    std::uint64_t deleted{0};
    void add(const ScanCounters& o) noexcept;
    bool operator==(const ScanCounters&) const = default;
};

struct ScanResult {
    std::uint64_t start_height{0};
    std::uint64_t tip_height{0};
    bool resumed{false};
    ScanCounters counters;
    bool operator==(const ScanResult&) const = default;
};

/// Why a scan ended without a result.
struct ScanError {
    enum class Kind : std::uint8_t { Cancelled, Wallet, NoAdvance, Overflow };
    Kind kind{Kind::Wallet};
    errors::WalletError wallet;  // Wallet
    std::uint64_t index{0};      // NoAdvance: the index asked for
    std::string quantity;        // Overflow: what overflowed
    ScanError() = default;
    ScanError(errors::WalletError e) : kind(Kind::Wallet), wallet(std::move(e)) {}  // NOLINT
    static ScanError cancelled() {
        ScanError e;
        e.kind = Kind::Cancelled;
        return e;
    }
    static ScanError no_advance(std::uint64_t index) {
        ScanError e;
        e.kind = Kind::NoAdvance;
        e.index = index;
        return e;
    }
    static ScanError overflow(std::string quantity) {
        ScanError e;
        e.kind = Kind::Overflow;
        e.quantity = std::move(quantity);
        return e;
    }
    std::string message() const;
};

/// The scan's cancel signal: a watch of one boolean that starts false. Any
/// holder may raise it; the scan reads it and waits on it.
class CancelFlag : public std::enable_shared_from_this<CancelFlag> {
  public:
    void raise();
    bool requested() const;
    /// Completes once the flag is raised (at once when it already is).
    boost::asio::awaitable<void> cancelled();
    /// Calls `f` once when the flag is raised (at once when it already is,
    /// giving 0); the id takes it back.
    std::uint64_t on_raise(std::function<void()> f);
    void forget(std::uint64_t id);

  private:
    mutable std::mutex mu_;
    bool raised_{false};
    std::uint64_t next_id_{0};
    std::map<std::uint64_t, std::function<void()>> listeners_;
};
std::shared_ptr<CancelFlag> new_cancel_flag();
void raise_cancel_flag(CancelFlag& flag);

// ------------------------------------------------------------ store side

/// One recognised output of a batch.
struct ScannedOutput {
    bool on_account_path{false};
    std::uint32_t child{0};
    std::uint64_t value{0};
    std::uint64_t height{0};
    std::uint64_t lock_height{0};
    std::uint64_t mmr_index{0};
    std::uint32_t account{0};
    bool coinbase{false};
    CommitmentBytes commitment{};
    keychain::Identifier key_id;
    bool operator==(const ScannedOutput&) const = default;
};

/// What a scan starts from; the stale set only with delete_unconfirmed.
struct ScanStartInfo {
    chain::ScanStartState state;
    std::optional<std::set<CommitmentBytes>> stale;
};
std::expected<ScanStartInfo, ScanError> load_scan_start(store::StoreOps& s, bool delete_unconfirmed);

/// Rewinds each output's proof with the wallet's keys; not the wallet's
/// outputs are skipped, any other proof failure ends the classification.
std::expected<std::vector<ScannedOutput>, ScanError> classify_outputs(const keychain::proof::Builders& keys,
                                                                      std::span<const node::ScannedOutput> outputs,
                                                                      std::uint64_t coinbase_maturity);
/// What the store holds of recognised outputs, each looked up once.
struct StoredLookup {
    /// Those the wallet stores as spent, in the order found.
    std::vector<CommitmentBytes> spent;
    /// Heights of those the wallet does not store and that no imported
    /// output of an older wallet names.
    std::set<std::uint64_t> new_heights;
    /// By index of the outputs looked up: the store holds no row of it.
    std::vector<bool> absent;
    /// Where the store stood when they were looked up.
    store::ChangeMark mark;
};
std::expected<StoredLookup, ScanError> look_up_stored(store::StoreTx& s, const std::vector<ScannedOutput>& scanned);

/// What one applied batch (or the finishing step) did.
struct BatchOutcome {
    std::vector<tx_state::StateChange> events;
    ScanCounters counters;
};

struct BatchInput {
    std::vector<ScannedOutput> scanned;
    std::map<std::uint64_t, std::int64_t> block_times;  // height -> seconds
    std::set<CommitmentBytes> confirmed_revivals;
    std::optional<std::set<CommitmentBytes>> stale;
    bool delete_unconfirmed{false};
    /// See `ScanOptions::recheck`.
    bool recheck{false};
    store::Timestamp now;
    /// The chain height at which the scan ends a transaction it re-evaluates.
    std::uint64_t tip{0};
    chain::ScanCheckpoint checkpoint;
    /// The look-up of `scanned` before this apply, when there was one: an
    /// output it found absent is not looked up again while the store stands
    /// where it stood then.
    std::optional<StoredLookup> looked_up;
};
std::expected<BatchOutcome, ScanError> apply_scanned_outputs(store::StoreTx& s, const BatchInput& in);

/// Ends a scan: stale outputs go, the last scanned block and the tip are
/// recorded; a scan from height 0 also completes the full scan and checks
/// the imported outputs of an older wallet.
std::expected<BatchOutcome, ScanError> finish_scan(store::StoreTx& s,
                                                   const std::optional<std::set<CommitmentBytes>>& stale,
                                                   std::uint64_t start_height, const chain::LastScannedBlock& last,
                                                   const store::Timestamp& now);

/// Cancels one open transaction the scan found contradicted by the chain,
/// counting its unconfirmed and locked outputs.
std::expected<void, ScanError> cancel_for_reevaluation(store::StoreOps& s, const store::TxRecord& tx,
                                                       const std::optional<tx_state::WatchInfo>& watch,
                                                       const store::Timestamp& now, BatchOutcome& outcome);

// ------------------------------------------- imported history of an older wallet

/// The imported transaction a found output belongs to, and its state change
/// when finding the output confirmed it.
struct ImportedMatch {
    TxId tx_id{0};
    std::optional<tx_state::StateChange> change;
    bool operator==(const ImportedMatch&) const = default;
};
/// When an imported output has this commitment and its transaction exists
/// with this account, confirms that transaction by the output ("on-chain",
/// or "cancelled-but-on-chain" for a cancelled or expired one).
std::expected<std::optional<ImportedMatch>, ScanError> match_imported_output(store::StoreTx& s,
                                                                             const CommitmentBytes& commitment,
                                                                             std::uint32_t account,
                                                                             std::uint64_t height,
                                                                             const store::Timestamp& now);
/// Confirms an imported transaction found on chain at `height`: its state
/// (an ended one stays ended), the lowest confirmed height, and its chain
/// check, which never leaves "cancelled-but-on-chain". The state change, if
/// any, is returned.
std::expected<std::optional<tx_state::StateChange>, ScanError> confirm_imported_transaction(
    store::StoreTx& s, TxId tx_id, std::uint64_t height, store::ChainCheck check, const store::Timestamp& now);
/// After a completed full scan: the imported transactions of unspent
/// imported outputs the wallet does not hold are "unspent-not-on-chain"
/// (unless a scan found them cancelled but on chain).
std::expected<void, ScanError> check_imported_outputs(store::StoreTx& s);
/// Marks a transaction the scan found as dated by its block, once its real
/// date is known.
std::expected<void, ScanError> date_found_transaction(store::StoreOps& s, TxId tx_id);

/// (tip height + 1) x 3810, saturating: no chain holds more outputs.
std::uint64_t highest_possible_index(std::uint64_t tip) noexcept;

// ------------------------------------------------------------- operations

boost::asio::awaitable<std::expected<ScanResult, ScanError>> scan(Wallet& w, ScanOptions options,
                                                                  std::shared_ptr<CancelFlag> cancel);

/// The last scanned block, read in one read transaction.
boost::asio::awaitable<std::expected<std::optional<chain::LastScannedBlock>, errors::WalletError>> last_scanned_block(
    Wallet& w);

}  // namespace korvo::wallet::scan

namespace korvo::wallet::refresh {

/// The short scan after a refresh; `NotScanned` when no full scan has
/// completed yet or a restore scan is still required. `cancel` stops it
/// like any scan (a fresh flag when none is given).
struct NotScanned {
    bool operator==(const NotScanned&) const = default;
};
boost::asio::awaitable<std::expected<std::variant<scan::ScanResult, NotScanned>, scan::ScanError>> refresh_scan(
    Wallet& w, std::shared_ptr<scan::CancelFlag> cancel = nullptr);

}  // namespace korvo::wallet::refresh
