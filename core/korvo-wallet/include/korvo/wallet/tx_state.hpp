#pragma once
// Transaction states and the store side of the moves that end a transaction:
// confirming it, cancelling it (with the other half of a self-send), undoing
// its effect on outputs, and its ended-transaction watch. Everything runs
// inside the caller's write transaction.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "korvo/store/ops.hpp"
#include "korvo/wallet/errors.hpp"

namespace korvo::wallet::tx_state {

using store::TxStatus;

struct StateChange {
    TxId tx_id{0};
    TxStatus from{TxStatus::Sent};
    TxStatus to{TxStatus::Sent};
    bool operator==(const StateChange&) const = default;
};

enum class Move : std::uint8_t { Allowed, NoMove, Refused };
Move check_move(TxStatus from, TxStatus to) noexcept;
/// The move as a result: nothing for allowed, nullopt for no move, the
/// wallet error "transaction state change rejected" for a refused one.
std::expected<bool, errors::WalletError> check_transition(TxId id, TxStatus from, TxStatus to);

/// Reads the transaction and applies the move, `updated_at` = now.
std::expected<std::optional<StateChange>, errors::WalletError> set_state(store::StoreOps& s, TxId id, TxStatus to,
                                                                         const store::Timestamp& now);

/// What the node said about a transaction that is being ended, so that later
/// refreshes notice when it reaches the chain after all.
struct WatchInfo {
    store::CommitmentBytes excess{};
    std::uint64_t min_height{0};
    std::uint64_t ended_at{0};
};
/// Stores the transaction's watch (phase kernel) with its outputs.
store::StoreResult<void> start_watch(store::StoreOps& s, TxId id, const WatchInfo& watch);

/// Clears `receive_seen_at` and `receive_inputs_unspent`.
store::StoreResult<void> clear_receive_marks(store::StoreOps& s, TxId id);
/// Deletes the transaction's unconfirmed outputs, unlocks its locked inputs,
/// clears its receive marks, deletes its private context and its pending
/// relay outbox entries.
store::StoreResult<void> undo_outputs(store::StoreOps& s, const store::TxRecord& tx);
/// The other half of a self-send (transport "self", same slate id).
store::StoreResult<std::optional<store::TxRecord>> self_send_partner(store::StoreOps& s, const store::TxRecord& tx);

/// Confirms a transaction found on chain at `height`.
std::expected<std::optional<StateChange>, errors::WalletError> confirm_ended_transaction(store::StoreOps& s, TxId id,
                                                                                         std::uint64_t height,
                                                                                         const store::Timestamp& now);

/// The store side of a cancel, guarded by the state the cancel saw earlier.
std::expected<std::vector<StateChange>, errors::WalletError> cancel_records(store::StoreOps& s, TxId id,
                                                                            TxStatus expected,
                                                                            const std::optional<WatchInfo>& watch,
                                                                            const store::Timestamp& now);

/// The store side of a release: refuses a changed state, then watches,
/// undoes and cancels the transaction and its self-send partner.
std::expected<std::vector<StateChange>, errors::WalletError> release_records(store::StoreOps& s, TxId id,
                                                                             TxStatus expected, const WatchInfo& watch,
                                                                             const store::Timestamp& now);

}  // namespace korvo::wallet::tx_state
