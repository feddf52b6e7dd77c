#pragma once
// The store side of the refresh's kernel passes: which received payments,
// expiring transactions and overdue sends the refresh asks the node about,
// and the write steps that settle what it found (confirmations, superseded
// receipts, expiry with the recorded tip, kernels still absent, the watch
// of ended transactions). The candidate reads take a slate cache that the
// refresh keeps for the whole call, so a stored slate is decoded once.
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "korvo/store/wallet_store.hpp"
#include "korvo/wallet/db_tasks/base.hpp"
#include "korvo/wallet/errors.hpp"
#include "korvo/wallet/store_tasks.hpp"
#include "korvo/wallet/tx_kernels.hpp"
#include "korvo/wallet/tx_state.hpp"
#include "korvo/wallet/watch.hpp"

namespace korvo::wallet::refresh {

using store::CommitmentBytes;
using tx_kernels::SlateCache;
using StateChanges = std::vector<tx_state::StateChange>;
template <typename T>
using StepResult = std::expected<T, errors::WalletError>;

/// A kernel the node has: (transaction, kernel height).
using FoundKernel = std::pair<TxId, std::uint64_t>;

/// Confirms each transaction at its kernel height unless it has ended;
/// stops at the first failure.
StepResult<StateChanges> confirm_by_kernels(store::StoreOps& s, const std::vector<FoundKernel>& found,
                                            const store::Timestamp& now);

/// An incoming payment in state received whose answer slate is stored.
struct ReceivedCandidate {
    TxId tx_id{0};
    store::SlateId slate_id{};
    std::optional<tx_kernels::SlateKernel> kernel;
    std::vector<CommitmentBytes> inputs;   // the sender's inputs its S2 lists
    std::vector<CommitmentBytes> outputs;  // its stored outputs
    bool receive_inputs_unspent{false};
    bool operator==(const ReceivedCandidate&) const = default;
};
/// Incoming, received, with a slate, not a self-send, S2 stored and readable.
StepResult<std::vector<ReceivedCandidate>> received_candidates(store::StoreOps& s, SlateCache* cache = nullptr);

/// The height from which a sent or received transaction may expire: its
/// cutoff (the first slate's TTL or the `local_cutoff` mark, the smaller),
/// 10 blocks later for the payment of an invoice, else 10080 blocks after a
/// received payment without TTL was first seen. None for anything else.
/// With the wallet time `now`, an unasked receipt (a received payment with
/// a local cutoff) whose time is over (`receipt_cap::kUnaskedLifetimeSecs`
/// since it came) may expire at any height (0).
StepResult<std::optional<std::uint64_t>> expiry_height(store::StoreTx& s, const store::TxRecord& tx, SlateCache& cache,
                                                       const store::Timestamp* now = nullptr);

struct ExpiryCandidate {
    TxId tx_id{0};
    std::optional<tx_kernels::SlateKernel> kernel;
    std::uint64_t expiry_height{0};
    bool operator==(const ExpiryCandidate&) const = default;
};
/// The transactions whose expiry height is at most `tip`, with their kernels
/// (`now`: as `expiry_height`).
StepResult<std::vector<ExpiryCandidate>> expiry_candidates(store::StoreTx& s, std::uint64_t tip,
                                                           SlateCache* cache = nullptr,
                                                           const store::Timestamp* now = nullptr);
/// Expires the candidates at `tip` that the refresh found neither pooled
/// nor on chain, watching those whose kernel is known.
StepResult<StateChanges> expire_unseen(store::StoreTx& s, std::uint64_t tip, const std::set<TxId>& unseen,
                                       const store::Timestamp& now, SlateCache* cache = nullptr);
/// Marks received payments without a TTL cutoff as seen at `tip` (once).
StepResult<void> mark_received_seen(store::StoreOps& s, std::uint64_t tip, SlateCache* cache = nullptr);

struct OverdueCandidate {
    TxId tx_id{0};
    std::uint64_t height{0};
    CommitmentBytes excess{};
    std::uint64_t window_end{0};
    bool operator==(const OverdueCandidate&) const = default;
};
struct OverdueCandidates {
    std::uint64_t limit{0};  // the smaller of the tip and the stored confirmed height
    std::vector<OverdueCandidate> entries;
    bool operator==(const OverdueCandidates&) const = default;
};
/// Sends whose release window ended by the limit and whose kernel was not
/// already found absent at or past the window's end.
StepResult<OverdueCandidates> pending_kernel_candidates(store::StoreOps& s, std::uint64_t tip,
                                                        SlateCache* cache = nullptr);

/// Ends a received payment whose sender spent the inputs elsewhere.
StepResult<std::optional<tx_state::StateChange>> cancel_superseded_receive(store::StoreOps& s, TxId id,
                                                                           const tx_state::WatchInfo& watch,
                                                                           const store::Timestamp& now);

}  // namespace korvo::wallet::refresh

namespace korvo::wallet::murabox_invoice {
/// The slate id of a sent outgoing payment of a relay or contact invoice
/// (transport "murabox", or a slate linked to a contact, with its I2 stored).
store::StoreResult<std::optional<store::SlateId>> is_invoice_payment(store::StoreTx& s, const store::TxRecord& tx);
}  // namespace korvo::wallet::murabox_invoice

namespace korvo::wallet::db_tasks {

using refresh::FoundKernel;
using refresh::SlateCache;
using refresh::StateChanges;

/// Found kernels confirmed in one write step.
Result<StateChanges> confirm_kernels(const WalletEnv& env, const std::vector<FoundKernel>& found, const Timestamp& now);

/// A received payment whose kernel the node does not have while one of the
/// sender's inputs is spent.
struct SupersedingRecord {
    SlateId slate_id{};
    TxId tx_id{0};
    CommitmentBytes excess{};
    std::uint64_t min_height{0};
    bool operator==(const SupersedingRecord&) const = default;
};
struct SettledReceipts {
    StateChanges changes;  // confirmations first, then supersessions
    std::vector<std::pair<TxId, SlateId>> superseded;
};
/// Marks the payments whose inputs were all seen unspent, confirms the
/// found kernels and ends the superseded payments, in one write step.
Result<SettledReceipts> settle_received(const WalletEnv& env, const std::vector<TxId>& inputs_unspent,
                                        const std::vector<FoundKernel>& found,
                                        const std::vector<SupersedingRecord>& superseding, std::uint64_t tip,
                                        const Timestamp& now);
/// Expires the unseen candidates (when there were any), marks received
/// payments as seen and, only when nothing expired (and `record_tip`),
/// records the tip.
Result<StateChanges> settle_expiry(const WalletEnv& env, bool had_candidates, const std::set<TxId>& absent,
                                   std::uint64_t tip, const Timestamp& now, SlateCache* cache = nullptr,
                                   bool record_tip = true);
/// Marks each absent send's kernel as absent at `bound`, then confirms the
/// found kernels.
Result<StateChanges> settle_overdue(const WalletEnv& env, const std::vector<TxId>& absent,
                                    const std::vector<FoundKernel>& found, std::uint64_t bound, const Timestamp& now);

struct EndedWatch {
    std::uint64_t confirmed_height{0};  // the highest stored confirmed height
    std::vector<release::WatchEntry> entries;
    std::optional<TxId> last;  // the last entry listed, where the next refresh goes on
    std::size_t total{0};      // the entries listed, and one more when any is left out
};
/// This refresh's share of the watch: at most `limit` entries, going on
/// after the entry the previous refresh looked up last.
Result<EndedWatch> ended_watch(const WalletEnv& env, std::size_t limit = release::kWatchEntriesPerRefresh);
/// The commitments stored as an output whose status is not unconfirmed.
Result<std::set<CommitmentBytes>> stored_outputs(const WalletEnv& env, const std::vector<CommitmentBytes>& list);
/// Ends the kernel phase of the phase-over entries, restores the found
/// ones, ends the watch of the finished ones (outputs phase over) and keeps
/// where the next refresh goes on, in one write step.
Result<StateChanges> settle_watch(const WalletEnv& env, const std::vector<release::WatchEntry>& phase_over,
                                  const std::vector<release::FoundWatchEntry>& found, std::uint64_t height,
                                  const Timestamp& now, const std::vector<release::WatchEntry>& finished = {},
                                  std::optional<TxId> cursor = std::nullopt);

}  // namespace korvo::wallet::db_tasks
